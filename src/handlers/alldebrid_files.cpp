// Reading a magnet/files answer: finding the element of one magnet and
// walking its files tree depth first.
#include "handlers/alldebrid_files.h"

#include <cstring>

namespace kelvor {
namespace {

// An "id" naming the magnet: the integer id, or its digits as a string (the
// service sends either). Leading zeros are accepted; signs, spaces and values
// beyond the signed 64-bit range are not.
bool id_names(yyjson_val *v, int64_t id) {
  int64_t n = 0;
  if (json_int(v, &n)) return n == id;
  if (!yyjson_is_str(v)) return false;
  std::string_view digits = str_of(v);
  if (digits.empty()) return false;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const int64_t d = c - '0';
    if (value > (INT64_MAX - d) / 10) return false;
    value = value * 10 + d;
  }
  return value == id;
}

// A folder: an object whose "e" is an array and that has neither "s" nor "l".
bool is_folder(yyjson_val *v) {
  return yyjson_is_obj(v) && yyjson_is_arr(yyjson_obj_get(v, "e")) &&
         yyjson_obj_get(v, "s") == nullptr && yyjson_obj_get(v, "l") == nullptr;
}

// Enters the array of a folder; false when the levels cannot grow.
bool enter(ad_tree_walk *w, yyjson_val *entries, yyjson_val *name) {
  if (w->depth == w->cap) {
    if (w->cap > SIZE_MAX / 2 / sizeof(ad_tree_level)) return false;
    const size_t cap = w->cap * 2;
    void *grown = w->levels == w->inline_levels
                      ? kelvor__malloc(cap * sizeof(ad_tree_level))
                      : kelvor__realloc(w->levels, cap * sizeof(ad_tree_level));
    if (grown == nullptr) return false;
    if (w->levels == w->inline_levels)
      std::memcpy(grown, w->inline_levels, sizeof w->inline_levels);
    w->levels = static_cast<ad_tree_level *>(grown);
    w->cap = cap;
  }
  ad_tree_level &level = w->levels[w->depth++];
  yyjson_arr_iter_init(entries, &level.it);
  level.name = name;
  return true;
}

}  // namespace

ad_magnet_files ad_find_files(yyjson_val *payload, int64_t id) {
  ad_magnet_files found;
  yyjson_val *magnets = non_empty_object(payload) ? yyjson_obj_get(payload, "magnets") : nullptr;
  if (!yyjson_is_arr(magnets)) return found;
  found.state = ad_files_state::missing;
  size_t i, max;
  yyjson_val *magnet;
  yyjson_arr_foreach(magnets, i, max, magnet) {
    if (!yyjson_is_obj(magnet) || !id_names(yyjson_obj_get(magnet, "id"), id)) continue;
    yyjson_val *error = yyjson_obj_get(magnet, "error");
    if (yyjson_is_obj(error)) {
      found.state = ad_files_state::refused;
      found.code = ad_error_code(error);
    } else {
      found.state = ad_files_state::found;
      found.files = yyjson_obj_get(magnet, "files");
    }
    return found;
  }
  return found;
}

ad_tree_walk::ad_tree_walk(yyjson_val *files) {
  if (yyjson_is_arr(files)) enter(this, files, nullptr);  // within the inline levels
}

ad_tree_walk::~ad_tree_walk() {
  if (levels != inline_levels) kelvor__free(levels);
}

yyjson_val *ad_tree_next(ad_tree_walk *w, size_t *index) {
  while (w->depth > 0 && !w->out_of_memory) {
    yyjson_val *v = yyjson_arr_iter_next(&w->levels[w->depth - 1].it);
    if (v == nullptr) {
      --w->depth;
    } else if (is_folder(v)) {
      if (!enter(w, yyjson_obj_get(v, "e"), yyjson_obj_get(v, "n"))) w->out_of_memory = true;
    } else {
      *index = w->next_index++;
      return v;
    }
  }
  return nullptr;
}

}  // namespace kelvor
