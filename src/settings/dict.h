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

// Ordered key/value entries; all-zero is empty. At most 4096 keys, found
// through a hash index of the key bytes. Entries are made only by
// kelvor__dict_set. The entry array, the index and the key and value copies
// all live in the dictionary's blocks (a parsed text's in one block), which
// the writer may read a little past each copy.
typedef struct kelvor__dict {
  kelvor__dict_entry *items;
  size_t count;
  size_t cap;
  // Heap blocks holding the entry array, the index and the copies (newest
  // first), freed with the dictionary. A grown array or index leaves the old
  // one in its block.
  struct kelvor__dict_block *blocks;
  // Open-addressing index of index_cap slots (a power of two, more than four
  // per entry), NULL while the array is: each slot 0 when free, else the
  // high bits of the key's hash above the entry's position + 1.
  uint32_t *index;
  size_t index_cap;
  // 1 when no key or value needs an escape in JSON text, so that the writer
  // copies them as they are: set by the parser for such a text, cleared by
  // every kelvor__dict_set.
  int32_t plain;
  // 1 once kelvor__dict_set_view stored the caller's own bytes: a later set
  // then never writes into a value's room.
  int32_t view;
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
// kelvor__dict_set that stores the key and value pointers themselves instead
// of copies: the bytes must stay unchanged while the dictionary lives, may
// have no NUL after them, and must be readable k_pad bytes past their end
// (for the writer). A value pointer is required unless is_null.
int kelvor__dict_set_view(kelvor__dict *d, const char *key, size_t key_len, const char *val,
                          size_t val_len, int is_null);
// 1 if an entry was removed, 0 if the key was absent.
int kelvor__dict_remove(kelvor__dict *d, const char *key, size_t key_len);
// Makes room in an empty dictionary, with one allocation, for everything the
// members of a settings text of text_len bytes can need: entries for as many
// members as such a text can hold (at most 4096), their index, and their key
// and value copies (up to a bound; larger texts add blocks as they go). With
// view set, little room for copies: a view parse copies only strings that
// held escapes. 0, or -8 when memory runs out (the dictionary stays empty).
int kelvor__dict_reserve_for_text(kelvor__dict *d, size_t text_len, int view);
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
// kelvor__dict_parse into a view of the text, for a caller that only writes
// the dictionary out while the text lives: keys and values without escapes
// stay where they stand in the text (through kelvor__dict_set_view), so they
// have no NUL after them and kelvor__dict_get must not be used on it. Same
// checks, messages and entries.
int kelvor__dict_parse_view(const char *text, size_t len, kelvor__dict *d, const char **msg);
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
