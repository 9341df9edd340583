// The conformance runner's rule for secret keys: a key that holds one of its
// words, in any letter case. The runner searches an operation's output for
// the values under such keys, and the tool masks them in what it shows of a
// handler's exchanges. It differs from the library's secret rule
// (settings/secret_rules.h) both ways: the library's also masks passwd,
// pwd, Cookie, Authorization and key; this one also masks UserApiKey.
// Shared by the library and the tool, constants and inline code only.
#pragma once

#include <string_view>

namespace kelvor {

inline constexpr std::string_view k_runner_secret_words[] = {
    "password", "secret", "token", "apikey", "api_key", "serverkey", "passcode"};

// Whether key holds one of the runner's secret words, without regard to
// ASCII letter case.
constexpr bool runner_secret_key(std::string_view key) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::string_view word : k_runner_secret_words) {
    for (size_t at = 0; at + word.size() <= key.size(); ++at) {
      size_t i = 0;
      while (i < word.size() && lower(key[at + i]) == word[i]) ++i;
      if (i == word.size()) return true;
    }
  }
  return false;
}

}  // namespace kelvor
