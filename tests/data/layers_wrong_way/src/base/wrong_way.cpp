// Calls upward into the registry: against the layers.
#include "core/registry.h"
