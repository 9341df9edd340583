// A record of the first transport form built over one of the second form,
// so that handlers keep receiving a kelvor_io while the library's own clients
// reach the second form behind it (with headers, the final URL and asked-for
// response headers). Dispatch, the conformance runner and the fixture
// transport hand out such records; the clients' request routines look
// behind them with http_behind.
#pragma once

#include <cstdlib>

#include "kelvor.h"

namespace kelvor {

struct http_bridge {
  // The second form, and the first form a handler's get and post go to
  // (NULL: they become requests of the second form).
  const kelvor_http_io *http;
  const kelvor_io *first;
  // Whether the second form is in use now (NULL: always); the fixture
  // transport serves it only for a route table with header rules.
  bool (*active)(const http_bridge *b);
};

// The first-form record over b (b must outlive the record's use).
kelvor_io bridge_record(const http_bridge *b);

// Puts http behind the constant first-form record first for http_behind
// (http NULL: nothing behind it). One record has such a slot: the fixture
// transport, which serves a second form while its route table has header
// rules, and keeps its record unchanged for the hosts that use it.
void set_second_form(const kelvor_io *first, const kelvor_http_io *http);

// The second form behind a first-form record when it is one of these
// records (or the one set_second_form names) and its second form is in use;
// NULL otherwise.
const kelvor_http_io *http_behind(const kelvor_io *io);
// The bridge of such a record, or NULL for any other record.
const http_bridge *bridge_of(const kelvor_io *io);

// Whether a second-form record is usable: its size covers every member up
// to free and it has a request function.
bool http_io_usable(const kelvor_http_io *io);

// Releases a text a transport of either form handed out, with its free and
// its ctx, or with free() when it has none.
template <class transport>
void transport_release(const transport *io, void *p) {
  if (p == nullptr) return;
  if (io->free != nullptr)
    io->free(io->ctx, p);
  else
    std::free(p);
}
inline void http_release(const kelvor_http_io *io, void *p) { transport_release(io, p); }

}  // namespace kelvor
