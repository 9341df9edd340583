// Talking to the AllDebrid API: every request URL is built here, the API key
// is read and encoded here, and every answer goes through the envelope
// reading of ad_call.
#include "handlers/alldebrid_api.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/json_read.h"
#include "settings/dict.h"

namespace kelvor {
namespace {

// The API's HTTPS host.
constexpr char k_host[] = "api.alldebrid.com";

// Formats the URL of request r into buf like snprintf and returns the length
// the whole URL needs.
int format_url(char *buf, size_t size, ad_request r, const char *key, const char *text,
               int64_t id) {
  const long long n = static_cast<long long>(id);
  // key NULL: a URL without apikey, for a transport that carries the key in
  // a header.
  const char *k1 = key != nullptr ? "&apikey=" : "";
  const char *k2 = key != nullptr ? key : "";
  switch (r) {
    case ad_request::user:
      return std::snprintf(buf, size, "https://%s/v4/user?agent=tundralux%s%s", k_host, k1, k2);
    case ad_request::status_all:
      return std::snprintf(buf, size, "https://%s/v4.1/magnet/status?agent=tundralux%s%s", k_host,
                           k1, k2);
    case ad_request::upload:
      // The brackets of magnets[] go out literally.
      return std::snprintf(buf, size,
                           "https://%s/v4/magnet/upload?agent=tundralux%s%s&magnets[]=%s", k_host,
                           k1, k2, text);
    case ad_request::files:
      // The brackets of id[] go out literally.
      return std::snprintf(buf, size, "https://%s/v4/magnet/files?agent=tundralux%s%s&id[]=%lld",
                           k_host, k1, k2, n);
    case ad_request::remove:
      return std::snprintf(buf, size, "https://%s/v4/magnet/delete?agent=tundralux%s%s&id=%lld",
                           k_host, k1, k2, n);
    case ad_request::unlock:
      return std::snprintf(buf, size, "https://%s/v4/link/unlock?agent=tundralux%s%s&link=%s",
                           k_host, k1, k2, text);
  }
  return -1;
}

// The error codes of the service the client maps, in one table: the first
// row that matches decides. Any other code is E_PROTOCOL, or keeps the HTTP
// status's code when that is an error.
struct error_row {
  std::string_view code;
  bool prefix;     // the row matches every code that begins with it
  int32_t status;  // a status code, or k_ad_network_refused
};
constexpr error_row k_error_codes[] = {
    {"AUTH_", true, KELVOR_E_AUTH},
    {"MAGNET_INVALID", true, KELVOR_E_NOTFOUND},
    {"LINK_HOST_NOT_SUPPORTED", false, KELVOR_E_NOTFOUND},
    // The service refuses VPN and hosting addresses: the key is good, the
    // network is not.
    {"NO_SERVER", false, k_ad_network_refused},
    {"MAGNET_NO_SERVER", false, k_ad_network_refused},
    // The hoster or the service is busy or down for now: worth retrying.
    {"LINK_HOST_UNAVAILABLE", false, KELVOR_E_NETWORK},
    {"LINK_TEMPORARY_UNAVAILABLE", false, KELVOR_E_NETWORK},
    {"LINK_HOST_FULL", false, KELVOR_E_NETWORK},
    {"LINK_TOO_MANY_DOWNLOADS", false, KELVOR_E_NETWORK},
    {"LINK_HOST_LIMIT_REACHED", false, KELVOR_E_NETWORK},
    {"MAINTENANCE", false, KELVOR_E_NETWORK},
};

// The status code of a failed answer's error code.
int32_t code_for_error(std::string_view code) {
  for (const error_row &r : k_error_codes)
    if (r.prefix ? code.substr(0, r.code.size()) == r.code : code == r.code) return r.status;
  return KELVOR_E_PROTOCOL;
}

// The messages of a request that failed, and of one the service retired,
// by ad_request.
struct request_messages {
  const char *failed;
  const char *retired;
};
constexpr request_messages k_request_messages[] = {
    {"user request failed", "user request retired by the service (DISCONTINUED)"},
    {"magnet/status failed", "magnet/status retired by the service (DISCONTINUED)"},
    {"magnet/upload failed", "magnet/upload retired by the service (DISCONTINUED)"},
    {"magnet/files failed", "magnet/files retired by the service (DISCONTINUED)"},
    {"magnet/delete failed", "magnet/delete retired by the service (DISCONTINUED)"},
    {"link/unlock failed", "link/unlock retired by the service (DISCONTINUED)"},
};

// What one answer says: an envelope that succeeded, one that failed with a
// code, or no envelope.
enum class envelope { success, failed, none };

// Reads the body of an answer into *doc. E_CONFIG when memory ran out; else OK with the kind of
// answer in *kind and, for a failed envelope, its error code (empty when it has none).
int32_t read_envelope(heap_text body, json_doc *doc, envelope *kind, std::string_view *code) {
  *kind = envelope::none;
  bool no_memory = false;
  doc->reset(read_json_text(body.get(), &no_memory));
  body.reset();
  if (no_memory) return KELVOR_E_CONFIG;
  if (!*doc) return KELVOR_OK;
  yyjson_val *root = yyjson_doc_get_root(doc->get());
  if (!non_empty_object(root)) return KELVOR_OK;
  yyjson_val *status = yyjson_obj_get(root, "status");
  if (!yyjson_is_str(status)) return KELVOR_OK;
  if (str_of(status) == "success") {
    *kind = envelope::success;
    return KELVOR_OK;
  }
  // A failed answer: only its error code counts, never its message.
  *kind = envelope::failed;
  *code = {};
  yyjson_val *error = yyjson_obj_get(root, "error");
  if (non_empty_object(error)) {
    yyjson_val *c = yyjson_obj_get(error, "code");
    if (yyjson_is_str(c)) *code = str_of(c);
  }
  return KELVOR_OK;
}

// The outcome of one answer (status, body) as ad_call reports it, and in
// *kind what the body was.
int32_t answer_outcome(int64_t status, heap_text body, json_doc *doc, yyjson_val **payload,
                       envelope *kind) {
  std::string_view code;
  if (read_envelope(std::move(body), doc, kind, &code) != KELVOR_OK) return KELVOR_E_CONFIG;
  const int32_t http = io_status_code(status);
  switch (*kind) {
    case envelope::none: return http != KELVOR_OK ? http : KELVOR_E_PROTOCOL;
    case envelope::success:
      if (http != KELVOR_OK) return http;
      *payload = yyjson_obj_get(yyjson_doc_get_root(doc->get()), "data");
      return KELVOR_OK;
    case envelope::failed: break;
  }
  if (code == "DISCONTINUED") return k_ad_retired;
  const int32_t mapped = code_for_error(code);
  return mapped == KELVOR_E_PROTOCOL && http != KELVOR_OK ? http : mapped;
}

// The parameters of a request URL: what follows the "&" after the key, or
// empty for a request without any (the key is percent-encoded, so it holds
// no "&").
std::string_view parameters(std::string_view url) {
  size_t at = url.find("&apikey=");
  // A URL without the key (its transport carries it in a header).
  if (at == std::string_view::npos) at = url.find("?agent=");
  if (at == std::string_view::npos) return {};
  const size_t amp = url.find('&', at + 1);
  return amp == std::string_view::npos ? std::string_view{} : url.substr(amp + 1);
}

}  // namespace

bool ad_url(ad_url_text &url, ad_request r, const char *enc_key, const char *enc_text, int64_t id) {
  url.heap.reset();
  url.fixed[0] = '\0';
  // A link travels whole: in the unlock's URL, and in a POST body through a
  // transport that carries the key in a header.
  const bool unbounded = r == ad_request::unlock || (enc_key == nullptr && r == ad_request::upload);
  if (!unbounded) {
    size_t bound = (r == ad_request::user || r == ad_request::status_all) ? k_alldebrid_short_url
                                                                          : sizeof url.fixed;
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

bool ad_url(ad_url_text &url, ad_request r, const ad_client &c, const char *enc_text, int64_t id) {
  return ad_url(url, r, c.headers ? nullptr : c.key.get(), enc_text, id);
}

namespace {

// The "APIKey" of the settings into *value (it lives as long as d). False,
// with *why "APIKey is empty", when the settings do not parse or the key is
// absent or empty.
bool settings_key(const char *settings, kelvor__dict *d, const char **value, const char **why) {
  static constexpr char k_no_key[] = "APIKey is empty";
  *why = parse_client_settings(settings, d, k_no_key);
  if (*why != nullptr) return false;
  *value = kelvor__dict_get(d, "APIKey");
  *why = k_no_key;
  return *value != nullptr && (*value)[0] != '\0';
}

}  // namespace

int32_t ad_key(const char *settings, heap_text *key, const char **why) {
  key->reset();
  dict_guard d;
  const char *value = nullptr;
  if (!settings_key(settings, d.get(), &value, why)) return KELVOR_E_CONFIG;
  key->reset(brennal_percent_encode(value));
  *why = k_out_of_memory;
  return *key ? KELVOR_OK : KELVOR_E_CONFIG;
}

int32_t ad_open(const kelvor_io *io, const char *settings, ad_client *c, const char **why) {
  c->io = io;
  c->headers = io_carries_headers(io);
  c->key.reset();
  c->bearer.reset();
  if (!c->headers) return ad_key(settings, &c->key, why);
  dict_guard d;
  const char *value = nullptr;
  if (!settings_key(settings, d.get(), &value, why)) return KELVOR_E_CONFIG;
  // The key goes into the header as it was typed, never into a URL; a
  // control byte would break the header, so such a key is refused.
  const std::string_view v(value);
  for (char ch : v)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
      *why = "APIKey holds a control character";
      return KELVOR_E_CONFIG;
    }
  constexpr std::string_view k_scheme = "Bearer ";
  c->bearer.reset(static_cast<char *>(kelvor__malloc(k_scheme.size() + v.size() + 1)));
  *why = k_out_of_memory;
  if (!c->bearer) return KELVOR_E_CONFIG;
  std::memcpy(c->bearer.get(), k_scheme.data(), k_scheme.size());
  std::memcpy(c->bearer.get() + k_scheme.size(), v.data(), v.size() + 1);
  *why = nullptr;
  return KELVOR_OK;
}

namespace {

// Sends the request of url (its first url_len bytes: the query up to the
// key) as a POST of form and reads the answer as ad_call does. For a GET
// the service retired (retry), a transport that cannot post or an answer
// that is no envelope give k_ad_retired: the GET's answer stands.
// Sends one request through the client: a GET of url, or with a form a POST
// of it; the Authorization header goes with it through the second form. The
// answer's Retry-After is noted in the client.
int32_t send(ad_client &c, const char *url, const std::string_view *form, int64_t *status,
             char **raw) {
  io_extra extra;
  if (c.bearer) extra.authorization = c.bearer.get();
  const int32_t rc = form != nullptr ? io_post_form(c.io, url, *form, status, raw, &extra)
                                     : io_get_any(c.io, url, status, raw, &extra);
  c.retry_after = extra.retry_after;
  return rc;
}

int32_t post_form(ad_client &c, const char *url, size_t url_len, std::string_view form, bool retry,
                  json_doc *doc, yyjson_val **payload) {
  heap_text post_url(kelvor__memdup(url, url_len));
  if (!post_url) return KELVOR_E_CONFIG;
  int64_t status = 0;
  char *raw = nullptr;
  int32_t rc = send(c, post_url.get(), &form, &status, &raw);
  if (rc != KELVOR_OK) return retry ? k_ad_retired : rc;
  json_doc posted;
  yyjson_val *posted_payload = nullptr;
  envelope kind = envelope::none;
  rc = answer_outcome(status, heap_text(raw), &posted, &posted_payload, &kind);
  if (rc == KELVOR_E_CONFIG) return rc;
  if (retry && kind == envelope::none) return k_ad_retired;
  *doc = std::move(posted);
  *payload = posted_payload;
  return rc;
}

}  // namespace

int32_t ad_call(ad_client &c, const char *url, json_doc *doc, yyjson_val **payload) {
  doc->reset();
  *payload = nullptr;
  const std::string_view form = parameters(url);
  // Through the second form a request with parameters is a POST at once.
  if (c.headers && !form.empty())
    return post_form(c, url, std::string_view(url).size() - form.size() - 1, form, false, doc,
                     payload);
  int64_t status = 0;
  char *raw = nullptr;
  int32_t rc = send(c, url, nullptr, &status, &raw);
  if (rc != KELVOR_OK) return rc;
  envelope kind = envelope::none;
  rc = answer_outcome(status, heap_text(raw), doc, payload, &kind);
  if (rc != k_ad_retired || form.empty() || c.headers) return rc;

  // The same request as a POST; a transport that cannot post, or an answer
  // that is no envelope, leaves the GET's DISCONTINUED standing.
  const size_t url_len = std::string_view(url).size() - form.size() - 1;
  json_doc posted;
  yyjson_val *posted_payload = nullptr;
  rc = post_form(c, url, url_len, form, true, &posted, &posted_payload);
  if (rc == k_ad_retired) return rc;
  *doc = std::move(posted);
  *payload = posted_payload;
  return rc;
}

int32_t ad_post(ad_client &c, ad_request r, const char *enc_text, json_doc *doc,
                yyjson_val **payload) {
  doc->reset();
  *payload = nullptr;
  const char *enc_key = c.headers ? nullptr : c.key.get();
  // The whole URL with no bound, split where ad_call splits it for its POST.
  const int need = format_url(nullptr, 0, r, enc_key, enc_text, 0);
  if (need < 0) return KELVOR_E_CONFIG;
  heap_text url(static_cast<char *>(kelvor__malloc(static_cast<size_t>(need) + 1)));
  if (!url) return KELVOR_E_CONFIG;
  format_url(url.get(), static_cast<size_t>(need) + 1, r, enc_key, enc_text, 0);
  const std::string_view form = parameters(url.get());
  return post_form(c, url.get(), static_cast<size_t>(need) - form.size() - 1, form, false, doc,
                   payload);
}

int32_t ad_error_code(yyjson_val *error) {
  std::string_view code;
  if (non_empty_object(error)) {
    yyjson_val *c = yyjson_obj_get(error, "code");
    if (yyjson_is_str(c)) code = str_of(c);
  }
  return code_for_error(code);
}

int32_t ad_refused(char *out, int32_t cap, const char *msg, int32_t rc) {
  if (rc == k_ad_network_refused)
    return fail_with(out, cap, k_ad_network_refused_text, KELVOR_E_NETWORK);
  return fail_with(out, cap, msg, rc);
}

int32_t ad_failed(char *out, int32_t cap, ad_request r, int32_t rc, const ad_client &c) {
  if (rc == KELVOR_E_CONFIG) return fail_out_of_memory(out, cap);
  const request_messages &m = k_request_messages[static_cast<int>(r)];
  if (rc == k_ad_retired) return fail_with(out, cap, m.retired, KELVOR_E_PROTOCOL);
  if (rc == KELVOR_E_RATELIMIT) return fail_waiting(out, cap, m.failed, rc, c.retry_after);
  return ad_refused(out, cap, m.failed, rc);
}

int32_t ad_unlock(ad_client &c, const char *link, json_doc *doc, yyjson_val **payload) {
  doc->reset();
  *payload = nullptr;
  heap_text enc_link(brennal_percent_encode(link));
  if (!enc_link) return KELVOR_E_CONFIG;
  ad_url_text url;
  if (!ad_url(url, ad_request::unlock, c, enc_link.get(), 0)) return KELVOR_E_CONFIG;
  return ad_call(c, url.get(), doc, payload);
}

int32_t ad_unlocked_link(yyjson_val *payload, bool empty_ok, yyjson_val **link, const char **msg) {
  *link = nullptr;
  *msg = nullptr;
  yyjson_val *l = non_empty_object(payload) ? yyjson_obj_get(payload, "link") : nullptr;
  if (non_empty_string(l)) {
    *link = l;
    return KELVOR_OK;
  }
  // No link yet: the service generates it later, and a new unlock then
  // answers with it.
  yyjson_val *delayed = non_empty_object(payload) ? yyjson_obj_get(payload, "delayed") : nullptr;
  if (yyjson_is_int(delayed) || non_empty_string(delayed) || yyjson_is_true(delayed)) {
    *msg = "link is being prepared (delayed): try again shortly";
    return KELVOR_E_NETWORK;
  }
  yyjson_val *streams = non_empty_object(payload) ? yyjson_obj_get(payload, "streams") : nullptr;
  if (non_empty_array(streams)) {
    *msg = "the host offers streams only, no direct link";
    return KELVOR_E_PROTOCOL;
  }
  if (empty_ok && yyjson_is_str(l)) {
    *link = l;
    return KELVOR_OK;
  }
  *msg = "unlock has no link";
  return KELVOR_E_PROTOCOL;
}

}  // namespace kelvor
