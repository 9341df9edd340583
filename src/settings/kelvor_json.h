// Settings documents and secrets: the text builder and JSON string writer,
// the UTF-8 check, the settings dictionary with its strict parser, the
// canonical writer, the secret rules and the scrubber.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Growable text. All-zero is a valid empty builder; the user frees buf.
// Once oom is 1 every append does nothing and the text must not be used.
typedef struct kelvor__sb {
  char *buf;
  size_t len;
  size_t cap;
  int32_t oom;
} kelvor__sb;

// Makes room for len + extra + 1 bytes by the doubling rule (from 256).
// Returns 0, or sets oom and returns -1.
int kelvor__sb_reserve(kelvor__sb *sb, size_t extra);
void kelvor__sb_put(kelvor__sb *sb, const char *p, size_t n);
void kelvor__sb_puts(kelvor__sb *sb, const char *s);
// Appends the bytes as one JSON string literal, quotation marks included.
void kelvor__sb_json_str(kelvor__sb *sb, const char *p, size_t n);

// 1 when the n bytes are well-formed UTF-8 (NUL is an ordinary character).
int kelvor__utf8_valid(const char *p, size_t n);

typedef struct kelvor__dict_entry {
  char *key;
  size_t key_len;
  char *val;  // NULL for a JSON null
  size_t val_len;
} kelvor__dict_entry;

struct kelvor__dict_block;

// Ordered key/value entries; all-zero is empty. At most 4096 keys. Small
// dictionaries are searched by a linear scan; past a few dozen entries a hash
// index of the key bytes finds keys instead. Entries are made only by
// kelvor__dict_set: their copies live in the dictionary's blocks, which the
// writer may read a little past each copy.
typedef struct kelvor__dict {
  kelvor__dict_entry *items;
  size_t count;
  size_t cap;
  // Heap blocks holding the key and value copies (newest first), freed with
  // the dictionary.
  struct kelvor__dict_block *blocks;
  // Open-addressing hash index, or NULL: index_cap slots (a power of two),
  // each 0 when free, else the key's hash in the high 32 bits and the entry's
  // position + 1 in the low 32 bits.
  uint64_t *index;
  size_t index_cap;
  // A bit for each key seen, chosen by its length and its first and last
  // bytes (a superset after a removal): a key whose bit is clear is not in
  // the dictionary, so most new keys of a small dictionary need no scan.
  uint64_t key_bits;
} kelvor__dict;

void kelvor__dict_init(kelvor__dict *d);
void kelvor__dict_free(kelvor__dict *d);
// Index of the entry with that key, or -1.
long kelvor__dict_find(const kelvor__dict *d, const char *key, size_t key_len);
// The value of a NUL-terminated key, or NULL when missing or null.
const char *kelvor__dict_get(const kelvor__dict *d, const char *key);
// 0, or -8 (limit or memory) with the dictionary unchanged. is_null stores a
// null and ignores val; otherwise a NULL val with length 0 is the empty text.
int kelvor__dict_set(kelvor__dict *d, const char *key, size_t key_len, const char *val,
                     size_t val_len, int is_null);
// 1 if an entry was removed, 0 if the key was absent.
int kelvor__dict_remove(kelvor__dict *d, const char *key, size_t key_len);
// Strict settings parser. 0, or -8 with a static message in *msg and d empty.
// d is set empty at the start without being freed.
int kelvor__dict_parse(const char *text, size_t len, kelvor__dict *d, const char **msg);
// 1 when a message from kelvor__dict_parse means that memory ran out (either
// "out of memory" or a store that failed for lack of memory), 0 for a refused
// text, including the 4096-key limit.
int kelvor__parse_out_of_memory(const char *msg);

// Canonical JSON of the dictionary (redact != 0: secrets as "***"). A new heap
// text, or NULL when memory runs out; *out_len is written on success.
char *kelvor__dict_json(const kelvor__dict *d, int redact, size_t *out_len);

int kelvor__is_secret_key(const char *key, size_t len);
int kelvor__value_hides_secret(const char *val, size_t len);
// The value rule with memory exhaustion kept apart: 1 hides a secret, 0 does
// not, -1 when memory ran out while the object text was read (its members
// are then unknown). kelvor__value_hides_secret counts -1 as a secret; the
// writer and the scrubber fail instead, so that no answer depends on it.
int kelvor__value_secret_state(const char *val, size_t len);

// A heap copy of text with the dictionary's secret values (plain,
// percent-encoded, JSON-escaped, and nested object values) replaced by "***".
// NULL when memory runs out.
char *kelvor__scrub(const char *text, const kelvor__dict *d);
}

namespace kelvor {
// Frees the dictionary when it goes out of scope.
struct dict_guard {
  kelvor__dict d{};
  dict_guard() = default;
  dict_guard(const dict_guard &) = delete;
  dict_guard &operator=(const dict_guard &) = delete;
  ~dict_guard() { kelvor__dict_free(&d); }
  kelvor__dict *operator->() { return &d; }
  kelvor__dict *get() { return &d; }
};
// Frees the builder's text when it goes out of scope (unless released).
struct sb_guard {
  kelvor__sb sb{};
  sb_guard() = default;
  sb_guard(const sb_guard &) = delete;
  sb_guard &operator=(const sb_guard &) = delete;
  ~sb_guard();
  kelvor__sb *get() { return &sb; }
  kelvor__sb *operator->() { return &sb; }
  // Hands the text over to the caller; the guard then owns nothing.
  char *release() {
    char *p = sb.buf;
    sb = kelvor__sb{};
    return p;
  }
};
}  // namespace kelvor
