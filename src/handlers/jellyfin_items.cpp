// One element of a Jellyfin server's "Items" array as a list item. The
// server describes an item by the BaseItemDto of its API: the file size is
// the "Size" of its first "MediaSources" element (sent when the request asks
// Fields=MediaSources; the item itself has no size), the running time is
// "RunTimeTicks" (100 ns units), the poster is the "Primary" member of
// "ImageTags", served by the same base URL to anyone who names the item.
#include "handlers/jellyfin_items.h"

#include "base/percent_encode.h"
#include "handlers/items.h"
#include "handlers/client_json.h"

namespace kelvor {
namespace {

constexpr int64_t k_ticks_per_second = 10000000;

struct kind_row {
  std::string_view from;
  std::string_view kind;
};

// The server's item types (BaseItemKind) that name a kind of their own.
constexpr kind_row k_kind_by_type[] = {
    {"Movie", "movie"},
    {"Episode", "episode"},
    {"Series", "series"},
    {"Season", "season"},
    {"MusicAlbum", "album"},
    {"MusicArtist", "artist"},
    {"Audio", "track"},
    {"AudioBook", "audiobook"},
    {"MusicVideo", "music_video"},
    {"Trailer", "trailer"},
    {"Video", "video"},
    {"Photo", "photo"},
    {"PhotoAlbum", "photo_album"},
    {"Book", "book"},
    {"Playlist", "playlist"},
    {"BoxSet", "collection"},
    {"CollectionFolder", "library"},
    {"UserView", "library"},
    {"Folder", "folder"},
};

// Media types, for an item whose type names no kind.
constexpr kind_row k_kind_by_media_type[] = {
    {"Video", "video"}, {"Audio", "audio"}, {"Photo", "photo"}, {"Book", "book"}};

std::string_view text_of(yyjson_val *v) {
  return yyjson_is_str(v) ? str_of(v) : std::string_view{};
}

// The first media source's "Size" when it is an integer of at least 0.
int64_t media_source_size(yyjson_val *it) {
  yyjson_val *sources = yyjson_obj_get(it, "MediaSources");
  yyjson_val *first = yyjson_is_arr(sources) ? yyjson_arr_get_first(sources) : nullptr;
  int64_t size = -1;
  if (!json_int(member(first, "Size"), &size) || size < 0) return -1;
  return size;
}

// base + "/Items/" + id + "/Images/Primary?tag=" + tag, id and tag
// percent-encoded. The item's own poster first; a track without one shows
// its album's, an episode or season without one its series' poster, as the
// server's own apps do.
bool poster_url(kelvor__sb *url, std::string_view base, yyjson_val *it) {
  struct source {
    const char *tag_member;  // NULL: ImageTags.Primary
    const char *id_member;
  };
  static constexpr source k_sources[] = {
      {nullptr, "Id"},
      {"AlbumPrimaryImageTag", "AlbumId"},
      {"SeriesPrimaryImageTag", "SeriesId"},
  };
  for (const source &s : k_sources) {
    yyjson_val *tag = s.tag_member != nullptr ? yyjson_obj_get(it, s.tag_member)
                                              : member(yyjson_obj_get(it, "ImageTags"), "Primary");
    yyjson_val *id = yyjson_obj_get(it, s.id_member);
    if (!non_empty_string(tag) || !non_empty_string(id)) continue;
    url->len = 0;
    kelvor__sb_put(url, base.data(), base.size());
    kelvor__sb_puts(url, "/Items/");
    kelvor__sb_percent_encode(url, yyjson_get_str(id), yyjson_get_len(id));
    kelvor__sb_puts(url, "/Images/Primary?tag=");
    kelvor__sb_percent_encode(url, yyjson_get_str(tag), yyjson_get_len(tag));
    return true;
  }
  return false;
}

}  // namespace

std::string_view jellyfin_kind(std::string_view type, bool has_collection_type,
                               std::string_view media_type, bool folder) {
  for (const kind_row &r : k_kind_by_type)
    if (r.from == type) return r.kind;
  // A folder that names what it collects is a library.
  if (has_collection_type) return "library";
  for (const kind_row &r : k_kind_by_media_type)
    if (r.from == media_type) return r.kind;
  return folder ? "folder" : std::string_view{};
}

void put_server_item(kelvor__sb *sb, jellyfin_item_scratch *scratch, std::string_view base,
                     yyjson_val *it, bool *first) {
  if (!non_empty_object(it)) return;
  yyjson_val *name = yyjson_obj_get(it, "Name");
  yyjson_val *id = yyjson_obj_get(it, "Id");
  if (!non_empty_string(name) || !yyjson_is_str(id)) return;
  kelvor__sb *path = scratch->path.get();
  path->len = 0;
  kelvor__sb_puts(path, "/");
  kelvor__sb_put(path, yyjson_get_str(id), yyjson_get_len(id));
  kelvor__sb *image = scratch->image.get();
  const bool has_image = poster_url(image, base, it);
  if (path->oom != 0 || image->oom != 0) {
    sb->oom = 1;
    return;
  }
  const std::string_view id_text = str_of(id);
  const std::string_view image_text{image->buf, image->len};
  int64_t year = 0;
  const bool has_year = json_int(yyjson_obj_get(it, "ProductionYear"), &year);
  int64_t ticks = 0;
  int64_t seconds = 0;
  const bool has_duration = json_int(yyjson_obj_get(it, "RunTimeTicks"), &ticks) && ticks >= 0;
  // Rounded to the nearest second.
  if (has_duration)
    seconds = ticks / k_ticks_per_second + (ticks % k_ticks_per_second >= k_ticks_per_second / 2);
  const bool folder = yyjson_is_true(yyjson_obj_get(it, "IsFolder"));
  const std::string_view kind = jellyfin_kind(
      text_of(yyjson_obj_get(it, "Type")), non_empty_string(yyjson_obj_get(it, "CollectionType")),
      text_of(yyjson_obj_get(it, "MediaType")), folder);

  list_item item;
  item.name = str_of(name);
  item.path = {path->buf, path->len};
  item.folder = folder;
  item.size = folder ? -1 : media_source_size(it);
  item.title = str_of(name);
  item.year = has_year ? &year : nullptr;
  item.id = &id_text;
  item.duration = has_duration ? &seconds : nullptr;
  item.kind = kind.empty() ? nullptr : &kind;
  item.image = has_image ? &image_text : nullptr;
  put_item(sb, item, first);
}

}  // namespace kelvor
