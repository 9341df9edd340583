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
  bool exit_status = false;  // has: the answer is also the exit status
  output_options output;
};

int run_settings(settings_op o, const settings_options &s) {
  static constexpr const char *k_names[] = {"normalize", "redact", "count",  "keys", "has",
                                            "get",       "set",    "remove", "merge"};
  const char *name = k_names[static_cast<int>(o)];
  std::string doc = read_settings(s.doc, "DOC");
  const char *key = s.key.c_str();

  int32_t rc = KELVOR_OK;
  std::string delta;
  switch (o) {
    case settings_op::normalize: rc = kelvor_settings_normalize(doc.c_str()); break;
    case settings_op::redact: rc = kelvor_settings_redact(doc.c_str()); break;
    case settings_op::count: rc = kelvor_settings_count(doc.c_str()); break;
    case settings_op::keys: rc = kelvor_settings_keys(doc.c_str()); break;
    case settings_op::has: rc = kelvor_settings_has(doc.c_str(), key); break;
    case settings_op::get: rc = kelvor_settings_get(doc.c_str(), key); break;
    case settings_op::set:
      // Without VALUE the key is set to null.
      rc = kelvor_settings_set(doc.c_str(), key,
                               s.value_opt->count() > 0 ? s.value.c_str() : nullptr);
      break;
    case settings_op::remove: rc = kelvor_settings_remove(doc.c_str(), key); break;
    case settings_op::merge:
      delta = read_settings(s.key, "DELTA");
      rc = kelvor_settings_merge(doc.c_str(), delta.c_str());
      break;
  }
  call_outcome outcome = capture_outcome();
  if (rc < 0) {
    int status = report_failure(outcome, name);
    // With -e, 1 means false and nothing else: a document that cannot be
    // read as settings is an unreadable input, as jq -e has it.
    return s.exit_status && status == k_exit_failed ? k_exit_usage : status;
  }

  switch (o) {
    case settings_op::count: return print_answer(std::to_string(rc), s.output, false, nullptr);
    case settings_op::has:
      print_answer(rc == 1 ? "true" : "false", s.output, false, nullptr);
      return s.exit_status && rc != 1 ? k_exit_failed : k_exit_ok;
    case settings_op::keys: return print_answer(outcome.result, s.output, true, nullptr);
    case settings_op::redact: return print_answer(outcome.result, s.output, true, nullptr);
    case settings_op::get:
      // The value's own bytes; on a terminal the value of a secret key is
      // masked, read from the document masked by its keys.
      if (masks_secrets(s.output) &&
          kelvor_settings_get(masked_document(doc).c_str(), key) == KELVOR_OK)
        outcome.result.assign(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
      return print_answer(outcome.result, s.output, false, nullptr);
    default:
      // A new document: masked on a terminal by its keys.
      return print_document(outcome.result, s.output);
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

// The library scrubs NUL-terminated texts: the text is scrubbed one NUL-free
// stretch at a time and the NUL bytes are put back between them. Secret
// values never hold a NUL (the scrubber skips those), so no secret spans two
// stretches. Other bytes, invalid UTF-8 included, are compared as bytes and
// come out as they went in.
int scrub_bytes(const std::string &text, const std::string &settings, std::string &out) {
  size_t start = 0;
  for (;;) {
    size_t nul = text.find('\0', start);
    std::string stretch = text.substr(start, nul == std::string::npos ? nul : nul - start);
    // The first call also checks the settings; an empty stretch between
    // two NUL bytes has nothing to mask.
    if (start == 0 || !stretch.empty()) {
      std::optional<std::string> masked = scrubbed(stretch, settings);
      if (!masked) return report_failure(capture_outcome(), "scrub");
      out += *masked;
    }
    if (nul == std::string::npos) return k_exit_ok;
    out += '\0';
    start = nul + 1;
  }
}

int run_scrub(const scrub_options &s) {
  std::string settings = read_settings(s.settings, "--settings");
  bool from_stdin = s.text_opt->count() == 0 || s.text == "-";
  std::string text = from_stdin ? read_input("-", "TEXT", input_kind::text) : s.text;
  std::string out;
  int status = scrub_bytes(text, settings, out);
  if (status != k_exit_ok) return status;
  // Standard input comes out byte for byte; a TEXT argument, which has no
  // line end of its own, gets one.
  if (!from_stdin && (out.empty() || out.back() != '\n')) out += '\n';
  write_out(out);
  return k_exit_ok;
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
    if (info.op == settings_op::has)
      cmd->add_flag("-e,--exit-status", s->exit_status,
                    "Also answer by the exit status: 0 for true, 1 for false (2 when DOC "
                    "cannot be read as settings)");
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
