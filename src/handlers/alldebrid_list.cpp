// AllDebrid list: the magnets of the account are the folders of the root
// ("/m" and the magnet id), and the folder "m<id>" holds the files of that
// magnet, each carrying its hoster link as the locator.
#include <cerrno>
#include <cstdlib>

#include "handlers/alldebrid_api.h"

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

bool has_solidus(yyjson_val *s) { return ad_str(s).find('/') != std::string_view::npos; }

// The size member of a magnet or link, -1 when it is not an integer.
int64_t size_of(yyjson_val *obj) {
  int64_t size = -1;
  return ad_int(yyjson_obj_get(obj, "size"), &size) ? size : -1;
}

void put_separator(kelvor__sb *sb, bool *first) {
  if (!*first) kelvor__sb_puts(sb, ",");
  *first = false;
}

void put_root_item(kelvor__sb *sb, yyjson_val *name, int64_t id, int64_t size) {
  kelvor__sb_puts(sb, "{\"name\":");
  ad_put_str(sb, ad_str(name));
  kelvor__sb_puts(sb, ",\"path\":\"/m");
  ad_put_int(sb, id);
  kelvor__sb_puts(sb, "\",\"folder\":true,\"size\":");
  ad_put_int(sb, size);
  kelvor__sb_puts(sb, "}");
}

void put_file_item(kelvor__sb *sb, yyjson_val *name, int64_t magnet, size_t index, int64_t size,
                   yyjson_val *link) {
  kelvor__sb_puts(sb, "{\"name\":");
  ad_put_str(sb, ad_str(name));
  kelvor__sb_puts(sb, ",\"path\":\"/m");
  ad_put_int(sb, magnet);
  kelvor__sb_puts(sb, "/");
  ad_put_int(sb, static_cast<int64_t>(index));
  kelvor__sb_puts(sb, "\",\"folder\":false,\"size\":");
  ad_put_int(sb, size);
  kelvor__sb_puts(sb, ",\"locator\":");
  ad_put_str(sb, ad_str(link));
  kelvor__sb_puts(sb, "}");
}

// The file items of one magnet. The index counts every element of "links",
// also those that give no item.
void put_files(kelvor__sb *sb, yyjson_val *magnet, int64_t id, bool *first) {
  yyjson_val *links = yyjson_obj_get(magnet, "links");
  if (!ad_non_empty_array(links)) return;
  size_t index, max;
  yyjson_val *link;
  yyjson_arr_foreach(links, index, max, link) {
    if (!ad_non_empty_object(link)) continue;
    yyjson_val *name = yyjson_obj_get(link, "filename");
    yyjson_val *target = yyjson_obj_get(link, "link");
    if (!ad_non_empty_string(name) || has_solidus(name) || !yyjson_is_str(target)) continue;
    put_separator(sb, first);
    put_file_item(sb, name, id, index, size_of(link), target);
  }
}

}  // namespace

int32_t ad_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                int32_t cap) {
  heap_text key;
  int32_t rc = ad_key(settings, &key);
  if (rc != KELVOR_OK) return ad_fail(out, cap, "APIKey is empty", rc);
  folder_ref ref;
  if (!parse_folder(folder, &ref)) return ad_fail(out, cap, "no such folder", KELVOR_E_NOTFOUND);

  ad_url_text url;
  ad_url(url, ad_request::status_all, key.get(), nullptr, 0);
  key.reset();
  json_doc doc;
  yyjson_val *payload = nullptr;
  rc = ad_call(io, url.get(), &doc, &payload);
  if (rc != KELVOR_OK) return ad_fail(out, cap, "magnet/status failed", rc);

  yyjson_val *magnets = ad_non_empty_object(payload) ? yyjson_obj_get(payload, "magnets") : nullptr;
  if (!yyjson_is_arr(magnets))
    return ad_fail(out, cap, "magnets is not an array", KELVOR_E_PROTOCOL);

  sb_guard sb;
  kelvor__sb_puts(sb.get(), "[");
  bool found = ref.root;
  bool first = true;
  size_t i, max;
  yyjson_val *magnet;
  yyjson_arr_foreach(magnets, i, max, magnet) {
    if (!ad_non_empty_object(magnet)) continue;
    int64_t id = 0;
    yyjson_val *name = yyjson_obj_get(magnet, "filename");
    if (!ad_int(yyjson_obj_get(magnet, "id"), &id) || !ad_non_empty_string(name)) continue;
    if (ref.root) {
      if (has_solidus(name)) continue;
      put_separator(sb.get(), &first);
      put_root_item(sb.get(), name, id, size_of(magnet));
    } else if (id == ref.magnet) {
      // Magnets sharing an id all add their files.
      found = true;
      put_files(sb.get(), magnet, id, &first);
    }
  }
  kelvor__sb_puts(sb.get(), "]");
  doc.reset();
  if (!found) return ad_fail(out, cap, "no such folder", KELVOR_E_NOTFOUND);
  return handover(sb.get(), out, cap);
}

}  // namespace kelvor
