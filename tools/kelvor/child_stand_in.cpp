// The stand-in record of a conformance child and the frames it writes to
// the parent (see child_stand_in.h).
#include "child_stand_in.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/operations.h"
#include "output.h"

namespace kelvor_tool {
namespace {

using kelvor::OP_DOWNLOAD;
using kelvor::OP_LIST;
using kelvor::OP_STREAM_URL;
using kelvor::OP_VALIDATE;

struct stand_in {
  const kelvor_handler *real = nullptr;
  kelvor_handler record{};
  int fd = -1;              // the pipe to the parent
  int64_t calls = 0;        // operation calls so far
  int64_t answer_from = 0;  // with a replay, the first call the stand-in answers
  replay mode = replay::none;
  std::string first_list;  // the first successful list("") answer
  bool have_first_list = false;
  std::string call;  // what the call under way is
  after_call_fn after_call;
};
stand_in s_in;

void write_all(int fd, const void *data, size_t n) {
  auto *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) _exit(3);
    p += w;
    n -= static_cast<size_t>(w);
  }
}

int32_t put(const char *text, char *out, int32_t cap) {
  size_t n = std::strlen(text);
  if (out == nullptr || cap < 0 || n >= static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
  std::memcpy(out, text, n + 1);
  return KELVOR_OK;
}

// The stand-in's own answer in a replay.
int32_t stand_in_answer(int op, const kelvor_io *io, char *out, int32_t cap) {
  if (s_in.mode == replay::decline) return KELVOR_E_NOTSUPPORTED;
  if ((op == OP_STREAM_URL || op == OP_DOWNLOAD) && io != nullptr && io->get != nullptr) {
    // One request, so that the checks that look for a transport call see
    // one; the address is the loopback discard port, nothing leaves the
    // machine.
    char *body = nullptr;
    char *err = nullptr;
    int64_t status = 0;
    io->get(io->ctx, "http://127.0.0.1:9/", &body, &status, &err);
    for (char *p : {body, err})
      if (p != nullptr) io->free != nullptr ? io->free(io->ctx, p) : std::free(p);
  }
  switch (op) {
    case OP_VALIDATE: return put("{}", out, cap);
    case OP_LIST:
      return put(cap > 8 && s_in.have_first_list ? s_in.first_list.c_str() : "[]", out, cap);
    case OP_STREAM_URL: return put("{\"url\":\"replay:\"}", out, cap);
    default: return put("{\"InstantURL\":\"replay:\"}", out, cap);
  }
}

// What a call is, as a crash line names it: the operation, the folder of a
// list (escaped, at most 64 bytes of it) and the capacity.
std::string call_text(int op, const char *arg, int32_t cap) {
  std::string what = kelvor::k_opname[op];
  if (op == OP_LIST && arg != nullptr) {
    std::string folder(arg, strnlen(arg, 64));
    what += "(" + json_quote(folder) + (std::strlen(arg) > 64 ? "...)" : ")");
  }
  return what + " with cap " + std::to_string(cap);
}

// Counts the call; true when the stand-in answers it itself (rc set).
// Otherwise the parent is told of the call, which is then made.
bool stand_in_takes(int op, const kelvor_io *io, const char *arg, char *out, int32_t cap,
                    int32_t *rc) {
  int64_t n = ++s_in.calls;
  if (s_in.mode != replay::none && n >= s_in.answer_from) {
    *rc = stand_in_answer(op, io, out, cap);
    return true;
  }
  // The checks of an operation's block call it only when it is declared;
  // an undeclared one is probed among the identity checks.
  int block = kelvor::serves(s_in.real, op) ? op + 1 : 0;
  s_in.call = call_text(op, arg, cap);
  send_frame(s_in.fd, 'S', n, std::string(1, static_cast<char>('0' + block)) + s_in.call);
  return false;
}

// The end of a call the handler answered.
void call_returned(int64_t n, int32_t rc, const char *out, int32_t cap) {
  send_frame(s_in.fd, 'E', n, {});
  if (s_in.after_call) s_in.after_call(s_in.call, rc, out, cap);
}

int32_t si_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  int32_t rc = KELVOR_OK;
  if (stand_in_takes(OP_VALIDATE, io, nullptr, out, cap, &rc)) return rc;
  rc = kelvor::call_function(s_in.real, OP_VALIDATE, io, settings, nullptr, out, cap);
  call_returned(s_in.calls, rc, out, cap);
  return rc;
}

template <int Op>
int32_t si_op(const kelvor_io *io, const char *settings, const char *arg, char *out, int32_t cap) {
  int32_t rc = KELVOR_OK;
  if (stand_in_takes(Op, io, arg, out, cap, &rc)) return rc;
  int64_t n = s_in.calls;
  rc = kelvor::call_function(s_in.real, Op, io, settings, arg, out, cap);
  call_returned(n, rc, out, cap);
  if (Op == OP_LIST && rc == KELVOR_OK && !s_in.have_first_list && arg != nullptr &&
      arg[0] == '\0' && out != nullptr && cap > 0 &&
      std::memchr(out, '\0', static_cast<size_t>(cap)) != nullptr) {
    s_in.first_list = out;
    s_in.have_first_list = true;
  }
  return rc;
}

}  // namespace

void send_frame(int fd, char tag, int64_t value, std::string_view text) {
  write_all(fd, &tag, 1);
  write_all(fd, &value, sizeof value);
  size_t len = text.size();
  write_all(fd, &len, sizeof len);
  write_all(fd, text.data(), text.size());
}

bool stand_in_replaying() { return s_in.mode != replay::none; }

void set_after_call(after_call_fn fn) { s_in.after_call = std::move(fn); }

const kelvor_handler *stand_in_record(const kelvor_handler *h, int fd, replay mode,
                                      int64_t answer_from) {
  s_in.real = h;
  s_in.fd = fd;
  s_in.mode = mode;
  s_in.answer_from = answer_from;
  static constexpr kelvor_op_fn k_stand_in_ops[kelvor::k_op_count] = {
      nullptr, si_op<OP_LIST>, si_op<OP_STREAM_URL>, si_op<OP_DOWNLOAD>};
  s_in.record = kelvor_handler{h->runtime_type, h->caps, nullptr, nullptr, nullptr, nullptr};
  if (kelvor::has_function(h, OP_VALIDATE)) s_in.record.validate = si_validate;
  for (int op = OP_LIST; op < kelvor::k_op_count; ++op)
    if (kelvor::has_function(h, op)) s_in.record.*kelvor::k_op_member[op] = k_stand_in_ops[op];
  return &s_in.record;
}

}  // namespace kelvor_tool
