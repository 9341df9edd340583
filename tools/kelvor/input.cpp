#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "output.h"

namespace kelvor_tool {
namespace {

bool stdin_taken = false;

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

bool looks_inline(const std::string &arg) {
  size_t i = arg.find_first_not_of(" \t\r\n");
  return i != std::string::npos && (arg[i] == '{' || arg[i] == '[');
}

std::string read_within(const std::string &arg, const char *option, size_t limit) {
  std::string text;
  if (arg == "-") {
    if (stdin_taken)
      usage_failure(std::string(option) + ": standard input is already read by another option");
    stdin_taken = true;
    if (!read_stream(stdin, text, limit))
      usage_failure(std::string(option) + ": cannot read standard input: " +
                    std::strerror(errno));
  } else if (looks_inline(arg)) {
    text = arg;
  } else {
    errno = 0;
    if (!read_file_within(arg, text, limit))
      usage_failure(std::string(option) + ": cannot read " + arg +
                    (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
  }
  return text;
}

}  // namespace

bool read_file(const std::string &path, std::string &out) {
  return read_file_within(path, out, SIZE_MAX);
}

std::string input_label(const std::string &arg, const char *option) {
  return arg == "-" || looks_inline(arg) ? std::string(option) : arg;
}

std::string read_input(const std::string &arg, const char *option) {
  return read_within(arg, option, SIZE_MAX);
}

std::string read_settings(const std::string &arg, const char *option) {
  std::string text = read_within(arg, option, kSettingsLimit);
  if (text.size() > kSettingsLimit)
    usage_failure(input_label(arg, option) + ": settings larger than " +
                  std::to_string(kSettingsLimit) + " bytes");
  return text;
}

}  // namespace kelvor_tool
