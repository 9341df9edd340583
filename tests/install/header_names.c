/* The installed header after <curses.h>, which defines OK and ERR: the
 * default header defines only KELVOR_ and kelvor_ names. Built with
 * -DKELVOR_SHORT_NAMES (and without curses) it gives the short names too;
 * -DKELVOR_NO_SHORT_NAMES keeps them off even then. */
#ifdef WITH_CURSES
#include <curses.h>
#endif
#include <kelvor.h>

#if defined(KELVOR_SHORT_NAMES) && !defined(KELVOR_NO_SHORT_NAMES)
enum { short_names_match = 1 / (OK == KELVOR_OK && E_CONFIG == KELVOR_E_CONFIG &&
                                CAP_VALIDATE == KELVOR_CAP_VALIDATE) };
#endif

int main(void) {
#ifdef WITH_CURSES
  /* curses' own OK is untouched. */
  if (OK != 0) return 1;
#endif
  return kelvor_abi_version() == 1 && KELVOR_CAP_LIST == 0x01 ? 0 : 1;
}
