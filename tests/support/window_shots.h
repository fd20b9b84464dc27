// window_shots.h — what the whole program's game window shows, read through its debug server: a
// request line and a reply field, the picture the window presents next (once the game shows one),
// and the two looks the presenter's tests watch for (scanline rows, the colour at a point).
// Header only; a test that includes it defines STB_IMAGE_IMPLEMENTATION in one of its files.
#pragma once

#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/debug/loopback_client.h"

// One request to the debug server on 127.0.0.1:port; "" when it could not be reached.
inline std::string debug_ask(int port, const std::string& line) {
    std::string reply;
    return loopback_exchange(port, line + "\n", &reply, 20) ? reply : "";
}

// The value of `key` in a reply (quotes dropped), "" when absent.
inline std::string reply_field(const std::string& reply, const std::string& key) {
    std::smatch m;
    const std::regex re("\"" + key + "\":\"?([^\",}]*)");
    return std::regex_search(reply, m, re) ? m[1].str() : "";
}

inline long reply_number(const std::string& reply, const std::string& key) {
    return std::stol("0" + reply_field(reply, key));
}

struct WindowPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // rows top-down
    bool empty() const { return rgb.empty(); }
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    // The mean brightness of row y.
    double row(int y) const {
        double sum = 0;
        for (int i = 0; i < w * 3; ++i) sum += rgb[size_t(y) * size_t(w) * 3 + size_t(i)];
        return sum / (w * 3);
    }
    // The presenter's scanlines in the eight rows from y: neighbouring rows differ by more than a
    // sixth of the brightest.
    bool scanlines_at(int y) const {
        double darkest = 1e9, brightest = 0;
        for (int r = y; r < y + 8 && r < h; ++r) {
            darkest = std::min(darkest, row(r));
            brightest = std::max(brightest, row(r));
        }
        return brightest > 0 && darkest < brightest * 5.0 / 6.0;
    }
};

// The picture the window presents after the request, written to `path`, once the game shows one
// (the guest turns the display on after its first frames); empty when none came in 20 tries.
inline WindowPicture window_picture(int port, const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const long before = reply_number(debug_ask(port, R"({"cmd":"present_shot_seq","id":3})"), "seq");
        debug_ask(port, R"({"cmd":"present_shot","id":4,"path":")" + path.string() + "\"}");
        std::string seq;
        for (int i = 0; i < 100 && reply_number(seq, "seq") <= before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seq = debug_ask(port, R"({"cmd":"present_shot_seq","id":5})");
        }
        WindowPicture p;
        int n = 0;
        if (reply_field(seq, "wrote") == "1")
            if (unsigned char* px = stbi_load(path.c_str(), &p.w, &p.h, &n, 3)) {
                p.rgb.assign(px, px + size_t(p.w) * size_t(p.h) * 3);
                stbi_image_free(px);
            }
        if (!p.empty() && p.h >= 16 && *std::max_element(p.rgb.begin(), p.rgb.end()) > 8) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}
