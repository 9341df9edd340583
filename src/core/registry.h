// Access to the handler registry and the installed transport, shared by
// dispatch, the route query and the conformance runner. Readers hold the
// shared lock of base/threads.h while they use what they read.
#pragma once

#include <cstdint>

#include "base/http_bridge.h"
#include "base/limits.h"
#include "kelvor.h"

extern "C" {
// Registers a record with kelvor_register's checks and messages; the caller
// holds the exclusive lock (kelvor_register_builtin and the mirror
// registration register several records in one step).
int32_t kelvor__register_locked(const kelvor_handler *h);
// Number of registered records and the record at an index (no bounds check).
int32_t kelvor__registry_count(void);
const kelvor_handler *kelvor__registry_at(int32_t index);
// NULL when registration accepts the runtime type, else its refusal message.
const char *kelvor__runtime_type_refusal(const char *runtime_type);
// The settings-only records kelvor_register_builtin adds (index 0 and 1),
// else NULL.
const kelvor_handler *kelvor__builtin_record(int32_t index);
// The installed transport, or NULL.
const kelvor_io *kelvor__installed_io(void);
// The transport whose requests all fail with
// "no transport installed (kelvor_set_io)".
const kelvor_io *kelvor__null_io(void);
}

namespace kelvor {
// The transport a call hands to handlers: the installed first form, or over
// an installed second form a first-form record whose second form the
// built-in clients reach (http_behind), or the null transport. The record
// may live in *view, which must outlive its use. The caller holds the
// shared lock of base/threads.h while it uses the record.
struct installed_view {
  http_bridge bridge;
  kelvor_io record;
};
const kelvor_io *installed_transport(installed_view *view);

// Collects, in table order, the indices of the records whose runtime type is
// name (then, only for "ONEDRIVEB" with no exact match, those of "ONEDRIVE").
// Writes the matched name (name itself or "ONEDRIVE") and returns the count.
int matches(const char *name, int32_t idx[k_registry_slots], const char **matched);

// The one way a transport is installed, of either form, for the exported
// installer named caller: refused with its name from inside an operation
// (the status of that refusal is returned); otherwise install(arg) runs
// under the exclusive lock, so no dispatch sees a half-made change, and 0
// is returned.
int32_t install_transport(const char *caller, void (*install)(const void *arg), const void *arg);
}  // namespace kelvor
