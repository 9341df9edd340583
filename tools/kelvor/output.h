// How the tool answers: exit statuses, one-line failures on standard error,
// answers on standard output.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace kelvor_tool {

// Exit statuses: 0 success, 1 the library (or a conformance run) reported a
// failure, 2 the tool was called wrongly or could not read its input.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Ends a command with a one-line message ("kelvor: " and the text) on
// standard error and the given exit status. The text never holds a secret.
struct tool_failure : std::runtime_error {
  tool_failure(int exit_status, const std::string &what)
      : std::runtime_error(what), status(exit_status) {}
  int status;
};
[[noreturn]] void usage_failure(const std::string &what);

// "E_AUTH" and the like for a status code; "OK" for 0, "E_UNKNOWN" otherwise.
const char *status_name(int32_t code);

// What one library call left behind, copied before anything else touches
// the library's call frame.
struct call_outcome {
  int32_t code = 0;
  std::string message;
  std::string result;
};
call_outcome capture_outcome();

// Prints the library's failure as "kelvor: MESSAGE (E_NAME)" and returns 1.
int report_failure(const call_outcome &o, std::string_view what);

// Options every answering command has.
struct output_options {
  bool pretty = false;
  bool show_secrets = false;
};
// --pretty for commands with JSON answers, --show-secrets for those whose
// answers can carry secrets.
void add_output_options(CLI::App *cmd, output_options &opts, bool json_answers, bool masks);

// Writes an answer and a line feed to standard output. JSON answers are
// indented with --pretty. When standard output is a terminal, the secrets of
// scrub_settings (a settings document, or NULL for none) are masked unless
// --show-secrets was given; piped output stays byte for byte.
int print_answer(const std::string &answer, const output_options &opts, bool is_json,
                 const std::string *scrub_settings);

// The text as a JSON string, quotes included.
std::string json_quote(std::string_view text);

}  // namespace kelvor_tool
