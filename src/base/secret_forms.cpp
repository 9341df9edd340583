// The forms of a secret value and their search (see secret_forms.h).
#include "base/secret_forms.h"

#include <cstring>

#include "base/alloc.h"
#include "base/utf8.h"
#include "shared/utf8_sequence.h"

namespace kelvor {
namespace {

constexpr char k_hex[] = "0123456789abcdef";
constexpr char k_b64_std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char k_b64_url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// A base64 form shorter than this (under 6 bytes of the secret) would be
// met by chance in ordinary text.
constexpr size_t k_min_base64_form = 8;

unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

bool same(unsigned char a, unsigned char b, bool fold) {
  return a == b || (fold && lower(a) == lower(b));
}

// The value of the two hex digits at text[at], or -1.
int hex2(std::string_view text, size_t at) {
  if (at + 2 > text.size()) return -1;
  const int hi = hex_digit(static_cast<unsigned char>(text[at]));
  const int lo = hex_digit(static_cast<unsigned char>(text[at + 1]));
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The length of byte c at text[at] as itself, %XX or %25XX (either hex
// case), or "+" for a space; fold compares letters without regard to case
// (the hex digits of an escape). 0 when none is there.
size_t byte_at(std::string_view text, size_t at, unsigned char c, bool fold = false) {
  if (at >= text.size()) return 0;
  const auto t = static_cast<unsigned char>(text[at]);
  if (same(t, c, fold)) return 1;
  if (t == '+' && c == ' ') return 1;
  if (t != '%') return 0;
  const int v = hex2(text, at + 1);
  if (v >= 0 && same(static_cast<unsigned char>(v), c, fold)) return 3;
  if (v == 0x25) {
    const int w = hex2(text, at + 3);
    if (w >= 0 && same(static_cast<unsigned char>(w), c, fold)) return 5;
  }
  return 0;
}

// The length of the escape text at text[at], each of its characters in a
// byte form; letters after "\u" compare without regard to case.
size_t escape_at(std::string_view text, size_t at, std::string_view escape) {
  size_t end = at;
  for (size_t i = 0; i < escape.size(); ++i) {
    const bool fold = escape.size() >= 6 && i >= 2 && (i % 6) >= 2;
    const size_t n = byte_at(text, end, static_cast<unsigned char>(escape[i]), fold);
    if (n == 0) return 0;
    end += n;
  }
  return end - at;
}

// "\uXXXX" of a UTF-16 unit, in out (6 bytes).
void u_escape(uint32_t unit, char *out) {
  out[0] = '\\';
  out[1] = 'u';
  for (int i = 0; i < 4; ++i) out[2 + i] = k_hex[(unit >> (12 - 4 * i)) & 0xF];
}

// The code point of the UTF-8 sequence at s (n bytes), and its length; a
// byte that starts no valid sequence stands alone (length 1, no code point).
size_t next_char(std::string_view s, size_t at, uint32_t *cp) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data() + at);
  const size_t left = s.size() - at;
  const size_t len = utf8_sequence_length(p, left);
  if (len == 0) {
    *cp = 0xFFFFFFFF;
    return 1;
  }
  uint32_t v = len == 1 ? p[0] : p[0] & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) v = (v << 6) | (p[i] & 0x3F);
  *cp = v;
  return len;
}

// The length of one character of the secret (bytes s[at, at + len), code
// point cp) at text[pos] in any of its character forms; 0 when none.
size_t char_at(std::string_view text, size_t pos, std::string_view s, size_t at, size_t len,
               uint32_t cp) {
  // Its bytes, each in a byte form.
  size_t end = pos;
  for (size_t i = 0; i < len; ++i) {
    const size_t n = byte_at(text, end, static_cast<unsigned char>(s[at + i]));
    if (n == 0) {
      end = 0;
      break;
    }
    end += n;
  }
  if (end != 0) return end - pos;
  if (cp == 0xFFFFFFFF) return 0;
  // A JSON escape of it.
  char esc[12];
  size_t esc_len = 0;
  if (cp < 0x80) {
    static constexpr std::string_view k_from = "\"\\/\b\f\n\r\t";
    static constexpr std::string_view k_to = "\"\\/bfnrt";
    if (const size_t k = k_from.find(static_cast<char>(cp)); k != std::string_view::npos) {
      const char shortform[2] = {'\\', k_to[k]};
      if (const size_t n = escape_at(text, pos, std::string_view(shortform, 2))) return n;
    }
  }
  if (cp < 0x10000) {
    u_escape(cp, esc);
    esc_len = 6;
  } else {
    const uint32_t v = cp - 0x10000;
    u_escape(0xD800 + (v >> 10), esc);
    u_escape(0xDC00 + (v & 0x3FF), esc + 6);
    esc_len = 12;
  }
  return escape_at(text, pos, std::string_view(esc, esc_len));
}

// Whether text[at] can start a character form of byte c.
bool may_start(unsigned char t, unsigned char c) {
  return t == c || t == '%' || t == '\\' || (t == '+' && c == ' ');
}

void put_base64(kelvor__sb *sb, const unsigned char *p, size_t n, const char *alphabet, bool pad) {
  for (size_t i = 0; i < n; i += 3) {
    const size_t k = n - i < 3 ? n - i : 3;
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (k > 1) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (k > 2) v |= p[i + 2];
    char out[4] = {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63],
                   k > 1 ? alphabet[(v >> 6) & 63] : '=', k > 2 ? alphabet[v & 63] : '='};
    const size_t keep = pad ? 4 : k + 1;
    kelvor__sb_put(sb, out, keep);
  }
}

}  // namespace

size_t secret_mix_at(std::string_view text, size_t at, std::string_view secret) {
  if (secret.empty() || at >= text.size() ||
      !may_start(static_cast<unsigned char>(text[at]), static_cast<unsigned char>(secret[0])))
    return 0;
  size_t end = at;
  for (size_t i = 0; i < secret.size();) {
    uint32_t cp = 0;
    const size_t len = next_char(secret, i, &cp);
    const size_t n = char_at(text, end, secret, i, len, cp);
    if (n == 0) return 0;
    end += n;
    i += len;
  }
  return end - at;
}

secret_forms::secret_forms(std::string_view secret) : secret_(secret) {
  auto add = [this](size_t from, bool fold) {
    if (whole_->oom) {
      oom_ = true;
      return;
    }
    const size_t n = whole_->len - from;
    if (count_ == k_max_whole_forms || n == 0) return;
    start_[count_] = from;
    len_[count_] = n;
    fold_[count_] = fold;
    ++count_;
  };
  const auto *bytes = reinterpret_cast<const unsigned char *>(secret.data());
  // Base64 at each alignment: the secret starts a (0-2) bytes into a group
  // of three, so its first (3 - a) % 3 bytes share a group with bytes
  // before it; from there on its groups are its own. The forms that end
  // there come first, as the longer ones.
  for (size_t a = 0; a < 3; ++a) {
    const size_t skip = (3 - a) % 3;
    if (secret.size() < skip + 3) continue;
    const size_t whole_groups = (secret.size() - skip) / 3 * 3;
    for (const char *alphabet : {k_b64_std, k_b64_url}) {
      for (int ending = 0; ending < 3; ++ending) {  // padded end, unpadded end, going on
        const size_t from = whole_->len;
        const size_t n = ending == 2 ? whole_groups : secret.size() - skip;
        if (ending < 2 && n == whole_groups) continue;  // ends on a whole group: "going on" says it
        put_base64(whole_.get(), bytes + skip, n, alphabet, ending == 0);
        if (whole_->len - from < k_min_base64_form) {
          whole_->len = from;
          continue;
        }
        add(from, false);
      }
    }
  }
  // The hexadecimal digits of its bytes.
  const size_t from = whole_->len;
  for (size_t i = 0; i < secret.size(); ++i) {
    const char pair[2] = {k_hex[bytes[i] >> 4], k_hex[bytes[i] & 0xF]};
    kelvor__sb_put(whole_.get(), pair, 2);
  }
  add(from, true);
  // Where no form can start, at() looks no further than one table.
  for (size_t f = 0; f < count_; ++f) {
    const auto c = static_cast<unsigned char>(whole_->buf[start_[f]]);
    starts_[c] = true;
    if (fold_[f]) starts_[lower(c)] = starts_[c >= 'a' && c <= 'z' ? c - 32 : c] = true;
  }
  if (!secret.empty()) starts_[static_cast<unsigned char>(secret[0])] = true;
  starts_[static_cast<unsigned char>('%')] = starts_[static_cast<unsigned char>('\\')] = true;
  if (!secret.empty() && secret[0] == ' ') starts_[static_cast<unsigned char>('+')] = true;
}

size_t secret_forms::at(std::string_view text, size_t pos) const {
  if (pos >= text.size() || !starts_[static_cast<unsigned char>(text[pos])]) return 0;
  for (size_t f = 0; f < count_; ++f) {
    const size_t n = len_[f];
    if (text.size() - pos < n) continue;
    const char *form = whole_.sb.buf + start_[f];
    size_t i = 0;
    while (i < n && same(static_cast<unsigned char>(text[pos + i]),
                         static_cast<unsigned char>(form[i]), fold_[f]))
      ++i;
    if (i == n) return n;
  }
  return secret_mix_at(text, pos, secret_);
}

}  // namespace kelvor
