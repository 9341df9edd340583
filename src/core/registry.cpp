// The handler registry: 64 slots in registration order, the ONEDRIVEB alias
// and the installed transport, shared by all threads under the lock of
// base/threads.h (read shared, changed exclusive).
#include "core/registry.h"

#include <cstring>
#include <string_view>

#include "base/limits.h"
#include "base/status.h"
#include "base/threads.h"
#include "base/utf8.h"
#include "core/builtin_types.h"
#include "core/guid.h"
#include "base/http_bridge.h"
#include "core/operations.h"
#include "kelvor.h"

namespace {

constexpr const char *k_alias_from = kelvor::k_alias_type;
constexpr const char *k_alias_to = "ONEDRIVE";

// Pointers as the caller passed them, not copies, so a record must stay alive and unchanged while
// it is registered. Only the entries below s_count count; a reset leaves the old pointers behind
// it.
const kelvor_handler *s_h[kelvor::k_registry_slots];
int32_t s_count = 0;
const kelvor_io *s_io = nullptr;
const kelvor_http_io *s_http_io = nullptr;

// Only a may be null; b goes straight to strcmp.
bool same(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

// 1-64 bytes above 0x20, none of '"', '\\', 0x7F, and well-formed UTF-8.
bool runtime_type_ok(const char *rt) {
  if (rt == nullptr) return false;
  size_t n = std::strlen(rt);
  if (n == 0 || n > kelvor::k_max_runtime_type) return false;
  for (size_t i = 0; i < n; ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the test
    // against 0x20 would refuse all non-ASCII names.
    auto c = static_cast<unsigned char>(rt[i]);
    if (c <= 0x20 || c == '"' || c == '\\' || c == 0x7F) return false;
  }
  return kelvor__utf8_valid(rt, n) != 0;
}

// Whether some declared operation has no function.
bool declared_without_function(const kelvor_handler *h) {
  for (int op = 0; op < kelvor::k_op_count; ++op)
    if ((h->caps & kelvor::k_opcap[op]) != 0 && !kelvor::has_function(h, op)) return true;
  return false;
}

// kelvor_register's checks and store; the caller holds the exclusive lock.
int32_t register_record(const kelvor_handler *h) {
  kelvor__clear_error();
  if (h == nullptr) return kelvor__fail(KELVOR_E_CONFIG, "register: NULL handler");
  // This check comes before the others because their messages print runtime_type with %s.
  if (const char *refusal = kelvor__runtime_type_refusal(h->runtime_type))
    return kelvor__fail(KELVOR_E_CONFIG, "%s", refusal);
  if (h->caps & ~kelvor::k_known_caps)
    return kelvor__fail(KELVOR_E_CONFIG, "register: %s: unknown capability bits 0x%x",
                        h->runtime_type, static_cast<unsigned>(h->caps & ~kelvor::k_known_caps));
  if (declared_without_function(h))
    return kelvor__fail(KELVOR_E_CONFIG, "register: %s: a declared capability has no function",
                        h->runtime_type);
  // Duplicates are judged by address, so two different records may share a runtime type. This runs
  // before the capacity check: registering a known record again in a full table reports the
  // duplicate.
  for (int32_t i = 0; i < s_count; ++i)
    if (s_h[i] == h)
      return kelvor__fail(KELVOR_E_CONFIG, "register: %s: this handler is already registered",
                          h->runtime_type);
  if (s_count == kelvor::k_registry_slots)
    return kelvor__fail(KELVOR_E_CONFIG, "register: registry full (%d)", kelvor::k_registry_slots);
  s_h[s_count++] = h;
  return KELVOR_OK;
}

// idx cannot overflow, since s_count never exceeds k_registry_slots. The indices come out
// ascending, which is registration order.
int collect(const char *name, int32_t idx[kelvor::k_registry_slots]) {
  int n = 0;
  for (int32_t i = 0; i < s_count; ++i)
    if (same(s_h[i]->runtime_type, name)) idx[n++] = i;
  return n;
}

}  // namespace

namespace kelvor {

// The refusal has to come before the lock: a thread inside an operation may already hold the
// shared lock, and would then wait on itself for the exclusive one.
int32_t install_transport(const char *caller, void (*install)(const void *arg), const void *arg) {
  if (int32_t refused = kelvor__refuse_inside(caller)) return refused;
  exclusive_lock lock;
  install(arg);
  return KELVOR_OK;
}

// With "ONEDRIVE" at slots 0 and 2 and no "ONEDRIVEB" record, asking for "ONEDRIVEB" fills idx
// with 0 and 2, sets *matched to "ONEDRIVE" and returns 2. One exact "ONEDRIVEB" record is enough
// to turn the alias off. name must not be null, and *matched is set even when 0 is returned.
int matches(const char *name, int32_t idx[k_registry_slots], const char **matched) {
  *matched = name;
  int n = collect(name, idx);
  if (n > 0 || std::strcmp(name, k_alias_from) != 0) return n;
  *matched = k_alias_to;
  return collect(k_alias_to, idx);
}

}  // namespace kelvor

extern "C" {

int32_t kelvor__register_locked(const kelvor_handler *h) { return register_record(h); }

int32_t kelvor__registry_count(void) { return s_count; }

const kelvor_handler *kelvor__registry_at(int32_t index) { return s_h[index]; }

const kelvor_io *kelvor__installed_io(void) { return s_io; }

const char *kelvor__runtime_type_refusal(const char *runtime_type) {
  return runtime_type_ok(runtime_type)
             ? nullptr
             : "register: runtime_type must be 1-64 printable non-space bytes";
}

KELVOR_API int32_t kelvor_register(const kelvor_handler *h) {
  kelvor__clear_error();
  if (int32_t refused = kelvor__refuse_inside("kelvor_register")) return refused;
  kelvor::exclusive_lock lock;
  return register_record(h);
}

// Inside an operation this changes nothing, and having no return value it cannot tell the caller
// so directly.
KELVOR_API void kelvor_reset(void) {
  if (kelvor__refuse_inside("kelvor_reset") != KELVOR_OK) return;
  {
    kelvor::exclusive_lock lock;
    s_count = 0;
    s_io = nullptr;
    s_http_io = nullptr;
    kelvor::guid_reset();
  }
  kelvor__begin_frame();
}

KELVOR_API int32_t kelvor_count(void) {
  kelvor::shared_lock lock;
  return s_count;
}

// The pointer is the record's own string and is used after the lock is released, so it lasts only
// as long as the record does.
KELVOR_API const char *kelvor_runtime_type(int32_t index) {
  kelvor::shared_lock lock;
  if (index < 0 || index >= s_count) return "";
  return s_h[index]->runtime_type;
}

KELVOR_API int32_t kelvor_caps(int32_t index) {
  kelvor::shared_lock lock;
  if (index < 0 || index >= s_count) return -1;
  return static_cast<int32_t>(s_h[index]->caps);
}

// Where several records match, the earliest registered one is given.
KELVOR_API int32_t kelvor_find(const char *runtime_type) {
  if (runtime_type == nullptr) return -1;
  kelvor::shared_lock lock;
  int32_t idx[kelvor::k_registry_slots];
  const char *matched = nullptr;
  return kelvor::matches(runtime_type, idx, &matched) > 0 ? idx[0] : -1;
}

KELVOR_API int32_t kelvor_alias_count(void) { return 1; }

KELVOR_API const char *kelvor_alias_from(int32_t index) { return index == 0 ? k_alias_from : ""; }

KELVOR_API const char *kelvor_alias_to(int32_t index) { return index == 0 ? k_alias_to : ""; }

// Passing null removes the first form. The lambda captures nothing, so that it converts to the
// plain function pointer install_transport takes; io travels as its argument.
KELVOR_API void kelvor_set_io(const kelvor_io *io) {
  (void)kelvor::install_transport(
      "kelvor_set_io", [](const void *p) { s_io = static_cast<const kelvor_io *>(p); }, io);
}

KELVOR_API void kelvor_set_http_io(const kelvor_http_io *io) {
  (void)kelvor::install_transport(
      "kelvor_set_http_io",
      [](const void *p) {
        const auto *http = static_cast<const kelvor_http_io *>(p);
        // A record that fails the check also clears the one installed before it.
        s_http_io = kelvor::http_io_usable(http) ? http : nullptr;
      },
      io);
}
}

namespace kelvor {

// The second form wins when both are installed, and the bridge then carries the first form too,
// which may be null. The record is built from the address of view->bridge, so *view must stay
// where it is; without a second form it is left untouched.
const kelvor_io *installed_transport(installed_view *view) {
  if (s_http_io == nullptr) return s_io != nullptr ? s_io : kelvor__null_io();
  view->bridge = http_bridge{s_http_io, s_io, nullptr};
  view->record = bridge_record(&view->bridge);
  return &view->record;
}

}  // namespace kelvor
