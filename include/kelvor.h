/*
 * kelvor.h - the exported interface of
 * libbrennal-tundralux-runtime-config-handler-registry.so.
 *
 * The library keeps a registry of handler records (one per RuntimeType),
 * dispatches validate / list / stream_url / download to them, edits flat
 * JSON settings documents, scrubs secrets out of messages, and ships two
 * HTTP clients (Jellyfin, AllDebrid) that talk only through a transport the
 * host installs. It does no network input or output of its own.
 *
 * ---- Order of calls --------------------------------------------------
 *
 * Nothing runs at load and nothing registers by itself. A host:
 *
 *   1. registers the records it needs (at most 64):
 *        kelvor_register_builtin();                 DEBRIDSETTINGS and
 *                                                   MEDIASERVERSETTINGS, the
 *                                                   two settings-only records
 *        kelvor_register(kelvor_fake_handler(0));   the Jellyfin client
 *        kelvor_register(kelvor_fake_handler(1));   the AllDebrid client
 *        kelvor_register(&my_record);               its own handlers
 *      kelvor_register_builtin registers only the settings-only records: the
 *      real clients come from kelvor_fake_handler. Its name is historical
 *      (the records began as the reference handlers the conformance runner
 *      is checked against) and stays because it is part of the KELVOR_1.0
 *      interface; the records it hands out are the complete clients, not
 *      test doubles;
 *   2. installs its transport: kelvor_set_io(&io) (see "Transport" below);
 *      without one every request of a client fails with E_NETWORK;
 *   3. validates each new or edited settings document first:
 *      kelvor_validate(doc). On OK the result is the completed document
 *      (the client's keys merged in, RuntimeType and ID ensured); the host
 *      saves that text and passes it to every later call. list, stream_url
 *      and download need it: a Jellyfin document without FullUrl fails with
 *      "FullUrl is empty: validate first";
 *   4. dispatches: kelvor_list(doc, folder) with "" for the top level and
 *      then the "path" of a folder item; kelvor_stream_url(doc, item) with
 *      a file item of a list answer; kelvor_download(doc, config);
 *   5. after each call reads the status and the result: the return value
 *      (the same as kelvor_last_code() for every reporting call),
 *      kelvor_last_error() on failure, kelvor_result() and
 *      kelvor_result_len() on success, and copies the result it keeps
 *      (see "Results").
 * kelvor_reset() empties the registry and removes the transport; there is
 * no teardown.
 *
 * ---- Return conventions ----------------------------------------------
 *
 *   - Status codes (0 OK, or a negative KELVOR_E_*): kelvor_register,
 *     kelvor_register_builtin, kelvor_validate, kelvor_list,
 *     kelvor_stream_url, kelvor_download, the settings operations except
 *     count and has, kelvor_scrub, kelvor_inventory_json,
 *     kelvor_fake_io_load.
 *   - A count, or a negative status code: kelvor_route (matching records,
 *     at least 1), kelvor_settings_count (entries),
 *     kelvor_legacy_mirror_register (records registered).
 *   - 1 or 0, or a negative status code: kelvor_settings_has.
 *   - A failure count with status 0: kelvor_conformance and
 *     kelvor_conformance_ex return the number of failed checks while
 *     kelvor_last_code() stays 0 (the check ran; the error text reads
 *     "conformance: N failures", "1 failure" for one); E_CONFIG when it
 *     could not run.
 *   - Queries return a plain value and never fail: an index or -1, a count,
 *     1 or 0 (kelvor_is_secret_key), a text or "" (never NULL; the JSON
 *     text of kelvor_conformance_checks), caps or -1.
 *     The only query that gives NULL is kelvor_fake_handler, for an
 *     unknown number.
 *   - kelvor_reset, kelvor_set_io, kelvor_set_id_seed and
 *     kelvor_fake_io_reset return nothing.
 *
 * ---- NULL arguments --------------------------------------------------
 *
 * Every pointer argument may be NULL; no function dereferences one. A NULL
 * settings document is refused with E_CONFIG and a message naming the call
 * ("validate: settings: settings are NULL", "get: settings are NULL",
 * "merge base: settings are NULL", "scrub: settings are NULL"), and so are
 * a NULL key ("get: NULL key"), a NULL or empty entry or config
 * ("stream_url: entry JSON is empty"), a NULL record of kelvor_register
 * ("register: NULL handler") and a NULL route table ("fake io: NULL
 * routes"). Where NULL has a meaning it is stated at the function: a NULL
 * folder lists the top level, a NULL value of kelvor_settings_set stores
 * JSON null, a NULL text of kelvor_scrub is the empty text,
 * kelvor_set_io(NULL) removes the transport, a NULL io, settings, entry or
 * config of kelvor_conformance chooses its default, NULL options of
 * kelvor_conformance_ex (or a NULL only or op) run every check, and a NULL
 * record there is not refused but checked: the report is the one line
 * "FAIL C0   handler is not NULL", the count 1, the status 0. Queries given
 * NULL answer "not found" (-1, "" or 0). The functions of the record
 * kelvor_fake_io() gives need the body and status outputs; err may be
 * NULL.
 *
 * ---- Messages --------------------------------------------------------
 *
 * A message (kelvor_last_error) is a NUL-terminated text of at most 1023
 * bytes (longer ones are cut). It starts with the operation and a colon
 * ("register: NULL handler", "list: settings: settings must be a JSON
 * object", "validate: no handler registered for RuntimeType 'X'"), or, for a
 * failure inside a handler, with the record's runtime type, a point and
 * the operation, then the status text, then the handler's own message:
 *   JELLYFIN.list: not found: folder not found
 *   ALLDEBRID.validate: auth: user request failed
 *   X.list: handler output is not JSON
 * A handler passes its message by writing {"error":"text"} into its buffer
 * (cut to 511 bytes). Every secret value of the settings document (APIKey,
 * passwords, tokens: kelvor_is_secret_key) that a message would quote is
 * replaced by "***", also in its percent-encoded and JSON-escaped forms.
 *
 * ---- Settings keys of the built-in records ---------------------------
 *
 * Keys are matched exactly (case-sensitively); a key with a JSON null value
 * reads as absent. Every other key of a document is kept, in its place.
 *   - Every document: RuntimeType selects the records. kelvor_validate adds
 *     ID (a random version-4 UUID) when it is missing or empty, and puts
 *     back RuntimeType when a handler emptied it.
 *   - "JELLYFIN" (kelvor_fake_handler(0), caps 0x33, no download):
 *       validate reads ServerUrl as a browser does (a typed http:// or
 *       https://, a port after the host, a base path such as /jellyfin,
 *       cut before a /web segment; spaces, tabs, CR and LF around it
 *       trimmed), ServerPort (1-65535, blanks trimmed; it wins over a
 *       typed port; anything else is E_CONFIG "ServerPort is not a port
 *       number") and UseHttps ("true" in any letter case selects https).
 *       It probes BASE/System/Info/Public (a GET without the key) at up
 *       to six base URLs, in this fixed order, each only when it differs
 *       from those before:
 *         1. the address as typed: https when UseHttps is true or typed,
 *            the port ServerPort, else the typed one, else 443 for https,
 *            80 for http, 8096 without a scheme; the base path;
 *         2. an https:// address with ServerPort 8096: at its own port;
 *         3. a path typed without scheme or port: at port 80 (443 with
 *            UseHttps);
 *         4. the older base URL: UseHttps alone chooses https, the port
 *            is ServerPort, a port typed without a scheme, or 8096, no
 *            path;
 *       and writes FullUrl (the first that answers with a "Version":
 *       "scheme://host:port" plus the base path) and RuntimeType
 *       ("JELLYFIN"). Through a transport of the second form FullUrl is
 *       where the probe ended on the typed host (http to https at any
 *       port; a base path for an address without one), and a probe of a
 *       base URL without a path that ends in the web client under a base
 *       path ("/jellyfin/web/") tries that base path next (once). An address typed with https:// never gives an http
 *       FullUrl: when only an http base URL answers, validate fails with
 *       E_CONFIG "server answered only over http, not https";
 *       list and stream_url read FullUrl and APIKey (a user's access
 *       token or a dashboard API key; absent is the empty key); list of
 *       "" gives the libraries (the user's views, or for an API key, which
 *       names no user, the server's media folders), list of a folder
 *       item's "path" or bare Id its children (E_NOTFOUND "no such folder"
 *       when the server refuses the ParentId with 400); the stream_url
 *       entry is a file item of a list answer (its "id" is read). stream_url makes no request: its
 *       answer carries the token in its "headers" (Authorization:
 *       MediaBrowser Token="KEY"), which the player sends with the stream.
 *     Each Jellyfin list item carries, beside name, path, folder, size
 *     (the first media source's Size for a file, -1 when the server sends
 *     none or no integer >= 0), title, year and id, when the server sends
 *     them (after "id", in this order):
 *       - "duration": integer, the running time in whole seconds (from
 *         RunTimeTicks, rounded);
 *       - "kind": one word of this fixed vocabulary: "movie", "episode",
 *         "series", "season", "album", "artist", "track", "audiobook",
 *         "music_video", "trailer", "video", "audio", "photo",
 *         "photo_album", "book", "playlist", "collection", "library",
 *         "folder" (from Type, else "library" for a CollectionType, else
 *         MediaType, else "folder" for a folder);
 *       - "image": the poster's URL on FullUrl, carrying no key:
 *         FullUrl/Items/ID/Images/Primary?tag=TAG (the item's own primary
 *         image, else its album's or its series'; the server serves it
 *         without authentication).
 *   - "ALLDEBRID" (kelvor_fake_handler(1), caps 0x27): every operation
 *     reads APIKey (the account's API key) and nothing else; validate
 *     checks it against the service and writes no key. list takes "" (the
 *     magnets) or a magnet's "path" ("/m<id>", or "m<id>"); the stream_url
 *     entry is a file item of such a list (its "locator" is read). The
 *     download config is {"Link":"magnet or link","KeepInstantOnly":
 *     true|false}.
 *   - "DEBRIDSETTINGS", "MEDIASERVERSETTINGS" (kelvor_register_builtin):
 *     validate only; they read no key and write none, so validate returns
 *     the document in canonical form with ID ensured, and the other three
 *     operations give E_NOTSUPPORTED.
 *
 * ---- Transport -------------------------------------------------------
 *
 * The host's HTTP stack, installed with kelvor_set_io (the record type
 * kelvor_io is below). The library calls it only from inside an exported
 * call, on the caller's thread, one request at a time; a call may block
 * for as long as the request takes.
 *
 * get(ctx, url, &body, &status, &err)
 *   url: an absolute, already percent-encoded http:// or https:// URL; the
 *     transport sends it as it is. Through this first form the built-in
 *     clients ask for (with keys in the URL; the second form below keeps
 *     them out of every URL):
 *       Jellyfin:  BASE + "/System/Info/Public"  (validate: one to six
 *                                                  base URLs, see above)
 *                  FullUrl + "/UserViews?ApiKey=KEY"  (list of ""), and
 *                  when that answers 404:
 *                  FullUrl + "/Library/MediaFolders?ApiKey=KEY"
 *                  FullUrl + "/Items?ParentId=ID&Fields=MediaSources&
 *                  ApiKey=KEY"
 *                  where FullUrl may end in a base path ("/jellyfin") and
 *                  has trailing '/' dropped, and ID is the folder with one
 *                  leading '/' dropped (an item's "path" or its bare Id);
 *       AllDebrid: "https://api.alldebrid.com/<path>?agent=tundralux&
 *                  apikey=KEY[&...]" for the paths /v4/user,
 *                  /v4.1/magnet/status, /v4/magnet/files (with
 *                  "id[]="), /v4/magnet/upload (with "magnets[]="),
 *                  /v4/magnet/delete and /v4/link/unlock; the brackets
 *                  go out literally.
 *     FullUrl comes from the user's settings, so the host may be any
 *     address the user typed. Query values are percent-encoded (RFC 3986
 *     unreserved bytes kept). URLs carry the API key: never log them.
 *   Before the call the library sets body and err to NULL and status to 0.
 *   Return 0 when an HTTP answer arrived, whatever its status: set *status
 *     to its status code and *body to the body as a NUL-terminated heap
 *     text (or leave it NULL for no body). Follow redirects yourself and
 *     report the final answer: to the clients a 3xx is a protocol error.
 *     (Keep the API key to its own host: do not send a query that carries
 *     it to another host, or from https to http.)
 *   Return non-zero when no answer arrived (no connection, TLS failure,
 *     time-out); *body stays NULL and *err may hold a heap text describing
 *     the failure. The library releases that text unread: it never reaches
 *     a message, so log it yourself if you want it.
 *   What the statuses mean to the clients (Jellyfin releases the body of a
 *   non-2xx answer unread; AllDebrid reads its error envelope
 *   {"status":"error","error":{"code":...}} on any status, and a known
 *   code wins over the status: AUTH_* is E_AUTH, MAGNET_INVALID* and
 *   LINK_HOST_NOT_SUPPORTED E_NOTFOUND, NO_SERVER and MAGNET_NO_SERVER
 *   E_NETWORK "the service refuses requests from this network" (a VPN or
 *   hosting address, not a bad key), LINK_HOST_UNAVAILABLE,
 *   LINK_TEMPORARY_UNAVAILABLE, LINK_HOST_FULL, LINK_TOO_MANY_DOWNLOADS,
 *   LINK_HOST_LIMIT_REACHED and MAINTENANCE E_NETWORK, DISCONTINUED the
 *   POST below; any other code, or an answer without an envelope, takes
 *   the status's code, E_PROTOCOL for a 2xx):
 *     200-299 success, body read       401, 403  E_AUTH
 *     404     E_NOTFOUND               429       E_RATELIMIT
 *     500 and above  E_NETWORK
 *     anything else (1xx, 3xx, other 4xx, 0, negative)  E_PROTOCOL
 *     a non-zero return                E_NETWORK
 *   When dispatch calls a built-in client again with a larger buffer
 *   (it answered E_BUFFER), the GETs and form POSTs it repeats are
 *   answered from the successful (2xx) answers of the attempt before,
 *   without calling get or post; failed ones are sent again.
 *   get must not call back into this library, except the constant queries
 *   kelvor_version, kelvor_abi_version, kelvor_strerror and
 *   kelvor_is_secret_key: any other call would clear the status and free
 *   results of the call in progress.
 *
 * post(ctx, url, arg1, arg2, &body, &status, &err)
 *   The same outputs, meanings and rules as get, for an HTTP POST. The
 *   library only ever posts one form: arg1 is a pointer to the request body
 *   (const char *, cast to uintptr_t) and arg2 its length in bytes (size_t),
 *   sent with "Content-Type: application/x-www-form-urlencoded"; the body
 *   is the library's and valid during the call only. The AllDebrid client
 *   posts only when the service answers a GET that has parameters with the
 *   error code DISCONTINUED: it resends the same request once as a POST,
 *   with agent and apikey left in the URL's query and the other parameters
 *   moved into the body; and it uploads a download's Link longer than 3000
 *   bytes percent-encoded (too long for the upload URL) as such a POST at
 *   once (without a post member: E_CONFIG "Link too long"). A transport that cannot post returns non-zero
 *   (a NULL post counts the same); then, as when the POST's answer is no
 *   envelope, the GET's answer stands: E_PROTOCOL "... retired by the
 *   service (DISCONTINUED)".
 *
 * free(ctx, p)
 *   Releases a text that get or post handed out through body or err; each
 *   exactly once, with the record's ctx. When free is NULL the library uses
 *   the C library's free, so such a transport allocates with malloc.
 *
 * ctx is passed unchanged to all three and never read by the library. The
 * record (and what ctx points to) must stay valid while installed.
 *
 * ---- Transport, second form (since 1.2) -------------------------------
 *
 * A kelvor_http_io record, installed with kelvor_set_http_io, carries
 * request headers and reports where a request ended. While one is
 * installed the built-in clients send every request through it, with their
 * keys in headers and none in any URL:
 *   Jellyfin:  "Authorization: MediaBrowser Token=\"KEY\"" on the list
 *              requests (FullUrl + "/UserViews", "/Library/MediaFolders",
 *              "/Items?ParentId=ID&Fields=MediaSources"); the probe
 *              BASE + "/System/Info/Public" carries no key;
 *   AllDebrid: "Authorization: Bearer KEY"; "?agent=tundralux" alone in
 *              the query; a request without parameters (/v4/user,
 *              /v4.1/magnet/status) is a GET, every other one a POST of its
 *              parameters as a form body from the first (a download is 3
 *              requests), with no length bound on a link in the body.
 * An empty key sends no Authorization header; a key holding a control
 * byte is refused (E_CONFIG "APIKey holds a control character") before
 * anything is sent. Handlers keep receiving a kelvor_io record: the one of
 * kelvor_set_io when one is installed too, else one the library builds over
 * this transport.
 *
 * request(ctx, req, resp)
 *   req is the library's, valid during the call only: method "GET" or
 *   "POST", url (absolute, percent-encoded, sent as it is), header_count
 *   headers, body and body_len (a POST's form; NULL and 0 for a GET), and
 *   want_count names of response headers the library asks for
 *   ("Retry-After", "Content-Type"). req->size is sizeof(kelvor_http_request)
 *   of the library's build: read only the members it covers.
 *   Send every header as given, name and value byte for byte (the
 *   library's Authorization and Content-Type among them), beside the
 *   transport's own (User-Agent, Accept, ...); a value never holds CR, LF or
 *   NUL. A POST's body is sent as given with its Content-Type.
 *   Before the call the library zeroes *resp and every slot of
 *   resp->values (want_count of them).
 *   Return 0 when an HTTP answer arrived, whatever its status: set
 *     resp->status, resp->body (a NUL-terminated heap text, or NULL for no
 *     body), resp->final_url (a heap text: the URL of the final answer, after
 *     the redirects you followed; NULL means the request URL) and, for each
 *     asked-for header the final answer had, resp->values[i] (a heap text
 *     of its value; the first one when it came more than once). An HTTP
 *     error status is an answer like any other: return 0 with it; the
 *     statuses mean what they mean for get (above), and a 429's
 *     Retry-After (seconds or an HTTP date) is named in the client's
 *     message ("...: retry after 30 seconds").
 *   Return non-zero when no answer arrived (no connection, TLS failure,
 *     time-out); resp->err may hold a heap text describing the failure,
 *     released unread like get's err. Texts set on such a return are
 *     released too.
 *   Redirects: follow them yourself and report the final answer and its
 *     URL. Keep the key on its own host: follow a redirect only to the same
 *     host (any port), never from https to http, and never send a request
 *     header of the library to another host; refuse the redirect instead
 *     (return non-zero) or answer with the 3xx (a protocol error to the
 *     clients). Validate stores FullUrl where its probe ended only on the
 *     typed host: from http to https (any port), or, for an address typed
 *     as the host alone, under the base path it was sent to ("/jellyfin",
 *     from ".../jellyfin/System/Info/Public" or ".../jellyfin/web/..."),
 *     never on another host and never from https down to http; so later
 *     requests and the stream URL go straight to https.
 *   request must not call back into this library (the same rule as get).
 *   The library calls it on the caller's thread, one request at a time.
 *
 * free(ctx, p)
 *   Releases each text request handed out (body, final_url, values[i],
 *   err), exactly once; NULL means the C library's free.
 *
 * size must be sizeof(kelvor_http_io) of the header the host was built
 * with; members added later are read only when size covers them.
 *
 * ---- Handlers --------------------------------------------------------
 *
 * A host's own handler is a kelvor_handler record (below) whose functions
 * keep the operation contract written there. The conformance runner
 * (kelvor_conformance, or `kelvor conformance` of the tool) checks a record
 * against it; examples/handler/ is a template.
 *
 * ---- Threads ---------------------------------------------------------
 *
 * The library is single-threaded by contract. All of its state (status,
 * error text, results, registry, transport, identifier seed, fixture
 * routes, mirror records) is process-wide and unguarded. The host
 * serialises every call and reads status and result before its next call.
 * Handlers and transports run on the caller's thread, inside the call.
 *
 * ---- Status ----------------------------------------------------------
 *
 * Every reporting call leaves a status code (kelvor_last_code) and, on
 * failure, a message (kelvor_last_error). Calls are of three kinds, stated
 * at each function:
 *   - "opens a frame": clears the status, frees the results retired by the
 *     previous frame and retires the current result;
 *   - "clears the status": clears code and error text only;
 *   - "query": leaves status, error text and result alone. A few queries
 *     still change the library's state (kelvor_set_io, kelvor_set_id_seed,
 *     kelvor_fake_io_reset); they say so.
 * kelvor_register_builtin and kelvor_legacy_mirror_register clear the
 * status through each kelvor_register call they make.
 *
 * ---- Results ---------------------------------------------------------
 *
 * A data-producing call leaves a library-owned NUL-terminated text
 * (kelvor_result, kelvor_result_len). The host never frees or writes it. A
 * result pointer stays valid through the first following call that opens a
 * frame and is freed at the start of the second one; it can end earlier
 * only when nine further results are stored without a frame being opened
 * (kelvor_conformance, kelvor_inventory_json). Copy a result to keep it.
 *
 * ---- Limits ----------------------------------------------------------
 *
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
 * ---- Names and versions ----------------------------------------------
 *
 * The header defines only KELVOR_ and kelvor_ names. Define
 * KELVOR_SHORT_NAMES before including it to get the unprefixed status and
 * capability names as well (OK, E_AUTH, ..., CAP_LIST, ...): they are
 * members of the same enumerations, so they compare with the prefixed
 * names and with enum kelvor_status values without a warning;
 * KELVOR_NO_SHORT_NAMES keeps them off even then.
 * KELVOR_VERSION_* and KELVOR_ABI_VERSION describe this header;
 * kelvor_version() and kelvor_abi_version() the library actually loaded.
 * A host built with this header works with a loaded library whose
 * kelvor_abi_version() equals KELVOR_ABI_VERSION.
 *
 * ---- Ownership -------------------------------------------------------
 *
 * Handler records and transport records belong to whoever registered or
 * installed them; the library stores their pointers and never copies them,
 * so they must outlive their registration. Texts passed in are only read
 * during the call. Texts a transport hands to the library are released
 * with that transport's free member.
 */
#ifndef KELVOR_H
#define KELVOR_H

#include <stddef.h>
#include <stdint.h>

/* Version of this header; kelvor_version() gives the text of the library
 * actually loaded. KELVOR_VERSION_NUMBER is 0xMMmmpp (major, minor, patch),
 * comparable with < and >, e.g. #if KELVOR_VERSION_NUMBER >= 0x010000. */
#define KELVOR_VERSION_MAJOR 1
#define KELVOR_VERSION_MINOR 2
#define KELVOR_VERSION_PATCH 0
#define KELVOR_VERSION_NUMBER \
  ((KELVOR_VERSION_MAJOR << 16) | (KELVOR_VERSION_MINOR << 8) | KELVOR_VERSION_PATCH)
#define KELVOR_VERSION_STRING "1.2.0"
/* The interface revision of this header: a host compares it with
 * kelvor_abi_version() of the loaded library and needs them equal. */
#define KELVOR_ABI_VERSION 1

#if defined(KELVOR_BUILDING_LIBRARY) && defined(__GNUC__)
#define KELVOR_API __attribute__((visibility("default")))
#else
#define KELVOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KELVOR_SHORT_NAMES) && !defined(KELVOR_NO_SHORT_NAMES)
#define KELVOR_WITH_SHORT_NAMES_ 1
#else
#define KELVOR_WITH_SHORT_NAMES_ 0
#endif

/* Status codes, with their kelvor_strerror texts. Handlers return them too;
 * the HTTP statuses are those the built-in clients map (see "Transport"). */
enum kelvor_status {
  /* "ok": success. */
  KELVOR_OK = 0,
  /* "auth": the service refused the credentials (HTTP 401 or 403, an
   * AllDebrid error code starting with AUTH_). */
  KELVOR_E_AUTH = -1,
  /* "not found": the folder, item, entry or key does not exist (HTTP 404,
   * a Jellyfin ParentId refused with HTTP 400,
   * an unknown folder argument, an entry without its id or locator, an
   * AllDebrid code MAGNET_INVALID* or LINK_HOST_NOT_SUPPORTED, a magnet not
   * ready at once, a key absent from a document). */
  KELVOR_E_NOTFOUND = -2,
  /* "rate limited": the service asked to slow down (HTTP 429). */
  KELVOR_E_RATELIMIT = -3,
  /* "network": no answer arrived (the transport failed, or none is
   * installed), the service failed on its side (HTTP 500 and above), the
   * service is still preparing the link (AllDebrid "delayed"), a hoster is
   * unavailable for now (AllDebrid LINK_HOST_UNAVAILABLE and the other
   * temporary codes), or the service refuses the caller's network
   * (AllDebrid NO_SERVER): worth retrying later or elsewhere. */
  KELVOR_E_NETWORK = -4,
  /* "protocol": an answer broke its contract: a body that is not what the
   * service sends, an unexpected HTTP status (1xx, 3xx, other 4xx), a
   * request the service retired (DISCONTINUED) that no POST replaced, a
   * link host offering streams only, or a handler output of the wrong
   * shape, past its buffer or with an undefined code. */
  KELVOR_E_PROTOCOL = -5,
  /* "not supported": the document's runtime type has records, but none
   * offers the operation, or every one that does declined it. (A runtime
   * type with no record at all is E_CONFIG.) */
  KELVOR_E_NOTSUPPORTED = -6,
  /* "write refused": a refused write, for host handlers; no built-in
   * operation returns it. */
  KELVOR_E_WRITE = -7,
  /* "config": bad arguments or settings (NULL or malformed documents,
   * missing keys such as APIKey), no handler registered for the
   * RuntimeType, a refused registration, and also memory exhaustion
   * ("out of memory"). */
  KELVOR_E_CONFIG = -8,
  /* "buffer too small": an output did not fit the space offered; from a
   * handler, a request for a larger buffer. */
  KELVOR_E_BUFFER = -9
#if KELVOR_WITH_SHORT_NAMES_
  ,
  OK = KELVOR_OK,
  E_AUTH = KELVOR_E_AUTH,
  E_NOTFOUND = KELVOR_E_NOTFOUND,
  E_RATELIMIT = KELVOR_E_RATELIMIT,
  E_NETWORK = KELVOR_E_NETWORK,
  E_PROTOCOL = KELVOR_E_PROTOCOL,
  E_NOTSUPPORTED = KELVOR_E_NOTSUPPORTED,
  E_WRITE = KELVOR_E_WRITE,
  E_CONFIG = KELVOR_E_CONFIG,
  E_BUFFER = KELVOR_E_BUFFER
#endif
};

/* Capability bits of kelvor_handler.caps. */
enum kelvor_cap {
  KELVOR_CAP_LIST = 0x01,
  KELVOR_CAP_STREAM_URL = 0x02,
  KELVOR_CAP_DOWNLOAD = 0x04,
  KELVOR_CAP_RESERVED_08 = 0x08, /* accepted and stored, never consulted */
  KELVOR_CAP_RESERVED_10 = 0x10, /* accepted and stored, never consulted */
  KELVOR_CAP_VALIDATE = 0x20
#if KELVOR_WITH_SHORT_NAMES_
  ,
  CAP_LIST = KELVOR_CAP_LIST,
  CAP_STREAM_URL = KELVOR_CAP_STREAM_URL,
  CAP_DOWNLOAD = KELVOR_CAP_DOWNLOAD,
  CAP_RESERVED_08 = KELVOR_CAP_RESERVED_08,
  CAP_RESERVED_10 = KELVOR_CAP_RESERVED_10,
  CAP_VALIDATE = KELVOR_CAP_VALIDATE
#endif
};
#undef KELVOR_WITH_SHORT_NAMES_

/*
 * Transport record, installed by the host with kelvor_set_io. Owned by the
 * host; must stay valid while installed. The contract of its members is
 * written under "Transport" at the top of this file. err may be NULL in
 * calls that a host's own code makes through the conformance runner's
 * wrapping transport; the library itself always passes it.
 */
typedef struct kelvor_io {
  void *ctx;
  int32_t (*get)(void *ctx, const char *url, char **body, int64_t *status, char **err);
  int32_t (*post)(void *ctx, const char *url, uintptr_t arg1, uintptr_t arg2, char **body,
                  int64_t *status, char **err);
  void (*free)(void *ctx, void *p);
} kelvor_io;

/*
 * Transport of the second form (since KELVOR_1.2), installed with
 * kelvor_set_http_io: one request function that carries request headers and
 * reports where the request ended and the response headers the library asks
 * for. Owned by the host; must stay valid while installed. Its contract is
 * written under "Transport, second form" at the top of this file.
 */
typedef struct kelvor_http_header {
  const char *name;  /* e.g. "Authorization"; NUL-terminated */
  const char *value; /* NUL-terminated; never holds CR, LF or NUL */
} kelvor_http_header;

/* One request, built by the library and valid during the call only. */
typedef struct kelvor_http_request {
  uint32_t size;      /* sizeof(kelvor_http_request) of the library's build: a
                         transport reads only the members it knows */
  const char *method; /* "GET" or "POST" */
  const char *url;    /* absolute http:// or https:// URL, percent-encoded */
  const kelvor_http_header *headers; /* header_count headers to send as given */
  size_t header_count;
  const char *body;   /* POST: the request body (not NUL-terminated), else NULL */
  size_t body_len;    /* its length in bytes; 0 for a GET */
  const char *const *want; /* want_count response header names asked for
                              (case-insensitive), e.g. "Retry-After" */
  size_t want_count;
} kelvor_http_request;

/* The answer, filled by the transport. The library zeroes every member and
 * every slot of values before the call. */
typedef struct kelvor_http_response {
  int64_t status;  /* HTTP status of the final answer */
  char *body;      /* NUL-terminated heap text, or NULL for no body */
  char *final_url; /* heap text: the URL of the final answer after the
                      redirects the transport followed; NULL: the request URL */
  char **values;   /* want_count slots: values[i] a heap text holding the
                      value of the header req->want[i] (the first one when it
                      came more than once), NULL when the answer had none */
  char *err;       /* heap text describing why no answer arrived, or NULL */
} kelvor_http_response;

typedef struct kelvor_http_io {
  uint32_t size; /* sizeof(kelvor_http_io): lets the record grow later */
  void *ctx;     /* passed unchanged to request and free, never read */
  int32_t (*request)(void *ctx, const kelvor_http_request *req, kelvor_http_response *resp);
  void (*free)(void *ctx, void *p); /* NULL: the C library's free */
} kelvor_http_io;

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
 * {"error":"message"} in out when there is a message. The answer ends at
 * its first NUL: the host keeps only the text before it, so write nothing
 * after it (the conformance runner fails "wrote bytes after the answer's end
 * (the host keeps only the text before the NUL)"), and never answer OK with
 * a cut answer. settings, arg and their texts are the caller's: read them,
 * never write into them. No C++ exception may leave the function (dispatch
 * answers E_PROTOCOL "TYPE.op: handler threw ..."). The function reaches the
 * network only through io, and releases each text io hands out exactly once,
 * through io->free.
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

/* "1.2.0": the library's version, equal to KELVOR_VERSION_STRING of the
 * header it was built with. Constant. */
KELVOR_API const char *kelvor_version(void);
/* 1: the interface revision of the library, equal to KELVOR_ABI_VERSION of
 * the header it was built with. */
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
/* Since KELVOR_1.2. Leaves the status alone but changes state: installs the
 * transport of the second form (NULL removes it). While one is installed,
 * every request of the built-in clients goes through it, with their keys in
 * headers and none in a URL; handlers still receive a kelvor_io record, of
 * the first form: the one installed with kelvor_set_io when there is one,
 * else one the library builds over this transport (its get and post become
 * requests of this transport). A record whose size does not cover the
 * members up to free, or whose request is NULL, counts as NULL. Not copied;
 * read once at the start of each dispatch. */
KELVOR_API void kelvor_set_http_io(const kelvor_http_io *io);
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

/* Result: the document in canonical form. */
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
/* Opens a frame. Result: text with every secret value of the settings
 * replaced by "***", in each form it can take in a text: its characters each
 * as themselves, percent-encoded once or twice (either hex case, "+" for a
 * space) or JSON-escaped (\/, \uXXXX in either case, also then
 * percent-encoded), in any mix; and the whole value as the hex digits of its
 * bytes or base64 (standard or URL-safe, at any byte alignment, as inside an
 * HTTP Basic "user:key"). */
KELVOR_API int32_t kelvor_scrub(const char *text, const char *settings_json);
/* Since KELVOR_1.1. kelvor_scrub with mask written in place of "***" (mask
 * NULL: "***"); the same frame, result and failures. */
KELVOR_API int32_t kelvor_scrub_mask(const char *text, const char *settings_json,
                                     const char *mask);

/* ---- Built-in clients ---------------------------------------------------- */

/* Query: the built-in clients. 0 gives the Jellyfin record ("JELLYFIN",
 * caps 0x33), 1 the AllDebrid record ("ALLDEBRID", caps 0x27), anything
 * else NULL. Library-owned, constant; register them with kelvor_register.
 * They are the complete clients; the name is historical (see "Order of
 * calls" at the top of this file). */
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

/* Query: the constant fixture transport, answered from the loaded routes.
 * While the routes hold a header rule (see kelvor_fake_http_io) the
 * built-in clients given this record use its second form: keys in headers. */
KELVOR_API const kelvor_io *kelvor_fake_io(void);
/* Since KELVOR_1.2. Query: the fixture transport's second form while the
 * loaded routes hold a header rule, else NULL (a table without one is served
 * as a transport of the first form, query keys and all). Header rules are
 * route members (in a route or a "posts" element):
 *   "request_headers": {"Name": "value", ...}  the route answers only a
 *       request that sends each header (name in any letter case) with
 *       exactly that value; otherwise it is passed over like a missing
 *       route (the next route of the same key, then "*", then 404);
 *   "response_headers": {"Name": "value", ...}  given to a request that asks
 *       for the header (Retry-After, Content-Type);
 *   "final_url": "URL"  reported as where the request ended (a redirect the
 *       transport followed).
 * The record of kelvor_fake_io serves the same second form to the built-in
 * clients by itself; this one is for a host that installs it with
 * kelvor_set_http_io or wraps it. Valid for the life of the library. */
KELVOR_API const kelvor_http_io *kelvor_fake_http_io(void);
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
 * installed transport, of the second form too, or the null transport; settings NULL: "{}"; entry or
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
