#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output.h"

namespace kelvor_tool {
namespace {

bool stdin_taken = false;

bool read_stream(std::FILE *f, std::string &out) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return std::ferror(f) == 0;
}

bool looks_inline(const std::string &arg) {
  size_t i = arg.find_first_not_of(" \t\r\n");
  return i != std::string::npos && (arg[i] == '{' || arg[i] == '[');
}

}  // namespace

bool read_file(const std::string &path, std::string &out) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = read_stream(f, out);
  int saved = errno;
  std::fclose(f);
  errno = saved;
  return ok;
}

std::string read_input(const std::string &arg, const char *option) {
  std::string text;
  if (arg == "-") {
    if (stdin_taken)
      usage_failure(std::string(option) + ": standard input is already read by another option");
    stdin_taken = true;
    if (!read_stream(stdin, text))
      usage_failure(std::string(option) + ": cannot read standard input");
    return text;
  }
  if (looks_inline(arg)) return arg;
  errno = 0;
  if (!read_file(arg, text))
    usage_failure(std::string(option) + ": cannot read the file given" +
                  (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
  return text;
}

}  // namespace kelvor_tool
