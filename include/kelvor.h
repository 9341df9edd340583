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
 * no teardown: unloading the library (dlclose) frees every block it holds,
 * the results of every thread included.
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
 *       entry is a file item of a list answer (its "id" is read; a
 *       folder item is E_CONFIG "entry is a folder, not a file").
 *       stream_url makes no request: its answer carries the token in its
 *       "headers" (Authorization: MediaBrowser Token="KEY"), which the
 *       player sends with the stream; with an absent or empty APIKey
 *       "headers" is {} (no Authorization header).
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
 *     entry is a file item of such a list (its "locator" is read; a magnet,
 *     a folder item, is E_CONFIG "entry is a folder, not a file"). The
 *     download config is {"Link":"magnet or link","KeepInstantOnly":
 *     true|false}.
 *   - "DEBRIDSETTINGS", "MEDIASERVERSETTINGS" (kelvor_register_builtin):
 *     validate only; they read no key and write none, so validate returns
 *     the document in canonical form with ID ensured, and the other three
 *     operations give E_NOTSUPPORTED.
 *
 * ---- List items ------------------------------------------------------
 *
 * The result of kelvor_list is a JSON array of item objects, written
 * compact; dispatch checks every item, whoever wrote it, before it stores
 * the answer. The members:
 *   - "name" (string, required): what the player shows; non-empty UTF-8
 *     and one path segment (no '/': the built-in clients write each '/' of
 *     a service's title as U+2215, DIVISION SLASH);
 *   - "path" (string, required, may be ""): where the item is; a folder's
 *     path is the folder argument that lists it: kelvor_list(doc, path);
 *   - "folder" (true or false, absent reads as false): true for a folder,
 *     which lists and does not play (kelvor_stream_url refuses it with
 *     E_CONFIG "entry is a folder, not a file"); false for a file, which
 *     plays: hand the item object itself to kelvor_stream_url;
 *   - "size" (integer of at least -1, or null): the size in bytes; -1 when
 *     the service gives none (a Jellyfin folder, a file whose first media
 *     source has no Size);
 *   - "title" (string or null): the name as the service sent it, '/'
 *     included; for an AllDebrid file inside folders, its path in the
 *     magnet ("Subs/bbb.en.srt");
 *   - "id" (string or null): the service's identifier of the item (the
 *     Jellyfin Id, which stream_url reads);
 *   - "year" (integer or null): the production year (Jellyfin, when the
 *     server gives one);
 *   - "locator" (string or null): the hoster link that stream_url unlocks
 *     (AllDebrid files);
 *   - "duration" (integer): the running time in whole seconds (Jellyfin);
 *   - "kind" (string): what the item is, one word of the fixed vocabulary
 *     given under "Settings keys of the built-in records" (Jellyfin);
 *   - "image" (string): the poster's URL, carrying no key (Jellyfin);
 *   - "mtime_ms" (integer or null): a modification time in milliseconds;
 *     no built-in client writes it.
 * The built-in clients write name, path, folder, size, locator, title,
 * year, id, duration, kind, image in that order and leave out a member
 * they have no value for (locator, year, id, duration, kind, image); a
 * host's own handler may add members, which pass through unchanged. For
 * example:
 *   {"name":"Movies","path":"/f1","folder":true,"size":-1,
 *    "title":"Movies","id":"f1","kind":"library"}          a Jellyfin folder
 *   {"name":"Sintel","path":"/m3","folder":false,"size":734003200,
 *    "title":"Sintel","year":2010,"id":"m3","duration":888,
 *    "kind":"movie"}                                       a Jellyfin file
 *   {"name":"Big.Buck.Bunny","path":"/m42","folder":true,"size":700,
 *    "title":"Big.Buck.Bunny"}                            an AllDebrid magnet
 *   {"name":"bbb.mkv","path":"/m42/0","folder":false,"size":300,
 *    "locator":"https://host/bbb1","title":"bbb.mkv"}     a file in it
 *
 * ---- Server answers --------------------------------------------------
 *
 * What each client needs from the service behind the transport; other
 * members are ignored, and an answer that lacks what it needs is
 * E_PROTOCOL with the message shown.
 *   - Jellyfin, BASE/System/Info/Public (validate): a 2xx answer whose body
 *     holds the quoted member name "Version" anywhere (the body is not
 *     parsed further), as a server's {"Version":"10.9.11",...} does; else
 *     "no Version in /System/Info/Public".
 *   - Jellyfin, FullUrl/UserViews, /Library/MediaFolders and /Items
 *     (list): a 2xx JSON object whose "Items" is an array, else "Items is
 *     not an array". Each element with a non-empty string "Name" and a
 *     string "Id" is an item, others are skipped; "IsFolder" true makes
 *     it a folder, the integer "Size" of the first of its "MediaSources"
 *     its size, an integer "ProductionYear" its year, "RunTimeTicks" its
 *     duration, "Type" (else "CollectionType", else "MediaType") its kind,
 *     and "ImageTags" with "Primary" (else the album's or the series'
 *     image tag) its image.
 *   - AllDebrid: every answer is the service's envelope
 *     {"status":"success","data":{...}}, or its error envelope (see
 *     "Transport"). The data of /v4.1/magnet/status is {"magnets":[...]}
 *     (else "magnets is not an array"), each magnet with an integer "id"
 *     and a non-empty "filename" (others are skipped) and an integer
 *     "size"; that of /v4/magnet/files {"magnets":[{"id":...,"files":
 *     [...]}]}, each file {"n":"name","s":size,"l":"link"} and each folder
 *     {"n":"name","e":[...]}; that of /v4/link/unlock {"link":"..."} (else
 *     "unlock has no link"; with "delayed" E_NETWORK "link is being
 *     prepared (delayed): try again shortly", with "streams" only
 *     E_PROTOCOL "the host offers streams only, no direct link"); that of
 *     /v4/magnet/upload {"magnets":[{"id":...,"ready":true|false}]}. The
 *     data of /v4/user is not read.
 *
 * ---- Transport -------------------------------------------------------
 *
 * The host's HTTP stack, installed with kelvor_set_io (the record type
 * kelvor_io is below). The library calls it only from inside an exported
 * call, on the caller's thread, one request at a time per calling thread;
 * a call may block for as long as the request takes. Calls on several
 * threads reach get, post and free at the same time, with the same ctx:
 * they must allow that (see "Threads").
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
 *   get may call back into this library only as "Threads" allows: the
 *   settings operations, kelvor_scrub and the queries work and leave the
 *   call in progress untouched; dispatch, registration, kelvor_reset,
 *   kelvor_set_io and the other calls that change shared state are
 *   refused with E_CONFIG.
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
 * keep the operation contract written there. They run on the calling
 * thread, on several threads at once, and may call back into the library
 * only as "Threads" allows. The conformance runner
 * (kelvor_conformance, or `kelvor conformance` of the tool) checks a record
 * against it; examples/handler/ is a template.
 *
 * ---- Threads ---------------------------------------------------------
 *
 * Any thread may call any function; calls on several threads run at the
 * same time. (Earlier the library was single-threaded by contract; a host
 * that serialises its calls sees no difference.)
 *
 * Each thread's own: the status code, the error text, the result and the
 * retired results. A thread reads what its own calls left, with the
 * lifetimes of "Status" and "Results" counted in its own calls; a call on
 * another thread never changes or frees them. kelvor_fake_io_last_url is
 * the calling thread's too. This state is made at a thread's first call
 * (through a POSIX thread key), freed when the thread ends, and freed for
 * every thread still running when the library is unloaded (dlclose). A
 * thread for which no memory is left reads E_CONFIG "out of memory" as its
 * status and stores no result.
 *
 * Shared by all threads: the registry (with the mirror records it holds),
 * the installed transport, the identifier seed and the fixture routes,
 * under one reader/writer lock.
 *   - Readers hold it for their whole call and run side by side: dispatch
 *     (kelvor_validate, kelvor_list, kelvor_stream_url, kelvor_download),
 *     kelvor_route, the registry queries, the fixture transport's requests
 *     and conformance runs.
 *   - Changes hold it alone: kelvor_register, kelvor_register_builtin,
 *     kelvor_legacy_mirror_register, kelvor_reset, kelvor_set_io,
 *     kelvor_set_http_io, kelvor_set_id_seed, kelvor_fake_io_load and
 *     kelvor_fake_io_reset.
 *     Each waits until the calls running when it starts have returned
 *     (readers that start while it waits may go first), so a dispatch
 *     never sees a half-made change: kelvor_reset waits for the dispatches
 *     in progress and then empties the registry.
 * No call takes a lock that an idle thread holds, and the status and
 * results of a thread are never locked. The fixture transport's call
 * counter counts the requests of all threads.
 *
 * The conformance runner is single-threaded: runs started on several
 * threads take their turns, one at a time (other calls go on meanwhile).
 *
 * Handlers and transports run on the calling thread, inside the call, and
 * so on several threads at once: a handler's functions and a transport's
 * get, post and free (request and free of the second form) must allow
 * concurrent calls, also with the same ctx
 * (keep the state of one request on the stack, guard what requests share).
 * The built-in clients, the fixture transport and the kelvor tool's
 * transport allow them. What dispatch remembers of a record's GETs for its
 * retries (see "Transport") belongs to that one call.
 *
 * Calls from inside an operation. While a handler's operation or a
 * transport function runs on a thread, the calls it makes back into the
 * library on that thread are of two kinds, stated at each function:
 *   - "allowed inside an operation": the settings operations
 *     (kelvor_settings_*), kelvor_scrub, kelvor_scrub_mask,
 *     kelvor_is_secret_key,
 *     kelvor_strerror, kelvor_version, kelvor_abi_version, kelvor_last_*,
 *     kelvor_result*, the registry, inventory, mirror-class and fixture
 *     queries, kelvor_inventory_json and kelvor_fake_handler. They work as
 *     they do outside and report to a status of the operation's own:
 *     inside it, kelvor_last_code, kelvor_last_error, kelvor_result and
 *     kelvor_result_len read what these inner calls left, and the outer
 *     call's status, error text, result and retired results stay as they
 *     were. The inner results follow the rules of "Results" among
 *     themselves and are freed when the operation returns.
 *   - "refused inside an operation": dispatch (kelvor_validate,
 *     kelvor_list, kelvor_stream_url, kelvor_download, kelvor_route),
 *     registration (kelvor_register, kelvor_register_builtin,
 *     kelvor_legacy_mirror_register), kelvor_reset, kelvor_set_io,
 *     kelvor_set_http_io, kelvor_set_id_seed, kelvor_fake_io_load,
 *     kelvor_fake_io_reset,
 *     kelvor_conformance and kelvor_conformance_ex. They change nothing
 *     and call no handler; they report E_CONFIG with the message
 *     "<function> called from inside a handler operation" (for example
 *     "kelvor_list called from inside a handler operation") to the
 *     operation's status, and those that return a status return E_CONFIG.
 *     The outer call then goes on normally.
 *
 * ---- Status ----------------------------------------------------------
 *
 * Every reporting call leaves a status code (kelvor_last_code) and, on
 * failure, a message (kelvor_last_error), both the calling thread's. Calls are of three kinds, stated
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
 * (kelvor_result, kelvor_result_len) for the calling thread. The host never
 * frees or writes it. A result pointer stays valid through the first following call that opens a
 * frame and is freed at the start of the second one; it can end earlier
 * only when nine further results are stored without a frame being opened
 * (kelvor_conformance, kelvor_inventory_json). The calls counted are those
 * of the same thread; a thread's results are freed when it ends. Copy a
 * result to keep it.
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
 *
 * Each export has an ELF symbol version: the 48 of the first interface are
 * at KELVOR_1.0, and every later minor version adds one version node
 * (KELVOR_1.1: kelvor_conformance_ex, kelvor_conformance_checks and
 * kelvor_scrub_mask; KELVOR_1.2: kelvor_set_http_io and kelvor_fake_http_io)
 * and raises KELVOR_VERSION_MINOR to its number, so library 1.N has every
 * export of the nodes KELVOR_1.0 to KELVOR_1.N; each function added after
 * the first interface says "Since KELVOR_1.N." at its declaration. The patch
 * number changes behaviour only, never the exports.
 *
 * What the ABI number promises: within one KELVOR_ABI_VERSION, exports and
 * types are only ever added, never changed or removed, so a library of a
 * newer minor version serves every host built with an older header of the
 * same ABI number. The reverse does not hold: a host built with this header
 * that may meet an older library of the same ABI number checks the loaded
 * version before it calls a function added since that version, by
 *   kelvor_abi_version() == KELVOR_ABI_VERSION and kelvor_version() at
 *   least "1.1.0" (compare the numbers, not the texts), or by
 *   looking the function up with dlsym() and calling it only when found.
 * A host linked directly against such a function does not start on an
 * older library at all: the dynamic loader refuses it (glibc: "version
 * `KELVOR_1.1' not found"). A different KELVOR_ABI_VERSION is a different
 * interface: a host is rebuilt against it.
 *
 * ---- Ownership -------------------------------------------------------
 *
 * Handler records and transport records belong to whoever registered or
 * installed them; the library stores their pointers and never copies them,
 * so they must outlive their registration. Texts passed in are only read
 * during the call. Texts a transport hands to the library are released
 * with that transport's free member.
 *
 * ---- Example ---------------------------------------------------------
 *
 * A complete host of the settings-only records (examples/host.c, installed
 * with the development files, adds a transport and the Jellyfin client):
 *
 *   #include <stdio.h>
 *   #include <kelvor.h>
 *
 *   int main(void) {
 *     kelvor_register_builtin();
 *     if (kelvor_validate("{\"RuntimeType\":\"DEBRIDSETTINGS\"}") != KELVOR_OK) {
 *       fprintf(stderr, "%s\n", kelvor_last_error());
 *       return 1;
 *     }
 *     printf("%s\n", kelvor_result());   // {"RuntimeType":...,"ID":"..."}
 *     return 0;
 *   }
 *
 * Built with: cc host.c $(pkg-config --cflags --libs kelvor)
 */
#ifndef KELVOR_H
#define KELVOR_H

#include <stddef.h>
#include <stdint.h>

/* Version of this header; kelvor_version() gives the text of the library
 * actually loaded. The minor version is the newest symbol version node the
 * header declares (1.2.0: KELVOR_1.2). KELVOR_VERSION_NUMBER is 0xMMmmpp
 * (major, minor, patch), comparable with < and >, e.g.
 * #if KELVOR_VERSION_NUMBER >= 0x010200 for the functions since KELVOR_1.2. */
#define KELVOR_VERSION_MAJOR 1
#define KELVOR_VERSION_MINOR 2
#define KELVOR_VERSION_PATCH 0
#define KELVOR_VERSION_NUMBER \
  ((KELVOR_VERSION_MAJOR << 16) | (KELVOR_VERSION_MINOR << 8) | KELVOR_VERSION_PATCH)
#define KELVOR_VERSION_STRING "1.2.0"
/* The interface revision of this header: a host needs kelvor_abi_version()
 * of the loaded library equal to it, and a library at least as new as the
 * functions it calls (see "Names and versions" at the top). */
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
   * missing keys such as APIKey, a document past its key limit: "validate:
   * too many keys (4096 at most)", a folder item given to stream_url), no
   * handler registered for the RuntimeType, a refused registration, and
   * also memory exhaustion ("out of memory"). */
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
 * written under "Transport" at the top of kelvor.h (kelvor(3)). err may be NULL in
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
 * written in the overview part "Transport, second form" (kelvor(3)).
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
 * kelvor_reset (which returns only after the dispatches that use them on
 * other threads have returned).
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
 * through io->free. It runs on the calling thread and may run on several
 * threads at once; it may call back into the library only as "Threads" at
 * the top of kelvor.h (kelvor(3)) allows (the settings operations work, a
 * nested dispatch is refused).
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

/*
 * What the library is and what the latest call of this thread left: its
 * status code, its message and its result. None of these functions changes
 * the status.
 *
 * Return value:
 * kelvor_version: "1.2.0", a constant text. kelvor_abi_version: 1.
 * kelvor_last_code: the status code (0 or a negative KELVOR_E_* value).
 * kelvor_last_error: the message, "" after a success; never NULL.
 * kelvor_result: the result text, "" when there is none; never NULL.
 * kelvor_result_len: its length in bytes, 0 when there is none.
 * kelvor_strerror: "ok", "auth", "not found", "rate limited", "network",
 * "protocol", "not supported", "write refused", "config", "buffer too
 * small" for 0 to -9, "unknown" for any other value.
 *
 * Errors:
 * None: these are queries; they never fail and never set a status.
 *
 * Threads:
 * Any thread may call them at any time, also from inside a handler
 * operation or a transport function. kelvor_last_code, kelvor_last_error,
 * kelvor_result and kelvor_result_len answer for the calling thread: the
 * status and result are per thread, so a call on one thread never changes
 * what another reads. kelvor_version, kelvor_abi_version and
 * kelvor_strerror give constants.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   int major = 0, minor = 0;
 *   if (kelvor_abi_version() != KELVOR_ABI_VERSION ||
 *       sscanf(kelvor_version(), "%d.%d", &major, &minor) != 2)
 *     return 1;
 *   // kelvor_conformance_ex exists from 1.1 on.
 *   printf("kelvor %s%s\n", kelvor_version(),
 *          major > 1 || minor >= 1 ? " with kelvor_conformance_ex" : "");
 *   if (kelvor_register(NULL) != KELVOR_OK)
 *     printf("%d (%s): %s\n", (int)kelvor_last_code(),
 *            kelvor_strerror(kelvor_last_code()), kelvor_last_error());
 *   return 0;
 * }
 */

/* "1.2.0": the library's version, equal to KELVOR_VERSION_STRING of the
 * header it was built with. Constant, valid for the life of the library.
 * Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_version(void);
/* 1: the interface revision of the library, KELVOR_ABI_VERSION of the
 * header it was built with. Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_abi_version(void);
/* Status code of the calling thread's latest reporting call; 0 before its
 * first. Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_last_code(void);
/* Message of the calling thread's latest failure (never NULL; empty after a
 * success). The buffer is the thread's and changes with its next reporting
 * call. Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_last_error(void);
/* The calling thread's current result text, or "" when there is none
 * (never NULL). Lifetime: see "Results" at the top of kelvor.h
 * (kelvor(3)). Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_result(void);
/* Length in bytes of the calling thread's current result (it may hold NUL
 * bytes); 0 if none. Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_result_len(void);
/* Text of a status code: "ok", "auth", ..., "buffer too small"; "unknown"
 * for any other value. Constant, valid for the life of the library.
 * Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_strerror(int32_t code);

/* ---- Registry ---------------------------------------------------------- */

/*
 * The handler records dispatch chooses from (at most 64, in registration
 * order), the installed transport and the identifier seed.
 *
 * Return value:
 * kelvor_register and kelvor_register_builtin: 0, or KELVOR_E_CONFIG.
 * kelvor_count: 0 to 64. kelvor_runtime_type: the record's runtime type, ""
 * for a bad index. kelvor_caps: the record's caps, -1 for a bad index.
 * kelvor_find: an index, or -1. kelvor_alias_count: 1. kelvor_alias_from
 * and kelvor_alias_to: "ONEDRIVEB" and "ONEDRIVE" for index 0, "" for any
 * other. kelvor_reset, kelvor_set_io and kelvor_set_id_seed return nothing.
 *
 * Errors:
 * KELVOR_E_CONFIG, from kelvor_register (and kelvor_register_builtin and
 * kelvor_legacy_mirror_register through it), with the first that applies:
 *   "register: NULL handler"
 *   "register: runtime_type must be 1-64 printable non-space bytes"
 *   "register: T: unknown capability bits 0xN" (the bits above 0x3F)
 *   "register: T: a declared capability has no function"
 *   "register: T: this handler is already registered"
 *   "register: registry full (64)"
 * where T is the record's runtime type. The queries never fail.
 *
 * Threads:
 * The registry, the installed transport and the identifier seed are shared
 * by all threads. kelvor_register, kelvor_register_builtin, kelvor_reset,
 * kelvor_set_io, kelvor_set_http_io and kelvor_set_id_seed may be called
 * from any thread and are serialized against running calls: a dispatch
 * sees the registry and transport of its start to its end, and
 * kelvor_reset waits for running calls to finish. From inside a handler
 * operation or a transport function registration, kelvor_reset,
 * kelvor_set_io, kelvor_set_http_io and kelvor_set_id_seed are refused with
 * KELVOR_E_CONFIG "<name> called from inside a handler operation". The
 * queries may be called from any thread at any time, also from inside an
 * operation.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   kelvor_register_builtin();                 // DEBRIDSETTINGS, MEDIASERVERSETTINGS
 *   kelvor_register(kelvor_fake_handler(0));   // JELLYFIN
 *   kelvor_register(kelvor_fake_handler(1));   // ALLDEBRID
 *   for (int32_t i = 0; i < kelvor_count(); i++)
 *     printf("%d %s caps=0x%x\n", (int)i, kelvor_runtime_type(i),
 *            (unsigned)kelvor_caps(i));
 *   if (kelvor_register(kelvor_fake_handler(0)) != KELVOR_OK)
 *     printf("%s\n", kelvor_last_error());   // ... is already registered
 *   kelvor_reset();
 *   return kelvor_count() == 0 ? 0 : 1;
 * }
 */

/* Registers a record (clears the status). Checks, in order: NULL record;
 * runtime_type 1-64 printable non-space UTF-8 bytes; no caps bit above
 * 0x3F; a function for each declared capability; not already registered;
 * at most 64 records. Returns 0 or E_CONFIG with the message.
 * Any thread; waits for running calls; refused inside an operation. */
KELVOR_API int32_t kelvor_register(const kelvor_handler *h);
/* Empties the registry, removes the transport, leaves seeded identifier
 * mode, and opens a frame. Fixture routes and mirror records are kept.
 * Any thread; waits for the dispatches running on other threads, which
 * finish with the records they found; refused inside an operation. */
KELVOR_API void kelvor_reset(void);
/* Query: number of registered records (0-64). Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_count(void);
/* Query: runtime type of the record at index, or "" for a bad index.
 * Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_runtime_type(int32_t index);
/* Query: caps of the record at index, or -1 for a bad index. Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_caps(int32_t index);
/* Query: index of the first record of that runtime type, or -1 (NULL too).
 * "ONEDRIVEB" falls back to the first "ONEDRIVE" record when no record is
 * registered under "ONEDRIVEB" itself. Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_find(const char *runtime_type);
/* Query: the alias table: one entry, "ONEDRIVEB" -> "ONEDRIVE". Bad indexes
 * give "". Constant. Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_alias_count(void);
KELVOR_API const char *kelvor_alias_from(int32_t index);
KELVOR_API const char *kelvor_alias_to(int32_t index);
/* Leaves the status alone but changes state: installs the transport (NULL
 * removes it; dispatch then uses a null transport whose requests all fail).
 * Not copied. Read once at the start of each dispatch, so a change takes
 * effect at the next call: a dispatch running on another thread keeps the
 * transport it read, and the call waits until it has returned, so a
 * replaced record may be released once kelvor_set_io returns.
 * Any thread; waits for running calls; refused inside an operation. */
KELVOR_API void kelvor_set_io(const kelvor_io *io);
/* Since KELVOR_1.2. Leaves the status alone but changes state: installs the
 * transport of the second form (NULL removes it). While one is installed,
 * every request of the built-in clients goes through it, with their keys in
 * headers and none in a URL; handlers still receive a kelvor_io record, of
 * the first form: the one installed with kelvor_set_io when there is one,
 * else one the library builds over this transport (its get and post become
 * requests of this transport). A record whose size does not cover the
 * members up to free, or whose request is NULL, counts as NULL. Not copied;
 * read once at the start of each dispatch, and installed the same way as
 * kelvor_set_io: a dispatch running on another thread keeps the transport
 * it read, and the call waits until it has returned. Its request and free
 * are called on several threads at once (see "Threads").
 * Any thread; waits for running calls; refused inside an operation. */
KELVOR_API void kelvor_set_http_io(const kelvor_http_io *io);
/* Leaves the status alone but changes state: makes generated identifiers a
 * fixed sequence from this seed (restarted by each call), until
 * kelvor_reset. The sequence is shared: dispatches on several threads take
 * its identifiers in the order they ask for them.
 * Any thread; waits for running calls; refused inside an operation. */
KELVOR_API void kelvor_set_id_seed(uint64_t seed);
/* Registers the settings-only records "DEBRIDSETTINGS" and
 * "MEDIASERVERSETTINGS" when no record of that runtime type is registered;
 * each registration made clears the status (kelvor_register), and with none
 * made the status is left alone. Returns 0 or E_CONFIG (registry full).
 * Both records are registered in one step. Any thread; waits for running calls; refused inside an operation. */
KELVOR_API int32_t kelvor_register_builtin(void);

/* ---- Dispatch (each opens a frame) ------------------------------------ */
/* Any thread, side by side with the dispatches of other threads; a call
 * that changes the registry or the transport waits until they return.
 * Refused inside an operation. */

/*
 * The four operations of a settings document's handlers, and the route
 * query that tells which records a document reaches. The document is
 * parsed once; the records of its RuntimeType are called in registration
 * order until one answers; a successful answer is checked (see "List
 * items" in kelvor(3) for list) and stored as the result.
 *
 * Return value:
 * kelvor_validate, kelvor_list, kelvor_stream_url and kelvor_download: 0
 * with the answer as the result, or a negative status code with no result.
 * kelvor_route: the number of matching records (at least 1), or
 * KELVOR_E_CONFIG.
 *
 * Errors:
 * KELVOR_E_CONFIG
 *   "OP: settings: REASON" (the document does not parse; REASON as in
 *   kelvor-settings(3)), "OP: settings have no RuntimeType", "OP:
 *   RuntimeType longer than 64 bytes", "OP: no handler registered for
 *   RuntimeType 'T'", "OP: entry JSON is empty", "OP: config JSON is
 *   empty", "validate: too many keys (4096 at most)" (the completed
 *   document would exceed the key limit), "out of memory", and a handler's
 *   own E_CONFIG such as "JELLYFIN.list: config: FullUrl is empty:
 *   validate first" or "JELLYFIN.stream_url: config: entry is a folder,
 *   not a file". kelvor_route: "route: settings: REASON", "route: settings
 *   have no RuntimeType", "route: no handler registered for this
 *   RuntimeType".
 * KELVOR_E_NOTSUPPORTED
 *   "OP: no handler for RuntimeType 'T' supports OP": the runtime type has
 *   records, but none offers the operation or each one declined it.
 * KELVOR_E_PROTOCOL
 *   An answer that broke its contract: "T.OP: handler output is not JSON",
 *   "T.list: item N: REASON" (REASON such as "item has no name"), "T.OP:
 *   handler wrote past its buffer (cap N)", "T.OP: handler returned an
 *   undefined code N", "T.validate: output is not a settings object:
 *   REASON", or a handler's own E_PROTOCOL.
 * KELVOR_E_BUFFER
 *   "T.OP: output larger than 8388608 bytes".
 * KELVOR_E_AUTH, KELVOR_E_NOTFOUND, KELVOR_E_RATELIMIT, KELVOR_E_NETWORK,
 * KELVOR_E_WRITE
 *   The handler's code, as "T.OP: TEXT" or "T.OP: TEXT: MESSAGE" (TEXT of
 *   kelvor_strerror, MESSAGE the handler's, see kelvor-clients(3) for the
 *   built-in clients'), with every secret of the document written "***".
 * OP is the operation ("validate", "list", "stream_url", "download"), T the
 * record's runtime type.
 *
 * Threads:
 * Any thread may dispatch, and calls on different threads run at the same
 * time, each with its own status and result. The handler and the transport
 * run on the calling thread, inside the call. From inside a handler
 * operation or a transport function, a dispatch and kelvor_route are
 * refused with KELVOR_E_CONFIG "<name> called from inside a handler
 * operation".
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   char doc[1024];
 *   kelvor_register(kelvor_fake_handler(0));
 *   // A stand-in server: every URL answers with a Version and one item.
 *   kelvor_fake_io_load("{\"*\":{\"code\":200,\"body\":\"{\\\"Version\\\":"
 *                       "\\\"10.9.11\\\",\\\"Items\\\":[{\\\"Name\\\":\\\"Sintel\\\","
 *                       "\\\"Id\\\":\\\"m3\\\"}]}\"}}");
 *   kelvor_set_io(kelvor_fake_io());
 *   if (kelvor_validate("{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":"
 *                       "\"10.0.0.5\",\"APIKey\":\"k3y\"}") != KELVOR_OK) {
 *     fprintf(stderr, "%s\n", kelvor_last_error());
 *     return 1;
 *   }
 *   snprintf(doc, sizeof doc, "%s", kelvor_result());   // keep the document
 *   if (kelvor_list(doc, "") != KELVOR_OK) return 1;
 *   printf("list -> %s\n", kelvor_result());
 *   if (kelvor_stream_url(doc, "{\"id\":\"m3\",\"folder\":false}") != KELVOR_OK)
 *     return 1;
 *   printf("stream_url -> %s\n", kelvor_result());
 *   return 0;
 * }
 */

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
 * when no record matched). Any thread; refused inside an operation. */
KELVOR_API int32_t kelvor_route(const char *settings_json);

/* ---- Settings documents (each opens a frame) -------------------------- */

/*
 * Reading and editing a settings document without a handler. Every
 * document given is parsed strictly (a flat JSON object of string, number,
 * true, false and null members, at most 8388608 bytes and 4096 keys).
 * Documents returned are canonical: no whitespace, document order, every
 * non-null value a JSON string. All return 0 or E_CONFIG unless stated.
 *
 * Return value:
 * kelvor_settings_normalize, kelvor_settings_redact, kelvor_settings_keys,
 * kelvor_settings_set, kelvor_settings_remove and kelvor_settings_merge: 0
 * with the result, or KELVOR_E_CONFIG. kelvor_settings_get: 0 with the
 * value as the result, KELVOR_E_NOTFOUND or KELVOR_E_CONFIG.
 * kelvor_settings_count: the number of entries, or KELVOR_E_CONFIG.
 * kelvor_settings_has: 1 or 0, or KELVOR_E_CONFIG.
 *
 * Errors:
 * KELVOR_E_CONFIG
 *   "LABEL: REASON" when a document does not parse, LABEL the function's
 *   ("normalize", "redact", "count", "keys", "has", "get", "set",
 *   "remove", "merge base", "merge delta") and REASON one of "settings
 *   are NULL", "settings too large", "settings are not valid UTF-8",
 *   "settings are empty (no dictionary)", "settings must be a JSON
 *   object", "expected a quoted key", "unterminated string", "bad escape",
 *   "bad \u escape", "expected ':'", "expected a value", "bad number",
 *   "nested object/array values are not settings (C# throws too)", "bad
 *   value", "too many keys or out of memory", "expected ',' or '}'",
 *   "trailing characters after the settings object", "out of memory";
 *   "has: NULL key", "get: NULL key", "remove: NULL key", "set: key/value
 *   must be non-NULL UTF-8", "set: too many keys or out of memory",
 *   "merge: too many keys or out of memory", "out of memory".
 * KELVOR_E_NOTFOUND
 *   kelvor_settings_get: "get: key 'K' is absent", "get: key 'K' is null".
 *
 * Threads:
 * Any thread may call them at any time. From inside a handler operation or
 * a transport function they work too, and leave the status and result of
 * the call in progress alone.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   char doc[256];
 *   if (kelvor_settings_set("{\"RuntimeType\":\"JELLYFIN\"}", "APIKey", "k3y") !=
 *       KELVOR_OK)
 *     return 1;
 *   snprintf(doc, sizeof doc, "%s", kelvor_result());
 *   if (kelvor_settings_get(doc, "APIKey") == KELVOR_OK)
 *     printf("APIKey is %s\n", kelvor_result());
 *   if (kelvor_settings_get(doc, "ServerUrl") == KELVOR_E_NOTFOUND)
 *     printf("%s\n", kelvor_last_error());   // get: key 'ServerUrl' is absent
 *   if (kelvor_settings_redact(doc) == KELVOR_OK)
 *     printf("%s\n", kelvor_result());   // {"RuntimeType":"JELLYFIN","APIKey":"***"}
 *   return kelvor_settings_count(doc) == 2 ? 0 : 1;
 * }
 */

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

/*
 * Which keys hold secrets, and a text with a document's secrets masked: the
 * same rules that keep secrets out of the library's own messages.
 *
 * Return value:
 * kelvor_is_secret_key: 1 or 0. kelvor_scrub: 0 with the masked text as the
 * result, or KELVOR_E_CONFIG.
 *
 * Errors:
 * KELVOR_E_CONFIG, from kelvor_scrub: "scrub: REASON" when the document does
 * not parse (REASON as in kelvor-settings(3), "scrub: settings are NULL"
 * for a NULL document), "out of memory". kelvor_is_secret_key never fails.
 *
 * Threads:
 * Any thread may call these at any time, also from inside a handler
 * operation or a transport function. The status, error text and result
 * they read are those of the calling thread's latest call.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   const char *doc = "{\"RuntimeType\":\"JELLYFIN\",\"APIKey\":\"s3cr3t\"}";
 *   printf("APIKey %d, ServerUrl %d\n", (int)kelvor_is_secret_key("APIKey"),
 *          (int)kelvor_is_secret_key("ServerUrl"));
 *   if (kelvor_scrub("GET /Items?ApiKey=s3cr3t failed", doc) != KELVOR_OK) return 1;
 *   printf("%s\n", kelvor_result());   // GET /Items?ApiKey=*** failed
 *   return 0;
 * }
 */

/* Query: 1 when the key names a secret (password, token, APIKey, ...).
 * Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_is_secret_key(const char *key);
/* Opens a frame. Result: text with every secret value of the settings
 * replaced by "***", in each form it can take in a text: its characters each
 * as themselves, percent-encoded once or twice (either hex case, "+" for a
 * space) or JSON-escaped (\/, \uXXXX in either case, also then
 * percent-encoded), in any mix; and the whole value as the hex digits of its
 * bytes or base64 (standard or URL-safe, at any byte alignment, as inside an
 * HTTP Basic "user:key"). Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_scrub(const char *text, const char *settings_json);
/* Since KELVOR_1.1. kelvor_scrub with mask written in place of "***" (mask
 * NULL: "***"); the same frame, result and failures. Any thread; allowed
 * inside an operation. */
KELVOR_API int32_t kelvor_scrub_mask(const char *text, const char *settings_json,
                                     const char *mask);

/* ---- Built-in clients ---------------------------------------------------- */

/*
 * The Jellyfin and AllDebrid clients, handed out as handler records for
 * kelvor_register. Each reaches its service only through the transport the
 * host installs (kelvor_set_io); what each reads from a settings document,
 * the list items it writes and what its server must answer follow.
 *
 * Return value:
 * kelvor_fake_handler: the record for 0 (Jellyfin) and 1 (AllDebrid), NULL
 * for any other number.
 *
 * Errors:
 * kelvor_fake_handler never fails. The clients' messages reach the host
 * through dispatch as "T.OP: TEXT: MESSAGE" (kelvor-dispatch(3)):
 *   JELLYFIN.validate: config "ServerUrl is empty", "ServerPort is not a
 *     port number", "ServerUrl path is not a plain URL path", "server
 *     answered only over http, not https"; the probe's code with "server
 *     did not answer /System/Info/Public"; protocol "no Version in
 *     /System/Info/Public".
 *   JELLYFIN.list: config "FullUrl is empty: validate first"; not found
 *     "folder not found", "no such folder"; the request's code with "Items
 *     request failed"; protocol "Items is not an array".
 *   JELLYFIN.stream_url: config "FullUrl is empty", "entry is a folder,
 *     not a file"; not found "entry has no id".
 *   ALLDEBRID.*: config "APIKey is empty"; the request's code with
 *     "user request failed", "magnet/status failed", "magnet/files
 *     failed", "link/unlock failed", "magnet/upload failed" or
 *     "magnet/delete failed" (protocol "... retired by the service
 *     (DISCONTINUED)" when the service retired the request and no POST
 *     replaced it); list: not found "no such folder", protocol "magnets is
 *     not an array"; stream_url: config "entry is a folder, not a file",
 *     not found "entry has no locator", protocol "unlock has no link";
 *     download: config "config has no Link", "Link too long", not found
 *     "not instantly available (kept)", "not instantly available
 *     (deleted, KeepInstantOnly)", protocol "ready magnet has no links",
 *     "upload has no magnet id".
 *   Any client: config "settings are not a JSON object", "out of memory".
 * The HTTP statuses map as written under "Transport" in kelvor(3).
 *
 * Threads:
 * kelvor_fake_handler may be called from any thread at any time. The
 * records are constant and may serve calls on several threads at once;
 * each request goes out on the calling thread through the transport.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   const kelvor_handler *h;
 *   for (int32_t i = 0; (h = kelvor_fake_handler(i)) != NULL; i++) {
 *     printf("%s caps=0x%x\n", h->runtime_type, (unsigned)h->caps);
 *     kelvor_register(h);
 *   }
 *   // Without a transport every request fails: E_NETWORK.
 *   if (kelvor_list("{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k\"}", "") !=
 *       KELVOR_E_NETWORK)
 *     return 1;
 *   printf("%s\n", kelvor_last_error());   // ALLDEBRID.list: network: ...
 *   return 0;
 * }
 */

/* Query: the built-in clients. 0 gives the Jellyfin record ("JELLYFIN",
 * caps 0x33), 1 the AllDebrid record ("ALLDEBRID", caps 0x27), anything
 * else NULL. Library-owned, constant; register them with kelvor_register.
 * They are the complete clients; the name is historical (see "Order of
 * calls" at the top of kelvor.h, kelvor(3)). The clients may be called on
 * several threads at once. Any thread; allowed inside an operation. */
KELVOR_API const kelvor_handler *kelvor_fake_handler(int32_t which);

/* ---- Runtime-type inventory ------------------------------------------ */

/*
 * The constant table of the 33 runtime types the application's legacy
 * handler layer knew, with their status and legacy classes.
 *
 * Return value:
 * kelvor_inventory_count: 33. kelvor_inventory_find: a row, or -1.
 * kelvor_inventory_field: the cell, "" for a bad row or field name.
 * kelvor_inventory_json: 0 with the table as the result, or
 * KELVOR_E_CONFIG.
 *
 * Errors:
 * KELVOR_E_CONFIG "out of memory", from kelvor_inventory_json only; the
 * queries never fail.
 *
 * Threads:
 * Any thread may call them at any time, also from inside a handler
 * operation or a transport function; the table is constant.
 * kelvor_inventory_json stores its result for the calling thread.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   int32_t row = kelvor_inventory_find("JELLYFIN");
 *   if (row < 0) return 1;
 *   printf("%d types; JELLYFIN: %s\n", (int)kelvor_inventory_count(),
 *          kelvor_inventory_field(row, "status"));
 *   if (kelvor_inventory_json() != KELVOR_OK) return 1;
 *   printf("%d bytes of JSON\n", (int)kelvor_result_len());
 *   return 0;
 * }
 */

/* Query: 33. */
KELVOR_API int32_t kelvor_inventory_count(void);
/* Query: row of that exact runtime type, or -1 (no alias resolution). */
KELVOR_API int32_t kelvor_inventory_find(const char *runtime_type);
/* Query: a cell ("runtime_type", "status", "repo", "row", "legacy_class",
 * "legacy_caps", "ios", "uwp", "note"), or "" for a bad index or name.
 * Constant, valid for the life of the library. */
KELVOR_API const char *kelvor_inventory_field(int32_t index, const char *field);
/* Clears the status; stores the table as a JSON array (no frame opened).
 * Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_inventory_json(void);

/* ---- Legacy mirrors ------------------------------------------------------ */

/*
 * Records that stand in for the legacy handler classes of the iOS (0) or
 * UWP (1) build, answering as those classes did.
 *
 * Return value:
 * kelvor_legacy_mirror_register: the number of records registered (29 for
 * iOS, 25 for UWP), or a negative status code at the first refusal.
 * kelvor_legacy_mirror_class: a class name, "" for a bad platform or index.
 *
 * Errors:
 * KELVOR_E_CONFIG, from kelvor_legacy_mirror_register: "mirror: platform must
 * be 0 (iOS) or 1 (UWP)", and the refusals of kelvor_register
 * (kelvor-registry(3)), such as "register: registry full (64)"; the records
 * registered before the refusal stay registered.
 *
 * Threads:
 * kelvor_legacy_mirror_register registers as kelvor_register does: from any
 * thread, serialized against running calls, refused from inside a handler
 * operation or a transport function. kelvor_legacy_mirror_class may be
 * called from any thread at any time.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   int32_t n = kelvor_legacy_mirror_register(0);
 *   if (n < 0) {
 *     fprintf(stderr, "%s\n", kelvor_last_error());
 *     return 1;
 *   }
 *   printf("%d iOS mirrors, the first %s\n", (int)n, kelvor_legacy_mirror_class(0, 0));
 *   kelvor_reset();
 *   return 0;
 * }
 */

/* Registers the mirror records of a platform (0 iOS: 29, 1 UWP: 25), each
 * through kelvor_register, so each registration clears the status. Returns
 * the count, or a negative status code at the first refusal (earlier rows
 * stay registered). The records are filled and registered in one step.
 * Any thread; waits for running calls; refused inside an operation. */
KELVOR_API int32_t kelvor_legacy_mirror_register(int32_t platform);
/* Query: class name of the index-th mirror of a platform, or "". Constant.
 * Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_legacy_mirror_class(int32_t platform, int32_t index);

/* ---- Fixture transport -------------------------------------------------- */

/*
 * A transport answered from a table of routes, for tests and for the
 * conformance runner: install it with kelvor_set_io(kelvor_fake_io()) or
 * pass it to kelvor_conformance.
 *
 * Return value:
 * kelvor_fake_io: the constant record. kelvor_fake_io_load: 0, or
 * KELVOR_E_CONFIG. kelvor_fake_io_calls: the calls answered since the last
 * reset. kelvor_fake_io_last_url: the last URL asked for, "" before the
 * first. kelvor_fake_io_reset returns nothing.
 *
 * Errors:
 * KELVOR_E_CONFIG, from kelvor_fake_io_load: "fake io: NULL routes", "fake
 * io: routes must be a JSON object", "out of memory"; the routes loaded
 * before stay. The other functions never fail.
 *
 * Threads:
 * The routes and the call counter are shared by all threads; the last URL
 * is the calling thread's (kelvor_fake_io_reset empties it for every
 * thread). kelvor_fake_io_load and kelvor_fake_io_reset may be called from any
 * thread and are serialized against running calls; from inside a handler
 * operation or a transport function they are refused with KELVOR_E_CONFIG
 * "<name> called from inside a handler operation". The record's get and
 * post may run on several threads at once.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   const kelvor_io *io = kelvor_fake_io();
 *   char *body = NULL, *err = NULL;
 *   int64_t status = 0;
 *   if (kelvor_fake_io_load("{\"http://h/a\":{\"code\":200,\"body\":\"hi\"},"
 *                           "\"*\":{\"code\":404}}") != KELVOR_OK)
 *     return 1;
 *   if (io->get(io->ctx, "http://h/a", &body, &status, &err) != 0) return 1;
 *   printf("%d %s; %d call(s), the last to %s\n", (int)status, body,
 *          (int)kelvor_fake_io_calls(), kelvor_fake_io_last_url());
 *   io->free(io->ctx, body);
 *   kelvor_fake_io_reset();
 *   return 0;
 * }
 */

/* Query: the constant fixture transport, answered from the loaded routes.
 * While the routes hold a header rule (see kelvor_fake_http_io) the
 * built-in clients given this record use its second form: keys in headers.
 * Its get and post may be called on any thread, also at the same time and
 * from inside an operation; they read the routes under the shared lock.
 * Any thread; allowed inside an operation. */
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
 * kelvor_set_http_io or wraps it. Valid for the life of the library. Its
 * request may be called on any thread, also at the same time.
 * Any thread; allowed inside an operation. */
KELVOR_API const kelvor_http_io *kelvor_fake_http_io(void);
/* Clears the status. Loads a JSON object of routes ({"url": {"code": 200,
 * "body": "...", "fail": "..."}, "*": {...}}). 0 or E_CONFIG; a failed load
 * keeps the previous routes.
 * A route may also hold "posts": [{"request_body": "...", "code": ...,
 * "body": "...", "fail": "..."}, ...]: a POST to that route (arg1 the request
 * body as const char *, NULL for none; arg2 its length) is answered by the
 * first element whose "request_body" equals the request body byte for byte,
 * and by the route's own members when none does. A GET never reads "posts".
 * Any thread; waits for running calls; refused inside an operation. */
KELVOR_API int32_t kelvor_fake_io_load(const char *routes_json);
/* Leaves the status alone but changes state: drops the routes, zeroes the
 * call counter and the last URL of every thread. Any thread; waits for running calls; refused inside an operation. */
KELVOR_API void kelvor_fake_io_reset(void);
/* Query: GET and POST calls answered since the last reset, on all threads.
 * Any thread; allowed inside an operation. */
KELVOR_API int32_t kelvor_fake_io_calls(void);
/* Query: the last URL the calling thread requested, cut to 2047 bytes ("" after
 * a reset on any thread). The pointer is the thread's, valid while the
 * thread lives; its content changes with every request the thread makes.
 * Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_fake_io_last_url(void);

/* ---- Conformance --------------------------------------------------------- */

/*
 * The conformance runner: drives a handler record through a fixed series of
 * checks (C1 to C13) and reports each as a line of text. The same runner
 * serves `kelvor conformance` of the tool, kelvor(1).
 *
 * Return value:
 * kelvor_conformance and kelvor_conformance_ex: the number of failed checks
 * (0 or more, with the status 0 and the report as the result), or
 * KELVOR_E_CONFIG when the run could not start. kelvor_conformance_checks:
 * a constant JSON text.
 *
 * Errors:
 * KELVOR_E_CONFIG "out of memory". A failed check is no error: it is
 * counted in the return value and named in the report, and the error text
 * reads "conformance: N failures" ("conformance: 1 failure" for one) while
 * kelvor_last_code() stays 0. kelvor_conformance_checks never fails.
 *
 * Threads:
 * One run at a time: runs on several threads are serialized, and a run
 * holds the registry, the transport and the fixture routes for its whole
 * length. From inside a handler operation or a transport function a run is
 * refused with KELVOR_E_CONFIG "<name> called from inside a handler
 * operation". kelvor_conformance_checks may be called from any thread at
 * any time.
 *
 * Example:
 * #include <stdio.h>
 * #include <kelvor.h>
 *
 * int main(void) {
 *   kelvor_conformance_options opts = {sizeof opts, KELVOR_CONFORMANCE_FAIL_FAST,
 *                                      "C1,C2", NULL};
 *   int32_t failures = kelvor_conformance_ex(kelvor_fake_handler(1), NULL, NULL,
 *                                            NULL, NULL, &opts);
 *   if (failures < 0) return 1;
 *   printf("%s%d failure(s)\n", kelvor_result(), (int)failures);
 *   return 0;
 * }
 */

/* Clears the status. Runs the conformance checks on a handler (io NULL: the
 * installed transport, of the second form too, or the null transport; settings NULL: "{}"; entry or
 * config NULL: those checks are skipped). The report is stored as the result
 * (no frame opened). Returns the number of failures (the status stays 0, the
 * error text reads "conformance: N failures"), or E_CONFIG.
 * Any thread; runs take their turns, one at a time (the runner is
 * single-threaded); refused inside an operation. */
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
  uint32_t flags;   /* KELVOR_CONFORMANCE_* bits, or 0 for none */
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
 * "carries no secret" lines carry none.
 * Any thread; one run at a time, as kelvor_conformance; refused inside an
 * operation. */
KELVOR_API int32_t kelvor_conformance_ex(const kelvor_handler *h, const kelvor_io *io,
                                         const char *settings_json, const char *entry_json,
                                         const char *config_json,
                                         const kelvor_conformance_options *opts);

/* Since KELVOR_1.1. Query: the checks as a JSON array, one object per check
 * line kind in run order: {"id":"C1","title":"...","means":"...","fix":"..."}
 * (titles name the varying parts as <op>, <mode>, <expectation>). A static
 * text valid for the life of the library. Any thread; allowed inside an operation. */
KELVOR_API const char *kelvor_conformance_checks(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVOR_H */
