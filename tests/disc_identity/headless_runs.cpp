// These tests run as a headless start: no warning may put up a message box that waits for a click.
#include "runtime/host/command_line.h"

namespace {
const int kHeadless = (g_headless = 1);
}  // namespace
