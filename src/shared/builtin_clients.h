// The built-in clients in one table: each row is everything outside a
// client's own files that names it. The reference records, builtin_type(),
// the clients' own answers, the tool's registrations and conformance runs,
// the conformance catalogue and the build's list of bundled fixtures all read
// it, so a new client adds its own files and one row here. Shared by the
// library and the tool, constants only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvor {

struct builtin_client {
  const char *runtime_type;  // the RuntimeType its record serves
  int32_t fake_index;        // kelvor_fake_handler(fake_index) gives its record
  const char *name;          // the tool's --handler word and the examples/ folder of its fixtures
};

// The runtime types, one object each: the runner tells the library's own
// records by the address of their runtime type.
inline constexpr char k_jellyfin_type[] = "JELLYFIN";
inline constexpr char k_alldebrid_type[] = "ALLDEBRID";

// In kelvor_fake_handler order. The build reads the names of this table for
// the bundled fixtures (tools/CMakeLists.txt): keep one row a line.
inline constexpr builtin_client k_builtin_clients[] = {
    {k_jellyfin_type, 0, "jellyfin"},
    {k_alldebrid_type, 1, "alldebrid"},
};
inline constexpr size_t k_builtin_client_count =
    sizeof k_builtin_clients / sizeof k_builtin_clients[0];

// The row of a --handler word or examples/ folder name, or NULL.
constexpr const builtin_client *builtin_client_named(std::string_view name) {
  for (const builtin_client &c : k_builtin_clients)
    if (name == c.name) return &c;
  return nullptr;
}

constexpr bool builtin_clients_indexed() {
  for (size_t i = 0; i < k_builtin_client_count; ++i)
    if (k_builtin_clients[i].fake_index != static_cast<int32_t>(i)) return false;
  return true;
}
static_assert(builtin_clients_indexed(), "row i is kelvor_fake_handler(i)");

}  // namespace kelvor
