// The settings dictionary and its strict parser.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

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
  // 1 when no key or value needs an escape in JSON text, so that the writer
  // copies them as they are: set by the parser for such a text, cleared by
  // every kelvor__dict_set.
  int32_t plain;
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
// Why the settings parser did not read a text.
typedef enum kelvor__parse_reason {
  KELVOR__PARSE_OK = 0,         // read
  KELVOR__PARSE_REFUSED,        // not a settings document
  KELVOR__PARSE_KEY_LIMIT,      // a 4097th key
  KELVOR__PARSE_OUT_OF_MEMORY,  // memory ran out while reading
} kelvor__parse_reason;

// Strict settings parser. 0, or -8 with a static message in *msg and d empty.
// d is set empty at the start without being freed. When reason is not NULL
// it receives why the text was (not) read; callers that treat memory
// exhaustion apart from a refused text read it, never the message.
int kelvor__dict_parse(const char *text, size_t len, kelvor__dict *d, const char **msg,
                       kelvor__parse_reason *reason = nullptr);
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
}  // namespace kelvor
