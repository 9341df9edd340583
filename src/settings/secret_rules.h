// Which settings keys and values are secrets.
#pragma once

#include <cstddef>

extern "C" {

int kelvor__is_secret_key(const char *key, size_t len);
int kelvor__value_hides_secret(const char *val, size_t len);
// The value rule with memory exhaustion kept apart: 1 hides a secret, 0 does
// not, -1 when memory ran out while the object text was read (its members
// are then unknown). kelvor__value_hides_secret counts -1 as a secret; the
// writer and the scrubber fail instead, so that no answer depends on it.
int kelvor__value_secret_state(const char *val, size_t len);
}
