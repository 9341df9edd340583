// The quick scan of JSON text that yyjson's writer would write back as it
// stands: used by json_items_walk (json_stream.h) to read plain elements
// without a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <yyjson.h>

#include "base/byte_scan.h"
#include "base/utf8.h"

namespace kelvor {

// Containers nested deeper than this inside an element leave it to
// yyjson's reader.
inline constexpr int k_quick_depth = 32;

// The quick scan of one element. Every function gives the position after
// what it read, or NULL where the text is anything but plain: the element
// is then read by yyjson, which gives the verdict on it. The text is
// followed by zero bytes, which match no token. member(key, value) is
// called for each member of the element (see next_element).
template <typename Member>
class json_quick_scan {
 public:
  json_quick_scan(const char *end, Member &member) : end_(end), member_(member) {}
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

  // A string at its opening quotation mark; its bytes are in [*s, *s + *n).
  KELVOR_SCAN_INLINE const char *string(const char *p, const char **s, size_t *n) {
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
  const char *space(const char *p) {
    const char *q = p;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
    if (q != p) spaced = true;
    return q;
  }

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
      case 't': unsafe_yyjson_set_bool(v, true); return word(p, "true");
      case 'f': unsafe_yyjson_set_bool(v, false); return word(p, "false");
      case 'n': unsafe_yyjson_set_null(v); return word(p, "null");
      default: return integer(p, v);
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
      if (top) member_(std::string_view(key, key_len), v);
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
  Member &member_;
};

// The callback of a scan whose members go nowhere.
struct json_no_members {
  void operator()(std::string_view, const yyjson_val &) const {}
};

}  // namespace kelvor
