// Lookup of the fixtures compiled into the tool (the table is generated
// from examples/ at build time).
#include "bundled_fixtures.h"

namespace kelvor_tool {

std::optional<std::string> bundled_fixture(const std::string &name) {
  for (size_t i = 0; i < k_bundled_file_count; ++i)
    if (name == k_bundled_files[i].name)
      return std::string(k_bundled_files[i].text, k_bundled_files[i].size);
  return std::nullopt;
}

}  // namespace kelvor_tool
