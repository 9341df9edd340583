// The settings dictionary: ordered, unique keys, values that are text or
// null, at most 4096 entries. Key and value copies live in a few large heap
// blocks owned by the dictionary instead of one allocation each. Keys are
// found by a linear scan while the dictionary is small and through a hash
// index of the key bytes once it holds more than a few dozen entries.
#include <cstring>

#include "core/alloc.h"
#include "settings/kelvor_json.h"

// A block of key and value copies; its bytes follow the header.
struct kelvor__dict_block {
  kelvor__dict_block *next;
  size_t size;  // bytes after the header
  size_t used;
};

namespace {

constexpr size_t k_max_entries = 4096;
constexpr size_t k_first_entries = 16;
// The index is built once the dictionary holds more than this many entries.
constexpr size_t k_index_from = 32;
// Blocks start at 1 KiB and double up to 64 KiB; a copy that does not fit
// such a block gets a block of its own.
constexpr size_t k_first_block = 1024;
constexpr size_t k_largest_block = 65536;

char *block_bytes(kelvor__dict_block *b) { return reinterpret_cast<char *>(b + 1); }

// Room for n bytes of copies, or nullptr when memory runs out. Bytes handed
// out stay where they are until the dictionary is freed.
char *storage(kelvor__dict *d, size_t n) {
  kelvor__dict_block *head = d->blocks;
  if (head != nullptr && head->size - head->used >= n) {
    char *p = block_bytes(head) + head->used;
    head->used += n;
    return p;
  }
  if (n > static_cast<size_t>(-1) - sizeof(kelvor__dict_block)) return nullptr;
  size_t size = head == nullptr ? k_first_block : head->size * 2;
  if (size > k_largest_block) size = k_largest_block;
  bool own_block = n > size;
  if (own_block) size = n;
  auto *b = static_cast<kelvor__dict_block *>(kelvor__malloc(sizeof(kelvor__dict_block) + size));
  if (b == nullptr) return nullptr;
  b->size = size;
  b->used = n;
  if (own_block && head != nullptr) {
    // Behind the head, whose free room stays in use for later copies.
    b->next = head->next;
    head->next = b;
  } else {
    b->next = head;
    d->blocks = b;
  }
  return block_bytes(b);
}

// Copies n bytes and a NUL to dst.
void put_text(char *dst, const char *src, size_t n) {
  if (n != 0) std::memmove(dst, src, n);
  dst[n] = '\0';
}

bool same_key(const kelvor__dict_entry &e, const char *key, size_t key_len) {
  return e.key_len == key_len &&
         (key_len == 0 || (e.key[0] == key[0] && std::memcmp(e.key, key, key_len) == 0));
}

uint64_t key_hash(const char *p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  uint64_t w = 0;
  if (i < n) std::memcpy(&w, p + i, n - i);
  h = (h ^ w) * 0x94D049BB133111EBull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h;
}

uint32_t hash_bits(const char *p, size_t n) { return static_cast<uint32_t>(key_hash(p, n) >> 32); }

void index_put(uint64_t *slots, size_t cap, uint32_t h, size_t pos) {
  size_t mask = cap - 1;
  size_t i = h & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = (static_cast<uint64_t>(h) << 32) | static_cast<uint64_t>(pos + 1);
}

long index_find(const kelvor__dict *d, const char *key, size_t key_len, uint32_t h) {
  size_t mask = d->index_cap - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    uint64_t slot = d->index[i];
    if (slot == 0) return -1;
    if (static_cast<uint32_t>(slot >> 32) != h) continue;
    size_t pos = static_cast<uint32_t>(slot) - 1;
    if (same_key(d->items[pos], key, key_len)) return static_cast<long>(pos);
  }
}

void index_drop(kelvor__dict *d) {
  kelvor__free(d->index);
  d->index = nullptr;
  d->index_cap = 0;
}

// Builds the index afresh for the current entries with a load of at most
// one quarter. Without the memory for it the dictionary goes on without an
// index: lookups scan, and nothing else changes.
void index_rebuild(kelvor__dict *d) {
  size_t cap = 64;
  while (cap < d->count * 4) cap *= 2;
  uint64_t *slots = d->index;
  if (cap != d->index_cap) {
    slots = static_cast<uint64_t *>(kelvor__calloc(cap, sizeof(uint64_t)));
    if (slots == nullptr) {
      index_drop(d);
      return;
    }
    kelvor__free(d->index);
    d->index = slots;
    d->index_cap = cap;
  } else {
    std::memset(slots, 0, cap * sizeof(uint64_t));
  }
  for (size_t pos = 0; pos < d->count; ++pos) {
    const kelvor__dict_entry &e = d->items[pos];
    index_put(slots, cap, hash_bits(e.key, e.key_len), pos);
  }
}

// Records the entry just appended (at count - 1) whose key hashed to h.
void index_appended(kelvor__dict *d, uint32_t h) {
  if (d->index == nullptr) {
    if (d->count > k_index_from) index_rebuild(d);
  } else if (d->count * 2 > d->index_cap) {
    index_rebuild(d);
  } else {
    index_put(d->index, d->index_cap, h, d->count - 1);
  }
}

}  // namespace

extern "C" {

void kelvor__dict_init(kelvor__dict *d) {
  d->items = nullptr;
  d->count = 0;
  d->cap = 0;
  d->blocks = nullptr;
  d->index = nullptr;
  d->index_cap = 0;
}

void kelvor__dict_free(kelvor__dict *d) {
  for (kelvor__dict_block *b = d->blocks; b != nullptr;) {
    kelvor__dict_block *next = b->next;
    kelvor__free(b);
    b = next;
  }
  kelvor__free(d->items);
  kelvor__free(d->index);
  kelvor__dict_init(d);
}

long kelvor__dict_find(const kelvor__dict *d, const char *key, size_t key_len) {
  if (d->index != nullptr) return index_find(d, key, key_len, hash_bits(key, key_len));
  for (size_t i = 0; i < d->count; ++i)
    if (same_key(d->items[i], key, key_len)) return static_cast<long>(i);
  return -1;
}

const char *kelvor__dict_get(const kelvor__dict *d, const char *key) {
  if (key == nullptr) return nullptr;
  long i = kelvor__dict_find(d, key, std::strlen(key));
  return i < 0 ? nullptr : d->items[i].val;
}

int kelvor__dict_set(kelvor__dict *d, const char *key, size_t key_len, const char *val,
                     size_t val_len, int is_null) {
  if (key == nullptr && key_len != 0) return -8;
  if (is_null || val == nullptr) val_len = 0;
  uint32_t h = 0;
  long at;
  if (d->index != nullptr) {
    h = hash_bits(key, key_len);
    at = index_find(d, key, key_len, h);
  } else {
    at = kelvor__dict_find(d, key, key_len);
  }

  if (at >= 0) {
    kelvor__dict_entry &e = d->items[at];
    if (is_null) {
      e.val = nullptr;
      e.val_len = 0;
      return 0;
    }
    // A value no longer than the one it replaces takes its place.
    char *dst = e.val != nullptr && val_len <= e.val_len ? e.val : storage(d, val_len + 1);
    if (dst == nullptr) return -8;
    put_text(dst, val, val_len);
    e.val = dst;
    e.val_len = val_len;
    return 0;
  }

  if (d->count >= k_max_entries) return -8;
  if (d->count == d->cap) {
    size_t cap = d->cap == 0 ? k_first_entries : d->cap * 2;
    auto *grown = static_cast<kelvor__dict_entry *>(
        kelvor__realloc(d->items, cap * sizeof(kelvor__dict_entry)));
    if (grown == nullptr) return -8;
    d->items = grown;
    d->cap = cap;
  }
  // The key and its value side by side; a null value takes no room.
  size_t val_room = is_null ? 0 : val_len + 1;
  if (key_len > static_cast<size_t>(-1) - 1 - val_room) return -8;
  char *copy = storage(d, key_len + 1 + val_room);
  if (copy == nullptr) return -8;
  put_text(copy, key, key_len);
  char *val_copy = nullptr;
  if (!is_null) {
    val_copy = copy + key_len + 1;
    put_text(val_copy, val, val_len);
  }
  d->items[d->count++] = kelvor__dict_entry{copy, key_len, val_copy, val_len};
  index_appended(d, h);
  return 0;
}

int kelvor__dict_remove(kelvor__dict *d, const char *key, size_t key_len) {
  long at = kelvor__dict_find(d, key, key_len);
  if (at < 0) return 0;
  auto i = static_cast<size_t>(at);
  // The entry's copies stay in their block until the dictionary is freed.
  std::memmove(d->items + i, d->items + i + 1, (d->count - i - 1) * sizeof(kelvor__dict_entry));
  --d->count;
  if (d->index != nullptr) index_rebuild(d);
  return 1;
}

}  // extern "C"
