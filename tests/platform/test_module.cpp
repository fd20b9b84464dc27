// A native module for the loader test: two exports with C names.
extern "C" int platform_test_module_answer() { return 42; }
extern "C" int platform_test_module_twice(int v) { return 2 * v; }
