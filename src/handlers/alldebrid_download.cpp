// AllDebrid download: the config's link is added to the account as a magnet;
// when the service has it ready at once, the largest file of its files tree
// is unlocked and answered as the instant URL. A magnet that is not ready
// stays in the account, or is deleted again with KeepInstantOnly.
#include <utility>

#include "base/json_read.h"
#include "base/limits.h"
#include "handlers/alldebrid.h"
#include "handlers/alldebrid_api.h"
#include "handlers/alldebrid_files.h"

namespace kelvor {
namespace {

// What the upload said about the new magnet.
struct uploaded {
  int64_t id = 0;
  bool ready = false;
};

// The first magnet of the upload payload. OK; E_PROTOCOL with *msg when it
// has no integer id; the mapped code of its "error" when the service
// refused that magnet (an invalid magnet URI, too many active magnets, ...).
int32_t read_upload(yyjson_val *payload, uploaded *magnet, const char **msg) {
  *msg = "upload has no magnet id";
  yyjson_val *magnets = non_empty_object(payload) ? yyjson_obj_get(payload, "magnets") : nullptr;
  if (!non_empty_array(magnets)) return KELVOR_E_PROTOCOL;
  yyjson_val *first = yyjson_arr_get_first(magnets);
  if (!non_empty_object(first)) return KELVOR_E_PROTOCOL;
  yyjson_val *error = yyjson_obj_get(first, "error");
  if (yyjson_is_obj(error)) {
    *msg = "magnet/upload refused the magnet";
    return ad_error_code(error);
  }
  if (!json_int(yyjson_obj_get(first, "id"), &magnet->id)) return KELVOR_E_PROTOCOL;
  magnet->ready = yyjson_is_true(yyjson_obj_get(first, "ready"));
  return KELVOR_OK;
}

// The file to unlock: of the files tree's entries with an "l" string and an
// integer size "s" of at least 0, the first of the largest in walk order.
// NULL when there is none, or when the walk ran out of memory.
yyjson_val *choose_file(ad_tree_walk *walk, int64_t *size) {
  yyjson_val *chosen = nullptr;
  int64_t best = -1;
  size_t index = 0;
  while (yyjson_val *entry = ad_tree_next(walk, &index)) {
    if (!non_empty_object(entry) || !yyjson_is_str(yyjson_obj_get(entry, "l"))) continue;
    int64_t s = -1;
    if (!json_int(yyjson_obj_get(entry, "s"), &s)) s = -1;
    if (s > best) {
      best = s;
      chosen = entry;
    }
  }
  *size = best;
  return chosen;
}

}  // namespace

int32_t ad_download(const kelvor_io *io, const char *settings, const char *config, char *out,
                    int32_t cap) {
  ad_client client;
  const char *why = nullptr;
  int32_t rc = ad_open(io, settings, &client, &why);
  if (rc != KELVOR_OK) return fail_with(out, cap, why, rc);

  ad_url_text url;
  bool keep_instant_only = false;
  // A link too long for the upload's URL goes in the body of a POST.
  heap_text long_link;
  {
    bool no_memory = false;
    json_doc cfg(read_json_text(config, &no_memory));
    if (no_memory) return fail_out_of_memory(out, cap);
    yyjson_val *root = cfg ? yyjson_doc_get_root(cfg.get()) : nullptr;
    yyjson_val *link = non_empty_object(root) ? yyjson_obj_get(root, "Link") : nullptr;
    if (!non_empty_string(link)) return fail_with(out, cap, "config has no Link", KELVOR_E_CONFIG);
    keep_instant_only = yyjson_is_true(yyjson_obj_get(root, "KeepInstantOnly"));
    heap_text enc_link(brennal_percent_encode(yyjson_get_str(link)));
    if (!enc_link) return fail_out_of_memory(out, cap);
    // The bound is the URL's: a transport that can post takes the link of
    // any length in a form body (a magnet with many trackers runs to
    // several kilobytes).
    // Through the second form every upload is such a POST, its URL unbounded.
    if (!client.headers && std::string_view(enc_link.get()).size() > k_alldebrid_max_encoded_link) {
      if (io == nullptr || io->post == nullptr)
        return fail_with(out, cap, "Link too long", KELVOR_E_CONFIG);
      long_link = std::move(enc_link);
    } else if (!ad_url(url, ad_request::upload, client, enc_link.get(), 0)) {
      return fail_out_of_memory(out, cap);
    }
  }

  uploaded magnet;
  {
    json_doc doc;
    yyjson_val *payload = nullptr;
    rc = long_link ? ad_post(client, ad_request::upload, long_link.get(), &doc, &payload)
                   : ad_call(client, url.get(), &doc, &payload);
    long_link.reset();
    if (rc != KELVOR_OK) return ad_failed(out, cap, ad_request::upload, rc, client);
    rc = read_upload(payload, &magnet, &why);
    if (rc != KELVOR_OK) return ad_refused(out, cap, why, rc);
  }

  if (!magnet.ready) {
    if (!keep_instant_only)
      return fail_with(out, cap, "not instantly available (kept)", KELVOR_E_NOTFOUND);
    // The delete's outcome does not change the answer.
    ad_url(url, ad_request::remove, client, nullptr, magnet.id);
    json_doc doc;
    yyjson_val *payload = nullptr;
    ad_call(client, url.get(), &doc, &payload);
    return fail_with(out, cap, "not instantly available (deleted, KeepInstantOnly)",
                     KELVOR_E_NOTFOUND);
  }

  ad_url(url, ad_request::files, client, nullptr, magnet.id);
  json_doc files_doc;
  yyjson_val *files = nullptr;
  rc = ad_call(client, url.get(), &files_doc, &files);
  if (rc != KELVOR_OK) return ad_failed(out, cap, ad_request::files, rc, client);
  const ad_magnet_files found = ad_find_files(files, magnet.id);
  if (found.state == ad_files_state::refused)
    return ad_refused(out, cap, "magnet/files failed", found.code);
  int64_t chosen_size = -1;
  yyjson_val *chosen = nullptr;
  if (found.state == ad_files_state::found) {
    ad_tree_walk walk(found.files);
    chosen = choose_file(&walk, &chosen_size);
    if (walk.out_of_memory) return fail_out_of_memory(out, cap);
  }
  if (chosen == nullptr) return fail_with(out, cap, "ready magnet has no links", KELVOR_E_PROTOCOL);

  json_doc unlock_doc;
  yyjson_val *unlocked = nullptr;
  rc = ad_unlock(client, yyjson_get_str(yyjson_obj_get(chosen, "l")), &unlock_doc, &unlocked);
  if (rc != KELVOR_OK) return ad_failed(out, cap, ad_request::unlock, rc, client);
  // An empty link is passed on; the download output check refuses it.
  yyjson_val *direct = nullptr;
  rc = ad_unlocked_link(unlocked, true, &direct, &why);
  if (rc != KELVOR_OK) return fail_with(out, cap, why, rc);

  yyjson_val *name = yyjson_obj_get(unlocked, "filename");
  int64_t size = 0;
  if (!json_int(yyjson_obj_get(unlocked, "filesize"), &size)) size = chosen_size;

  sb_guard sb;
  kelvor__sb_puts(sb.get(), "{\"InstantURL\":");
  put_str(sb.get(), str_of(direct));
  kelvor__sb_puts(sb.get(), ",\"InstantName\":");
  if (yyjson_is_str(name))
    put_str(sb.get(), str_of(name));
  else
    kelvor__sb_puts(sb.get(), "null");
  kelvor__sb_puts(sb.get(), ",\"InstantSize\":");
  put_int(sb.get(), size);
  kelvor__sb_puts(sb.get(), ",\"Payload\":{\"id\":");
  put_int(sb.get(), magnet.id);
  kelvor__sb_puts(sb.get(), "}}");
  unlock_doc.reset();
  files_doc.reset();
  return handover(sb.get(), out, cap);
}

}  // namespace kelvor
