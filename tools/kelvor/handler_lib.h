// Handler records from an author's own shared library (--handler-lib): the
// library is loaded with dlopen and its entry function hands out the record.
#pragma once

#include <functional>
#include <string>

#include "kelvor.h"
#include "output.h"

namespace CLI {
class App;
}  // namespace CLI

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
// An exception thrown by the entry function ends the command as
// handler_threw.
const kelvor_handler *load_handler_lib(const handler_lib_options &opts,
                                       const phase_fn &phase = nullptr);

// A C++ exception that escaped the handler's code: "handler threw
// std::out_of_range (\"vector::at\")". The command ends with exit status 1
// and this text followed by " in " and the phase (the conformance command
// writes it as a CRASH line).
struct handler_threw : tool_failure {
  explicit handler_threw(const std::string &what) : tool_failure(k_exit_failed, what) {}
};

// A record that calls h's functions and catches an exception escaping them:
// the call then answers E_PROTOCOL, and throw_if_handler_threw, called after
// the library's call returns, throws it as handler_threw.
const kelvor_handler *catching_record(const kelvor_handler *h);
void throw_if_handler_threw();

}  // namespace kelvor_tool
