// The runtime types the library itself serves: those of the built-in
// clients' reference records (shared/builtin_clients.h), of the
// settings-only records, and the alias.
#pragma once

#include <array>
#include <cstddef>

#include "shared/builtin_clients.h"

namespace kelvor {

// The settings-only records' runtime types.
inline constexpr char k_debridsettings_type[] = "DEBRIDSETTINGS";
inline constexpr char k_mediaserversettings_type[] = "MEDIASERVERSETTINGS";

// The runtime type that dispatch also answers with the records of ONEDRIVE.
inline constexpr char k_alias_type[] = "ONEDRIVEB";

// Every runtime type the library serves itself: the built-in clients' in
// their table's order, the settings-only records' and the alias.
inline constexpr auto k_builtin_types = [] {
  std::array<const char *, k_builtin_client_count + 3> out{};
  size_t n = 0;
  for (const builtin_client &c : k_builtin_clients) out[n++] = c.runtime_type;
  out[n++] = k_debridsettings_type;
  out[n++] = k_mediaserversettings_type;
  out[n] = k_alias_type;
  return out;
}();

// Whether a record of this runtime type would compete with (or, registered
// first, shadow) one of the library's own records or the alias in dispatch.
bool builtin_type(const char *runtime_type);

}  // namespace kelvor
