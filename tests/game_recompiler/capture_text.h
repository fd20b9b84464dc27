// capture_text.h — hand-made overlay capture snapshots for the recompiler's tests: a region of
// instruction words with the words that ran and the entries the dispatcher saw, as the runtime's
// capture store writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace game_test {

inline std::string base64(const std::vector<uint8_t>& bytes) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += k[n >> 18];
        out += k[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? k[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? k[n & 63] : '=';
    }
    return out;
}

inline std::string hex_list(const std::vector<uint32_t>& addresses) {
    std::string s = "[";
    for (size_t i = 0; i < addresses.size(); ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "\"0x%08X\"", addresses[i]);
        s += (i ? ", " : "") + std::string(b);
    }
    return s + "]";
}

struct Region {
    uint32_t load = 0x80100000;           // KSEG0 load address
    std::vector<uint32_t> words;          // the code (guard bytes are added)
    std::vector<uint32_t> executed;       // KSEG0 addresses; empty: every word
    std::vector<uint32_t> entries[3];     // dispatched entries per segment (kuseg, kseg0, kseg1)
    std::string bytes_override;           // replaces the Base64 text when set
};

inline std::string region_json(const Region& r) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : r.words)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    for (int i = 0; i < 4; ++i) bytes.push_back(0);
    std::vector<uint32_t> executed = r.executed;
    if (executed.empty())
        for (size_t i = 0; i < r.words.size(); ++i) executed.push_back(r.load + uint32_t(4 * i));
    std::vector<uint32_t> all;
    for (const auto& e : r.entries) all.insert(all.end(), e.begin(), e.end());
    char head[128];
    std::snprintf(head, sizeof head, "\"load_addr\": \"0x%08X\", \"size\": %zu, \"guard_bytes\": 4, ", r.load, bytes.size());
    return std::string("{\"schema\": \"vessik overlay capture v3\", ") + head + "\"bytes_b64\": \"" +
           (r.bytes_override.empty() ? base64(bytes) : r.bytes_override) + "\", \"executed_pcs\": " + hex_list(executed) +
           ", \"dispatch_entry_pcs\": " + hex_list(all) + ", \"dispatch_entry_segments\": {\"kuseg\": " +
           hex_list(r.entries[0]) + ", \"kseg0\": " + hex_list(r.entries[1]) + ", \"kseg1\": " + hex_list(r.entries[2]) +
           "}, \"function_entry_pcs\": [], \"seeds\": []}";
}

inline std::string capture_json(const std::vector<Region>& regions) {
    std::string s = "[\n";
    for (size_t i = 0; i < regions.size(); ++i) s += (i ? ",\n" : "") + region_json(regions[i]);
    return s + "\n]\n";
}

}  // namespace game_test
