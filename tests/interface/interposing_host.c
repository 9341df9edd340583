/* A host that defines its own yyjson_read_opts (as a host with another
 * yyjson, or a patched copy, does) and exports it from the executable. The
 * Jellyfin client then validates and lists through a transport of fixed
 * answers.
 *   interposing_host bound-inside   the library's calls into yyjson stay
 *                                   inside it: the host's function is never
 *                                   called and the answers are the usual ones
 *   interposing_host interposed     the library loads a shared yyjson: the
 *                                   host's function takes its calls over and
 *                                   list fails as a protocol error
 * Exit status 0 when the library behaves as the argument says. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvor.h"

struct yyjson_doc;
struct yyjson_alc;
struct yyjson_read_err;

static int s_host_reads = 0;

/* The host's own reader: it reads nothing (a NULL document is what a
 * reader of another version or a patched copy may well answer to the
 * library's arguments), and counts its calls. */
struct yyjson_doc *yyjson_read_opts(char *dat, size_t len, unsigned flg,
                                    const struct yyjson_alc *alc, struct yyjson_read_err *err) {
  (void)dat;
  (void)len;
  (void)flg;
  (void)alc;
  (void)err;
  s_host_reads++;
  return NULL;
}

static const struct {
  const char *url;
  const char *body;
} k_server[] = {
    {"http://192.0.2.10:8096/System/Info/Public", "{\"ServerName\":\"den\",\"Version\":\"10.9.11\"}"},
    {"http://192.0.2.10:8096/Items?ApiKey=s3cret-token",
     "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true},"
     "{\"Name\":\"Intro\",\"Id\":\"e7\",\"IsFolder\":false,\"Size\":1048576}]}"},
};

static int32_t table_get(void *ctx, const char *url, char **body, int64_t *status, char **err) {
  size_t i;
  (void)ctx;
  (void)err;
  *status = 404;
  *body = NULL;
  for (i = 0; i < sizeof k_server / sizeof k_server[0]; i++) {
    if (strcmp(url, k_server[i].url) == 0) {
      size_t n = strlen(k_server[i].body) + 1;
      *body = (char *)malloc(n);
      if (*body == NULL) return -1;
      memcpy(*body, k_server[i].body, n);
      *status = 200;
    }
  }
  return 0;
}

static const kelvor_io k_transport = {NULL, table_get, NULL, NULL};

static const char k_document[] =
    "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"192.0.2.10\",\"APIKey\":\"s3cret-token\"}";
static const char k_validated[] =
    "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"192.0.2.10\",\"APIKey\":\"s3cret-token\","
    "\"FullUrl\":\"http://192.0.2.10:8096\",\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\"}";
static const char k_listing[] =
    "[{\"name\":\"Movies\",\"path\":\"/f1\",\"folder\":true,\"size\":-1,\"title\":\"Movies\","
    "\"id\":\"f1\"},{\"name\":\"Intro\",\"path\":\"/e7\",\"folder\":false,\"size\":1048576,"
    "\"title\":\"Intro\",\"id\":\"e7\"}]";

int main(int argc, char **argv) {
  int bound_inside;
  int32_t rc;
  if (argc != 2 || (strcmp(argv[1], "bound-inside") != 0 && strcmp(argv[1], "interposed") != 0)) {
    fprintf(stderr, "usage: interposing_host bound-inside|interposed\n");
    return 2;
  }
  bound_inside = strcmp(argv[1], "bound-inside") == 0;
  if (kelvor_register(kelvor_fake_handler(0)) != KELVOR_OK) return 3;
  kelvor_set_io(&k_transport);
  kelvor_set_id_seed(0);

  rc = kelvor_validate(k_document);
  printf("validate: %d %s%s\n", rc, kelvor_last_error(), kelvor_result());
  if (bound_inside && (rc != KELVOR_OK || strcmp(kelvor_result(), k_validated) != 0)) return 1;

  rc = kelvor_list(k_validated, "");
  printf("list: %d %s%s\n", rc, kelvor_last_error(), kelvor_result());
  printf("the host's yyjson_read_opts was called %d times\n", s_host_reads);
  if (bound_inside)
    return rc == KELVOR_OK && strcmp(kelvor_result(), k_listing) == 0 && s_host_reads == 0 ? 0 : 1;
  return rc == KELVOR_E_PROTOCOL && strncmp(kelvor_last_error(), "JELLYFIN.list: protocol", 23) == 0 &&
                 s_host_reads > 0
             ? 0
             : 1;
}
