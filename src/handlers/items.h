// The items of a list answer as both clients write them, and the two texts
// a host hands back from them: the folder argument of list (an item's path)
// and the entry of stream_url (an item object).
#pragma once

#include <cstdint>
#include <string_view>

#include <yyjson.h>

#include "base/json_read.h"
#include "base/text_builder.h"

namespace kelvor {

// One list item. Members are written in this order: name, path, folder,
// size, locator (when set), title, year (when set), id (when set), then
// what a player shows beside the name: duration, kind and image (each when
// set).
struct list_item {
  std::string_view name;  // as the service sent it; written with '/' as U+2215
  std::string_view path;  // the whole path, leading '/' included
  bool folder = false;
  int64_t size = -1;
  const std::string_view *locator = nullptr;
  std::string_view title;  // written as it is
  const int64_t *year = nullptr;
  const std::string_view *id = nullptr;
  const int64_t *duration = nullptr;        // whole seconds
  const std::string_view *kind = nullptr;   // a word of the kind vocabulary
  const std::string_view *image = nullptr;  // the poster's URL
};

// Appends "," unless first, then the item object. A name that holds '/'
// keeps the item visible: every '/' of the name becomes U+2215 (DIVISION
// SLASH), so the name stays one path segment, and the title keeps the text
// unchanged.
void put_item(kelvor__sb *sb, const list_item &item, bool *first);

// The folder argument of list with one leading '/' dropped, so the "path" of
// a listed folder is accepted as well as its bare form; NULL reads as "".
// The view is a suffix of folder (or of ""), so its data() is NUL-terminated.
std::string_view folder_argument(const char *folder);

// The entry text of stream_url read by the reading rules: its first member
// key when the entry is a non-empty object and that member a non-empty
// string; NULL otherwise. *doc owns what was parsed; *out_of_memory is set
// when the entry could not be read for lack of memory.
yyjson_val *entry_member(const char *entry, const char *key, json_doc *doc, bool *out_of_memory);

// Whether the entry that entry_member read is a folder item (its first
// member "folder" is true): such an entry lists, it does not play.
bool entry_is_folder(const json_doc &doc);

// The refusal of a folder entry by stream_url, the same in both clients.
inline constexpr const char *k_entry_is_folder = "entry is a folder, not a file";

}  // namespace kelvor
