// The tool reaches the library through kelvor.h, the operations table and
// the mirror table, and the shared headers, only.
#include "core/operations.h"
#include "core/registry.h"
#include "legacy/mirror.h"
#include "settings/dict.h"
#include "shared/hex_digit.h"
