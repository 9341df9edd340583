// settings normalize|redact|count|keys|has|get|set|remove|merge and scrub:
// the library's settings operations on documents from files, standard input
// or the command line.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "input.h"
#include "kelvor.h"
#include "output.h"

namespace kelvor_tool {
namespace {

enum class settings_op { normalize, redact, count, keys, has, get, set, remove, merge };

struct settings_options {
  std::string doc;
  std::string key;    // has, get, set, remove; the delta of merge
  std::string value;  // set
  CLI::Option *value_opt = nullptr;
  output_options output;
};

int run_settings(settings_op o, const settings_options &s) {
  static constexpr const char *k_names[] = {"normalize", "redact", "count",  "keys", "has",
                                            "get",       "set",    "remove", "merge"};
  const char *name = k_names[static_cast<int>(o)];
  std::string doc = read_input(s.doc, "DOC");
  const char *key = s.key.c_str();

  int32_t rc = KELVOR_OK;
  std::string delta;
  switch (o) {
    case settings_op::normalize:
      rc = kelvor_settings_normalize(doc.c_str());
      break;
    case settings_op::redact:
      rc = kelvor_settings_redact(doc.c_str());
      break;
    case settings_op::count:
      rc = kelvor_settings_count(doc.c_str());
      break;
    case settings_op::keys:
      rc = kelvor_settings_keys(doc.c_str());
      break;
    case settings_op::has:
      rc = kelvor_settings_has(doc.c_str(), key);
      break;
    case settings_op::get:
      rc = kelvor_settings_get(doc.c_str(), key);
      break;
    case settings_op::set:
      // Without VALUE the key is set to null.
      rc = kelvor_settings_set(doc.c_str(), key,
                               s.value_opt->count() > 0 ? s.value.c_str() : nullptr);
      break;
    case settings_op::remove:
      rc = kelvor_settings_remove(doc.c_str(), key);
      break;
    case settings_op::merge:
      delta = read_input(s.key, "DELTA");
      rc = kelvor_settings_merge(doc.c_str(), delta.c_str());
      break;
  }
  call_outcome outcome = capture_outcome();
  if (rc < 0) return report_failure(outcome, name);

  switch (o) {
    case settings_op::count:
      return print_answer(std::to_string(rc), s.output, false, nullptr);
    case settings_op::has:
      return print_answer(rc == 1 ? "true" : "false", s.output, false, nullptr);
    case settings_op::keys:
      return print_answer(outcome.result, s.output, true, nullptr);
    case settings_op::redact:
      return print_answer(outcome.result, s.output, true, nullptr);
    case settings_op::get:
      // The value's own bytes; on a terminal a secret value is masked.
      return print_answer(outcome.result, s.output, false, &doc);
    default:
      // A new document: masked on a terminal by its own secrets.
      return print_answer(outcome.result, s.output, true, &outcome.result);
  }
}

struct op_info {
  settings_op op;
  const char *name;
  const char *help;
  const char *key_name;  // second positional, or nullptr
  bool value;            // third positional (set)
};

constexpr op_info k_ops[] = {
    {settings_op::normalize, "normalize", "Print the document in canonical form", nullptr, false},
    {settings_op::redact, "redact", "Print the document with secrets written as ***", nullptr,
     false},
    {settings_op::count, "count", "Print the number of entries", nullptr, false},
    {settings_op::keys, "keys", "Print the keys as a JSON array, in document order", nullptr,
     false},
    {settings_op::has, "has", "Print true when KEY is present (also with a null value), else false",
     "KEY", false},
    {settings_op::get, "get", "Print the value of KEY as stored (not JSON-encoded)", "KEY", false},
    {settings_op::set, "set", "Set KEY to VALUE (null without VALUE); print the new document",
     "KEY", true},
    {settings_op::remove, "remove", "Remove KEY; print the new document", "KEY", false},
    {settings_op::merge, "merge", "Apply DELTA's entries to DOC in order; print the new document",
     "DELTA", false},
};

struct scrub_options {
  std::string settings;
  std::string text;
  CLI::Option *text_opt = nullptr;
};

int run_scrub(const scrub_options &s) {
  std::string settings = read_input(s.settings, "--settings");
  std::string text;
  if (s.text_opt->count() == 0 || s.text == "-") {
    text = read_input("-", "TEXT");
  } else {
    text = s.text;
  }
  int32_t rc = kelvor_scrub(text.c_str(), settings.c_str());
  call_outcome outcome = capture_outcome();
  if (rc != KELVOR_OK) return report_failure(outcome, "scrub");
  // The text keeps its own line ends; one is added only when it has none.
  std::string out = outcome.result;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

}  // namespace

void add_settings_commands(CLI::App &root, command_list &out) {
  CLI::App *group = root.add_subcommand("settings", "Read and edit settings documents");
  group->require_subcommand(1);
  for (const op_info &info : k_ops) {
    auto s = std::make_shared<settings_options>();
    CLI::App *cmd = group->add_subcommand(info.name, info.help);
    cmd->add_option("DOC", s->doc, "Settings document (file, - or inline JSON)")->required();
    if (info.key_name != nullptr) {
      std::string what =
          info.op == settings_op::merge ? "Delta document (file, - or inline JSON)" : "Key";
      cmd->add_option(info.key_name, s->key, what)->required();
    }
    if (info.value) s->value_opt = cmd->add_option("VALUE", s->value, "Value, stored as text");
    bool json =
        info.op != settings_op::count && info.op != settings_op::has && info.op != settings_op::get;
    bool masks = json && info.op != settings_op::keys && info.op != settings_op::redact;
    add_output_options(cmd, s->output, json, masks || info.op == settings_op::get);
    settings_op op = info.op;
    out.push_back({cmd, [op, s] { return run_settings(op, *s); }});
  }

  auto s = std::make_shared<scrub_options>();
  CLI::App *cmd = root.add_subcommand("scrub", "Mask the secrets of a settings document in a text");
  cmd->add_option("-s,--settings", s->settings, "Settings document (file, - or inline JSON)")
      ->required();
  s->text_opt = cmd->add_option("TEXT", s->text, "Text to scrub; standard input when omitted or -");
  out.push_back({cmd, [s] { return run_scrub(*s); }});
}

}  // namespace kelvor_tool
