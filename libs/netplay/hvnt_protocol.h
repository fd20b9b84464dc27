// hvnt_protocol.h — the netplay datagram: its format, one encoder per message type, the decoder.
//
// Every message two netplay sessions exchange is one datagram of this format, over UDP or an ICE
// agent. A datagram is a 14-byte header (magic, type, session id, sender seat, three per-type
// bytes), a body, and a trailer: the 32-bit FNV-1a of every byte before it. All fields are
// little-endian. The rollback-control types (20..25) may carry a 2-byte epoch tag between body and
// trailer. The wire version this format describes is 3, sent in HELLO.
//
// The codec is stateless, knows nothing of sessions and allocates nothing: encoders write into the
// caller's buffer and return the datagram's length (-1 when the buffer is too small or an argument
// is invalid); the decoder checks every length against the buffer it was given and refuses
// (-1, silently) anything malformed, so any bytes from the network may be handed to it. It does
// not check the session id; the session does.
//
// Callers: the session (handshake, inputs, state transfers, rollback control) and the runtime,
// which also uses `hvnt_checksum` for its own digests.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The magic this system configures: the letters HVNT read as a big-endian number (54 4E 56 48 on
// the wire).
#define HVNT_PROTO_MAGIC 0x48564E54u
#define HVNT_PROTO_WIRE_VERSION 3
#define HVNT_PROTO_HEADER_SIZE 14
#define HVNT_PROTO_TRAILER_SIZE 4
// The largest datagram any transport carries.
#define HVNT_PROTO_MAX_DATAGRAM 1200

#define HVNT_PROTO_INPUT_MAX_FRAMES 21
#define HVNT_PROTO_INPUT_MAX_PAYLOAD 32
#define HVNT_PROTO_ACKS_MIN 3
#define HVNT_PROTO_ACKS_MAX 8
#define HVNT_PROTO_CHUNK_MAX 1120
#define HVNT_PROTO_SEAL_ROWS_MAX 24
#define HVNT_PROTO_SEAL_ROW_SIZE 9
#define HVNT_PROTO_MODSET_TEXT_MAX 1023
#define HVNT_PROTO_MODSET_ACK_TEXT_MAX 95

enum HvntMsgType {
    HVNT_MSG_HELLO = 1,
    HVNT_MSG_READY = 2,
    HVNT_MSG_START = 3,
    HVNT_MSG_INPUT = 4,
    HVNT_MSG_DELAY_SYNC = 5,
    HVNT_MSG_INPUT_CONFIRM = 6,
    HVNT_MSG_BYE = 7,
    HVNT_MSG_STATE_BEGIN = 8,
    HVNT_MSG_STATE_CHUNK = 9,
    HVNT_MSG_STATE_ACK = 10,
    HVNT_MSG_STATE_PROBE = 11,
    HVNT_MSG_STATE_PROBE_REPLY = 12,
    HVNT_MSG_SIO_MULTI_XFER = 13,
    HVNT_MSG_STATE_PROBE_DONE = 14,
    // 15..19 are unassigned.
    HVNT_MSG_RB_SYNC = 20,
    HVNT_MSG_RB_SEAL_ROWS = 21,
    HVNT_MSG_RB_BASELINE = 22,
    HVNT_MSG_RB_POST = 23,
    HVNT_MSG_RB_FRAME_COMMIT = 24,
    HVNT_MSG_RB_RESOLVED = 25,
    HVNT_MSG_MODSET = 26,
    HVNT_MSG_MODSET_ACK = 27,
};

// One tick of one seat's input as the session carries it: the opaque payload the runtime puts its
// pad frame in (zero beyond `len`). The INPUT encoder reads `tick`, `len` and `data`; the decoder
// fills them and sets `valid`.
typedef struct HvntInputPacket {
    uint32_t tick;
    uint16_t len;  // 0..32
    uint8_t data[HVNT_PROTO_INPUT_MAX_PAYLOAD];
    uint8_t valid;
} HvntInputPacket;

// One sealed input row in its wire form: buttons (u16), lx, ly, mode, predicted, present, rx, ry.
typedef struct HvntSealRowWire {
    uint8_t bytes[HVNT_PROTO_SEAL_ROW_SIZE];
} HvntSealRowWire;

// A decoded datagram. The decoder clears it first, so the fields a type does not carry read 0.
// Fields several types carry share one name (`kind`, `sub`, `size`, `hash`, `tick`, `digest0`...).
typedef struct HvntMsg {
    uint16_t type;
    uint32_t session_id;
    uint8_t seat;  // the sender's wire seat (0 for START and DELAY_SYNC, which carry none)
    // INPUT and INPUT_CONFIRM carry it in the header; types 20..25 in the optional tag (0 without).
    int16_t epoch;

    // HELLO
    uint8_t seats, delay, wire_version;  // `delay` also for DELAY_SYNC
    // START / DELAY_SYNC
    uint32_t start_tick, effective_tick;

    // INPUT
    uint8_t frame_count;
    uint32_t ack_tick;
    HvntInputPacket frames[HVNT_PROTO_INPUT_MAX_FRAMES];
    uint8_t ack_count;  // 0 without an ack block
    int32_t acks[HVNT_PROTO_ACKS_MAX];

    // INPUT_CONFIRM (`tick` also for RB_FRAME_COMMIT)
    uint32_t tick, row_checksum;

    // STATE_BEGIN / CHUNK / ACK / PROBE / PROBE_REPLY / PROBE_DONE (`kind` also for RB_SYNC)
    uint8_t kind, sub, skip_mask, match;
    uint32_t xfer_id, total_size, data_checksum, offset, acked, size, hash;
    uint16_t chunk_len;
    uint8_t chunk[HVNT_PROTO_CHUNK_MAX];

    // SIO_MULTI_XFER
    uint8_t tag;
    uint32_t value;
    uint16_t h0, h1;

    // RB_SYNC
    uint8_t seat_byte, flags;
    uint32_t w0, w1, w2, w3;

    // RB_SEAL_ROWS
    uint8_t slot;
    uint16_t row_count;
    uint32_t epoch_id, base_tick, target_tick, first_row;  // `epoch_id` also for BASELINE and POST
    HvntSealRowWire rows[HVNT_PROTO_SEAL_ROWS_MAX];

    // RB_BASELINE / RB_POST / RB_FRAME_COMMIT / RB_RESOLVED
    uint32_t load_tick, digest0, ready, digest1, digest2;
    uint8_t flag;
    uint32_t tip, digest, resolved_tick;

    // MODSET / MODSET_ACK
    uint8_t status;
    uint16_t text_len;
    char text[HVNT_PROTO_MODSET_TEXT_MAX + 1];  // NUL-terminated
} HvntMsg;

// The library's version text, "0.1.0".
const char* hvnt_version_string(void);

// 32-bit FNV-1a (offset basis 0x811C9DC5, prime 0x01000193) over `size` bytes; null with size 0
// gives the basis. `hvnt_checksum` is the same function for the runtime's own digests.
uint32_t hvnt_proto_checksum(const void* data, size_t size);
uint32_t hvnt_checksum(const void* data, size_t size);

// True (1) for the rollback-control types 20..25, which may carry the epoch tag.
int hvnt_proto_is_rb_control(int type);

// Appends the epoch tag to an encoded datagram of `len` bytes: the epoch goes where the trailer
// was, a new trailer follows. Returns len + 2, or -1 when len < 14 or capacity < len + 2.
int hvnt_proto_tag_rb_epoch(uint8_t* buf, int len, int capacity, int16_t epoch);

// Encoders: each writes one whole datagram with its trailer and returns its length, or -1.
int hvnt_proto_encode_hello(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint8_t seat, uint8_t seats, uint8_t delay);
int hvnt_proto_encode_ready(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint8_t seat);
int hvnt_proto_encode_start(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint32_t start_tick);
// 1..21 frames, each with a payload of at most 32 bytes.
int hvnt_proto_encode_input(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                            uint8_t seat, int16_t epoch, uint32_t ack_tick,
                            const HvntInputPacket* frames, int frame_count);
// The same with an ack block of 3..8 entries (the newest tick received without a gap, per seat).
int hvnt_proto_encode_input_acks(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                 uint8_t seat, int16_t epoch, uint32_t ack_tick,
                                 const HvntInputPacket* frames, int frame_count,
                                 const int32_t* acks, int ack_count);
int hvnt_proto_encode_delay_sync(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                 uint8_t delay, uint32_t effective_tick);
int hvnt_proto_encode_input_confirm(uint8_t* buf, int capacity, uint32_t magic,
                                    uint32_t session_id, uint8_t seat, int16_t epoch, uint32_t tick,
                                    uint32_t row_checksum);
int hvnt_proto_encode_bye(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                          uint8_t seat);
int hvnt_proto_encode_state_begin(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                  uint8_t seat, uint8_t kind, uint8_t sub, uint32_t xfer_id,
                                  uint32_t total_size, uint32_t data_checksum);
// 1..1120 data bytes.
int hvnt_proto_encode_state_chunk(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                  uint8_t seat, uint32_t xfer_id, uint32_t offset,
                                  const uint8_t* data, int chunk_len);
int hvnt_proto_encode_state_ack(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                uint8_t seat, uint32_t xfer_id, uint32_t acked);
int hvnt_proto_encode_state_probe(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                  uint8_t seat, uint8_t kind, uint8_t sub, uint32_t size,
                                  uint32_t hash);
int hvnt_proto_encode_state_probe_ex(uint8_t* buf, int capacity, uint32_t magic,
                                     uint32_t session_id, uint8_t seat, uint8_t kind, uint8_t sub,
                                     uint32_t size, uint32_t hash, uint8_t skip_mask);
// Any non-zero `match` is sent as 1.
int hvnt_proto_encode_state_probe_reply(uint8_t* buf, int capacity, uint32_t magic,
                                        uint32_t session_id, uint8_t seat, uint8_t kind,
                                        uint8_t sub, int match, uint32_t size, uint32_t hash);
int hvnt_proto_encode_state_probe_done(uint8_t* buf, int capacity, uint32_t magic,
                                       uint32_t session_id, uint8_t seat, uint8_t kind,
                                       uint8_t sub, uint32_t size, uint32_t hash);
int hvnt_proto_encode_sio_multi_xfer(uint8_t* buf, int capacity, uint32_t magic,
                                     uint32_t session_id, uint8_t seat, uint8_t tag,
                                     uint32_t value, uint16_t h0, uint16_t h1);
int hvnt_proto_encode_rb_sync(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                              uint8_t seat, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                              uint8_t seat_byte, uint8_t kind, uint8_t flags);
// Rows already in wire form; more than 24 are cut to 24.
int hvnt_proto_encode_rb_seal_rows(uint8_t* buf, int capacity, uint32_t magic,
                                   uint32_t session_id, uint8_t seat, uint32_t epoch_id,
                                   uint32_t base_tick, uint32_t target_tick, uint8_t slot,
                                   uint32_t first_row, const HvntSealRowWire* rows, int count);
int hvnt_proto_encode_rb_baseline(uint8_t* buf, int capacity, uint32_t magic,
                                  uint32_t session_id, uint8_t seat, uint32_t epoch_id,
                                  uint32_t load_tick, uint32_t digest0, uint32_t ready,
                                  uint32_t digest1, uint32_t digest2);
// Any non-zero `flag` is sent as 1.
int hvnt_proto_encode_rb_post(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                              uint8_t seat, uint32_t epoch_id, uint32_t tip, uint32_t digest0,
                              uint32_t digest1, int flag);
int hvnt_proto_encode_rb_frame_commit(uint8_t* buf, int capacity, uint32_t magic,
                                      uint32_t session_id, uint8_t seat, uint32_t tick,
                                      uint32_t digest);
int hvnt_proto_encode_rb_resolved(uint8_t* buf, int capacity, uint32_t magic,
                                  uint32_t session_id, uint8_t seat, uint32_t resolved_tick);
// Text (NUL-terminated, or null for none) cut to 1,023 / 95 bytes.
int hvnt_proto_encode_modset(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                             uint8_t seat, const char* text);
int hvnt_proto_encode_modset_ack(uint8_t* buf, int capacity, uint32_t magic, uint32_t session_id,
                                 uint8_t seat, uint8_t status, const char* text);

// Decodes one datagram of `len` bytes with the expected magic into *out: 0 when it holds a valid
// message, -1 when it is refused (wrong magic, trailer, type, length, or a field out of range).
int hvnt_proto_decode(const uint8_t* buf, int len, uint32_t magic, HvntMsg* out);

}  // extern "C"
