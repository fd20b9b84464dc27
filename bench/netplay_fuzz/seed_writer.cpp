// protocol_fuzz_seeds OUT_DIR: one datagram of every message type for the decoder's fuzz target,
// without its trailer (the target computes it), plus an INPUT with an ack block and a tagged
// rollback message.
#include <cstdio>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"

namespace {

// Encodes sample messages into memory first, then writes them out as numbered files, so a seed's
// number is its place in the order of the add calls. An encoder that fails leaves an empty entry,
// which the writing step refuses, and the run then ends with status 1. Files written before that
// point stay in the directory.
constexpr uint32_t kMagic = HVNT_PROTO_MAGIC;

bool write(const std::string& dir, int index, const uint8_t* d, int n) {
    // Refuses an empty entry from a failed encode, and keeps n - 4 from going negative before it
    // is cast to size_t.
    if (n < 4) return false;
    const std::string path = dir + "/seed-" + std::to_string(index);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(d, 1, size_t(n - 4), f) == size_t(n - 4);  // trailer left off
    // The close comes first in the condition so that it also happens after a short write; testing
    // ok first would skip it and leak the file.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: protocol_fuzz_seeds OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    HvntInputPacket frames[3] = {};
    // Gives ticks 100, 101 and 102 with payload lengths 0, 8 and 16, so one INPUT holds an empty
    // payload as well as filled ones.
    for (int i = 0; i < 3; ++i) {
        frames[i].tick = uint32_t(100 + i);
        frames[i].len = uint16_t(8 * i);
    }
    const int32_t acks[4] = {-1, 100, 101, 99};
    HvntSealRowWire rows[2] = {};
    const uint8_t chunk[16] = {1, 2, 3, 4};
    std::vector<std::vector<uint8_t>> all;
    // Each encoder gets a buffer of the largest datagram size and returns the length used, to
    // which the buffer is then cut. A result of zero or less becomes an empty vector that is still
    // stored, so later seeds keep their numbers.
    auto add = [&](auto encode) {
        std::vector<uint8_t> b(HVNT_PROTO_MAX_DATAGRAM);
        const int n = encode(b.data(), int(b.size()));
        b.resize(n > 0 ? size_t(n) : 0);
        all.push_back(b);
    };
    add([](uint8_t* b, int c) { return hvnt_proto_encode_hello(b, c, kMagic, 1, 1, 2, 2); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_ready(b, c, kMagic, 1, 1); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_start(b, c, kMagic, 1, 0); });
    add([&](uint8_t* b, int c) { return hvnt_proto_encode_input(b, c, kMagic, 1, 1, 0, 99, frames, 3); });
    add([&](uint8_t* b, int c) { return hvnt_proto_encode_input_acks(b, c, kMagic, 1, 1, 2, 99, frames, 3, acks, 4); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_delay_sync(b, c, kMagic, 1, 4, 300); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_input_confirm(b, c, kMagic, 1, 1, 0, 50, 7); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_bye(b, c, kMagic, 1, 1); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_state_begin(b, c, kMagic, 1, 1, 1, 0, 5, 4096, 9); });
    add([&](uint8_t* b, int c) { return hvnt_proto_encode_state_chunk(b, c, kMagic, 1, 1, 5, 0, chunk, 16); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_state_ack(b, c, kMagic, 1, 1, 5, 16); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_ex(b, c, kMagic, 1, 1, 1, 0, 64, 3, 2); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_reply(b, c, kMagic, 1, 1, 1, 0, 1, 64, 3); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_sio_multi_xfer(b, c, kMagic, 1, 1, 2, 3, 4, 5); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_state_probe_done(b, c, kMagic, 1, 1, 1, 0, 64, 3); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_rb_sync(b, c, kMagic, 1, 1, 8, 0, 0, 0, 1, 1, 0); });
    add([&](uint8_t* b, int c) { return hvnt_proto_encode_rb_seal_rows(b, c, kMagic, 1, 1, 8, 90, 110, 1, 0, rows, 2); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_rb_baseline(b, c, kMagic, 1, 1, 8, 90, 1, 1, 2, 3); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_rb_post(b, c, kMagic, 1, 1, 8, 110, 1, 2, 1); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_rb_frame_commit(b, c, kMagic, 1, 1, 110, 4); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_rb_resolved(b, c, kMagic, 1, 1, 110); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_modset(b, c, kMagic, 1, 1, "mods=none"); });
    add([](uint8_t* b, int c) { return hvnt_proto_encode_modset_ack(b, c, kMagic, 1, 1, 1, "ok"); });
    // The tag goes onto an already encoded message in the same buffer, so the call needs both the
    // encoded length n and the full capacity c, and its own return value is the length that add
    // keeps.
    add([](uint8_t* b, int c) {
        const int n = hvnt_proto_encode_rb_post(b, c, kMagic, 1, 1, 8, 110, 1, 2, 0);
        return hvnt_proto_tag_rb_epoch(b, n, c, 3);
    });
    int index = 0;
    for (const auto& d : all) {
        // The index has already moved on when a write fails, hence index - 1 in the message: if
        // seed 3 fails, index is 4 and 3 is printed.
        if (!write(dir, index++, d.data(), int(d.size()))) {
            std::fprintf(stderr, "protocol_fuzz_seeds: cannot write seed %d to %s\n", index - 1, dir.c_str());
            return 1;
        }
    }
    return 0;
}
