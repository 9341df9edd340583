// The tool reaches the library through kelvor.h, the operations table and
// the mirror table only.
#include "core/operations.h"
#include "core/registry.h"
#include "legacy/mirror.h"
#include "settings/dict.h"
