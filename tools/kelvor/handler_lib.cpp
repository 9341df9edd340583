// The --handler-lib options and the loading of an author's handler record
// through dlopen and the entry function's name.
#include "handler_lib.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include <CLI/CLI.hpp>

#include "core/operations.h"
#include "output.h"

namespace kelvor_tool {
namespace {

// The exception being handled: its type and, for a std::exception, its
// what() text, escaped onto one line.
std::string current_exception_text() {
  // Works only inside a catch block, where an exception is current.
  const std::type_info *t = abi::__cxa_current_exception_type();
  if (t == nullptr) return "an exception of another C++ runtime";
  int status = -1;
  // The demangled name is malloc'd, hence std::free as the deleter. For example "St12out_of_range"
  // becomes "std::out_of_range"; if demangling fails, the raw name is used.
  std::unique_ptr<char, void (*)(void *)> name(
      abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
  std::string text = status == 0 && name ? name.get() : t->name();
  try {
    // Throwing again is the way to reach the object's what() from a plain catch (...); both
    // handlers below end that second throw here.
    throw;
  } catch (const std::exception &e) {
    text += " (" + json_quote(e.what()) + ")";
  } catch (...) {}
  return text;
}

// The wrapped handler and what it threw. The record's functions are plain function pointers that
// cannot carry state, so they find it in this single static object.
struct catching {
  const kelvor_handler *real = nullptr;
  kelvor_handler record{};
  std::string thrown;  // what escaped the last call, if anything
};
// There is one for the whole process: another catching_record call redirects the record handed out
// earlier to the new handler.
catching s_catching;

// Call from a catch block only. The library sees an ordinary error code, and the text waits for
// throw_if_handler_threw.
int32_t caught() {
  s_catching.thrown = current_exception_text();
  return KELVOR_E_PROTOCOL;
}

// Stops exceptions here, before they can unwind through the library that made the call.
int32_t c_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  try {
    return s_catching.real->validate(io, settings, out, cap);
  } catch (...) {
    return caught();
  }
}

// The operation is a template argument because the function pointer's signature has no room for
// it; each operation gets its own instance.
template <int Op>
int32_t c_op(const kelvor_io *io, const char *settings, const char *arg, char *out, int32_t cap) {
  try {
    return kelvor::call_function(s_catching.real, Op, io, settings, arg, out, cap);
  } catch (...) {
    return caught();
  }
}

}  // namespace

const kelvor_handler *catching_record(const kelvor_handler *h) {
  // Indexed by operation code, so the order must follow the OP_ constants. The first slot stays
  // empty because validate has another signature and is set separately.
  static constexpr kelvor_op_fn k_ops[kelvor::k_op_count] = {
      nullptr, c_op<kelvor::OP_LIST>, c_op<kelvor::OP_STREAM_URL>, c_op<kelvor::OP_DOWNLOAD>};
  s_catching.real = h;
  s_catching.record = kelvor_handler{h->runtime_type, h->caps, nullptr, nullptr, nullptr, nullptr};
  // Wrappers are installed only for functions h has, so the library sees the same set of
  // operations as with h itself.
  if (kelvor::has_function(h, kelvor::OP_VALIDATE)) s_catching.record.validate = c_validate;
  for (int op = kelvor::OP_LIST; op < kelvor::k_op_count; ++op)
    if (kelvor::has_function(h, op)) s_catching.record.*kelvor::k_op_member[op] = k_ops[op];
  return &s_catching.record;
}

void throw_if_handler_threw() {
  if (s_catching.thrown.empty()) return;
  std::string what = "handler threw " + s_catching.thrown;
  // Cleared before the throw, so that one exception is not reported again after a later call.
  s_catching.thrown.clear();
  throw handler_threw(what);
}

void add_handler_lib_options(CLI::App *cmd, handler_lib_options &opts) {
  auto *lib = cmd->add_option("--handler-lib", opts.path,
                              "Shared library of your own handler; its entry function gives the "
                              "record (const kelvor_handler *NAME(void))");
  // needs(lib) makes --symbol without --handler-lib a command line error.
  cmd->add_option("--symbol", opts.symbol, "Name of the entry function of --handler-lib")
      ->capture_default_str()
      ->needs(lib);
}

const kelvor_handler *load_handler_lib(const handler_lib_options &opts, const phase_fn &phase) {
  // A name without a slash would be searched for on the library path; the
  // user means the file they named.
  std::string path = opts.path.find('/') == std::string::npos ? "./" + opts.path : opts.path;
  // Told before dlopen, because loading already runs the library's static initialisers.
  if (phase) phase("loading " + opts.path);
  dlerror();
  // RTLD_NOW resolves all functions at once, so a missing one is reported here and not in the
  // middle of a later call.
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char *why = dlerror();
    usage_failure("--handler-lib: cannot load " + opts.path + ": " +
                  (why != nullptr ? why : "unknown error"));
  }
  // Clears any older error, so that the message read after dlsym belongs to that lookup.
  dlerror();
  void *sym = dlsym(lib, opts.symbol.c_str());
  const char *why = dlerror();
  if (why != nullptr || sym == nullptr)
    usage_failure("--handler-lib: " + opts.path + " has no entry function '" + opts.symbol + "'" +
                  (why != nullptr ? std::string(" (") + why + ")" : std::string()));
  auto entry = reinterpret_cast<kelvor_handler_entry_fn>(sym);
  if (phase) phase("the entry function " + opts.symbol + "()");
  const kelvor_handler *h = nullptr;
  try {
    h = entry();
  } catch (...) {
    // The entry function is called directly, not through the catching record, so its exception is
    // turned into handler_threw on the spot.
    throw handler_threw("handler threw " + current_exception_text());
  }
  if (h == nullptr)
    usage_failure("--handler-lib: " + opts.symbol + "() in " + opts.path +
                  " returned NULL instead of a handler record");
  return h;
}

}  // namespace kelvor_tool
