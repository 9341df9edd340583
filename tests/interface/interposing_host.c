/* A host that validates and lists a Jellyfin source through a transport of
 * fixed answers and prints both answers. Built twice: as it is, and with
 * OWN_YYJSON defined, when it also defines its own yyjson_read_opts (as a
 * host with another yyjson, or a patched copy, does) and exports it from
 * the executable. library_checks.sh (step interposition) runs both: a
 * library whose yyjson is bound inside it answers the two alike, one that
 * loads a shared yyjson is taken over by the host's function. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvor.h"

#if defined(OWN_YYJSON)
struct yyjson_doc;
struct yyjson_alc;
struct yyjson_read_err;

static int s_host_reads = 0;

/* The host's own reader reads nothing (a NULL document is what a reader of
 * another version or a patched copy may well answer to the library's
 * arguments) and counts its calls. */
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
#endif

/* The server's answers by the path of the request (the query is not read). */
static const struct {
  const char *path;
  const char *body;
} k_server[] = {
    {"/System/Info/Public", "{\"ServerName\":\"den\",\"Version\":\"10.9.11\"}"},
    {"/UserViews", "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true}]}"},
    {"/Items",
     "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true},"
     "{\"Name\":\"Intro\",\"Id\":\"e7\",\"IsFolder\":false,\"MediaSources\":[{\"Size\":1048576}]}]}"},
};
static const char k_origin[] = "http://192.0.2.10:8096";

static int32_t table_get(void *ctx, const char *url, char **body, int64_t *status, char **err) {
  size_t i, n = strlen(k_origin);
  (void)ctx;
  (void)err;
  *status = 404;
  *body = NULL;
  if (strncmp(url, k_origin, n) != 0) return 0;
  for (i = 0; i < sizeof k_server / sizeof k_server[0]; i++) {
    size_t p = strlen(k_server[i].path);
    if (strncmp(url + n, k_server[i].path, p) == 0 && (url[n + p] == '\0' || url[n + p] == '?')) {
      size_t len = strlen(k_server[i].body) + 1;
      *body = (char *)malloc(len);
      if (*body == NULL) return -1;
      memcpy(*body, k_server[i].body, len);
      *status = 200;
      break;
    }
  }
  return 0;
}

static const kelvor_io k_transport = {NULL, table_get, NULL, NULL};

int main(void) {
  int32_t rc;
  if (kelvor_register(kelvor_fake_handler(0)) != KELVOR_OK) return 3;
  kelvor_set_io(&k_transport);
  kelvor_set_id_seed(0);

  rc = kelvor_validate(
      "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"192.0.2.10\",\"APIKey\":\"s3cret-token\"}");
  printf("validate: %d %s%s\n", rc, kelvor_last_error(), kelvor_result());
  /* The document a validate gives, whatever this one answered. */
  rc = kelvor_list("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"192.0.2.10\","
                   "\"APIKey\":\"s3cret-token\",\"FullUrl\":\"http://192.0.2.10:8096\","
                   "\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\"}",
                   "");
  printf("list: %d %s%s\n", rc, kelvor_last_error(), kelvor_result());
#if defined(OWN_YYJSON)
  fprintf(stderr, "the host's yyjson_read_opts was called %d times\n", s_host_reads);
#endif
  return 0;
}
