// How the tool answers: exit statuses, one-line failures on standard error,
// answers on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace CLI {
class App;
}  // namespace CLI

namespace kelvor_tool {

// Exit statuses by class of failure, so that a script can tell a refused
// key from a network failure without reading standard error. The table in
// output.cpp maps the library's status codes onto them and gives --help its
// text.
constexpr int k_exit_ok = 0;
constexpr int k_exit_failed = 1;         // no class below, or a conformance failure
constexpr int k_exit_usage = 2;          // usage, or input that cannot be read
constexpr int k_exit_auth = 3;           // E_AUTH
constexpr int k_exit_not_found = 4;      // E_NOTFOUND
constexpr int k_exit_temporary = 5;      // E_NETWORK, E_RATELIMIT
constexpr int k_exit_protocol = 6;       // E_PROTOCOL
constexpr int k_exit_not_supported = 7;  // E_NOTSUPPORTED
constexpr int k_exit_write = 8;          // the output could not be written

// The exit status for a library status code (k_exit_failed for codes of no
// class of their own).
int exit_status_of(int32_t code);

// The exit status table as --help shows it.
std::string exit_status_help();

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

// Prints the library's failure as "kelvor: MESSAGE (E_NAME)" and returns
// the exit status of its code. A failure for too many keys names the limit.
int report_failure(const call_outcome &o, std::string_view what);

// Ends the command when a library call returned a failure code: its
// message and status name, and the exit status of the code.
void check_call(int32_t rc);

// The text with the secrets of the settings masked (kelvor_scrub), or no
// text when the library refuses (the settings do not parse, or memory ran
// out); the library's status then tells why. Opens a library call frame.
std::optional<std::string> scrubbed(const std::string &text, const std::string &settings);

// The text masked as scrubbed does, and also the values that only the
// runner's rule (shared/runner_secret_words.h) calls secret, in the same forms: for what the tool
// shows of a handler's requests, answers and output, which the runner's details mask by both rules
// too.
std::optional<std::string> scrubbed_wide(const std::string &text, const std::string &settings);

// The message of a library failure as the tool shows it.
std::string failure_text(const call_outcome &o, std::string_view what);

// Writes bytes to standard output; a failed write ends the command with
// "cannot write the output: REASON" and exit status 8.
void write_out(std::string_view bytes);

// Standard input, output and error closed at start are held by placeholders
// that fail every transfer, so that no file or socket the tool opens takes
// their numbers and a closed output is reported, not lost.
void hold_standard_streams();

// Flushes and closes standard output; a failure prints "kelvor: cannot
// write the output: REASON" and turns the status into 8.
int finish_output(int status);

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

// Whether answers are masked: standard output is a terminal and
// --show-secrets was not given.
bool masks_secrets(const output_options &opts);

// A settings document as the terminal shows it: the values of secret keys
// (and values that hold secrets) as "***", whatever their length, and every
// other value in the clear.
std::string masked_document(const std::string &doc);

// print_answer for an answer that is a settings document: on a terminal it
// is masked by its keys (masked_document), not by its values.
int print_document(const std::string &doc, const output_options &opts);

// At most max bytes of text on one line: control bytes and DEL as \n, \r,
// \t or \xHH, a backslash as \\, and "..." when more followed.
std::string first_bytes(std::string_view text, size_t max);

// The text as a JSON string, quotes included.
std::string json_quote(std::string_view text);

}  // namespace kelvor_tool
