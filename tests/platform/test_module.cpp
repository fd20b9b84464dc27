// A native module for the loader test: two exports with C names, an exported data object that is no
// function, and an import.
#include <unistd.h>

extern "C" int platform_test_module_answer() { return 42; }
extern "C" int platform_test_module_twice(int v) { return 2 * v + 0 * int(getpid()); }
extern "C" {
int platform_test_module_value = 7;
}
