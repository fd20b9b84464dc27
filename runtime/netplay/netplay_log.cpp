// netplay_log.cpp — see netplay_log.h. Its own object, so that the modules that log need not pull
// one another (and the devices behind the driver) into a link.
#include "runtime/netplay/netplay_log.h"

#include <cstdio>

namespace {

void vline(std::FILE* to, const char* fmt, va_list ap) {
    std::vfprintf(to, fmt, ap);
    std::fputc('\n', to);
    std::fflush(to);
}

}  // namespace

void np_log_vline(const char* fmt, va_list ap) { vline(stderr, fmt, ap); }

void np_log_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    np_log_vline(fmt, ap);
    va_end(ap);
}

void np_out_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vline(stdout, fmt, ap);
    va_end(ap);
}
