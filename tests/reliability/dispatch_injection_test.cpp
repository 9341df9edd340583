// The four dispatch operations through a test handler, the settings-only
// built-ins and the legacy mirrors, the route query and the inventory dump,
// with each of their allocations refused in turn.
#include <gtest/gtest.h>

#include <string>

#include "inject.h"
#include "test_handler.h"

namespace {

using rel::dispatch_oom;
using rel::k_any_count;
using rel::oom_outcome;
using rel::op_answer;
using rel::plus;
using rel::scenario;

// Drives the public operations with scripted handler answers, built-in records and mirrors while
// allocations are refused, and checks that each outcome is either the clean run's or a listed
// memory failure. The scripted scenarios set the four answers and register the handler in their
// setup, then make one call that takes the answer through checking, rewriting or scrubbing. Most
// expected answers are not written down: the clean run supplies them, so these tests show that
// refusals change nothing rather than what the right answer is. The last test is the reverse case
// and demands that no allocation happens at all.
constexpr int32_t k_config = KELVOR_E_CONFIG;

// The APIKey value comes back in a handler's error text below, where it has to be scrubbed; Name
// is there for the validate scenario, whose handler returns null for it.
constexpr char k_doc[] = "{\"RuntimeType\":\"TESTH\",\"APIKey\":\"sekret-123\",\"Name\":\"n\"}";

// Takes the answers in the order validate, list, stream_url, download. It returns void because
// ASSERT_EQ needs that.
void scripted(op_answer v, op_answer l, op_answer s, op_answer d) {
  rel::set_answers(v, l, s, d);
  ASSERT_EQ(kelvor_register(&rel::k_scripted), 0);
  kelvor_set_id_seed(7);
}

// Fills the places of operations that a scenario does not call. Given for all four, it makes the
// scenario where no record declares the operation.
const op_answer k_none{};

// A success must be the whole answer of the long output below.
std::string long_list_answer(const rel::outcome &o, bool with_longer_numbers) {
  const std::string want =
      std::string("[{\"name\":\"a\",\"path\":\"/a\",\"size\":5}") +
      (with_longer_numbers
           ? ",{\"name\":\"b\",\"path\":\"\",\"n\":[100000000.0,100000000.0,100000000.0,"
             "100000000.0,100000000.0]}"
           : "") +
      ",{\"name\":\"\xc3\xa9\",\"path\":\"\"}]";
  // Failures pass here, since inject already holds them to the list of the scenario.
  return o.rc != KELVOR_OK || o.result == want ? "" : "not the whole answer";
}

// A list output of 1 MiB and more, so that it is read item by item: items
// spelled as yyjson writes them, one whose numbers the writer spells longer
// (the answer then moves into a builder of its own), white space to the end.
const char *long_list_output(bool with_longer_numbers, bool refused) {
  // Setup runs before every attempt, so each text of more than 1 MiB is built once and kept. Being
  // static, it also outlives the call that reads it through the returned pointer.
  static std::string texts[4];
  // The two flags form an index from 0 to 3: plain is 0, longer numbers 1, and longer numbers with
  // a refused item 3.
  std::string &t = texts[(with_longer_numbers ? 1 : 0) + (refused ? 2 : 0)];
  if (t.empty()) {
    t = "{\"items\":[{\"name\":\"a\",\"path\":\"/a\",\"size\":5}";
    // Each 1E8 grows from 3 characters to the 11 of 100000000.0, so the five add 40. Dropping the
    // leading {"items": frees just 9, so the output overtakes the input and cannot stay in place.
    if (with_longer_numbers) t += ",{\"name\":\"b\",\"path\":\"\",\"n\":[1E8,1E8,1E8,1E8,1E8]}";
    // The slash in the name is what gets the item refused. It comes after two good items, so the
    // refusal arrives when part of the answer is already written.
    if (refused) t += ",{\"name\":\"c/d\",\"path\":\"\"}";
    t += ",{\"name\":\"\\u00e9\",\"path\":\"\"}]}";
    // Blanks after the closing brace are still valid JSON. They alone make up 1048576 bytes, so
    // the text is long enough whatever items come before.
    t += std::string(1048576, ' ');
  }
  return t.c_str();
}

TEST(DispatchInjection, TestHandler) {
  const std::vector<scenario> all = {
      {"validate merges the handler's keys",
       [] {
         // Covers three cases of a merge at once: a new key, an empty value for a key that is set,
         // and a null.
         scripted({0, "{\"Extra\":\"1\",\"RuntimeType\":\"\",\"Name\":null}"}, k_none, k_none,
                  k_none);
       },
       [] { return kelvor_validate(k_doc); },
       rel::frame::opens,
       dispatch_oom("validate"),
       {}},
      {"list writes the items back compact",
       [] {
         // The odd spacing and the escaped letter make the written answer differ from the input,
         // so the items have to be written anew.
         scripted(k_none,
                  {0,
                   "{ \"items\" : [ {\"name\":\"a\",\"path\":\"/a\",\"folder\":true,\"size\":5,"
                   "\"extra\":[1,{\"b\":null}]}, {\"name\":\"\\u00e9\",\"path\":\"\"} ] }"},
                  k_none, k_none);
       },
       [] { return kelvor_list(k_doc, nullptr); },
       rel::frame::opens,
       dispatch_oom("list"),
       {}},
      {"long list read item by item, written in place",
       [] {
         scripted(k_none, {0, long_list_output(false, false)}, k_none, k_none);
       },
       [] { return kelvor_list(k_doc, ""); }, rel::frame::opens, dispatch_oom("list"),
       [](const rel::outcome &o) { return long_list_answer(o, false); }, KELVOR_OK},
      {"long list read item by item, written into its own builder",
       [] {
         scripted(k_none, {0, long_list_output(true, false)}, k_none, k_none);
       },
       [] { return kelvor_list(k_doc, ""); }, rel::frame::opens, dispatch_oom("list"),
       [](const rel::outcome &o) { return long_list_answer(o, true); }, KELVOR_OK},
      {"long list refused by the item checks",
       [] {
         // The answer has to be given up midway, after the move to its own builder, and whatever
         // was allocated by then must be released.
         scripted(k_none, {0, long_list_output(true, true)}, k_none, k_none);
       },
       [] { return kelvor_list(k_doc, ""); },
       rel::frame::opens,
       dispatch_oom("list", {KELVOR_E_PROTOCOL}),
       {},
       KELVOR_E_PROTOCOL},
      {"stream_url answer kept byte for byte",
       [] {
         // A compact rewrite would drop the blank after the comma, so an attempt that took such a
         // path would differ from the clean run.
         scripted(k_none, k_none, {0, "{\"url\":\"u\", \"headers\":{\"h\":\"v\"}}"}, k_none);
       },
       [] { return kelvor_stream_url(k_doc, "{\"id\":\"1\"}"); },
       rel::frame::opens,
       dispatch_oom("stream_url"),
       {}},
      {"download answer kept byte for byte",
       [] {
         scripted(k_none, k_none, k_none, {0, "{\"InstantURL\":\"u\",\"InstantSize\":3}"});
       },
       [] { return kelvor_download(k_doc, "{\"Link\":\"x\"}"); },
       rel::frame::opens,
       dispatch_oom("download"),
       {}},
      {"handler error text, scrubbed",
       [] {
         // The message contains the key of k_doc. When there is no memory to scrub it, the whole
         // text must give way to "(error)" with the status kept; a message with the key left in
         // would match neither the clean run nor the list.
         scripted(k_none, {KELVOR_E_AUTH, "{\"error\":\"key sekret-123 refused\"}"}, k_none,
                  k_none);
       },
       [] { return kelvor_list(k_doc, "f"); },
       rel::frame::opens,
       dispatch_oom("list", {KELVOR_E_AUTH}),
       {}},
      {"handler output refused by the item checks",
       [] {
         scripted(k_none, {0, "[{\"name\":\"a/b\",\"path\":\"\"}]"}, k_none, k_none);
       },
       [] { return kelvor_list(k_doc, ""); },
       rel::frame::opens,
       dispatch_oom("list", {KELVOR_E_PROTOCOL}),
       {}},
      {"handler output that is not JSON",
       [] {
         // The object is complete and the text after it is the error, so the check has to read to
         // the end of the output.
         scripted(k_none, k_none, {0, "{\"url\":\"u\"} x"}, k_none);
       },
       [] { return kelvor_stream_url(k_doc, "{}"); },
       rel::frame::opens,
       dispatch_oom("stream_url", {KELVOR_E_PROTOCOL}),
       {}},
      {"validate output that is not a settings object",
       [] {
         scripted({0, "{\"a\":[1]}"}, k_none, k_none, k_none);
       },
       [] { return kelvor_validate(k_doc); },
       rel::frame::opens,
       dispatch_oom("validate", {KELVOR_E_PROTOCOL}),
       {}},
      {"a declining record, then the next one",
       [] {
         // Registered before the scripted handler, so that it is asked first and the call has to
         // move on to the next record.
         ASSERT_EQ(kelvor_register(&rel::k_decliner), 0);
         scripted(k_none, k_none, k_none, {0, "{\"InstantURL\":\"u\"}"});
       },
       [] { return kelvor_download(k_doc, "{}"); },
       rel::frame::opens,
       dispatch_oom("download"),
       {}},
      {"an answer that needs a grown buffer",
       [] {
         // The text is two characters long, so the need for a larger buffer comes from the third
         // value, not from the answer.
         scripted(k_none, {0, "[]", 1048576}, k_none, k_none);
       },
       [] { return kelvor_list(k_doc, ""); },
       rel::frame::opens,
       dispatch_oom("list"),
       {}},
      {"an undefined code",
       [] {
         scripted(k_none, {7, nullptr}, k_none, k_none);
       },
       [] { return kelvor_list(k_doc, ""); },
       rel::frame::opens,
       dispatch_oom("list"),
       {}},
      {"no record declares the operation",
       [] { scripted(k_none, k_none, k_none, k_none); },
       [] { return kelvor_stream_url(k_doc, "{}"); },
       rel::frame::opens,
       dispatch_oom("stream_url", {KELVOR_E_NOTSUPPORTED}),
       {}},
      {"no record of the runtime type",
       [] { scripted(k_none, k_none, k_none, k_none); },
       [] { return kelvor_validate("{\"RuntimeType\":\"NOPE\",\"Password\":\"hunter22\"}"); },
       rel::frame::opens,
       dispatch_oom("validate", {KELVOR_E_CONFIG}),
       {}},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

TEST(DispatchInjection, BuiltinsAndMirrors) {
  auto builtin = [] {
    ASSERT_EQ(kelvor_register_builtin(), 0);
    kelvor_set_id_seed(3);
  };
  // The returned 29 is checked so that a change in the mirror table shows here and not as an odd
  // failure in a scenario.
  auto mirrors = [] {
    ASSERT_EQ(kelvor_legacy_mirror_register(0), 29);
    kelvor_set_id_seed(3);
  };
  const std::vector<scenario> all = {
      {"settings-only validate",
       builtin,
       [] { return kelvor_validate("{\"RuntimeType\":\"DEBRIDSETTINGS\",\"ID\":\"\",\"x\":1}"); },
       rel::frame::opens,
       dispatch_oom("validate"),
       {}},
      {"settings-only list",
       builtin,
       [] { return kelvor_list("{\"RuntimeType\":\"MEDIASERVERSETTINGS\"}", ""); },
       rel::frame::opens,
       dispatch_oom("list", {KELVOR_E_NOTSUPPORTED}),
       {}},
      {"mirror validate",
       mirrors,
       [] { return kelvor_validate("{\"RuntimeType\":\"ZAMS\"}"); },
       rel::frame::opens,
       dispatch_oom("validate"),
       {}},
      {"mirror list through the alias",
       mirrors,
       [] { return kelvor_list("{\"RuntimeType\":\"ONEDRIVE\"}", "x"); },
       rel::frame::opens,
       dispatch_oom("list"),
       {}},
      {"mirror stream_url",
       mirrors,
       [] { return kelvor_stream_url("{\"RuntimeType\":\"EMBY\"}", "{}"); },
       rel::frame::opens,
       dispatch_oom("stream_url"),
       {}},
      {"mirror download",
       mirrors,
       [] { return kelvor_download("{\"RuntimeType\":\"Premiumize\"}", "{}"); },
       rel::frame::opens,
       dispatch_oom("download"),
       {}},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

// The route query stores its answer also when nothing matched. When storing
// fails after records matched, the status reads "out of memory" whatever the
// return value.
TEST(RouteInjection, MatchedAndUnmatched) {
  auto mirrors = [] { ASSERT_EQ(kelvor_legacy_mirror_register(0), 29); };
  // The first three are what parse_or_store gives for "route: settings". The last accepts any
  // return value from 0 up, so a route that matched two records may return 2 while the last code
  // says E_CONFIG.
  std::vector<oom_outcome> oom = {
      {k_config, k_config, "route: settings: out of memory"},
      {k_config, k_config, "route: settings: too many keys or out of memory"},
      {k_config, k_config, "out of memory"},
      {k_any_count, k_config, "out of memory"}};
  const std::vector<scenario> all = {
      {"route of two records",
       mirrors,
       [] { return kelvor_route("{\"RuntimeType\":\"REALDEBRID\",\"k\":\"\\\"q\\\"\"}"); },
       rel::frame::opens,
       oom,
       {}},
      {"route through the alias",
       [] { ASSERT_EQ(kelvor_legacy_mirror_register(1), 25); },
       [] { return kelvor_route("{\"RuntimeType\":\"ONEDRIVEB\"}"); },
       rel::frame::opens,
       oom,
       {}},
      {"route that matches nothing",
       [] {},
       [] { return kelvor_route("{\"RuntimeType\":\"NOPE\\u0001\"}"); },
       rel::frame::opens,
       oom,
       {}},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

TEST(InventoryInjection, Dump) {
  // Needs no setup, as the dump is taken from a clean library. It opens no frame, so a failure
  // must leave the result stored before it in place.
  rel::inject_both({"inventory dump",
                    [] {},
                    [] { return kelvor_inventory_json(); },
                    rel::frame::keeps,
                    {{k_config, k_config, "out of memory"}},
                    {}});
}

// Registration, lookups and the other queries allocate nothing, so memory
// cannot make them fail.
TEST(NoAllocation, RegistryAndQueries) {
  // The count of 28 below is absolute, so records left by another test would break it.
  rel::clean_state();
  // Counting arms the hook with index 0. Allocations are numbered from 1, so none is refused and
  // the calls run as usual.
  long long n = rel::count_allocations([] {
    EXPECT_EQ(kelvor_register_builtin(), 0);
    EXPECT_EQ(kelvor_legacy_mirror_register(1), 25);
    EXPECT_EQ(kelvor_register(&rel::k_scripted), 0);
    EXPECT_EQ(kelvor_find("ONEDRIVEB"), kelvor_find("ONEDRIVEB"));
    // 25 mirrors and the scripted handler make 26, which leaves two for the built-in records.
    EXPECT_EQ(kelvor_count(), 28);
    EXPECT_STREQ(kelvor_inventory_field(19, "row"), "45+47");
    EXPECT_EQ(kelvor_is_secret_key("APIKey"), 1);
    kelvor_set_io(kelvor_fake_io());
    kelvor_set_id_seed(1);
    EXPECT_STREQ(kelvor_legacy_mirror_class(1, 6), "FTPRuntimeConfigHandler");
    // Inside the counted part on purpose: the reset must not allocate either.
    kelvor_reset();
  });
  EXPECT_EQ(n, 0);
}

}  // namespace
