// Talking to the AllDebrid API: every request URL is built here, the API key
// is read and encoded here, and every answer goes through the envelope
// reading of ad_call.
#include "handlers/alldebrid_api.h"

#include <cstdio>
#include <cstring>

#include "base/json_read.h"
#include "settings/dict.h"

namespace kelvor {
namespace {

// The API's HTTPS host.
constexpr char k_host[] = "api.alldebrid.com";

// The user and status-of-all URLs are cut at 1023 bytes, the URLs that name
// one magnet or link at 4095; the link unlock has no bound.
constexpr size_t k_short_url = 1024;
constexpr size_t k_long_url = sizeof(ad_url_text::fixed);

// Formats the URL of request r into buf like snprintf and returns the length
// the whole URL needs.
int format_url(char *buf, size_t size, ad_request r, const char *key, const char *text,
               int64_t id) {
  const long long n = static_cast<long long>(id);
  switch (r) {
    case ad_request::user:
      return std::snprintf(buf, size, "https://%s/v4/user?agent=tundralux&apikey=%s", k_host, key);
    case ad_request::status_all:
      return std::snprintf(buf, size, "https://%s/v4.1/magnet/status?agent=tundralux&apikey=%s",
                           k_host, key);
    case ad_request::upload:
      // The brackets of magnets[] go out literally.
      return std::snprintf(buf, size,
                           "https://%s/v4/magnet/upload?agent=tundralux&apikey=%s&magnets[]=%s",
                           k_host, key, text);
    case ad_request::files:
      // The brackets of id[] go out literally.
      return std::snprintf(buf, size,
                           "https://%s/v4/magnet/files?agent=tundralux&apikey=%s&id[]=%lld", k_host,
                           key, n);
    case ad_request::remove:
      return std::snprintf(buf, size,
                           "https://%s/v4/magnet/delete?agent=tundralux&apikey=%s&id=%lld", k_host,
                           key, n);
    case ad_request::unlock:
      return std::snprintf(buf, size, "https://%s/v4/link/unlock?agent=tundralux&apikey=%s&link=%s",
                           k_host, key, text);
  }
  return -1;
}

// The status code of a failed answer's error code.
int32_t code_for_error(std::string_view code) {
  if (code.substr(0, 5) == "AUTH_") return KELVOR_E_AUTH;
  if (code.substr(0, 14) == "MAGNET_INVALID") return KELVOR_E_NOTFOUND;
  if (code == "LINK_HOST_NOT_SUPPORTED") return KELVOR_E_NOTFOUND;
  return KELVOR_E_PROTOCOL;
}

}  // namespace

bool ad_url(ad_url_text &url, ad_request r, const char *enc_key, const char *enc_text, int64_t id) {
  url.heap.reset();
  url.fixed[0] = '\0';
  if (r != ad_request::unlock) {
    size_t bound =
        (r == ad_request::user || r == ad_request::status_all) ? k_short_url : k_long_url;
    format_url(url.fixed, bound, r, enc_key, enc_text, id);
    return true;
  }
  int need = format_url(nullptr, 0, r, enc_key, enc_text, id);
  if (need < 0) return false;
  url.heap.reset(static_cast<char *>(kelvor__malloc(static_cast<size_t>(need) + 1)));
  if (!url.heap) return false;
  format_url(url.heap.get(), static_cast<size_t>(need) + 1, r, enc_key, enc_text, id);
  return true;
}

int32_t ad_key(const char *settings, heap_text *key, const char **why) {
  key->reset();
  static constexpr char k_no_key[] = "APIKey is empty";
  dict_guard d;
  *why = parse_client_settings(settings, d.get(), k_no_key);
  if (*why != nullptr) return KELVOR_E_CONFIG;
  const char *value = kelvor__dict_get(d.get(), "APIKey");
  *why = k_no_key;
  if (value == nullptr || value[0] == '\0') return KELVOR_E_CONFIG;
  key->reset(brennal_percent_encode(value));
  *why = k_out_of_memory;
  return *key ? KELVOR_OK : KELVOR_E_CONFIG;
}

int32_t ad_call(const kelvor_io *io, const char *url, json_doc *doc, yyjson_val **payload) {
  doc->reset();
  *payload = nullptr;
  char *raw = nullptr;
  int32_t rc = io_get(io, url, &raw);
  heap_text body(raw);
  // The body of a failed HTTP request is never read.
  if (rc != KELVOR_OK) return rc;
  bool no_memory = false;
  doc->reset(read_json_text(body.get(), &no_memory));
  body.reset();
  if (no_memory) return KELVOR_E_CONFIG;
  if (!*doc) return KELVOR_E_PROTOCOL;

  yyjson_val *root = yyjson_doc_get_root(doc->get());
  if (!non_empty_object(root)) return KELVOR_E_PROTOCOL;
  yyjson_val *status = yyjson_obj_get(root, "status");
  if (!yyjson_is_str(status)) return KELVOR_E_PROTOCOL;
  if (str_of(status) == "success") {
    *payload = yyjson_obj_get(root, "data");
    return KELVOR_OK;
  }
  // A failed answer: only its error code counts, never its message.
  return ad_error_code(yyjson_obj_get(root, "error"));
}

int32_t ad_error_code(yyjson_val *error) {
  std::string_view code;
  if (non_empty_object(error)) {
    yyjson_val *c = yyjson_obj_get(error, "code");
    if (yyjson_is_str(c)) code = str_of(c);
  }
  return code_for_error(code);
}

int32_t ad_unlock(const kelvor_io *io, const char *enc_key, const char *link, json_doc *doc,
                  yyjson_val **payload) {
  doc->reset();
  *payload = nullptr;
  heap_text enc_link(brennal_percent_encode(link));
  if (!enc_link) return KELVOR_E_CONFIG;
  ad_url_text url;
  if (!ad_url(url, ad_request::unlock, enc_key, enc_link.get(), 0)) return KELVOR_E_CONFIG;
  return ad_call(io, url.get(), doc, payload);
}

}  // namespace kelvor
