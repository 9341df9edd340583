// conformance: the library's conformance runner on the built-in clients
// (with the fixtures of examples/, compiled into the tool), on a legacy
// mirror or on the record of an author's handler library, with the user's
// own fixtures where given. Each run happens in a child process; the report
// is printed in the chosen format.
#include <yyjson.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundled_fixtures.h"
#include "child_run.h"
#include "child_stand_in.h"
#include "commands.h"
#include "handler_lib.h"
#include "input.h"
#include "kelvor.h"
#include "legacy/mirror.h"
#include "numbers.h"
#include "output.h"
#include "registry_setup.h"
#include "report_lines.h"
#include "report_formats.h"
#include "shared/builtin_clients.h"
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
  int tap_version = 13;
  child_limits limits;
  // Parts of the run and how it ends (kelvor_conformance_ex's options).
  std::string only;
  std::string op;
  bool fail_fast = false;
  bool new_type = false;
  bool no_fork = false;
  bool list_checks = false;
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
    for (int32_t row = 0; row < kelvor::k_mirror_rows; ++row) {
      if (std::strcmp(kelvor::k_mirror[row].cls, cls) != 0) continue;
      const kelvor_handler *h = kelvor::mirror_fill(s_mirror, row);
      if (runtime_type == h->runtime_type && static_cast<int32_t>(h->caps) == kelvor_caps(i))
        return h;
    }
    throw tool_failure(k_exit_failed, "--handler: the library's " + platform + " mirror " + cls +
                                          " differs from the tool's; use the tool of the same "
                                          "build as the library");
  }
  usage_failure("--handler: no " + platform + " mirror has the runtime type '" + runtime_type +
                "'");
}

// The --handler words: the built-in clients' names, then the mirror forms.
std::string handler_choices() {
  std::string out;
  for (const kelvor::builtin_client &c : kelvor::k_builtin_clients)
    out += std::string(c.name) + ", ";
  return out + "mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE";
}

// The fixture folders --examples stands in for, one per built-in client.
std::string example_folders() {
  std::string out;
  for (const kelvor::builtin_client &c : kelvor::k_builtin_clients)
    out += (out.empty() ? "DIR/" : ", DIR/") + std::string(c.name) + "/*.json";
  return out;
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

// How much of a handler's answer -v shows.
constexpr size_t k_verbose_answer_bytes = 120;

struct finished_run {
  child_answer answer;
  std::string settings;
};

// Where a run's record comes from: a record the tool holds, or the author's
// library, loaded where the run happens.
record_loader fixed_record(const kelvor_handler *h) {
  return [h](const std::function<void(const std::string &)> &) { return h; };
}

// One run, in a child process unless --no-fork. A failure of the library
// itself is printed there; the run then has no report, and failures holds
// the library's (negative) status code.
finished_run run_one(const record_loader &load, const fixtures &f, const conformance_options &o) {
  child_body body = [&](const kelvor_handler *record, const char *op) {
    transport_options t = o.transport;
    t.routes.clear();
    t.show_answers = t.verbose;
    transport_session transport(t);
    if (!t.http && (!f.routes.empty() || o.lib.path.empty()))
      transport.use_routes(f.routes, f.routes_label);
    transport.install();
    // -v: after each call, its requests, then what the handler answered,
    // masked with the settings.
    if (t.verbose)
      set_after_call([&](const std::string &call, int32_t rc, const char *out, int32_t cap) {
        transport.print_log(f.settings);
        std::string line = call + " -> " + status_name(rc);
        std::optional<std::string> shown = scrubbed_wide(line, f.settings);
        // The answer is masked whole, then cut and escaped (see print_log).
        if (shown && out != nullptr && cap > 0) {
          std::optional<std::string> answer =
              scrubbed_wide(std::string(out, strnlen(out, static_cast<size_t>(cap))), f.settings);
          if (answer)
            *shown += ": " + first_bytes(*answer, k_verbose_answer_bytes);
          else
            shown.reset();
        }
        std::fprintf(stderr, "kelvor: %s\n",
                     shown ? shown->c_str() : "(answer withheld: the settings do not parse)");
      });

    kelvor_conformance_options opts{};
    opts.size = sizeof opts;
    opts.flags = (o.new_type ? KELVOR_CONFORMANCE_NEW_TYPE : 0u) |
                 (o.fail_fast ? KELVOR_CONFORMANCE_FAIL_FAST : 0u);
    opts.only = o.only.empty() ? nullptr : o.only.c_str();
    opts.op = op != nullptr ? op : o.op.empty() ? nullptr : o.op.c_str();
    int32_t failures = kelvor_conformance_ex(record, transport.conformance_io(), f.settings.c_str(),
                                             f.entry ? f.entry->c_str() : nullptr,
                                             f.config ? f.config->c_str() : nullptr, &opts);
    call_outcome outcome = capture_outcome();
    set_after_call(nullptr);
    transport.print_log(f.settings);
    if (!stand_in_replaying()) transport.write_record(f.settings);
    child_answer a;
    a.failures = failures;
    a.report = outcome.result;
    if (failures < 0) {
      report_failure(outcome, "conformance");
      a.failures = outcome.code < 0 ? outcome.code : KELVOR_E_CONFIG;
      a.report.clear();
    }
    return a;
  };
  if (o.no_fork) {
    // In the tool's own process, for a debugger or a memory checker: no
    // stand-in, no crash report, no time limits.
    child_answer a = body(load(nullptr), nullptr);
    return {a, f.settings};
  }
  return {run_in_child(load, o.limits, !o.fail_fast && o.op.empty(), body), f.settings};
}

// The run of a built-in client on its fixtures.
finished_run client_run(const kelvor::builtin_client &c, const conformance_options &o) {
  return run_one(fixed_record(kelvor_fake_handler(c.fake_index)), client_fixtures(o, c.name), o);
}

// Prints the reports in the chosen format and gives the exit status: that
// of the library's failure when a run had no report (it prints nothing),
// else 1 for a report with a failure (by the library's count).
int print_runs(const std::vector<finished_run> &all, const conformance_options &o) {
  report_format f = report_format_named(o.format);
  std::vector<const finished_run *> runs;
  std::vector<parsed_report> parsed;
  int library_status = k_exit_ok;
  int report_status = k_exit_ok;
  for (const finished_run &r : all) {
    const child_answer &a = r.answer;
    if (a.failures < 0) {
      if (library_status == k_exit_ok) library_status = exit_status_of(a.failures);
      continue;
    }
    parsed_report p = parse_report(a.report, a.failures);
    p.timestamp = a.timestamp;
    p.seconds = a.seconds;
    for (int b = 0; b < k_block_count; ++b) p.block_seconds[b] = a.block_seconds[b];
    // What the handler printed, masked with the settings (withheld when
    // they cannot be read).
    if (!a.captured.empty()) {
      std::optional<std::string> shown = scrubbed_wide(a.captured, r.settings);
      p.captured = shown ? *shown : "(output withheld: the settings do not parse)";
    }
    if (p.failures > 0) report_status = k_exit_failed;
    runs.push_back(&r);
    parsed.push_back(std::move(p));
  }
  const int status = library_status != k_exit_ok ? library_status : report_status;
  if (runs.empty()) return status;
  std::string head = format_head(f, parsed, o.tap_version);
  if (!head.empty()) write_out(head);
  for (size_t i = 0; i < runs.size(); ++i)
    print_answer(format_one(f, parsed[i], runs[i]->answer.report, i, runs.size()), o.output, false,
                 &runs[i]->settings);
  std::string tail = format_tail(f, runs.size());
  if (!tail.empty()) print_answer(tail, o.output, false, nullptr);
  return status;
}

// The library's list of checks as lines: per check its id and title, what
// it means and the usual fix.
std::string checks_text() {
  const char *json = kelvor_conformance_checks();
  std::unique_ptr<yyjson_doc, void (*)(yyjson_doc *)> doc(yyjson_read(json, std::strlen(json), 0),
                                                          yyjson_doc_free);
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  if (!yyjson_is_arr(root))
    throw tool_failure(k_exit_failed, "the library's list of checks is not JSON");
  auto field = [](yyjson_val *c, const char *key) {
    const char *v = yyjson_get_str(yyjson_obj_get(c, key));
    return std::string(v != nullptr ? v : "");
  };
  std::string text;
  size_t i, max;
  yyjson_val *c;
  yyjson_arr_foreach(root, i, max, c) {
    std::string id = field(c, "id");
    text += id + std::string(id.size() < 4 ? 4 - id.size() : 0, ' ') + " " + field(c, "title") +
            "\n     means: " + field(c, "means") + "\n     fix:   " + field(c, "fix") + "\n";
  }
  return text;
}

// --list-checks: the library's JSON array with --format json, else
// checks_text.
int print_checks(const conformance_options &o) {
  if (o.format == "json") return print_answer(kelvor_conformance_checks(), o.output, true, nullptr);
  std::string text = checks_text();
  if (!text.empty()) text.pop_back();
  return print_answer(text, o.output, false, nullptr);
}

// What --help ends with: the checks, and how to run a handler under a
// debugger or a memory checker.
std::string conformance_footer() {
  return "Checks (--list-checks):\n" + checks_text() +
         "\nDebugging a handler (--no-fork runs it in the tool's own process):\n"
         "  gdb --args kelvor conformance --no-fork --handler-lib ./libmine.so ...\n"
         "  valgrind --leak-check=full kelvor conformance --no-fork --handler-lib ./libmine.so "
         "...\n"
         "  AddressSanitizer: build the handler with -fsanitize=address, then\n"
         "  LD_PRELOAD=$(gcc -print-file-name=libasan.so) kelvor conformance --no-fork "
         "--handler-lib ./libmine.so ...\n";
}

// The check ids of the library's list, each once, in number order.
std::vector<std::string> check_ids() {
  const char *json = kelvor_conformance_checks();
  std::unique_ptr<yyjson_doc, void (*)(yyjson_doc *)> doc(yyjson_read(json, std::strlen(json), 0),
                                                          yyjson_doc_free);
  std::vector<std::string> ids;
  size_t i, max;
  yyjson_val *c;
  yyjson_arr_foreach(doc ? yyjson_doc_get_root(doc.get()) : nullptr, i, max, c) {
    const char *id = yyjson_get_str(yyjson_obj_get(c, "id"));
    if (id != nullptr && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return ids;
}

std::string known_ids() {
  std::string text;
  for (const std::string &id : check_ids()) text += (text.empty() ? "" : ", ") + id;
  return "known ids: " + text;
}

// --only: every id must be a check id (in any letter case).
void check_only(const std::string &only) {
  if (only.empty()) return;
  const std::vector<std::string> ids = check_ids();
  size_t at = 0;
  while (at <= only.size()) {
    size_t comma = only.find(',', at);
    if (comma == std::string::npos) comma = only.size();
    std::string id = only.substr(at, comma - at);
    while (!id.empty() && id.front() == ' ') id.erase(0, 1);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    std::string upper = id;
    for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (std::find(ids.begin(), ids.end(), upper) == ids.end())
      usage_failure("--only: '" + id + "' is no check id (" + known_ids() + ")");
    at = comma + 1;
  }
}

// A run whose --only and --op select no check wrote one line alone, the
// library's C0 line that says so: a usage error, not a report.
void check_selection(const std::vector<finished_run> &runs, const conformance_options &o) {
  if (o.only.empty() && o.op.empty()) return;
  for (const finished_run &r : runs) {
    if (r.answer.failures < 0) continue;
    std::vector<report_line> checks;
    for (const std::string &line : report_lines_of(r.answer.report)) {
      report_line l = read_report_line(line);
      if (is_check_kind(l.kind) || l.kind == line_kind::crash) checks.push_back(l);
    }
    if (checks.size() == 1 && checks[0].id == "C0" && checks[0].verdict == "FAIL")
      usage_failure("--only " + (o.only.empty() ? std::string("(none)") : o.only) + " and --op " +
                    (o.op.empty() ? std::string("(none)") : o.op) + " select no check (" +
                    known_ids() + "; --list-checks names them)");
  }
}

int run_conformance(const conformance_options &o) {
  if (o.list_checks) return print_checks(o);
  check_only(o.only);
  // The runs of this command add their exchanges to one new record.
  if (!o.transport.record.empty()) {
    std::remove(o.transport.record.c_str());
    std::remove((o.transport.record + ".settings.json").c_str());
  }
  if (!o.lib.path.empty()) {
    if (!o.handler.empty()) usage_failure("--handler and --handler-lib exclude each other");
    handler_lib_options lib = o.lib;
    record_loader load = [lib](const std::function<void(const std::string &)> &phase) {
      return load_handler_lib(lib, phase);
    };
    std::vector<finished_run> runs{run_one(load, user_fixtures(o), o)};
    check_selection(runs, o);
    return print_runs(runs, o);
  }
  if (o.handler.empty()) {
    if (!o.settings.empty() || !o.entry.empty() || !o.config.empty() ||
        !o.transport.routes.empty() || o.transport.http)
      usage_failure("--settings, --routes, --http, --entry and --config need --handler");
    std::vector<finished_run> runs;
    for (const kelvor::builtin_client &c : kelvor::k_builtin_clients)
      runs.push_back(client_run(c, o));
    check_selection(runs, o);
    return print_runs(runs, o);
  }

  finished_run run;
  if (const kelvor::builtin_client *c = kelvor::builtin_client_named(o.handler)) {
    run = client_run(*c, o);
  } else if (o.handler.rfind("mirror:", 0) == 0) {
    std::string rest = o.handler.substr(7);
    size_t colon = rest.find(':');
    if (colon == std::string::npos || colon + 1 == rest.size())
      usage_failure(
          "--handler: write a mirror as mirror:ios:RUNTIMETYPE or mirror:uwp:RUNTIMETYPE");
    std::string runtime_type = rest.substr(colon + 1);
    fixtures f = mirror_fixtures(o, runtime_type);
    run = run_one(fixed_record(mirror_record(rest.substr(0, colon), runtime_type)), f, o);
  } else {
    usage_failure("--handler must be " + handler_choices());
  }
  check_selection({run}, o);
  return print_runs({run}, o);
}

}  // namespace

void add_conformance_command(CLI::App &root, command_list &out) {
  auto o = std::make_shared<conformance_options>();
  CLI::App *cmd = root.add_subcommand("conformance",
                                      "Run the conformance checks; with no --handler, on both "
                                      "built-in clients with the bundled fixtures");
  cmd->footer(conformance_footer());
  cmd->add_option("--handler", o->handler, handler_choices());
  add_handler_lib_options(cmd, o->lib);
  cmd->add_option("-s,--settings", o->settings, "Settings document (file, - or inline JSON)");
  cmd->add_option("-e,--entry", o->entry,
                  "Entry for the stream_url checks (file, - or inline JSON)");
  cmd->add_option("-c,--config", o->config,
                  "Config for the download checks (file, - or inline JSON)");
  cmd->add_option(
      "--examples", o->examples,
      "Folder of fixtures to use in place of the bundled ones (" + example_folders() + ")");
  cmd->add_option("--format", o->format,
                  "Report format: text (the library's report), json, junit (JUnit XML) or tap "
                  "(TAP version 13); several reports make a JSON array, one test suite each, "
                  "or TAP subtests")
      ->check(CLI::IsMember(report_format_names()))
      ->capture_default_str();
  cmd->add_option("--tap-version", o->tap_version,
                  "TAP version line of --format tap: 13 (every reader knows it) or 14")
      ->check(CLI::IsMember({13, 14}))
      ->capture_default_str();
  cmd->add_option("--run-timeout", o->limits.run_s,
                  "Seconds the whole run may take: the handler is then killed, its call gets "
                  "a CRASH line and each block left a failing line that says it was not run "
                  "(the replays that find the lines a crashed block completed get at least "
                  "10 s)")
      ->check(decimal_above_zero())
      ->capture_default_str();
  cmd->add_option("--call-timeout", o->limits.call_s,
                  "Seconds one call of the handler may take before it is killed (a CRASH line "
                  "naming the call); no limit of its own by default")
      ->check(decimal_above_zero());
  cmd->add_flag("--list-checks", o->list_checks,
                "List the checks (id, title, what each means, the usual fix) and exit");
  cmd->add_option("--only", o->only,
                  "Report only these checks: comma-separated ids in any letter case (--only "
                  "C5,C9); an id that is no check, or ids that the --op block does not write, "
                  "are a usage error");
  cmd->add_option("--op", o->op,
                  "Run only one block: identity (C1, C2), validate, list, stream_url or download")
      ->check(CLI::IsMember({"identity", "validate", "list", "stream_url", "download"}));
  cmd->add_flag("--fail-fast", o->fail_fast, "Stop at the first failing check");
  cmd->add_flag("--new-type", o->new_type,
                "The handler is for a new service: C1 asks for a runtime type that can be "
                "registered and is not a built-in type, in place of an inventory string");
  cmd->add_flag("--no-fork", o->no_fork,
                "Run in the tool's own process (for gdb, valgrind or AddressSanitizer; see "
                "docs/tool.md): no crash report, no time limits");
  add_transport_options(cmd, o->transport);
  add_output_options(cmd, o->output, false, true);
  out.push_back({cmd, [o] { return run_conformance(*o); }});
}

}  // namespace kelvor_tool
