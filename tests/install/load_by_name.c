/* Loads the library named on the command line by its name alone, as a
 * player does (the dynamic loader searches the system's folders), and
 * prints the version and ABI number the loaded library reports. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const char *(*version)(void) = (const char *(*)(void))dlsym(lib, "kelvor_version");
  int32_t (*abi)(void) = (int32_t(*)(void))dlsym(lib, "kelvor_abi_version");
  if (version == NULL || abi == NULL) {
    fprintf(stderr, "no kelvor_version or kelvor_abi_version\n");
    return 1;
  }
  printf("%s %d\n", version(), (int)abi());
  return dlclose(lib) == 0 ? 0 : 1;
}
