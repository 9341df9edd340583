// The two built-in clients through dispatch and the fixture transport, the
// fixture transport itself (loading and answering), and the conformance
// runner, with each of their allocations refused in turn.
#include <gtest/gtest.h>

#include <cstring>

#include "inject.h"
#include "routes.h"
#include "support/jellyfin_library.h"
#include "test_handler.h"

namespace {

using rel::dispatch_oom;
using rel::k_any_count;
using rel::oom_outcome;
using rel::route;
using rel::scenario;

// Runs client and transport calls over and over, each time with other allocations refused, and
// holds each outcome to a list of accepted ones. A scenario pairs a setup, which registers the
// handler and loads canned routes, with the one call under test; rel::inject_both takes the answer
// without refusals first and compares the later attempts with it. handler_failure and client_oom
// build the accepted failures as exact strings, so a message changed in a client must be changed
// here too. The transport tests hand what they received to their judges through static variables.
constexpr int32_t k_config = KELVOR_E_CONFIG;

// A handler failure as dispatch reports it: with the handler's message, or
// without it when the handler had no memory left to write its error object,
// or "(error)" when the message could not be read or scrubbed.
void handler_failure(std::vector<oom_outcome> &v, const std::string &rt, const std::string &op,
                     int32_t code, const std::string &msg) {
  // Gives for example "JELLYFIN.list: " and the library's own text for the code. Since that text
  // comes from kelvor_strerror, the expectation follows when its wording changes.
  const std::string head = rt + "." + op + ": " + kelvor_strerror(code);
  // The code stands twice because listed() compares the return value and the last code separately,
  // and a handler failure must show in both.
  v.push_back({code, code, head + ": " + msg});
  v.push_back({code, code, head});
  v.push_back({code, code, "(error)"});
}

// Everything memory exhaustion may give in a client call, and nothing that
// blames the input or the server: dispatch's own memory failures, the
// client's E_CONFIG "out of memory", and E_NETWORK with the message of each
// request whose body the transport routine could not copy. `normal` is the
// failure the call gives without refusals, if any (its error object may be
// lost for lack of memory).
std::vector<oom_outcome> client_oom(const std::string &rt, const std::string &op,
                                    const std::vector<std::string> &requests,
                                    const char *normal = nullptr, int32_t normal_code = 0) {
  // One request gives 3 + 3 + 3 = 9 entries; the download with three requests gives 3 + 3 + 9 =
  // 15. A request left out of `requests` makes its lost body count as a wrong outcome.
  std::vector<oom_outcome> v = dispatch_oom(op);
  handler_failure(v, rt, op, k_config, "out of memory");
  for (const std::string &request : requests) handler_failure(v, rt, op, KELVOR_E_NETWORK, request);
  // The full message would pass without this, as inject compares with the clean run first. The
  // entries are needed for the two shorter forms.
  if (normal != nullptr) handler_failure(v, rt, op, normal_code, normal);
  return v;
}

// A failed ASSERT ends this function alone; inject still goes on to make the call, so the first
// failure printed is the one to read.
void use_client(int which, const std::vector<route> &routes) {
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(which)), 0);
  ASSERT_EQ(kelvor_fake_io_load(rel::routes_json(routes).c_str()), 0);
  kelvor_set_io(kelvor_fake_io());
  // A fixed seed starts each attempt from the same state, which the comparison with the clean run
  // relies on.
  kelvor_set_id_seed(11);
}

// ServerUrl and FullUrl differ on purpose: the routes are built on k_jf_base, the FullUrl, so a
// request sent to the other address would not match them.
const std::string k_jf_settings =
    std::string("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"http://10.0.0.5/web\",") +
    "\"FullUrl\":\"" + rel::k_jf_base + "\",\"APIKey\":\"" + rel::k_jf_key + "\"}";
const std::string k_ad_settings =
    std::string("{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"") + rel::k_ad_key + "\"}";

// The second item has an escaped letter in its name and a slash in its id, so the list call has to
// deal with both. Its id is also the one the stream_url scenario passes in.
const std::vector<route> k_jf_routes = {
    {std::string(rel::k_jf_base) + "/System/Info/Public", 200, "{\"Version\":\"10.9.1\"}"},
    {std::string(rel::k_jf_base) + "/UserViews?ApiKey=" + rel::k_jf_key, 200,
     "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true},"
     "{\"Name\":\"Film "
     "\\u00e9\",\"Id\":\"a/b\",\"MediaSources\":[{\"Size\":700}],\"ProductionYear\":1999}]}"},
    {"*", 404, ""}};

const std::vector<route> k_ad_routes = {
    {rel::ad_q("user"), 200, rel::ad_ok("{\"user\":{}}")},
    {rel::ad_status_all(), 200,
     rel::ad_ok("{\"magnets\":[{\"id\":7,\"filename\":\"Show\",\"size\":900,\"nbLinks\":2}]}")},
    {rel::ad_q("magnet/files", "&id[]=7"), 200,
     rel::ad_ok("{\"magnets\":[{\"id\":\"7\",\"files\":[{\"n\":\"e1.mkv\",\"s\":300,"
                "\"l\":\"https://h/e1\"},{\"n\":\"Season\",\"e\":[{\"n\":\"e2.mkv\",\"s\":600,"
                "\"l\":\"https://h/e2\"}]}]}]}")},
    {rel::ad_q("link/unlock", "&link=https%3A%2F%2Fh%2Fe2"), 200,
     rel::ad_ok("{\"link\":\"https://cdn/e2\",\"filename\":\"e2.mkv\",\"filesize\":600}")},
    {rel::ad_q("magnet/upload", "&magnets[]=magnet%3A%3Fxt%3D1"), 200,
     rel::ad_ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}")},
    {rel::ad_q("magnet/upload", "&magnets[]=magnet%3A%3Fxt%3D2"), 200,
     rel::ad_ok("{\"magnets\":[{\"id\":8,\"ready\":false}]}")},
    {rel::ad_q("magnet/delete", "&id=8"), 200, rel::ad_ok("{}")},
    {"*", 404, ""}};

TEST(ClientInjection, Jellyfin) {
  // Runs before the hook is armed, so the allocations of registering and loading are neither
  // counted nor refused.
  auto setup = [] { use_client(0, k_jf_routes); };
  const std::vector<scenario> all = {
      {"jellyfin validate",
       setup,
       [] { return kelvor_validate(k_jf_settings.c_str()); },
       rel::frame::opens,
       client_oom("JELLYFIN", "validate", {"server did not answer /System/Info/Public"}),
       {},
       KELVOR_OK},
      {"jellyfin list",
       setup,
       [] { return kelvor_list(k_jf_settings.c_str(), ""); },
       rel::frame::opens,
       client_oom("JELLYFIN", "list", {"Items request failed"}),
       {},
       KELVOR_OK},
      // 400 items answer in about 84 KiB, so the second buffer holds them and
      // its attempt is answered from the memo of the first.
      {"jellyfin list retried with a larger buffer",
       [] {
         // The large body takes the place of the short list at the same URL. The request counter
         // that the judge reads covers one attempt, because clean_state resets the fixture before
         // each setup.
         use_client(0, {{std::string(rel::k_jf_base) + "/UserViews?ApiKey=" + rel::k_jf_key, 200,
                         test::jellyfin_library_body(400)}});
       },
       [] { return kelvor_list(k_jf_settings.c_str(), ""); }, rel::frame::opens,
       client_oom("JELLYFIN", "list", {"Items request failed"}),
       [](const rel::outcome &) -> std::string {
         // A builder out of memory makes one more attempt (E_BUFFER); the
         // list is sent again only when memory ran out for the memo itself.
         return kelvor_fake_io_calls() <= 2 ? "" : "the retry downloaded the list again";
       },
       KELVOR_OK},
      {"jellyfin stream_url",
       setup,
       [] { return kelvor_stream_url(k_jf_settings.c_str(), "{\"id\":\"a/b\",\"name\":\"x\"}"); },
       rel::frame::opens,
       client_oom("JELLYFIN", "stream_url", {}),
       {},
       KELVOR_OK},
  };
  // Each scenario runs twice over: with one allocation refused, then with every one from that
  // point on. The first finds code that goes on after a single loss, the second code whose cleanup
  // or fallback needs memory itself.
  for (const scenario &sc : all) rel::inject_both(sc);
}

TEST(ClientInjection, AllDebrid) {
  auto setup = [] { use_client(1, k_ad_routes); };
  const std::vector<scenario> all = {
      {"alldebrid validate",
       setup,
       [] { return kelvor_validate(k_ad_settings.c_str()); },
       rel::frame::opens,
       client_oom("ALLDEBRID", "validate", {"user request failed"}),
       {},
       KELVOR_OK},
      {"alldebrid list of the root",
       setup,
       [] { return kelvor_list(k_ad_settings.c_str(), ""); },
       rel::frame::opens,
       client_oom("ALLDEBRID", "list", {"magnet/status failed"}),
       {},
       KELVOR_OK},
      {"alldebrid list of a magnet",
       setup,
       [] { return kelvor_list(k_ad_settings.c_str(), "m7"); },
       rel::frame::opens,
       client_oom("ALLDEBRID", "list", {"magnet/files failed"}),
       {},
       KELVOR_OK},
      {"alldebrid stream_url",
       setup,
       [] {
         // The locator is the plain link; the client has to percent-encode it to
         // https%3A%2F%2Fh%2Fe2 to meet the unlock route.
         return kelvor_stream_url(k_ad_settings.c_str(),
                                  "{\"name\":\"e2.mkv\",\"locator\":\"https://h/e2\"}");
       },
       rel::frame::opens,
       client_oom("ALLDEBRID", "stream_url", {"link/unlock failed"}),
       {},
       KELVOR_OK},
      {"alldebrid download, ready",
       setup,
       [] { return kelvor_download(k_ad_settings.c_str(), "{\"Link\":\"magnet:?xt=1\"}"); },
       rel::frame::opens,
       client_oom("ALLDEBRID", "download",
                  {"magnet/upload failed", "magnet/files failed", "link/unlock failed"}),
       {},
       KELVOR_OK},
      {"alldebrid download, not ready and deleted",
       setup,
       [] {
         // The normal outcome here is a failure, E_NOTFOUND, reached after upload and delete. No
         // message for magnet/delete is listed, so a delete whose answer is lost must still end in
         // one of the other outcomes.
         return kelvor_download(k_ad_settings.c_str(),
                                "{\"Link\":\"magnet:?xt=2\",\"KeepInstantOnly\":true}");
       },
       rel::frame::opens,
       client_oom("ALLDEBRID", "download", {"magnet/upload failed"},
                  "not instantly available (deleted, KeepInstantOnly)", KELVOR_E_NOTFOUND),
       {},
       KELVOR_E_NOTFOUND},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

TEST(FixtureInjection, LoadKeepsTheOldTableOnFailure) {
  // Static, so that the lambdas below can use the texts without capturing them.
  static const std::string old_routes = rel::routes_json({{"http://old/", 201, "old body"}});
  static const std::string new_routes =
      rel::routes_json({{"http://new/a", 200, "{\"x\":[1,2,3]}"}, {"*", 404, "none"}});
  // The call opens no frame, so a failed load must also leave the current result pointer as it
  // was.
  rel::inject_both({"fixture load",
                    [] { ASSERT_EQ(kelvor_fake_io_load(old_routes.c_str()), 0); },
                    [] { return kelvor_fake_io_load(new_routes.c_str()); },
                    rel::frame::keeps,
                    {{k_config, k_config, "out of memory"}},
                    [](const rel::outcome &o) -> std::string {
                      // Whichever table is loaded now answers in full.
                      const kelvor_io *io = kelvor_fake_io();
                      // The judge runs after the hook is disarmed, so its own request cannot be
                      // refused. It asks for one URL that tells the tables apart: the old one
                      // answers 201 "old body", while the new one has no such route and falls to
                      // "*" with 404 "none".
                      char *body = nullptr;
                      int64_t status = 0;
                      char *err = nullptr;
                      int32_t rc = io->get(io->ctx, "http://old/", &body, &status, &err);
                      std::string got = body != nullptr ? body : "(null)";
                      // The text was copied above. The body has to go back before inject counts
                      // the outstanding blocks, or the judge itself would show up as a leak.
                      io->free(io->ctx, body);
                      if (rc != 0) return "the loaded table does not answer";
                      if (o.rc == 0 && (status != 404 || got != "none"))
                        return "the new table is not loaded";
                      // A failed load must not have touched the old routes, so the new table has
                      // to be complete before it replaces them.
                      if (o.rc != 0 && (status != 201 || got != "old body"))
                        return "the old table is gone";
                      return "";
                    },
                    KELVOR_OK});
}

// The transport's answers: a whole body, or -1 with nothing handed out.
TEST(FixtureInjection, Answers) {
  static const std::string routes =
      rel::routes_json({{"http://a/", 200, "{\"ok\":true}"}, {"*", 404, ""}});
  // rel::outcome holds just the library's status and result, so the body and the HTTP status
  // travel from the call to the judge through these two.
  static std::string last_body;
  static int64_t last_status;
  auto setup = [] { ASSERT_EQ(kelvor_fake_io_load(routes.c_str()), 0); };
  // Builds the call for a scenario. The closure keeps the bare pointer, which holds because the
  // URLs passed in are string literals.
  auto ask = [](const char *url, bool post) {
    return [url, post] {
      const kelvor_io *io = kelvor_fake_io();
      char *body = nullptr;
      char *err = nullptr;
      // A value no route gives: a success that leaves the status unset is then caught instead of
      // passing with the 200 of the attempt before.
      last_status = -7;
      int32_t rc = post ? io->post(io->ctx, url, 1, 2, &body, &last_status, &err)
                        : io->get(io->ctx, url, &body, &last_status, &err);
      // "(null)" keeps a missing body apart from an empty one, which is the right answer of the
      // fallback route.
      last_body = body != nullptr ? body : "(null)";
      io->free(io->ctx, body);
      io->free(io->ctx, err);
      return rc;
    };
  };
  // Builds a judge that ties the body to the return value: 0 demands the exact body and status,
  // any other value demands no body.
  auto judge_body = [](const char *expected, int64_t status) {
    return [expected, status](const rel::outcome &o) -> std::string {
      if (o.rc == 0) {
        if (last_body != expected || last_status != status) return "a partial answer";
      } else if (last_body != "(null)") {
        return "a body handed out with -1";
      }
      return "";
    };
  };
  // The transport reports through its return value alone, so a refusal is listed as -1 with last
  // code 0 and no error text.
  const std::vector<scenario> all = {
      {"fixture get",
       setup,
       ask("http://a/", false),
       rel::frame::keeps,
       {{-1, 0, ""}},
       judge_body("{\"ok\":true}", 200),
       0},
      {"fixture post, fallback",
       setup,
       ask("http://b/", true),
       rel::frame::keeps,
       {{-1, 0, ""}},
       judge_body("", 404),
       0},
      {"fixture without a table",
       [] {},
       ask("http://a/", false),
       rel::frame::keeps,
       {{-1, 0, ""}},
       judge_body("", 404),
       0},
      {"fixture failure route",
       [] { ASSERT_EQ(kelvor_fake_io_load("{\"*\":{\"fail\":\"refused\"}}"), 0); },
       [] {
         // The route fails by design, so -1 is the normal outcome and running out of memory must
         // look the same. That is why the list of failures is empty and the judge looks at the
         // error text.
         const kelvor_io *io = kelvor_fake_io();
         char *body = nullptr;
         char *err = nullptr;
         int64_t status = 5;
         int32_t rc = io->get(io->ctx, "http://x/", &body, &status, &err);
         // Here last_body carries the error text, not a body; "(null)" means that there was no
         // memory for the text.
         last_body = err != nullptr ? err : "(null)";
         io->free(io->ctx, err);
         return rc;
       },
       rel::frame::keeps,
       {},
       [](const rel::outcome &) -> std::string {
         // The error text is whole or absent.
         if (last_body != "refused (http://x/)" && last_body != "(null)") return "a cut error text";
         return "";
       },
       -1},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

}  // namespace
