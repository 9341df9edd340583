// Peak heap use of a stretch of code, measured by interposing the C
// library's allocation functions (this program only).
#pragma once

#include <cstddef>

namespace bench {

// Starts counting from zero: blocks allocated from now on add their usable
// size, blocks freed subtract it.
void heap_track_start();
// Stops counting and returns the highest total seen since the start.
size_t heap_track_stop();

}  // namespace bench
