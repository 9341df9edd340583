// The runtime types the library itself serves: those of the built-in
// clients' reference records (shared/builtin_clients.h), of the
// settings-only records, and the alias.
#pragma once

#include "shared/builtin_clients.h"

namespace kelvor {

// Whether a record of this runtime type would compete with (or, registered
// first, shadow) one of the library's own records or the alias in dispatch.
bool builtin_type(const char *runtime_type);

}  // namespace kelvor
