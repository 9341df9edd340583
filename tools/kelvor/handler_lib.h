// Handler records from an author's own shared library (--handler-lib): the
// library is loaded with dlopen and its entry function hands out the record.
#pragma once

#include <functional>
#include <string>

#include "kelvor.h"

namespace CLI {
class App;
}

namespace kelvor_tool {

// Told what is about to run the handler's code, so that a crash there can
// be named.
using phase_fn = std::function<void(const std::string &)>;
// The phase told when the handler's part of a command is over (its calls
// have returned): the empty one, as no phase is then under way; what is
// printed from then on is the command's own output.
inline const std::string k_phase_done;

constexpr const char *k_default_entry = "kelvor_handler_entry";

struct handler_lib_options {
  std::string path;
  std::string symbol = k_default_entry;
};
// --handler-lib PATH and --symbol NAME.
void add_handler_lib_options(CLI::App *cmd, handler_lib_options &opts);

// Loads the library (it stays loaded for the life of the process, as the
// registry keeps its record) and returns the record its entry function
// gives. A library that cannot be loaded, a missing entry
// function and a NULL record end the command with exit status 2. phase, when
// given, is told before the library's code runs ("loading PATH", then "the
// entry function NAME()"), so that a crash there can be named.
const kelvor_handler *load_handler_lib(const handler_lib_options &opts,
                                       const phase_fn &phase = nullptr);

}  // namespace kelvor_tool
