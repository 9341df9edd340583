// A handler record whose operations run a function set by the test, and
// record the capacities and texts they were called with.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kelvor.h"

namespace test {

using op_body =
    std::function<int32_t(const char *settings, const char *arg, char *out, int32_t cap)>;

struct call_log {
  std::vector<int32_t> caps;
  std::vector<std::string> settings;
  std::vector<std::string> args;
};

// Up to two scripted records, so tests can register two records of one type.
struct scripted {
  op_body body;
  call_log log;
};
inline scripted g_scripts[2];

template <int N>
int32_t run_script(const char *settings, const char *arg, char *out, int32_t cap) {
  scripted &s = g_scripts[N];
  s.log.caps.push_back(cap);
  s.log.settings.emplace_back(settings ? settings : "(null)");
  s.log.args.emplace_back(arg ? arg : "(null)");
  return s.body ? s.body(settings, arg, out, cap) : KELVOR_E_NOTSUPPORTED;
}

template <int N>
int32_t scripted_validate(const kelvor_io *, const char *settings, char *out, int32_t cap) {
  return run_script<N>(settings, nullptr, out, cap);
}

template <int N>
int32_t scripted_op(const kelvor_io *, const char *settings, const char *arg, char *out,
                    int32_t cap) {
  return run_script<N>(settings, arg, out, cap);
}

template <int N>
kelvor_handler make_record(const char *rt, uint32_t caps = 0x27) {
  return kelvor_handler{
      rt, caps, scripted_validate<N>, scripted_op<N>, scripted_op<N>, scripted_op<N>};
}

// A body that writes a fixed answer when it fits.
inline op_body answer(std::string text, int32_t code = KELVOR_OK) {
  return [text, code](const char *, const char *, char *out, int32_t cap) -> int32_t {
    if (static_cast<int32_t>(text.size()) + 1 > cap) return KELVOR_E_BUFFER;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return code;
  };
}

inline void reset_scripts() {
  for (auto &s : g_scripts) s = scripted{};
}

// A test that starts and ends with an empty registry, fresh scripts and
// one scripted record of runtime type "T" registered.
class one_record_test : public ::testing::Test {
 protected:
  explicit one_record_test(uint32_t caps = 0x27) : rec_(make_record<0>("T", caps)) {}
  void SetUp() override {
    kelvor_reset();
    reset_scripts();
    ASSERT_EQ(kelvor_register(&rec_), KELVOR_OK);
  }
  void TearDown() override {
    kelvor_reset();
    reset_scripts();
  }
  kelvor_handler rec_;
};

}  // namespace test
