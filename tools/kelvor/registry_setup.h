// Filling the registry the way a host does before it dispatches.
#pragma once

#include <cstdint>
#include <string>

#include "handler_lib.h"

namespace CLI {
class App;
}  // namespace CLI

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
// phase is told before the library's code runs (see load_handler_lib).
void register_handlers(const registry_options &opts, const phase_fn &phase = nullptr);

// Runs a command that may call an author's handler (--handler-lib given) in
// a child process, so that a handler that crashes ends it with "handler
// terminated by signal 11 (Segmentation fault) in list" (the last phase
// body told) and exit status 1, and not the tool with it; one that calls
// exit() ends it with "handler ended the run with exit status N in list",
// exit status 1. What the handler prints on standard output goes to
// standard error until body tells the phase k_phase_done. The child's
// answer, messages and exit status are the command's. Without a handler
// library, body runs in the tool's own process.
int run_guarded(const registry_options &opts, const std::function<int(const phase_fn &)> &body);

}  // namespace kelvor_tool
