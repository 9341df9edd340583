// Reading JSON with yyjson through the library's allocator, and the holder
// that frees a parsed document.
#pragma once

#include <memory>
#include <string_view>

#include <yyjson.h>

#include "base/alloc.h"

extern "C" {
// The allocator handed to every yyjson reader and writer call: the library's
// own (base/alloc.h), so yyjson's blocks are counted and can be failed too.
extern const yyjson_alc kelvor__yyjson_alc;
}

namespace kelvor {

struct doc_free {
  void operator()(yyjson_doc *d) const noexcept { yyjson_doc_free(d); }
};
// A parsed yyjson document.
using json_doc = std::unique_ptr<yyjson_doc, doc_free>;

// Reads one standard JSON value (no extensions, nothing after it) with the
// library's allocator. NULL when the text does not parse or memory runs out.
inline yyjson_doc *json_read(std::string_view text) {
  return yyjson_read_opts(const_cast<char *>(text.data()), text.size(), YYJSON_READ_NOFLAG,
                          &kelvor__yyjson_alc, nullptr);
}

// As above, and tells a text that does not parse from memory running out:
// *out_of_memory is true only when NULL came back for lack of memory.
inline yyjson_doc *json_read(std::string_view text, bool *out_of_memory) {
  yyjson_read_err err{};
  yyjson_doc *doc = yyjson_read_opts(const_cast<char *>(text.data()), text.size(),
                                     YYJSON_READ_NOFLAG, &kelvor__yyjson_alc, &err);
  *out_of_memory = doc == nullptr && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION;
  return doc;
}

// The first member of obj named name, or NULL (also when obj is not an
// object). With duplicate names the first wins, as every reader here wants.
inline yyjson_val *first_member(yyjson_val *obj, std::string_view name) {
  if (!yyjson_is_obj(obj)) return nullptr;
  yyjson_obj_iter it = yyjson_obj_iter_with(obj);
  while (yyjson_val *key = yyjson_obj_iter_next(&it)) {
    if (std::string_view(yyjson_get_str(key), yyjson_get_len(key)) == name)
      return yyjson_obj_iter_get_val(key);
  }
  return nullptr;
}

}  // namespace kelvor
