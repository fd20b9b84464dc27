// present_shot_least.cpp — LEAST FORM of the debug server's window-shot requests (see
// present_shot.h): one pending request and the last outcome.
#include "runtime/debug/present_shot.h"

#include <cstring>
#include <string>

namespace {
std::string s_pending;
uint64_t s_seq = 0;
int s_last_ok = -1;
}  // namespace

extern "C" {

void present_shot_request(const char* path) { s_pending = path ? path : ""; }

int present_shot_take(char* buf, int size) {
    if (s_pending.empty() || !buf || size < 1) return 0;
    if (s_pending.size() >= size_t(size)) {
        // A cut path would name another file: the request fails instead.
        s_pending.clear();
        present_shot_done(0);
        return 0;
    }
    std::memcpy(buf, s_pending.c_str(), s_pending.size() + 1);
    s_pending.clear();
    return 1;
}

void present_shot_done(int ok) {
    s_last_ok = ok ? 1 : 0;
    ++s_seq;
}

uint64_t present_shot_outcome(int* last_ok) {
    if (last_ok) *last_ok = s_last_ok;
    return s_seq;
}

}  // extern "C"
