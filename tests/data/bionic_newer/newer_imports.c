/* Code that imports what Android 7 (API 24) lacks: getrandom() (API 28),
 * reallocarray() (API 29) and glibc's own __ctype_b_loc (behind isalpha()),
 * for the test that the import check refuses each by its name. */
#include <ctype.h>
#include <stdlib.h>
#include <sys/random.h>

int newer_imports(void *p, size_t n) {
  unsigned char b[4];
  if (getrandom(b, sizeof b, 0) != (long)sizeof b) return -1;
  free(reallocarray(p, n, 2));
  return isalpha(b[0]) ? 1 : 0;
}
