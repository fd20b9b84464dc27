// capture_least.cpp — LEAST FORM of the capture options (see capture.h).
#include "runtime/ui/capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char* const kOptions[] = {"--capture-out",  "--capture-size",   "--capture-from",
                                "--capture-to",   "--capture-every",  "--capture-format",
                                "--capture-wav",  "--input-script",   "--load-state",
                                "--exit-at-frame"};
int s_requested;
int s_width, s_height;

bool parse_size(const char* text, int* w, int* h) {
    char* end = nullptr;
    const long a = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* rest = end + 1;
    const long b = std::strtol(rest, &end, 10);
    if (end == rest || *end) return false;
    if (a < 64 || a > 16384 || b < 64 || b > 16384) return false;
    *w = int(a);
    *h = int(b);
    return true;
}
}  // namespace

extern "C" {

int psx_capture_parse_arg(int argc, char** argv, int* i) {
    const char* arg = argv[*i];
    const bool capture_like = std::strncmp(arg, "--capture-", 10) == 0 || !std::strcmp(arg, "--input-script") ||
                              !std::strcmp(arg, "--load-state") || !std::strcmp(arg, "--exit-at-frame");
    if (!capture_like) return 0;
    bool known = false;
    for (const char* o : kOptions) known = known || !std::strcmp(arg, o);
    if (!known) {
        std::fprintf(stderr, "vessik capture: unknown option %s\n", arg);
        return 0;
    }
    if (*i + 1 >= argc) {
        std::fprintf(stderr, "vessik capture: %s needs a value\n", arg);
        return 0;
    }
    const char* value = argv[*i + 1];
    if (!std::strcmp(arg, "--capture-size")) {
        int w = 0, h = 0;
        if (!parse_size(value, &w, &h)) {
            std::fprintf(stderr, "vessik capture: bad --capture-size '%s' (want WxH)\n", value);
            return 0;
        }
        s_width = w;
        s_height = h;
    }
    *i += 1;
    s_requested = 1;
    return 1;
}

int psx_capture_requested(void) { return s_requested; }

void psx_capture_audio(const int16_t*, int) {}

int psx_capture_size(int* width, int* height) {
    if (width) *width = s_width;
    if (height) *height = s_height;
    return s_width > 0 && s_height > 0;
}

void psx_capture_reset(void) {
    s_requested = 0;
    s_width = s_height = 0;
}

}  // extern "C"
