// The --handler-lib options and the loading of an author's handler record
// through dlopen and the entry function's name.
#include "handler_lib.h"

#include <dlfcn.h>

#include <CLI/CLI.hpp>

#include "output.h"

namespace kelvor_tool {

void add_handler_lib_options(CLI::App *cmd, handler_lib_options &opts) {
  auto *lib = cmd->add_option("--handler-lib", opts.path,
                              "Shared library of your own handler; its entry function gives the "
                              "record (const kelvor_handler *NAME(void))");
  cmd->add_option("--symbol", opts.symbol, "Name of the entry function of --handler-lib")
      ->capture_default_str()
      ->needs(lib);
}

const kelvor_handler *load_handler_lib(const handler_lib_options &opts, const phase_fn &phase) {
  // A name without a slash would be searched for on the library path; the
  // user means the file they named.
  std::string path = opts.path.find('/') == std::string::npos ? "./" + opts.path : opts.path;
  if (phase) phase("loading " + opts.path);
  dlerror();
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char *why = dlerror();
    usage_failure("--handler-lib: cannot load " + opts.path + ": " +
                  (why != nullptr ? why : "unknown error"));
  }
  dlerror();
  void *sym = dlsym(lib, opts.symbol.c_str());
  const char *why = dlerror();
  if (why != nullptr || sym == nullptr)
    usage_failure("--handler-lib: " + opts.path + " has no entry function '" + opts.symbol +
                  "'" + (why != nullptr ? std::string(" (") + why + ")" : std::string()));
  auto entry = reinterpret_cast<kelvor_handler_entry_fn>(sym);
  if (phase) phase("the entry function " + opts.symbol + "()");
  const kelvor_handler *h = entry();
  if (h == nullptr)
    usage_failure("--handler-lib: " + opts.symbol + "() in " + opts.path +
                  " returned NULL instead of a handler record");
  return h;
}

}  // namespace kelvor_tool
