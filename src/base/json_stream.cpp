// The one-block yyjson allocator and the in-place walk of an items array.
#include "base/json_stream.h"

#include <cstring>

#include "base/alloc.h"
#include "base/byte_scan.h"
#include "base/utf8.h"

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

namespace {

// Containers nested deeper than this inside an element leave it to
// yyjson's reader.
constexpr int k_quick_depth = 32;

// The quick scan of one element. Every function gives the position after
// what it read, or NULL where the text is anything but plain: the element
// is then read by yyjson, which gives the verdict on it. The text is
// followed by zero bytes, which match no token.
class quick_scan {
 public:
  quick_scan(const char *end, json_member_fn member, void *ctx)
      : end_(end), member_(member), ctx_(ctx) {}
  bool spaced = false;

  const char *element(const char *p) {
    if (*p != '{') return nullptr;
    return object(p, 0, true);
  }

  // Any value, reported to nobody.
  const char *any(const char *p) {
    yyjson_val v{};
    return value(p, 0, &v);
  }


  const char *space(const char *p) {
    const char *q = p;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
    if (q != p) spaced = true;
    return q;
  }

  // A string at its opening quotation mark; its bytes are in [*s, *s + *n).
  const char *string(const char *p, const char **s, size_t *n) {
    const auto *u = reinterpret_cast<const unsigned char *>(p + 1);
    const size_t room = static_cast<size_t>(end_ - (p + 1));
    size_t i = 0;
    bool ascii = true;
    for (;;) {
      i = scan::find<scan::string_stop_class>(u, i, room);
      if (i == room) return nullptr;
      if (u[i] == '"') break;
      if (u[i] < 0x80) return nullptr;  // an escape or a control byte
      ascii = false;
      ++i;
    }
    if (!ascii && kelvor__utf8_valid(p + 1, i) == 0) return nullptr;
    *s = p + 1;
    *n = i;
    return p + 1 + i + 1;
  }


 private:
  // An integer of at most 18 digits, so that it is exact and written back
  // as it stands; -0 is written as 0, so it is not plain.
  const char *integer(const char *p, yyjson_val *v) {
    const bool minus = *p == '-';
    const char *d = minus ? p + 1 : p;
    const char *q = d;
    uint64_t x = 0;
    while (*q >= '0' && *q <= '9') x = x * 10 + static_cast<uint64_t>(*q++ - '0');
    const size_t digits = static_cast<size_t>(q - d);
    if (digits == 0 || digits > 18 || (digits > 1 && *d == '0')) return nullptr;
    if (*q == '.' || *q == 'e' || *q == 'E') return nullptr;
    if (minus) {
      if (x == 0) return nullptr;
      unsafe_yyjson_set_sint(v, -static_cast<int64_t>(x));
    } else {
      unsafe_yyjson_set_uint(v, x);
    }
    return q;
  }

  const char *word(const char *p, std::string_view w) {
    if (static_cast<size_t>(end_ - p) < w.size() || std::memcmp(p, w.data(), w.size()) != 0)
      return nullptr;
    return p + w.size();
  }

  const char *value(const char *p, int depth, yyjson_val *v) {
    switch (*p) {
      case '"': {
        const char *s = nullptr;
        size_t n = 0;
        const char *q = string(p, &s, &n);
        if (q != nullptr) unsafe_yyjson_set_strn(v, s, n);
        return q;
      }
      case '{':
        unsafe_yyjson_set_obj(v, 0);
        v->uni.ofs = sizeof(yyjson_val);
        return depth < k_quick_depth ? object(p, depth + 1, false) : nullptr;
      case '[':
        unsafe_yyjson_set_arr(v, 0);
        v->uni.ofs = sizeof(yyjson_val);
        return depth < k_quick_depth ? array(p, depth + 1) : nullptr;
      case 't':
        unsafe_yyjson_set_bool(v, true);
        return word(p, "true");
      case 'f':
        unsafe_yyjson_set_bool(v, false);
        return word(p, "false");
      case 'n':
        unsafe_yyjson_set_null(v);
        return word(p, "null");
      default:
        return integer(p, v);
    }
  }

  // An object at its opening brace; the members of the element itself
  // (top) go to the callback.
  const char *object(const char *p, int depth, bool top) {
    p = space(p + 1);
    if (*p == '}') return p + 1;
    for (;;) {
      if (*p != '"') return nullptr;
      const char *key = nullptr;
      size_t key_len = 0;
      p = string(p, &key, &key_len);
      if (p == nullptr) return nullptr;
      p = space(p);
      if (*p != ':') return nullptr;
      p = space(p + 1);
      yyjson_val v{};
      p = value(p, depth, &v);
      if (p == nullptr) return nullptr;
      if (top) member_(ctx_, std::string_view(key, key_len), v);
      p = space(p);
      if (*p == '}') return p + 1;
      if (*p != ',') return nullptr;
      p = space(p + 1);
    }
  }

  const char *array(const char *p, int depth) {
    p = space(p + 1);
    if (*p == ']') return p + 1;
    for (;;) {
      yyjson_val v{};
      p = value(p, depth, &v);
      if (p == nullptr) return nullptr;
      p = space(p);
      if (*p == ']') return p + 1;
      if (*p != ',') return nullptr;
      p = space(p + 1);
    }
  }

  const char *end_;
  json_member_fn member_;
  void *ctx_;
};

}  // namespace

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
    quick_scan scan(end_, nullptr, nullptr);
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

json_next json_items_walk::next_element(json_member_fn member, void *ctx,
                                        json_quick_element *quick) {
  if (!at_element()) return json_next::end;
  quick_scan scan(end_, member, ctx);
  if (const char *after = scan.element(p_)) {
    quick->begin = p_;
    quick->end = after;
    quick->spaced = scan.spaced;
    p_ = const_cast<char *>(after);
    return json_next::quick;
  }
  return json_next::slow;
}

json_items_end json_items_walk::finish() {
  // The elements left are only judged: a plain one is passed over.
  while (at_element()) {
    quick_scan scan(end_, nullptr, nullptr);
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
