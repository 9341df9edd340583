// Case-insensitive word search.
#include "base/word_search.h"

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

extern "C" int kelvor__ci_contains(const char *p, size_t n, const char *word, size_t w) {
  if (w == 0) return 1;
  if (w > n) return 0;
  const auto first = static_cast<unsigned char>(word[0]);
  for (size_t i = 0; i + w <= n; ++i) {
    // Only the text is folded, so an upper-case letter in word would never match.
    if (lower(static_cast<unsigned char>(p[i])) != first) continue;
    size_t k = 1;
    while (k < w &&
           lower(static_cast<unsigned char>(p[i + k])) == static_cast<unsigned char>(word[k]))
      ++k;
    // Searching "myApiKey" for "key" skips to i = 5, where K folds to k, and then k reaches 3.
    if (k == w) return 1;
  }
  return 0;
}
