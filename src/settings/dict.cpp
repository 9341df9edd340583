// The settings dictionary: ordered, unique keys, values that are text or
// null, at most 4096 entries. Key and value copies live in a few large heap
// blocks owned by the dictionary instead of one allocation each. Keys are
// found by a linear scan while the dictionary is small and through a hash
// index of the key bytes once it holds more than a few dozen entries.
#include "settings/dict.h"

#include <cstring>

#include "base/alloc.h"
#include "base/byte_scan.h"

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

char *storage_in_new_block(kelvor__dict *d, size_t n);

// Room for n bytes of copies, or nullptr when memory runs out. Bytes handed
// out stay where they are until the dictionary is freed.
inline char *storage(kelvor__dict *d, size_t n) {
  kelvor__dict_block *head = d->blocks;
  if (head != nullptr && head->size - head->used >= n) {
    char *p = block_bytes(head) + head->used;
    head->used += n;
    return p;
  }
  return storage_in_new_block(d, n);
}

[[gnu::noinline]] char *storage_in_new_block(kelvor__dict *d, size_t n) {
  kelvor__dict_block *head = d->blocks;
  size_t size = head == nullptr ? k_first_block : head->size * 2;
  if (size > k_largest_block) size = k_largest_block;
  bool own_block = n > size;
  if (own_block) size = n;
  if (size > static_cast<size_t>(-1) - sizeof(kelvor__dict_block) - kelvor::scan::k_pad)
    return nullptr;
  // The block ends in k_pad zero bytes, so that the writer may read every
  // copy a little past its end.
  auto *b = static_cast<kelvor__dict_block *>(
      kelvor__malloc(sizeof(kelvor__dict_block) + size + kelvor::scan::k_pad));
  if (b == nullptr) return nullptr;
  std::memset(block_bytes(b) + size, 0, kelvor::scan::k_pad);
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

// Copies n bytes and a NUL to dst. The bytes may overlap (a value set from
// a value of the same dictionary); short copies are done inline.
KELVOR_SCAN_INLINE void put_text(char *dst, const char *src, size_t n) {
  if (n <= 16 && n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n < 8 && n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n != 0) {
    std::memmove(dst, src, n);
  }
  dst[n] = '\0';
}

uint64_t key_bit(const char *key, size_t key_len) {
  if (key_len == 0) return 1;
  unsigned first = static_cast<unsigned char>(key[0]);
  unsigned last = static_cast<unsigned char>(key[key_len - 1]);
  return uint64_t{1} << ((key_len * 31 + first * 7 + last) & 63);
}

uint64_t load8(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

uint64_t load4(const char *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Up to eight bytes from p[0, n) as one word (the first and the last bytes,
// overlapping where n is not a power of two); only for hashing and for
// comparing equal lengths, which see the same bytes in the same places.
uint64_t load_short(const char *p, size_t n) {
  if (n >= 8) return load8(p + n - 8);
  if (n >= 4) return load4(p) | load4(p + n - 4) << 32;
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}

// Whether the n bytes at a and b are equal.
bool same_bytes(const char *a, const char *b, size_t n) {
  if (n <= 8) return load_short(a, n) == load_short(b, n);
  if (n <= 16) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  return std::memcmp(a, b, n) == 0;
}

bool same_key(const kelvor__dict_entry &e, const char *key, size_t key_len) {
  return e.key_len == key_len && same_bytes(e.key, key, key_len);
}

uint64_t key_hash(const char *p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; n - i > 8; i += 8) {
    h = (h ^ load8(p + i)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  // The last one to eight bytes (the whole key when it is that short).
  uint64_t w = n >= 8 ? load8(p + n - 8) : load_short(p, n);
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

// Doubles the index, moving the slots by the hashes they hold, and adds the
// entry just appended; without the memory, drops the index.
void index_grow(kelvor__dict *d, uint32_t h) {
  size_t cap = d->index_cap * 2;
  auto *slots = static_cast<uint64_t *>(kelvor__calloc(cap, sizeof(uint64_t)));
  if (slots == nullptr) {
    index_drop(d);
    return;
  }
  for (size_t i = 0; i < d->index_cap; ++i) {
    uint64_t slot = d->index[i];
    if (slot != 0) index_put(slots, cap, static_cast<uint32_t>(slot >> 32), static_cast<uint32_t>(slot) - 1);
  }
  kelvor__free(d->index);
  d->index = slots;
  d->index_cap = cap;
  index_put(slots, cap, h, d->count - 1);
}

// Records the entry just appended (at count - 1) whose key hashed to h
// (computed only when the index already existed).
void index_appended(kelvor__dict *d, uint32_t h) {
  if (d->index == nullptr) {
    if (d->count > k_index_from) index_rebuild(d);
  } else if (d->count * 2 > d->index_cap) {
    index_grow(d, h);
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
  d->key_bits = 0;
  d->plain = 0;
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
  if ((d->key_bits & key_bit(key, key_len)) == 0) return -1;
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
  d->plain = 0;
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
  d->key_bits |= key_bit(key, key_len);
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
