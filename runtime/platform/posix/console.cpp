// Log streams: both standard streams line-buffered through 512-byte buffers of our own.
#include "runtime/platform/console.h"

#include <cstdio>

namespace {
char s_stdout_buffer[512];
char s_stderr_buffer[512];
}  // namespace

void platform_console_init() {
    // setvbuf must come before the first output on a stream; main calls this first.
    std::setvbuf(stdout, s_stdout_buffer, _IOLBF, sizeof s_stdout_buffer);
    std::setvbuf(stderr, s_stderr_buffer, _IOLBF, sizeof s_stderr_buffer);
}
