// The AllDebrid client's shared pieces: the request URLs, the API key, one
// API call with its answer envelope, the link unlock, and the small JSON
// value tests and writers its four operations use.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/alloc.h"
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
// (settings do not parse, key absent or empty, no memory) with *key empty.
int32_t ad_key(const char *settings, heap_text *key);

// Sends url and reads the answer envelope. Whenever the body parsed, *doc
// owns it (on failures too). On OK *payload is the "data" member (NULL when
// missing); otherwise NULL, and the code is the transport's, E_PROTOCOL for a
// body that is not an envelope, or the mapped error code of a failed answer.
int32_t ad_call(const kelvor_io *io, const char *url, json_doc *doc, yyjson_val **payload);

// The status code of a failed answer's "error" value: its "code" mapped
// (AUTH_... E_AUTH; MAGNET_INVALID... and LINK_HOST_NOT_SUPPORTED
// E_NOTFOUND), E_PROTOCOL for any other code or an error without one.
int32_t ad_error_code(yyjson_val *error);

// Unlocks one hoster link (NULL: E_CONFIG, nothing sent); as ad_call.
int32_t ad_unlock(const kelvor_io *io, const char *enc_key, const char *link, json_doc *doc,
                  yyjson_val **payload);

// Value tests of the client's JSON reading.
inline bool ad_non_empty_object(yyjson_val *v) {
  return yyjson_is_obj(v) && yyjson_obj_size(v) > 0;
}
inline bool ad_non_empty_array(yyjson_val *v) { return yyjson_is_arr(v) && yyjson_arr_size(v) > 0; }
inline bool ad_non_empty_string(yyjson_val *v) {
  return yyjson_is_str(v) && yyjson_get_str(v)[0] != '\0';
}
// A member only when the value is an object (NULL otherwise or when missing).
inline yyjson_val *ad_member(yyjson_val *obj, const char *key) {
  return yyjson_is_obj(obj) ? yyjson_obj_get(obj, key) : nullptr;
}
inline std::string_view ad_str(yyjson_val *v) { return {yyjson_get_str(v), yyjson_get_len(v)}; }
// A JSON integer that fits a signed 64-bit value. Integers above INT64_MAX
// are refused rather than wrapped into negative numbers.
bool ad_int(yyjson_val *v, int64_t *out);

// Writers of the answers.
void ad_put_str(kelvor__sb *sb, std::string_view s);
void ad_put_int(kelvor__sb *sb, int64_t v);

// Writes the error object and gives back code, for one-line failure returns.
inline int32_t ad_fail(char *out, int32_t cap, const char *msg, int32_t code) {
  herr(out, cap, msg);
  return code;
}

}  // namespace kelvor
