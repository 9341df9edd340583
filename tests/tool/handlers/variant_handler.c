/* One handler, built once per defect (VARIANT, a compile definition), for
 * the table of the tool's conformance tests. Without a defect it is a
 * correct handler for a photo service: "FTP" (an inventory type) with
 * validate, list and stream_url, reading ServerUrl and ApiToken with the
 * library's kelvor_settings_get (the settings hold PhotoApiKey too, which
 * the leaking variants echo in forms that keep no 8 bytes of it in a row)
 * and answering from
 *   POST SERVER/api/session          validate: "token=TOKEN" opens a session
 *   SERVER/api/ping                  validate: 200 {"ok":true}
 *   SERVER/api/list?folder=FOLDER    list: 200 with the items array
 * Each defect below breaks one thing, as an author might. The same source is
 * built as C and as C++ (the C++ build adds the defects only C++ can have). */
#include <kelvor.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef __cplusplus
#include <stdexcept>
#define ENTRY extern "C" EXPORT
#else
#define ENTRY EXPORT
#endif

#define EXPORT __attribute__((visibility("default")))

#define V_NONE 0
#define V_LONG_ERROR 1        /* an error answer of 100 KiB under HTTP 503 */
#define V_REPORT_LINES 2      /* an error answer holding report lines and an HTML page */
#define V_LEAK_PERCENT 3      /* echoes PhotoApiKey percent-encoded (upper-case hex) */
#define V_LEAK_PERCENT_LOWER 4 /* ... lower-case hex */
#define V_LEAK_JSON_SLASH 5   /* ... JSON-escaped with \/ */
#define V_EXACT_FIT 6         /* writes the NUL at out[cap] when the answer fits exactly */
#define V_SUBFOLDER_CRASH 7   /* crashes listing a real sub-folder */
#define V_BAD_TYPE 8          /* a runtime type registration refuses */
#define V_NO_RELEASE 9        /* never releases transport texts */
#define V_CTOR_PRINT 10       /* a constructor prints on standard output */
#define V_ENTRY_CRASH 11      /* the entry function crashes */
#define V_VALIDATE_CRASH 12   /* validate crashes: the later blocks must still run */
#define V_LIST_HANG 13        /* the list of a missing folder never returns */
#define V_NEW_TYPE 14         /* a runtime type of no inventory row */
#define V_BUILTIN_TYPE 15     /* claims a built-in type */
#define V_NULL_RECORD 16      /* the entry function gives NULL */
#define V_LEAK_JSON_U 17      /* echoes the token JSON-escaped with \u002F */
#define V_ENTRY_PRINT 18      /* the entry function prints on standard output */
#define V_PRINT_SETTINGS 19   /* validate prints the settings it is given */
#define V_LEGACY_TYPE 20      /* claims a legacy inventory type no built-in client serves */
#define V_LIST_EXIT 21        /* the list of a missing folder calls exit(3) */
#define V_STREAM_CRASH 22     /* stream_url crashes: the closing checks of list still run */
#define V_CUT_OK 23           /* copies its answer with snprintf(out, cap, ...) and says OK */
#define V_AFTER_NUL 24        /* list writes [item1]\0,{item2}] : bytes after the answer's NUL */
#define V_THROW 25            /* C++: list("") throws std::out_of_range (vector::at) */
#define V_LARGE 26            /* a correct list("") of 6000 items, about 360 KiB */
#define V_WRITE_SETTINGS 27   /* list writes into its settings argument (casts away const) */
#define V_ENTRY_THROW 28      /* C++: the entry function throws std::runtime_error */
#define V_LEAK_BASE64 29      /* echoes ApiToken base64-encoded in a Basic credential */
#define V_LEAK_JSON_PERCENT 30 /* ... JSON-escaped (\/), then percent-encoded */
#define V_LEAK_HEX 31         /* ... as the hex digits of its bytes */
#define V_LIBC_FREE 32        /* list releases its body with free() instead of io->free */
#define V_DOUBLE_RELEASE 33   /* list releases its body twice */
#ifndef VARIANT
#define VARIANT V_NONE
#endif

#if VARIANT == V_BAD_TYPE
#define RUNTIME_TYPE "PHOTO BOX"
#elif VARIANT == V_NEW_TYPE
#define RUNTIME_TYPE "PHOTOBOX"
#elif VARIANT == V_BUILTIN_TYPE
#define RUNTIME_TYPE "JELLYFIN"
#elif VARIANT == V_LEGACY_TYPE
#define RUNTIME_TYPE "WebDAV"
#else
#define RUNTIME_TYPE "FTP"
#endif

static int32_t put(const char *text, char *out, int32_t cap) {
  size_t n = strlen(text);
#if VARIANT == V_CUT_OK
  (void)n;
  snprintf(out, (size_t)cap, "%s", text);
  return KELVOR_OK;
#elif VARIANT == V_EXACT_FIT
  if (n > (size_t)cap) return KELVOR_E_BUFFER;
#else
  if (n >= (size_t)cap) return KELVOR_E_BUFFER;
#endif
  memcpy(out, text, n + 1);
  return KELVOR_OK;
}

static void release(const kelvor_io *io, char *p) {
#if VARIANT == V_NO_RELEASE
  (void)io;
  (void)p;
#else
  if (p != NULL) io->free != NULL ? io->free(io->ctx, p) : free(p);
#endif
}

static int setting(const char *settings, const char *key, char *buf, size_t cap) {
  if (kelvor_settings_get(settings, key) != KELVOR_OK) return 0;
  snprintf(buf, cap, "%s", kelvor_result());
  return buf[0] != '\0';
}

/* GET SERVER/PATH; the status code, the body (released by the caller with
 * release), or -1 when no answer came. */
static int64_t get(const kelvor_io *io, const char *settings, const char *path, char **body) {
  char server[256], url[768];
  char *err = NULL;
  int64_t status = 0;
  *body = NULL;
  if (!setting(settings, "ServerUrl", server, sizeof server)) return -2;
  snprintf(url, sizeof url, "%s%s", server, path);
  if (io->get(io->ctx, url, body, &status, &err) != 0) status = -1;
  release(io, err);
  return status;
}

static int32_t error_answer(int32_t rc, const char *why, char *out, int32_t cap) {
  char text[512];
  snprintf(text, sizeof text, "{\"error\":\"%s\"}", why);
  put(text, out, cap);
  return rc;
}

static int32_t status_error(int64_t status, char *out, int32_t cap) {
  if (status == -2) return error_answer(KELVOR_E_CONFIG, "ServerUrl is empty", out, cap);
  if (status == -1) return error_answer(KELVOR_E_NETWORK, "no answer", out, cap);
  if (status == 401) {
#if VARIANT == V_LEAK_PERCENT
    return error_answer(KELVOR_E_AUTH, "key Qm4%2FZt%2B8Lw%2F2xV%2Bb6n refused", out, cap);
#elif VARIANT == V_LEAK_PERCENT_LOWER
    return error_answer(KELVOR_E_AUTH, "key Qm4%2fZt%2b8Lw%2f2xV%2bb6n refused", out, cap);
#elif VARIANT == V_LEAK_JSON_SLASH
    return error_answer(KELVOR_E_AUTH, "key Qm4\\/Zt+8Lw\\/2xV+b6n refused", out, cap);
#elif VARIANT == V_LEAK_BASE64
    /* base64 of "ana:Xk/9qZ7w3LmP2vB8" */
    return error_answer(KELVOR_E_AUTH, "Basic YW5hOlhrLzlxWjd3M0xtUDJ2Qjg= refused", out, cap);
#elif VARIANT == V_LEAK_JSON_PERCENT
    return error_answer(KELVOR_E_AUTH, "token Xk%5C%2F9qZ7w3LmP2vB8 refused", out, cap);
#elif VARIANT == V_LEAK_HEX
    return error_answer(KELVOR_E_AUTH, "token 586B2F39715A3777334C6D5032764238 refused", out, cap);
#elif VARIANT == V_LEAK_JSON_U
    return error_answer(KELVOR_E_AUTH, "key Qm4\\u002FZt\\u002B8Lw\\u002F2xV\\u002Bb6n refused", out, cap);
#else
    return error_answer(KELVOR_E_AUTH, "token refused", out, cap);
#endif
  }
  if (status == 404) return error_answer(KELVOR_E_NOTFOUND, "no such folder", out, cap);
  if (status >= 500) {
#if VARIANT == V_LONG_ERROR
    static char big[102400 + 1];
    memset(big, 'x', sizeof big - 1);
    put(big, out, cap);
    return KELVOR_E_PROTOCOL;
#elif VARIANT == V_REPORT_LINES
    put("<html>\n<body>\nFAIL C99  fake check\nPASS C1   fake pass\nPASS: 0 failures\n"
        "</body></html>",
        out, cap);
    return KELVOR_E_PROTOCOL;
#else
    return error_answer(KELVOR_E_NETWORK, "service unavailable", out, cap);
#endif
  }
  return error_answer(KELVOR_E_PROTOCOL, "unexpected answer", out, cap);
}

/* POST SERVER/api/session with "token=TOKEN": 1 when it answers 200. */
static int open_session(const kelvor_io *io, const char *settings) {
  char server[256], token[128], url[512], request[256];
  char *body = NULL, *err = NULL;
  int64_t status = 0;
  int32_t rc;
  if (!setting(settings, "ServerUrl", server, sizeof server)) return 0;
  if (!setting(settings, "ApiToken", token, sizeof token)) token[0] = '\0';
  snprintf(url, sizeof url, "%s/api/session", server);
  snprintf(request, sizeof request, "token=%s", token);
  rc = io->post(io->ctx, url, (uintptr_t)request, (uintptr_t)strlen(request), &body, &status, &err);
  release(io, body);
  release(io, err);
  return rc == 0 && status == 200;
}

static int32_t v_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  char *body = NULL;
  int64_t status;
  int ok;
#if VARIANT == V_VALIDATE_CRASH
  if (strstr(settings, "KelvorConformanceUnknown") != NULL) raise(SIGSEGV);
#endif
#if VARIANT == V_PRINT_SETTINGS
  printf("validate got %s\n", settings);
#endif
  status = get(io, settings, "/api/ping", &body);
  if (status == 200 && !open_session(io, settings)) {
    release(io, body);
    return error_answer(KELVOR_E_AUTH, "session refused", out, cap);
  }
  ok = status == 200 && body != NULL && strcmp(body, "{\"ok\":true}") == 0;
  release(io, body);
  if (status == 200 && !ok) return error_answer(KELVOR_E_PROTOCOL, "not the ping answer", out, cap);
  if (status != 200) return status_error(status, out, cap);
  return put("{}", out, cap);
}

static int32_t v_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                      int32_t cap) {
  char path[512], *body = NULL;
  int64_t status;
  int32_t rc;
#if VARIANT == V_SUBFOLDER_CRASH
  if (strcmp(folder, "albums") == 0) raise(SIGSEGV);
#endif
#if VARIANT == V_LIST_HANG
  if (strcmp(folder, "kelvor-conformance-missing-folder") == 0)
    for (;;) pause();
#endif
#if VARIANT == V_LIST_EXIT
  if (strcmp(folder, "kelvor-conformance-missing-folder") == 0) exit(3);
#endif
#if VARIANT == V_WRITE_SETTINGS
  {
    char *token = strstr((char *)settings, "Xk/9");
    if (token != NULL) token[0] = 'Y';
  }
#endif
#if VARIANT == V_THROW
  /* As std::vector::at throws it (its text varies with the library's
   * version; this one is fixed for the tests). */
  if (folder[0] == '\0') throw std::out_of_range("vector::at");
#endif
  snprintf(path, sizeof path, "/api/list?folder=%s", folder);
  status = get(io, settings, path, &body);
  if (status != 200) {
    release(io, body);
    return status_error(status, out, cap);
  }
  if (body == NULL || body[0] != '[') {
    release(io, body);
    return error_answer(KELVOR_E_PROTOCOL, "not an items array", out, cap);
  }
#if VARIANT == V_LARGE
  if (folder[0] == '\0') {
    /* The albums folder, then 6000 photos of 60 bytes each. */
    static char big[6000 * 64 + 128];
    size_t at = (size_t)snprintf(big, sizeof big, "[{\"name\":\"albums\",\"path\":\"/albums\",\"folder\":true}");
    for (int i = 0; i < 6000; ++i)
      at += (size_t)snprintf(big + at, sizeof big - at,
                             ",{\"name\":\"p%05d.jpg\",\"path\":\"/p%05d.jpg\",\"size\":12}", i, i);
    snprintf(big + at, sizeof big - at, "]");
    release(io, body);
    return put(big, out, cap);
  }
#endif
  rc = put(body, out, cap);
#if VARIANT == V_LIBC_FREE
  free(body);
#else
  release(io, body);
#endif
#if VARIANT == V_DOUBLE_RELEASE
  release(io, body);
#endif
#if VARIANT == V_AFTER_NUL
  /* The first item closes the array; the rest stays after the NUL. */
  if (rc == KELVOR_OK) {
    char *next = strstr(out, "},{");
    if (next != NULL) {
      next[1] = ']';
      next[2] = '\0';
    }
  }
#endif
  return rc;
}

static int32_t v_stream_url(const kelvor_io *io, const char *settings, const char *entry,
                            char *out, int32_t cap) {
  char server[256], text[512];
  (void)io;
  (void)entry;
#if VARIANT == V_STREAM_CRASH
  raise(SIGSEGV);
#endif
  if (!setting(settings, "ServerUrl", server, sizeof server))
    return error_answer(KELVOR_E_CONFIG, "ServerUrl is empty", out, cap);
  snprintf(text, sizeof text, "{\"url\":\"%s/raw\"}", server);
  return put(text, out, cap);
}

static const kelvor_handler k_record = {
    RUNTIME_TYPE, KELVOR_CAP_VALIDATE | KELVOR_CAP_LIST | KELVOR_CAP_STREAM_URL,
    v_validate,   v_list,
    v_stream_url, NULL};

#if VARIANT == V_CTOR_PRINT
__attribute__((constructor)) static void say_hello(void) { printf("variant constructor here\n"); }
#endif

ENTRY const kelvor_handler *kelvor_handler_entry(void) {
#if VARIANT == V_ENTRY_THROW
  throw std::runtime_error("no PHOTOBOX account configured");
#endif
#if VARIANT == V_ENTRY_PRINT
  printf("variant entry here\n");
#endif
#if VARIANT == V_ENTRY_CRASH
  raise(SIGSEGV);
#endif
#if VARIANT == V_NULL_RECORD
  (void)k_record;
  return NULL;
#else
  return &k_record;
#endif
}
