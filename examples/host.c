/* A small host program in C: loads nothing but the library's header and
 * shows the calls of the interface a host makes to set the library up. */
#include <stdio.h>

#include "kelvor.h"

static int32_t echo_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  (void)io;
  (void)settings;
  if (cap < 3) return KELVOR_E_BUFFER;
  out[0] = '{';
  out[1] = '}';
  out[2] = '\0';
  return KELVOR_OK;
}

int main(void) {
  static const kelvor_handler mine = {"EXAMPLE", KELVOR_CAP_VALIDATE, echo_validate, NULL, NULL,
                                      NULL};
  static const kelvor_handler bad = {"has space", KELVOR_CAP_VALIDATE, echo_validate, NULL, NULL,
                                     NULL};
  int32_t i;

  printf("kelvor %s (abi %d)\n", kelvor_version(), kelvor_abi_version());

  kelvor_register_builtin();
  kelvor_register(&mine);
  printf("registered %d handlers:\n", kelvor_count());
  for (i = 0; i < kelvor_count(); i++)
    printf("  [%d] %s caps=0x%x\n", i, kelvor_runtime_type(i), kelvor_caps(i));
  printf("find(\"EXAMPLE\") = %d, alias %s -> %s\n", kelvor_find("EXAMPLE"), kelvor_alias_from(0),
         kelvor_alias_to(0));

  if (kelvor_register(&bad) != KELVOR_OK)
    printf("register(bad) failed: %d (%s): %s\n", kelvor_last_code(),
           kelvor_strerror(kelvor_last_code()), kelvor_last_error());

  kelvor_set_id_seed(0);
  if (kelvor_validate("{\"RuntimeType\":\"EXAMPLE\",\"APIKey\":\"s3cret\"}") == KELVOR_OK)
    printf("validate -> %s\n", kelvor_result());
  if (kelvor_settings_redact(kelvor_result()) == KELVOR_OK) printf("redacted -> %s\n", kelvor_result());
  if (kelvor_list("{\"RuntimeType\":\"EXAMPLE\"}", "") != KELVOR_OK)
    printf("list failed: %d (%s): %s\n", kelvor_last_code(), kelvor_strerror(kelvor_last_code()),
           kelvor_last_error());
  kelvor_reset();
  printf("after reset: %d handlers\n", kelvor_count());
  return 0;
}
