// Percent-encoding of the values the clients put into URL queries and paths.
#include "base/alloc.h"
#include "handlers/toolkit.h"

namespace {

// The unreserved bytes of RFC 3986, the only ones written as they are.
constexpr bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

namespace kelvor {

char *brennal_percent_encode(const char *s) {
  if (s == nullptr) return nullptr;
  size_t n = 0;
  for (const char *p = s; *p != '\0'; ++p) n += unreserved(static_cast<unsigned char>(*p)) ? 1 : 3;
  char *out = static_cast<char *>(kelvor__malloc(n + 1));
  if (out == nullptr) return nullptr;
  constexpr char hex[] = "0123456789ABCDEF";
  char *w = out;
  for (const char *p = s; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (unreserved(c)) {
      *w++ = static_cast<char>(c);
    } else {
      *w++ = '%';
      *w++ = hex[c >> 4];
      *w++ = hex[c & 0x0F];
    }
  }
  *w = '\0';
  return out;
}

}  // namespace kelvor
