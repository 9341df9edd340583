/*
 * A handler template: a source that lists the folders of a plain HTTP
 * directory index (the "Index of /..." pages a web server writes for a
 * folder) and plays its files by their address.
 *
 * Copy this folder, change RUNTIME_TYPE and the parsing to your service,
 * and check it with
 *
 *   kelvor conformance --handler-lib ./build/libkelvor_handler_template.so \
 *     --settings settings.json --routes routes.json --entry entry.json
 *
 * Settings: ServerUrl (the address of the index's top folder, http:// or
 * https://) and an optional AccessToken, sent as the query parameter
 * "token" with every request. The handler reads the settings with the
 * library's own kelvor_settings_get, so it links to the library.
 *
 * TEMPLATE_DEFECT (a compile definition) switches on one defect, to see
 * what the conformance checks report: overrun (list writes past its
 * buffer), leak (error messages quote the request address, token
 * included), crash (list of a folder that does not exist dereferences
 * NULL), hang (that list never returns).
 */
#include <kelvor.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RUNTIME_TYPE "ASPNET"

#define DEFECT_NONE 0
#define DEFECT_OVERRUN 1
#define DEFECT_LEAK 2
#define DEFECT_CRASH 3
#define DEFECT_HANG 4
#ifndef TEMPLATE_DEFECT_ID
#define TEMPLATE_DEFECT_ID DEFECT_NONE
#endif

/* ---- Small texts ---------------------------------------------------------- */

/* A growing heap text; on allocation failure ok drops to 0. */
struct text {
  char *s;
  size_t len, cap;
  int ok;
};

static void text_add(struct text *t, const char *s, size_t n) {
  if (!t->ok) return;
  if (t->len + n + 1 > t->cap) {
    size_t cap = (t->len + n + 1) * 2;
    char *p = realloc(t->s, cap);
    if (p == NULL) {
      t->ok = 0;
      return;
    }
    t->s = p;
    t->cap = cap;
  }
  memcpy(t->s + t->len, s, n);
  t->len += n;
  t->s[t->len] = '\0';
}

static void text_put(struct text *t, const char *s) { text_add(t, s, strlen(s)); }

/* s as a JSON string, quotes included. */
static void text_json(struct text *t, const char *s, size_t n) {
  size_t i;
  text_put(t, "\"");
  for (i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    char esc[8];
    if (c == '"' || c == '\\') {
      esc[0] = '\\';
      esc[1] = (char)c;
      text_add(t, esc, 2);
    } else if (c < 0x20) {
      snprintf(esc, sizeof esc, "\\u%04x", c);
      text_put(t, esc);
    } else {
      text_add(t, s + i, 1);
    }
  }
  text_put(t, "\"");
}

/* A settings value (or a member of any flat JSON object), read with the
 * library's kelvor_settings_get; a heap copy, or NULL when the key is
 * absent, null or empty. *bad is set when the text is no flat object. */
static char *setting(const char *json, const char *key, int *bad) {
  int32_t rc = kelvor_settings_get(json, key);
  char *copy;
  if (rc == KELVOR_E_CONFIG && bad != NULL) *bad = 1;
  if (rc != KELVOR_OK || kelvor_result_len() == 0) return NULL;
  copy = malloc((size_t)kelvor_result_len() + 1);
  if (copy == NULL) return NULL;
  memcpy(copy, kelvor_result(), (size_t)kelvor_result_len() + 1);
  return copy;
}

/* Answers text in out when it fits (OK), or E_BUFFER. */
static int32_t answer(const char *text, char *out, int32_t cap) {
  size_t n = strlen(text);
#if TEMPLATE_DEFECT_ID == DEFECT_OVERRUN
  /* Defect: the capacity is not looked at. */
  memcpy(out, text, n + 1);
  (void)cap;
  return KELVOR_OK;
#else
  if (cap <= 0 || n >= (size_t)cap) return KELVOR_E_BUFFER;
  memcpy(out, text, n + 1);
  return KELVOR_OK;
#endif
}

/* Fails with code and {"error": message} in out (when it fits). */
static int32_t fail(int32_t code, const char *message, char *out, int32_t cap) {
  struct text t = {NULL, 0, 0, 1};
  text_put(&t, "{\"error\":");
  text_json(&t, message, strlen(message));
  text_put(&t, "}");
  if (t.ok && out != NULL && cap > 0 && t.len < (size_t)cap) memcpy(out, t.s, t.len + 1);
  free(t.s);
  return code;
}

/* ---- The source ----------------------------------------------------------- */

struct source {
  char *url;   /* ServerUrl without its trailing slashes */
  char *token; /* AccessToken, or NULL */
};

static void source_free(struct source *src) {
  free(src->url);
  free(src->token);
}

/* Reads the settings; 0, or an error code with its message in out. */
static int32_t source_read(const char *settings, struct source *src, char *out, int32_t cap) {
  int bad = 0;
  size_t n;
  src->url = setting(settings, "ServerUrl", &bad);
  src->token = setting(settings, "AccessToken", &bad);
  if (bad) return fail(KELVOR_E_CONFIG, "settings are not a flat JSON object", out, cap);
  if (src->url == NULL) return fail(KELVOR_E_CONFIG, "ServerUrl is missing", out, cap);
  if (strncmp(src->url, "http://", 7) != 0 && strncmp(src->url, "https://", 8) != 0)
    return fail(KELVOR_E_CONFIG, "ServerUrl must start with http:// or https://", out, cap);
  n = strlen(src->url);
  while (n > 8 && src->url[n - 1] == '/') src->url[--n] = '\0';
  return KELVOR_OK;
}

/* The address of a folder's index: ServerUrl/folder/ and the token. */
static void folder_url(const struct source *src, const char *folder, struct text *t) {
  text_put(t, src->url);
  text_put(t, "/");
  if (folder[0] != '\0') {
    text_put(t, folder);
    text_put(t, "/");
  }
  if (src->token != NULL) {
    text_put(t, "?token=");
    text_put(t, src->token);
  }
}

/* GETs url; on OK *body holds the index page (malloc'd). */
static int32_t fetch(const kelvor_io *io, const char *url, char **body, char *out, int32_t cap) {
  char *err = NULL;
  int64_t status = 0;
  int32_t rc;
  *body = NULL;
  if (io == NULL || io->get == NULL) return fail(KELVOR_E_NETWORK, "no transport", out, cap);
  rc = io->get(io->ctx, url, body, &status, &err);
  if (err != NULL) io->free != NULL ? io->free(io->ctx, err) : free(err);
  if (rc == 0 && status == 200 && *body != NULL) {
    /* A copy of our own, so that the caller frees with free(). */
    char *copy = malloc(strlen(*body) + 1);
    if (copy != NULL) strcpy(copy, *body);
    io->free != NULL ? io->free(io->ctx, *body) : free(*body);
    *body = copy;
    return copy != NULL ? KELVOR_OK : fail(KELVOR_E_CONFIG, "out of memory", out, cap);
  }
  if (*body != NULL) io->free != NULL ? io->free(io->ctx, *body) : free(*body);
  *body = NULL;
#if TEMPLATE_DEFECT_ID == DEFECT_LEAK
  /* Defect: the message quotes the address, and with it the token. */
  {
    char message[2048];
    snprintf(message, sizeof message, "request failed: %s", url);
    return fail(rc != 0 ? KELVOR_E_NETWORK : status == 401 ? KELVOR_E_AUTH : KELVOR_E_NETWORK,
                message, out, cap);
  }
#endif
  if (rc != 0) return fail(KELVOR_E_NETWORK, "the server did not answer", out, cap);
  if (status == 401 || status == 403)
    return fail(KELVOR_E_AUTH, "the server refused the token", out, cap);
  if (status == 404) return fail(KELVOR_E_NOTFOUND, "no such folder", out, cap);
  return fail(KELVOR_E_NETWORK, "the server answered with an error", out, cap);
}

/* True when the page is a directory index: "<title>Index of " and no
 * control characters. */
static int is_index(const char *page) {
  const unsigned char *p;
  for (p = (const unsigned char *)page; *p != '\0'; ++p)
    if (*p < 0x20 && *p != '\t' && *p != '\r' && *p != '\n') return 0;
  return strstr(page, "<title>Index of ") != NULL;
}

static int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The percent-decoded form of href[0..n) into t; 0 when it holds a
 * control character or a slash (no item name). */
static int decode_name(const char *href, size_t n, struct text *t) {
  size_t i;
  for (i = 0; i < n; ++i) {
    char c = href[i];
    if (c == '%' && i + 2 < n && hex(href[i + 1]) >= 0 && hex(href[i + 2]) >= 0) {
      c = (char)(hex(href[i + 1]) * 16 + hex(href[i + 2]));
      i += 2;
    }
    if ((unsigned char)c < 0x20 || c == '/') return 0;
    text_add(t, &c, 1);
  }
  return 1;
}

/* The items array of an index page: one item per link to an entry of this
 * folder (not "../", not a sort link, not another site). */
static void index_items(const char *page, const char *folder, struct text *t) {
  const char *at = page;
  int first = 1;
  text_put(t, "[");
  while ((at = strstr(at, "<a href=\"")) != NULL) {
    const char *href = at + 9;
    const char *end = strchr(href, '"');
    size_t n;
    int is_folder;
    struct text name = {NULL, 0, 0, 1};
    if (end == NULL) break;
    at = end;
    n = (size_t)(end - href);
    if (n == 0 || href[0] == '?' || href[0] == '/' || href[0] == '.' ||
        memchr(href, ':', n) != NULL)
      continue;
    is_folder = href[n - 1] == '/';
    if (is_folder) --n;
    if (n == 0 || memchr(href, '/', n) != NULL || !decode_name(href, n, &name) || !name.ok ||
        name.len == 0) {
      free(name.s);
      continue;
    }
    text_put(t, first ? "{\"name\":" : ",{\"name\":");
    first = 0;
    text_json(t, name.s, name.len);
    free(name.s);
    /* The path keeps the address form, so it can be listed or played. */
    text_put(t, ",\"path\":\"/");
    if (folder[0] != '\0') {
      text_put(t, folder);
      text_put(t, "/");
    }
    text_add(t, href, n);
    text_put(t, is_folder ? "\",\"folder\":true}" : "\",\"folder\":false}");
  }
  text_put(t, "]");
}

/* GETs the index page of a folder (malloc'd in *page); 0, or an error code
 * with its message in out. */
static int32_t fetch_index(const kelvor_io *io, const struct source *src, const char *folder,
                           char **page, char *out, int32_t cap) {
  struct text url = {NULL, 0, 0, 1};
  int32_t rc;
  folder_url(src, folder, &url);
  rc = url.ok ? fetch(io, url.s, page, out, cap) : fail(KELVOR_E_CONFIG, "out of memory", out, cap);
  free(url.s);
  if (rc == KELVOR_OK && !is_index(*page))
    rc = fail(KELVOR_E_PROTOCOL, "the answer is not a directory index", out, cap);
  return rc;
}

/* ---- Operations ------------------------------------------------------------- */

static int32_t tpl_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  struct source src = {NULL, NULL};
  struct text reply = {NULL, 0, 0, 1};
  char *page = NULL;
  int32_t rc = source_read(settings, &src, out, cap);
  if (rc == KELVOR_OK) rc = fetch_index(io, &src, "", &page, out, cap);
  if (rc == KELVOR_OK) {
    /* The completed settings: ServerUrl without its trailing slashes. */
    text_put(&reply, "{\"ServerUrl\":");
    text_json(&reply, src.url, strlen(src.url));
    text_put(&reply, "}");
    rc = reply.ok ? answer(reply.s, out, cap) : fail(KELVOR_E_CONFIG, "out of memory", out, cap);
  }
  free(page);
  free(reply.s);
  source_free(&src);
  return rc;
}

static int32_t tpl_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                        int32_t cap) {
  struct source src = {NULL, NULL};
  struct text items = {NULL, 0, 0, 1};
  char *page = NULL;
  int32_t rc = source_read(settings, &src, out, cap);
  if (folder == NULL) folder = "";
#if TEMPLATE_DEFECT_ID == DEFECT_CRASH
  if (strstr(folder, "missing") != NULL) {
    int *volatile nowhere = NULL;
    *nowhere = 1; /* Defect: a write through NULL. */
  }
#elif TEMPLATE_DEFECT_ID == DEFECT_HANG
  if (strstr(folder, "missing") != NULL)
    for (;;) {
    } /* Defect: never returns. */
#endif
  if (rc == KELVOR_OK) rc = fetch_index(io, &src, folder, &page, out, cap);
  if (rc == KELVOR_OK) {
    index_items(page, folder, &items);
    rc = items.ok ? answer(items.s, out, cap) : fail(KELVOR_E_CONFIG, "out of memory", out, cap);
  }
  free(page);
  free(items.s);
  source_free(&src);
  return rc;
}

static int32_t tpl_stream_url(const kelvor_io *io, const char *settings, const char *entry,
                              char *out, int32_t cap) {
  struct source src = {NULL, NULL};
  struct text reply = {NULL, 0, 0, 1};
  int bad = 0;
  char *path = NULL;
  int32_t rc = source_read(settings, &src, out, cap);
  (void)io; /* the address is made from the settings; no request */
  if (rc == KELVOR_OK) {
    path = setting(entry, "path", &bad);
    if (path == NULL || path[0] != '/')
      rc = fail(KELVOR_E_CONFIG, "the entry has no path", out, cap);
  }
  if (rc == KELVOR_OK) {
    struct text url = {NULL, 0, 0, 1};
    text_put(&url, src.url);
    text_put(&url, path);
    text_put(&reply, "{\"url\":");
    if (url.ok) text_json(&reply, url.s, url.len);
    if (src.token != NULL) {
      /* The token travels as a header, not in the address. */
      struct text bearer = {NULL, 0, 0, 1};
      text_put(&bearer, "Bearer ");
      text_put(&bearer, src.token);
      text_put(&reply, ",\"headers\":{\"Authorization\":");
      if (bearer.ok) text_json(&reply, bearer.s, bearer.len);
      text_put(&reply, "}");
      free(bearer.s);
    }
    text_put(&reply, "}");
    rc = reply.ok && url.ok ? answer(reply.s, out, cap)
                            : fail(KELVOR_E_CONFIG, "out of memory", out, cap);
    free(url.s);
  }
  free(path);
  free(reply.s);
  source_free(&src);
  return rc;
}

static const kelvor_handler k_template = {
    RUNTIME_TYPE,
    KELVOR_CAP_VALIDATE | KELVOR_CAP_LIST | KELVOR_CAP_STREAM_URL,
    tpl_validate,
    tpl_list,
    tpl_stream_url,
    NULL,
};

/* The entry function the kelvor tool (and a host) looks for. */
__attribute__((visibility("default"))) const kelvor_handler *kelvor_handler_entry(void) {
  return &k_template;
}
