// The constant table of the 33 legacy runtime types.
#pragma once

extern "C" {
// 1 when text equals some row's runtime type (0 for NULL).
int kelvor__inventory_has(const char *text);
}
