// Exit statuses and their meaning, the tool's failure lines and the
// writing of answers to standard output.
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <yyjson.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/limits.h"
#include "json_pretty.h"
#include "kelvor.h"
#include "shared/runner_secret_words.h"
#include "shared/status_table.h"

namespace kelvor_tool {
namespace {

// One exit status, what it means, and the library's status codes that take
// it (0 ends the list).
struct exit_class {
  int status;
  const char *meaning;
  // Unused slots hold 0, which exit_status_of skips. A row with two zeros is reached by no library
  // code listed in the table, only through the tool's own throws and returns or the fallback.
  int32_t codes[2];
};

// Read by both exit_status_of and exit_status_help, so one row keeps the status a command returns
// and its --help line in step. Help prints the rows in this order.
constexpr exit_class k_exit_classes[] = {
    {k_exit_ok, "success", {0, 0}},
    {k_exit_failed, "a failure no class below covers; a conformance report with a failure", {0, 0}},
    {k_exit_usage,
     "usage error, an input that cannot be read, or the library cannot be used (a handler library "
     "the tool cannot load or whose entry function gives no record)",
     {0, 0}},
    {k_exit_auth, "credentials refused (E_AUTH)", {KELVOR_E_AUTH, 0}},
    {k_exit_not_found, "not found (E_NOTFOUND)", {KELVOR_E_NOTFOUND, 0}},
    {k_exit_temporary,
     "temporary failure, worth retrying: network or rate limit (E_NETWORK, E_RATELIMIT)",
     {KELVOR_E_NETWORK, KELVOR_E_RATELIMIT}},
    {k_exit_protocol, "the other side broke its contract (E_PROTOCOL)", {KELVOR_E_PROTOCOL, 0}},
    {k_exit_not_supported, "not supported (E_NOTSUPPORTED)", {KELVOR_E_NOTSUPPORTED, 0}},
    {k_exit_write, "the output could not be written", {0, 0}},
};

// A short write can leave errno at 0, and strerror(0) would describe success, so EIO stands in for
// it.
std::string cannot_write(int err) {
  return std::string("cannot write the output: ") + std::strerror(err != 0 ? err : EIO);
}

}  // namespace

// A listed code takes its row's status: KELVOR_E_RATELIMIT sits in the second slot of the
// temporary row and gives k_exit_temporary. A code in no row ends as k_exit_failed.
int exit_status_of(int32_t code) {
  if (code == KELVOR_OK) return k_exit_ok;
  for (const exit_class &c : k_exit_classes)
    for (int32_t member : c.codes)
      if (member != 0 && member == code) return c.status;
  return k_exit_failed;
}

std::string exit_status_help() {
  std::string out = "Exit status:\n";
  for (const exit_class &c : k_exit_classes)
    out += "  " + std::to_string(c.status) + "  " + c.meaning + "\n";
  return out;
}

void usage_failure(const std::string &what) { throw tool_failure(k_exit_usage, what); }

const char *status_name(int32_t code) {
  const char *name = kelvor::status_name(code);
  return name != nullptr ? name : "E_UNKNOWN";
}

// Copies the library's record of its last call, so it has to run before another library call
// replaces that record.
call_outcome capture_outcome() {
  call_outcome o;
  o.code = kelvor_last_code();
  o.message = kelvor_last_error();
  o.result.assign(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  return o;
}

std::string failure_text(const call_outcome &o, std::string_view what) {
  std::string line = o.message.empty() ? std::string(what) + " failed" : o.message;
  // This matches the library's wording, so the hint about the limit disappears if that message is
  // reworded.
  if (line.find("too many keys") != std::string::npos)
    line += "; a settings document holds at most " + std::to_string(kelvor::k_max_keys) + " keys";
  return line;
}

int report_failure(const call_outcome &o, std::string_view what) {
  std::fprintf(stderr, "kelvor: %s (%s)\n", failure_text(o, what).c_str(), status_name(o.code));
  return exit_status_of(o.code);
}

// Only negative results fail; zero and positive ones pass. The status comes from rc but the text
// from kelvor_last_error, so no other library call may come in between.
void check_call(int32_t rc) {
  if (rc < 0)
    throw tool_failure(exit_status_of(rc),
                       std::string(kelvor_last_error()) + " (" + status_name(rc) + ")");
}

void write_out(std::string_view bytes) {
  errno = 0;
  // The flush makes a full disk or closed pipe show up here, while the failure can still be
  // thrown, instead of staying hidden in the stdio buffer.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0)
    throw tool_failure(k_exit_write, cannot_write(errno));
}

// Must run before anything opens a file. With descriptor 1 closed, the next file opened would
// receive that number and the answer would be written into it.
void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Input gets a descriptor open for writing only and the outputs one
    // open for reading only: every transfer then fails as on a closed one.
    int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    // open returns the lowest free descriptor, which is normally fd itself; the copy is needed
    // only when it lands elsewhere.
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Closes stdout, so nothing can be printed after it. A failed write replaces even a failure status
// passed in.
int finish_output(int status) {
  if (status == k_exit_write) return status;  // already reported
  errno = 0;
  // ferror catches an earlier write error that a now empty buffer would no longer show on
  // flushing.
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  int err = errno;
  // Some errors surface only at close. The errno of an earlier failure is kept, since it is nearer
  // the cause.
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    err = errno;
  }
  if (!failed) return status;
  std::fprintf(stderr, "kelvor: %s\n", cannot_write(err).c_str());
  return k_exit_write;
}

// CLI11 keeps references to the fields of opts and fills them while parsing, so opts must outlive
// the parse.
void add_output_options(CLI::App *cmd, output_options &opts, bool json_answers, bool masks) {
  if (json_answers) cmd->add_flag("--pretty", opts.pretty, "Indent the JSON answer");
  if (masks)
    cmd->add_flag("--show-secrets", opts.show_secrets,
                  "Print secrets in the clear on a terminal too (piped output always has them)");
}

bool masks_secrets(const output_options &opts) {
  return !opts.show_secrets && isatty(STDOUT_FILENO) == 1;
}

// Throws when masking fails, so the unmasked document never reaches the caller's output.
std::string masked_document(const std::string &doc) {
  if (kelvor_settings_redact(doc.c_str()) != KELVOR_OK)
    throw tool_failure(k_exit_failed, "answer withheld: its secrets could not be masked (" +
                                          std::string(kelvor_last_error()) + ")");
  return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
}

// Masking is done before print_answer, which therefore gets no settings to scrub with.
int print_document(const std::string &doc, const output_options &opts) {
  return print_answer(masks_secrets(opts) ? masked_document(doc) : doc, opts, true, nullptr);
}

std::optional<std::string> scrubbed(const std::string &text, const std::string &settings) {
  if (kelvor_scrub(text.c_str(), settings.c_str()) != KELVOR_OK) return std::nullopt;
  return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
}

// Works in two passes: the caller's settings first, then a made-up settings object holding the
// values the first pass would not treat as secret.
std::optional<std::string> scrubbed_wide(const std::string &text, const std::string &settings) {
  std::optional<std::string> out = scrubbed(text, settings);
  if (!out) return out;
  // The values only the runner's rule calls secret, under keys the library
  // always masks, so that their encoded forms go too.
  std::unique_ptr<yyjson_doc, void (*)(yyjson_doc *)> doc(
      yyjson_read(settings.data(), settings.size(), 0), yyjson_doc_free);
  std::string extra;
  size_t i, max;
  yyjson_val *k, *v;
  // Settings that do not parse, or whose root is no object, give no iterations, and the first pass
  // stands alone.
  yyjson_obj_foreach(yyjson_doc_get_root(doc.get()), i, max, k, v) {
    std::string key(yyjson_get_str(k), yyjson_get_len(k));
    if (!yyjson_is_str(v) || !kelvor::runner_secret_key(key) ||
        kelvor_is_secret_key(key.c_str()) == 1)
      continue;
    // The member's index keeps the made-up names distinct: a value "abc" at index 3 becomes
    // {"password3":"abc"}.
    extra += (extra.empty() ? "{" : ",") + json_quote("password" + std::to_string(i)) + ":" +
             json_quote(std::string_view(yyjson_get_str(v), yyjson_get_len(v)));
  }
  if (extra.empty()) return out;
  // If this pass fails the result is nullopt, not the half-scrubbed text.
  return scrubbed(*out, extra + "}");
}

// Scrubs, then indents, then adds the newline, so the scrubbing sees the answer's text as it was
// given.
int print_answer(const std::string &answer, const output_options &opts, bool is_json,
                 const std::string *scrub_settings) {
  std::string text = answer;
  if (scrub_settings != nullptr && masks_secrets(opts)) {
    std::optional<std::string> masked = scrubbed(text, *scrub_settings);
    if (!masked)
      throw tool_failure(k_exit_failed, "answer withheld: its secrets could not be masked (" +
                                            std::string(kelvor_last_error()) + ")");
    text = std::move(*masked);
  }
  if (is_json && opts.pretty) text = json_pretty(text);
  text += '\n';
  write_out(text);
  return k_exit_ok;
}

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  // The bytes must be unsigned: as a negative char, a UTF-8 byte such as 0xC3 would pass the c <
  // 0x20 test and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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

// max counts bytes of the input, not of the escaped output: with max 2, a newline followed by
// "abc" gives \na...
std::string first_bytes(std::string_view text, size_t max) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < max; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      // Doubled so that a backslash and an "n" in the text stay distinct from an escaped newline.
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > max) out += "...";
  return out;
}

}  // namespace kelvor_tool
