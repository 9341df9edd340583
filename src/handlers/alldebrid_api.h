// The AllDebrid client's shared pieces: the request URLs, the API key, one
// API call with its answer envelope, the link unlock, and the small JSON
// value tests and writers its four operations use.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/alloc.h"
#include "base/json_read.h"
#include "handlers/json_rules.h"
#include "handlers/toolkit.h"

namespace kelvor {

// The API requests the client sends, all GETs. The magnet list speaks the
// API's revision 4.1 (the service retired the list of revision 4); the other
// requests speak revision 4.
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
  char fixed[4096];
  heap_text heap;
  const char *get() const { return heap ? heap.get() : fixed; }
};

// Builds the URL of request r from the percent-encoded key and, as r needs
// it, the percent-encoded text or the magnet id. False only when the heap
// URL of the link unlock cannot be allocated.
bool ad_url(ad_url_text &url, ad_request r, const char *enc_key, const char *enc_text, int64_t id);

// The percent-encoded "APIKey" of the settings into *key. OK, or E_CONFIG
// with *key empty and *why the message: "APIKey is empty" (settings do not
// parse, key absent or empty) or "out of memory".
int32_t ad_key(const char *settings, heap_text *key, const char **why);

// Sends url and reads the answer envelope. Whenever the body parsed, *doc
// owns it (on failures too). On OK *payload is the "data" member (NULL when
// missing); otherwise NULL, and the code is the transport's, E_PROTOCOL for a
// body that is not an envelope, the mapped error code of a failed answer, or
// E_CONFIG when the body could not be read for lack of memory (no other
// failure gives E_CONFIG).
int32_t ad_call(const kelvor_io *io, const char *url, json_doc *doc, yyjson_val **payload);

// Reports a failed ad_call or ad_unlock: E_CONFIG (memory ran out) as
// "out of memory", any other code with the request's message.
inline int32_t ad_failed(char *out, int32_t cap, const char *msg, int32_t rc) {
  return rc == KELVOR_E_CONFIG ? fail_out_of_memory(out, cap) : fail_with(out, cap, msg, rc);
}

// The status code of a failed answer's "error" value: its "code" mapped
// (AUTH_... E_AUTH; MAGNET_INVALID... and LINK_HOST_NOT_SUPPORTED
// E_NOTFOUND), E_PROTOCOL for any other code or an error without one.
int32_t ad_error_code(yyjson_val *error);

// Unlocks one hoster link; as ad_call, and E_CONFIG with nothing sent when
// memory runs out while the URL is built (or the link is NULL).
int32_t ad_unlock(const kelvor_io *io, const char *enc_key, const char *link, json_doc *doc,
                  yyjson_val **payload);

}  // namespace kelvor
