// The C program of short_names.c, compiled as C++20.
#include "short_names.c"
