// conformance: the library's conformance runner on the built-in clients
// (with the fixtures of examples/, compiled into the tool), on a legacy
// mirror or on the record of an author's handler library, with the user's
// own fixtures where given. Each run happens in a child process; the report
// is printed in the chosen format.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundled_fixtures.h"
#include "child_run.h"
#include "commands.h"
#include "handler_lib.h"
#include "input.h"
#include "kelvor.h"
#include "legacy/mirror.h"
#include "numbers.h"
#include "output.h"
#include "registry_setup.h"
#include "report_formats.h"
#include "transport_setup.h"

namespace kelvor_tool {
namespace {

struct conformance_options {
  std::string handler;
  std::string settings;
  std::string entry;
  std::string config;
  std::string examples;  // empty: the bundled fixtures
  handler_lib_options lib;
  std::string format = "text";
  double run_timeout_s = 120;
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
// A mirror is checked as the first mirror of that runtime type that the
// library registers for the platform. The library hands out no pointer to
// its mirror records, so the tool fills the same record from the mirror
// table and operations it is built with (constant code and data, none of
// the library's state), and holds it to the registered one: same class,
// runtime type and caps.

kelvor_handler s_mirror;

// Registers the mirrors of the platform and gives the record of the first
// one of this runtime type.
const kelvor_handler *mirror_record(const std::string &platform, const std::string &runtime_type) {
  int32_t p = mirror_platform(platform);
  if (p < 0) usage_failure("--handler: the mirror platform must be ios or uwp");
  kelvor_reset();
  check_call(kelvor_legacy_mirror_register(p));
  for (int32_t i = 0; i < kelvor_count(); ++i) {
    if (runtime_type != kelvor_runtime_type(i)) continue;
    const char *cls = kelvor_legacy_mirror_class(p, i);
    for (int32_t row = 0; row < kelvor::kMirrorRows; ++row) {
      if (std::strcmp(kelvor::k_mirror[row].cls, cls) != 0) continue;
      const kelvor_handler *h = kelvor::mirror_fill(s_mirror, row);
      if (runtime_type == h->runtime_type && static_cast<int32_t>(h->caps) == kelvor_caps(i))
        return h;
    }
    throw tool_failure(kExitFailed, "--handler: the library's " + platform + " mirror " + cls +
                                        " differs from the tool's; use the tool of the same "
                                        "build as the library");
  }
  usage_failure("--handler: no " + platform + " mirror has the runtime type '" + runtime_type +
                "'");
}

// --- Fixtures ------------------------------------------------------------

// A fixture file of a built-in client: the bundled one, or the one under
// the --examples folder.
std::optional<std::string> example_file(const std::string &examples, const std::string &client,
                                        const char *name, input_kind kind, bool required) {
  std::string file = client + "/" + name;
  if (examples.empty()) {
    std::optional<std::string> text = bundled_fixture(file);
    if (!text && required) usage_failure("the tool carries no bundled fixture " + file);
    return text;
  }
  std::string text;
  std::string path = examples + "/" + file;
  if (read_file(path, text, kind)) return text;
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
  auto example = [&](const char *name, input_kind kind, bool required) {
    return example_file(o.examples, client, name, kind, required);
  };
  fixtures f;
  f.settings = o.settings.empty() ? *example("settings.json", input_kind::settings, true)
                                  : read_settings(o.settings, "--settings");
  if (!o.transport.http) {
    f.routes = o.transport.routes.empty()
                   ? *example("routes.json", input_kind::routes, true)
                   : read_input(o.transport.routes, "--routes", input_kind::routes);
    f.routes_label = o.transport.routes.empty() ? fixture_label(o.examples, client, "routes.json")
                                                : input_label(o.transport.routes, "--routes");
  }
  f.entry = o.entry.empty() ? example("entry.json", input_kind::entry, false)
                            : read_input(o.entry, "--entry", input_kind::entry);
  f.config = o.config.empty() ? example("config.json", input_kind::config, false)
                              : read_input(o.config, "--config", input_kind::config);
  return f;
}

// Mirrors ignore their input; a document of the runtime type lets dispatch
// reach them, and "{}" stands in for the entry and the config.
fixtures mirror_fixtures(const conformance_options &o, const std::string &runtime_type) {
  fixtures f;
  f.settings = o.settings.empty() ? "{\"RuntimeType\":" + json_quote(runtime_type) + "}"
                                  : read_settings(o.settings, "--settings");
  f.routes = o.transport.routes.empty()
                 ? "{}"
                 : read_input(o.transport.routes, "--routes", input_kind::routes);
  f.routes_label = input_label(o.transport.routes, "--routes");
  f.entry = o.entry.empty() ? std::string("{}") : read_input(o.entry, "--entry", input_kind::entry);
  f.config =
      o.config.empty() ? std::string("{}") : read_input(o.config, "--config", input_kind::config);
  return f;
}

// The fixtures of a handler library: the user's files, or none ("{}" for
// the settings, no routes, the entry and config checks skipped).
fixtures user_fixtures(const conformance_options &o) {
  fixtures f;
  f.settings = o.settings.empty() ? "{}" : read_settings(o.settings, "--settings");
  if (!o.transport.http && !o.transport.routes.empty())
    f.routes = read_input(o.transport.routes, "--routes", input_kind::routes);
  if (!o.entry.empty()) f.entry = read_input(o.entry, "--entry", input_kind::entry);
  if (!o.config.empty()) f.config = read_input(o.config, "--config", input_kind::config);
  return f;
}

// --- Runs ----------------------------------------------------------------

struct finished_run {
  std::string report;
  std::string settings;
  int32_t failures = 0;
};

// One run in a child process. A failure of the library itself is printed
// there; the run then has no report, and failures holds the library's
// (negative) status code.
finished_run run_one(const kelvor_handler *h, const fixtures &f, const conformance_options &o) {
  child_answer a = run_in_child(h, o.run_timeout_s, [&](const kelvor_handler *record) {
    transport_options t = o.transport;
    t.routes.clear();
    transport_session transport(t);
    if (!t.http && (!f.routes.empty() || o.lib.path.empty()))
      transport.use_routes(f.routes, f.routes_label);
    transport.install();

    int32_t failures = kelvor_conformance(record, transport.io(), f.settings.c_str(),
                                          f.entry ? f.entry->c_str() : nullptr,
                                          f.config ? f.config->c_str() : nullptr);
    call_outcome outcome = capture_outcome();
    transport.print_log(f.settings);
    if (failures < 0) {
      report_failure(outcome, "conformance");
      return child_answer{outcome.code < 0 ? outcome.code : KELVOR_E_CONFIG, ""};
    }
    return child_answer{failures, outcome.result};
  });
  return {a.report, f.settings, a.failures};
}

// Prints the reports in the chosen format and gives the exit status: that
// of the library's failure when a run had no report (it prints nothing),
// else 1 for a report with a failure.
int print_runs(const std::vector<finished_run> &all, const conformance_options &o) {
  report_format f = report_format_named(o.format);
  std::vector<const finished_run *> runs;
  std::vector<parsed_report> parsed;
  int library_status = kExitOk;
  int report_status = kExitOk;
  for (const finished_run &r : all) {
    if (r.failures < 0) {
      if (library_status == kExitOk) library_status = exit_status_of(r.failures);
      continue;
    }
    if (r.failures > 0) report_status = kExitFailed;
    runs.push_back(&r);
    parsed.push_back(parse_report(r.report));
  }
  const int status = library_status != kExitOk ? library_status : report_status;
  if (runs.empty()) return status;
  std::string head = format_head(f, parsed);
  if (!head.empty()) write_out(head);
  for (size_t i = 0; i < runs.size(); ++i)
    print_answer(format_one(f, parsed[i], runs[i]->report, i, runs.size()), o.output, false,
                 &runs[i]->settings);
  std::string tail = format_tail(f, runs.size());
  if (!tail.empty()) print_answer(tail, o.output, false, nullptr);
  return status;
}

int run_conformance(const conformance_options &o) {
  if (!o.lib.path.empty()) {
    if (!o.handler.empty()) usage_failure("--handler and --handler-lib exclude each other");
    const kelvor_handler *h = load_handler_lib(o.lib);
    return print_runs({run_one(h, user_fixtures(o), o)}, o);
  }
  if (o.handler.empty()) {
    if (!o.settings.empty() || !o.entry.empty() || !o.config.empty() ||
        !o.transport.routes.empty() || o.transport.http)
      usage_failure("--settings, --routes, --http, --entry and --config need --handler");
    std::vector<finished_run> runs;
    runs.push_back(run_one(kelvor_fake_handler(0), client_fixtures(o, "jellyfin"), o));
    runs.push_back(run_one(kelvor_fake_handler(1), client_fixtures(o, "alldebrid"), o));
    return print_runs(runs, o);
  }

  finished_run run;
  if (o.handler == "jellyfin") {
    run = run_one(kelvor_fake_handler(0), client_fixtures(o, "jellyfin"), o);
  } else if (o.handler == "alldebrid") {
    run = run_one(kelvor_fake_handler(1), client_fixtures(o, "alldebrid"), o);
  } else if (o.handler.rfind("mirror:", 0) == 0) {
    std::string rest = o.handler.substr(7);
    size_t colon = rest.find(':');
    if (colon == std::string::npos || colon + 1 == rest.size())
      usage_failure(
          "--handler: write a mirror as mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE");
    std::string runtime_type = rest.substr(colon + 1);
    fixtures f = mirror_fixtures(o, runtime_type);
    run = run_one(mirror_record(rest.substr(0, colon), runtime_type), f, o);
  } else {
    usage_failure(
        "--handler must be jellyfin, alldebrid, mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE");
  }
  return print_runs({run}, o);
}

}  // namespace

void add_conformance_command(CLI::App &root, command_list &out) {
  auto o = std::make_shared<conformance_options>();
  CLI::App *cmd = root.add_subcommand("conformance",
                                      "Run the conformance checks; with no --handler, on both "
                                      "built-in clients with the bundled fixtures");
  cmd->add_option("--handler", o->handler,
                  "jellyfin, alldebrid, mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE");
  add_handler_lib_options(cmd, o->lib);
  cmd->add_option("-s,--settings", o->settings, "Settings document (file, - or inline JSON)");
  cmd->add_option("-e,--entry", o->entry,
                  "Entry for the stream_url checks (file, - or inline JSON)");
  cmd->add_option("-c,--config", o->config,
                  "Config for the download checks (file, - or inline JSON)");
  cmd->add_option("--examples", o->examples,
                  "Folder of fixtures to use in place of the bundled ones "
                  "(DIR/jellyfin/*.json, DIR/alldebrid/*.json)");
  cmd->add_option("--format", o->format,
                  "Report format: text (the library's report), json, junit (JUnit XML) or tap "
                  "(TAP version 14); several reports make a JSON array, one test suite each, "
                  "or TAP subtests")
      ->check(CLI::IsMember(report_format_names()))
      ->capture_default_str();
  cmd->add_option("--run-timeout", o->run_timeout_s,
                  "Seconds a run may take before the handler is killed and the report ends "
                  "with a CRASH line")
      ->check(decimal_above_zero())
      ->capture_default_str();
  add_transport_options(cmd, o->transport);
  add_output_options(cmd, o->output, false, true);
  out.push_back({cmd, [o] { return run_conformance(*o); }});
}

}  // namespace kelvor_tool
