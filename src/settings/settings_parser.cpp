// The strict settings parser: one flat JSON object whose members are
// strings, numbers, true, false or null. Numbers and booleans are kept as
// the text written in the input. Any failure leaves the dictionary empty.
#include <cstring>

#include "base/alloc.h"
#include "base/byte_scan.h"
#include "base/limits.h"
#include "base/status.h"
#include "base/text_builder.h"
#include "base/utf8.h"
#include "settings/dict.h"

namespace {

// Failing a store means either the key limit or memory; the message reads
// the same for both, and the parser's reason tells them apart.
const char k_msg_store_failed[] = "too many keys or out of memory";

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends a code point as UTF-8.
void put_cp(kelvor__sb *sb, uint32_t cp) {
  char b[4];
  kelvor__sb_put(sb, b, kelvor::utf8_encode(cp, b));
}

// What the UTF-8 check found out on the way. A simple text is ASCII without
// a backslash (and so valid at once): no string holds an escape, and only a
// raw control byte would need one when written. A compact text is simple
// and has no control byte at all.
enum class text_kind { general, simple, compact };

// The UTF-8 check of the whole text, which classifies it on the way.
bool valid_utf8(const char *text, size_t len, text_kind *kind) {
  namespace scan = kelvor::scan;
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t at = scan::find<scan::non_compact_class>(s, 0, len);
  *kind = text_kind::compact;
  if (at == len) return true;
  if (s[at] < 0x20) {
    at = scan::find<scan::non_ascii_or_backslash_class>(s, at, len);
    *kind = text_kind::simple;
    if (at == len) return true;
  }
  *kind = text_kind::general;
  // The bytes before at are ASCII, so a sequence can only start after them.
  return kelvor__utf8_valid(text + at, len - at) != 0;
}

struct parser {
  const unsigned char *s;
  size_t n;
  size_t pos = 0;
  kelvor__sb key{};  // decoded key, reused for every member
  kelvor__sb val{};  // decoded string value, reused for every member
  // Why the text was not read, once a message is returned.
  kelvor__parse_reason why = KELVOR__PARSE_REFUSED;
  text_kind kind;
  bool raw_control = false;  // a string of a simple text holds a control byte
  // Members whose key and value stand in the text as they are stored there
  // are kept as views of it, when the writer may read k_pad bytes past them.
  bool view;

  parser(const char *text, size_t len, text_kind text_is, bool view_text)
      : s(reinterpret_cast<const unsigned char *>(text)), n(len), kind(text_is), view(view_text) {}

  // Whether no key or value needs an escape when written.
  bool plain() const {
    return kind == text_kind::compact || (kind == text_kind::simple && !raw_control);
  }
  parser(const parser &) = delete;
  parser &operator=(const parser &) = delete;
  ~parser() {
    kelvor__free(key.buf);
    kelvor__free(val.buf);
  }

  bool at_end() const { return pos >= n; }
  // Compact text has no whitespace between tokens: one test settles it.
  KELVOR_SCAN_INLINE void skip_ws() {
    if (pos < n && s[pos] > ' ') return;
    while (pos < n && is_ws(s[pos])) ++pos;
  }
  bool literal(const char *word, size_t len) const {
    return n - pos >= len && std::memcmp(s + pos, word, len) == 0;
  }

  // Four hexadecimal digits at pos, or -1 (pos then unchanged).
  long hex4() {
    if (n - pos < 4) return -1;
    long v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int h = kelvor::hex_digit(s[pos + k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    pos += 4;
    return v;
  }

  // Reads the string whose opening quotation mark is at pos. A string
  // without escapes is handed out where it stands in the text; any other is
  // decoded into sb (*in_text false). nullptr on success (pos after the
  // closing mark, *out and *out_len the bytes), else the message.
  KELVOR_SCAN_INLINE const char *str(kelvor__sb *sb, const char **out, size_t *out_len,
                                     bool *in_text) {
    size_t start = ++pos;
    if (kind == text_kind::compact) {
      // The only byte searched for is the closing quotation mark.
      pos = kelvor::scan::find<kelvor::scan::quote_mark_class>(s, pos, n);
      if (pos < n) {
        *out = reinterpret_cast<const char *>(s + start);
        *out_len = pos - start;
        *in_text = true;
        ++pos;
        return nullptr;
      }
    } else if (kind == text_kind::simple) {
      pos = kelvor::scan::find<kelvor::scan::quote_or_control_class>(s, pos, n);
      if (pos < n && s[pos] != '"') {
        raw_control = true;
        pos = kelvor::scan::quote_or_backslash(s, pos, n);
      }
    } else {
      pos = kelvor::scan::quote_or_backslash(s, pos, n);
    }
    if (pos < n && s[pos] == '"') {
      *out = reinterpret_cast<const char *>(s + start);
      *out_len = pos - start;
      *in_text = true;
      ++pos;
      return nullptr;
    }
    *in_text = false;
    if (const char *m = decoded(sb, start)) return m;
    *out = sb->buf;
    *out_len = sb->len;
    return nullptr;
  }

  // The rest of str for a string that holds an escape (or is unterminated):
  // decodes it into sb from start, where pos stands on its first backslash.
  [[gnu::noinline]] const char *decoded(kelvor__sb *sb, size_t start) {
    if (pos >= n) return "unterminated string";
    sb->len = 0;
    if (sb->buf != nullptr) sb->buf[0] = '\0';
    kelvor__sb_put(sb, reinterpret_cast<const char *>(s + start), pos - start);
    return escaped(sb);
  }

  // Goes on decoding a string into sb from the backslash at pos.
  const char *escaped(kelvor__sb *sb) {
    for (;;) {
      size_t run = pos;
      pos = kelvor::scan::quote_or_backslash(s, pos, n);
      if (pos > run) kelvor__sb_put(sb, reinterpret_cast<const char *>(s + run), pos - run);
      if (pos >= n) return "unterminated string";
      if (s[pos] == '"') {
        ++pos;
        if (!sb->oom) return nullptr;
        why = KELVOR__PARSE_OUT_OF_MEMORY;
        return kelvor::k_out_of_memory;
      }
      if (n - pos < 2) return "bad escape";
      unsigned char e = s[pos + 1];
      pos += 2;
      char c;
      switch (e) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case '/': c = '/'; break;
        case '\'': c = '\''; break;
        case 'b': c = 0x08; break;
        case 'f': c = 0x0C; break;
        case 'n': c = 0x0A; break;
        case 'r': c = 0x0D; break;
        case 't': c = 0x09; break;
        case 'u': {
          const char *m = unicode(sb);
          if (m != nullptr) return m;
          continue;
        }
        default: return "bad escape";
      }
      kelvor__sb_put(sb, &c, 1);
    }
  }

  // The code point of a \u escape whose four digits start at pos.
  const char *unicode(kelvor__sb *sb) {
    long cp = hex4();
    if (cp < 0) return "bad \\u escape";
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      put_cp(sb, 0xFFFD);
    } else if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (n - pos >= 2 && s[pos] == '\\' && s[pos + 1] == 'u') {
        size_t second = pos;
        pos += 2;
        long lo = hex4();
        if (lo < 0) return "bad \\u escape";
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          put_cp(sb, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) +
                         (static_cast<uint32_t>(lo) - 0xDC00));
        } else {
          // Not a pair: the second escape is decoded on its own.
          put_cp(sb, 0xFFFD);
          pos = second;
        }
      } else {
        put_cp(sb, 0xFFFD);
      }
    } else {
      put_cp(sb, static_cast<uint32_t>(cp));
    }
    return nullptr;
  }

  bool digit() const { return pos < n && s[pos] >= '0' && s[pos] <= '9'; }
  void digits() {
    while (digit()) ++pos;
  }

  // JSON number grammar; true with pos after the last digit.
  bool num() {
    if (s[pos] == '-') ++pos;
    if (!digit()) return false;
    if (s[pos] == '0')
      ++pos;
    else
      digits();
    if (pos < n && s[pos] == '.') {
      ++pos;
      if (!digit()) return false;
      digits();
    }
    if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
      ++pos;
      if (pos < n && (s[pos] == '+' || s[pos] == '-')) ++pos;
      if (!digit()) return false;
      digits();
    }
    return true;
  }

  // One member: key, colon, value, stored into d.
  const char *member(kelvor__dict *d) {
    skip_ws();
    if (at_end() || s[pos] != '"') return "expected a quoted key";
    const char *k = nullptr;
    size_t k_len = 0;
    bool k_in_text = false;
    bool in_text = true;  // the value stands in the text (numbers and literals always do)
    if (const char *m = str(&key, &k, &k_len, &k_in_text)) return m;
    skip_ws();
    if (at_end() || s[pos] != ':') return "expected ':'";
    ++pos;
    skip_ws();
    if (at_end()) return "expected a value";

    const char *v = nullptr;
    size_t v_len = 0;
    int is_null = 0;
    unsigned char c = s[pos];
    if (c == '"') {
      if (const char *m = str(&val, &v, &v_len, &in_text)) return m;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = pos;
      if (!num()) return "bad number";
      v = reinterpret_cast<const char *>(s + start);
      v_len = pos - start;
    } else if (literal("true", 4)) {
      v = reinterpret_cast<const char *>(s + pos);  // the bytes true
      v_len = 4;
      pos += 4;
    } else if (literal("false", 5)) {
      v = reinterpret_cast<const char *>(s + pos);
      v_len = 5;
      pos += 5;
    } else if (literal("null", 4)) {
      is_null = 1;
      pos += 4;
    } else if (c == '[' || c == '{') {
      return "nested object/array values are not settings (C# throws too)";
    } else {
      return "bad value";
    }
    // The first member makes room for all of the text's members at once.
    in_text = in_text && k_in_text && view && n - pos >= kelvor::scan::k_pad;
    if ((d->cap == 0 && kelvor__dict_reserve_for_text(d, n, view) != 0) ||
        (in_text ? kelvor__dict_set_view : kelvor__dict_set)(d, k, k_len, v, v_len, is_null) != 0) {
      bool limit = d->count >= kelvor::k_max_keys && kelvor__dict_find(d, k, k_len) < 0;
      why = limit ? KELVOR__PARSE_KEY_LIMIT : KELVOR__PARSE_OUT_OF_MEMORY;
      return k_msg_store_failed;
    }
    return nullptr;
  }

  const char *object(kelvor__dict *d) {
    ++pos;  // the opening brace
    skip_ws();
    if (at_end() || s[pos] != '}') {
      for (;;) {
        if (const char *m = member(d)) return m;
        skip_ws();
        if (at_end()) return "expected ',' or '}'";
        if (s[pos] == ',') {
          ++pos;
          continue;
        }
        if (s[pos] == '}') break;
        return "expected ',' or '}'";
      }
    }
    ++pos;  // the closing brace
    skip_ws();
    if (!at_end()) return "trailing characters after the settings object";
    return nullptr;
  }
};

// The two entry points below: a parse into copies, or into a view of the text.
int parse(const char *text, size_t len, kelvor__dict *d, const char **msg,
          kelvor__parse_reason *reason, bool view) {
  kelvor__dict_init(d);
  const char *m = nullptr;
  kelvor__parse_reason why = KELVOR__PARSE_REFUSED;
  text_kind kind = text_kind::general;
  if (text == nullptr) {
    m = "settings are NULL";
  } else if (len > kelvor::k_max_settings_text) {
    m = "settings too large";
  } else if (!valid_utf8(text, len, &kind)) {
    m = "settings are not valid UTF-8";
  } else {
    parser p(text, len, kind, view);
    p.skip_ws();
    if (p.at_end() || (p.n - p.pos == 4 && p.literal("null", 4))) {
      m = "settings are empty (no dictionary)";
    } else if (p.s[p.pos] != '{') {
      m = "settings must be a JSON object";
    } else {
      m = p.object(d);
      why = p.why;
      if (m == nullptr) d->plain = p.plain() ? 1 : 0;
    }
  }
  if (m == nullptr) {
    if (reason != nullptr) *reason = KELVOR__PARSE_OK;
    return 0;
  }
  kelvor__dict_free(d);
  if (msg != nullptr) *msg = m;
  if (reason != nullptr) *reason = why;
  return -8;
}

}  // namespace

extern "C" {

int kelvor__dict_parse(const char *text, size_t len, kelvor__dict *d, const char **msg,
                       kelvor__parse_reason *reason) {
  return parse(text, len, d, msg, reason, false);
}

int kelvor__dict_parse_view(const char *text, size_t len, kelvor__dict *d, const char **msg) {
  return parse(text, len, d, msg, nullptr, true);
}

}  // extern "C"
