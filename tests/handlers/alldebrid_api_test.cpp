// The AllDebrid client's request URLs, key reading and answer envelope.
#include <cstring>
#include "handlers/alldebrid_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alldebrid_harness.h"

namespace {

using adtest::api_stub;
using kelvor::ad_request;
using kelvor::heap_text;
using kelvor::json_doc;

// A usable key comes back percent-encoded, ready to be pasted into a URL: "k+y/1" gives
// "k%2By%2F1", as "+" is byte 2B and "/" is byte 2F. A key that is missing, null or empty, a name
// in other letter case, text that is no JSON and a null settings pointer all end in
// KELVOR_E_CONFIG with one shared message.
TEST(AllDebridKey, ReadsAndEncodesTheApiKey) {
  struct {
    const char *settings;
    int32_t code;
    const char *key;
  } table[] = {
      {"{\"APIKey\":\"k+y/1\"}", KELVOR_OK, "k%2By%2F1"},
      {"{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"abc\"}", KELVOR_OK, "abc"},
      {"{\"APIKey\":\"\"}", KELVOR_E_CONFIG, nullptr},
      {"{\"APIKey\":null}", KELVOR_E_CONFIG, nullptr},
      {"{\"apikey\":\"abc\"}", KELVOR_E_CONFIG, nullptr},
      {"{}", KELVOR_E_CONFIG, nullptr},
      {"not json", KELVOR_E_CONFIG, nullptr},
      {nullptr, KELVOR_E_CONFIG, nullptr},
  };
  for (auto &row : table) {
    // The key starts out holding old text, so a refused row also proves that ad_key empties its
    // output and leaves no earlier key behind.
    heap_text key(kelvor__memdup("stale", 5));
    const char *why = nullptr;
    // The null settings row can be streamed too: gtest prints a null pointer as "(null)".
    EXPECT_EQ(kelvor::ad_key(row.settings, &key, &why), row.code) << row.settings;
    if (row.key != nullptr) {
      ASSERT_TRUE(key);
      EXPECT_STREQ(key.get(), row.key);
    } else {
      EXPECT_FALSE(key);
      EXPECT_STREQ(why, "APIKey is empty");
    }
  }
}

// The key and the text go into the URL as they are given, so the caller encodes them first:
// "magnet%3A" must not turn into "magnet%253A". The status request alone sits under v4.1, and
// delete names its magnet with a plain id where files uses id[]. The INT64_MAX and -3 rows show
// that an id is written in full, sign included.
TEST(AllDebridUrl, BuildsEveryRequestOfTheApi) {
  kelvor::ad_url_text url;
  const std::string base = "https://api.alldebrid.com/v4/";
  const std::string base41 = "https://api.alldebrid.com/v4.1/";
  const std::string q = "?agent=tundralux&apikey=K";
  struct {
    ad_request r;
    const char *text;
    int64_t id;
    std::string want;
  } table[] = {
      {ad_request::user, nullptr, 0, base + "user" + q},
      {ad_request::status_all, nullptr, 0, base41 + "magnet/status" + q},
      {ad_request::upload, "magnet%3A", 0, base + "magnet/upload" + q + "&magnets[]=magnet%3A"},
      {ad_request::files, nullptr, 7, base + "magnet/files" + q + "&id[]=7"},
      {ad_request::files, nullptr, INT64_MAX,
       base + "magnet/files" + q + "&id[]=9223372036854775807"},
      {ad_request::remove, nullptr, -3, base + "magnet/delete" + q + "&id=-3"},
      {ad_request::unlock, "L", 0, base + "link/unlock" + q + "&link=L"},
  };
  for (auto &row : table) {
    ASSERT_TRUE(kelvor::ad_url(url, row.r, "K", row.text, row.id));
    EXPECT_EQ(url.get(), row.want);
  }
}

// The 5000-character key is longer than either bound, so the cut falls inside the key. For the
// user request 57 characters come before the key, which leaves room for 1023 - 57 = 966 characters
// of it.
TEST(AllDebridUrl, BoundedUrlsAreCutAndTheUnlockIsNot) {
  const std::string key(5000, 'k');
  kelvor::ad_url_text url;
  kelvor::ad_url(url, ad_request::user, key.c_str(), nullptr, 0);
  EXPECT_EQ(std::strlen(url.get()), 1023u);
  EXPECT_EQ(std::string(url.get()),
            ("https://api.alldebrid.com/v4/user?agent=tundralux&apikey=" + key).substr(0, 1023));
  kelvor::ad_url(url, ad_request::status_all, key.c_str(), nullptr, 0);
  EXPECT_EQ(std::strlen(url.get()), 1023u);
  // These three share a larger bound, yet the key alone passes it, so the parameter that would
  // follow the key drops off the end.
  for (ad_request r : {ad_request::upload, ad_request::files, ad_request::remove}) {
    kelvor::ad_url(url, r, key.c_str(), "x", 1);
    EXPECT_EQ(std::strlen(url.get()), 4095u);
  }
  // The link is the last part of the unlock URL, and a cut would ask for a different link. This
  // URL therefore has to hold the whole key and "LINK" after it.
  ASSERT_TRUE(kelvor::ad_url(url, ad_request::unlock, key.c_str(), "LINK", 0));
  EXPECT_EQ(
      std::string(url.get()),
      "https://api.alldebrid.com/v4/link/unlock?agent=tundralux&apikey=" + key + "&link=LINK");
}

// A client of the first form over io with an encoded key, as ad_open makes it.
kelvor::ad_client first_form(const kelvor_io *io, const char *enc_key = "K") {
  // The client gets its own copy of the key but only borrows io, so the stub behind io must
  // outlive the client.
  kelvor::ad_client c;
  c.io = io;
  c.key.reset(kelvor__memdup(enc_key, std::strlen(enc_key)));
  return c;
}

// Runs ad_call against one body and gives its code; checks the payload and
// that every transport text came back.
int32_t call_with(const std::string &body, int64_t status = 200, bool *has_payload = nullptr) {
  api_stub api;
  api.route("u", body, status);
  json_doc doc;
  // An address that must not be followed stands for a stale payload. The null check after a failed
  // call then proves that ad_call reset the pointer and did not merely leave it alone.
  yyjson_val *payload = reinterpret_cast<yyjson_val *>(0x1);
  kelvor::ad_client c = first_form(api.io());
  int32_t rc = kelvor::ad_call(c, "u", &doc, &payload);
  EXPECT_TRUE(api.t.balanced()) << body;
  // One body costs one request whatever its outcome; a failed answer is not asked for again here.
  EXPECT_EQ(api.requests(), 1u);
  if (rc != KELVOR_OK) {
    EXPECT_EQ(payload, nullptr) << body;
  }
  // The payload points into doc, which is freed when this function returns, so the caller learns
  // only whether there was one.
  if (has_payload != nullptr) *has_payload = payload != nullptr;
  return rc;
}

// The rows next to each other mark where a code stops matching. AUTH_ and MAGNET_INVALID match as
// prefixes, so "AUTH" and "MAGNET_INVALI" fall short, while LINK_HOST_NOT_SUPPORTED must match
// whole, so the same code with "_YET" is unknown. The status must be exactly "success": a capital
// letter or a NUL byte after the word makes it a protocol error, which a comparison that stops at
// the NUL would miss.
TEST(AllDebridCall, ReadsTheEnvelopeAndMapsErrorCodes) {
  struct {
    std::string body;
    int32_t code;
  } table[] = {
      {"{\"status\":\"success\",\"data\":{\"user\":{}}}", KELVOR_OK},
      {"{\"status\":\"success\"}", KELVOR_OK},
      {adtest::refused("AUTH_BAD_APIKEY"), KELVOR_E_AUTH},
      {adtest::refused("AUTH_"), KELVOR_E_AUTH},
      {adtest::refused("AUTH"), KELVOR_E_PROTOCOL},
      {adtest::refused("auth_bad_apikey"), KELVOR_E_PROTOCOL},
      {adtest::refused("MAGNET_INVALID_URI"), KELVOR_E_NOTFOUND},
      {adtest::refused("MAGNET_INVALID"), KELVOR_E_NOTFOUND},
      {adtest::refused("MAGNET_INVALI"), KELVOR_E_PROTOCOL},
      {adtest::refused("LINK_HOST_NOT_SUPPORTED"), KELVOR_E_NOTFOUND},
      {adtest::refused("LINK_HOST_NOT_SUPPORTED_YET"), KELVOR_E_PROTOCOL},
      {adtest::refused("LINK_DOWN"), KELVOR_E_PROTOCOL},
      // How the service answers a retired request; this one has no
      // parameters to post.
      {"{\"status\":\"error\",\"error\":{\"code\":\"DISCONTINUED\"},\"deprecated\":true}",
       kelvor::k_ad_retired},
      {adtest::refused(""), KELVOR_E_PROTOCOL},
      {"{\"status\":\"error\"}", KELVOR_E_PROTOCOL},
      {"{\"status\":\"error\",\"error\":{}}", KELVOR_E_PROTOCOL},
      {"{\"status\":\"error\",\"error\":\"AUTH_BAD_APIKEY\"}", KELVOR_E_PROTOCOL},
      {"{\"status\":\"error\",\"error\":{\"code\":1}}", KELVOR_E_PROTOCOL},
      {"{\"status\":\"error\",\"error\":{\"message\":\"x\",\"code\":\"AUTH_X\"}}", KELVOR_E_AUTH},
      // Only the first member of a name counts.
      {"{\"status\":\"error\",\"error\":{\"code\":\"X\",\"code\":\"AUTH_X\"}}", KELVOR_E_PROTOCOL},
      {"{\"status\":\"error\",\"status\":\"success\"}", KELVOR_E_PROTOCOL},
      {"{\"status\":\"Success\",\"data\":{}}", KELVOR_E_PROTOCOL},
      {"{\"status\":\"success\\u0000\",\"data\":{}}", KELVOR_E_PROTOCOL},
      {"{\"status\":true}", KELVOR_E_PROTOCOL},
      {"{\"data\":{}}", KELVOR_E_PROTOCOL},
      {"{}", KELVOR_E_PROTOCOL},
      {"[]", KELVOR_E_PROTOCOL},
      {"[{\"status\":\"success\"}]", KELVOR_E_PROTOCOL},
      {"\"success\"", KELVOR_E_PROTOCOL},
      {"12", KELVOR_E_PROTOCOL},
      {"null", KELVOR_E_PROTOCOL},
      {"", KELVOR_E_PROTOCOL},
      {"<html>502</html>", KELVOR_E_PROTOCOL},
      {"{\"status\":\"success\"} trailing", KELVOR_E_PROTOCOL},
  };
  // These calls use the default HTTP status 200, so the code can come from the body alone.
  for (auto &row : table) EXPECT_EQ(call_with(row.body), row.code) << row.body;

  // It starts as true so that the first call has to clear it. A missing data member gives no
  // payload, whereas "data":null gives a JSON null value, which is a payload: callers must check
  // its type and not just the pointer.
  bool payload = true;
  EXPECT_EQ(call_with("{\"status\":\"success\"}", 200, &payload), KELVOR_OK);
  EXPECT_FALSE(payload);
  EXPECT_EQ(call_with("{\"status\":\"success\",\"data\":null}", 200, &payload), KELVOR_OK);
  EXPECT_TRUE(payload);
}

// The service sends its error envelope with HTTP error statuses too: the
// envelope's code decides; a code the mapping does not know, a success
// envelope or a body that is no envelope keep the HTTP status's code.
TEST(AllDebridCall, EnvelopesAreReadOnAnyStatus) {
  // A success envelope does not rescue a failing HTTP status, so the rows using it show what each
  // status means by itself. 302 has no meaning of its own there and ends as a protocol error.
  const std::string good = "{\"status\":\"success\",\"data\":{}}";
  struct {
    std::string body;
    int64_t status;
    int32_t code;
  } table[] = {
      {good, 401, KELVOR_E_AUTH},
      {good, 403, KELVOR_E_AUTH},
      {good, 404, KELVOR_E_NOTFOUND},
      {good, 429, KELVOR_E_RATELIMIT},
      {good, 503, KELVOR_E_NETWORK},
      {good, 302, KELVOR_E_PROTOCOL},
      {adtest::refused("AUTH_BAD_APIKEY"), 500, KELVOR_E_AUTH},
      {adtest::refused("AUTH_BAD_APIKEY"), 401, KELVOR_E_AUTH},
      {adtest::refused("MAGNET_INVALID_ID"), 400, KELVOR_E_NOTFOUND},
      {adtest::refused("LINK_HOST_NOT_SUPPORTED"), 400, KELVOR_E_NOTFOUND},
      {adtest::refused("MAGNET_PROCESSING"), 400, KELVOR_E_PROTOCOL},
      {adtest::refused("TOO_MANY_REQUESTS"), 429, KELVOR_E_RATELIMIT},
      {adtest::refused("MAINTENANCE"), 503, KELVOR_E_NETWORK},
      {"{\"status\":\"error\"}", 404, KELVOR_E_NOTFOUND},
      {adtest::k_discontinued, 400, kelvor::k_ad_retired},
      {adtest::k_discontinued, 410, kelvor::k_ad_retired},
      {"<html>Unauthorized</html>", 401, KELVOR_E_AUTH},
      {"busy", 503, KELVOR_E_NETWORK},
      {"", 400, KELVOR_E_PROTOCOL},
  };
  for (auto &row : table)
    EXPECT_EQ(call_with(row.body, row.status), row.code) << row.status << " " << row.body;

  api_stub api;
  // The reply holds a good body and status 200, but its transport code is -1, and that failure
  // wins: the body is not parsed into doc. The body and the error message are two transport texts,
  // and both must be given back.
  api.route_reply("u", {-1, 200, "{\"status\":\"success\"}", "connection refused"});
  json_doc doc;
  yyjson_val *payload = nullptr;
  kelvor::ad_client c = first_form(api.io());
  EXPECT_EQ(kelvor::ad_call(c, "u", &doc, &payload), KELVOR_E_NETWORK);
  EXPECT_FALSE(doc);
  EXPECT_EQ(api.t.handed, 2);
  EXPECT_TRUE(api.t.balanced());
  // With no transport at all the call fails with the same network code, so a caller needs no
  // separate case for it.
  kelvor::ad_client none = first_form(nullptr);
  EXPECT_EQ(kelvor::ad_call(none, "u", &doc, &payload), KELVOR_E_NETWORK);
}

// Every row of the client's table of the service's error codes, as the
// service sends them (with the HTTP status it uses), through validate,
// stream_url and a magnet listing: the status code and the message a user
// sees. A refused network is never a refused key.
TEST(AllDebridErrors, EachCodeOfTheTable) {
  // A code from the table outranks the HTTP status: NO_SERVER on 403 is a network error although
  // 403 alone means auth. LINK_DOWN is not in the table, so on 403 it falls back to auth.
  // NO_SERVERS and LINK_HOST_UNAVAILABLE_NOW show that these codes match whole and not by prefix.
  struct {
    const char *code;
    int64_t status;
    int32_t rc;
    const char *msg;  // nullptr: the request's own failure message
  } table[] = {
      {"AUTH_BAD_APIKEY", 401, KELVOR_E_AUTH, nullptr},
      {"AUTH_BLOCKED", 200, KELVOR_E_AUTH, nullptr},
      {"MAGNET_INVALID_ID", 400, KELVOR_E_NOTFOUND, nullptr},
      {"LINK_HOST_NOT_SUPPORTED", 200, KELVOR_E_NOTFOUND, nullptr},
      {"NO_SERVER", 403, KELVOR_E_NETWORK, "the service refuses requests from this network"},
      {"NO_SERVER", 200, KELVOR_E_NETWORK, "the service refuses requests from this network"},
      {"MAGNET_NO_SERVER", 200, KELVOR_E_NETWORK, "the service refuses requests from this network"},
      {"LINK_HOST_UNAVAILABLE", 200, KELVOR_E_NETWORK, nullptr},
      {"LINK_TEMPORARY_UNAVAILABLE", 200, KELVOR_E_NETWORK, nullptr},
      {"LINK_HOST_FULL", 200, KELVOR_E_NETWORK, nullptr},
      {"LINK_TOO_MANY_DOWNLOADS", 200, KELVOR_E_NETWORK, nullptr},
      {"LINK_HOST_LIMIT_REACHED", 503, KELVOR_E_NETWORK, nullptr},
      {"MAINTENANCE", 200, KELVOR_E_NETWORK, nullptr},
      // Not in the table: E_PROTOCOL, or the HTTP status's meaning.
      {"NO_SERVERS", 200, KELVOR_E_PROTOCOL, nullptr},
      {"LINK_HOST_UNAVAILABLE_NOW", 200, KELVOR_E_PROTOCOL, nullptr},
      {"LINK_DOWN", 403, KELVOR_E_AUTH, nullptr},
  };
  for (const auto &row : table) {
    // The checks below run once for each row and operation, so a failure needs the code and status
    // beside it to tell which row it was.
    SCOPED_TRACE(std::string(row.code) + " on " + std::to_string(row.status));
    // Both entry points must map a code alike; they differ only in the message used when the row
    // has none of its own.
    struct {
      std::string url;
      const char *failed;
      std::function<int32_t(const kelvor_io *, char *, int32_t)> call;
    } ops[] = {
        {adtest::user_url(), "user request failed",
         [](const kelvor_io *io, char *out, int32_t cap) {
           return kelvor::ad_validate(io, adtest::k_settings, out, cap);
         }},
        {adtest::unlock_url("L"), "link/unlock failed",
         [](const kelvor_io *io, char *out, int32_t cap) {
           return kelvor::ad_stream(io, adtest::k_settings, "{\"locator\":\"L\"}", out, cap);
         }},
    };
    for (auto &op : ops) {
      // A new stub for each operation starts the request count at zero, so the count below belongs
      // to this call alone.
      api_stub api;
      api.route(op.url, adtest::refused(row.code), row.status);
      char buf[512] = {};
      EXPECT_EQ(op.call(api.io(), buf, sizeof buf), row.rc) << op.url;
      // On failure the output buffer carries the error text in place of a result.
      EXPECT_EQ(std::string(buf), adtest::error_of(row.msg != nullptr ? row.msg : op.failed));
      EXPECT_EQ(api.requests(), 1u);
      EXPECT_TRUE(api.t.balanced());
    }
  }
}

// ad_unlock encodes the link itself, so ":/?=" goes out as "%3A%2F%3F%3D". The key in the client
// is encoded already; a second pass would turn its "%2B" into "%252B" and ask for another URL.
TEST(AllDebridUnlock, EncodesTheLinkOrSendsNothing) {
  api_stub api;
  api.route(adtest::unlock_url("%3A%2F%3F%3D"), adtest::ok("{\"link\":\"U\"}"));
  json_doc doc;
  yyjson_val *payload = nullptr;
  kelvor::ad_client c = first_form(api.io(), "k%2By%2F1");
  ASSERT_EQ(kelvor::ad_unlock(c, ":/?=", &doc, &payload), KELVOR_OK);
  EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(payload, "link")), "U");
  // A null link is refused before the transport is reached, so the count stays at one. The same
  // doc still holds the first answer, and the refusal has to clear it.
  EXPECT_EQ(kelvor::ad_unlock(c, nullptr, &doc, &payload), KELVOR_E_CONFIG);
  EXPECT_FALSE(doc);
  EXPECT_EQ(api.requests(), 1u);
}

// 9223372036854775808 is one more than INT64_MAX and must be refused, not wrapped to a negative
// number. 5.0 and 5e3 have whole values but are written as reals, and those are refused too, as
// are strings, booleans and null.
TEST(AllDebridInt, AcceptsOnlyIntegersOfTheSigned64BitRange) {
  struct {
    const char *json;
    bool ok;
    int64_t value;
  } table[] = {
      {"0", true, 0},
      {"-1", true, -1},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"18446744073709551615", false, 0},
      {"99999999999999999999", false, 0},
      {"5.0", false, 0},
      {"5e3", false, 0},
      {"\"5\"", false, 0},
      {"true", false, 0},
      {"null", false, 0},
  };
  for (auto &row : table) {
    json_doc doc(kelvor::json_read(row.json));
    ASSERT_TRUE(doc) << row.json;
    // The value is compared only for accepted rows; what a refusal leaves in it is not part of
    // this test.
    int64_t v = 42;
    EXPECT_EQ(kelvor::json_int(yyjson_doc_get_root(doc.get()), &v), row.ok) << row.json;
    if (row.ok) {
      EXPECT_EQ(v, row.value) << row.json;
    }
  }
}

}  // namespace
