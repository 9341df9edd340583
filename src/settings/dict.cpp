// The settings dictionary: ordered, unique keys, values that are text or
// null, at most 4096 entries, found by linear scan.
#include <cstring>

#include "core/alloc.h"
#include "settings/kelvor_json.h"

namespace {

constexpr size_t k_max_entries = 4096;
constexpr size_t k_first_entries = 16;

}  // namespace

extern "C" {

void kelvor__dict_init(kelvor__dict *d) {
  d->items = nullptr;
  d->count = 0;
  d->cap = 0;
}

void kelvor__dict_free(kelvor__dict *d) {
  for (size_t i = 0; i < d->count; ++i) {
    kelvor__free(d->items[i].key);
    kelvor__free(d->items[i].val);
  }
  kelvor__free(d->items);
  kelvor__dict_init(d);
}

long kelvor__dict_find(const kelvor__dict *d, const char *key, size_t key_len) {
  for (size_t i = 0; i < d->count; ++i) {
    const kelvor__dict_entry &e = d->items[i];
    if (e.key_len == key_len && (key_len == 0 || std::memcmp(e.key, key, key_len) == 0))
      return static_cast<long>(i);
  }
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
  long at = kelvor__dict_find(d, key, key_len);
  char *copy = nullptr;
  if (!is_null) {
    if (val == nullptr) val_len = 0;
    copy = kelvor__memdup(val, val_len);
    if (copy == nullptr) return -8;
  } else {
    val_len = 0;
  }
  if (at >= 0) {
    kelvor__dict_entry &e = d->items[at];
    kelvor__free(e.val);
    e.val = copy;
    e.val_len = val_len;
    return 0;
  }
  if (d->count >= k_max_entries) {
    kelvor__free(copy);
    return -8;
  }
  if (d->count == d->cap) {
    size_t cap = d->cap == 0 ? k_first_entries : d->cap * 2;
    auto *grown = static_cast<kelvor__dict_entry *>(
        kelvor__realloc(d->items, cap * sizeof(kelvor__dict_entry)));
    if (grown == nullptr) {
      kelvor__free(copy);
      return -8;
    }
    d->items = grown;
    d->cap = cap;
  }
  char *key_copy = kelvor__memdup(key, key_len);
  if (key_copy == nullptr) {
    kelvor__free(copy);
    return -8;
  }
  d->items[d->count++] = kelvor__dict_entry{key_copy, key_len, copy, val_len};
  return 0;
}

int kelvor__dict_remove(kelvor__dict *d, const char *key, size_t key_len) {
  long at = kelvor__dict_find(d, key, key_len);
  if (at < 0) return 0;
  auto i = static_cast<size_t>(at);
  kelvor__free(d->items[i].key);
  kelvor__free(d->items[i].val);
  std::memmove(d->items + i, d->items + i + 1, (d->count - i - 1) * sizeof(kelvor__dict_entry));
  --d->count;
  return 1;
}

}  // extern "C"
