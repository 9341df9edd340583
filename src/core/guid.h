// Identifier generator: version-4 UUID texts from the getrandom system call (or
// /dev/urandom), or a seeded SplitMix64 sequence after kelvor_set_id_seed.
#pragma once

namespace kelvor {
// Writes a 36-character identifier and its NUL into out.
void new_guid(char out[37]);
// Leaves the seeded mode of kelvor_set_id_seed (kelvor_reset).
void guid_reset();
}  // namespace kelvor
