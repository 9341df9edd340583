// What the built-in HTTP clients share: one GET through the transport with
// the HTTP status mapping, the error object, percent-encoding, and the
// hand-over of a finished answer into the output buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/alloc.h"
#include "base/text_builder.h"
#include "kelvor.h"

namespace kelvor {

// What a request carries besides its URL and form, and what the transport
// of the second form reports back. A transport of the first form carries no
// header and reports nothing.
struct io_extra {
  // Sent as the Authorization header when not empty (second form only).
  std::string_view authorization;
  // Where the request ended after the redirects the transport followed
  // (kelvor__free), when the transport reported it; else NULL.
  heap_text final_url;
  // Seconds a 429 answer's Retry-After asks to wait, -1 when it gave none.
  int64_t retry_after = -1;
};

// Whether the transport carries request headers: the record is the
// library's over a transport of the second form that is in use.
bool io_carries_headers(const kelvor_io *io);

// One GET. On OK *body is a new heap copy of the response body (the caller
// frees it with kelvor__free), followed by YYJSON_PADDING_SIZE zero bytes so
// that it can be read in place; on any other code *body is NULL. Every text
// the transport hands over is released through its free (or free()). In a
// dispatch retry, a GET the attempt before sent successfully is answered
// from its body without being sent again (base/retry_memo.h).
int32_t io_get(const kelvor_io *io, const char *url, char **body, io_extra *extra = nullptr);
// The status code io_get gives for an HTTP status.
int32_t io_status_code(int64_t status);
// One GET that hands over the answer on any HTTP status: OK with *status and
// a heap copy of the body ("" for none; freed with kelvor__free) when an
// answer arrived; E_NETWORK, *body NULL, when none did.
int32_t io_get_any(const kelvor_io *io, const char *url, int64_t *status, char **body,
                   io_extra *extra = nullptr);
// The same as an HTTP POST of an application/x-www-form-urlencoded body
// through the transport's post: its first request argument is the body's
// address, the second its length in bytes. No post member counts as a
// request that failed. In a dispatch retry, io_get_any and io_post_form
// answer a request the attempt before sent successfully (a POST: the same
// URL and body) from its body, as io_get does.
int32_t io_post_form(const kelvor_io *io, const char *url, std::string_view form, int64_t *status,
                     char **body, io_extra *extra = nullptr);
// The seconds a Retry-After value asks to wait: delta-seconds, or an HTTP
// date (IMF-fixdate) counted from now (0 when it has passed); -1 when the
// value is neither.
int64_t retry_after_seconds(std::string_view value);
// A failure message with, for a rate limit that named its wait, ": retry
// after N second(s)" appended; written as herr does, returning rc.
int32_t fail_waiting(char *out, int32_t cap, const char *msg, int32_t rc, int64_t retry_after);
// Writes {"error":msg} into out when it fits whole, else the empty text;
// nothing when cap <= 0.
void herr(char *out, int32_t cap, const char *msg);
// RFC 3986 unreserved bytes kept, every other byte as %XX. New heap text, or
// NULL for a NULL input or when memory runs out.
char *brennal_percent_encode(const char *s);
// Copies the builder's text into out when it fits whole (NUL included) and
// returns OK; otherwise leaves the empty text and returns E_BUFFER. Frees the
// builder's text in both cases.
int32_t handover(kelvor__sb *sb, char *out, int32_t cap);
// The same for an answer written straight into out by a fixed builder over
// it (kelvor__sb_fixed(out, cap)): OK when it fitted whole, else the empty
// text and E_BUFFER.
int32_t handover_in_place(const kelvor__sb *sb, char *out, int32_t cap);

}  // namespace kelvor
