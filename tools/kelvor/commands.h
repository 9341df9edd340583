// The subcommands of the kelvor tool. Each add_* function declares its
// subcommands on the root and appends, for every leaf subcommand, the
// function that runs it and returns the exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace kelvor_tool {

struct command {
  CLI::App *app;
  std::function<int()> run;
};
using command_list = std::vector<command>;

// validate, list, stream-url, download, route.
void add_dispatch_commands(CLI::App &root, command_list &out);
// conformance.
void add_conformance_command(CLI::App &root, command_list &out);
// settings normalize|redact|count|keys|has|get|set|remove|merge, scrub.
void add_settings_commands(CLI::App &root, command_list &out);
// inventory.
void add_inventory_command(CLI::App &root, command_list &out);

}  // namespace kelvor_tool
