// hvnt_protocol.cpp — the netplay datagram codec (see hvnt_protocol.h).
//
// Sections: checksum and epoch tag · encoders · decoder.
#include "libs/netplay/hvnt_protocol.h"

#include <cstring>

#include "vessik_byte_order.h"

namespace {

// Writes the common header; bytes 10..13 are the caller's per-type bytes.
void put_header(uint8_t* buf, uint32_t magic, uint16_t type, uint32_t session_id, uint8_t b10,
                uint8_t b11, uint8_t b12, uint8_t b13) {
    // The header is 14 bytes: magic at 0..3, type at 4..5, session at 6..9, then the four per-type
    // bytes. Some types start their body at 12 and write over b12 and b13, so the header has to go
    // in before the body.
    vessik_put_le32(buf, magic);
    vessik_put_le16(buf + 4, type);
    vessik_put_le32(buf + 6, session_id);
    buf[10] = b10;
    buf[11] = b11;
    buf[12] = b12;
    buf[13] = b13;
}

// Writes the trailer over the `body_end` bytes before it; returns the datagram's length.
int finish(uint8_t* buf, int body_end) {
    // The checksum covers everything from the magic to the end of the body, so this must be the
    // last step: a byte changed afterwards makes the decoder refuse the datagram. A body ending at
    // 14 gives a length of 18.
    vessik_put_le32(buf + body_end, hvnt_proto_checksum(buf, size_t(body_end)));
    return body_end + HVNT_PROTO_TRAILER_SIZE;
}

// A null buffer or a negative capacity fails here too, so encoders return -1 for them without
// writing.
bool room(const uint8_t* buf, int capacity, int needed) { return buf && capacity >= needed; }

// Header, an empty body's worth of fixed fields, and the trailer: the short messages whose whole
// body is a few u32 values at `first` onwards.
int encode_words(uint8_t* buf, int capacity, int needed, uint32_t magic, uint16_t type,
                 uint32_t session_id, uint8_t b10, uint8_t b11, uint8_t b12, uint8_t b13,
                 int first, const uint32_t* words, int count) {
    // `needed` is the capacity demanded, not the length produced: HELLO asks for 20 bytes and
    // returns 18. It must be at least first + 4 * count + 4, because nothing below checks the room
    // again. `first` is 14, or 12 for types whose words also take bytes 12 and 13.
    if (!room(buf, capacity, needed)) return -1;
    put_header(buf, magic, type, session_id, b10, b11, b12, b13);
    for (int i = 0; i < count; ++i) vessik_put_le32(buf + first + 4 * i, words[i]);
    return finish(buf, first + 4 * count);
}

// Layout: seat at 10, b11 at 11, text length at 12..13, then the text from 14 without a
// terminator. A null text is sent as an empty one, and a text longer than max_text is cut at that
// many bytes without an error. Five characters give 14 + 5 + 4 = 23 bytes.
int encode_text(uint8_t* buf, int capacity, uint32_t magic, uint16_t type, uint32_t session_id,
                uint8_t seat, uint8_t b11, const char* text, size_t max_text) {
    size_t n = text ? strnlen(text, max_text) : 0;
    if (!room(buf, capacity, 18 + int(n))) return -1;
    put_header(buf, magic, type, session_id, seat, b11, 0, 0);
    // Takes the place of the two zero bytes the header put here, so it must follow put_header.
    vessik_put_le16(buf + 12, uint16_t(n));
    if (n) std::memcpy(buf + 14, text, n);
    return finish(buf, 14 + int(n));
}

// Builds INPUT datagrams with or without the trailing ack list; a null `acks` means no list. The
// range of ack_count is not checked here but in hvnt_proto_encode_input_acks. A failure inside the
// frame loop leaves the buffer partly written, so its contents count only when the result is
// positive.
int encode_input_common(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                        uint8_t seat, int16_t epoch, uint32_t ack_tick,
                        const HvntInputPacket* frames, int frame_count, const int32_t* acks,
                        int ack_count) {
    // One count byte plus four bytes for each ack.
    const int ack_bytes = acks ? 1 + 4 * ack_count : 0;
    if (!room(buf, capacity, 32 + ack_bytes) || !frames) return -1;
    if (frame_count < 1 || frame_count > HVNT_PROTO_INPUT_MAX_FRAMES) return -1;
    // The signed epoch travels as its 16-bit pattern, low byte first: -2 becomes FE FF in bytes 12
    // and 13, and the decoder casts it back to -2.
    put_header(buf, magic, HVNT_MSG_INPUT, session_id, seat, uint8_t(frame_count),
               uint8_t(uint16_t(epoch)), uint8_t(uint16_t(epoch) >> 8));
    vessik_put_le32(buf + 14, ack_tick);
    int pos = 18;
    for (int i = 0; i < frame_count; ++i) {
        const HvntInputPacket& f = frames[i];
        if (f.len > HVNT_PROTO_INPUT_MAX_PAYLOAD) return -1;
        // Each frame keeps 10 bytes spare behind it, so the trailer always fits.
        if (pos + 6 + int(f.len) + 10 > capacity) return -1;
        // A frame is its tick (4 bytes), its payload length (2) and the payload. A first frame of
        // 8 bytes starts at 18 and ends at 32; it needs a capacity of 42 although the finished
        // datagram is 36 bytes long.
        vessik_put_le32(buf + pos, f.tick);
        vessik_put_le16(buf + pos + 4, f.len);
        std::memcpy(buf + pos + 6, f.data, f.len);
        pos += 6 + f.len;
    }
    if (acks) {
        // The spare bytes behind the last frame cover the trailer but not a whole ack list, so the
        // room is checked again with the list included.
        if (pos + ack_bytes + HVNT_PROTO_TRAILER_SIZE > capacity) return -1;
        buf[pos++] = uint8_t(ack_count);
        for (int i = 0; i < ack_count; ++i, pos += 4) vessik_put_le32(buf + pos, uint32_t(acks[i]));
    }
    return finish(buf, pos);
}

// The shortest datagram the decoder takes for each type (0: unassigned).
constexpr uint8_t kMinLength[28] = {
    0,  18, 18, 18, 28, 22, 26, 18, 30, 30, 26, 26, 26, 24, 26,  // 0..14
    0,  0,  0,  0,  0,                                           // 15..19
    34, 34, 40, 32, 24, 20, 18, 18,                              // 20..27
};

// The end of the body of the fixed-size rollback-control types: where the epoch tag would begin.
int rb_body_end(int type) { return kMinLength[type] - HVNT_PROTO_TRAILER_SIZE; }

// Reads the optional epoch tag of a rollback-control datagram whose body ends at `body_end`.
bool take_rb_epoch(const uint8_t* buf, int end, int body_end, HvntMsg* out) {
    // Exactly 0 or 2 bytes may lie between body and trailer; any other number refuses the
    // datagram. Without a tag the epoch stays at the 0 the decoder cleared it to, so an untagged
    // datagram and one tagged with epoch 0 read the same.
    const int left = end - body_end;
    if (left == 0) return true;
    if (left != 2) return false;
    out->epoch = int16_t(vessik_le16(buf + body_end));
    return true;
}

}  // namespace

extern "C" {

// The text is a string literal: callers must not change or free it.
const char* hvnt_version_string(void) { return "0.1.0"; }

// ---- Checksum and epoch tag ----

uint32_t hvnt_proto_checksum(const void* data, size_t size) {
    // This is 32-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps
    // modulo 2^32. Both sides must compute it identically, since the decoder compares it with the
    // trailer. A size of 0 returns the starting value and reads nothing.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

// Same function under a second name, so a change to the wire checksum changes the values of these
// callers too.
uint32_t hvnt_checksum(const void* data, size_t size) { return hvnt_proto_checksum(data, size); }

// The range has to match the types whose decoder cases call take_rb_epoch; a new rollback-control
// type outside it would not be recognised here.
int hvnt_proto_is_rb_control(int type) { return type >= 20 && type <= 25; }

// Adds the epoch to a finished datagram by writing it over the old trailer and putting a new
// trailer two bytes further on. A 24-byte datagram gets the epoch at 20..21 and the checksum at
// 22..25, and the result is 26. Tag a datagram only once: a second tag leaves four bytes after the
// body, which the decoder refuses. The type is not checked here, and only the rollback-control
// types read the tag.
int hvnt_proto_tag_rb_epoch(uint8_t* buf, int len, int capacity, int16_t epoch) {
    // Compared in 64 bits so that no int argument can overflow the sum.
    if (!buf || len < HVNT_PROTO_HEADER_SIZE || int64_t(capacity) < int64_t(len) + 2) return -1;
    vessik_put_le16(buf + len - 4, uint16_t(epoch));
    return finish(buf, len - 2);
}

// ---- Encoders ----

int hvnt_proto_encode_hello(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint8_t seat, uint8_t seats, uint8_t delay) {
    // The wire version sits in byte 13. The decoder reports it in wire_version without comparing
    // it, so deciding on a mismatch is left to the code that receives the message.
    return encode_words(buf, capacity, 20, magic, HVNT_MSG_HELLO, session_id, seat, seats, delay,
                        HVNT_PROTO_WIRE_VERSION, 14, nullptr, 0);
}

int hvnt_proto_encode_ready(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint8_t seat) {
    return encode_words(buf, capacity, 18, magic, HVNT_MSG_READY, session_id, seat, 0, 0, 0, 14,
                        nullptr, 0);
}

int hvnt_proto_encode_start(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint32_t start_tick) {
    // START has no seat byte: the tick fills bytes 10..13.
    return encode_words(buf, capacity, 20, magic, HVNT_MSG_START, session_id, uint8_t(start_tick),
                        uint8_t(start_tick >> 8), uint8_t(start_tick >> 16),
                        uint8_t(start_tick >> 24), 14, nullptr, 0);
}

int hvnt_proto_encode_input(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint8_t seat, int16_t epoch, uint32_t ack_tick,
                            const HvntInputPacket* frames, int frame_count) {
    return encode_input_common(buf, capacity, magic, session_id, seat, epoch, ack_tick, frames,
                               frame_count, nullptr, 0);
}

int hvnt_proto_encode_input_acks(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                 uint8_t seat, int16_t epoch, uint32_t ack_tick,
                                 const HvntInputPacket* frames, int frame_count,
                                 const int32_t* acks, int ack_count) {
    // These checks guard the shared encoder, which uses ack_count unchecked for its size sum and
    // its copy loop. The same limits apply in the decoder, so a list outside them could not be
    // read anyway.
    if (!acks || ack_count < HVNT_PROTO_ACKS_MIN || ack_count > HVNT_PROTO_ACKS_MAX) return -1;
    return encode_input_common(buf, capacity, magic, session_id, seat, epoch, ack_tick, frames,
                               frame_count, acks, ack_count);
}

int hvnt_proto_encode_delay_sync(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                 uint8_t delay, uint32_t effective_tick) {
    // The delay takes the byte that holds the seat in most types, so the receiver learns no seat
    // from this message.
    return encode_words(buf, capacity, 24, magic, HVNT_MSG_DELAY_SYNC, session_id, delay, 0, 0, 0,
                        14, &effective_tick, 1);
}

int hvnt_proto_encode_input_confirm(uint8_t* buf, int capacity, uint32_t magic,
                                    uint32_t session_id, uint8_t seat, int16_t epoch, uint32_t tick,
                                    uint32_t row_checksum) {
    const uint32_t w[2] = {tick, row_checksum};
    // The epoch lies at the odd offset 11, in bytes 11 and 12, and not at 12 as in INPUT. The
    // decoder has to read it from the same place.
    return encode_words(buf, capacity, 28, magic, HVNT_MSG_INPUT_CONFIRM, session_id, seat,
                        uint8_t(uint16_t(epoch)), uint8_t(uint16_t(epoch) >> 8), 0, 14, w, 2);
}

int hvnt_proto_encode_bye(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                          uint8_t seat) {
    return encode_words(buf, capacity, 18, magic, HVNT_MSG_BYE, session_id, seat, 0, 0, 0, 14,
                        nullptr, 0);
}

int hvnt_proto_encode_state_begin(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                  uint8_t seat, uint8_t kind, uint8_t sub, uint32_t xfer_id,
                                  uint32_t total_size, uint32_t data_checksum) {
    const uint32_t w[3] = {xfer_id, total_size, data_checksum};
    // The three words land at 14, 18 and 22, so the datagram is 14 + 12 + 4 = 30 bytes long, while
    // a capacity of 32 is demanded.
    return encode_words(buf, capacity, 32, magic, HVNT_MSG_STATE_BEGIN, session_id, seat, kind, sub,
                        0, 14, w, 3);
}

int hvnt_proto_encode_state_chunk(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                  uint8_t seat, uint32_t xfer_id, uint32_t offset,
                                  const uint8_t* data, int chunk_len) {
    // An empty chunk is refused because the decoder takes none. The upper limit also keeps the
    // length within what the receiver accepts.
    if (!data || chunk_len < 1 || chunk_len > HVNT_PROTO_CHUNK_MAX) return -1;
    // The 30 bytes are the 26 in front of the data and the 4 of the trailer, so a chunk of 100
    // bytes makes a datagram of 130.
    if (!room(buf, capacity, chunk_len + 30)) return -1;
    put_header(buf, magic, HVNT_MSG_STATE_CHUNK, session_id, seat, 0, 0, 0);
    vessik_put_le32(buf + 14, xfer_id);
    vessik_put_le32(buf + 18, offset);
    vessik_put_le16(buf + 22, uint16_t(chunk_len));
    // Bytes 24 and 25 are sent as zero and not read by the decoder, but they count in the checksum
    // and keep the data at 26.
    vessik_put_le16(buf + 24, 0);
    std::memcpy(buf + 26, data, size_t(chunk_len));
    return finish(buf, 26 + chunk_len);
}

int hvnt_proto_encode_state_ack(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                uint8_t seat, uint32_t xfer_id, uint32_t acked) {
    const uint32_t w[2] = {xfer_id, acked};
    return encode_words(buf, capacity, 26, magic, HVNT_MSG_STATE_ACK, session_id, seat, 0, 0, 0,
                        14, w, 2);
}

int hvnt_proto_encode_state_probe(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                  uint8_t seat, uint8_t kind, uint8_t sub, uint32_t size,
                                  uint32_t hash) {
    // The plain probe is the extended one with an empty skip mask, so both forms have the same
    // length and the receiver cannot tell them apart.
    return hvnt_proto_encode_state_probe_ex(buf, capacity, magic, session_id, seat, kind, sub, size,
                                            hash, 0);
}

int hvnt_proto_encode_state_probe_ex(uint8_t* buf, int capacity, uint32_t magic,
                                     uint32_t session_id, uint8_t seat, uint8_t kind, uint8_t sub,
                                     uint32_t size, uint32_t hash, uint8_t skip_mask) {
    const uint32_t w[2] = {size, hash};
    return encode_words(buf, capacity, 28, magic, HVNT_MSG_STATE_PROBE, session_id, seat, kind, sub,
                        skip_mask, 14, w, 2);
}

int hvnt_proto_encode_state_probe_reply(uint8_t* buf, int capacity, uint32_t magic,
                                        uint32_t session_id, uint8_t seat, uint8_t kind,
                                        uint8_t sub, int match, uint32_t size, uint32_t hash) {
    const uint32_t w[2] = {size, hash};
    // Any nonzero `match` is sent as 1. The byte is the one that carries skip_mask in a probe, so
    // the decoder needs the type to know which field to fill.
    return encode_words(buf, capacity, 28, magic, HVNT_MSG_STATE_PROBE_REPLY, session_id, seat,
                        kind, sub, match ? 1 : 0, 14, w, 2);
}

int hvnt_proto_encode_state_probe_done(uint8_t* buf, int capacity, uint32_t magic,
                                       uint32_t session_id, uint8_t seat, uint8_t kind,
                                       uint8_t sub, uint32_t size, uint32_t hash) {
    const uint32_t w[2] = {size, hash};
    return encode_words(buf, capacity, 28, magic, HVNT_MSG_STATE_PROBE_DONE, session_id, seat,
                        kind, sub, 0, 14, w, 2);
}

int hvnt_proto_encode_sio_multi_xfer(uint8_t* buf, int capacity, uint32_t magic,
                                     uint32_t session_id, uint8_t seat, uint8_t tag,
                                     uint32_t value, uint16_t h0, uint16_t h1) {
    if (!room(buf, capacity, 24)) return -1;
    // The two zeros passed for bytes 12 and 13 are only placeholders: the 32-bit value written
    // next covers 12..15.
    put_header(buf, magic, HVNT_MSG_SIO_MULTI_XFER, session_id, seat, tag, 0, 0);
    vessik_put_le32(buf + 12, value);
    vessik_put_le16(buf + 16, h0);
    vessik_put_le16(buf + 18, h1);
    return finish(buf, 20);
}

int hvnt_proto_encode_rb_sync(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                              uint8_t seat, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                              uint8_t seat_byte, uint8_t kind, uint8_t flags) {
    const uint32_t w[4] = {w0, w1, w2, w3};
    // Four words from 14 end at 30, giving 34 bytes untagged and 36 once hvnt_proto_tag_rb_epoch
    // has added the epoch.
    return encode_words(buf, capacity, 36, magic, HVNT_MSG_RB_SYNC, session_id, seat, seat_byte,
                        kind, flags, 14, w, 4);
}

int hvnt_proto_encode_rb_seal_rows(uint8_t* buf, int capacity, uint32_t magic,
                                   uint32_t session_id, uint8_t seat, uint32_t epoch_id,
                                   uint32_t base_tick, uint32_t target_tick, uint8_t slot,
                                   uint32_t first_row, const HvntSealRowWire* rows, int count) {
    if (count < 0 || (count > 0 && !rows)) return -1;
    // A larger count is cut, not refused, and the return value is only the datagram's length. A
    // caller with more rows must split them itself and give each part its own first_row.
    if (count > HVNT_PROTO_SEAL_ROWS_MAX) count = HVNT_PROTO_SEAL_ROWS_MAX;
    if (!room(buf, capacity, 34 + HVNT_PROTO_SEAL_ROW_SIZE * count)) return -1;
    // The count goes into byte 12 with a zero in byte 13, and the decoder reads the pair as one
    // 16-bit number. This holds only while HVNT_PROTO_SEAL_ROWS_MAX fits in a byte.
    put_header(buf, magic, HVNT_MSG_RB_SEAL_ROWS, session_id, seat, slot, uint8_t(count), 0);
    vessik_put_le32(buf + 14, epoch_id);
    vessik_put_le32(buf + 18, base_tick);
    vessik_put_le32(buf + 22, target_tick);
    vessik_put_le32(buf + 26, first_row);
    // Rows are copied as they lie in memory, with no byte-order conversion, so HvntSealRowWire
    // must have exactly the wire's layout and HVNT_PROTO_SEAL_ROW_SIZE must match it.
    if (count) std::memcpy(buf + 30, rows, size_t(HVNT_PROTO_SEAL_ROW_SIZE) * size_t(count));
    return finish(buf, 30 + HVNT_PROTO_SEAL_ROW_SIZE * count);
}

int hvnt_proto_encode_rb_baseline(uint8_t* buf, int capacity, uint32_t magic,
                                  uint32_t session_id, uint8_t seat, uint32_t epoch_id,
                                  uint32_t load_tick, uint32_t digest0, uint32_t ready,
                                  uint32_t digest1, uint32_t digest2) {
    const uint32_t w[6] = {epoch_id, load_tick, digest0, ready, digest1, digest2};
    // The words start at 12 and cover the last two header bytes: six of them end at 36, and the
    // trailer makes 40.
    return encode_words(buf, capacity, 40, magic, HVNT_MSG_RB_BASELINE, session_id, seat, 0, 0, 0,
                        12, w, 6);
}

int hvnt_proto_encode_rb_post(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                              uint8_t seat, uint32_t epoch_id, uint32_t tip, uint32_t digest0,
                              uint32_t digest1, int flag) {
    const uint32_t w[4] = {epoch_id, tip, digest0, digest1};
    // Only byte 11 is free for the flag, since the words begin at 12. Any nonzero flag is sent as
    // 1.
    return encode_words(buf, capacity, 32, magic, HVNT_MSG_RB_POST, session_id, seat, flag ? 1 : 0,
                        0, 0, 12, w, 4);
}

int hvnt_proto_encode_rb_frame_commit(uint8_t* buf, int capacity, uint32_t magic,
                                      uint32_t session_id, uint8_t seat, uint32_t tick,
                                      uint32_t digest) {
    const uint32_t w[2] = {tick, digest};
    return encode_words(buf, capacity, 24, magic, HVNT_MSG_RB_FRAME_COMMIT, session_id, seat, 0, 0,
                        0, 12, w, 2);
}

int hvnt_proto_encode_rb_resolved(uint8_t* buf, int capacity, uint32_t magic,
                                  uint32_t session_id, uint8_t seat, uint32_t resolved_tick) {
    return encode_words(buf, capacity, 20, magic, HVNT_MSG_RB_RESOLVED, session_id, seat, 0, 0, 0,
                        12, &resolved_tick, 1);
}

int hvnt_proto_encode_modset(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                             uint8_t seat, const char* text) {
    // The list is cut to the limit for this type; the acknowledgement below has a limit of its
    // own, and the decoder applies the same pair.
    return encode_text(buf, capacity, magic, HVNT_MSG_MODSET, session_id, seat, 0, text,
                       HVNT_PROTO_MODSET_TEXT_MAX);
}

int hvnt_proto_encode_modset_ack(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                 uint8_t seat, uint8_t status, const char* text) {
    return encode_text(buf, capacity, magic, HVNT_MSG_MODSET_ACK, session_id, seat, status, text,
                       HVNT_PROTO_MODSET_ACK_TEXT_MAX);
}

// ---- Decoder ----

int hvnt_proto_decode(const uint8_t* buf, int len, uint32_t magic, HvntMsg* out) {
    // Ten bytes are enough to read magic, type and session before the length for the type is
    // known. With fewer, `out` is left untouched.
    if (!buf || !out || len < 10) return -1;
    // Clears fields left from an earlier message, so those the current type does not carry read as
    // 0. After this point a failure can leave `out` partly filled; use it only when the result is
    // 0.
    std::memset(out, 0, sizeof *out);
    if (vessik_le32(buf) != magic) return -1;
    out->type = vessik_le16(buf + 4);
    out->session_id = vessik_le32(buf + 6);
    const int end = len - HVNT_PROTO_TRAILER_SIZE;  // first byte of the trailer
    // Checked before any length or count from the body is used. The session is only reported in
    // `out`, not compared with an expected one.
    if (vessik_le32(buf + end) != hvnt_proto_checksum(buf, size_t(end))) return -1;
    const int type = out->type;
    // The bounds keep the index inside the 28 entries of kMinLength, and a 0 entry marks a number
    // with no message. A new type needs an entry there as well as a case below.
    if (type < 1 || type > 27 || kMinLength[type] == 0) return -1;
    if (len < kMinLength[type]) return -1;

    // Every type's header is whole from here on (the shortest minimum is 18).
    out->seat = buf[10];
    switch (type) {
    case HVNT_MSG_HELLO:
        out->seats = buf[11];
        out->delay = buf[12];
        out->wire_version = buf[13];
        return 0;
    case HVNT_MSG_READY:
    case HVNT_MSG_BYE:
        return 0;
    case HVNT_MSG_START:
        // Byte 10 is the low byte of the tick here, so the seat set above has to be cleared again.
        out->seat = 0;
        out->start_tick = vessik_le32(buf + 10);
        return 0;
    case HVNT_MSG_INPUT: {
        const int count = buf[11];
        if (count < 1 || count > HVNT_PROTO_INPUT_MAX_FRAMES) return -1;
        out->frame_count = uint8_t(count);
        out->epoch = int16_t(vessik_le16(buf + 12));
        out->ack_tick = vessik_le32(buf + 14);
        int pos = 18;
        for (int i = 0; i < count; ++i) {
            // The six bytes of tick and length must lie before the trailer before they are read.
            // The next test does the same for the payload, so a wrong length cannot move `pos`
            // past `end`.
            if (end - pos < 6) return -1;
            const uint16_t n = vessik_le16(buf + pos + 4);
            if (n > HVNT_PROTO_INPUT_MAX_PAYLOAD || end - pos - 6 < n) return -1;
            HvntInputPacket& f = out->frames[i];
            f.tick = vessik_le32(buf + pos);
            f.len = n;
            std::memcpy(f.data, buf + pos + 6, n);
            f.valid = 1;
            pos += 6 + n;
        }
        // What follows the last frame must be nothing or one complete ack list. For n acks exactly
        // 1 + 4 * n bytes must be left, so stray bytes refuse the datagram.
        const int left = end - pos;
        if (left == 0) return 0;
        const int acks = buf[pos];
        if (acks < HVNT_PROTO_ACKS_MIN || acks > HVNT_PROTO_ACKS_MAX || left != 1 + 4 * acks)
            return -1;
        out->ack_count = uint8_t(acks);
        for (int i = 0; i < acks; ++i) out->acks[i] = int32_t(vessik_le32(buf + pos + 1 + 4 * i));
        return 0;
    }
    case HVNT_MSG_DELAY_SYNC:
        // As in START, byte 10 is not a seat: it holds the delay.
        out->seat = 0;
        out->delay = buf[10];
        out->effective_tick = vessik_le32(buf + 14);
        return 0;
    case HVNT_MSG_INPUT_CONFIRM:
        out->epoch = int16_t(vessik_le16(buf + 11));
        out->tick = vessik_le32(buf + 14);
        out->row_checksum = vessik_le32(buf + 18);
        return 0;
    case HVNT_MSG_STATE_BEGIN:
        out->kind = buf[11];
        out->sub = buf[12];
        out->xfer_id = vessik_le32(buf + 14);
        out->total_size = vessik_le32(buf + 18);
        out->data_checksum = vessik_le32(buf + 22);
        return 0;
    case HVNT_MSG_STATE_CHUNK: {
        const uint16_t n = vessik_le16(buf + 22);
        // The length is bounded by the destination and by the bytes received. A 130-byte datagram
        // has room for 100 data bytes, so a stated length of 101 is refused.
        if (n < 1 || n > HVNT_PROTO_CHUNK_MAX || n > len - 30) return -1;
        out->xfer_id = vessik_le32(buf + 14);
        out->offset = vessik_le32(buf + 18);
        out->chunk_len = n;
        std::memcpy(out->chunk, buf + 26, n);
        return 0;
    }
    case HVNT_MSG_STATE_ACK:
        out->xfer_id = vessik_le32(buf + 14);
        out->acked = vessik_le32(buf + 18);
        return 0;
    case HVNT_MSG_STATE_PROBE:
    case HVNT_MSG_STATE_PROBE_REPLY:
    case HVNT_MSG_STATE_PROBE_DONE:
        out->kind = buf[11];
        out->sub = buf[12];
        // Byte 13 means something different in each of the three types, so just the matching field
        // is set; for STATE_PROBE_DONE it is ignored.
        if (type == HVNT_MSG_STATE_PROBE) out->skip_mask = buf[13];
        if (type == HVNT_MSG_STATE_PROBE_REPLY) out->match = buf[13];
        out->size = vessik_le32(buf + 14);
        out->hash = vessik_le32(buf + 18);
        return 0;
    case HVNT_MSG_SIO_MULTI_XFER:
        out->tag = buf[11];
        out->value = vessik_le32(buf + 12);
        out->h0 = vessik_le16(buf + 16);
        out->h1 = vessik_le16(buf + 18);
        return 0;
    case HVNT_MSG_RB_SYNC:
        out->seat_byte = buf[11];
        out->kind = buf[12];
        out->flags = buf[13];
        out->w0 = vessik_le32(buf + 14);
        out->w1 = vessik_le32(buf + 18);
        out->w2 = vessik_le32(buf + 22);
        out->w3 = vessik_le32(buf + 26);
        // The tag is looked for right after the last word, at byte 30. A wrong remainder fails the
        // whole message although its fields are already filled in.
        return take_rb_epoch(buf, end, rb_body_end(type), out) ? 0 : -1;
    case HVNT_MSG_RB_SEAL_ROWS: {
        const uint16_t rows = vessik_le16(buf + 12);
        // The row limit protects the copy into out->rows, and the length test keeps it inside the
        // datagram: 34 is the 30 bytes before the rows plus the trailer. It also makes sure the
        // remainder passed to take_rb_epoch is not negative.
        if (rows > HVNT_PROTO_SEAL_ROWS_MAX || len - 34 < HVNT_PROTO_SEAL_ROW_SIZE * rows)
            return -1;
        out->slot = buf[11];
        out->row_count = rows;
        out->epoch_id = vessik_le32(buf + 14);
        out->base_tick = vessik_le32(buf + 18);
        out->target_tick = vessik_le32(buf + 22);
        out->first_row = vessik_le32(buf + 26);
        std::memcpy(out->rows, buf + 30, size_t(HVNT_PROTO_SEAL_ROW_SIZE) * rows);
        // The end of the body depends on the row count, so the fixed length from the table cannot
        // be used here.
        return take_rb_epoch(buf, end, 30 + HVNT_PROTO_SEAL_ROW_SIZE * rows, out) ? 0 : -1;
    }
    case HVNT_MSG_RB_BASELINE:
        // The body starts at 12 in this type and the three after it, so these reads must stay in
        // step with the `first` of 12 in their encoders.
        out->epoch_id = vessik_le32(buf + 12);
        out->load_tick = vessik_le32(buf + 16);
        out->digest0 = vessik_le32(buf + 20);
        out->ready = vessik_le32(buf + 24);
        out->digest1 = vessik_le32(buf + 28);
        out->digest2 = vessik_le32(buf + 32);
        return take_rb_epoch(buf, end, rb_body_end(type), out) ? 0 : -1;
    case HVNT_MSG_RB_POST:
        out->flag = buf[11];
        out->epoch_id = vessik_le32(buf + 12);
        out->tip = vessik_le32(buf + 16);
        out->digest0 = vessik_le32(buf + 20);
        out->digest1 = vessik_le32(buf + 24);
        return take_rb_epoch(buf, end, rb_body_end(type), out) ? 0 : -1;
    case HVNT_MSG_RB_FRAME_COMMIT:
        out->tick = vessik_le32(buf + 12);
        out->digest = vessik_le32(buf + 16);
        return take_rb_epoch(buf, end, rb_body_end(type), out) ? 0 : -1;
    case HVNT_MSG_RB_RESOLVED:
        out->resolved_tick = vessik_le32(buf + 12);
        return take_rb_epoch(buf, end, rb_body_end(type), out) ? 0 : -1;
    case HVNT_MSG_MODSET:
    case HVNT_MSG_MODSET_ACK: {
        const uint16_t n = vessik_le16(buf + 12);
        const int limit = type == HVNT_MSG_MODSET ? HVNT_PROTO_MODSET_TEXT_MAX
                                                  : HVNT_PROTO_MODSET_ACK_TEXT_MAX;
        // 18 is the header plus the trailer, so the text must fit between them. The limit depends
        // on the type, and out->text needs one byte more than the larger limit for the terminator
        // added below.
        if (n > limit || n > len - 18) return -1;
        if (type == HVNT_MSG_MODSET_ACK) out->status = buf[11];
        out->text_len = n;
        std::memcpy(out->text, buf + 14, n);
        out->text[n] = '\0';
        return 0;
    }
    default:
        return -1;
    }
}

}  // extern "C"
