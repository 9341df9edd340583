// The conformance folder sits beside the clients, not above them: it may
// not read the handlers' toolkit.
#include "handlers/toolkit.h"
