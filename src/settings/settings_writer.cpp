// The canonical settings text: no whitespace, document order, every
// non-null value a JSON string; optionally with secrets written as "***".
#include "settings/settings_writer.h"

#include <cstring>

#include "base/alloc.h"
#include "base/byte_scan.h"
#include "base/text_builder.h"
#include "settings/dict.h"
#include "settings/secret_rules.h"

namespace {

// 1 when the entry is written as "***", 0 when not, -1 when memory ran out
// while its value was read (the whole text then fails: a guess either way
// would give an answer that a call with enough memory does not give).
int hidden(const kelvor__dict_entry &e) {
  if (kelvor__is_secret_key(e.key, e.key_len)) return 1;
  return kelvor__value_secret_state(e.val, e.val_len);
}

// Bytes of the text after its opening brace when no key or value needs an
// escape and nothing is redacted.
size_t plain_rest(const kelvor__dict *d) {
  size_t n = 1;                          // the closing brace
  if (d->count != 0) n += d->count - 1;  // commas
  for (size_t i = 0; i < d->count; ++i) {
    const kelvor__dict_entry &e = d->items[i];
    n += e.key_len + 3 + (e.val != nullptr ? e.val_len + 2 : 4);  // quotes and colon; null
  }
  return n;
}

// Appends a short piece, straight into the room reserved before while it
// lasts (the builder's own append otherwise).
void put(kelvor__sb *sb, const char *p, size_t n) {
  if (sb->oom || sb->cap - sb->len <= n) {
    kelvor__sb_put(sb, p, n);
    return;
  }
  std::memcpy(sb->buf + sb->len, p, n);
  sb->len += n;
  sb->buf[sb->len] = '\0';
}

// Writes one member (with its leading comma unless it is the first) in one
// go when the builder has room for it and neither its key nor its value
// holds a byte of the class C; returns false, having appended nothing,
// otherwise. C is the escape class, or no class at all for a dictionary
// known to need no escape. Keys and values may be read a little past their
// end (the dictionary's blocks end in padding, and its views stand far enough
// from the end of their text), and the room asked for covers as much past
// the member.
template <typename C>
KELVOR_SCAN_INLINE bool put_plain_member(kelvor__sb *sb, const kelvor__dict_entry &e, bool first,
                                         bool hide) {
  using kelvor::scan::copy_outside_padded;
  using kelvor::scan::k_pad;
  size_t val_room = e.val == nullptr ? 4 : hide ? 5 : e.val_len + 2;
  size_t need = (first ? 0 : 1) + e.key_len + 3 + val_room;
  if (sb->oom || need < e.key_len || sb->cap - sb->len <= need + k_pad) return false;
  auto *d = reinterpret_cast<unsigned char *>(sb->buf + sb->len);
  size_t at = 0;
  if (!first) d[at++] = ',';
  d[at++] = '"';
  if (!copy_outside_padded<C>(d + at, reinterpret_cast<const unsigned char *>(e.key), e.key_len))
    return false;
  at += e.key_len;
  d[at++] = '"';
  d[at++] = ':';
  if (e.val == nullptr) {
    std::memcpy(d + at, "null", 4);
    at += 4;
  } else if (hide) {
    std::memcpy(d + at, "\"***\"", 5);
    at += 5;
  } else {
    d[at++] = '"';
    if (!copy_outside_padded<C>(d + at, reinterpret_cast<const unsigned char *>(e.val), e.val_len))
      return false;
    at += e.val_len;
    d[at++] = '"';
  }
  sb->len += at;
  sb->buf[sb->len] = '\0';
  return true;
}

template <typename C>
char *write_dict(const kelvor__dict *d, int redact, size_t *out_len) {
  kelvor::sb_guard sb;
  // One allocation of the size of the whole text when nothing needs an
  // escape (and room to copy a member in one go past it), instead of one per
  // power of two on the way; the builder doubles from there if escapes or
  // redaction need more. Not rounded up to a power of two, so that a large
  // document costs the text's own size and not up to twice that.
  const size_t room = 1 + plain_rest(d) + kelvor::scan::k_pad + 1;
  sb->buf = static_cast<char *>(kelvor__malloc(room));
  if (sb->buf == nullptr) return nullptr;
  sb->cap = room;
  kelvor__sb_put(sb.get(), "{", 1);
  for (size_t i = 0; i < d->count; ++i) {
    const kelvor__dict_entry &e = d->items[i];
    int hide = redact && e.val != nullptr && e.val_len != 0 ? hidden(e) : 0;
    if (hide < 0) return nullptr;
    if (put_plain_member<C>(sb.get(), e, i == 0, hide != 0)) continue;
    if (i != 0) put(sb.get(), ",", 1);
    kelvor__sb_json_str(sb.get(), e.key, e.key_len);
    put(sb.get(), ":", 1);
    if (e.val == nullptr)
      put(sb.get(), "null", 4);
    else if (hide)
      put(sb.get(), "\"***\"", 5);
    else
      kelvor__sb_json_str(sb.get(), e.val, e.val_len);
    if (sb->oom) return nullptr;
  }
  put(sb.get(), "}", 1);
  if (sb->oom) return nullptr;
  if (out_len != nullptr) *out_len = sb->len;
  return sb.release();
}

// The plain text of a dictionary that needs no escape: its size is known
// beforehand, so it is written straight into one block of that size, with
// room past the end for copying each piece in whole blocks.
char *write_unescaped(const kelvor__dict *d, size_t *out_len) {
  using kelvor::scan::copy_outside_padded;
  using kelvor::scan::no_class;
  const size_t len = 1 + plain_rest(d);
  auto *out = static_cast<unsigned char *>(kelvor__malloc(len + kelvor::scan::k_pad + 1));
  if (out == nullptr) return nullptr;
  unsigned char *p = out;
  *p++ = '{';
  for (size_t i = 0; i < d->count; ++i) {
    const kelvor__dict_entry &e = d->items[i];
    if (i != 0) *p++ = ',';
    *p++ = '"';
    copy_outside_padded<no_class>(p, reinterpret_cast<const unsigned char *>(e.key), e.key_len);
    p += e.key_len;
    *p++ = '"';
    *p++ = ':';
    if (e.val == nullptr) {
      std::memcpy(p, "null", 4);
      p += 4;
    } else {
      *p++ = '"';
      copy_outside_padded<no_class>(p, reinterpret_cast<const unsigned char *>(e.val), e.val_len);
      p += e.val_len;
      *p++ = '"';
    }
  }
  *p++ = '}';
  *p = '\0';
  if (out_len != nullptr) *out_len = len;
  return reinterpret_cast<char *>(out);
}

}  // namespace

extern "C" char *kelvor__dict_json(const kelvor__dict *d, int redact, size_t *out_len) {
  if (d->plain) {
    if (!redact) return write_unescaped(d, out_len);
    return write_dict<kelvor::scan::no_class>(d, redact, out_len);
  }
  return write_dict<kelvor::scan::escape_class>(d, redact, out_len);
}
