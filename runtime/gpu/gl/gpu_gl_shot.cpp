// gpu_gl_shot.cpp — window screenshots at swap time, on the debug server's request: one PNG of the
// window as it is about to be shown (with the OSD), or with PSX_PRESENT_SHOT_BURST=N a burst of N
// consecutive swaps written together once the last is read. The PNG writer is our own: 8-bit RGB,
// stored deflate blocks, so that no compression library is needed for pictures that are read back
// by tools.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/debug/present_shot.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

namespace {

uint32_t s_crc_table[256];
bool s_crc_ready = false;

uint32_t png_crc(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
    if (!s_crc_ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
            s_crc_table[i] = v;
        }
        s_crc_ready = true;
    }
    for (size_t i = 0; i < n; ++i) c = s_crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void write_chunk(FILE* f, const char type[4], const uint8_t* data, uint32_t n) {
    uint8_t head[8];
    put_be32(head, n);
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, f);
    if (n) std::fwrite(data, 1, n, f);
    uint8_t crc[4];
    put_be32(crc, png_crc(data, n, png_crc(head + 4, 4)) ^ 0xFFFFFFFFu);
    std::fwrite(crc, 1, 4, f);
}

}  // namespace

int png_write_channels(FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height) {
    if (!f || !rgb || width < 1 || height < 1) return 0;
    const uint64_t row = uint64_t(width) * 3 + 1, raw = row * height;
    const uint64_t blocks = (raw + 65534) / 65535, zlen = 2 + blocks * 5 + raw + 4;
    if (zlen > 0x7FFFFFFFull) return 0;  // beyond what one PNG chunk can hold
    uint8_t* filtered = static_cast<uint8_t*>(std::malloc(size_t(raw)));
    uint8_t* z = static_cast<uint8_t*>(std::malloc(size_t(zlen)));
    if (!filtered || !z) {
        std::free(filtered);
        std::free(z);
        return 0;
    }
    for (uint32_t y = 0; y < height; ++y) {
        filtered[y * row] = 0;  // filter: none
        std::memcpy(filtered + y * row + 1, rgb + uint64_t(y) * width * 3, size_t(width) * 3);
    }
    uint8_t* o = z;
    *o++ = 0x78;
    *o++ = 0x01;
    uint32_t a = 1, b = 0;
    for (uint64_t at = 0; at < raw;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(65535, raw - at));
        *o++ = at + n == raw ? 1 : 0;
        o[0] = uint8_t(n);
        o[1] = uint8_t(n >> 8);
        o[2] = uint8_t(~n);
        o[3] = uint8_t(~n >> 8);
        o += 4;
        std::memcpy(o, filtered + at, n);
        for (uint32_t i = 0; i < n;) {
            const uint32_t run = std::min<uint32_t>(5552, n - i);
            for (uint32_t k = 0; k < run; ++k) {
                a += o[i + k];
                b += a;
            }
            a %= 65521;
            b %= 65521;
            i += run;
        }
        o += n;
        at += n;
    }
    put_be32(o, b << 16 | a);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(kSignature, 1, 8, f);
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering (each row says "none")
    ihdr[12] = 0;  // no interlace
    write_chunk(f, "IHDR", ihdr, 13);
    write_chunk(f, "IDAT", z, uint32_t(zlen));
    write_chunk(f, "IEND", nullptr, 0);
    std::free(filtered);
    std::free(z);
    return std::ferror(f) ? 0 : 1;
}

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
    if (s_shot_burst < 0) {
        const char* v = std::getenv("PSX_PRESENT_SHOT_BURST");
        s_shot_burst = std::clamp(v ? std::atoi(v) : 0, 0, 240);
    }
    if (s_shot_generated < 0) {
        const char* v = std::getenv("PSX_PRESENT_SHOT_GENERATED");
        s_shot_generated = v && v[0] && v[0] != '0' ? 1 : 0;
    }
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
