// How the Jellyfin client reads one element of a server's "Items" array into
// a list item: the file size of its first media source, its running time,
// its kind in the list's small vocabulary, and the URL of its poster.
#pragma once

#include <string_view>

#include <yyjson.h>

#include "base/text_builder.h"

namespace kelvor {

// The kind of a server item from its "Type", else its "CollectionType",
// else its "MediaType", else whether it is a folder; empty when nothing
// names one. The words are those of the header's list item table.
std::string_view jellyfin_kind(std::string_view type, bool has_collection_type,
                               std::string_view media_type, bool folder);

// Scratch space for one item, reused from item to item.
struct jellyfin_item_scratch {
  sb_guard path;
  sb_guard image;
};

// Appends the list item of one element of "Items" (with "," unless first),
// or nothing for an element that names no item. base is FullUrl without its
// trailing '/', for the poster's URL.
void put_server_item(kelvor__sb *sb, jellyfin_item_scratch *scratch, std::string_view base,
                     yyjson_val *it, bool *first);

}  // namespace kelvor
