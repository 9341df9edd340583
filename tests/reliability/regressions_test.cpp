// Faults that refused allocations revealed, each pinned by a walk over every
// allocation of the call that shows it: the wrong outcome never comes back
// and the right one is reached.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "conformance/check_tools.h"
#include "inject.h"
#include "test_handler.h"

namespace {

struct seen {
  bool right = false;
};

// Runs call with its n-th allocation refused for every n it reaches; check
// returns false for a wrong outcome and sets right when the fixed outcome
// showed.
void walk(const std::function<void()> &setup, const std::function<int32_t()> &call,
          const std::function<bool(int32_t, seen &)> &check, seen &s) {
  for (long long n = 1; n < 10000; ++n) {
    rel::clean_state();
    setup();
    int32_t rc;
    long long refused;
    {
      rel::armed a(n, false);
      rc = call();
      refused = rel::g_inj.refused;
    }
    EXPECT_TRUE(check(rc, s)) << "N=" << n << ": rc " << rc << " '" << kelvor_last_error()
                              << "' result '" << kelvor_result() << "'";
    if (refused == 0) break;
  }
  rel::clean_state();
}

std::string err() { return kelvor_last_error(); }
std::string res() { return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len())); }

// Redaction of an object-text value that holds no secret: when memory runs
// out while the value is read, the call fails instead of hiding the value.
TEST(Regression, RedactNeverHidesAValueItCouldNotRead) {
  seen s;
  walk([] {}, [] { return kelvor_settings_redact("{\"Plain\":\"{\\\"a\\\":\\\"b\\\"}\"}"); },
       [](int32_t rc, seen &s) {
         if (rc == 0) return res() == "{\"Plain\":\"{\\\"a\\\":\\\"b\\\"}\"}";
         s.right = s.right || err() == "out of memory";
         return rc == KELVOR_E_CONFIG;
       },
       s);
  EXPECT_TRUE(s.right);
}

// The scrubber likewise fails rather than mask a value it could not judge.
TEST(Regression, ScrubNeverMasksAValueItCouldNotRead) {
  seen s;
  walk([] {},
       [] { return kelvor_scrub("v={\"a\":\"b\"}", "{\"Plain\":\"{\\\"a\\\":\\\"b\\\"}\"}"); },
       [](int32_t rc, seen &s) {
         if (rc == 0) return res() == "v={\"a\":\"b\"}";
         s.right = s.right || err() == "out of memory";
         return rc == KELVOR_E_CONFIG;
       },
       s);
  EXPECT_TRUE(s.right);
}

constexpr char k_doc[] = "{\"RuntimeType\":\"TESTH\"}";

void scripted(rel::op_answer v, rel::op_answer l) {
  rel::set_answers(v, l, {}, {});
  ASSERT_EQ(kelvor_register(&rel::k_scripted), 0);
}

// An output that cannot be read for lack of memory is no fault of the
// handler: "out of memory", never E_PROTOCOL.
TEST(Regression, UnreadOutputIsOutOfMemoryNotAProtocolFault) {
  seen list_seen, validate_seen;
  auto check = [](int32_t rc, seen &s) {
    if (rc == KELVOR_E_PROTOCOL) return false;
    if (rc == KELVOR_E_CONFIG && err() == "out of memory") s.right = true;
    return rc == 0 || rc == KELVOR_E_CONFIG;
  };
  walk(
      [] {
        scripted({}, {0, "{\"items\":[{\"name\":\"a\",\"path\":\"/a\",\"x\":[1,2,{}]}]}"});
      },
      [] { return kelvor_list(k_doc, ""); }, check, list_seen);
  walk(
      [] {
        scripted({0, "{\"k\":\"v\",\"m\":\"w\"}"}, {});
      },
      [] { return kelvor_validate(k_doc); }, check, validate_seen);
  EXPECT_TRUE(list_seen.right);
  EXPECT_TRUE(validate_seen.right);
}

// A handler's error text that cannot be read is not dropped silently: the
// handler's code with "(error)", never the message without its text.
TEST(Regression, UnreadHandlerErrorIsNotDropped) {
  seen s;
  walk(
      [] {
        scripted({}, {KELVOR_E_AUTH, "{\"error\":\"key refused\"}"});
      },
      [] { return kelvor_list(k_doc, ""); },
      [](int32_t rc, seen &s) {
        if (rc != KELVOR_E_AUTH) return rc == KELVOR_E_CONFIG;
        if (err() == "(error)") s.right = true;
        return err() == "TESTH.list: auth: key refused" || err() == "(error)";
      },
      s);
  EXPECT_TRUE(s.right);
}

// Loading routes without the memory to read them says so, and keeps the
// table that was loaded.
TEST(Regression, FixtureLoadShortOfMemory) {
  seen s;
  walk([] { ASSERT_EQ(kelvor_fake_io_load("{\"u\":{\"code\":201}}"), 0); },
       [] { return kelvor_fake_io_load("{\"u\":{\"code\":202},\"v\":{}}"); },
       [](int32_t rc, seen &s) {
         const kelvor_io *io = kelvor_fake_io();
         char *body = nullptr;
         int64_t status = 0;
         io->get(io->ctx, "u", &body, &status, nullptr);
         io->free(io->ctx, body);
         if (rc == 0) return status == 202;
         s.right = true;
         return rc == KELVOR_E_CONFIG && err() == "out of memory" && status == 201;
       },
       s);
  EXPECT_TRUE(s.right);
}

// The conformance runner's pass-through transport fails a request whose
// body it cannot copy, rather than pass the answer on without its body; and
// when the settings cannot be read for their secrets, outputs do not pass
// the secret checks unsearched.
int g_leaky_calls = 0;

TEST(Regression, ConformanceShortOfMemoryNeverPassesWhatItCouldNotCheck) {
  static const kelvor_handler leaky = {
      "ALLDEBRID",
      KELVOR_CAP_VALIDATE,
      [](const kelvor_io *, const char *, char *out, int32_t cap) -> int32_t {
        ++g_leaky_calls;
        const char text[] = "{\"error\":\"bad key leaky-secret-1\"}";
        if (cap < static_cast<int32_t>(sizeof text)) return KELVOR_E_BUFFER;
        std::memcpy(out, text, sizeof text);
        return KELVOR_E_AUTH;
      },
      nullptr,
      nullptr,
      nullptr};
  // The validate probe with "{}" answers the secret: C11 fails, also when
  // memory is short (unless the probe itself got no buffer, and so no
  // output, which passes by rule).
  for (long long n = 1; n < 2000; ++n) {
    rel::clean_state();
    g_leaky_calls = 0;
    int32_t rc;
    long long refused;
    {
      rel::armed a(n, false);
      rc = kelvor_conformance(&leaky, kelvor_fake_io(), "{\"APIKey\":\"leaky-secret-1\"}", nullptr,
                              nullptr);
      refused = rel::g_inj.refused;
    }
    if (rc >= 0 && kelvor_result_len() > 0 && g_leaky_calls == 3) {
      std::string report = res();
      EXPECT_EQ(report.find("PASS C11  validate error carries no secret"), std::string::npos)
          << "N=" << n << "\n"
          << report;
    }
    if (refused == 0) break;
  }
  rel::clean_state();
}

// The pass-through of the conformance runner's transport: a body it could
// not copy fails the request (-1), never an answer without its body.
TEST(Regression, WrapperFailsARequestWhoseBodyItCannotCopy) {
  bool reached = false;
  for (long long n = 1; n < 50; ++n) {
    rel::clean_state();
    ASSERT_EQ(kelvor_fake_io_load("{\"*\":{\"code\":200,\"body\":\"whole body\"}}"), 0);
    kelvor::conf::wrap_ctx ctx{};
    kelvor::conf::wrap_set(ctx, kelvor_fake_io(), kelvor::conf::mode_pass);
    const kelvor_io w = kelvor::conf::wrapping_io(&ctx);
    char *body = nullptr;
    int64_t status = 0;
    int32_t rc;
    long long refused;
    {
      rel::armed a(n, false);
      rc = w.get(w.ctx, "http://x/", &body, &status, nullptr);
      refused = rel::g_inj.refused;
    }
    if (rc == 0) {
      EXPECT_STREQ(body, "whole body") << "N=" << n;
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(body, nullptr);
      reached = reached || n == 2;  // the wrapper's own copy
    }
    w.free(w.ctx, body);
    kelvor::conf::wrap_reclaim(ctx);
    if (refused == 0) break;
  }
  rel::clean_state();
  EXPECT_TRUE(reached);
}

// The null transport's error texts go back to the library's allocator: a
// dispatch without a transport leaves nothing behind.
TEST(Regression, NullTransportTextsAreCounted) {
  rel::clean_state();
  const long long base = kelvor__alloc_live();
  ASSERT_EQ(kelvor_register(kelvor_fake_handler(1)), 0);
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k\"}"), KELVOR_E_NETWORK);
  rel::clean_state();
  EXPECT_EQ(kelvor__alloc_live(), base);
}

}  // namespace
