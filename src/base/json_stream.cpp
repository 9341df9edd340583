// The one-block yyjson allocator and the in-place walk of an items array.
#include "base/json_stream.h"

#include <cstring>

#include "base/alloc.h"

namespace kelvor {

json_block_alc::json_block_alc()
    : alc_{&json_block_alc::block_malloc, &json_block_alc::block_realloc,
           &json_block_alc::block_free, this} {}

json_block_alc::~json_block_alc() { kelvor__free(block_); }

void *json_block_alc::block_malloc(void *ctx, size_t n) {
  auto *a = static_cast<json_block_alc *>(ctx);
  if (a->in_use_) return kelvor__malloc(n);
  if (a->cap_ < n) {
    // The old contents are not needed: a fresh block, never old and new at once.
    kelvor__free(a->block_);
    a->block_ = kelvor__malloc(n);
    a->cap_ = a->block_ != nullptr ? n : 0;
    if (a->block_ == nullptr) return nullptr;
  }
  a->in_use_ = true;
  return a->block_;
}

void *json_block_alc::block_realloc(void *ctx, void *p, size_t, size_t n) {
  auto *a = static_cast<json_block_alc *>(ctx);
  if (p == nullptr || p != a->block_) return kelvor__realloc(p, n);
  if (n <= a->cap_) return p;
  void *q = kelvor__realloc(p, n);
  if (q == nullptr) return nullptr;  // the block stays as it was
  a->block_ = q;
  a->cap_ = n;
  return q;
}

void json_block_alc::block_free(void *ctx, void *p) {
  auto *a = static_cast<json_block_alc *>(ctx);
  if (p != nullptr && p == a->block_)
    a->in_use_ = false;
  else
    kelvor__free(p);
}

char *json_text_copy(const char *p, size_t n) {
  auto *q = static_cast<char *>(kelvor__malloc(n + YYJSON_PADDING_SIZE));
  if (q == nullptr) return nullptr;
  if (n != 0) std::memcpy(q, p, n);
  std::memset(q + n, 0, YYJSON_PADDING_SIZE);
  return q;
}

json_items_walk::json_items_walk(char *text, size_t len, std::string_view member, bool root_array,
                                 const json_block_alc &alc)
    : text_(text), p_(text), end_(text + len), member_(member), alc_(alc) {
  skip_space();
  if (*p_ == '[' && root_array) {
    ++p_;
    found_ = array_ = true;
    stage_ = stage::elements;
  } else if (*p_ == '{') {
    ++p_;
    in_object_ = true;
    walk_members();
  } else if (read_value() != nullptr) {
    stage_ = stage::after_root;
  }
}

// The padding after the text is zero, so looking at *p_ at the end is safe
// and matches no token.
void json_items_walk::skip_space() {
  while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;
}

void json_items_walk::fail(json_items_end why) {
  verdict_ = why;
  stage_ = stage::done;
  doc_.reset();
}

// One value at the read position, by yyjson's own reader, in place.
yyjson_val *json_items_walk::read_value() {
  doc_.reset();
  changed_ = true;
  yyjson_read_err err{};
  yyjson_doc *d =
      yyjson_read_opts(p_, static_cast<size_t>(end_ - p_),
                       YYJSON_READ_INSITU | YYJSON_READ_STOP_WHEN_DONE, alc_.get(), &err);
  if (d == nullptr) {
    fail(err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION ? json_items_end::out_of_memory
                                                         : json_items_end::not_json);
    return nullptr;
  }
  p_ += yyjson_doc_get_read_size(d);
  doc_.reset(d);
  return yyjson_doc_get_root(d);
}

// The members of the root object from the read position: stops at the
// items array (elements), at the object's end (after_root) or on failure.
void json_items_walk::walk_members() {
  stage_ = stage::members;
  for (;;) {
    skip_space();
    if (*p_ == '}') {
      ++p_;
      stage_ = stage::after_root;
      return;
    }
    if (!first_member_) {
      if (*p_ != ',') return fail(json_items_end::not_json);
      ++p_;
      skip_space();
    }
    first_member_ = false;
    if (*p_ != '"') return fail(json_items_end::not_json);
    // A plain name is read where it stands, leaving the text as it was.
    json_no_members none;
    json_quick_scan<json_no_members> scan(end_, none);
    std::string_view name;
    const char *s = nullptr;
    size_t n = 0;
    if (const char *after = scan.string(p_, &s, &n)) {
      name = {s, n};
      p_ = const_cast<char *>(after);
    } else {
      yyjson_val *key = read_value();
      if (key == nullptr) return;
      name = {yyjson_get_str(key), yyjson_get_len(key)};
    }
    // Only the first member of the name counts.
    const bool named = !found_ && name == member_;
    skip_space();
    if (*p_ != ':') return fail(json_items_end::not_json);
    ++p_;
    skip_space();
    if (named) {
      found_ = true;
      if (*p_ == '[') {
        ++p_;
        array_ = true;
        stage_ = stage::elements;
        return;
      }
    }
    if (const char *after = scan.any(p_)) {
      p_ = const_cast<char *>(after);
      continue;
    }
    if (read_value() == nullptr) return;
  }
}

void json_items_walk::end_array() {
  if (in_object_)
    walk_members();
  else
    stage_ = stage::after_root;
}

// Moves to the start of the next element: past the separator, or past the
// array's end (false, and the walk goes on after the array).
bool json_items_walk::at_element() {
  if (stage_ != stage::elements) return false;
  skip_space();
  if (*p_ == ']') {
    ++p_;
    end_array();
    return false;
  }
  if (!first_element_) {
    if (*p_ != ',') {
      fail(json_items_end::not_json);
      return false;
    }
    ++p_;
    skip_space();
  }
  first_element_ = false;
  return true;
}

yyjson_val *json_items_walk::next() { return at_element() ? read_value() : nullptr; }

json_items_end json_items_walk::finish() {
  // The elements left are only judged: a plain one is passed over.
  while (at_element()) {
    json_no_members none;
    json_quick_scan<json_no_members> scan(end_, none);
    if (const char *after = scan.any(p_))
      p_ = const_cast<char *>(after);
    else if (read_value() == nullptr)
      break;
  }
  if (stage_ == stage::after_root) {
    skip_space();
    if (p_ != end_) {
      fail(json_items_end::not_json);
    } else {
      verdict_ = array_ ? json_items_end::items : json_items_end::no_items;
      stage_ = stage::done;
    }
  }
  doc_.reset();
  return verdict_;
}

}  // namespace kelvor
