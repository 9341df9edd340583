// The HTTP transport record on its own, against the loopback server: what
// get and post hand back, and every way a request can fail.
#include "http_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "byte_size.h"

#include "loopback_server.h"

namespace {

using kelvor_tool::http_options;
using kelvor_tool::http_transport;
using tool_test::http_reply;
using tool_test::http_request;
using tool_test::loopback_server;
using tool_test::reply;

// The outputs of one get or post, the texts released through the record.
struct answer {
  // 99 is neither code the tests look for (0 and -1), so an answer that was not filled in can't
  // pass as a success or as a failure.
  int32_t rc = 99;
  int64_t status = 77;  // stays 77 when the transport writes no status
  // Kept apart from the text because a null pointer and an empty string mean different things
  // here: the 204 answer below must have a body, and that body is "".
  bool has_body = false;
  std::string body;
  bool has_err = false;
  std::string err;
};

// Copies both texts before releasing them with the record's own free and ctx, so the caller's raw
// pointers are dead once this returns. The copy stops at the first NUL, so a body with a NUL
// inside would come back shortened.
answer take(const kelvor_io *io, int32_t rc, char *body, int64_t status, char *err) {
  answer a;
  a.rc = rc;
  a.status = status;
  if (body != nullptr) {
    a.has_body = true;
    a.body = body;
    io->free(io->ctx, body);
  }
  if (err != nullptr) {
    a.has_err = true;
    a.err = err;
    io->free(io->ctx, err);
  }
  return a;
}

// The pointers start as null and the status as 77, so an output the transport leaves untouched can
// be told from one it wrote; expect_failure relies on this.
answer get(const http_transport &t, const std::string &url) {
  const kelvor_io *io = t.io();
  char *body = nullptr;
  char *err = nullptr;
  int64_t status = 77;
  int32_t rc = io->get(io->ctx, url.c_str(), &body, &status, &err);
  return take(io, rc, body, status, err);
}

answer post(const http_transport &t, const std::string &url, const std::string &data) {
  const kelvor_io *io = t.io();
  char *body = nullptr;
  char *err = nullptr;
  int64_t status = 77;
  // The form travels as an integer address plus a length, so data has to stay alive until the call
  // returns.
  int32_t rc = io->post(io->ctx, url.c_str(), reinterpret_cast<uintptr_t>(data.data()), data.size(),
                        &body, &status, &err);
  return take(io, rc, body, status, err);
}

// The failure contract in one place: -1, no body, an untouched status and a non-empty error text.
// It fits answers made by get or post above, since they put the 77 in place before the call.
void expect_failure(const answer &a) {
  EXPECT_EQ(a.rc, -1);
  EXPECT_FALSE(a.has_body);
  EXPECT_EQ(a.status, 77) << "a failed request writes no status";
  EXPECT_TRUE(a.has_err);
  EXPECT_FALSE(a.err.empty());
}

// Short limits, so that a stuck request ends a test within seconds. A test changes just the field
// it is about and keeps the rest.
http_options quick() {
  http_options o;
  o.connect_timeout_ms = 2000;
  o.timeout_ms = 5000;
  return o;
}

// A refusal or a server error is still an answer: 401 and 503 give rc 0 with their status and
// body, and no error text. Judging the status is left to the caller.
TEST(HttpTransport, GetHandsBackStatusAndBodyForEveryAnswer) {
  loopback_server server([](const http_request &r) {
    if (r.target == "/ok") return reply(200, "OK", "{\"Version\":\"10.9.11\"}");
    if (r.target == "/empty") return reply(204, "No Content", "");
    if (r.target == "/auth") return reply(401, "Unauthorized", "{\"error\":\"no\"}");
    return reply(503, "Service Unavailable", "busy");
  });
  http_transport t(quick());
  struct row {
    const char *path;
    int64_t status;
    const char *body;
  };
  // Each path is requested once, so no row can be served from the transport's memory and the
  // server must count four requests.
  for (const row &c : {row{"/ok", 200, "{\"Version\":\"10.9.11\"}"}, row{"/empty", 204, ""},
                       row{"/auth", 401, "{\"error\":\"no\"}"}, row{"/down", 503, "busy"}}) {
    answer a = get(t, server.base_url() + c.path);
    EXPECT_EQ(a.rc, 0) << c.path;
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_TRUE(a.has_body) << c.path;
    EXPECT_EQ(a.body, c.body) << c.path;
    EXPECT_FALSE(a.has_err) << c.path;
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_NE(seen[0].headers.find("Accept: application/json"), std::string::npos);
}

TEST(HttpTransport, PostSendsTheGivenBytesAsAForm) {
  loopback_server server([](const http_request &) { return reply(200, "OK", "{}"); });
  http_transport t(quick());
  // The length counts, not a terminator: the NUL inside is sent too.
  std::string data("a=1&b=two\0c", 11);
  // The nine characters of "a=1&b=two", the NUL and the "c" make 11 bytes. Without the explicit
  // length the string would have ended at the NUL.
  answer a = post(t, server.base_url() + "/form", data);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.status, 200);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, data);
  EXPECT_NE(seen[0].headers.find("Content-Type: application/x-www-form-urlencoded"),
            std::string::npos);

  // An empty form with no body pointer is a valid request.
  const kelvor_io *io = t.io();
  char *body = nullptr;
  int64_t status = 0;
  // The null in the last place shows that a caller may decline the error text.
  EXPECT_EQ(io->post(io->ctx, (server.base_url() + "/form").c_str(), 0, 0, &body, &status, nullptr),
            0);
  io->free(io->ctx, body);
  // A length without a body is refused before anything is sent.
  char *err = nullptr;
  EXPECT_EQ(io->post(io->ctx, (server.base_url() + "/form").c_str(), 0, 5, &body, &status, &err),
            -1);
  ASSERT_NE(err, nullptr);
  io->free(io->ctx, err);
  // The two requests are the form and the empty form; the refused call with length 5 and address 0
  // added none.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpTransport, NoAnswerIsAFailureWithAnErrorText) {
  uint16_t port = tool_test::closed_port();
  loopback_server garbage([](const http_request &r) {
    if (r.target == "/cut") {
      // Promises 100 bytes and closes after 10.
      http_reply cut = reply(200, "OK", std::string(100, 'x'));
      // The body is at the end of the raw answer, so dropping 90 bytes leaves 10 of it while the
      // header still announces 100.
      cut.raw.resize(cut.raw.size() - 90);
      return cut;
    }
    return http_reply{"SSH-2.0-OpenSSH_9.2\r\n", 0};
  });
  http_transport t(quick());
  // One URL for each way to get no answer: nobody listening, a body cut short, bytes that are not
  // HTTP, a scheme other than HTTP, and text that is no URL. The file URL has to fail whether or
  // not that file exists.
  for (const std::string &url : {"http://127.0.0.1:" + std::to_string(port) + "/System/Info/Public",
                                 garbage.base_url() + "/cut", garbage.base_url() + "/ssh",
                                 std::string("file:///etc/hostname"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    expect_failure(get(t, url));
  }
}

TEST(HttpTransport, SlowServerFailsWithinTheTimeout) {
  loopback_server server([](const http_request &) {
    http_reply slow = reply(200, "OK", "{}");
    slow.delay_ms = 3000;
    return slow;
  });
  http_options o = quick();
  // The server waits 3000 ms, which the 5000 ms from quick() would allow. At 300 ms the client has
  // to give up first.
  o.timeout_ms = 300;
  http_transport t(o);
  auto start = std::chrono::steady_clock::now();
  answer a = get(t, server.base_url() + "/slow");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  expect_failure(a);
  // Two seconds lies between the 0.3 s limit and the 3 s delay: it leaves room for a slow machine,
  // yet a client that waited for the answer would not pass.
  EXPECT_LT(took, 2.0);
}

TEST(HttpTransport, BodyCapHoldsWithAndWithoutContentLength) {
  loopback_server server([](const http_request &r) {
    // Both prefixes, "/l/" and "/c/", are three characters long, so the number starts at offset 3:
    // "/c/1001" gives 1001.
    size_t n = std::strtoul(r.target.c_str() + 3, nullptr, 10);
    std::string body(n, 'a');
    if (r.target.rfind("/l/", 0) == 0) return reply(200, "OK", body);
    // Chunked: the size is known only as the bytes arrive.
    char size_line[32];
    // Chunk sizes are written in hexadecimal: 1000 becomes "3e8" and 1001 becomes "3e9". The
    // zero-length chunk after the body marks its end.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    return http_reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                          std::string(size_line) + body + "\r\n0\r\n\r\n",
                      0};
  });
  http_options o = quick();
  // The cap is inclusive: 1000 bytes fit and 1001 fail. The failure hands back no partial body,
  // and its text names the cap, not the size received.
  o.max_body = 1000;
  http_transport t(o);
  for (const char *kind : {"/l/", "/c/"}) {
    SCOPED_TRACE(kind);
    answer fits = get(t, server.base_url() + kind + "1000");
    EXPECT_EQ(fits.rc, 0);
    EXPECT_EQ(fits.body.size(), 1000u);
    answer over = get(t, server.base_url() + kind + "1001");
    expect_failure(over);
    EXPECT_EQ(over.err, "response body larger than 1000 bytes");
  }
}

TEST(HttpTransport, FollowsAtMostFiveRedirects) {
  loopback_server server([](const http_request &r) {
    // The number in the path is how many redirects remain. "/r/5" goes through /r/4, /r/3, /r/2
    // and /r/1 to /r/0, which is five redirects and six requests; "/r/6" would need a sixth
    // redirect.
    int left = std::atoi(r.target.c_str() + 3);
    if (left == 0) return reply(200, "OK", "{\"arrived\":true}");
    return reply(302, "Found", "", "Location: /r/" + std::to_string(left - 1) + "\r\n");
  });
  http_transport t(quick());
  answer five = get(t, server.base_url() + "/r/5");
  EXPECT_EQ(five.rc, 0);
  EXPECT_EQ(five.status, 200);
  EXPECT_EQ(five.body, "{\"arrived\":true}");
  expect_failure(get(t, server.base_url() + "/r/6"));
}

}  // namespace

namespace {

TEST(HttpTransport, AnIdenticalGetIsAnsweredFromMemoryUntilAPost) {
  // Numbers the requests that reach the server, so the n in a body tells which request produced
  // it. Declared before the server, which holds a reference to it and so must be destroyed first.
  int served = 0;
  loopback_server server([&served](const http_request &r) {
    ++served;
    if (r.target == "/missing") return reply(404, "Not Found", "");
    return reply(200, "OK", "{\"n\":" + std::to_string(served) + "}");
  });
  http_transport t(quick());
  const std::string a = server.base_url() + "/a", b = server.base_url() + "/b";
  EXPECT_EQ(get(t, a).body, "{\"n\":1}");
  EXPECT_EQ(get(t, a).body, "{\"n\":1}");  // from memory
  EXPECT_EQ(get(t, server.base_url() + "/missing").status, 404);
  EXPECT_EQ(get(t, a).body, "{\"n\":1}");  // a failed GET keeps the last 2xx answer
  // n is 3 because the 404 was request 2: it was counted although it did not replace the kept
  // answer.
  EXPECT_EQ(get(t, b).body, "{\"n\":3}");
  EXPECT_EQ(get(t, a).body, "{\"n\":4}");  // only the last answer is kept
  EXPECT_EQ(post(t, a, "x=1").body, "{\"n\":5}");
  // 6 and not 5: the POST's own answer is not kept for a later GET of the same URL either.
  EXPECT_EQ(get(t, a).body, "{\"n\":6}");  // a POST forgets it
  // Eight calls made six requests; the second and third GET of a before b came from memory.
  EXPECT_EQ(server.requests().size(), 6u);
}

TEST(HttpTransport, RedirectsKeepToTheirHost) {
  loopback_server elsewhere([](const http_request &) { return reply(200, "OK", "{}"); });
  // A server that is really listening, under another host name and port. If the redirect were
  // followed it would succeed and show up in elsewhere.requests().
  const std::string away = "http://localhost:" + std::to_string(elsewhere.port()) + "/x";
  loopback_server server([&away](const http_request &r) {
    if (r.target == "/away") return reply(302, "Found", "", "Location: " + away + "\r\n");
    // The host is the same as the server's here, so it is the scheme that gets this one refused.
    if (r.target == "/ftp") return reply(302, "Found", "", "Location: ftp://127.0.0.1/x\r\n");
    if (r.target == "/here") return reply(302, "Found", "", "Location: /there\r\n");
    return reply(200, "OK", "{\"at\":\"" + r.target + "\"}");
  });
  http_transport t(quick());
  std::vector<std::string> trace;
  t.trace_to(&trace);
  answer here = get(t, server.base_url() + "/here");
  EXPECT_EQ(here.body, "{\"at\":\"/there\"}");
  EXPECT_EQ(t.last().url, server.base_url() + "/there");
  // One line for each hop. The relative "/there" appears as a full address, resolved against the
  // URL that sent it.
  EXPECT_EQ(trace, (std::vector<std::string>{"GET " + server.base_url() +
                                                 "/here -> HTTP 302, redirect to " +
                                                 server.base_url() + "/there",
                                             "GET " + server.base_url() + "/there -> HTTP 200"}));

  for (const char *path : {"/away", "/ftp"}) {
    SCOPED_TRACE(path);
    answer refused = get(t, server.base_url() + path);
    expect_failure(refused);
    // A 302 did arrive, but a refused redirect counts as no answer, and reason says why.
    EXPECT_FALSE(t.last().answered);
    EXPECT_EQ(t.last().reason, std::string(path) == "/away"
                                   ? "redirect to another host refused"
                                   : "redirect to an unsupported address refused");
  }
  // The refusal comes before any connection to the other host, so nothing of the request reaches
  // it.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(ByteSize, CountsWithSuffixes) {
  using kelvor_tool::parse_byte_size;
  struct row {
    std::string text;
    std::optional<size_t> bytes;
  };
  // The largest size and the first beyond it follow the width of size_t
  // (SIZE_MAX ends in 5 where it is 32 or 64 bits wide).
  const std::string max = std::to_string(SIZE_MAX);
  // Adding one to the last digit needs no carry because that digit is 5. With 64 bits,
  // 18446744073709551615 becomes 18446744073709551616.
  const std::string above = std::to_string(SIZE_MAX / 10) + std::to_string(SIZE_MAX % 10 + 1);
  // The number itself fits and just the multiplication overflows: with 64 bits it is 17179869184G,
  // which is exactly 2 to the power 64.
  const std::string above_g = std::to_string((SIZE_MAX >> 30) + 1) + "G";
  // Accepted are decimal digits with at most one K, M or G in either case, in powers of 1024. Zero
  // is refused like malformed text, and so are the signs and leading spaces that the strtoul
  // family would let through.
  for (const row &c : {row{"2048", 2048},
                       row{"64K", 65536},
                       row{"64k", 65536},
                       row{"1M", size_t{1} << 20},
                       row{"3m", size_t{3} << 20},
                       row{"1G", size_t{1} << 30},
                       row{"007", 7},
                       row{max, SIZE_MAX},
                       row{"0", std::nullopt},
                       row{"0K", std::nullopt},
                       row{"", std::nullopt},
                       row{"K", std::nullopt},
                       row{"1.5M", std::nullopt},
                       row{"-1", std::nullopt},
                       row{"+1", std::nullopt},
                       row{" 1K", std::nullopt},
                       row{"1K ", std::nullopt},
                       row{"1KB", std::nullopt},
                       row{"1T", std::nullopt},
                       row{above, std::nullopt},
                       row{above_g, std::nullopt},
                       row{"18446744073709551616", std::nullopt}}) {
    EXPECT_EQ(parse_byte_size(c.text), c.bytes) << c.text;
  }
}

}  // namespace
