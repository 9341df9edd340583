// The registry options of a command and the registrations they ask for:
// the built-in handlers, the reference records and the mirrors of a platform.
#include "registry_setup.h"

#include <CLI/CLI.hpp>

#include "child_process.h"
#include "kelvor.h"
#include "output.h"
#include "shared/builtin_clients.h"

namespace kelvor_tool {

void add_registry_options(CLI::App *cmd, registry_options &opts) {
  cmd->add_option("--mirrors", opts.mirrors,
                  "Also register the legacy mirror handlers of a platform, after the built-in ones")
      ->check(CLI::IsMember({"ios", "uwp"}));
  add_handler_lib_options(cmd, opts.lib);
}

int32_t mirror_platform(const std::string &name) {
  if (name == "ios") return 0;
  if (name == "uwp") return 1;
  return -1;
}

void register_handlers(const registry_options &opts, const phase_fn &phase) {
  if (!opts.lib.path.empty())
    check_call(kelvor_register(catching_record(load_handler_lib(opts.lib, phase))));
  check_call(kelvor_register_builtin());
  for (const kelvor::builtin_client &c : kelvor::k_builtin_clients)
    check_call(kelvor_register(kelvor_fake_handler(c.fake_index)));
  if (!opts.mirrors.empty())
    check_call(kelvor_legacy_mirror_register(mirror_platform(opts.mirrors)));
}

int run_guarded(const registry_options &opts, const std::function<int(const phase_fn &)> &body) {
  if (opts.lib.path.empty()) return body(nullptr);
  return run_guarded_child(body);
}

}  // namespace kelvor_tool
