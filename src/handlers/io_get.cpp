// One HTTP GET through the host's transport, with the mapping of HTTP
// statuses to the library's status codes.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/get_memo.h"
#include "handlers/toolkit.h"

namespace {

// Gives a text the transport handed out back to the transport.
void release(const kelvor_io *io, char *p) {
  if (p == nullptr) return;
  if (io->free != nullptr)
    io->free(io->ctx, p);
  else
    std::free(p);
}

int32_t code_for_status(int64_t status) {
  if (status >= 200 && status <= 299) return KELVOR_OK;
  if (status == 401 || status == 403) return KELVOR_E_AUTH;
  if (status == 404) return KELVOR_E_NOTFOUND;
  if (status == 429) return KELVOR_E_RATELIMIT;
  if (status >= 500) return KELVOR_E_NETWORK;
  return KELVOR_E_PROTOCOL;
}

}  // namespace

namespace kelvor {

int32_t io_get(const kelvor_io *io, const char *url, char **body) {
  *body = nullptr;
  if (io == nullptr || io->get == nullptr) return KELVOR_E_NETWORK;

  // A dispatch retry repeats the GETs of the attempt before: answer them
  // with what that attempt received.
  const get_memo_lookup memo = get_memo_find(io, url);
  if (memo.hit) {
    if (memo.body == nullptr) return KELVOR_E_NETWORK;
    *body = memo.body;
    return code_for_status(memo.status);
  }

  char *got = nullptr;
  int64_t status = 0;
  char *err = nullptr;
  int32_t rc = io->get(io->ctx, url, &got, &status, &err);

  // The transport's error text only says why the request failed; the
  // handler reports its own message.
  release(io, err);
  if (rc != 0) {
    release(io, got);
    return KELVOR_E_NETWORK;
  }

  int32_t code = code_for_status(status);
  if (code != KELVOR_OK) {
    release(io, got);
    return code;
  }
  // The copy is the library's own, so the caller frees it with kelvor__free
  // whatever allocator the transport uses.
  char *copy = got != nullptr ? kelvor__memdup(got, std::strlen(got)) : kelvor__memdup("", 0);
  release(io, got);
  if (copy == nullptr) return KELVOR_E_NETWORK;
  get_memo_keep(memo, status, copy);
  *body = copy;
  return KELVOR_OK;
}

}  // namespace kelvor
