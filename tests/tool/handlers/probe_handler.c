/* Handler libraries for the tool's --handler-lib tests.
 *
 * kelvor_handler_entry: "SMB2", whose list asks the transport it is given
 * for one page and then asks the library, through its exports, what the
 * fixture transport saw (kelvor_fake_io_calls, kelvor_fake_io_last_url) and
 * what the settings say (kelvor_settings_get). It answers with items named
 * after what it read, so a test sees whether the handler reached the same
 * library state as the tool that runs it.
 * probe_jellyfin_entry: a "JELLYFIN" record with validate, stream_url and
 * download, answering without a request.
 * probe_messy_entry: a "WebDAV" record whose validate fails with an output
 * holding quotes, markup characters, a control byte and a byte of no text.
 * probe_bad_entry: a record registration refuses (blank in its type).
 * probe_chatty_entry: an "FTP" record whose validate prints a numbered line
 * on standard output at each call and whose list aborts.
 * probe_null_entry: NULL. */
#include <kelvor.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static int32_t put(const char *text, char *out, int32_t cap) {
  size_t n = strlen(text);
  if (n >= (size_t)cap) return KELVOR_E_BUFFER;
  memcpy(out, text, n + 1);
  return KELVOR_OK;
}

static int32_t probe_list(const kelvor_io *io, const char *settings, const char *folder,
                          char *out, int32_t cap) {
  char *body = NULL, *err = NULL;
  int64_t status = 0;
  char url[256], text[1024], server[128] = "";
  int32_t rc, calls;
  (void)folder;
  if (kelvor_settings_get(settings, "ServerUrl") == KELVOR_OK)
    snprintf(server, sizeof server, "%s", kelvor_result());
  snprintf(url, sizeof url, "%s/probe", server);
  rc = io->get(io->ctx, url, &body, &status, &err);
  if (body != NULL) io->free != NULL ? io->free(io->ctx, body) : free(body);
  if (err != NULL) io->free != NULL ? io->free(io->ctx, err) : free(err);
  if (rc != 0) return KELVOR_E_NETWORK;
  calls = kelvor_fake_io_calls();
  snprintf(text, sizeof text,
           "[{\"name\":\"calls=%d\",\"path\":\"/a\"},{\"name\":\"last=%s\",\"path\":\"/b\"}]",
           (int)calls, strcmp(kelvor_fake_io_last_url(), url) == 0 ? "same" : "other");
  return put(text, out, cap);
}

static int32_t probe_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  (void)io;
  (void)settings;
  return put("{\"Probe\":\"yes\"}", out, cap);
}

static int32_t probe_stream_url(const kelvor_io *io, const char *settings, const char *entry,
                                char *out, int32_t cap) {
  (void)io;
  (void)settings;
  (void)entry;
  return put("{\"url\":\"http://probe.home.arpa/play\"}", out, cap);
}

static int32_t probe_download(const kelvor_io *io, const char *settings, const char *config,
                              char *out, int32_t cap) {
  (void)io;
  (void)settings;
  (void)config;
  return put("{\"InstantURL\":\"http://probe.home.arpa/file\"}", out, cap);
}

static int32_t messy_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  (void)io;
  (void)settings;
  put("{\"error\":\"<b>bad & \\\"wrong\\\"</b>]]>\x01 \xff\"}", out, cap);
  return KELVOR_E_AUTH;
}

static int32_t chatty_validate(const kelvor_io *io, const char *settings, char *out,
                               int32_t cap) {
  static int calls = 0;
  (void)io;
  (void)settings;
  printf("chatty validate %d\n", ++calls);
  return put("{}", out, cap);
}

static int32_t chatty_list(const kelvor_io *io, const char *settings, const char *folder,
                           char *out, int32_t cap) {
  (void)io;
  (void)settings;
  (void)folder;
  (void)out;
  (void)cap;
  abort();
}

static const kelvor_handler k_probe = {"SMB2", KELVOR_CAP_LIST, NULL, probe_list, NULL, NULL};
static const kelvor_handler k_jellyfin = {
    "JELLYFIN", KELVOR_CAP_VALIDATE | KELVOR_CAP_STREAM_URL | KELVOR_CAP_DOWNLOAD,
    probe_validate, NULL, probe_stream_url, probe_download};
static const kelvor_handler k_messy = {"WebDAV", KELVOR_CAP_VALIDATE, messy_validate,
                                       NULL, NULL, NULL};
static const kelvor_handler k_bad = {"NOT VALID", KELVOR_CAP_VALIDATE, probe_validate,
                                     NULL, NULL, NULL};

EXPORT const kelvor_handler *kelvor_handler_entry(void) { return &k_probe; }
EXPORT const kelvor_handler *probe_jellyfin_entry(void) { return &k_jellyfin; }
EXPORT const kelvor_handler *probe_messy_entry(void) { return &k_messy; }
EXPORT const kelvor_handler *probe_bad_entry(void) { return &k_bad; }
EXPORT const kelvor_handler *probe_null_entry(void) { return NULL; }
EXPORT const kelvor_handler *probe_chatty_entry(void) {
  static const kelvor_handler chatty = {"FTP", KELVOR_CAP_VALIDATE | KELVOR_CAP_LIST,
                                        chatty_validate, chatty_list, NULL, NULL};
  return &chatty;
}
