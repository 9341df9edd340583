// Reading magnet/files answers: the element of one magnet and the walk over
// its files tree.
#include "handlers/alldebrid_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelvor::ad_files_state;
using kelvor::json_doc;

// The value belongs to doc and goes away with it, so doc must outlive whatever is read from the
// root.
yyjson_val *root_of(const json_doc &doc) { return yyjson_doc_get_root(doc.get()); }

// Every entry the walk returns, as "index:what@folders", where what is the
// entry's "n" (or its JSON kind) and folders the names of the folders
// holding it, joined by ">".
std::string walk_of(const char *json) {
  // ad_tree_next fills index with the entry's own number, and the folder names are read between
  // two steps, while the walk still stands at that entry. They come outermost first: c inside E
  // inside D gives "2:c@D>E". A folder without a string name shows as "?".
  json_doc doc(kelvor::json_read(json));
  EXPECT_TRUE(doc) << json;
  kelvor::ad_tree_walk walk(root_of(doc));
  std::string seen;
  size_t index = 0;
  while (yyjson_val *entry = kelvor::ad_tree_next(&walk, &index)) {
    yyjson_val *name = yyjson_obj_get(entry, "n");
    seen += std::to_string(index) + ":" +
            (yyjson_is_str(name) ? yyjson_get_str(name) : yyjson_get_type_desc(entry)) + "@";
    for (size_t i = 0; i < kelvor::ad_tree_folders(&walk); ++i) {
      yyjson_val *folder = kelvor::ad_tree_folder_name(&walk, i);
      seen +=
          (i > 0 ? ">" : "") + std::string(yyjson_is_str(folder) ? yyjson_get_str(folder) : "?");
    }
    seen += " ";
  }
  // A walk that ran short of memory would make the text below meaningless, so the flag is checked
  // before it is compared.
  EXPECT_FALSE(walk.out_of_memory);
  return seen;
}

TEST(AllDebridTreeWalk, DepthFirstInOrderCountingEveryEntryThatIsNoFolder) {
  struct {
    const char *tree;
    const char *seen;
  } table[] = {
      {"[{\"n\":\"a\",\"s\":1,\"l\":\"A\"},{\"n\":\"D\",\"e\":[{\"n\":\"b\"},"
       "{\"n\":\"E\",\"e\":[{\"n\":\"c\"}]},{\"n\":\"d\"}]},{\"n\":\"e\"}]",
       "0:a@ 1:b@D 2:c@D>E 3:d@D 4:e@ "},
      // Entries of any kind take an index; a folder has an "e" array and
      // neither "s" nor "l", else it is an entry and is not entered.
      {"[7,\"x\",null,[{\"n\":\"in-array\"}],{\"n\":\"F\",\"e\":[{\"n\":\"f\"}],\"l\":\"L\"},"
       "{\"n\":\"G\",\"e\":[{\"n\":\"g\"}],\"s\":1},{\"n\":\"H\",\"e\":{}},{\"e\":[{\"n\":\"h\"}]},"
       "{\"n\":\"I\",\"e\":[]},{\"n\":\"j\"}]",
       "0:uint@ 1:string@ 2:null@ 3:array@ 4:F@ 5:G@ 6:H@ 7:h@? 8:j@ "},
      {"[]", ""},
      {"{\"n\":\"a\"}", ""},
      {"null", ""},
  };
  for (auto &row : table) EXPECT_EQ(walk_of(row.tree), row.seen) << row.tree;
}

TEST(AllDebridTreeWalk, NestsBeyondItsInlineLevels) {
  std::string tree = "{\"n\":\"x\"}";
  // Built from the inside out, so that folder 0 is the outermost and 39 holds x. The y after it,
  // with index 1 and no folders, shows that the walk climbs back through all 40 levels.
  for (int i = 39; i >= 0; --i) tree = "{\"n\":\"" + std::to_string(i) + "\",\"e\":[" + tree + "]}";
  tree = "[" + tree + ",{\"n\":\"y\"}]";
  std::string path;
  for (int i = 0; i < 40; ++i) path += (i > 0 ? ">" : "") + std::to_string(i);
  EXPECT_EQ(walk_of(tree.c_str()), "0:x@" + path + " 1:y@ ");
}

// An id matches as an integer or as a string of digits, leading zeros allowed: "0007" is 7, but
// "+7", "7 " and 7.0 are not. A negative id matches as a number only, so "-3" is missing. The row
// asking for -1 holds 18446744073709551615, which would turn into -1 if it were cast to int64_t,
// and must stay missing.
TEST(AllDebridFindFiles, TheFirstElementNamingTheMagnetDecides) {
  struct {
    const char *payload;
    int64_t id;
    ad_files_state state;
    int32_t code;
    const char *first_name;  // of the files found, NULL when none
  } table[] = {
      {"{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"a\"}]}]}", 7, ad_files_state::found, KELVOR_OK,
       "a"},
      {"{\"magnets\":[{\"id\":\"7\",\"files\":[{\"n\":\"a\"}]}]}", 7, ad_files_state::found,
       KELVOR_OK, "a"},
      {"{\"magnets\":[{\"id\":\"0007\",\"files\":[{\"n\":\"a\"}]}]}", 7, ad_files_state::found,
       KELVOR_OK, "a"},
      {"{\"magnets\":[{\"id\":\"9223372036854775807\",\"files\":[{\"n\":\"a\"}]}]}", INT64_MAX,
       ad_files_state::found, KELVOR_OK, "a"},
      {"{\"magnets\":[{\"id\":-3,\"files\":[{\"n\":\"a\"}]}]}", -3, ad_files_state::found,
       KELVOR_OK, "a"},
      {"{\"magnets\":[{\"id\":7}]}", 7, ad_files_state::found, KELVOR_OK, nullptr},
      {"{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"a\"}]},{\"id\":7,\"files\":[{\"n\":\"b\"}]}]}",
       7, ad_files_state::found, KELVOR_OK, "a"},
      {"{\"magnets\":[{\"id\":7,\"error\":{\"code\":\"MAGNET_INVALID_ID\"}},"
       "{\"id\":7,\"files\":[{\"n\":\"a\"}]}]}",
       7, ad_files_state::refused, KELVOR_E_NOTFOUND, nullptr},
      {"{\"magnets\":[{\"id\":7,\"error\":{\"code\":\"AUTH_BLOCKED\"}}]}", 7,
       ad_files_state::refused, KELVOR_E_AUTH, nullptr},
      {"{\"magnets\":[{\"id\":7,\"error\":{}}]}", 7, ad_files_state::refused, KELVOR_E_PROTOCOL,
       nullptr},
      // Ids that do not name magnet 7.
      {"{\"magnets\":[{\"id\":\"7 \"},{\"id\":\" "
       "7\"},{\"id\":\"+7\"},{\"id\":\"-7\"},{\"id\":\"\"},"
       "{\"id\":7.0},{\"id\":\"7.0\"},{\"id\":true},{\"id\":null},{\"ID\":7},[7],7]}",
       7, ad_files_state::missing, KELVOR_OK, nullptr},
      {"{\"magnets\":[{\"id\":\"-3\",\"files\":[]}]}", -3, ad_files_state::missing, KELVOR_OK,
       nullptr},
      {"{\"magnets\":[{\"id\":\"99999999999999999999\",\"files\":[]},"
       "{\"id\":18446744073709551615,\"files\":[]}]}",
       -1, ad_files_state::missing, KELVOR_OK, nullptr},
      {"{\"magnets\":[]}", 7, ad_files_state::missing, KELVOR_OK, nullptr},
      {"{\"magnets\":{\"id\":7,\"files\":[]}}", 7, ad_files_state::no_array, KELVOR_OK, nullptr},
      {"{}", 7, ad_files_state::no_array, KELVOR_OK, nullptr},
      {"[]", 7, ad_files_state::no_array, KELVOR_OK, nullptr},
  };
  for (auto &row : table) {
    json_doc doc(kelvor::json_read(row.payload));
    ASSERT_TRUE(doc) << row.payload;
    // The result points into doc, so it is used up within this turn of the loop. Its code is
    // KELVOR_OK for missing and no_array as well: the state, not the code, tells whether the
    // magnet was found.
    const kelvor::ad_magnet_files found = kelvor::ad_find_files(root_of(doc), row.id);
    EXPECT_EQ(found.state, row.state) << row.payload;
    EXPECT_EQ(found.code, row.code) << row.payload;
    // Files may be null or no array, as for a bare {"id":7}; yyjson then returns null here, the
    // same as for an empty array.
    yyjson_val *first = yyjson_arr_get_first(found.files);
    if (row.first_name != nullptr) {
      EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(first, "n")), row.first_name) << row.payload;
    } else {
      EXPECT_EQ(first, nullptr) << row.payload;
    }
  }
  EXPECT_EQ(kelvor::ad_find_files(nullptr, 7).state, ad_files_state::no_array);
}

}  // namespace
