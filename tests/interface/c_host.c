/* Compiled as C99 against the public header and linked to the shared
 * library: the interface must be usable from C. It uses only the names the
 * default header defines, so the installed-tree tests build it as a host
 * would (pkg-config, find_package). */
#include <stdio.h>
#include <string.h>

#include "kelvor.h"

static int failures = 0;

#define CHECK(cond)                                          \
  do {                                                       \
    if (!(cond)) {                                           \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                            \
    }                                                        \
  } while (0)

static int32_t ok_validate(const kelvor_io *io, const char *s, char *out, int32_t cap) {
  (void)io;
  (void)s;
  if (cap < 3) return KELVOR_E_BUFFER;
  memcpy(out, "{}", 3);
  return KELVOR_OK;
}

int main(void) {
  static const kelvor_handler h = {"CHOST", KELVOR_CAP_VALIDATE, ok_validate, NULL, NULL, NULL};
  /* The state at load, before any call. */
  CHECK(kelvor_result() != NULL && kelvor_result()[0] == '\0');
  CHECK(kelvor_result_len() == 0);
  CHECK(kelvor_last_code() == KELVOR_OK);
  CHECK(kelvor_last_error() != NULL && kelvor_last_error()[0] == '\0');
  CHECK(kelvor_count() == 0);
  CHECK(strcmp(kelvor_version(), "1.2.0") == 0);
  {
    /* The header's version macros are the loaded library's version. */
    int major = -1, minor = -1, patch = -1;
    char tail = 0;
    CHECK(strcmp(kelvor_version(), KELVOR_VERSION_STRING) == 0);
    CHECK(sscanf(kelvor_version(), "%d.%d.%d%c", &major, &minor, &patch, &tail) == 3);
    CHECK(major == KELVOR_VERSION_MAJOR && minor == KELVOR_VERSION_MINOR &&
          patch == KELVOR_VERSION_PATCH);
    CHECK(KELVOR_VERSION_NUMBER == ((major << 16) | (minor << 8) | patch));
#if KELVOR_VERSION_NUMBER < 0x010000
#error "KELVOR_VERSION_NUMBER must compare in the preprocessor"
#endif
  }
  CHECK(kelvor_abi_version() == KELVOR_ABI_VERSION && KELVOR_ABI_VERSION == 1);
  CHECK(strcmp(kelvor_strerror(KELVOR_E_BUFFER), "buffer too small") == 0);
  CHECK(kelvor_register(NULL) == KELVOR_E_CONFIG);
  CHECK(strcmp(kelvor_last_error(), "register: NULL handler") == 0);
  CHECK(kelvor_register(&h) == KELVOR_OK);
  CHECK(kelvor_find("CHOST") == 0);
  kelvor_set_id_seed(0);
  CHECK(kelvor_validate("{\"RuntimeType\":\"CHOST\"}") == KELVOR_OK);
  CHECK(strcmp(kelvor_result(),
               "{\"RuntimeType\":\"CHOST\",\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\"}") == 0);
  kelvor_reset();
  CHECK(kelvor_count() == 0);
  if (failures == 0) printf("c host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
