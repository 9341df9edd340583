// The settings dictionary: ordered, unique keys, values that are text or
// null, at most 4096 entries. The entry array, a hash index of the keys and
// the key and value copies live in a few large heap blocks owned by the
// dictionary instead of one allocation each; a parsed text reserves one
// block for all of them at its first member.
#include "settings/dict.h"

#include <cstring>

#include "base/alloc.h"
#include "base/byte_scan.h"
#include "base/limits.h"

// A block of arrays and copies; its bytes follow the header, aligned for
// the arrays.
struct alignas(8) kelvor__dict_block {
  kelvor__dict_block *next;
  size_t size;  // bytes after the header
  size_t used;
};

namespace {

constexpr size_t k_first_entries = 16;
// An index slot holds the entry's position + 1 in its low k_pos_bits and
// the top bits of the key's hash above them.
constexpr unsigned k_pos_bits = 13;
constexpr uint32_t k_pos_mask = (uint32_t{1} << k_pos_bits) - 1;
static_assert(kelvor::k_max_keys <= k_pos_mask, "positions + 1 fit the slot");
// Blocks start at 1 KiB and double up to 64 KiB; a copy that does not fit
// such a block gets a block of its own.
constexpr size_t k_first_block = 1024;
constexpr size_t k_largest_block = 65536;
// The room for copies that a parsed text reserves at most; beyond it, copies
// go to further blocks, so a text whose members repeat a few keys does not
// hold its own size again.
constexpr size_t k_reserved_copies = 262144;
// The copy room that a view parse reserves at most: it copies only strings
// with escapes.
constexpr size_t k_reserved_view_copies = 1024;
// Bytes of the smallest member, "":0, with the comma or brace after it.
constexpr size_t k_min_member = 5;
// Bytes of a member that most texts keep to at least.
constexpr size_t k_likely_member = 16;
// Arrays are carved from the blocks at this alignment; a block's bytes start
// at it (malloc aligns the header, whose size is a multiple of it).
constexpr size_t k_align = 8;
static_assert(sizeof(kelvor__dict_block) % k_align == 0 && alignof(kelvor__dict_entry) <= k_align,
              "arrays in blocks are aligned");

char *block_bytes(kelvor__dict_block *b) { return reinterpret_cast<char *>(b + 1); }

// A new block of size bytes, whose first n are handed out. A block of its
// own for one large piece goes behind the head, whose free room stays in use
// for later pieces.
char *add_block(kelvor__dict *d, size_t size, size_t n, bool behind_head) {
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
  kelvor__dict_block *head = d->blocks;
  if (behind_head && head != nullptr) {
    b->next = head->next;
    head->next = b;
  } else {
    b->next = head;
    d->blocks = b;
  }
  return block_bytes(b);
}

[[gnu::noinline]] char *storage_in_new_block(kelvor__dict *d, size_t n) {
  kelvor__dict_block *head = d->blocks;
  size_t size = head == nullptr ? k_first_block : head->size * 2;
  if (size > k_largest_block) size = k_largest_block;
  if (n > size) return add_block(d, n, n, true);
  return add_block(d, size, n, false);
}

// Room for n bytes, or nullptr when memory runs out; at an aligned place
// when asked. Bytes handed out stay where they are until the dictionary is
// freed.
KELVOR_SCAN_INLINE char *storage(kelvor__dict *d, size_t n, bool aligned = false) {
  kelvor__dict_block *head = d->blocks;
  if (head != nullptr) {
    size_t at = aligned ? (head->used + k_align - 1) & ~(k_align - 1) : head->used;
    if (at <= head->size && head->size - at >= n) {
      head->used = at + n;
      return block_bytes(head) + at;
    }
  }
  return storage_in_new_block(d, n);
}

// Copies n bytes and a NUL to dst. The bytes may overlap (a value set from
// a value of the same dictionary): short copies load before they store.
KELVOR_SCAN_INLINE void put_text(char *dst, const char *src, size_t n) {
  if (n > 16 && n <= 32) {
    char a[16], b[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + n - 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + n - 16, b, 16);
  } else if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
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

KELVOR_SCAN_INLINE uint64_t load8(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

KELVOR_SCAN_INLINE uint64_t load4(const char *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Up to eight bytes from p[0, n) as one word (the first and the last bytes,
// overlapping where n is not a power of two); only for hashing and for
// comparing equal lengths, which see the same bytes in the same places.
KELVOR_SCAN_INLINE uint64_t load_short(const char *p, size_t n) {
  if (n >= 8) return load8(p + n - 8);
  if (n >= 4) return load4(p) | load4(p + n - 4) << 32;
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i)
    w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}

// Whether the n bytes at a and b are equal.
KELVOR_SCAN_INLINE bool same_bytes(const char *a, const char *b, size_t n) {
  if (n <= 8) return load_short(a, n) == load_short(b, n);
  if (n <= 16) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  return std::memcmp(a, b, n) == 0;
}

KELVOR_SCAN_INLINE bool same_key(const kelvor__dict_entry &e, const char *key, size_t key_len) {
  return e.key_len == key_len && same_bytes(e.key, key, key_len);
}

// Two words folded into one hash word: the halves of their full product
// where the compiler has 128-bit arithmetic, a multiply and shift otherwise.
KELVOR_SCAN_INLINE uint64_t fold(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 u128;
  const u128 m = static_cast<u128>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
#else
  uint64_t h = (a ^ (b << 32 | b >> 32)) * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 32);
#endif
}

KELVOR_SCAN_INLINE uint64_t key_hash(const char *p, size_t n) {
  // Keys of up to sixteen bytes, nearly all of them: their first and last
  // eight bytes (overlapping), or the whole key and its length.
  if (n >= 8 && n <= 16)
    return fold(load8(p) ^ 0x9E3779B97F4A7C15ull, load8(p + n - 8) ^ 0xFF51AFD7ED558CCDull ^ n);
  if (n < 8) return fold(load_short(p, n) ^ 0x9E3779B97F4A7C15ull, 0xFF51AFD7ED558CCDull ^ n);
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

// The hash bits a slot keeps, in their place above the position. The
// slot's place in the table comes from the low bits of the same hash.
KELVOR_SCAN_INLINE uint32_t tag_of(uint64_t h) {
  return static_cast<uint32_t>(h >> 32) & ~k_pos_mask;
}

// The index keeps more than four slots per entry, so that a probe meets a
// free slot soon (a lookup that finds its first slot taken waits for
// another load and usually mispredicts).
constexpr size_t k_slots_per_entry = 4;

// Index slots for n entries: a power of two above k_slots_per_entry * n.
size_t slots_for(size_t n) {
  size_t slots = 32;
  while (slots <= n * k_slots_per_entry) slots *= 2;
  return slots;
}

KELVOR_SCAN_INLINE void index_put(kelvor__dict *d, uint64_t h, size_t pos) {
  size_t mask = d->index_cap - 1;
  size_t i = static_cast<size_t>(h) & mask;
  while (d->index[i] != 0) i = (i + 1) & mask;
  d->index[i] = tag_of(h) | static_cast<uint32_t>(pos + 1);
}

// The entry with the key, or -1; then *free_slot (when asked) is the index
// slot where the key's probe ended, the one a new entry with it takes.
KELVOR_SCAN_INLINE long find_hashed(const kelvor__dict *d, const char *key, size_t key_len,
                                    uint64_t h, size_t *free_slot = nullptr) {
  if (d->index == nullptr) return -1;
  const size_t mask = d->index_cap - 1;
  const uint32_t tag = tag_of(h);
  for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
    uint32_t slot = d->index[i];
    if (slot == 0) {
      if (free_slot != nullptr) *free_slot = i;
      return -1;
    }
    if ((slot & ~k_pos_mask) != tag) continue;
    size_t pos = (slot & k_pos_mask) - 1;
    if (same_key(d->items[pos], key, key_len)) return static_cast<long>(pos);
  }
}

// Fills the index afresh from the entries.
void index_rebuild(kelvor__dict *d) {
  std::memset(d->index, 0, d->index_cap * sizeof(uint32_t));
  for (size_t pos = 0; pos < d->count; ++pos) {
    const kelvor__dict_entry &e = d->items[pos];
    index_put(d, key_hash(e.key, e.key_len), pos);
  }
}

// Places an array of cap entries and an index of the given slots (at least
// slots_for(count + 1)), in one piece of block storage, and moves the
// entries there; false, with nothing changed, when memory runs out.
[[gnu::noinline]] bool place_arrays(kelvor__dict *d, size_t cap, size_t slots) {
  char *p = storage(d, cap * sizeof(kelvor__dict_entry) + slots * sizeof(uint32_t), true);
  if (p == nullptr) return false;
  auto *items = reinterpret_cast<kelvor__dict_entry *>(p);
  if (d->count != 0) std::memcpy(items, d->items, d->count * sizeof(kelvor__dict_entry));
  d->items = items;
  d->cap = cap;
  d->index = reinterpret_cast<uint32_t *>(p + cap * sizeof(kelvor__dict_entry));
  d->index_cap = slots;
  index_rebuild(d);
  return true;
}

// Doubles the index, for one entry more than it has room for; false, with
// nothing changed, when memory runs out.
[[gnu::noinline]] bool grow_index(kelvor__dict *d) {
  const size_t slots = d->index_cap * 2;
  char *p = storage(d, slots * sizeof(uint32_t), true);
  if (p == nullptr) return false;
  d->index = reinterpret_cast<uint32_t *>(p);
  d->index_cap = slots;
  index_rebuild(d);
  return true;
}

// Stores a new value for an existing entry: a copy, or the value pointer
// itself when not copying.
[[gnu::noinline]] int replace(kelvor__dict *d, kelvor__dict_entry &e, const char *val,
                              size_t val_len, int is_null, bool copy) {
  if (is_null || !copy) {
    e.val = is_null ? nullptr : const_cast<char *>(val);  // never written: see d->view
    e.val_len = val_len;
    return 0;
  }
  // A value no longer than the one it replaces takes its place, unless that
  // place may be the caller's.
  char *dst =
      e.val != nullptr && val_len <= e.val_len && !d->view ? e.val : storage(d, val_len + 1);
  if (dst == nullptr) return -8;
  put_text(dst, val, val_len);
  e.val = dst;
  e.val_len = val_len;
  return 0;
}

// kelvor__dict_set, storing copies, or (copy false) the pointers as given.
KELVOR_SCAN_INLINE int set_entry(kelvor__dict *d, const char *key, size_t key_len, const char *val,
                                 size_t val_len, int is_null, bool copy) {
  if (key == nullptr && key_len != 0) return -8;
  if (is_null || val == nullptr) val_len = 0;
  d->plain = 0;
  const uint64_t h = key_hash(key, key_len);
  size_t slot = 0;
  const long at = find_hashed(d, key, key_len, h, &slot);
  if (at >= 0) return replace(d, d->items[at], val, val_len, is_null, copy);

  if (d->count >= kelvor::k_max_keys) return -8;
  bool placed = false;  // the index moved, and the probe's slot with it
  if (d->count == d->cap) {
    size_t cap = d->cap == 0 ? k_first_entries : d->cap * 2;
    if (cap > kelvor::k_max_keys) cap = kelvor::k_max_keys;
    if (!place_arrays(d, cap, slots_for(cap))) return -8;
    placed = true;
  } else if (d->index_cap <= (d->count + 1) * k_slots_per_entry) {
    if (!grow_index(d)) return -8;
    placed = true;
  }
  kelvor__dict_entry e{const_cast<char *>(key), key_len,
                       is_null ? nullptr : const_cast<char *>(val), val_len};
  if (copy) {
    // The key and its value side by side; a null value takes no room.
    size_t val_room = is_null ? 0 : val_len + 1;
    if (key_len > static_cast<size_t>(-1) - 1 - val_room) return -8;
    char *room = storage(d, key_len + 1 + val_room);
    if (room == nullptr) return -8;
    put_text(room, key, key_len);
    e.key = room;
    if (!is_null) {
      e.val = room + key_len + 1;
      put_text(e.val, val, val_len);
    }
  }
  if (placed)
    index_put(d, h, d->count);
  else
    d->index[slot] = tag_of(h) | static_cast<uint32_t>(d->count + 1);
  d->items[d->count++] = e;
  return 0;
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
  d->plain = 0;
  d->view = 0;
}

void kelvor__dict_free(kelvor__dict *d) {
  for (kelvor__dict_block *b = d->blocks; b != nullptr;) {
    kelvor__dict_block *next = b->next;
    kelvor__free(b);
    b = next;
  }
  kelvor__dict_init(d);
}

int kelvor__dict_reserve_for_text(kelvor__dict *d, size_t text_len, int view) {
  size_t cap = text_len / k_min_member;
  if (cap > kelvor::k_max_keys) cap = kelvor::k_max_keys;
  if (cap == 0) cap = 1;
  // The index for as many members as a text of sixteen bytes a member
  // holds (the index grows in the rare text of shorter ones): cleared at
  // every parse, it costs its size, unlike the array.
  const size_t likely = text_len / k_likely_member + 1;
  const size_t slots = slots_for(likely < cap ? likely : cap);
  const size_t arrays = cap * sizeof(kelvor__dict_entry) + slots * sizeof(uint32_t);
  const size_t most = view ? k_reserved_view_copies : k_reserved_copies;
  const size_t copies = text_len < most ? text_len : most;
  char *p = add_block(d, arrays + copies, 0, false);
  if (p == nullptr) return -8;
  return place_arrays(d, cap, slots) ? 0 : -8;  // carved from the block just added
}

long kelvor__dict_find(const kelvor__dict *d, const char *key, size_t key_len) {
  if (d->count == 0) return -1;
  return find_hashed(d, key, key_len, key_hash(key, key_len));
}

const char *kelvor__dict_get(const kelvor__dict *d, const char *key) {
  if (key == nullptr) return nullptr;
  long i = kelvor__dict_find(d, key, std::strlen(key));
  return i < 0 ? nullptr : d->items[i].val;
}

int kelvor__dict_set(kelvor__dict *d, const char *key, size_t key_len, const char *val,
                     size_t val_len, int is_null) {
  return set_entry(d, key, key_len, val, val_len, is_null, true);
}

int kelvor__dict_set_view(kelvor__dict *d, const char *key, size_t key_len, const char *val,
                          size_t val_len, int is_null) {
  d->view = 1;
  return set_entry(d, key, key_len, val, val_len, is_null, false);
}

int kelvor__dict_remove(kelvor__dict *d, const char *key, size_t key_len) {
  long at = kelvor__dict_find(d, key, key_len);
  if (at < 0) return 0;
  auto i = static_cast<size_t>(at);
  // The entry's copies stay in their block until the dictionary is freed.
  std::memmove(d->items + i, d->items + i + 1, (d->count - i - 1) * sizeof(kelvor__dict_entry));
  --d->count;
  index_rebuild(d);
  return 1;
}

}  // extern "C"
