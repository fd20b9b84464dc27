// debug_fixture.h — runs debug-server request lines on the test's own thread, as the emulation
// thread's poll would, and reads the reply back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/debug/debug_server_control.h"

// The reply text of one request line (every line ended by a line feed).
inline std::string debug_request(const std::string& line, uint64_t budget = 0x3FFFFFF) {
    char* out = nullptr;
    size_t size = 0;
    if (!debug_server_execute_request(line.c_str(), budget, &out, &size)) return "<not run>";
    std::string r(out, size);
    std::free(out);
    return r;
}
