// Reading a magnet/files answer: the element that answers for one magnet,
// and a depth-first walk over that magnet's files tree.
//
// The tree is an array of entries. A file is {"n": name, "s": size,
// "l": hoster link}; a folder is {"n": name, "e": [entries]} without "s" and
// "l", and folders nest to any depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handlers/alldebrid_api.h"

namespace kelvor {

// What a magnet/files payload says about one magnet.
enum class ad_files_state {
  no_array,  // the payload has no "magnets" array
  missing,   // no element answers for the magnet
  refused,   // the element carries an "error" object; its mapped code is in code
  found,     // the element's "files" value (any kind, NULL when missing) is in files
};

struct ad_magnet_files {
  ad_files_state state = ad_files_state::no_array;
  yyjson_val *files = nullptr;
  int32_t code = KELVOR_OK;
};

// The first element of the payload's "magnets" array whose "id" is id, given
// as an integer or as a string of decimal digits; only that element counts.
ad_magnet_files ad_find_files(yyjson_val *payload, int64_t id);

// One array the walk has entered, and the "n" value of the folder holding it
// (NULL for the top of the tree).
struct ad_tree_level {
  yyjson_arr_iter it;
  yyjson_val *name;
};

// A depth-first walk, in order, over the entries of a files tree. The levels
// live in the inline array and move to the heap only for trees nested deeper
// than it, so any depth is walked without recursion.
struct ad_tree_walk {
  static constexpr size_t k_inline = 16;

  ad_tree_level inline_levels[k_inline];
  ad_tree_level *levels = inline_levels;
  size_t depth = 0;  // levels in use; the top is levels[depth - 1]
  size_t cap = k_inline;
  size_t next_index = 0;
  bool out_of_memory = false;

  // A files value that is not an array is a tree without entries.
  explicit ad_tree_walk(yyjson_val *files);
  ~ad_tree_walk();
  ad_tree_walk(const ad_tree_walk &) = delete;
  ad_tree_walk &operator=(const ad_tree_walk &) = delete;
};

// The next entry that is not a folder, of any JSON kind, with its running
// index (from 0, counting every such entry) in *index; folders are entered,
// not returned. NULL at the end of the tree, or when there is no memory to
// enter a deeper folder (out_of_memory is then set).
yyjson_val *ad_tree_next(ad_tree_walk *w, size_t *index);

// The folders that hold the entry last returned, outermost first: their "n"
// values (any kind) for i from 0 to ad_tree_folders(w) - 1.
inline size_t ad_tree_folders(const ad_tree_walk *w) { return w->depth > 0 ? w->depth - 1 : 0; }
inline yyjson_val *ad_tree_folder_name(const ad_tree_walk *w, size_t i) {
  return w->levels[i + 1].name;
}

}  // namespace kelvor
