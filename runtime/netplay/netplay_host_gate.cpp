// netplay_host_gate.cpp — arming, sending, receiving and the selection of the host start gate.
#include "runtime/netplay/netplay_host_gate.h"

#include <algorithm>
#include <cstring>

#include "runtime/state/psx_sha256.h"
#include "vessik_byte_order.h"

namespace {

// Holds a match back until the participants have exchanged capability records, selected one
// profile and confirmed its digest to each other. Arming builds this seat's record, and
// np_host_gate_packet hands it out in 12-byte chunks and, after selection, the digest in four
// pieces. np_host_gate_note takes the peers' packets, and each newly completed record or digest
// runs update, which selects and confirms. The first error closes the gate for good. Messages that
// arrive too early wait in a ring, which np_host_gate_take_deferred empties in order once the gate
// is open. An observer follows the exchange but sends nothing.
constexpr uint32_t kBlobMagic = 0x32434850u;  // "PHC2" as little-endian bytes
constexpr uint32_t kPcapMagic = 0x50414350u;
constexpr uint32_t kBlobHeader = 20;          // magic and nonce before the PCAP record
constexpr uint32_t kPlayerDeadlineMs = 15000;
constexpr uint32_t kObserverDeadlineMs = 30000;

// Indexed directly by the gate's error code, so the order must follow the NP_HOST_GATE_ codes.
// Entry 0 is the text of a gate without an error.
const char* const kErrorText[] = {
    "host_profile_agreement",          "host_profile_invalid",
    "host_profile_conflict",           "host_profile_no_common",
    "host_profile_artifact_mismatch",  "host_profile_confirmation_mismatch",
    "host_profile_remote_rejected",    "host_profile_missing_peer_timeout",
    "host_profile_startup_missing",    "host_profile_spectator_unsupported",
    "host_profile_deferred_overflow",
};

bool all_zero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

int popcount(uint32_t v) { return __builtin_popcount(v); }

// Keeps the first error only: later failures are often consequences of it, and the first code is
// what np_host_gate_packet reports to the peers.
void refuse(NpHostGate* g, int code) {
    if (!g->error) g->error = code;
}

// Index of `seat` among the participant seats (the number of participant seats below it).
uint32_t participant_index(uint32_t seat_mask, uint32_t seat) {
    // Must agree with the order in which update fills its participants array. With seats 0, 2 and
    // 5 (mask 0x25), seat 5 gives 0x25 & 0x1F = 0x05, two bits, so index 2.
    return uint32_t(popcount(seat_mask & ((1u << seat) - 1u)));
}

bool gate_open(const NpHostGate* g) {
    uint32_t others = g->seat_mask;
    // A player's own bit never enters complete_mask, because np_host_gate_note ignores packets for
    // the local seat; waiting for it would keep the gate shut. With mask 7 and local seat 1 the
    // others are 5. An observer waits for every participant.
    if (!g->observer) others &= ~(1u << g->local_seat);
    return psx_host_match_ready(&g->match) && (g->complete_mask & others) == others;
}

// Leaves the gate inactive but with an error set. np_host_gate_ready tests the error before
// active, so a failed arming is not taken for an unarmed gate, which counts as ready.
void zero_refused(NpHostGate* g) {
    std::memset(g, 0, sizeof *g);
    g->error = NP_HOST_GATE_INVALID;
}

// The count is not stored: the list ends at the first entry whose id starts with a zero byte, or
// at the full array.
uint32_t rules_in_use(const NpHostGate* g) {
    uint32_t n = 0;
    while (n < PSX_HOST_MAX_RULES && g->rules[n].profile_id[0]) ++n;
    return n;
}

// Selection once every record is in, then confirmation of every complete digest.
void update(NpHostGate* g) {
    if (g->error) return;
    // Runs once, when the last record is in. Every peer must reach the same session value, so the
    // hash takes only shared data in a fixed order: the domain text without its terminator, the
    // match value, the seat mask as little-endian bytes, then each seat number with its nonce in
    // ascending seat order.
    if (g->caps_mask == g->seat_mask && !g->match.selected) {
        PsxHostCaps participants[9];
        uint32_t count = 0;
        hvmod_sha256_ctx ctx;
        static const char kDomain[] = "psx-host-match-nonces-v1";
        uint8_t mask_bytes[4];
        vessik_put_le32(mask_bytes, g->seat_mask);
        psx_sha256_init(&ctx);
        psx_sha256_update(&ctx, kDomain, sizeof kDomain - 1);
        psx_sha256_update(&ctx, g->match_value, 32);
        psx_sha256_update(&ctx, mask_bytes, 4);
        for (uint32_t seat = 0; seat < 9; ++seat) {
            if (!(g->seat_mask & (1u << seat))) continue;
            participants[count++] = g->caps[seat];
            const uint8_t seat_byte = uint8_t(seat);
            psx_sha256_update(&ctx, &seat_byte, 1);
            psx_sha256_update(&ctx, g->assembly[seat].blob + 4, 16);
        }
        uint8_t session_value[32];
        psx_sha256_final(&ctx, session_value);
        const PsxHostRuleList list{g->rules, rules_in_use(g)};
        const int r = psx_host_match_select(&g->match, participants, count, &list, session_value);
        if (r == 1) {
            if (!g->observer) {
                // Our own digest needs no packet, so the local seat is confirmed at once. Its bit
                // then travels to the peers in w2 of each digest piece.
                psx_host_match_confirm(&g->match, participant_index(g->seat_mask, uint32_t(g->local_seat)),
                                       g->match.digest);
                g->confirmed_mask |= 1u << g->local_seat;
            } else {
                // An observer had no part in the selection, so it checks afterwards that it
                // offered the chosen profile with the same revision and qualification hash, and
                // that the rule admits observers.
                bool offered = false;
                for (uint32_t i = 0; i < g->observer_caps.offer_count && !offered; ++i) {
                    const PsxHostOffer& o = g->observer_caps.offers[i];
                    offered = std::memcmp(o.profile_id, g->match.profile_id, 32) == 0 &&
                              o.revision == g->match.revision &&
                              std::memcmp(o.qualification_sha256, g->match.qualification_sha256, 32) == 0;
                }
                if (!offered || !(g->match.flags & PSX_HOST_RULE_OBSERVERS)) {
                    refuse(g, NP_HOST_GATE_NO_COMMON);
                    return;
                }
            }
        } else {
            refuse(g, r == -1 ? NP_HOST_GATE_NO_COMMON
                      : r == -2 ? NP_HOST_GATE_ARTIFACT_MISMATCH
                                : NP_HOST_GATE_INVALID);
            return;
        }
    }
    // Digest pieces may arrive before the last record does. They stay in the assembly, and this
    // loop compares them as soon as a selection exists.
    if (!g->match.selected) return;
    for (uint32_t seat = 0; seat < 9; ++seat) {
        if (!(g->seat_mask & (1u << seat)) || int32_t(seat) == g->local_seat) continue;
        if (g->assembly[seat].piece_mask != 0xF) continue;
        // The four 8-byte pieces lie next to each other, so the address of the first serves as the
        // whole 32-byte digest.
        if (!psx_host_match_confirm(&g->match, participant_index(g->seat_mask, seat),
                                    &g->assembly[seat].pieces[0][0])) {
            refuse(g, NP_HOST_GATE_CONFIRMATION_MISMATCH);
            return;
        }
        g->confirmed_mask |= 1u << seat;
    }
}

void note_piece(NpHostGate* g, const NpHostGatePacket& p) {
    if (p.index > 3 || (p.w2 & ~g->seat_mask)) {
        refuse(g, NP_HOST_GATE_INVALID);
        return;
    }
    NpHostGateAssembly& a = g->assembly[p.seat];
    uint8_t piece[8];
    vessik_put_le32(piece, p.w0);
    vessik_put_le32(piece + 4, p.w1);
    if (a.piece_mask & (1u << p.index)) {
        // The sender cycles through its packets, so repeats are normal; only a repeat with
        // different bytes is a conflict.
        if (std::memcmp(a.pieces[p.index], piece, 8) != 0) {
            refuse(g, NP_HOST_GATE_CONFLICT);
            return;
        }
    } else {
        std::memcpy(a.pieces[p.index], piece, 8);
        a.piece_mask |= 1u << p.index;
    }
    // w2 is the set of seats the sender has confirmed. Once it covers all participants the bit
    // stays set, so an older packet arriving late with a smaller mask does not undo it.
    if ((p.w2 & g->seat_mask) == g->seat_mask) g->complete_mask |= 1u << p.seat;
    update(g);
}

// True when bits 0..n-1 are all set in `mask`.
bool first_chunks(uint64_t mask, uint32_t n) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. For n = 3 the wanted
    // mask is 7.
    const uint64_t want = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    return (mask & want) == want;
}

void note_chunk(NpHostGate* g, const NpHostGatePacket& p) {
    if (p.index >= NP_HOST_GATE_MAX_CHUNKS) {
        refuse(g, NP_HOST_GATE_INVALID);
        return;
    }
    NpHostGateAssembly& a = g->assembly[p.seat];
    uint8_t chunk[12];
    vessik_put_le32(chunk, p.w0);
    vessik_put_le32(chunk + 4, p.w1);
    vessik_put_le32(chunk + 8, p.w2);
    uint8_t* at = a.blob + 12u * p.index;
    const uint64_t bit = uint64_t(1) << p.index;
    if (a.chunk_mask & bit) {
        if (std::memcmp(at, chunk, 12) != 0) refuse(g, NP_HOST_GATE_CONFLICT);
        return;
    }
    std::memcpy(at, chunk, 12);
    a.chunk_mask |= bit;
    // Three chunks are 36 bytes, enough for the fields checked next, the last of which is the
    // offer count at offset 27. Chunks can come in any order, so the total length is unknown until
    // these are present.
    if (!first_chunks(a.chunk_mask, 3)) {
        update(g);
        return;
    }
    if (!a.chunk_count) {
        const uint32_t n = a.blob[kBlobHeader + 7];
        if (vessik_le32(a.blob) != kBlobMagic || all_zero(a.blob + 4, 16) ||
            vessik_le32(a.blob + kBlobHeader) != kPcapMagic || a.blob[kBlobHeader + 4] != 1 ||
            n > PSX_HOST_MAX_OFFERS) {
            refuse(g, NP_HOST_GATE_INVALID);
            return;
        }
        a.blob_length = kBlobHeader + PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * n;
        // Rounds up to whole chunks: a 100-byte blob gives 111 / 12 = 9 chunks, 108 bytes, of
        // which the last 8 are padding.
        a.chunk_count = (a.blob_length + 11) / 12;
    }
    // Tested on each new chunk, so it catches a chunk past the end whether it came before or after
    // the length was known.
    if (a.chunk_mask >> a.chunk_count) {
        refuse(g, NP_HOST_GATE_INVALID);
        return;
    }
    if (!first_chunks(a.chunk_mask, a.chunk_count)) {
        update(g);
        return;
    }
    PsxHostCaps& caps = g->caps[p.seat];
    // The padding must be zero. The record is decoded straight into caps, but it counts only once
    // its caps_mask bit is set below; a failed decode refuses the gate first.
    bool ok = all_zero(a.blob + a.blob_length, 12u * a.chunk_count - a.blob_length) &&
              psx_host_caps_decode(&caps, a.blob + kBlobHeader, a.blob_length - kBlobHeader);
    // Ids must rise strictly, which rules out duplicates as well as unsorted offers.
    // np_host_gate_init sorts its own offers to meet this.
    for (uint32_t i = 1; ok && i < caps.offer_count; ++i)
        ok = std::memcmp(caps.offers[i - 1].profile_id, caps.offers[i].profile_id, 32) < 0;
    if (!ok) {
        refuse(g, NP_HOST_GATE_INVALID);
        return;
    }
    // All sides must run the same executable, so each record is compared with this side's own,
    // which an observer keeps in observer_caps.
    const PsxHostCaps& reference = g->observer ? g->observer_caps : g->caps[g->local_seat];
    if (std::memcmp(caps.executable_sha256, reference.executable_sha256, 32) != 0) {
        refuse(g, NP_HOST_GATE_ARTIFACT_MISMATCH);
        return;
    }
    g->caps_mask |= 1u << p.seat;
    update(g);
}

bool arm_inputs_valid(const PsxHostCaps* caps, const PsxHostRuleList* rules, uint32_t seat_mask,
                      const uint8_t match_value[32]) {
    // A mask below 512 keeps seats within 0 to 8, and a match needs at least two of them.
    return match_value && !all_zero(match_value, 32) && caps && rules && seat_mask < 512 &&
           popcount(seat_mask) >= 2 && caps->offer_count >= 1 && psx_host_caps_validate(caps, rules);
}

void copy_rules(NpHostGate* g, const PsxHostRuleList* rules) {
    // Entries past the count stay zero from the memset during arming, which is how rules_in_use
    // finds the end.
    std::memcpy(g->rules, rules->rules, rules->count * sizeof(PsxHostProfileRule));
}

}  // namespace

extern "C" {

int np_host_gate_init(NpHostGate* gate, const PsxHostCaps* caps, const PsxHostRuleList* rules,
                      uint32_t seat_mask, uint32_t local_seat, const uint8_t match_value[32],
                      const uint8_t nonce[16]) {
    if (!gate) return 0;
    std::memset(gate, 0, sizeof *gate);
    // The range test on local_seat comes first so that the shift after it is defined.
    if (local_seat > 8 || !(seat_mask & (1u << local_seat)) || !nonce || all_zero(nonce, 16) ||
        !arm_inputs_valid(caps, rules, seat_mask, match_value)) {
        zero_refused(gate);
        return 0;
    }
    gate->active = 1;
    gate->local_seat = int32_t(local_seat);
    gate->seat_mask = seat_mask;
    gate->caps_mask = 1u << local_seat;
    std::memcpy(gate->match_value, match_value, 32);
    copy_rules(gate, rules);

    PsxHostCaps& own = gate->caps[local_seat];
    own = *caps;
    // Sorts the gate's copy and leaves the caller's record as it was. It must happen before
    // encoding, since receivers refuse offers out of order.
    std::sort(own.offers, own.offers + own.offer_count, [](const PsxHostOffer& a, const PsxHostOffer& b) {
        return std::memcmp(a.profile_id, b.profile_id, 32) < 0;
    });
    NpHostGateAssembly& a = gate->assembly[local_seat];
    vessik_put_le32(a.blob, kBlobMagic);
    std::memcpy(a.blob + 4, nonce, 16);
    const uint32_t size = psx_host_caps_encode(&own, a.blob + kBlobHeader, sizeof a.blob - kBlobHeader);
    if (!size) {
        zero_refused(gate);
        return 0;
    }
    a.blob_length = size + kBlobHeader;
    // The last chunk may reach past the encoded bytes; those are still zero from the memset, as
    // the receiver demands.
    a.chunk_count = (a.blob_length + 11) / 12;
    return 1;
}

int np_host_gate_observer_init(NpHostGate* gate, const PsxHostCaps* caps,
                               const PsxHostRuleList* rules, uint32_t seat_mask,
                               const uint8_t match_value[32]) {
    if (!gate) return 0;
    std::memset(gate, 0, sizeof *gate);
    if (!arm_inputs_valid(caps, rules, seat_mask, match_value)) {
        zero_refused(gate);
        return 0;
    }
    gate->active = 1;
    gate->observer = 1;
    gate->local_seat = NP_HOST_GATE_OBSERVER_SEAT;
    gate->seat_mask = seat_mask;
    // Kept apart from caps, and caps_mask stays 0, so the observer's offers never enter the
    // selection.
    gate->observer_caps = *caps;
    std::memcpy(gate->match_value, match_value, 32);
    copy_rules(gate, rules);
    return 1;
}

// Returns 1 for a packet of the gate's kinds even when it is ignored or refused, and 0 when the
// gate is not armed or the packet is another kind.
int np_host_gate_note(NpHostGate* gate, const NpHostGatePacket* packet, uint32_t from) {
    if (!gate || !gate->active || !packet) return 0;
    const NpHostGatePacket& p = *packet;
    if (p.kind != NP_HOST_GATE_PHC1 && p.kind != NP_HOST_GATE_PHS1 && p.kind != NP_HOST_GATE_PHE1)
        return 0;
    if (gate->error) return 1;
    // A peer may speak only for its own seat. The limit of 8 also bounds the shifts and array
    // indexes that use p.seat afterwards.
    if (from > 8 || from != p.seat) {
        refuse(gate, NP_HOST_GATE_INVALID);
        return 1;
    }
    if (int32_t(p.seat) == gate->local_seat || !(gate->seat_mask & (1u << p.seat))) return 1;
    if (p.kind == NP_HOST_GATE_PHE1) refuse(gate, NP_HOST_GATE_REMOTE_REJECTED);
    else if (p.kind == NP_HOST_GATE_PHS1) note_piece(gate, p);
    else note_chunk(gate, p);
    return 1;
}

int np_host_gate_packet(NpHostGate* gate, NpHostGatePacket* out) {
    if (!gate || !gate->active || !out || gate->observer) return 0;
    std::memset(out, 0, sizeof *out);
    out->seat = uint8_t(gate->local_seat);
    // A refused gate repeats its error on each call, so one lost packet does not leave the peers
    // waiting for their timeout.
    if (gate->error) {
        out->kind = NP_HOST_GATE_PHE1;
        out->w0 = uint32_t(gate->error);
        return 1;
    }
    const NpHostGateAssembly& a = gate->assembly[gate->local_seat];
    // With 9 chunks the cycle is 9 slots before selection and 13 after. Chunks stay in the cycle
    // because a peer may still lack some, and packets continue after the gate opens so that slower
    // peers receive the final confirmed mask.
    const uint32_t period = a.chunk_count + (gate->match.selected ? 4u : 0u);
    const uint32_t slot = gate->send_counter % period;
    ++gate->send_counter;
    if (slot < a.chunk_count) {
        const uint8_t* at = a.blob + 12u * slot;
        out->kind = NP_HOST_GATE_PHC1;
        out->index = uint8_t(slot);
        out->w0 = vessik_le32(at);
        out->w1 = vessik_le32(at + 4);
        out->w2 = vessik_le32(at + 8);
    } else {
        const uint32_t piece = slot - a.chunk_count;
        out->kind = NP_HOST_GATE_PHS1;
        out->index = uint8_t(piece);
        out->w0 = vessik_le32(gate->match.digest + 8 * piece);
        out->w1 = vessik_le32(gate->match.digest + 8 * piece + 4);
        out->w2 = gate->confirmed_mask;
    }
    return 1;
}

int np_host_gate_ready(const NpHostGate* gate) {
    if (!gate || gate->error) return 0;
    if (!gate->active) return 1;
    return gate_open(gate) ? 1 : 0;
}

void np_host_gate_deadline(NpHostGate* gate, uint32_t now_ms) {
    if (!gate || !gate->active || gate->error || gate_open(gate)) return;
    // The clock starts at the first call that finds the gate closed, not at arming, and progress
    // does not restart it.
    if (!gate->deadline_armed) {
        gate->deadline_armed = 1;
        gate->deadline_start_ms = now_ms;
        return;
    }
    const uint32_t limit = gate->observer ? kObserverDeadlineMs : kPlayerDeadlineMs;
    // The unsigned difference survives a wrap of the millisecond counter: from 0xFFFFFF00 to
    // 0x00000100 is 512 ms.
    if (uint32_t(now_ms - gate->deadline_start_ms) >= limit) refuse(gate, NP_HOST_GATE_TIMEOUT);
}

int np_host_gate_heard_all(const NpHostGate* gate) {
    if (!gate || !gate->active) return 0;
    for (uint32_t seat = 0; seat < 9; ++seat) {
        if (!(gate->seat_mask & (1u << seat)) || int32_t(seat) == gate->local_seat) continue;
        const NpHostGateAssembly& a = gate->assembly[seat];
        // One chunk or digest piece is enough to count as heard; a rejection packet leaves no
        // trace here.
        if (!a.chunk_mask && !a.piece_mask) return 0;
    }
    return 1;
}

const char* np_host_gate_error(const NpHostGate* gate) {
    if (!gate || gate->error < 0 || gate->error > NP_HOST_GATE_DEFERRED_OVERFLOW)
        return kErrorText[NP_HOST_GATE_INVALID];
    return kErrorText[gate->error];
}

int np_host_gate_defer(NpHostGate* gate, const NpHostDeferred* message) {
    // An unarmed gate has no seats to check against and nothing to hold back for.
    if (!gate || !message || !gate->active || gate->error) return 0;
    if (message->from > 8 || !(gate->seat_mask & (1u << message->from)) || message->kind > 6) {
        refuse(gate, NP_HOST_GATE_INVALID);
        return 0;
    }
    if (gate->deferred_count >= NP_HOST_GATE_DEFERRED) {
        // A full ring refuses the match instead of dropping a message.
        refuse(gate, NP_HOST_GATE_DEFERRED_OVERFLOW);
        return 0;
    }
    gate->deferred[(gate->deferred_head + gate->deferred_count) % NP_HOST_GATE_DEFERRED] = *message;
    ++gate->deferred_count;
    return 1;
}

int np_host_gate_take_deferred(NpHostGate* gate, NpHostDeferred* out) {
    if (!gate || !out || gate->error) return 0;
    // Held messages come out, oldest first, only once the gate is open; after an error they are
    // never handed out.
    if (gate->active && !gate_open(gate)) return 0;
    if (!gate->deferred_count) return 0;
    *out = gate->deferred[gate->deferred_head];
    gate->deferred_head = (gate->deferred_head + 1) % NP_HOST_GATE_DEFERRED;
    --gate->deferred_count;
    return 1;
}

}  // extern "C"
