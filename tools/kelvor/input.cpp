// Reading an argument's text from standard input, inline JSON or a file, at
// most the kind's limit and one byte more.
#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/limits.h"
#include "output.h"

namespace kelvor_tool {
namespace {

bool stdin_taken = false;

struct kind_info {
  const char *noun;  // as the size message names the text
  size_t limit;
};

constexpr kind_info k_kinds[] = {
    {"settings", kelvor::k_max_settings_text},
    {"entry", kelvor::k_output_cap_limit},
    {"config", kelvor::k_output_cap_limit},
    {"routes", kelvor::k_tool_max_body},
    {"text", SIZE_MAX},
};

const kind_info &info_of(input_kind kind) { return k_kinds[static_cast<size_t>(kind)]; }

// Reads up to limit + 1 bytes, so that a text over the limit is told apart
// without reading all of it.
bool read_stream(std::FILE *f, std::string &out, size_t limit) {
  char buf[65536];
  size_t want = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  size_t n;
  while (out.size() < want &&
         (n = std::fread(buf, 1, std::min(sizeof buf, want - out.size()), f)) > 0)
    out.append(buf, n);
  return std::ferror(f) == 0;
}

bool read_file_within(const std::string &path, std::string &out, size_t limit) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = read_stream(f, out, limit);
  int saved = errno;
  std::fclose(f);
  errno = saved;
  return ok;
}

// Ends the command when the text went past the kind's limit.
void check_within(const std::string &text, const std::string &label, input_kind kind) {
  const kind_info &k = info_of(kind);
  if (text.size() > k.limit)
    usage_failure(label + ": " + k.noun + " larger than " + std::to_string(k.limit) + " bytes");
}

bool looks_inline(const std::string &arg) {
  size_t i = arg.find_first_not_of(" \t\r\n");
  return i != std::string::npos && (arg[i] == '{' || arg[i] == '[');
}

}  // namespace

std::string input_label(const std::string &arg, const char *option) {
  return arg == "-" || looks_inline(arg) ? std::string(option) : arg;
}

std::string read_input(const std::string &arg, const char *option, input_kind kind) {
  const size_t limit = info_of(kind).limit;
  std::string text;
  if (arg == "-") {
    if (stdin_taken)
      usage_failure(std::string(option) + ": standard input is already read by another option");
    stdin_taken = true;
    if (!read_stream(stdin, text, limit))
      usage_failure(std::string(option) + ": cannot read standard input: " + std::strerror(errno));
  } else if (looks_inline(arg)) {
    text = arg;
  } else {
    errno = 0;
    if (!read_file_within(arg, text, limit))
      usage_failure(std::string(option) + ": cannot read " + arg +
                    (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
  }
  check_within(text, input_label(arg, option), kind);
  return text;
}

std::string read_settings(const std::string &arg, const char *option) {
  return read_input(arg, option, input_kind::settings);
}

bool read_file(const std::string &path, std::string &out, input_kind kind) {
  if (!read_file_within(path, out, info_of(kind).limit)) return false;
  check_within(out, path, kind);
  return true;
}

}  // namespace kelvor_tool
