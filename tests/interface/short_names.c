/* The short names compared with the prefixed ones and with values of the
 * header's enumeration types: built with -Wall -Wextra -Werror as C in
 * several standards and as C++20 (short_names.cpp), so a comparison that
 * warns (-Wenum-compare, -Wdeprecated-enum-compare) fails the build. The
 * program also checks the values at run time. */
#ifndef KELVOR_SHORT_NAMES
#define KELVOR_SHORT_NAMES
#endif
#include "kelvor.h"

#ifdef __cplusplus
#include <type_traits>
/* The same type as the prefixed names, not merely the same value. */
static_assert(std::is_same_v<decltype(OK), decltype(KELVOR_OK)>, "OK");
static_assert(std::is_same_v<decltype(E_CONFIG), enum kelvor_status>, "E_CONFIG");
static_assert(std::is_same_v<decltype(CAP_LIST), enum kelvor_cap>, "CAP_LIST");
#endif

static int failures;

static void expect(int ok, const char *what) {
  if (!ok) failures++;
  (void)what;
}

static enum kelvor_status status_of(int32_t code) { return (enum kelvor_status)code; }

static const char *text_of(enum kelvor_status s) {
  switch (s) {
    case OK: return "ok";
    case E_AUTH: return "auth";
    case E_NOTFOUND: return "not found";
    case E_RATELIMIT: return "rate limited";
    case E_NETWORK: return "network";
    case E_PROTOCOL: return "protocol";
    case E_NOTSUPPORTED: return "not supported";
    case E_WRITE: return "write refused";
    case E_CONFIG: return "config";
    case E_BUFFER: return "buffer too small";
  }
  return "unknown";
}

int main(void) {
  enum kelvor_status s = status_of(kelvor_register((const kelvor_handler *)0));
  enum kelvor_status ok = KELVOR_OK;
  enum kelvor_cap cap = KELVOR_CAP_VALIDATE;
  const char *a, *b;
  int i;

  /* Enum value against short and prefixed names, both ways round. */
  expect(s == E_CONFIG, "s == E_CONFIG");
  expect(E_CONFIG == s, "E_CONFIG == s");
  expect(s == KELVOR_E_CONFIG, "s == KELVOR_E_CONFIG");
  expect(s != OK, "s != OK");
  expect(ok == OK && OK == KELVOR_OK, "OK");
  expect(kelvor_last_code() == E_CONFIG, "last code == E_CONFIG");
  expect(cap == CAP_VALIDATE && CAP_VALIDATE == KELVOR_CAP_VALIDATE, "CAP_VALIDATE");
  expect((cap & CAP_VALIDATE) != 0 && (CAP_LIST | CAP_STREAM_URL) == 0x03, "cap bits");
  expect(s < OK && E_BUFFER < E_CONFIG, "ordering");
  /* Every short name is its prefixed constant. */
  for (i = -9; i <= 0; i++) {
    a = text_of(status_of(i));
    b = kelvor_strerror(i);
    while (*a != '\0' && *a == *b) a++, b++;
    expect(*a == *b, "text");
  }
  expect(E_AUTH == KELVOR_E_AUTH && E_NOTFOUND == KELVOR_E_NOTFOUND &&
             E_RATELIMIT == KELVOR_E_RATELIMIT && E_NETWORK == KELVOR_E_NETWORK &&
             E_PROTOCOL == KELVOR_E_PROTOCOL && E_NOTSUPPORTED == KELVOR_E_NOTSUPPORTED &&
             E_WRITE == KELVOR_E_WRITE && E_BUFFER == KELVOR_E_BUFFER,
         "statuses");
  expect(CAP_DOWNLOAD == KELVOR_CAP_DOWNLOAD && CAP_RESERVED_08 == KELVOR_CAP_RESERVED_08 &&
             CAP_RESERVED_10 == KELVOR_CAP_RESERVED_10 && CAP_STREAM_URL == KELVOR_CAP_STREAM_URL,
         "caps");
  expect(kelvor_abi_version() == KELVOR_ABI_VERSION, "abi version");
  return failures == 0 ? 0 : 1;
}
