// The Jellyfin media-server client: the operation functions of its record.
#pragma once

#include <cstdint>

#include "kelvor.h"

namespace kelvor {

int32_t jellyfin_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap);
int32_t jellyfin_list(const kelvor_io *io, const char *settings, const char *folder, char *out,
                      int32_t cap);
int32_t jellyfin_stream(const kelvor_io *io, const char *settings, const char *entry, char *out,
                        int32_t cap);

}  // namespace kelvor
