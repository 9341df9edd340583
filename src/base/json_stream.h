// Reading a large JSON text one value at a time, in place: the items array
// of a list (a root array, or the first member of a given name of a root
// object) is handed out element by element, each element a small yyjson
// document of its own, while everything else in the text is read only to
// be judged. The verdict on the whole text is the one yyjson's reader with
// default options gives, and so are the element values; only the memory
// differs: no document of the whole text and no copy of it.
#pragma once

#include <cstddef>
#include <string_view>

#include <yyjson.h>

#include "base/json_quick.h"
#include "base/json_read.h"

namespace kelvor {

// A yyjson allocator over one block, reused by every document read (or text
// written) with it, one at a time: after the first element, reading the next
// costs no allocation. A second block asked for while the first is in use
// comes from the library's allocator.
class json_block_alc {
 public:
  json_block_alc();
  ~json_block_alc();
  json_block_alc(const json_block_alc &) = delete;
  json_block_alc &operator=(const json_block_alc &) = delete;
  const yyjson_alc *get() const { return &alc_; }

 private:
  static void *block_malloc(void *ctx, size_t n);
  static void *block_realloc(void *ctx, void *p, size_t old, size_t n);
  static void block_free(void *ctx, void *p);

  yyjson_alc alc_;
  void *block_ = nullptr;
  size_t cap_ = 0;
  bool in_use_ = false;
};

// A copy of n bytes followed by YYJSON_PADDING_SIZE zero bytes (the first
// of them the text's NUL), so that the copy can be read in place. NULL when
// memory runs out.
char *json_text_copy(const char *p, size_t n);

// The verdict on a text once it has been read to its end.
enum class json_items_end {
  items,          // valid JSON holding the items array
  not_json,       // the default reader refuses it
  no_items,       // valid JSON, but no items array where one is looked for
  out_of_memory,  // reading stopped for lack of memory
};

// An element of the items array read by the quick scan (next_element):
// its text, and whether white space stands in it outside its strings.
struct json_quick_element {
  const char *begin = nullptr;
  const char *end = nullptr;
  bool spaced = false;
};

// How next_element found the next element.
enum class json_next {
  quick,  // an object read by the quick scan: its members went to the callback
  slow,   // one for yyjson's reader: read_element() reads it
  end,    // none: as next() giving NULL
};

class json_items_walk {
 public:
  // text[0, len) is read and changed in place; YYJSON_PADDING_SIZE zero
  // bytes must follow it. The items array is the first member named member
  // of a root object, or the root itself when it is an array and
  // root_array is set. The walk stops before the array's first element.
  json_items_walk(char *text, size_t len, std::string_view member, bool root_array,
                  const json_block_alc &alc);
  json_items_walk(const json_items_walk &) = delete;
  json_items_walk &operator=(const json_items_walk &) = delete;
  // The next element of the items array, valid until the next call; NULL
  // once the array has ended (or was never found, or reading failed).
  yyjson_val *next();
  // Moves to the next element like next(), and reads it at once when its
  // text is plain: an object whose strings hold no escape or control byte
  // and are valid UTF-8, whose numbers are integers of at most 18 digits
  // other than -0 and whose nesting is shallow. Such a text is valid JSON,
  // and yyjson's writer writes its value back as the same bytes, white
  // space outside strings left out. Its members go to member and its text
  // to *quick. Any other element is left for read_element (slow), so that
  // nothing of its text has been changed yet.
  // member(std::string_view key, const yyjson_val &value) is called for
  // each member of such an element, in order: the key holds no escape, a
  // string value points into the text and holds no escape (it is not
  // NUL-terminated), and an object or array value stands as an empty one
  // of its kind. When the scan gives up on an element part way, some of
  // its members may already have been handed over.
  // With try_quick false the element is left for read_element at once.
  template <typename Member>
  json_next next_element(Member &member, json_quick_element *quick, bool try_quick = true);
  // Reads the element that next_element left (slow) as next() does; NULL
  // when reading failed.
  yyjson_val *read_element() { return read_value(); }
  // How many bytes of the text have been read: everything before this
  // offset may be overwritten.
  size_t offset() const { return static_cast<size_t>(p_ - text_); }
  // Whether yyjson's reader has read any of the text, in place, which may
  // have changed it.
  bool changed() const { return changed_; }
  // Reads what is left of the text and gives the verdict on all of it.
  json_items_end finish();

 private:
  enum class stage { members, elements, after_root, done };
  yyjson_val *read_value();
  bool at_element();
  void fail(json_items_end why);
  void skip_space();
  void walk_members();
  void end_array();

  char *text_;
  char *p_;
  char *end_;
  std::string_view member_;
  const json_block_alc &alc_;
  json_doc doc_;
  stage stage_ = stage::members;
  bool in_object_ = false;
  bool first_member_ = true;
  bool first_element_ = true;
  bool found_ = false;  // the member of the name was met
  bool array_ = false;  // and held an array (or the root is one)
  bool changed_ = false;
  json_items_end verdict_ = json_items_end::no_items;
};

template <typename Member>
json_next json_items_walk::next_element(Member &member, json_quick_element *quick, bool try_quick) {
  if (!at_element()) return json_next::end;
  if (!try_quick) return json_next::slow;
  json_quick_scan<Member> scan(end_, member);
  if (const char *after = scan.element(p_)) {
    quick->begin = p_;
    quick->end = after;
    quick->spaced = scan.spaced;
    p_ = const_cast<char *>(after);
    return json_next::quick;
  }
  return json_next::slow;
}

}  // namespace kelvor
