// gpu_gl_shot.cpp — window screenshots at swap time, on the debug server's request: one PNG of the
// window as it is about to be shown (with the OSD), or with PSX_PRESENT_SHOT_BURST=N a burst of N
// consecutive swaps written together once the last is read, through the diagnostics' PNG writer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/png_writer.h"
#include "runtime/gpu/present_shot.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

namespace {

struct BurstFrame {
    std::vector<uint8_t> rgb;  // rows as read: bottom-up
    char letter;
    uint64_t number;
};

int s_shot_burst = -1;      // PSX_PRESENT_SHOT_BURST, read at the first swap
int s_shot_generated = -1;  // PSX_PRESENT_SHOT_GENERATED, read at the first swap
std::vector<BurstFrame> s_burst;
bool s_burst_on = false;
std::string s_burst_path;
int s_burst_w = 0, s_burst_h = 0;

// The drawable as RGB bytes, bottom row first; false when memory runs out.
bool read_drawable(int W, int H, std::vector<uint8_t>* out) {
    try {
        out->resize(size_t(W) * size_t(H) * 3);
    } catch (...) {
        out->clear();
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, out->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

// Writes rows read bottom-up as a top-down PNG; 0 on any failure.
int write_png_file(const char* path, const std::vector<uint8_t>& bottom_up, int W, int H) {
    std::vector<uint8_t> rows;
    try {
        rows.resize(bottom_up.size());
    } catch (...) {
        return 0;
    }
    const size_t row = size_t(W) * 3;
    for (int y = 0; y < H; ++y) std::memcpy(rows.data() + size_t(y) * row, bottom_up.data() + size_t(H - 1 - y) * row, row);
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const int ok = png_write_channels(f, rows.data(), uint32_t(W), uint32_t(H));
    return std::fclose(f) == 0 ? ok : 0;
}

void burst_finish() {
    int ok = 1;
    const int n = s_shot_burst;
    for (int i = 0; i < n; ++i) {
        if (size_t(i) >= s_burst.size() || s_burst[i].rgb.empty()) {
            ok = 0;
            continue;
        }
        char name[600];
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst_path.c_str(), i, s_burst[i].letter,
                      (unsigned long long)s_burst[i].number);
        if (!write_png_file(name, s_burst[i].rgb, s_burst_w, s_burst_h)) ok = 0;
    }
    s_burst.clear();
    s_burst.shrink_to_fit();
    s_burst_on = false;
    present_shot_done(ok);
}

}  // namespace

void present_shots_at_swap(int W, int H) {
    // The burst is read as atoi reads it, 0 when unset.
    if (s_shot_burst < 0)
        s_shot_burst = std::clamp(static_cast<int>(vessik_env_record().gpu.present_shot_burst.value), 0, 240);
    if (s_shot_generated < 0) s_shot_generated = vessik_env_record().gpu.present_shot_generated.on ? 1 : 0;
    char path[512];
    if (s_shot_burst == 0) {
        if (s_shot_generated) return;  // such requests are served where generated frames are made
        if (!present_shot_take(path, sizeof path)) return;
        std::vector<uint8_t> rgb;
        present_shot_done(W >= 1 && H >= 1 && read_drawable(W, H, &rgb) ? write_png_file(path, rgb, W, H) : 0);
        return;
    }
    bool read = false;
    if (!s_burst_on) {
        if (!present_shot_take(path, sizeof path)) return;
        s_burst_on = true;
        s_burst_path = path;
        s_burst_w = W;
        s_burst_h = H;
        s_burst.clear();
        s_burst.push_back(BurstFrame{{}, 'r', 0});
        read = W >= 1 && H >= 1 && read_drawable(W, H, &s_burst.back().rgb);
        if (!read) {
            burst_finish();
            return;
        }
    } else if (W == s_burst_w && H == s_burst_h) {
        s_burst.push_back(BurstFrame{{}, 'r', 0});
        read = read_drawable(W, H, &s_burst.back().rgb);
        if (!read) s_burst.pop_back();
    }
    // A resize or a failed read ends the burst at once, with what it has.
    if (!read || int(s_burst.size()) >= s_shot_burst) burst_finish();
}

int present_shots_burst_length() { return s_shot_burst; }

void present_shots_reset_for_tests() {
    s_shot_burst = s_shot_generated = -1;
    s_burst.clear();
    s_burst_on = false;
}

}  // namespace gpu_gl
