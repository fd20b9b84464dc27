// hvnt_ice_text.h — the text rules an ICE agent applies to descriptions and candidate lines, and
// the fixed queues in which it hands what arrives on its own thread to its owner's thread.
//
// Candidate lines look like "a=candidate:<foundation> <component> <transport> <priority>
// <address> <port> typ <type> ..."; the "a=" may be missing. The queues never allocate: an agent
// keeps them inside its record so that its receive callback only copies.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Copies `description` into `out` without its candidate lines that are not relay candidates
// (kept lines end with LF; CR LF becomes LF). 0, or -1 when the result does not fit `capacity`.
int hvnt_ice_strip_non_relay(const char* description, char* out, size_t capacity);

enum HvntIceAddressClass {
    HVNT_ICE_ADDR_OTHER = 0,    // a name, an IPv6 address, or no address at all
    HVNT_ICE_ADDR_PRIVATE = 1,  // a private, link-local or loopback IPv4 address
    HVNT_ICE_ADDR_PUBLIC = 2,   // any other IPv4 address
};
// The class of a candidate line's connection address (its fifth token).
int hvnt_ice_candidate_address_class(const char* line);

// "relay", "srflx", "prflx" or "host" by the line's " typ " token, or null.
const char* hvnt_ice_candidate_type(const char* line);
// The path a selected pair takes: "relay" when either side is relayed, else the remote side's
// type, else the local side's, else "unknown". Either line may be null.
const char* hvnt_ice_path_type(const char* local_line, const char* remote_line);

// ---- queues ----
#define HVNT_ICE_RX_SLOTS 256
#define HVNT_ICE_RX_BYTES 2048
#define HVNT_ICE_CAND_SLOTS 32
#define HVNT_ICE_CAND_TEXT 280

typedef struct HvntIceRxQueue {
    struct {
        uint8_t bytes[HVNT_ICE_RX_BYTES];
        uint64_t length;
        uint64_t arrival;  // monotonic ms
    } slot[HVNT_ICE_RX_SLOTS];
    uint32_t head, tail, count;
    uint32_t drops;  // datagrams lost because the queue was full
} HvntIceRxQueue;

typedef struct HvntIceCandQueue {
    char slot[HVNT_ICE_CAND_SLOTS][HVNT_ICE_CAND_TEXT];
    uint32_t head, tail, count;
} HvntIceCandQueue;

// Appends a datagram of 1..2048 bytes (others are refused with -1); a full queue first loses its
// oldest datagram, which counts in `drops`. 0 or -1.
int hvnt_ice_rxq_push(HvntIceRxQueue* q, const void* data, size_t length, uint64_t arrival);
// 0 and the oldest datagram cut to `capacity` (arrival may be null), or -1 when empty.
int hvnt_ice_rxq_pop(HvntIceRxQueue* q, void* buffer, size_t capacity, size_t* length,
                     uint64_t* arrival);
void hvnt_ice_rxq_clear(HvntIceRxQueue* q);  // keeps the drop count

// Appends a non-empty line (cut to 279 characters); a full queue first loses its oldest line.
void hvnt_ice_candq_push(HvntIceCandQueue* q, const char* line);
// Moves every queued line into `out` (HVNT_ICE_CAND_SLOTS entries) oldest first; the count.
int hvnt_ice_candq_take_all(HvntIceCandQueue* q, char (*out)[HVNT_ICE_CAND_TEXT]);
void hvnt_ice_candq_clear(HvntIceCandQueue* q);

// ---- ping texts ----
// The round-trip texts carried over connected agents: a 7-letter tag, P (ping) or Q (reply), the
// pinger's send time and a hold time in ms (0 in a ping; in a reply how long the ping waited in
// the replier's queue), e.g. "HVNTHP1P123456 0"; at most 47 characters, no terminator on the wire.

// Writes the text into `out`: its length, or -1 when it does not fit.
int hvnt_ice_ping_format(char* out, size_t capacity, const char* tag, char kind, uint64_t sent,
                         unsigned hold);
// 1 with the letter and both times when the `length` bytes at `data` are such a text with `tag`,
// else 0. Never reads past `length`.
int hvnt_ice_ping_parse(const void* data, size_t length, const char* tag, char* kind,
                        uint64_t* sent, uint64_t* hold);

// The round trip a reply measures: its arrival minus the echoed send time, less the replier's
// hold (0 when the hold is larger); -1 when the send time lies ahead of the arrival or more than
// 59999 ms before it.
int hvnt_ice_ping_sample(uint64_t arrival, uint64_t sent, uint64_t hold);

}  // extern "C"
