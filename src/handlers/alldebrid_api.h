// The AllDebrid client's shared pieces: the request URLs, the API key, one
// API call with its answer envelope, the link unlock, and the small JSON
// value tests and writers its four operations use.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/alloc.h"
#include "base/json_read.h"
#include "base/limits.h"
#include "handlers/client_json.h"
#include "handlers/toolkit.h"

namespace kelvor {

// The API requests the client sends, as GETs. The magnet list speaks the
// API's revision 4.1 (the service retired the list of revision 4); the other
// requests speak revision 4. A request with parameters that the service
// answers DISCONTINUED (it has retired the GET form) is sent once more as a
// POST, the parameters in a form body, agent and key still in the query.
enum class ad_request {
  user,        // the account behind the key
  status_all,  // every magnet of the account
  upload,      // adds a magnet or link (text argument)
  files,       // the files tree of one magnet (id argument)
  remove,      // deletes one magnet (id argument)
  unlock,      // direct link of a hoster link (text argument)
};

// A request URL: in the fixed buffer when the request has a length bound
// (longer URLs are cut there), on the heap for the unbounded link unlock.
struct ad_url_text {
  char fixed[k_alldebrid_long_url];
  heap_text heap;
  const char *get() const { return heap ? heap.get() : fixed; }
};

// One operation's way to the API. Through a transport that carries headers
// the key goes as "Authorization: Bearer KEY" and into no URL, and every
// request with parameters is a form POST from the first; through one that
// does not, the key is the query's apikey and requests are GETs (a POST only
// after DISCONTINUED, or for a link too long for a URL).
struct ad_client {
  const kelvor_io *io = nullptr;
  bool headers = false;
  heap_text key;     // first form: the percent-encoded key for the query
  heap_text bearer;  // second form: the Authorization header's value
  // Seconds the last answer's Retry-After asked to wait (a 429), else -1.
  int64_t retry_after = -1;
};

// Builds the URL of request r from the percent-encoded key and, as r needs
// it, the percent-encoded text or the magnet id. enc_key NULL: the URL for a
// transport that carries the key in a header, with no apikey, and with no
// length bound for the upload (its link goes in a POST body). False only
// when a heap URL cannot be allocated.
bool ad_url(ad_url_text &url, ad_request r, const char *enc_key, const char *enc_text, int64_t id);
// The same with the client's key, or none when it carries the key in a header.
bool ad_url(ad_url_text &url, ad_request r, const ad_client &c, const char *enc_text, int64_t id);

// The percent-encoded "APIKey" of the settings into *key. OK, or E_CONFIG
// with *key empty and *why the message: "APIKey is empty" (settings do not
// parse, key absent or empty) or "out of memory".
int32_t ad_key(const char *settings, heap_text *key, const char **why);

// Reads the "APIKey" of the settings into the client for the transport io.
// OK, or E_CONFIG with *why the message: "APIKey is empty" (settings do not
// parse, key absent or empty), "APIKey holds a control character" (no
// header can carry it) or "out of memory".
int32_t ad_open(const kelvor_io *io, const char *settings, ad_client *c, const char **why);

// What ad_call returns when the service answered DISCONTINUED and no POST
// replaced the GET; ad_failed reports it as E_PROTOCOL. Never a handler's
// result.
inline constexpr int32_t k_ad_retired = -100;

// What ad_call and ad_error_code return for an error code saying that the
// service refuses requests from the caller's network (a VPN or hosting
// address); ad_failed and ad_refused report it as E_NETWORK with
// k_ad_network_refused_text. Never a handler's result.
inline constexpr int32_t k_ad_network_refused = -101;
inline constexpr char k_ad_network_refused_text[] =
    "the service refuses requests from this network";

// Sends url and reads the answer envelope, whatever the HTTP status: the
// service sends its error envelope with 4xx statuses too. Whenever a body
// parsed, *doc owns it (on failures too). On OK *payload is the "data"
// member (NULL when missing); otherwise NULL, and the code is E_NETWORK when
// no answer arrived, the mapped error code of a failed envelope (a code the
// mapping does not know keeps the HTTP status's code when that is an
// error), the HTTP status's code or E_PROTOCOL for a body that is not an
// envelope, k_ad_retired, or E_CONFIG when a body could not be read for lack
// of memory (no other failure gives E_CONFIG).
// With the second form a request with parameters is posted at once, and a
// DISCONTINUED answer to it is final.
int32_t ad_call(ad_client &c, const char *url, json_doc *doc, yyjson_val **payload);

// Sends request r (with a text argument) as a POST at once, its parameters
// in a form body and agent and key in the query, as ad_call resends a GET
// the service retired; the URL has no length bound. As ad_call: E_NETWORK
// when no answer arrived, the status's code or E_PROTOCOL for an answer
// that is no envelope.
int32_t ad_post(ad_client &c, ad_request r, const char *enc_text, json_doc *doc,
                yyjson_val **payload);

// Reports a failed ad_call or ad_unlock of request r: E_CONFIG (memory ran
// out) as "out of memory", k_ad_retired as E_PROTOCOL saying the service
// retired the request, k_ad_network_refused as E_NETWORK with its text, any
// other code with the request's failure message (with the wait a rate
// limit named).
int32_t ad_failed(char *out, int32_t cap, ad_request r, int32_t rc, const ad_client &c);
// Reports a refusal the service sent for one magnet or link: rc with msg,
// or k_ad_network_refused as E_NETWORK with its text.
int32_t ad_refused(char *out, int32_t cap, const char *msg, int32_t rc);

// The status code of a failed answer's "error" value: its "code" mapped by
// the client's table of the service's error codes (alldebrid_api.cpp:
// AUTH_... E_AUTH; MAGNET_INVALID... and LINK_HOST_NOT_SUPPORTED
// E_NOTFOUND; NO_SERVER k_ad_network_refused; the temporary codes
// E_NETWORK), E_PROTOCOL for any other code or an error without one.
int32_t ad_error_code(yyjson_val *error);

// Unlocks one hoster link; as ad_call, and E_CONFIG with nothing sent when
// memory runs out while the URL is built (or the link is NULL).
int32_t ad_unlock(ad_client &c, const char *link, json_doc *doc, yyjson_val **payload);

// The direct link of an unlock payload: its "link" when that is a string
// (empty_ok: the empty string too; else it must be non-empty), with OK.
// Otherwise NULL with the code and message to report: E_NETWORK when the
// service is still preparing the link ("delayed"), E_PROTOCOL when the host
// offers streams only or the payload has no link.
int32_t ad_unlocked_link(yyjson_val *payload, bool empty_ok, yyjson_val **link, const char **msg);

}  // namespace kelvor
