// libFuzzer target: any bytes as a netplay datagram. Each input is decoded three ways: as it came
// (the trailer must match), with a trailer computed over it (so mutations reach every check past
// the checksum), and with an epoch tag added to that. The decoder reads from a heap copy of exactly
// the datagram's size, so a read past it stops the run. A datagram it takes must be consistent:
// counts and lengths within their limits, text terminated, and an INPUT (which allows no stray
// bytes) encodes back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"

namespace {

HvntMsg g_msg;

void check(const std::vector<uint8_t>& d, const HvntMsg& m) {
    if (m.type < 1 || m.type > 27 || (m.type >= 15 && m.type <= 19)) std::abort();
    switch (m.type) {
    case HVNT_MSG_INPUT: {
        if (m.frame_count < 1 || m.frame_count > HVNT_PROTO_INPUT_MAX_FRAMES) std::abort();
        for (int i = 0; i < m.frame_count; ++i)
            if (m.frames[i].len > HVNT_PROTO_INPUT_MAX_PAYLOAD) std::abort();
        if (m.ack_count && (m.ack_count < HVNT_PROTO_ACKS_MIN || m.ack_count > HVNT_PROTO_ACKS_MAX)) std::abort();
        static uint8_t again[HVNT_PROTO_MAX_DATAGRAM];
        const int n = m.ack_count
                          ? hvnt_proto_encode_input_acks(again, sizeof again, HVNT_PROTO_MAGIC, m.session_id, m.seat,
                                                         m.epoch, m.ack_tick, m.frames, m.frame_count, m.acks,
                                                         m.ack_count)
                          : hvnt_proto_encode_input(again, sizeof again, HVNT_PROTO_MAGIC, m.session_id, m.seat,
                                                    m.epoch, m.ack_tick, m.frames, m.frame_count);
        if (n != int(d.size()) || std::memcmp(again, d.data(), d.size()) != 0) std::abort();
        break;
    }
    case HVNT_MSG_STATE_CHUNK:
        if (m.chunk_len < 1 || m.chunk_len > HVNT_PROTO_CHUNK_MAX || m.chunk_len + 30u > d.size()) std::abort();
        break;
    case HVNT_MSG_RB_SEAL_ROWS:
        if (m.row_count > HVNT_PROTO_SEAL_ROWS_MAX) std::abort();
        break;
    case HVNT_MSG_MODSET:
    case HVNT_MSG_MODSET_ACK:
        if (m.text_len > (m.type == HVNT_MSG_MODSET ? HVNT_PROTO_MODSET_TEXT_MAX : HVNT_PROTO_MODSET_ACK_TEXT_MAX) ||
            m.text[m.text_len] != '\0' || m.text_len + 18u > d.size())
            std::abort();
        break;
    default:
        break;
    }
}

void decode(const std::vector<uint8_t>& d) {
    std::vector<uint8_t> exact(d);
    if (hvnt_proto_decode(exact.data(), int(exact.size()), HVNT_PROTO_MAGIC, &g_msg) == 0) check(d, g_msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    decode(std::vector<uint8_t>(data, data + size));

    // The input as everything before the trailer.
    std::vector<uint8_t> sealed(data, data + size);
    const uint32_t c = hvnt_proto_checksum(sealed.data(), sealed.size());
    for (int i = 0; i < 4; ++i) sealed.push_back(uint8_t(c >> (8 * i)));
    decode(sealed);

    // The same with an epoch tag, as the session sends every rollback-control message.
    std::vector<uint8_t> tagged(sealed);
    tagged.resize(tagged.size() + 2);
    const int n = hvnt_proto_tag_rb_epoch(tagged.data(), int(sealed.size()), int(tagged.size()),
                                          int16_t(size ? data[0] | (data[size - 1] << 8) : 0));
    if (n > 0) {
        tagged.resize(size_t(n));
        decode(tagged);
    }
    return 0;
}
