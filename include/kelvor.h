/*
 * kelvor.h - the exported interface of
 * libbrennal-tundralux-runtime-config-handler-registry.so.
 *
 * The library keeps a registry of handler records (one per RuntimeType),
 * dispatches validate / list / stream_url / download to them, edits flat
 * JSON settings documents, scrubs secrets out of messages, and ships two
 * HTTP clients (Jellyfin, AllDebrid) that talk only through a transport the
 * host installs.
 *
 * Threads: the library is single-threaded by contract. All of its state
 * (status, error text, results, registry, transport, identifier seed,
 * fixture routes, mirror records) is process-wide and unguarded. The host
 * serialises every call and reads status and result before its next call.
 *
 * Status: every reporting call leaves a status code (kelvor_last_code) and,
 * on failure, a message of at most 1023 bytes (kelvor_last_error). Calls are
 * of three kinds, stated at each function:
 *   - "opens a frame": clears the status, frees the results retired by the
 *     previous frame and retires the current result;
 *   - "clears the status": clears code and error text only;
 *   - "query": leaves status, error text and result alone. A few queries
 *     still change the library's state (kelvor_set_io, kelvor_set_id_seed,
 *     kelvor_fake_io_reset); they say so.
 * kelvor_register_builtin and kelvor_legacy_mirror_register clear the
 * status through each kelvor_register call they make.
 *
 * Results: a data-producing call leaves a library-owned NUL-terminated text
 * (kelvor_result, kelvor_result_len). The host never frees or writes it. A
 * result pointer stays valid through the first following call that opens a
 * frame and is freed at the start of the second one; it can end earlier
 * only when nine further results are stored without a frame being opened
 * (kelvor_conformance, kelvor_inventory_json). Copy a result to keep it.
 *
 * Limits:
 *   - a settings document is at most 8 MiB (8388608 bytes) of text and at
 *     most 4096 distinct keys;
 *   - a handler's output buffer is offered at 65536 bytes first, then four
 *     times larger each time it answers E_BUFFER (262144, 1048576, 4194304,
 *     16777216); an answer that fits in none fails, named as "larger than
 *     8388608 bytes";
 *   - the conformance report is at most 65535 bytes;
 *   - the error text is at most 1023 bytes (longer messages are cut);
 *   - at most 64 handler records are registered at a time;
 *   - scrubbing masks secret values of 3 bytes or more: a secret value of
 *     one or two bytes stays in the text.
 *
 * Names: the header defines only KELVOR_ and kelvor_ names. Define
 * KELVOR_SHORT_NAMES before including it to get the unprefixed status and
 * capability names as well (OK, E_AUTH, ..., CAP_LIST, ...);
 * KELVOR_NO_SHORT_NAMES keeps them off even then.
 *
 * Ownership: handler records and transport records belong to whoever
 * registered or installed them; the library stores their pointers and never
 * copies them, so they must outlive their registration. Texts passed in are
 * only read during the call. Texts a transport hands to the library are
 * released with that transport's free member.
 */
#ifndef KELVOR_H
#define KELVOR_H

#include <stddef.h>
#include <stdint.h>

/* Version of this header; kelvor_version() gives the text of the library
 * actually loaded. KELVOR_VERSION_NUMBER is 0xMMmmpp (major, minor, patch),
 * comparable with < and >, e.g. #if KELVOR_VERSION_NUMBER >= 0x010000. */
#define KELVOR_VERSION_MAJOR 1
#define KELVOR_VERSION_MINOR 0
#define KELVOR_VERSION_PATCH 0
#define KELVOR_VERSION_NUMBER \
  ((KELVOR_VERSION_MAJOR << 16) | (KELVOR_VERSION_MINOR << 8) | KELVOR_VERSION_PATCH)
#define KELVOR_VERSION_STRING "1.0.0"

#if defined(KELVOR_BUILDING_LIBRARY) && defined(__GNUC__)
#define KELVOR_API __attribute__((visibility("default")))
#else
#define KELVOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. kelvor_strerror gives their texts. */
enum kelvor_status {
  KELVOR_OK = 0,
  KELVOR_E_AUTH = -1,         /* "auth": credentials refused */
  KELVOR_E_NOTFOUND = -2,     /* "not found" */
  KELVOR_E_RATELIMIT = -3,    /* "rate limited" */
  KELVOR_E_NETWORK = -4,      /* "network": transport or service failed */
  KELVOR_E_PROTOCOL = -5,     /* "protocol": an answer broke its contract */
  KELVOR_E_NOTSUPPORTED = -6, /* "not supported": declined, or no handler */
  KELVOR_E_WRITE = -7,        /* "write refused" */
  KELVOR_E_CONFIG = -8,       /* "config": bad arguments, or "out of memory" */
  KELVOR_E_BUFFER = -9        /* "buffer too small" */
};

/* Capability bits of kelvor_handler.caps. */
enum kelvor_cap {
  KELVOR_CAP_LIST = 0x01,
  KELVOR_CAP_STREAM_URL = 0x02,
  KELVOR_CAP_DOWNLOAD = 0x04,
  KELVOR_CAP_RESERVED_08 = 0x08, /* accepted and stored, never consulted */
  KELVOR_CAP_RESERVED_10 = 0x10, /* accepted and stored, never consulted */
  KELVOR_CAP_VALIDATE = 0x20
};

/* The unprefixed names, on request (see "Names" above). */
#if defined(KELVOR_SHORT_NAMES) && !defined(KELVOR_NO_SHORT_NAMES)
enum {
  OK = KELVOR_OK,
  E_AUTH = KELVOR_E_AUTH,
  E_NOTFOUND = KELVOR_E_NOTFOUND,
  E_RATELIMIT = KELVOR_E_RATELIMIT,
  E_NETWORK = KELVOR_E_NETWORK,
  E_PROTOCOL = KELVOR_E_PROTOCOL,
  E_NOTSUPPORTED = KELVOR_E_NOTSUPPORTED,
  E_WRITE = KELVOR_E_WRITE,
  E_CONFIG = KELVOR_E_CONFIG,
  E_BUFFER = KELVOR_E_BUFFER,
  CAP_LIST = KELVOR_CAP_LIST,
  CAP_STREAM_URL = KELVOR_CAP_STREAM_URL,
  CAP_DOWNLOAD = KELVOR_CAP_DOWNLOAD,
  CAP_RESERVED_08 = KELVOR_CAP_RESERVED_08,
  CAP_RESERVED_10 = KELVOR_CAP_RESERVED_10,
  CAP_VALIDATE = KELVOR_CAP_VALIDATE
};
#endif

/*
 * Transport record, installed by the host with kelvor_set_io. Owned by the
 * host; must stay valid while installed.
 *
 * get(ctx, url, &body, &status, &err) performs an HTTP GET of url.
 *   Result 0: an HTTP answer arrived; *status holds its status code and
 *   *body the body as a NUL-terminated heap text (or NULL for no body).
 *   Any other result: no answer arrived; *body may stay NULL and *err may
 *   hold a heap text describing the failure. err may be NULL in calls made
 *   by the conformance runner's callers; the library itself always passes it.
 * post(ctx, url, arg1, arg2, &body, &status, &err) performs an HTTP POST
 *   with the same outputs. Transports shipped with the kelvor
 *   command-line tool read arg1 as a pointer to the request body
 *   (const char *) and arg2 as its length in bytes (size_t), sent as
 *   application/x-www-form-urlencoded; the built-in AllDebrid client posts
 *   in this form when the service has retired a GET (else the library only
 *   passes arg1 and arg2 through).
 * free(ctx, p) releases a text that get or post handed out; when NULL, the
 *   library releases such texts with the C library's free, so a transport
 *   without free must allocate with malloc.
 * Every text handed out becomes the caller's and is released exactly once.
 */
typedef struct kelvor_io {
  void *ctx;
  int32_t (*get)(void *ctx, const char *url, char **body, int64_t *status, char **err);
  int32_t (*post)(void *ctx, const char *url, uintptr_t arg1, uintptr_t arg2, char **body,
                  int64_t *status, char **err);
  void (*free)(void *ctx, void *p);
} kelvor_io;

/* Operation function of the first form (validate). */
typedef int32_t (*kelvor_validate_fn)(const kelvor_io *io, const char *settings_json, char *out,
                                      int32_t cap);
/* Operation function of the second form (list, stream_url, download): arg is
 * the folder ("" for the top level), the entry JSON or the config JSON. */
typedef int32_t (*kelvor_op_fn)(const kelvor_io *io, const char *settings_json, const char *arg,
                                char *out, int32_t cap);

/*
 * Handler record. Owned by the host (or the library, for the records it
 * hands out); the registry stores its address, so the record, its
 * runtime_type text and its functions must stay valid and unchanged until
 * kelvor_reset.
 *
 * Contract of every operation function: out arrives zero-filled with room
 * for cap bytes; write at most cap bytes, NUL included (a write into the 64
 * bytes after them is caught and reported as E_PROTOCOL). Return OK with a
 * NUL-terminated JSON text; E_BUFFER when the answer does not fit (called
 * again with a larger buffer); E_NOTSUPPORTED to decline (the next record of
 * the same runtime type is tried); or another error code, with
 * {"error":"message"} in out when there is a message. The function reaches
 * the network only through io.
 */
typedef struct kelvor_handler {
  const char *runtime_type; /* 1-64 printable non-space UTF-8 bytes */
  uint32_t caps;
  kelvor_validate_fn validate;
  kelvor_op_fn list;
  kelvor_op_fn stream_url;
  kelvor_op_fn download;
} kelvor_handler;

/*
 * Handler libraries. A handler kept in a shared library of its own exports
 * one entry function of this type, by default named kelvor_handler_entry:
 *
 *   const kelvor_handler *kelvor_handler_entry(void);
 *
 * It returns the library's record (constant, valid while the library is
 * loaded), or NULL when it has none. The kelvor tool loads such a library
 * with --handler-lib PATH (--symbol NAME for another name) and checks or
 * dispatches to its record. A handler library that calls this library's
 * functions links to this library itself, so the process holds one copy of
 * the library's state. This library exports no such function itself.
 */
typedef const kelvor_handler *(*kelvor_handler_entry_fn)(void);

/* ---- Version and status (queries) ---------------------------------- */

/* "1.0.0": the library's version, equal to KELVOR_VERSION_STRING of the
 * header it was built with. Constant. */
KELVOR_API const char *kelvor_version(void);
/* 1. */
KELVOR_API int32_t kelvor_abi_version(void);
/* Status code of the latest reporting call; 0 at load. */
KELVOR_API int32_t kelvor_last_code(void);
/* Message of the latest failure (never NULL; empty after a success). The
 * buffer is the library's and changes with the next reporting call. */
KELVOR_API const char *kelvor_last_error(void);
/* Current result text, or "" when there is none (never NULL). Lifetime: see
 * the top of this file. */
KELVOR_API const char *kelvor_result(void);
/* Length in bytes of the current result (it may hold NUL bytes); 0 if none. */
KELVOR_API int32_t kelvor_result_len(void);
/* Text of a status code: "ok", "auth", ..., "buffer too small"; "unknown"
 * for any other value. Constant, valid for the life of the library. */
KELVOR_API const char *kelvor_strerror(int32_t code);

/* ---- Registry ---------------------------------------------------------- */

/* Registers a record (clears the status). Checks, in order: NULL record;
 * runtime_type 1-64 printable non-space UTF-8 bytes; no caps bit above
 * 0x3F; a function for each declared capability; not already registered;
 * at most 64 records. Returns 0 or E_CONFIG with the message. */
KELVOR_API int32_t kelvor_register(const kelvor_handler *h);
/* Empties the registry, removes the transport, leaves seeded identifier
 * mode, and opens a frame. Fixture routes and mirror records are kept. */
KELVOR_API void kelvor_reset(void);
/* Query: number of registered records (0-64). */
KELVOR_API int32_t kelvor_count(void);
/* Query: runtime type of the record at index, or "" for a bad index. */
KELVOR_API const char *kelvor_runtime_type(int32_t index);
/* Query: caps of the record at index, or -1 for a bad index. */
KELVOR_API int32_t kelvor_caps(int32_t index);
/* Query: index of the first record of that runtime type, or -1 (NULL too).
 * "ONEDRIVEB" falls back to the first "ONEDRIVE" record when no record is
 * registered under "ONEDRIVEB" itself. */
KELVOR_API int32_t kelvor_find(const char *runtime_type);
/* Query: the alias table: one entry, "ONEDRIVEB" -> "ONEDRIVE". Bad indexes
 * give "". */
KELVOR_API int32_t kelvor_alias_count(void);
KELVOR_API const char *kelvor_alias_from(int32_t index);
KELVOR_API const char *kelvor_alias_to(int32_t index);
/* Leaves the status alone but changes state: installs the transport (NULL
 * removes it; dispatch then uses a null transport whose requests all fail).
 * Not copied. Read once at the start of each dispatch, so a change takes
 * effect at the next call. */
KELVOR_API void kelvor_set_io(const kelvor_io *io);
/* Leaves the status alone but changes state: makes generated identifiers a
 * fixed sequence from this seed (restarted by each call), until
 * kelvor_reset. */
KELVOR_API void kelvor_set_id_seed(uint64_t seed);
/* Registers the settings-only records "DEBRIDSETTINGS" and
 * "MEDIASERVERSETTINGS" when no record of that runtime type is registered;
 * each registration made clears the status (kelvor_register), and with none
 * made the status is left alone. Returns 0 or E_CONFIG (registry full). */
KELVOR_API int32_t kelvor_register_builtin(void);

/* ---- Dispatch (each opens a frame) ------------------------------------ */

/* Validates settings through its handlers. On OK the result is the settings
 * with the handler's keys merged in and RuntimeType and ID ensured, as
 * canonical JSON. */
KELVOR_API int32_t kelvor_validate(const char *settings_json);
/* Lists a folder ("" or NULL for the top); on OK the result is the checked
 * items array as compact JSON. */
KELVOR_API int32_t kelvor_list(const char *settings_json, const char *folder);
/* Stream address of an entry (non-empty JSON); on OK the result is the
 * handler's {"url":...,"headers":{...}} text byte for byte. */
KELVOR_API int32_t kelvor_stream_url(const char *settings_json, const char *entry_json);
/* Download of a config (non-empty JSON); on OK the result is the handler's
 * {"InstantURL":...} text byte for byte. */
KELVOR_API int32_t kelvor_download(const char *settings_json, const char *config_json);
/* Opens a frame. Which records a settings document would reach, as
 * {"runtime_type":...,"matched":...,"alias":...,"handlers":[...]}. Returns
 * the number of matching records, or E_CONFIG (the answer is still stored
 * when no record matched). */
KELVOR_API int32_t kelvor_route(const char *settings_json);

/* ---- Settings documents (each opens a frame) -------------------------- */
/* Documents returned are canonical: no whitespace, document order, every
 * non-null value a JSON string. All return 0 or E_CONFIG unless stated. */

KELVOR_API int32_t kelvor_settings_normalize(const char *settings_json);
/* Secrets written as "***". */
KELVOR_API int32_t kelvor_settings_redact(const char *settings_json);
/* Returns the number of entries; stores no result. */
KELVOR_API int32_t kelvor_settings_count(const char *settings_json);
/* Result: JSON array of the keys in document order. */
KELVOR_API int32_t kelvor_settings_keys(const char *settings_json);
/* Returns 1 when the key is present (also with a null value), 0 if not. */
KELVOR_API int32_t kelvor_settings_has(const char *settings_json, const char *key);
/* Result: the value's stored bytes (not JSON-encoded). E_NOTFOUND when the
 * key is absent or null. */
KELVOR_API int32_t kelvor_settings_get(const char *settings_json, const char *key);
/* Sets key to value (NULL value stores null); result: the new document. */
KELVOR_API int32_t kelvor_settings_set(const char *settings_json, const char *key,
                                       const char *value);
/* Removes key (a missing key is no error); result: the new document. */
KELVOR_API int32_t kelvor_settings_remove(const char *settings_json, const char *key);
/* Applies delta's entries to base in order (null stores null); result: the
 * new base. */
KELVOR_API int32_t kelvor_settings_merge(const char *base_json, const char *delta_json);

/* ---- Secrets ------------------------------------------------------------ */

/* Query: 1 when the key names a secret (password, token, APIKey, ...). */
KELVOR_API int32_t kelvor_is_secret_key(const char *key);
/* Opens a frame. Result: text with every secret value of the settings (and
 * its percent-encoded and JSON-escaped forms) replaced by "***". */
KELVOR_API int32_t kelvor_scrub(const char *text, const char *settings_json);

/* ---- Built-in clients ---------------------------------------------------- */

/* Query: 0 gives the Jellyfin record ("JELLYFIN", caps 0x33), 1 the AllDebrid
 * record ("ALLDEBRID", caps 0x27), anything else NULL. Library-owned,
 * constant; register them with kelvor_register. */
KELVOR_API const kelvor_handler *kelvor_fake_handler(int32_t which);

/* ---- Runtime-type inventory ------------------------------------------ */

/* Query: 33. */
KELVOR_API int32_t kelvor_inventory_count(void);
/* Query: row of that exact runtime type, or -1 (no alias resolution). */
KELVOR_API int32_t kelvor_inventory_find(const char *runtime_type);
/* Query: a cell ("runtime_type", "status", "repo", "row", "legacy_class",
 * "legacy_caps", "ios", "uwp", "note"), or "" for a bad index or name.
 * Constant, valid for the life of the library. */
KELVOR_API const char *kelvor_inventory_field(int32_t index, const char *field);
/* Clears the status; stores the table as a JSON array (no frame opened). */
KELVOR_API int32_t kelvor_inventory_json(void);

/* ---- Legacy mirrors ------------------------------------------------------ */

/* Registers the mirror records of a platform (0 iOS: 29, 1 UWP: 25), each
 * through kelvor_register, so each registration clears the status. Returns
 * the count, or a negative status code at the first refusal (earlier rows
 * stay registered). */
KELVOR_API int32_t kelvor_legacy_mirror_register(int32_t platform);
/* Query: class name of the index-th mirror of a platform, or "". */
KELVOR_API const char *kelvor_legacy_mirror_class(int32_t platform, int32_t index);

/* ---- Fixture transport -------------------------------------------------- */

/* Query: the constant fixture transport, answered from the loaded routes. */
KELVOR_API const kelvor_io *kelvor_fake_io(void);
/* Clears the status. Loads a JSON object of routes ({"url": {"code": 200,
 * "body": "...", "fail": "..."}, "*": {...}}). 0 or E_CONFIG; a failed load
 * keeps the previous routes.
 * A route may also hold "posts": [{"request_body": "...", "code": ...,
 * "body": "...", "fail": "..."}, ...]: a POST to that route (arg1 the request
 * body as const char *, NULL for none; arg2 its length) is answered by the
 * first element whose "request_body" equals the request body byte for byte,
 * and by the route's own members when none does. A GET never reads "posts". */
KELVOR_API int32_t kelvor_fake_io_load(const char *routes_json);
/* Leaves the status alone but changes state: drops the routes, zeroes the
 * call counter and the last URL. */
KELVOR_API void kelvor_fake_io_reset(void);
/* Query: GET and POST calls answered since the last reset. */
KELVOR_API int32_t kelvor_fake_io_calls(void);
/* Query: the last requested URL, cut to 2047 bytes. The pointer is valid for
 * the life of the library; its content changes with every call. */
KELVOR_API const char *kelvor_fake_io_last_url(void);

/* ---- Conformance --------------------------------------------------------- */

/* Clears the status. Runs the conformance checks on a handler (io NULL: the
 * installed transport or the null transport; settings NULL: "{}"; entry or
 * config NULL: those checks are skipped). The report is stored as the result
 * (no frame opened). Returns the number of failures (the status stays 0, the
 * error text reads "conformance: N failures"), or E_CONFIG. */
KELVOR_API int32_t kelvor_conformance(const kelvor_handler *h, const kelvor_io *io,
                                      const char *settings_json, const char *entry_json,
                                      const char *config_json);

/* Flags of kelvor_conformance_options.flags. */
#define KELVOR_CONFORMANCE_NEW_TYPE 0x1u  /* C1: "can be registered and is not a built-in type" in
                                             place of the inventory rule */
#define KELVOR_CONFORMANCE_FAIL_FAST 0x2u /* stop after the first FAIL line (the footer is still
                                             written) */

/* Options of kelvor_conformance_ex. */
typedef struct kelvor_conformance_options {
  uint32_t size;    /* sizeof(kelvor_conformance_options); a smaller value reads only the members
                       it covers */
  uint32_t flags;   /* KELVOR_CONFORMANCE_* */
  const char *only; /* NULL: every check; else a comma-separated list of check ids ("C1,C9,C13"):
                       the other checks write no line and count no failure (their calls may still
                       run when a listed check needs them) */
  const char *op;   /* NULL: every block; else one of "identity" (C1, C2 and the declarations),
                       "validate", "list", "stream_url", "download": only that block runs (the
                       header and the footer are always written; the secret list is always
                       collected) */
} kelvor_conformance_options;

/* Since KELVOR_1.1. kelvor_conformance with options (opts NULL: exactly
 * kelvor_conformance). Same result, status and error text rules.
 *
 * Report lines (also of kelvor_conformance): the header
 * "kelvor conformance v1: TYPE caps=0xN", check lines
 * "PASS|FAIL ID   TEXT[: DETAIL]", "SKIP ID   REASON", "WARN ID   TEXT"
 * (shown, never a failure), and the footer "PASS: 0 failures" or
 * "FAIL: N failure(s)". Texts from the handler or the transport have control
 * bytes, bytes outside UTF-8 and backslashes escaped (\n, \r, \t, \xHH, \\)
 * and are cut to a bounded length ending in "...[cut]", so they never form
 * lines of their own. A report that would not fit its 65535 bytes keeps
 * whole lines only and ends with "FAIL: report cut at 65535 bytes; N failures";
 * the cut counts as one failure in N and in the returned count. Details
 * never copy a secret of the settings: they are masked, and the
 * "carries no secret" lines carry none. */
KELVOR_API int32_t kelvor_conformance_ex(const kelvor_handler *h, const kelvor_io *io,
                                         const char *settings_json, const char *entry_json,
                                         const char *config_json,
                                         const kelvor_conformance_options *opts);

/* Since KELVOR_1.1. Query: the checks as a JSON array, one object per check
 * line kind in run order: {"id":"C1","title":"...","means":"...","fix":"..."}
 * (titles name the varying parts as <op>, <mode>, <expectation>). A static
 * text valid for the life of the library. */
KELVOR_API const char *kelvor_conformance_checks(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVOR_H */
