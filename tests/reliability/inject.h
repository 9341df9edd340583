// Allocation-failure injection: runs a call with its N-th allocation refused
// (or every allocation from the N-th on), for N = 1, 2, 3, ... until the call
// completes without reaching N, and holds every outcome to what the library
// promises when memory runs out:
//   - a success is the very answer of the run without failures, never a
//     partial one;
//   - a failure is one of the outcomes listed for the scenario (exact status,
//     return value and message), leaves no current result after a call that
//     opens a frame and the current result untouched after one that does not;
//   - the result of the call before stays readable;
//   - after kelvor_reset (twice, so the retired results go too) and the
//     fixture reset, no block of the library is left outstanding.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "kelvor.h"

namespace rel {

// The hook: counts the allocations of the armed call and refuses the chosen
// ones.
struct injector {
  long long fail_at = 0;    // 1-based index of the first refused allocation
  bool persistent = false;  // refuse every allocation from fail_at on
  long long seen = 0;       // allocations attempted since arming
  long long refused = 0;    // allocations refused since arming
};
inline injector g_inj;

inline int refuse_hook() {
  long long n = ++g_inj.seen;
  bool no = n == g_inj.fail_at || (g_inj.persistent && n > g_inj.fail_at);
  if (no) ++g_inj.refused;
  return no ? 1 : 0;
}

// Arms the hook for one scope.
struct armed {
  armed(long long fail_at, bool persistent) {
    g_inj = injector{fail_at, persistent, 0, 0};
    kelvor__set_alloc_hook(&refuse_hook);
  }
  ~armed() { kelvor__set_alloc_hook(nullptr); }
  armed(const armed &) = delete;
  armed &operator=(const armed &) = delete;
};

// Counts the allocations of a call without refusing any.
inline long long count_allocations(const std::function<void()> &f) {
  armed a(0, false);
  f();
  return g_inj.seen;
}

// Everything that is library state outside the registry's records: results,
// transport, seed, fixture routes and counters. Two resets free the retired
// results as well as the current one.
inline void clean_state() {
  kelvor_reset();
  kelvor_reset();
  kelvor_fake_io_reset();
}

constexpr int32_t k_any_count = INT32_MIN;       // any non-negative return value
constexpr int32_t k_any_status = INT32_MIN + 1;  // no expectation

// One outcome that memory exhaustion may lead to.
struct oom_outcome {
  int32_t rc;    // return value, or k_any_count
  int32_t code;  // kelvor_last_code
  std::string error;
};

// The settings parser's two memory messages under a label, and the plain
// "out of memory" of a writer or a result store.
inline std::vector<oom_outcome> parse_or_store(const std::string &label) {
  return {{KELVOR_E_CONFIG, KELVOR_E_CONFIG, label + ": out of memory"},
          {KELVOR_E_CONFIG, KELVOR_E_CONFIG, label + ": too many keys or out of memory"},
          {KELVOR_E_CONFIG, KELVOR_E_CONFIG, "out of memory"}};
}

// What memory exhaustion may give in any dispatch: parse_or_store under
// "<op>: settings", and "(error)" with the status of each message that could
// not be scrubbed.
inline std::vector<oom_outcome> dispatch_oom(const std::string &op,
                                             const std::vector<int32_t> &scrubbed = {}) {
  std::vector<oom_outcome> v = parse_or_store(op + ": settings");
  for (int32_t code : scrubbed) v.push_back({code, code, "(error)"});
  return v;
}

inline std::vector<oom_outcome> plus(std::vector<oom_outcome> v,
                                     const std::vector<oom_outcome> &more) {
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

struct outcome {
  int32_t rc = 0;
  int32_t code = 0;
  std::string error;
  std::string result;
};

inline std::string show(const outcome &o) {
  std::ostringstream s;
  s << "rc=" << o.rc << " code=" << o.code << " error='" << o.error << "' result='"
    << o.result.substr(0, 300) << "'";
  return s.str();
}

enum class frame { opens, keeps };

// A call under test.
struct scenario {
  std::string name;
  // Puts the library into the state the call needs (handlers, transport,
  // routes, seed); run before every attempt, never under injection.
  std::function<void()> setup;
  std::function<int32_t()> call;
  // Whether the call opens a frame (and so retires the previous result).
  frame kind = frame::opens;
  // The outcomes memory exhaustion may give besides the normal one.
  std::vector<oom_outcome> oom;
  // Optional extra judgement of any outcome (empty string: fine).
  std::function<std::string(const outcome &)> judge{};
  // The status the run without failures must give (k_any_status: any).
  int32_t expect_rc = k_any_status;
  // When set, judges every outcome other than the normal one in place of the
  // list above and the result checks (for reports whose text depends on
  // where memory ran out); prev is the result stored before the call.
  std::function<std::string(const outcome &, const char *prev)> other{};
  // False when a success may carry another answer under memory exhaustion
  // (a report that records what the run could not do); `other` judges it.
  bool exact = true;
};

inline outcome read_outcome(int32_t rc) {
  return outcome{rc, kelvor_last_code(), kelvor_last_error(),
                 std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()))};
}

inline bool listed(const scenario &sc, const outcome &o) {
  for (const oom_outcome &e : sc.oom) {
    bool rc_ok = e.rc == k_any_count ? o.rc >= 0 : o.rc == e.rc;
    if (rc_ok && o.code == e.code && o.error == e.error) return true;
  }
  return false;
}

constexpr char k_previous[] = "{\"previous\":\"result\"}";

// What one run of the loop saw.
struct report {
  long long attempts = 0;          // calls made with a refused allocation
  long long allocations = 0;       // allocations of the call without failures
  std::set<std::string> failures;  // distinct failure outcomes seen
};

// Runs the whole loop for one scenario in one mode.
inline report inject(const scenario &sc, bool persistent, long long limit = 200000) {
  report rep;
  clean_state();
  const long long base = kelvor__alloc_live();

  // The run without failures gives the answer every success must repeat.
  clean_state();
  sc.setup();
  EXPECT_EQ(kelvor_settings_normalize(k_previous), 0);
  int32_t rc0 = 0;
  rep.allocations = count_allocations([&] { rc0 = sc.call(); });
  const outcome expected = read_outcome(rc0);
  if (sc.expect_rc != k_any_status) {
    EXPECT_EQ(rc0, sc.expect_rc) << sc.name << ": the run without failures: " << show(expected);
  }
  if (sc.judge) {
    std::string why = sc.judge(expected);
    EXPECT_EQ(why, "") << sc.name << ": the run without failures: " << show(expected);
  }
  clean_state();
  EXPECT_EQ(kelvor__alloc_live(), base) << sc.name << ": leak without failures";

  for (long long n = 1; n <= limit; ++n) {
    const bool failed_before = ::testing::Test::HasFailure();
    clean_state();
    sc.setup();
    // A result stored before the call: it must outlive this call.
    EXPECT_EQ(kelvor_settings_normalize(k_previous), 0);
    const char *prev = kelvor_result();
    int32_t rc;
    long long refused;
    {
      armed a(n, persistent);
      rc = sc.call();
      refused = g_inj.refused;
    }
    outcome got = read_outcome(rc);
    const std::string where = sc.name + (persistent ? " (from N on)" : " (N-th only)") +
                              ", N=" + std::to_string(n) + ": " + show(got);
    EXPECT_STREQ(prev, k_previous) << where << ": the previous result changed";

    bool as_normal =
        got.rc == expected.rc && got.code == expected.code && got.error == expected.error;
    if (refused == 0) {
      // The call no longer reaches N: it must be the normal run.
      EXPECT_TRUE(as_normal && got.result == expected.result) << where;
      clean_state();
      EXPECT_EQ(kelvor__alloc_live(), base) << where << ": blocks left outstanding";
      break;
    }
    ++rep.attempts;
    if (as_normal && (sc.exact || got.result == expected.result)) {
      EXPECT_EQ(got.result, expected.result) << where << ": a success with another answer";
    } else if (sc.other) {
      rep.failures.insert(show(got));
      std::string why = sc.other(got, prev);
      EXPECT_EQ(why, "") << where;
    } else {
      EXPECT_TRUE(listed(sc, got)) << where << ": not an outcome of memory exhaustion";
      rep.failures.insert(show(got));
      if (sc.kind == frame::opens)
        EXPECT_EQ(got.result, "") << where << ": a failed call left a result";
      else
        EXPECT_EQ(kelvor_result(), prev) << where << ": a failed call changed the result";
    }
    if (sc.judge) {
      std::string why = sc.judge(got);
      EXPECT_EQ(why, "") << where;
    }
    clean_state();
    EXPECT_EQ(kelvor__alloc_live(), base) << where << ": blocks left outstanding";
    if (!failed_before && ::testing::Test::HasFailure()) break;  // one clear report
  }
  return rep;
}

// Both modes, with the distinct failures printed for the record.
inline void inject_both(const scenario &sc) {
  for (bool persistent : {false, true}) {
    report r = inject(sc, persistent);
    EXPECT_GT(r.attempts, 0) << sc.name << ": the call allocates nothing";
    std::cout << "[inject] " << sc.name << (persistent ? " (from N on)" : " (N-th only)") << ": "
              << r.allocations << " allocations, " << r.attempts << " failed runs, "
              << r.failures.size() << " distinct failures\n";
    if (std::getenv("KELVOR_INJECT_VERBOSE") != nullptr)
      for (const std::string &f : r.failures) std::cout << "           " << f << "\n";
  }
}

}  // namespace rel
