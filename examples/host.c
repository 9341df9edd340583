/* A small host program in C, in the order of calls a host makes: register
 * the records, install a transport, validate a settings document, list and
 * stream from it, read status and result after every call.
 *
 * The transport here answers from a table in the program, standing in for
 * the host's HTTP stack (a real host sends the request with its headers,
 * follows redirects on the same host and hands back the final answer and
 * where it ended), so the example runs without a network and without a
 * Jellyfin server. It is of the second form (kelvor_http_io), which carries
 * the API key in a header; a host of the first form (kelvor_io with
 * kelvor_set_io) works as before, with the key in the URLs. Build it against
 * the installed library:
 *   cc host.c $(pkg-config --cflags --libs kelvor)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvor.h"

/* ---- A transport: what the host's HTTP stack would answer ---------------- */

struct answer {
  const char *url;
  const char *authorization; /* the Authorization header required, or NULL */
  int64_t status;
  const char *body;
};

/* The server at http://192.0.2.10:8096 as the Jellyfin client asks it. */
static const struct answer k_server[] = {
    {"http://192.0.2.10:8096/System/Info/Public", NULL, 200,
     "{\"ServerName\":\"den\",\"Version\":\"10.9.11\"}"},
    {"http://192.0.2.10:8096/UserViews", "MediaBrowser Token=\"s3cret-token\"", 200,
     "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true},"
     "{\"Name\":\"Intro\",\"Id\":\"e7\",\"IsFolder\":false,\"MediaSources\":[{\"Size\":1048576}]}]}"},
};

static char *copy_text(const char *s) {
  size_t n = strlen(s) + 1;
  char *p = (char *)malloc(n);
  if (p != NULL) memcpy(p, s, n);
  return p;
}

/* The value of a request header (names compare in any letter case), or NULL. */
static const char *header_of(const kelvor_http_request *req, const char *name) {
  size_t i, k;
  for (i = 0; i < req->header_count; i++) {
    const char *a = req->headers[i].name, *b = name;
    for (k = 0; a[k] != '\0' && b[k] != '\0'; k++) {
      char x = a[k], y = b[k];
      if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
      if (x != y) break;
    }
    if (a[k] == '\0' && b[k] == '\0') return req->headers[i].value;
  }
  return NULL;
}

/* request: result 0 when an answer arrived (any status), non-zero when none
 * did. Every header is sent as given; a redirect would be followed only on
 * the same host, never from https to http, and final_url would name where
 * it ended. Texts handed out are malloc'd: the record has no free member,
 * so the library releases them with free. */
static int32_t table_request(void *ctx, const kelvor_http_request *req,
                             kelvor_http_response *resp) {
  size_t i;
  (void)ctx;
  if (strcmp(req->method, "GET") != 0) {
    resp->err = copy_text("POST is not available here");
    return -1;
  }
  resp->status = 404;
  for (i = 0; i < sizeof k_server / sizeof k_server[0]; i++) {
    const char *sent = header_of(req, "Authorization");
    if (strcmp(req->url, k_server[i].url) != 0) continue;
    if (k_server[i].authorization != NULL &&
        (sent == NULL || strcmp(sent, k_server[i].authorization) != 0)) {
      resp->status = 401;
      return 0;
    }
    resp->status = k_server[i].status;
    resp->body = copy_text(k_server[i].body);
    resp->final_url = copy_text(req->url);
    return 0;
  }
  return 0;
}

static const kelvor_http_io k_transport = {sizeof(kelvor_http_io), NULL, table_request, NULL};

/* ---- Reading status and result after a call ------------------------------ */

/* Prints the result of a successful call, or the status and message of a
 * failed one; returns a copy of the result (the host's to free) or NULL. */
static char *report(const char *what, int32_t rc) {
  if (rc < 0) {
    printf("%s failed: %d (%s): %s\n", what, kelvor_last_code(),
           kelvor_strerror(kelvor_last_code()), kelvor_last_error());
    return NULL;
  }
  printf("%s -> %s\n", what, kelvor_result());
  /* The result belongs to the library and ends two frames later: copy it. */
  return copy_text(kelvor_result());
}

int main(void) {
  char *doc;
  int32_t i;

  if (kelvor_abi_version() != KELVOR_ABI_VERSION) {
    fprintf(stderr, "library abi %d, header abi %d\n", kelvor_abi_version(), KELVOR_ABI_VERSION);
    return 1;
  }
  printf("kelvor %s (abi %d)\n", kelvor_version(), kelvor_abi_version());

  /* 1. Records: the settings-only ones, then the Jellyfin client. */
  if (kelvor_register_builtin() != KELVOR_OK ||
      kelvor_register(kelvor_fake_handler(0)) != KELVOR_OK) {
    printf("register failed: %s\n", kelvor_last_error());
    return 1;
  }
  printf("registered %d handlers:\n", kelvor_count());
  for (i = 0; i < kelvor_count(); i++)
    printf("  [%d] %s caps=0x%x\n", i, kelvor_runtime_type(i), kelvor_caps(i));

  /* 2. The transport. */
  kelvor_set_http_io(&k_transport);

  /* 3. Validate what the user typed; the answer is the document to keep. */
  kelvor_set_id_seed(0); /* fixed identifiers, so the output is the same each run */
  doc = report("validate",
               kelvor_validate("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"192.0.2.10\","
                               "\"APIKey\":\"s3cret-token\"}"));
  if (doc == NULL) return 1;
  if (kelvor_settings_redact(doc) == KELVOR_OK) printf("redacted -> %s\n", kelvor_result());

  /* 4. Dispatch with the validated document. */
  free(report("list", kelvor_list(doc, "")));
  free(report("stream_url", kelvor_stream_url(doc, "{\"id\":\"e7\"}")));
  /* A failure: the message names the record and the operation, and the
   * token is scrubbed from it. */
  report("download", kelvor_download(doc, "{\"Link\":\"magnet:?xt=1\"}"));
  free(report("list",
              kelvor_list("{\"RuntimeType\":\"JELLYFIN\",\"APIKey\":\"s3cret-token\"}", "")));

  free(doc);
  kelvor_reset();
  printf("after reset: %d handlers\n", kelvor_count());
  return 0;
}
