// A shared header that reaches into a layer: the shared folder includes
// kelvor.h and its own headers only.
#pragma once

#include "base/alloc.h"
#include "kelvor.h"
#include "shared/status_table.h"
