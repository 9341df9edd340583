#include "output.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "json_pretty.h"
#include "kelvor.h"

namespace kelvor_tool {

void usage_failure(const std::string &what) { throw tool_failure(kExitUsage, what); }

const char *status_name(int32_t code) {
  static constexpr const char *k_names[] = {
      "OK",         "E_AUTH",         "E_NOTFOUND", "E_RATELIMIT", "E_NETWORK",
      "E_PROTOCOL", "E_NOTSUPPORTED", "E_WRITE",    "E_CONFIG",    "E_BUFFER"};
  if (code > 0 || code < -9) return "E_UNKNOWN";
  return k_names[-code];
}

call_outcome capture_outcome() {
  call_outcome o;
  o.code = kelvor_last_code();
  o.message = kelvor_last_error();
  o.result.assign(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  return o;
}

int report_failure(const call_outcome &o, std::string_view what) {
  std::string line = o.message.empty() ? std::string(what) + " failed" : o.message;
  std::fprintf(stderr, "kelvor: %s (%s)\n", line.c_str(), status_name(o.code));
  return kExitFailed;
}

void add_output_options(CLI::App *cmd, output_options &opts, bool json_answers, bool masks) {
  if (json_answers) cmd->add_flag("--pretty", opts.pretty, "Indent the JSON answer");
  if (masks)
    cmd->add_flag("--show-secrets", opts.show_secrets,
                  "Print secrets in the clear on a terminal too (piped output always has them)");
}

int print_answer(const std::string &answer, const output_options &opts, bool is_json,
                 const std::string *scrub_settings) {
  std::string text = answer;
  if (scrub_settings != nullptr && !opts.show_secrets && isatty(STDOUT_FILENO) == 1) {
    if (kelvor_scrub(text.c_str(), scrub_settings->c_str()) != KELVOR_OK)
      throw tool_failure(kExitFailed, "answer withheld: its secrets could not be masked (" +
                                          std::string(kelvor_last_error()) + ")");
    text.assign(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  }
  if (is_json && opts.pretty) text = json_pretty(text);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return kExitOk;
}

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace kelvor_tool
