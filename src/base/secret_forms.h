// The forms in which a secret value can stand in a text, in one place for
// everything that looks for secrets: the scrubber (kelvor_scrub and every
// message the library writes), the conformance runner's secret search, and
// through kelvor_scrub_mask the tool's -v and --record.
//
// Each character of the secret may stand, independently of the others, as
//   - its bytes, each as itself, %XX, or %25XX (percent-encoded twice), in
//     either hex case, and a space also as "+" (form encoding);
//   - a JSON escape of it (\" \\ \/ \b \f \n \r \t, \u00XX for an ASCII
//     character, \uXXXX or a surrogate pair for any other, in either hex
//     case, as Python's json.dumps and .NET's System.Text.Json write them),
//     each character of the escape again as itself, %XX or %25XX (JSON
//     escaped, then percent-encoded);
// and the secret as a whole may stand as the hexadecimal digits of its
// bytes (either case), or base64 (standard or URL-safe alphabet) of it at
// each of the three byte alignments it can have inside a longer encoded
// text ("user:key" of an HTTP Basic header), ending there with or without
// padding or going on.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text_builder.h"

namespace kelvor {

// Up to this many whole-value forms (hex, and base64 by alignment,
// alphabet and ending) are kept for one secret.
constexpr size_t k_max_whole_forms = 20;

// The forms of one secret, ready to be found in texts.
struct secret_forms {
  // oom() tells whether the forms could not all be built.
  explicit secret_forms(std::string_view secret);
  secret_forms(const secret_forms &) = delete;
  secret_forms &operator=(const secret_forms &) = delete;

  bool oom() const { return oom_; }
  // The length of an occurrence of the secret at text[at] in any of its
  // forms (the longest whole-value form first, then a mix of character
  // forms); 0 when there is none.
  size_t at(std::string_view text, size_t at) const;

 private:
  std::string_view secret_;
  sb_guard whole_;  // the whole-value forms, one after the other
  size_t start_[k_max_whole_forms] = {};
  size_t len_[k_max_whole_forms] = {};
  bool fold_[k_max_whole_forms] = {};  // compared without regard to letter case
  size_t count_ = 0;
  bool starts_[256] = {};  // the bytes a form can start with
  bool oom_ = false;
};

// The length of the secret at text[at] as a mix of character forms (see
// above); 0 when it is not there.
size_t secret_mix_at(std::string_view text, size_t at, std::string_view secret);

}  // namespace kelvor
