// The runtime types the library itself serves: those of the two built-in
// clients' reference records, of the settings-only records, and the alias.
#pragma once

#include "base/client_types.h"

namespace kelvor {

// Whether a record of this runtime type would compete with (or, registered
// first, shadow) one of the library's own records or the alias in dispatch.
bool builtin_type(const char *runtime_type);

}  // namespace kelvor
