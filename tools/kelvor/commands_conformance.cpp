// conformance: the library's conformance runner on the built-in clients
// (with the fixtures of examples/, compiled into the tool) or on a legacy
// mirror, with the user's own fixtures where given.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bundled_fixtures.h"
#include "commands.h"
#include "core/registry.h"
#include "input.h"
#include "kelvor.h"
#include "output.h"
#include "registry_setup.h"
#include "transport_setup.h"

namespace kelvor_tool {
namespace {

struct conformance_options {
  std::string handler;
  std::string settings;
  std::string entry;
  std::string config;
  std::string examples;  // empty: the bundled fixtures
  transport_options transport;
  output_options output;
};

// What one run is given. Absent entry or config skip those checks.
struct fixtures {
  std::string settings;
  std::string routes;
  std::string routes_label = "--routes";  // the file name where one was read
  std::optional<std::string> entry;
  std::optional<std::string> config;
};

// --- Mirrors -------------------------------------------------------------
//
// A mirror is checked as the record the library registered for it: the
// first mirror of that runtime type, taken from the registry.

// Registers the mirrors of the platform and gives the first record of this
// runtime type.
const kelvor_handler *mirror_record(const std::string &platform, const std::string &runtime_type) {
  int32_t p = mirror_platform(platform);
  if (p < 0) usage_failure("--handler: the mirror platform must be ios or uwp");
  kelvor_reset();
  check_call(kelvor_legacy_mirror_register(p));
  for (int32_t i = 0; i < kelvor_count(); ++i)
    if (runtime_type == kelvor_runtime_type(i)) return kelvor__registry_at(i);
  usage_failure("--handler: no " + platform + " mirror has the runtime type '" + runtime_type +
                "'");
}

// --- Fixtures ------------------------------------------------------------

// A fixture file of a built-in client: the bundled one, or the one under
// the --examples folder.
std::optional<std::string> example_file(const std::string &examples, const std::string &client,
                                        const char *name, bool required) {
  std::string file = client + "/" + name;
  if (examples.empty()) {
    std::optional<std::string> text = bundled_fixture(file);
    if (!text && required) usage_failure("the tool carries no bundled fixture " + file);
    return text;
  }
  std::string text;
  std::string path = examples + "/" + file;
  if (read_file(path, text)) return text;
  if (required) usage_failure("cannot read the fixture " + path);
  return std::nullopt;
}

// How messages name a fixture: its path under --examples, or the bundled
// copy's name.
std::string fixture_label(const std::string &examples, const std::string &client,
                          const char *name) {
  std::string file = client + "/" + name;
  return examples.empty() ? "bundled fixture " + file : examples + "/" + file;
}

// The fixtures of a built-in client, with the user's files in their place
// where given.
fixtures client_fixtures(const conformance_options &o, const char *client) {
  auto example = [&](const char *name, bool required) {
    return example_file(o.examples, client, name, required);
  };
  fixtures f;
  f.settings =
      o.settings.empty() ? *example("settings.json", true) : read_settings(o.settings, "--settings");
  if (!o.transport.http) {
    f.routes = o.transport.routes.empty() ? *example("routes.json", true)
                                          : read_input(o.transport.routes, "--routes");
    f.routes_label = o.transport.routes.empty() ? fixture_label(o.examples, client, "routes.json")
                                                : input_label(o.transport.routes, "--routes");
  }
  f.entry = o.entry.empty() ? example("entry.json", false) : read_input(o.entry, "--entry");
  f.config = o.config.empty() ? example("config.json", false) : read_input(o.config, "--config");
  return f;
}

// Mirrors ignore their input; a document of the runtime type lets dispatch
// reach them, and "{}" stands in for the entry and the config.
fixtures mirror_fixtures(const conformance_options &o, const std::string &runtime_type) {
  fixtures f;
  f.settings = o.settings.empty() ? "{\"RuntimeType\":" + json_quote(runtime_type) + "}"
                                  : read_settings(o.settings, "--settings");
  f.routes = o.transport.routes.empty() ? "{}" : read_input(o.transport.routes, "--routes");
  f.routes_label = input_label(o.transport.routes, "--routes");
  f.entry = o.entry.empty() ? std::string("{}") : read_input(o.entry, "--entry");
  f.config = o.config.empty() ? std::string("{}") : read_input(o.config, "--config");
  return f;
}

// --- Runs ----------------------------------------------------------------

// One run; prints the report and returns the exit status: 1 for a report
// with a failure, the status class of the code when the run itself failed.
int run_one(const kelvor_handler *h, const fixtures &f, const conformance_options &o) {
  transport_options t = o.transport;
  t.routes.clear();
  transport_session transport(t);
  if (!t.http) transport.use_routes(f.routes, f.routes_label);
  // Mirrors are reached through dispatch, which uses the installed transport.
  transport.install();

  int32_t failures = kelvor_conformance(h, transport.io(), f.settings.c_str(),
                                        f.entry ? f.entry->c_str() : nullptr,
                                        f.config ? f.config->c_str() : nullptr);
  call_outcome outcome = capture_outcome();
  transport.print_log(f.settings);
  if (failures < 0) return report_failure(outcome, "conformance");
  std::string report = outcome.result;
  if (!report.empty() && report.back() == '\n') report.pop_back();
  print_answer(report, o.output, false, &f.settings);
  return failures == 0 ? kExitOk : kExitFailed;
}

int run_conformance(const conformance_options &o) {
  if (o.handler.empty()) {
    if (!o.settings.empty() || !o.entry.empty() || !o.config.empty() ||
        !o.transport.routes.empty() || o.transport.http)
      usage_failure("--settings, --routes, --http, --entry and --config need --handler");
    int jellyfin = run_one(kelvor_fake_handler(0), client_fixtures(o, "jellyfin"), o);
    write_out("\n");
    int alldebrid = run_one(kelvor_fake_handler(1), client_fixtures(o, "alldebrid"), o);
    return jellyfin != kExitOk ? jellyfin : alldebrid;
  }

  int status;
  if (o.handler == "jellyfin") {
    status = run_one(kelvor_fake_handler(0), client_fixtures(o, "jellyfin"), o);
  } else if (o.handler == "alldebrid") {
    status = run_one(kelvor_fake_handler(1), client_fixtures(o, "alldebrid"), o);
  } else if (o.handler.rfind("mirror:", 0) == 0) {
    std::string rest = o.handler.substr(7);
    size_t colon = rest.find(':');
    if (colon == std::string::npos || colon + 1 == rest.size())
      usage_failure(
          "--handler: write a mirror as mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE");
    std::string runtime_type = rest.substr(colon + 1);
    fixtures f = mirror_fixtures(o, runtime_type);
    status = run_one(mirror_record(rest.substr(0, colon), runtime_type), f, o);
  } else {
    usage_failure(
        "--handler must be jellyfin, alldebrid, mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE");
  }
  return status;
}

}  // namespace

void add_conformance_command(CLI::App &root, command_list &out) {
  auto o = std::make_shared<conformance_options>();
  CLI::App *cmd = root.add_subcommand("conformance",
                                      "Run the conformance checks; with no --handler, on both "
                                      "built-in clients with the bundled fixtures");
  cmd->add_option("--handler", o->handler,
                  "jellyfin, alldebrid, mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE");
  cmd->add_option("-s,--settings", o->settings, "Settings document (file, - or inline JSON)");
  cmd->add_option("-e,--entry", o->entry,
                  "Entry for the stream_url checks (file, - or inline JSON)");
  cmd->add_option("-c,--config", o->config,
                  "Config for the download checks (file, - or inline JSON)");
  cmd->add_option("--examples", o->examples,
                  "Folder of fixtures to use in place of the bundled ones "
                  "(DIR/jellyfin/*.json, DIR/alldebrid/*.json)");
  add_transport_options(cmd, o->transport);
  add_output_options(cmd, o->output, false, true);
  out.push_back({cmd, [o] { return run_conformance(*o); }});
}

}  // namespace kelvor_tool
