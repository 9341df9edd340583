/*
 * Checks the helpers that turn transport replies and built text into status codes and caller
 * buffers, and the handler records that the library hands out by index. The request tests go
 * through get_once, which scripts a test_transport, runs one io_get and copies the body out; the
 * transport's counters then show whether each text it gave came back. The buffer tests prefill
 * their memory with '#', so a byte the helper never wrote can be told from one it cleared.
 * Allocation failures are forced by a scoped object that lasts until its test ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/alloc.h"
#include "support/fail_alloc.h"
#include "handlers/alldebrid.h"
#include "handlers/jellyfin.h"
#include "handlers/toolkit.h"
#include "test_transport.h"

namespace {

using kelvor::heap_text;
using kelvor::io_get;

constexpr const char *k_url = "http://h/x";

// Runs one io_get against a transport that answers every URL with r.
int32_t get_once(test::test_transport &t, const test::reply &r, std::string *body) {
  // No test here fills routes, so the fallback answers each URL. Counters in t add up when a test
  // calls this more than once.
  t.fallback = r;
  char *raw = reinterpret_cast<char *>(0x1);  // must be reset by io_get
  int32_t rc = io_get(t.io(), k_url, &raw);
  // Takes ownership before the copy below, so the body is freed on return. The "(null)" text keeps
  // a null body apart from an empty one.
  heap_text owned(raw);
  if (body != nullptr) *body = raw ? raw : "(null)";
  return rc;
}

// The rows sit on the edges of each range: 199 and 300 around success, 499 and 500 between
// protocol and network errors. 401, 403, 404 and 429 have codes of their own, while 402 falls back
// to protocol.
TEST(IoGet, MapsEveryStatusAndReleasesBodyAndErrorText) {
  struct {
    int64_t status;
    int32_t code;
  } table[] = {
      {200, KELVOR_OK},          {204, KELVOR_OK},         {299, KELVOR_OK},
      {0, KELVOR_E_PROTOCOL},    {-1, KELVOR_E_PROTOCOL},  {100, KELVOR_E_PROTOCOL},
      {199, KELVOR_E_PROTOCOL},  {300, KELVOR_E_PROTOCOL}, {302, KELVOR_E_PROTOCOL},
      {400, KELVOR_E_PROTOCOL},  {402, KELVOR_E_PROTOCOL}, {499, KELVOR_E_PROTOCOL},
      {401, KELVOR_E_AUTH},      {403, KELVOR_E_AUTH},     {404, KELVOR_E_NOTFOUND},
      {429, KELVOR_E_RATELIMIT}, {500, KELVOR_E_NETWORK},  {503, KELVOR_E_NETWORK},
      {600, KELVOR_E_NETWORK},
  };
  for (bool with_err : {false, true}) {
    for (auto &row : table) {
      // A fresh transport per row starts handed at zero, so the count below is one body plus, when
      // with_err is set, one error text.
      test::test_transport t;
      std::string body;
      int32_t rc = get_once(t, {0, row.status, "payload", with_err ? "boom" : nullptr}, &body);
      EXPECT_EQ(rc, row.code) << row.status;
      EXPECT_EQ(body, row.code == KELVOR_OK ? "payload" : "(null)") << row.status;
      EXPECT_EQ(t.handed, with_err ? 2 : 1);
      EXPECT_TRUE(t.balanced()) << row.status;
    }
  }
}

// A nonzero return code, positive or negative, outranks the status: {7, 404} must give the network
// code, not the not-found one, and {-1, 200} must not pass as success. The body is withheld even
// when one was handed over.
TEST(IoGet, TransportFailureIsNetworkWhateverTheStatus) {
  const test::reply failures[] = {
      {-1, 200, "body", "refused"},
      {1, 200, nullptr, "refused"},
      {-1, 0, "body", nullptr},
      {7, 404, nullptr, nullptr},
  };
  for (const auto &r : failures) {
    test::test_transport t;
    std::string body;
    EXPECT_EQ(get_once(t, r, &body), KELVOR_E_NETWORK);
    EXPECT_EQ(body, "(null)");
    EXPECT_TRUE(t.balanced());
    EXPECT_EQ(t.released, t.handed);
  }
}

TEST(IoGet, NoTransportOrNoGetMakesNoCall) {
  char *raw = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(io_get(nullptr, k_url, &raw), KELVOR_E_NETWORK);
  EXPECT_EQ(raw, nullptr);

  test::test_transport t;
  // The copy keeps the context of t, so a request that did reach it would show up in urls.
  kelvor_io no_get = *t.io();
  no_get.get = nullptr;
  raw = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(io_get(&no_get, k_url, &raw), KELVOR_E_NETWORK);
  EXPECT_EQ(raw, nullptr);
  EXPECT_TRUE(t.urls.empty());
}

TEST(IoGet, SuccessWithoutBodyOrWithErrorText) {
  test::test_transport t;
  std::string body;
  EXPECT_EQ(get_once(t, {0, 200, nullptr, nullptr}, &body), KELVOR_OK);
  // A success with no body yields an allocated empty text, not null; otherwise get_once would
  // report "(null)".
  EXPECT_EQ(body, "");
  EXPECT_EQ(get_once(t, {0, 200, "ok", "ignored"}, &body), KELVOR_OK);
  EXPECT_EQ(body, "ok");
  EXPECT_TRUE(t.balanced());
  EXPECT_EQ(t.urls, (std::vector<std::string>{k_url, k_url}));
}

TEST(IoGet, TransportWithoutFreeIsReleasedWithTheCLibrary) {
  // Leaks or a wrong release show up in the sanitizer build.
  test::test_transport t(false);
  std::string body;
  EXPECT_EQ(get_once(t, {0, 200, "b", "e"}, &body), KELVOR_OK);
  EXPECT_EQ(body, "b");
  EXPECT_EQ(get_once(t, {0, 500, "b", "e"}, &body), KELVOR_E_NETWORK);
  EXPECT_EQ(get_once(t, {-1, 200, "b", "e"}, &body), KELVOR_E_NETWORK);
  // Three requests with two texts each. balanced() would prove nothing here, because the transport
  // tracks outstanding texts only when its record has a free member.
  EXPECT_EQ(t.handed, 6);
}

// A transport that writes none of its outputs: io_get must hand it empty
// outputs and the record's own context, and read the untouched status as 0.
TEST(IoGet, OutputsStartEmptyAndAnUnsetStatusIsProtocol) {
  struct probe {
    void *ctx_seen = nullptr;
    bool outputs_empty = false;
    int calls = 0;
  } p;
  // The lambda captures nothing, so that it converts to the plain function pointer the record
  // holds; its findings travel through the context instead.
  auto silent_get = [](void *ctx, const char *, char **body, int64_t *status,
                       char **err) -> int32_t {
    auto *self = static_cast<probe *>(ctx);
    self->ctx_seen = ctx;
    self->outputs_empty = *body == nullptr && *status == 0 && *err == nullptr;
    ++self->calls;
    return 0;
  };
  const kelvor_io io{&p, silent_get, nullptr, nullptr};
  char *raw = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(io_get(&io, k_url, &raw), KELVOR_E_PROTOCOL);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(p.calls, 1);
  EXPECT_EQ(p.ctx_seen, &p);
  EXPECT_TRUE(p.outputs_empty);
}

// The transport succeeds, but the library's first allocation fails, so no body can be returned.
// Both texts of the transport must still go back to it.
TEST(IoGet, CopyOutOfMemoryIsNetworkAndStillReleases) {
  test::test_transport t;
  test::fail_nth_alloc first(0);
  std::string body;
  EXPECT_EQ(get_once(t, {0, 200, "body", "err"}, &body), KELVOR_E_NETWORK);
  EXPECT_EQ(body, "(null)");
  EXPECT_TRUE(t.balanced());
}

// The buffer is 64 bytes long, so cap must not exceed 64. It is returned whole, letting a test
// look past the terminator.
std::string herr_into(int32_t cap, const char *msg, char fill = '#') {
  std::string buf(64, fill);
  kelvor::herr(buf.data(), cap, msg);
  return buf;
}

TEST(Herr, WritesTheWholeObjectOrTheEmptyText) {
  // {"error":"x"} is 13 bytes: it needs a capacity of 14.
  EXPECT_STREQ(herr_into(14, "x").c_str(), "{\"error\":\"x\"}");
  // One byte short: only the terminator at index 0 is written, and no cut-off JSON is left behind.
  std::string cut = herr_into(13, "x");
  EXPECT_EQ(cut[0], '\0');
  EXPECT_EQ(cut[1], '#');
  // With a capacity of zero or less there is no room even for the terminator, so the buffer must
  // stay untouched.
  EXPECT_EQ(herr_into(0, "x"), std::string(64, '#'));
  EXPECT_EQ(herr_into(-5, "x"), std::string(64, '#'));
  EXPECT_STREQ(herr_into(64, "APIKey is empty").c_str(), "{\"error\":\"APIKey is empty\"}");
  EXPECT_STREQ(herr_into(64, "a\"b\\c\x01\n").c_str(), "{\"error\":\"a\\\"b\\\\c\\u0001\\n\"}");
}

// Encoding works on bytes, not characters: the two UTF-8 bytes of the accented letter become
// %C3%A9. Bytes above 0x7F must not be sign-extended, and small ones keep two digits, as in %01.
TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct {
    const char *in;
    const char *out;
  } table[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/c", "a%20b%2Fc"},
      {"100%", "100%25"},
      {"a+b&c=d?e#f", "a%2Bb%26c%3Dd%3Fe%23f"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"\x01\x7f\xff", "%01%7F%FF"},
  };
  for (auto &row : table) {
    heap_text enc(kelvor::brennal_percent_encode(row.in));
    ASSERT_TRUE(enc);
    EXPECT_STREQ(enc.get(), row.out) << row.in;
  }
  // Null comes back both for null input and for a failed allocation, so a caller can't tell the
  // two apart from the result.
  EXPECT_EQ(kelvor::brennal_percent_encode(nullptr), nullptr);
  test::fail_nth_alloc first(0);
  EXPECT_EQ(kelvor::brennal_percent_encode("abc"), nullptr);
}

TEST(Handover, AnswerIsInTheBufferWholeOrNotAtAll) {
  auto run = [](const char *text, int32_t cap, bool oom, std::string *out) {
    kelvor__sb sb{};
    kelvor__sb_puts(&sb, text);
    // Sets the flag by hand while the text stays complete, so only the flag can cause the refusal.
    if (oom) sb.oom = 1;
    std::string buf(32, '#');
    int32_t rc = kelvor::handover(&sb, buf.data(), cap);
    EXPECT_EQ(sb.buf, nullptr);  // the builder's text was released
    *out = buf;
    return rc;
  };
  std::string buf;
  // "[1,2]" is 5 characters and needs 6 bytes with its terminator; a capacity of 5 is refused.
  EXPECT_EQ(run("[1,2]", 6, false, &buf), KELVOR_OK);
  EXPECT_STREQ(buf.c_str(), "[1,2]");
  EXPECT_EQ(run("[1,2]", 5, false, &buf), KELVOR_E_BUFFER);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '#');
  // The text would fit in 32 bytes, but a builder that ran out of memory may hold a truncated
  // text, so it is refused like one that is too long.
  EXPECT_EQ(run("[1,2]", 32, true, &buf), KELVOR_E_BUFFER);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(run("[1,2]", 0, false, &buf), KELVOR_E_BUFFER);
  EXPECT_EQ(buf, std::string(32, '#'));
}

TEST(FakeHandler, TheTwoRecordsAndOutOfRange) {
  const kelvor_handler *m = kelvor_fake_handler(0);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->runtime_type, "JELLYFIN");
  EXPECT_EQ(m->caps, 0x33u);
  EXPECT_EQ(m->validate, &kelvor::jellyfin_validate);
  EXPECT_EQ(m->list, &kelvor::jellyfin_list);
  EXPECT_EQ(m->stream_url, &kelvor::jellyfin_stream);
  EXPECT_EQ(m->download, nullptr);
  // Asking again gives the same address, not a new record.
  EXPECT_EQ(kelvor_fake_handler(0), m);

  const kelvor_handler *d = kelvor_fake_handler(1);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->runtime_type, "ALLDEBRID");
  EXPECT_EQ(d->caps, 0x27u);
  EXPECT_EQ(d->validate, &kelvor::ad_validate);
  EXPECT_EQ(d->list, &kelvor::ad_list);
  EXPECT_EQ(d->stream_url, &kelvor::ad_stream);
  EXPECT_EQ(d->download, &kelvor::ad_download);
  EXPECT_EQ(kelvor_fake_handler(2), nullptr);
  EXPECT_EQ(kelvor_fake_handler(-1), nullptr);
}

// Handing out the records is no call frame: the status, the error text and
// the result of the call before stay as they were.
TEST(FakeHandler, LeavesStatusErrorAndResultAlone) {
  ASSERT_EQ(kelvor_settings_normalize("{\"a\":\"b\"}"), KELVOR_OK);
  // Copied before the lookups, so the later comparison doesn't depend on the library's own storage
  // staying unchanged.
  const std::string result(kelvor_result(), kelvor_result_len());
  ASSERT_EQ(result, "{\"a\":\"b\"}");
  EXPECT_NE(kelvor_fake_handler(0), nullptr);
  EXPECT_EQ(kelvor_fake_handler(7), nullptr);
  EXPECT_EQ(kelvor_last_code(), KELVOR_OK);
  EXPECT_EQ(std::string(kelvor_result(), kelvor_result_len()), result);

  // The second half starts from a failed call: a successful lookup must not clear the error, nor
  // an out-of-range one replace it.
  ASSERT_EQ(kelvor_register(nullptr), KELVOR_E_CONFIG);
  const std::string error = kelvor_last_error();
  EXPECT_NE(kelvor_fake_handler(1), nullptr);
  EXPECT_EQ(kelvor_fake_handler(-1), nullptr);
  EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
  EXPECT_EQ(std::string(kelvor_last_error()), error);
}

}  // namespace
