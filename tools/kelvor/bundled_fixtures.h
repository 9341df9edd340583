// The fixtures of the bundled conformance runs (examples/<client>/*.json),
// compiled into the tool so that it needs no source tree at run time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kelvor_tool {

struct bundled_file {
  const char *name;  // path under examples/, e.g. "jellyfin/settings.json"
  const char *text;  // NUL-terminated
  size_t size;       // bytes before the NUL
};

extern const bundled_file k_bundled_files[];
extern const size_t k_bundled_file_count;

// The text of a bundled file by its name, or nothing.
std::optional<std::string> bundled_fixture(const std::string &name);

}  // namespace kelvor_tool
