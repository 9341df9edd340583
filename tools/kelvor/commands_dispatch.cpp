// validate, list, stream-url, download: one dispatch through the registry
// with the built-in handlers; route: which records a document would reach.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "core/operations.h"
#include "input.h"
#include "kelvor.h"
#include "numbers.h"
#include "output.h"
#include "registry_setup.h"
#include "shared/folder_argument.h"
#include "transport_setup.h"

namespace kelvor_tool {
namespace {

using kelvor::op;
using kelvor::OP_DOWNLOAD;
using kelvor::OP_LIST;
using kelvor::OP_STREAM_URL;
using kelvor::OP_VALIDATE;

// Runs one operation per process call: add_dispatch_commands binds each subcommand's options to a
// shared struct and queues an action that hands the parsed struct to run_op or run_route inside
// run_guarded. Both read their input, register the handlers, call the library and then fetch its
// answer with capture_outcome before anything is printed. run_op also installs a transport around
// the call, while run_route does without one because it only asks which handlers match. The
// library's return code picks between printing the answer and reporting a failure.
struct dispatch_options {
  std::string settings;
  std::string folder;
  std::string entry;
  std::string config;
  uint64_t id_seed = 0;
  // Set only by validate; it stays null for the other operations, so run_op tests the pointer
  // before it asks for the count.
  CLI::Option *id_seed_opt = nullptr;
  transport_options transport;
  registry_options registry;
  output_options output;
};

constexpr const char *k_settings_help = "Settings document (file, - or inline JSON)";

int run_op(op o, const dispatch_options &d, const phase_fn &phase) {
  const char *name = kelvor::k_opname[o];

  std::string settings = read_settings(d.settings, "--settings");
  std::string arg;
  // A folder as list prints its path, with the leading "/", or without it.
  // The built-in clients take both forms themselves; an author's handler
  // gets the bare form, the one the conformance runner checks it with.
  if (o == OP_LIST) {
    arg =
        d.registry.lib.path.empty() ? d.folder : std::string(kelvor::drop_leading_slash(d.folder));
  }
  if (o == OP_STREAM_URL) arg = read_input(d.entry, "--entry", input_kind::entry);
  if (o == OP_DOWNLOAD) arg = read_input(d.config, "--config", input_kind::config);

  register_handlers(d.registry, phase);
  transport_session transport(d.transport);
  transport.install();
  if (d.id_seed_opt != nullptr && d.id_seed_opt->count() > 0) kelvor_set_id_seed(d.id_seed);
  if (phase) phase(name);

  int32_t rc = KELVOR_OK;
  switch (o) {
    case OP_VALIDATE: rc = kelvor_validate(settings.c_str()); break;
    case OP_LIST: rc = kelvor_list(settings.c_str(), arg.c_str()); break;
    case OP_STREAM_URL: rc = kelvor_stream_url(settings.c_str(), arg.c_str()); break;
    case OP_DOWNLOAD: rc = kelvor_download(settings.c_str(), arg.c_str()); break;
  }
  throw_if_handler_threw();
  call_outcome outcome = capture_outcome();
  if (phase) phase(k_phase_done);
  transport.print_log(settings);
  if (!d.transport.record.empty()) {
    std::remove(d.transport.record.c_str());
    transport.write_record(settings);
  }
  if (rc == KELVOR_E_NETWORK && transport.io() == nullptr) {
    // Nothing was sent: retrying cannot help, the command needs a transport.
    outcome.message += "; no transport was chosen: give --routes FILE or --http";
    report_failure(outcome, name);
    return k_exit_usage;
  }
  if (rc != KELVOR_OK) {
    int status = report_failure(outcome, name);
    transport.print_outcome(settings);
    return status;
  }
  // validate answers with a settings document, masked by its keys; the
  // other answers are masked by the values of the settings.
  if (o == OP_VALIDATE) return print_document(outcome.result, d.output);
  return print_answer(outcome.result, d.output, true, &settings);
}

void add_op(CLI::App &root, command_list &out, op o, const char *cmd_name, const char *help) {
  // The parser writes into these fields after add_op has returned. The action's copy of the
  // pointer keeps them alive until the command has run.
  auto d = std::make_shared<dispatch_options>();
  CLI::App *cmd = root.add_subcommand(cmd_name, help);
  cmd->add_option("-s,--settings", d->settings, k_settings_help)->required();
  switch (o) {
    case OP_VALIDATE:
      d->id_seed_opt = cmd->add_option("--id-seed", d->id_seed,
                                       "Generate the ID from this seed (a fixed sequence)")
                           ->check(unsigned_range(0, UINT64_MAX));
      break;
    case OP_LIST:
      cmd->add_option(
          "-f,--folder", d->folder,
          "Folder to list: a path as list prints it (the leading / may be left out); the top when "
          "omitted");
      break;
    case OP_STREAM_URL:
      cmd->add_option("-e,--entry", d->entry,
                      "Entry to play, as list gives it (file, - or inline JSON)")
          ->required();
      break;
    case OP_DOWNLOAD:
      cmd->add_option("-c,--config", d->config, "Download config (file, - or inline JSON)")
          ->required();
      break;
  }
  add_transport_options(cmd, d->transport);
  add_registry_options(cmd, d->registry);
  add_output_options(cmd, d->output, true, true);
  out.push_back({cmd, [o, d] {
                   return run_guarded(d->registry,
                                      [&](const phase_fn &phase) { return run_op(o, *d, phase); });
                 }});
}

struct route_options {
  std::string settings;
  registry_options registry;
  output_options output;
};

// Matches the settings against the registered handlers; no transport is installed, so there is no
// network log or record to write.
int run_route(const route_options &r, const phase_fn &phase) {
  std::string settings = read_settings(r.settings, "--settings");
  register_handlers(r.registry, phase);
  int32_t n = kelvor_route(settings.c_str());
  call_outcome outcome = capture_outcome();
  if (phase) phase(k_phase_done);
  // The answer is stored even when no record matched.
  if (!outcome.result.empty()) print_answer(outcome.result, r.output, true, nullptr);
  // Only a negative n is a failure. Zero matches still exit with k_exit_ok, so a script has to
  // read the printed answer to tell.
  return n < 0 ? report_failure(outcome, "route") : k_exit_ok;
}

}  // namespace

void add_dispatch_commands(CLI::App &root, command_list &out) {
  add_op(root, out, OP_VALIDATE, "validate",
         "Validate a settings document; prints it completed (FullUrl, RuntimeType, ID, ...)");
  add_op(root, out, OP_LIST, "list", "List one folder of a source; prints the items array");
  add_op(root, out, OP_STREAM_URL, "stream-url",
         "Playable address of an entry; prints {\"url\":...,\"headers\":...}");
  add_op(root, out, OP_DOWNLOAD, "download",
         "Turn a download config into a direct link; prints {\"InstantURL\":...}");

  auto r = std::make_shared<route_options>();
  CLI::App *cmd =
      root.add_subcommand("route", "Which registered handlers a settings document reaches");
  cmd->add_option("-s,--settings", r->settings, k_settings_help)->required();
  add_registry_options(cmd, r->registry);
  // The last flag is false, unlike in add_op: run_route passes print_answer no settings to mask
  // by.
  add_output_options(cmd, r->output, true, false);
  out.push_back({cmd, [r] {
                   return run_guarded(r->registry,
                                      [&](const phase_fn &phase) { return run_route(*r, phase); });
                 }});
}

}  // namespace kelvor_tool
