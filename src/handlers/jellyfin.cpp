// The Jellyfin client: validate turns the typed address into the server's
// base URL and probes it, list reads one folder of the library, stream gives
// the direct-play URL with the header that carries the access token.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/alloc.h"
#include "base/retry_memo.h"
#include "base/json_read.h"
#include "base/json_stream.h"
#include "base/limits.h"
#include "handlers/items.h"
#include "handlers/jellyfin.h"
#include "handlers/jellyfin_address.h"
#include "handlers/jellyfin_items.h"
#include "handlers/client_json.h"
#include "handlers/toolkit.h"
#include "settings/dict.h"
#include "shared/builtin_clients.h"

namespace kelvor {
namespace {

constexpr char k_bad_settings[] = "settings are not a JSON object";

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

// The outcome of one probe of a base URL: OK when a server answered with a
// Version, else the code and message validate reports; and where the probe
// ended, as the transport told it.
struct probe_outcome {
  int32_t rc = KELVOR_OK;
  const char *msg = nullptr;
  int64_t retry_after = -1;
  probe_end end = probe_end::same;
  char next[jellyfin_base_urls::k_size] = "";
};

// The probe needs no key: /System/Info/Public answers without one.
void probe(const kelvor_io *io, const char *full, probe_outcome *o) {
  char url[k_jellyfin_probe_url];
  std::snprintf(url, sizeof url, "%s/System/Info/Public", full);
  char *raw = nullptr;
  io_extra extra;
  o->rc = io_get(io, url, &raw, &extra);
  heap_text body(raw);
  o->end = jellyfin_probe_end(full, extra.final_url.get(), o->next);
  o->retry_after = extra.retry_after;
  o->msg = nullptr;
  if (o->rc != KELVOR_OK) {
    o->msg = "server did not answer /System/Info/Public";
    return;
  }
  // Any answer naming a Version member counts as a server; the body is not parsed.
  if (std::strstr(body.get(), "\"Version\"") == nullptr) {
    o->rc = KELVOR_E_PROTOCOL;
    o->msg = "no Version in /System/Info/Public";
  }
}

// The base URL validate stores when the probe of full answered: where the
// probe ended when it moved on the typed host, else full.
const char *stored_base(const char *full, const probe_outcome &o) {
  return o.end == probe_end::moved ? o.next : full;
}

// The Authorization header of a request with the access token, or the empty
// text when there is no token. False when the token holds a control byte,
// which no header may carry.
bool token_header(const char *key, heap_text *header) {
  header->reset();
  if (key == nullptr || key[0] == '\0') return true;
  for (const char *p = key; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
  sb_guard sb;
  kelvor__sb_puts(sb.get(), "MediaBrowser Token=\"");
  kelvor__sb_puts(sb.get(), key);
  kelvor__sb_puts(sb.get(), "\"");
  if (sb->oom != 0) return true;
  header->reset(kelvor__memdup(sb->buf, sb->len));
  return true;
}

}  // namespace

int32_t jellyfin_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  jellyfin_base_urls urls;
  {
    dict_guard d;
    if (const char *m = parse_client_settings(settings, d.get(), k_bad_settings))
      return fail_with(out, cap, m, KELVOR_E_CONFIG);
    const char *msg = nullptr;
    int32_t rc = jellyfin_addresses(kelvor__dict_get(d.get(), "ServerUrl"),
                                    kelvor__dict_get(d.get(), "ServerPort"),
                                    kelvor__dict_get(d.get(), "UseHttps"), &urls, &msg);
    if (rc != KELVOR_OK) return fail_with(out, cap, msg, rc);
  }

  // The first base URL that answers is kept; when none does, the failure of
  // the last probe is reported, the request a transport shows last.
  // The first probe that ended in the web client under a base path tries
  // that base path (once, so a validate stays within its probe count).
  const char *full = nullptr;
  probe_outcome o;
  probe_outcome under_base;
  const probe_outcome *last = &o;
  bool base_tried = false;
  for (int i = 0; i < urls.count && full == nullptr; ++i) {
    probe(io, urls.url[i], &o);
    last = &o;
    if (o.rc == KELVOR_OK) {
      full = stored_base(urls.url[i], o);
    } else if (o.end == probe_end::web_client && !base_tried) {
      base_tried = true;
      probe(io, o.next, &under_base);
      last = &under_base;
      if (under_base.rc == KELVOR_OK) full = stored_base(o.next, under_base);
    }
  }
  if (full == nullptr) return fail_waiting(out, cap, last->msg, last->rc, last->retry_after);
  // An address typed with https:// never becomes an http FullUrl: the key
  // would then travel in clear text where the user asked for TLS.
  if (urls.https_typed && std::strncmp(full, "http:", 5) == 0)
    return fail_with(out, cap, k_only_http, KELVOR_E_CONFIG);

  sb_guard sb;
  kelvor__sb_puts(sb.get(), "{\"FullUrl\":");
  put_str(sb.get(), full);
  kelvor__sb_puts(sb.get(), ",\"RuntimeType\":");
  put_str(sb.get(), k_jellyfin_type);
  kelvor__sb_puts(sb.get(), "}");
  return handover(sb.get(), out, cap);
}

int32_t jellyfin_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                      int32_t cap) {
  // The root lists the libraries: a user's access token names its user, and
  // the user's views are what the server's own apps show; a dashboard API
  // key names no user (the views answer 404), and the server's media
  // folders are its libraries. Below the root, the children of one item,
  // for either kind of token. The items' file sizes need Fields=MediaSources.
  char url[2][k_jellyfin_list_url];
  heap_text base;
  bool root = true;
  const bool headers = io_carries_headers(io);
  heap_text auth;
  {
    dict_guard d;
    if (const char *m = parse_client_settings(settings, d.get(), k_bad_settings))
      return fail_with(out, cap, m, KELVOR_E_CONFIG);
    const std::string_view full = jellyfin_base(kelvor__dict_get(d.get(), "FullUrl"));
    if (full.empty())
      return fail_with(out, cap, "FullUrl is empty: validate first", KELVOR_E_CONFIG);
    const char *key = kelvor__dict_get(d.get(), "APIKey");
    // A folder item's path ("/" and its Id) lists as its bare Id does.
    heap_text enc_folder(brennal_percent_encode(folder_argument(folder).data()));
    base.reset(kelvor__memdup(full.data(), full.size()));
    if (!enc_folder || !base) return fail_out_of_memory(out, cap);
    const int n = static_cast<int>(full.size());
    root = enc_folder.get()[0] == '\0';
    // Through a transport that carries headers the token travels in the
    // Authorization header and in no URL; otherwise as ApiKey: current
    // servers ignore the older api_key parameter, while ApiKey is accepted by
    // old and new servers alike.
    heap_text enc_key;
    if (headers) {
      if (!token_header(key, &auth))
        return fail_with(out, cap, "APIKey holds a control character", KELVOR_E_CONFIG);
      if (key != nullptr && key[0] != '\0' && !auth) return fail_out_of_memory(out, cap);
    } else {
      enc_key.reset(brennal_percent_encode(key != nullptr ? key : ""));
      if (!enc_key) return fail_out_of_memory(out, cap);
    }
    const char *sep = headers ? "" : "ApiKey=";
    const char *k = headers ? "" : enc_key.get();
    if (!root) {
      std::snprintf(url[0], sizeof url[0], "%.*s/Items?ParentId=%s&Fields=MediaSources%s%s%s", n,
                    full.data(), enc_folder.get(), headers ? "" : "&", sep, k);
    } else {
      std::snprintf(url[0], sizeof url[0], "%.*s/UserViews%s%s%s", n, full.data(),
                    headers ? "" : "?", sep, k);
      std::snprintf(url[1], sizeof url[1], "%.*s/Library/MediaFolders%s%s%s", n, full.data(),
                    headers ? "" : "?", sep, k);
    }
  }

  int64_t status = 0;
  char *raw = nullptr;
  io_extra extra;
  if (auth) extra.authorization = auth.get();
  int32_t rc = io_get_any(io, url[0], &status, &raw, &extra);
  heap_text body(raw);
  if (rc == KELVOR_OK && root && status == 404) {
    body.reset();
    rc = io_get_any(io, url[1], &status, &raw, &extra);
    body.reset(raw);
  }
  if (rc != KELVOR_OK) return fail_with(out, cap, "Items request failed", rc);
  rc = io_status_code(status);
  if (rc != KELVOR_OK) {
    // The body of a failed request is released unread. The server answers
    // a ParentId it does not know with 400.
    body.reset();
    if (!root && status == 400) return fail_with(out, cap, "no such folder", KELVOR_E_NOTFOUND);
    return fail_waiting(out, cap,
                        rc == KELVOR_E_NOTFOUND ? "folder not found" : "Items request failed", rc,
                        extra.retry_after);
  }

  // The body is read in place one item at a time and the answer written
  // straight into the buffer, so a large folder costs the body, the buffer
  // and one item's document, nothing more.
  json_block_alc alc;
  json_items_walk walk(body.get(), std::strlen(body.get()), "Items", false, alc);
  kelvor__sb sb = kelvor__sb_fixed(out, cap > 0 ? static_cast<size_t>(cap) : 0);
  jellyfin_item_scratch scratch;
  kelvor__sb_puts(&sb, "[");
  bool first = true;
  // Once the answer no longer fits, the rest of the body is only judged;
  // not even that in a dispatch attempt that one with a larger buffer
  // follows: the attempt that reads the body whole is still to come and
  // gives the same verdict on it.
  while (sb.oom == 0) {
    yyjson_val *it = walk.next();
    if (it == nullptr) break;
    put_server_item(&sb, &scratch, base.get(), it, &first);
  }
  if (sb.oom != 0 && retry_follows()) return handover_in_place(&sb, out, cap);
  switch (walk.finish()) {
    case json_items_end::items: break;
    case json_items_end::out_of_memory: return fail_out_of_memory(out, cap);
    case json_items_end::not_json:
    case json_items_end::no_items:
      return fail_with(out, cap, "Items is not an array", KELVOR_E_PROTOCOL);
  }
  kelvor__sb_puts(&sb, "]");
  return handover_in_place(&sb, out, cap);
}

int32_t jellyfin_stream(const kelvor_io *, const char *settings, const char *entry, char *out,
                        int32_t cap) {
  dict_guard d;
  if (const char *m = parse_client_settings(settings, d.get(), k_bad_settings))
    return fail_with(out, cap, m, KELVOR_E_CONFIG);
  const std::string_view full = jellyfin_base(kelvor__dict_get(d.get(), "FullUrl"));
  if (full.empty()) return fail_with(out, cap, "FullUrl is empty", KELVOR_E_CONFIG);

  bool no_memory = false;
  json_doc doc;
  yyjson_val *id = entry_member(entry, "id", &doc, &no_memory);
  if (no_memory) return fail_out_of_memory(out, cap);
  if (entry_is_folder(doc)) return fail_with(out, cap, k_entry_is_folder, KELVOR_E_CONFIG);
  if (id == nullptr) return fail_with(out, cap, "entry has no id", KELVOR_E_NOTFOUND);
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
  // servers alike. Without a key there is no token to send: an empty one
  // would be a credential the server refuses rather than an anonymous
  // request, so the headers stay empty.
  kelvor__sb_puts(sb.get(), ",\"headers\":{");
  if (key != nullptr && key[0] != '\0') {
    kelvor__sb_puts(sb.get(), "\"Authorization\":");
    put_joined(sb.get(), "MediaBrowser Token=\"", key, "\"");
  }
  kelvor__sb_puts(sb.get(), "}}");
  return handover(sb.get(), out, cap);
}

}  // namespace kelvor
