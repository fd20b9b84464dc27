// hvnt_session_internal.h — the netplay session's state and the helpers its files share. Only the
// hvnt_session*.cpp files include it; the index of those files is at the top of hvnt_session.h.
#pragma once

#include "libs/netplay/hvnt_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "libs/netplay/hvnt_platform.h"
#include "libs/netplay/hvnt_transport.h"
#include "runtime/config/env/env_switches.h"
#include "vessik_byte_order.h"

namespace hvnt_session_internal {

// Also sizes the local_conf, remote_conf and arrival tables, so these keep as many entries per
// seat as the packet ring has slots.
constexpr int kSlots = HVNT_RING_SLOTS;
// Seats double as bit positions in the 32-bit seat masks. The profile code also assumes eight
// seats through its 0xFF mask and its `> 7` check, so a larger value has to change those too.
constexpr int kMaxSeats = 8;
constexpr int kRbQueue = 32;
constexpr int kCommitQueue = 256;
constexpr int kSioQueue = 32;
// receive() reads at most this many datagrams per call, or kRecvPerTransfer while a transfer runs.
// Datagrams that fail to decode or belong to another session count towards the limit as well, so a
// flood cannot hold the pump.
constexpr int kRecvPerPump = 64;
constexpr int kRecvPerTransfer = 512;
constexpr int kMaxDelay = 20;
constexpr int kMinDelay = 2;

// A first-in first-out queue in a fixed array; `at(0)` is the oldest entry.
template <typename T, int N>
struct Fifo {
    T items[N];
    int head = 0;
    // Kept beside `head` because an empty and a full queue could otherwise have the same head
    // position.
    int count = 0;
    bool full() const { return count == N; }
    // The index is not checked against `count`; an `i` at or past it reaches a stale or unused
    // entry.
    T& at(int i) { return items[(head + i) % N]; }
    // A full queue loses its oldest entry, and the push itself does not fail. With N = 32, head =
    // 5 and count = 32, pop() moves head to 6 and count to 31, and the new entry lands in slot (6
    // + 31) % 32 = 5.
    void push(const T& v) {
        if (full()) pop();
        items[(head + count) % N] = v;
        ++count;
    }
    // Returns nothing, so a reader takes what it needs from `at(0)` first. Popping an empty queue
    // does nothing.
    void pop() {
        if (count == 0) return;
        head = (head + 1) % N;
        --count;
    }
    void clear() { head = count = 0; }
};

struct RbSync {
    int seat;
    uint32_t w0, w1, w2, w3;
    uint8_t seat_byte, kind, flags;
};
struct RbSeal {
    int seat;
    uint32_t epoch_id, base_tick, target_tick, first_row;
    uint8_t slot;
    uint16_t count;
    HvntSealRowWire rows[HVNT_PROTO_SEAL_ROWS_MAX];
};
struct RbBaseline {
    int seat;
    uint32_t epoch_id, load_tick, digest0, ready, digest1, digest2;
};
struct RbPost {
    int seat;
    uint32_t epoch_id, tip, digest0, digest1;
    uint8_t flag;
};
struct RbCommit {
    int seat;
    uint32_t tick, digest;
};
struct RbResolved {
    int seat;
    uint32_t tick;
};
struct SioEntry {
    uint8_t tag;
    uint32_t value;
    uint16_t h0, h1;
};

struct LocalConfirm {
    uint32_t tick, checksum;
    bool present;
    uint64_t sent_ms;
    bool sent;
};
struct RemoteConfirm {
    uint32_t tick, checksum;
    bool present;
};
struct Arrival {
    uint32_t tick;
    uint64_t at_ms;  // 0 = none
};

// The four masks hold one bit per seat and mark the stages. `reported == expected` allows the
// choice, `confirmed == expected` makes the status call return 1, and `acked == expected` ends the
// resending. Once `failed` is set, sending and receiving both return early and the status is -1.
struct ProfileAgreement {
    bool active, failed;
    uint32_t profile_id;
    // `confirmed` holds seats whose matching choice arrived here; `acked` holds seats whose own
    // confirmation mask already included this seat.
    uint32_t expected, reported, confirmed, acked;
    // A separate flag is needed because 0 is a valid choice: it results when bit 0 is the only
    // capability in common.
    bool chosen_set;
    uint32_t chosen, hash;
    HvntSessionProfile seat[kMaxSeats];
    // Makes the next profile_send go out at once instead of waiting for the resend interval.
    bool dirty;
    uint64_t last_send_ms;
};

constexpr uint32_t kXferMax = 8u * 1024u * 1024u;
constexpr uint32_t kChunk = HVNT_PROTO_CHUNK_MAX;
// Rounds up, so a last partial chunk is counted too.
constexpr uint32_t kChunksMax = (kXferMax + kChunk - 1) / kChunk;  // 7,490
// One past the last seat index, so it cannot be mistaken for an inbound transfer's seat.
constexpr int kOutbound = 8;                                       // `taken` of the outbound one

// One payload serves several receivers: `receivers` is a seat mask, and `acked` keeps each seat's
// progress in the same unit as `total`. A seat has finished when its `acked` reaches `total`.
struct OutXfer {
    bool active, done;
    uint8_t kind, sub;
    uint32_t id, total, checksum;
    uint8_t* data;
    uint32_t receivers;
    uint32_t acked[kMaxSeats];
    uint64_t progress_ms[kMaxSeats];
    uint32_t send_pos;
    uint64_t last_burst_ms, last_begin_ms, last_log_ms, start_ms;
    bool begin_sent;
    uint32_t logged_low;
    uint32_t cwnd, burst, timeout;
};

struct InXfer {
    bool active, complete;
    uint8_t kind, sub;
    uint32_t id, total, checksum, contiguous;
    uint8_t* buffer;
    uint64_t last_ack_ms, start_ms;
    // One bit per chunk, sized for the largest transfer: 7,490 chunks need (7490 + 7) / 8 = 937
    // bytes.
    uint8_t bitmap[(kChunksMax + 7) / 8];
};

struct LastBegin {
    bool present, finished;
    uint32_t id, total, checksum;
    uint8_t kind, sub;
    uint64_t last_repeat_ms;
};

// The same record serves both directions, told apart by `outbound`; the statistics report
// `targets` and `replied` only for an outbound probe.
struct Probe {
    bool active, outbound;
    uint32_t targets, replied, matched;
    bool awaiting_answer, answer, keep_answering, busy;
    uint8_t kind, sub;
    uint32_t size, hash;
    uint64_t last_send_ms;
};

struct FinishedProbe {
    bool present;
    uint8_t kind, sub;
    uint32_t size, hash;
};

// What a hub agent's emit callback gets: the session and the guest seat the agent serves.
struct HubContext {
    HvntSession* session;
    int seat;
};

}  // namespace hvnt_session_internal

// The session record and the module's files name these types and helpers unqualified.
using namespace hvnt_session_internal;

// The Fifo members initialise themselves, but plain fields such as `state` and the timestamps do
// not. The record must therefore start out zeroed, since many fields read 0 as "none" or "not
// yet".
struct HvntSession {
    HvntSessionConfig cfg;
    HvntSessionCallbacks cb;
    bool is_host, is_observer;
    // The seat written into outgoing messages. Incoming messages carrying it refresh no seat's
    // liveness, and a BYE carrying it is ignored.
    uint8_t wire_seat;
    uint32_t mask;  // occupied seats (never 0)

    HvntTransport transport;
    HvntIceAgent* ice;                    // the single agent
    HvntIceAgent* hub_agents[kMaxSeats];  // ICE hub: guest seats 1..7
    // emit_hub receives a pointer to one of these as its user data, so the entries must stay at a
    // fixed address while the hub agents can still emit.
    HubContext hub_ctx[kMaxSeats];
    uint32_t hub_mask;  // non-zero: ICE hub
    // Start of the relay-fallback timing; a relay-only restart sets it again.
    uint64_t ice_start_ms;
    uint64_t ice_complete_ms;  // 0 = not complete yet
    // 0 while the link is not up, 1 once ICE completes and the handshake may begin, 3 when
    // running. reset_link and a relay restart return it to 0.
    int state;
    bool ready[kMaxSeats];
    bool start_sent;
    uint64_t last_hello_ms, last_ready_ms;
    bool hello_sent, ready_sent;
    int peer_wire_version;

    // liveness
    uint64_t created_ms, last_rx_ms;
    // Any remote seat's BYE sets this, so with several peers it does not mean that all have left;
    // `gone_mask` tells which did.
    bool peer_bye;
    uint64_t seat_last_rx[kMaxSeats];
    uint32_t gone_mask;
    uint32_t rx_datagrams;

    // inputs
    HvntPacketRing local_ring;
    HvntPacketRing remote_ring[kMaxSeats];
    uint32_t sim_tick;
    uint8_t committed_delay;
    bool delay_pending;
    uint8_t pending_delay;
    uint32_t pending_effective;
    uint64_t last_delay_sync_ms;
    int32_t contiguous[kMaxSeats];
    int32_t acked_by[kMaxSeats];
    bool acked_by_valid[kMaxSeats];
    uint32_t peer_ack;
    // The peer acknowledged one of our ticks since the last resync. Its acknowledgement is the tick
    // through which it holds all of ours, so 0 cannot tell "holds tick 0" from "holds nothing".
    bool peer_acked;
    bool bundle_sent;
    uint32_t bundle_tip;
    uint64_t bundle_ms;
    LocalConfirm local_conf[kSlots];
    // Indexed slot first, then seat, the reverse of `arrival` below.
    RemoteConfirm remote_conf[kSlots][kMaxSeats];
    bool desync;
    uint32_t desync_tick, desync_local, desync_remote;
    Arrival arrival[kMaxSeats][kSlots];
    bool input_send_suppress;
    uint32_t last_stall, stall_count, admitted, stall_episodes;
    uint64_t stall_start_ms;
    uint32_t stall_ms, stall_max_ms;
    uint32_t input_datagrams;

    // rollback control
    int16_t rb_epoch;
    int32_t rb_peer_seat;
    int32_t last_take_seat;
    uint32_t rb_ctrl_dropped;
    Fifo<RbCommit, kCommitQueue> commits;
    Fifo<RbSync, kRbQueue> syncs;
    Fifo<RbSeal, kRbQueue> seals;
    Fifo<RbBaseline, kRbQueue> baselines;
    Fifo<RbPost, kRbQueue> posts;
    Fifo<RbResolved, kRbQueue> resolved;
    char modset[HVNT_PROTO_MODSET_TEXT_MAX + 1];
    bool modset_pending;
    char modset_ack[kMaxSeats][HVNT_PROTO_MODSET_ACK_TEXT_MAX + 1];
    uint8_t modset_ack_status[kMaxSeats];
    uint32_t modset_ack_pending;
    Fifo<SioEntry, kSioQueue> sio;

    ProfileAgreement prof;

    // state transfers and probes
    OutXfer out;
    // One per seat, so inbound transfers from different seats can overlap, while there is a single
    // outbound one.
    InXfer in[kMaxSeats];
    LastBegin last_begin[kMaxSeats];
    int taken;
    bool busy;
    uint32_t xfer_counter;
    uint32_t learned_cwnd, learned_burst;
    Probe probe;
    FinishedProbe finished_probe;

    // Shared by the encoders, so an encoded message must be transmitted before the next one is
    // encoded.
    uint8_t tx[HVNT_PROTO_MAX_DATAGRAM];
    uint8_t rx[HVNT_PROTO_MAX_DATAGRAM];
    // Handlers get a reference to this one decoded message; the next datagram overwrites it.
    HvntMsg msg;
};

namespace hvnt_session_internal {

// hvnt_session.cpp
uint64_t now_ms(const HvntSession* s);
// Used instead of now_ms for fields where 0 means "none", such as `ice_complete_ms` and
// `seat_last_rx`.
uint64_t stamp(const HvntSession* s);
bool in_mask(const HvntSession* s, int seat);
bool valid_remote(const HvntSession* s, int seat);
void transmit(HvntSession* s, int len);
int transmit_rb(HvntSession* s, int len);
HvntInputPacket neutral(uint32_t tick);
void fill_neutral_prefix(HvntSession* s);

// hvnt_session_handshake.cpp
void send_hello(HvntSession* s);
void enter_running(HvntSession* s, uint32_t start_tick);
void on_hello(HvntSession* s, const HvntMsg& m);
void on_ready(HvntSession* s, const HvntMsg& m);
void handshake_step(HvntSession* s);

// hvnt_session_pump.cpp
void receive(HvntSession* s);
void emit_single(const HvntIceSignal* signal, void* user);
void emit_hub(const HvntIceSignal* signal, void* user);
bool kept(HvntIceAgent* a, HvntIceAgent* const* keep, int keep_count);
void release_agents(HvntSession* s, HvntIceAgent* const* keep = nullptr, int keep_count = 0);
void use_single_agent(HvntSession* s, HvntIceAgent* agent);
int start_hub_transport(HvntSession* s);
void ice_step(HvntSession* s);
void init_transport(HvntSession* s);
void reset_link(HvntSession* s);
int fail_ice_start(HvntSession* s);

// hvnt_session_input.cpp
void send_bundle(HvntSession* s);
void on_input(HvntSession* s, const HvntMsg& m);
void on_input_confirm(HvntSession* s, const HvntMsg& m);
void send_delay_sync(HvntSession* s);
void on_delay_sync(HvntSession* s, const HvntMsg& m);
int stall(HvntSession* s, int kind);
bool silent(const HvntSession* s, uint64_t last, uint32_t timeout_ms);

// hvnt_session_rollback.cpp
void on_rb_control(HvntSession* s, const HvntMsg& m);
void on_side_channel(HvntSession* s, const HvntMsg& m);
void clear_rb_queues(HvntSession* s);

// hvnt_session_profile.cpp
void profile_send(HvntSession* s);
void on_rb_sync(HvntSession* s, const HvntMsg& m);

// hvnt_session_transfer.cpp
bool any_transfer(const HvntSession* s);
bool state_busy(const HvntSession* s);
uint32_t receivers_low(const HvntSession* s);
void drive_sender(HvntSession* s);
void on_state_ack(HvntSession* s, const HvntMsg& m);
void on_state_begin(HvntSession* s, const HvntMsg& m);
void on_state_chunk(HvntSession* s, const HvntMsg& m);
void drive_probe(HvntSession* s);
void on_state_probe(HvntSession* s, const HvntMsg& m);
void on_state_probe_reply(HvntSession* s, const HvntMsg& m);
void on_state_probe_done(HvntSession* s, const HvntMsg& m);
void release_all(HvntSession* s);

}  // namespace hvnt_session_internal

// Stores `v` through `p` when the caller asked for that output.
#define HVNT_OUT(p, v) \
    do {               \
        if (p) *(p) = (v); \
    } while (0)
