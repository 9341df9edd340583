// AllDebrid list: the magnets of the account are the folders of the root
// ("/m" and the magnet id), and the folder "m<id>" holds the files of that
// magnet's files tree, each carrying its hoster link as the locator.
#include <cerrno>
#include <cstdlib>

#include "base/json_read.h"
#include "handlers/alldebrid.h"
#include "handlers/alldebrid_api.h"
#include "handlers/alldebrid_files.h"

namespace kelvor {
namespace {

// What a folder argument names: the root, or the files of one magnet.
struct folder_ref {
  bool root = true;
  int64_t magnet = 0;
};

// "" (or NULL) is the root; "m" and a decimal id of at least 0, read as
// strtoll reads it, is a magnet. False for anything else, an id out of the
// 64-bit range included.
bool parse_folder(const char *folder, folder_ref *ref) {
  *ref = folder_ref{};
  if (folder == nullptr || folder[0] == '\0') return true;
  if (folder[0] != 'm' || folder[1] == '\0') return false;
  char *end = nullptr;
  errno = 0;
  long long id = std::strtoll(folder + 1, &end, 10);
  if (*end != '\0' || errno == ERANGE || id < 0) return false;
  ref->root = false;
  ref->magnet = id;
  return true;
}

bool has_solidus(yyjson_val *s) { return str_of(s).find('/') != std::string_view::npos; }

// The size member of a magnet or file, -1 when it is not an integer.
int64_t size_of(yyjson_val *obj, const char *key) {
  int64_t size = -1;
  return json_int(yyjson_obj_get(obj, key), &size) ? size : -1;
}

void put_separator(kelvor__sb *sb, bool *first) {
  if (!*first) kelvor__sb_puts(sb, ",");
  *first = false;
}

void put_root_item(kelvor__sb *sb, yyjson_val *name, int64_t id, int64_t size) {
  kelvor__sb_puts(sb, "{\"name\":");
  put_str(sb, str_of(name));
  kelvor__sb_puts(sb, ",\"path\":\"/m");
  put_int(sb, id);
  kelvor__sb_puts(sb, "\",\"folder\":true,\"size\":");
  put_int(sb, size);
  kelvor__sb_puts(sb, "}");
}

// The file's path inside the magnet as the "title" member: the names of the
// folders holding it and its own name, joined by "/". A folder whose name is
// not a non-empty string adds nothing. The path is put together in scratch;
// when scratch runs out of memory the answer fails as its builder would.
void put_title(kelvor__sb *sb, kelvor__sb *scratch, const ad_tree_walk &walk, yyjson_val *name) {
  scratch->len = 0;
  for (size_t i = 0; i < ad_tree_folders(&walk); ++i) {
    yyjson_val *folder = ad_tree_folder_name(&walk, i);
    if (!non_empty_string(folder)) continue;
    kelvor__sb_put(scratch, yyjson_get_str(folder), yyjson_get_len(folder));
    kelvor__sb_puts(scratch, "/");
  }
  kelvor__sb_put(scratch, yyjson_get_str(name), yyjson_get_len(name));
  if (scratch->oom != 0) {
    sb->oom = 1;
    return;
  }
  kelvor__sb_puts(sb, ",\"title\":");
  kelvor__sb_json_str(sb, scratch->buf, scratch->len);
}

void put_file_item(kelvor__sb *sb, kelvor__sb *scratch, const ad_tree_walk &walk,
                   yyjson_val *file, int64_t magnet, size_t index) {
  yyjson_val *name = yyjson_obj_get(file, "n");
  kelvor__sb_puts(sb, "{\"name\":");
  put_str(sb, str_of(name));
  kelvor__sb_puts(sb, ",\"path\":\"/m");
  put_int(sb, magnet);
  kelvor__sb_puts(sb, "/");
  put_int(sb, static_cast<int64_t>(index));
  kelvor__sb_puts(sb, "\",\"folder\":false,\"size\":");
  put_int(sb, size_of(file, "s"));
  kelvor__sb_puts(sb, ",\"locator\":");
  put_str(sb, str_of(yyjson_obj_get(file, "l")));
  if (ad_tree_folders(&walk) > 0) put_title(sb, scratch, walk, name);
  kelvor__sb_puts(sb, "}");
}

// A tree entry that gives a file item: an object whose "n" is a non-empty
// string without "/" and whose "l" is a string (the empty string included).
bool is_listed_file(yyjson_val *entry) {
  if (!non_empty_object(entry)) return false;
  yyjson_val *name = yyjson_obj_get(entry, "n");
  return non_empty_string(name) && !has_solidus(name) &&
         yyjson_is_str(yyjson_obj_get(entry, "l"));
}

// The root: one folder item per magnet of the account.
int32_t list_root(const kelvor_io *io, const char *key, char *out, int32_t cap) {
  ad_url_text url;
  ad_url(url, ad_request::status_all, key, nullptr, 0);
  json_doc doc;
  yyjson_val *payload = nullptr;
  int32_t rc = ad_call(io, url.get(), &doc, &payload);
  if (rc != KELVOR_OK) return ad_failed(out, cap, "magnet/status failed", rc);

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
    if (has_solidus(name)) continue;
    put_separator(sb.get(), &first);
    put_root_item(sb.get(), name, id, size_of(magnet, "size"));
  }
  kelvor__sb_puts(sb.get(), "]");
  doc.reset();
  return handover(sb.get(), out, cap);
}

// The files of one magnet, indexed by their place in its files tree.
int32_t list_magnet(const kelvor_io *io, const char *key, int64_t id, char *out, int32_t cap) {
  ad_url_text url;
  ad_url(url, ad_request::files, key, nullptr, id);
  json_doc doc;
  yyjson_val *payload = nullptr;
  int32_t rc = ad_call(io, url.get(), &doc, &payload);
  if (rc != KELVOR_OK) return ad_failed(out, cap, "magnet/files failed", rc);

  const ad_magnet_files magnet = ad_find_files(payload, id);
  switch (magnet.state) {
    case ad_files_state::no_array:
      return fail_with(out, cap, "magnets is not an array", KELVOR_E_PROTOCOL);
    case ad_files_state::missing:
      return fail_with(out, cap, "no such folder", KELVOR_E_NOTFOUND);
    case ad_files_state::refused:
      // An id the account does not hold (MAGNET_INVALID_ID) is a missing folder.
      return fail_with(out, cap,
                     magnet.code == KELVOR_E_NOTFOUND ? "no such folder" : "magnet/files failed",
                     magnet.code);
    case ad_files_state::found:
      break;
  }

  sb_guard sb;
  sb_guard scratch;
  kelvor__sb_puts(sb.get(), "[");
  bool first = true;
  ad_tree_walk walk(magnet.files);
  size_t index = 0;
  while (yyjson_val *entry = ad_tree_next(&walk, &index)) {
    if (!is_listed_file(entry)) continue;
    put_separator(sb.get(), &first);
    put_file_item(sb.get(), scratch.get(), walk, entry, id, index);
  }
  if (walk.out_of_memory) return fail_out_of_memory(out, cap);
  kelvor__sb_puts(sb.get(), "]");
  doc.reset();
  return handover(sb.get(), out, cap);
}

}  // namespace

int32_t ad_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                int32_t cap) {
  heap_text key;
  const char *why = nullptr;
  int32_t rc = ad_key(settings, &key, &why);
  if (rc != KELVOR_OK) return fail_with(out, cap, why, rc);
  folder_ref ref;
  if (!parse_folder(folder, &ref)) return fail_with(out, cap, "no such folder", KELVOR_E_NOTFOUND);
  return ref.root ? list_root(io, key.get(), out, cap)
                  : list_magnet(io, key.get(), ref.magnet, out, cap);
}

}  // namespace kelvor
