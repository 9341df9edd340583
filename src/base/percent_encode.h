// Percent-encoding as URL queries and paths carry values: the RFC 3986
// unreserved bytes as they are, every other byte as %XX (upper-case hex).
// The clients encode what they send with it and the scrubber masks the same
// form, so both always agree.
#pragma once

#include <cstddef>

#include "base/text_builder.h"

extern "C" {
// Appends the n bytes percent-encoded to the builder (sets oom when memory
// runs out, like every append).
void kelvor__sb_percent_encode(kelvor__sb *sb, const char *p, size_t n);
}
