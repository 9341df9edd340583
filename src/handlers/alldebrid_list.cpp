// AllDebrid list: the magnets of the account are the folders of the root
// ("/m" and the magnet id), and the folder "m<id>" holds the files of that
// magnet's files tree, each carrying its hoster link as the locator.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/json_read.h"
#include "handlers/alldebrid.h"
#include "handlers/alldebrid_api.h"
#include "handlers/alldebrid_files.h"
#include "handlers/items.h"

namespace kelvor {
namespace {

// What a folder argument names: the root, or the files of one magnet.
struct folder_ref {
  bool root = true;
  int64_t magnet = 0;
};

// "" (or NULL) is the root; "m" and a decimal id of at least 0, read as
// strtoll reads it, is a magnet. False for anything else, an id out of the
// 64-bit range included. One leading '/' is dropped first, so a magnet's
// path ("/m" and its id) lists as its bare form does.
bool parse_folder(const char *arg, folder_ref *ref) {
  *ref = folder_ref{};
  const char *folder = folder_argument(arg).data();  // a suffix of arg: NUL-terminated
  if (folder[0] == '\0') return true;
  if (folder[0] != 'm' || folder[1] == '\0') return false;
  char *end = nullptr;
  errno = 0;
  long long id = std::strtoll(folder + 1, &end, 10);
  if (*end != '\0' || errno == ERANGE || id < 0) return false;
  ref->root = false;
  ref->magnet = id;
  return true;
}

// The size member of a magnet or file, -1 when it is not an integer.
int64_t size_of(yyjson_val *obj, const char *key) {
  int64_t size = -1;
  return json_int(yyjson_obj_get(obj, key), &size) ? size : -1;
}

// A magnet's folder item: its path is "/m" and the magnet's id.
void put_root_item(kelvor__sb *sb, yyjson_val *name, int64_t id, int64_t size, bool *first) {
  char path[32];
  const int n = std::snprintf(path, sizeof path, "/m%lld", static_cast<long long>(id));
  list_item item;
  item.name = str_of(name);
  item.path = {path, static_cast<size_t>(n)};
  item.folder = true;
  item.size = size;
  item.title = str_of(name);
  put_item(sb, item, first);
}

// A file's title: its path inside the magnet, the names of the folders
// holding it and its own name joined by "/" (a folder whose name is not a
// non-empty string adds nothing); for a file at the top its name. The path
// is put together in scratch; false when scratch ran out of memory.
bool put_title(kelvor__sb *scratch, const ad_tree_walk &walk, yyjson_val *name) {
  scratch->len = 0;
  for (size_t i = 0; i < ad_tree_folders(&walk); ++i) {
    yyjson_val *folder = ad_tree_folder_name(&walk, i);
    if (!non_empty_string(folder)) continue;
    kelvor__sb_put(scratch, yyjson_get_str(folder), yyjson_get_len(folder));
    kelvor__sb_puts(scratch, "/");
  }
  kelvor__sb_put(scratch, yyjson_get_str(name), yyjson_get_len(name));
  return scratch->oom == 0;
}

// A file item: its path is "/m", the magnet id, "/" and its index in the tree.
void put_file_item(kelvor__sb *sb, kelvor__sb *scratch, const ad_tree_walk &walk, yyjson_val *file,
                   int64_t magnet, size_t index, bool *first) {
  yyjson_val *name = yyjson_obj_get(file, "n");
  if (!put_title(scratch, walk, name)) {
    sb->oom = 1;
    return;
  }
  char path[48];
  const int n =
      std::snprintf(path, sizeof path, "/m%lld/%zu", static_cast<long long>(magnet), index);
  const std::string_view locator = str_of(yyjson_obj_get(file, "l"));
  list_item item;
  item.name = str_of(name);
  item.path = {path, static_cast<size_t>(n)};
  item.size = size_of(file, "s");
  item.locator = &locator;
  item.title = {scratch->buf, scratch->len};
  put_item(sb, item, first);
}

// A tree entry that gives a file item: an object whose "n" is a non-empty
// string and whose "l" is a string (the empty string included).
bool is_listed_file(yyjson_val *entry) {
  return non_empty_object(entry) && non_empty_string(yyjson_obj_get(entry, "n")) &&
         yyjson_is_str(yyjson_obj_get(entry, "l"));
}

// The root: one folder item per magnet of the account.
int32_t list_root(ad_client &client, char *out, int32_t cap) {
  ad_url_text url;
  ad_url(url, ad_request::status_all, client, nullptr, 0);
  json_doc doc;
  yyjson_val *payload = nullptr;
  int32_t rc = ad_call(client, url.get(), &doc, &payload);
  if (rc != KELVOR_OK) return ad_failed(out, cap, ad_request::status_all, rc, client);

  yyjson_val *magnets = non_empty_object(payload) ? yyjson_obj_get(payload, "magnets") : nullptr;
  if (!yyjson_is_arr(magnets))
    return fail_with(out, cap, "magnets is not an array", KELVOR_E_PROTOCOL);

  sb_guard sb;
  kelvor__sb_puts(sb.get(), "[");
  bool first = true;
  size_t i, max;
  yyjson_val *magnet;
  yyjson_arr_foreach(magnets, i, max, magnet) {
    if (!non_empty_object(magnet)) continue;
    int64_t id = 0;
    yyjson_val *name = yyjson_obj_get(magnet, "filename");
    if (!json_int(yyjson_obj_get(magnet, "id"), &id) || !non_empty_string(name)) continue;
    put_root_item(sb.get(), name, id, size_of(magnet, "size"), &first);
  }
  kelvor__sb_puts(sb.get(), "]");
  doc.reset();
  return handover(sb.get(), out, cap);
}

// The files of one magnet, indexed by their place in its files tree.
int32_t list_magnet(ad_client &client, int64_t id, char *out, int32_t cap) {
  ad_url_text url;
  ad_url(url, ad_request::files, client, nullptr, id);
  json_doc doc;
  yyjson_val *payload = nullptr;
  int32_t rc = ad_call(client, url.get(), &doc, &payload);
  // An id the account does not hold, refused by the service (it answers
  // MAGNET_INVALID_ID, on HTTP 400 too), is a missing folder.
  if (rc == KELVOR_E_NOTFOUND) return fail_with(out, cap, "no such folder", rc);
  if (rc != KELVOR_OK) return ad_failed(out, cap, ad_request::files, rc, client);

  const ad_magnet_files magnet = ad_find_files(payload, id);
  switch (magnet.state) {
    case ad_files_state::no_array:
      return fail_with(out, cap, "magnets is not an array", KELVOR_E_PROTOCOL);
    case ad_files_state::missing: return fail_with(out, cap, "no such folder", KELVOR_E_NOTFOUND);
    case ad_files_state::refused:
      // An id the account does not hold (MAGNET_INVALID_ID) is a missing folder.
      return ad_refused(out, cap,
                        magnet.code == KELVOR_E_NOTFOUND ? "no such folder" : "magnet/files failed",
                        magnet.code);
    case ad_files_state::found: break;
  }

  sb_guard sb;
  sb_guard scratch;
  kelvor__sb_puts(sb.get(), "[");
  bool first = true;
  ad_tree_walk walk(magnet.files);
  size_t index = 0;
  while (yyjson_val *entry = ad_tree_next(&walk, &index)) {
    if (!is_listed_file(entry)) continue;
    put_file_item(sb.get(), scratch.get(), walk, entry, id, index, &first);
  }
  if (walk.out_of_memory) return fail_out_of_memory(out, cap);
  kelvor__sb_puts(sb.get(), "]");
  doc.reset();
  return handover(sb.get(), out, cap);
}

}  // namespace

int32_t ad_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                int32_t cap) {
  ad_client client;
  const char *why = nullptr;
  int32_t rc = ad_open(io, settings, &client, &why);
  if (rc != KELVOR_OK) return fail_with(out, cap, why, rc);
  folder_ref ref;
  if (!parse_folder(folder, &ref)) return fail_with(out, cap, "no such folder", KELVOR_E_NOTFOUND);
  return ref.root ? list_root(client, out, cap) : list_magnet(client, ref.magnet, out, cap);
}

}  // namespace kelvor
