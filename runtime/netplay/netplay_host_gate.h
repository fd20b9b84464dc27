// netplay_host_gate.h — the host start gate: no guest frame runs until every participant has shown
// its capability record, all peers selected the same qualified host profile and each proved it by
// its selection digest.
//
// Each player publishes a blob (magic "PHC2", a fresh 16-byte nonce, its PCAP record with offers
// sorted by identifier) in 12-byte chunks (PHC1); once every record is in, each peer runs the
// common selection with a session value derived from all nonces and publishes the selection digest
// in four 8-byte pieces (PHS1) with the seats it has confirmed. A refusal is announced with PHE1.
// Observers receive and check everything but send nothing. The gate also holds back other
// rollback-sync messages that arrive while it is closed.
//
// Packets come from peers and are untrusted: every index, length and seat is checked before use.
// One gate per process, owned by the netplay driver; main thread only. The gate logs nothing.
#pragma once

#include <cstdint>

#include "runtime/netplay/netplay_host_profile.h"

extern "C" {

enum {
    NP_HOST_GATE_PHC1 = 0x50484331u,  // capability chunk
    NP_HOST_GATE_PHS1 = 0x50485331u,  // selection piece
    NP_HOST_GATE_PHE1 = 0x50484531u,  // refusal
    NP_HOST_GATE_MAX_CHUNKS = 55,
    NP_HOST_GATE_BLOB = NP_HOST_GATE_MAX_CHUNKS * 12,
    NP_HOST_GATE_DEFERRED = 64,
    NP_HOST_GATE_OBSERVER_SEAT = 9,
};

// Refusal codes; `np_host_gate_error` gives their texts.
enum {
    NP_HOST_GATE_OK = 0,
    NP_HOST_GATE_INVALID = 1,
    NP_HOST_GATE_CONFLICT = 2,
    NP_HOST_GATE_NO_COMMON = 3,
    NP_HOST_GATE_ARTIFACT_MISMATCH = 4,
    NP_HOST_GATE_CONFIRMATION_MISMATCH = 5,
    NP_HOST_GATE_REMOTE_REJECTED = 6,
    NP_HOST_GATE_TIMEOUT = 7,
    NP_HOST_GATE_STARTUP_MISSING = 8,
    NP_HOST_GATE_SPECTATOR_UNSUPPORTED = 9,
    NP_HOST_GATE_DEFERRED_OVERFLOW = 10,
};

// One gate message; it rides in a rollback-sync message of sub-kind 4 (words: kind, w0, w1, w2;
// seat byte: seat; flags: index).
struct NpHostGatePacket {
    uint32_t kind;
    uint32_t w0, w1, w2;
    uint8_t seat;
    uint8_t index;
};

// A rollback-sync message held back while the gate is closed, with the seat it came from.
struct NpHostDeferred {
    uint32_t words[4];
    uint8_t seat;
    uint8_t kind;  // sub-kind 0..6
    uint8_t index;
    uint8_t pad;
    uint32_t from;
};

struct NpHostGateAssembly {
    uint8_t blob[NP_HOST_GATE_BLOB];
    uint8_t pieces[4][8];
    uint64_t chunk_mask;
    uint32_t blob_length;
    uint32_t chunk_count;
    uint32_t piece_mask;
};

struct NpHostGate {
    int32_t active;
    int32_t error;
    int32_t local_seat;
    uint32_t seat_mask;
    uint32_t caps_mask;
    uint32_t confirmed_mask;
    uint32_t complete_mask;
    uint32_t send_counter;
    int32_t observer;
    PsxHostCaps observer_caps;
    int32_t deadline_armed;
    uint32_t deadline_start_ms;
    uint8_t match_value[32];
    PsxHostProfileRule rules[PSX_HOST_MAX_RULES];
    PsxHostCaps caps[9];
    NpHostGateAssembly assembly[9];
    PsxHostMatch match;
    NpHostDeferred deferred[NP_HOST_GATE_DEFERRED];
    uint32_t deferred_head;
    uint32_t deferred_count;
};

// Arms a player's gate; 1 on success. On failure the gate is zeroed with error 1 and not armed.
int np_host_gate_init(NpHostGate* gate, const PsxHostCaps* caps, const PsxHostRuleList* rules,
                      uint32_t seat_mask, uint32_t local_seat, const uint8_t match_value[32],
                      const uint8_t nonce[16]);
// Arms an observer's gate (seat 9, no blob of its own); same failure behaviour.
int np_host_gate_observer_init(NpHostGate* gate, const PsxHostCaps* caps,
                               const PsxHostRuleList* rules, uint32_t seat_mask,
                               const uint8_t match_value[32]);
// 1 when `packet` is a gate packet (consumed, even when ignored or refused); `from` is the seat
// the session received it from.
int np_host_gate_note(NpHostGate* gate, const NpHostGatePacket* packet, uint32_t from);
// 1 with the next packet to send; 0 for a null or unarmed gate, a null output or an observer.
int np_host_gate_packet(NpHostGate* gate, NpHostGatePacket* out);
// 0 for null or a refusal; 1 unarmed; else 1 once the match is ready and every other participant
// reported a complete confirmation.
int np_host_gate_ready(const NpHostGate* gate);
// Advances the 15 s (player) or 30 s (observer) deadline; `now_ms` is the monotonic clock.
void np_host_gate_deadline(NpHostGate* gate, uint32_t now_ms);
// 1 once a chunk or a digest piece came from every other participant (an observer: from every
// participant): every peer has reached its own gate. 0 for a null or unarmed gate.
int np_host_gate_heard_all(const NpHostGate* gate);
// The refusal text ("host_profile_agreement" while none is held).
const char* np_host_gate_error(const NpHostGate* gate);
// 1 when queued; a bad message gives error 1, a 65th one error 10.
int np_host_gate_defer(NpHostGate* gate, const NpHostDeferred* message);
// 1 with the oldest deferred message, once the gate is open.
int np_host_gate_take_deferred(NpHostGate* gate, NpHostDeferred* out);

}  // extern "C"
