// The tool reaches the library through kelvor.h only.
#include "settings/dict.h"
