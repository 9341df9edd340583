// Filling the registry the way a host does before it dispatches.
#pragma once

#include <cstdint>
#include <string>

#include "handler_lib.h"

namespace CLI {
class App;
}

namespace kelvor_tool {

// mirrors: "" (none), "ios" or "uwp"; lib: an author's handler library.
struct registry_options {
  std::string mirrors;
  handler_lib_options lib;
};
void add_registry_options(CLI::App *cmd, registry_options &opts);

// The platform number of "ios" (0) or "uwp" (1); -1 for anything else.
int32_t mirror_platform(const std::string &name);

// Registers the record of --handler-lib first, then the two settings-only
// handlers, the Jellyfin and AllDebrid clients, and with --mirrors the
// legacy mirrors of that platform after them. A refusal ends the command
// with the library's message (exit 1); a handler library that cannot be
// used, with exit 2.
void register_handlers(const registry_options &opts);

}  // namespace kelvor_tool
