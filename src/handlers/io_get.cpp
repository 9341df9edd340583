// One HTTP GET through the host's transport, with the mapping of HTTP
// statuses to the library's status codes; and, for a client that reads its
// service's answers on any status, the GET and the form POST that hand over
// the status and the body as they came.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/get_memo.h"
#include "base/json_stream.h"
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

// The library's copy of a body ("" for none), padded for reading in place.
char *body_copy(const char *got) {
  return kelvor::json_text_copy(got != nullptr ? got : "", got != nullptr ? std::strlen(got) : 0);
}

}  // namespace

namespace kelvor {

int32_t io_status_code(int64_t status) { return code_for_status(status); }

namespace {

// One request: a GET, or with a form a POST of it. With any_status the
// answer is handed over whatever its HTTP status; without, only a 2xx answer
// is, and any other is released unread and its status's code returned.
int32_t send(const kelvor_io *io, const char *url, const std::string_view *form, bool any_status,
             int64_t *status, char **body) {
  *status = 0;
  *body = nullptr;
  if (io == nullptr || (form != nullptr ? io->post == nullptr : io->get == nullptr))
    return KELVOR_E_NETWORK;
  // A dispatch retry repeats the requests of the attempt before: answer them
  // with what that attempt received, so that a retried download does not
  // upload again. A POST is remembered by its URL and its body, under a key
  // no GET URL has (each of those begins with its scheme).
  heap_text post_key;
  if (form != nullptr) {
    const size_t n = std::strlen(url);
    post_key.reset(static_cast<char *>(kelvor__malloc(5 + n + 1 + form->size() + 1)));
    // Without memory for the key the POST is sent unremembered.
    if (post_key) {
      char *k = post_key.get();
      std::memcpy(k, "POST\n", 5);
      std::memcpy(k + 5, url, n);
      k[5 + n] = '\n';
      std::memcpy(k + 6 + n, form->data(), form->size());
      k[6 + n + form->size()] = '\0';
    }
  }
  get_memo_lookup memo;
  if (form == nullptr || post_key) {
    memo = get_memo_find(io, form == nullptr ? url : post_key.get());
    if (memo.hit) {
      if (memo.body == nullptr) return KELVOR_E_NETWORK;
      *status = memo.status;
      *body = memo.body;
      return KELVOR_OK;
    }
  }
  char *got = nullptr;
  int64_t got_status = 0;
  char *err = nullptr;
  // A POST's request arguments: the body's address and its length in bytes.
  int32_t rc = form != nullptr
                   ? io->post(io->ctx, url, reinterpret_cast<uintptr_t>(form->data()),
                              static_cast<uintptr_t>(form->size()), &got, &got_status, &err)
                   : io->get(io->ctx, url, &got, &got_status, &err);
  // The transport's error text only says why the request failed; the
  // handler reports its own message.
  release(io, err);
  if (rc != 0) {
    release(io, got);
    return KELVOR_E_NETWORK;
  }
  const int32_t code = code_for_status(got_status);
  if (!any_status && code != KELVOR_OK) {
    release(io, got);
    return code;
  }
  // The copy is the library's own, so the caller frees it with kelvor__free
  // whatever allocator the transport uses; its padding lets a client read it
  // in place.
  char *copy = body_copy(got);
  release(io, got);
  if (copy == nullptr) return KELVOR_E_NETWORK;
  // Only a successful answer is served again; an error answer is asked anew.
  if (code == KELVOR_OK) get_memo_keep(memo, got_status, copy);
  *status = got_status;
  *body = copy;
  return KELVOR_OK;
}

}  // namespace

int32_t io_get(const kelvor_io *io, const char *url, char **body) {
  int64_t status = 0;
  return send(io, url, nullptr, false, &status, body);
}

int32_t io_get_any(const kelvor_io *io, const char *url, int64_t *status, char **body) {
  return send(io, url, nullptr, true, status, body);
}

int32_t io_post_form(const kelvor_io *io, const char *url, std::string_view form, int64_t *status,
                     char **body) {
  return send(io, url, &form, true, status, body);
}

}  // namespace kelvor
