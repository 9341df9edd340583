// The Jellyfin client: validate turns the typed address into the server's
// base URL and probes it, list reads one folder of the library, stream gives
// the direct-play URL with the header that carries the access token.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/alloc.h"
#include "base/json_read.h"
#include "handlers/json_rules.h"
#include "handlers/jellyfin.h"
#include "handlers/jellyfin_address.h"
#include "handlers/toolkit.h"
#include "settings/dict.h"

namespace kelvor {
namespace {

constexpr char kBadSettings[] = "settings are not a JSON object";

// Writes prefix + text + suffix as one JSON string. The pieces are joined in
// a scratch builder first; its failure marks the answer's builder as failed.
void put_joined(kelvor__sb *sb, std::string_view prefix, std::string_view text,
                std::string_view suffix) {
  sb_guard tmp;
  kelvor__sb_put(tmp.get(), prefix.data(), prefix.size());
  kelvor__sb_put(tmp.get(), text.data(), text.size());
  kelvor__sb_put(tmp.get(), suffix.data(), suffix.size());
  if (tmp->oom != 0) {
    sb->oom = 1;
    return;
  }
  put_str(sb, {tmp->buf, tmp->len});
}

}  // namespace

int32_t media_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  char full[512];
  {
    dict_guard d;
    if (const char *m = parse_client_settings(settings, d.get(), kBadSettings))
      return fail_with(out, cap, m, KELVOR_E_CONFIG);
    const char *msg = nullptr;
    int32_t rc = media_full_url(kelvor__dict_get(d.get(), "ServerUrl"),
                                kelvor__dict_get(d.get(), "ServerPort"),
                                kelvor__dict_get(d.get(), "UseHttps"), full, sizeof full, &msg);
    if (rc != KELVOR_OK) return fail_with(out, cap, msg, rc);
  }

  char probe[700];
  std::snprintf(probe, sizeof probe, "%s/System/Info/Public", full);
  char *raw = nullptr;
  int32_t rc = io_get(io, probe, &raw);
  heap_text body(raw);
  if (rc != KELVOR_OK) return fail_with(out, cap, "server did not answer /System/Info/Public", rc);
  // Any answer naming a Version member counts as a server; the body is not parsed.
  if (std::strstr(body.get(), "\"Version\"") == nullptr)
    return fail_with(out, cap, "no Version in /System/Info/Public", KELVOR_E_PROTOCOL);

  sb_guard sb;
  kelvor__sb_puts(sb.get(), "{\"FullUrl\":");
  put_str(sb.get(), full);
  kelvor__sb_puts(sb.get(), ",\"RuntimeType\":\"JELLYFIN\"}");
  return handover(sb.get(), out, cap);
}

int32_t media_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                   int32_t cap) {
  char url[1200];
  {
    dict_guard d;
    if (const char *m = parse_client_settings(settings, d.get(), kBadSettings))
      return fail_with(out, cap, m, KELVOR_E_CONFIG);
    const std::string_view full = media_base(kelvor__dict_get(d.get(), "FullUrl"));
    if (full.empty()) return fail_with(out, cap, "FullUrl is empty: validate first", KELVOR_E_CONFIG);
    const char *key = kelvor__dict_get(d.get(), "APIKey");
    heap_text enc_key(brennal_percent_encode(key != nullptr ? key : ""));
    heap_text enc_folder(brennal_percent_encode(folder != nullptr ? folder : ""));
    if (!enc_key || !enc_folder) return fail_out_of_memory(out, cap);
    // The token travels as ApiKey: current servers ignore the older api_key
    // parameter, while ApiKey is accepted by old and new servers alike.
    if (enc_folder.get()[0] != '\0')
      std::snprintf(url, sizeof url, "%.*s/Items?ParentId=%s&ApiKey=%s",
                    static_cast<int>(full.size()), full.data(), enc_folder.get(), enc_key.get());
    else
      std::snprintf(url, sizeof url, "%.*s/Items?ApiKey=%s", static_cast<int>(full.size()),
                    full.data(), enc_key.get());
  }

  char *raw = nullptr;
  int32_t rc = io_get(io, url, &raw);
  heap_text body(raw);
  if (rc != KELVOR_OK)
    return fail_with(out, cap, rc == KELVOR_E_NOTFOUND ? "folder not found" : "Items request failed",
                rc);

  bool no_memory = false;
  json_doc doc(read_json_text(body.get(), &no_memory));
  body.reset();
  if (no_memory) return fail_out_of_memory(out, cap);
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  yyjson_val *items = non_empty_object(root) ? yyjson_obj_get(root, "Items") : nullptr;
  if (!yyjson_is_arr(items)) return fail_with(out, cap, "Items is not an array", KELVOR_E_PROTOCOL);

  sb_guard sb;
  kelvor__sb_puts(sb.get(), "[");
  bool first = true;
  size_t idx, max;
  yyjson_val *it;
  yyjson_arr_foreach(items, idx, max, it) {
    if (!non_empty_object(it)) continue;
    yyjson_val *name = yyjson_obj_get(it, "Name");
    yyjson_val *id = yyjson_obj_get(it, "Id");
    if (!non_empty_string(name) || str_of(name).find('/') != std::string_view::npos) continue;
    if (!yyjson_is_str(id)) continue;
    yyjson_val *size = yyjson_obj_get(it, "Size");
    yyjson_val *year = yyjson_obj_get(it, "ProductionYear");

    if (!first) kelvor__sb_puts(sb.get(), ",");
    first = false;
    kelvor__sb_puts(sb.get(), "{\"name\":");
    put_str(sb.get(), str_of(name));
    kelvor__sb_puts(sb.get(), ",\"path\":");
    put_joined(sb.get(), "/", str_of(id), "");
    bool is_folder = yyjson_is_true(yyjson_obj_get(it, "IsFolder"));
    kelvor__sb_puts(sb.get(), is_folder ? ",\"folder\":true" : ",\"folder\":false");
    int64_t size_value = -1, year_value = 0;
    if (!json_int(size, &size_value)) size_value = -1;
    kelvor__sb_puts(sb.get(), ",\"size\":");
    put_int(sb.get(), size_value);
    kelvor__sb_puts(sb.get(), ",\"title\":");
    put_str(sb.get(), str_of(name));
    if (json_int(year, &year_value)) {
      kelvor__sb_puts(sb.get(), ",\"year\":");
      put_int(sb.get(), year_value);
    }
    kelvor__sb_puts(sb.get(), ",\"id\":");
    put_str(sb.get(), str_of(id));
    kelvor__sb_puts(sb.get(), "}");
  }
  kelvor__sb_puts(sb.get(), "]");
  doc.reset();
  return handover(sb.get(), out, cap);
}

int32_t media_stream(const kelvor_io *, const char *settings, const char *entry, char *out,
                     int32_t cap) {
  dict_guard d;
  if (const char *m = parse_client_settings(settings, d.get(), kBadSettings))
    return fail_with(out, cap, m, KELVOR_E_CONFIG);
  const std::string_view full = media_base(kelvor__dict_get(d.get(), "FullUrl"));
  if (full.empty()) return fail_with(out, cap, "FullUrl is empty", KELVOR_E_CONFIG);

  bool no_memory = false;
  json_doc doc(read_json_text(entry, &no_memory));
  if (no_memory) return fail_out_of_memory(out, cap);
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  yyjson_val *id = non_empty_object(root) ? yyjson_obj_get(root, "id") : nullptr;
  if (!non_empty_string(id)) return fail_with(out, cap, "entry has no id", KELVOR_E_NOTFOUND);
  heap_text enc_id(brennal_percent_encode(yyjson_get_str(id)));
  if (!enc_id) return fail_out_of_memory(out, cap);
  doc.reset();

  const char *key = kelvor__dict_get(d.get(), "APIKey");
  sb_guard sb;
  kelvor__sb_puts(sb.get(), "{\"url\":");
  sb_guard url;
  kelvor__sb_put(url.get(), full.data(), full.size());
  kelvor__sb_puts(url.get(), "/Videos/");
  kelvor__sb_puts(url.get(), enc_id.get());
  kelvor__sb_puts(url.get(), "/stream?static=true");
  if (url->oom != 0)
    sb->oom = 1;
  else
    put_str(sb.get(), {url->buf, url->len});
  // The token goes in the Authorization header: current servers ignore the
  // older X-Emby-Token header, while this form is accepted by old and new
  // servers alike.
  kelvor__sb_puts(sb.get(), ",\"headers\":{\"Authorization\":");
  put_joined(sb.get(), "MediaBrowser Token=\"", key != nullptr ? key : "", "\"");
  kelvor__sb_puts(sb.get(), "}}");
  return handover(sb.get(), out, cap);
}

}  // namespace kelvor
