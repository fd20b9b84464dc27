// hvnt_session_profile.cpp — profile agreement: every seat reports its profiles and the host chooses
// one (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

namespace hvnt_session_internal {

// ---------------------------------------------------------------- profile agreement

namespace {

// Every seat runs this for itself once all expected records are in. The same records give the same
// choice and hash everywhere, which the confirmations then compare.
void profile_choose(HvntSession* s) {
    ProfileAgreement& a = s->prof;
    if (a.reported != a.expected || a.chosen_set) return;
    // Starts with all bits set, so each AND leaves only what the seats share. Caps of 1011 and
    // 0011 in binary leave 0011, and the choice is bit 1.
    uint32_t common = UINT32_MAX;
    for (int i = 0; i < kMaxSeats; ++i)
        if ((a.expected >> i) & 1u) common &= a.seat[i].caps;
    // Bit 0 is the baseline every seat must have; without it the agreement fails.
    if (!(common & 1u)) {
        a.failed = true;
        return;
    }
    uint32_t chosen = 0;
    // Stops above bit 0, so when only the baseline is shared `chosen` keeps its 0.
    for (int b = 31; b > 0; --b)
        if ((common >> b) & 1u) {
            chosen = uint32_t(b);
            break;
        }
    // Room for eight seats: 12 + 160 + 4 = 176 bytes. Two seats use 12 + 40 + 4 = 56, and only
    // those are hashed.
    uint8_t bytes[4 * 3 + kMaxSeats * 4 * 5 + 4];
    size_t n = 0;
    vessik_put_le32(bytes + n, a.profile_id), n += 4;
    vessik_put_le32(bytes + n, s->cfg.seats), n += 4;
    vessik_put_le32(bytes + n, a.expected), n += 4;
    for (int i = 0; i < kMaxSeats; ++i) {
        if (!((a.expected >> i) & 1u)) continue;
        const HvntSessionProfile& p = a.seat[i];
        // Fixed byte order and ascending seats keep the hash equal on every machine; changing
        // either breaks agreement with peers.
        for (uint32_t v : {uint32_t(i), p.word0, p.word1, p.caps, p.tag}) vessik_put_le32(bytes + n, v), n += 4;
    }
    vessik_put_le32(bytes + n, chosen), n += 4;
    a.chosen = chosen;
    a.hash = hvnt_checksum(bytes, n);
    a.chosen_set = true;
    a.confirmed = a.acked = 1u << s->cfg.local_seat;
    a.dirty = true;
}

}  // namespace

void profile_send(HvntSession* s) {
    ProfileAgreement& a = s->prof;
    if (s->state != 3 || !a.active || a.failed) return;
    // Sending goes on after this seat has its own answer, until every peer is known to have seen
    // its confirmation.
    if (!a.dirty && a.acked == a.expected) return;
    const uint64_t now = now_ms(s);
    // Unchanged data is repeated no sooner than 100 ms after the last send.
    if (!a.dirty && now - a.last_send_ms <= 99) return;
    const HvntSessionProfile& own = a.seat[s->cfg.local_seat];
    // The record is repeated even after the choice, because a peer may still lack it. The tag
    // travels as one byte, hence the limit of 255 in hvnt_session_profiles_begin.
    transmit_rb(s, hvnt_proto_encode_rb_sync(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                             s->cfg.session_id, s->wire_seat, a.profile_id,
                                             own.word0, own.word1, own.caps, uint8_t(own.tag), 7,
                                             0));
    if (a.chosen_set)
        transmit_rb(s, hvnt_proto_encode_rb_sync(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                 s->cfg.session_id, s->wire_seat, a.profile_id,
                                                 a.chosen, a.hash, a.confirmed, 0, 8, 0));
    a.dirty = false;
    a.last_send_ms = now;
}

void on_rb_sync(HvntSession* s, const HvntMsg& m) {
    ProfileAgreement& a = s->prof;
    const int t = m.seat;
    // Messages from seats outside the agreement are ignored, while a wrong id or flag from a
    // member below ends it for good.
    if (!a.active || a.failed || t >= s->cfg.seats || t == s->cfg.local_seat ||
        !((a.expected >> t) & 1u))
        return;
    if (m.w0 != a.profile_id || m.flags != 0) {
        a.failed = true;
        return;
    }
    if (m.kind == 7) {
        const HvntSessionProfile p{m.w1, m.w2, m.w3, m.seat_byte};
        if (!(p.caps & 1u)) {
            a.failed = true;
            return;
        }
        // Repeats are normal because records are resent, but a seat may not change its record.
        if ((a.reported >> t) & 1u) {
            const HvntSessionProfile& q = a.seat[t];
            if (q.word0 != p.word0 || q.word1 != p.word1 || q.caps != p.caps || q.tag != p.tag)
                a.failed = true;
            return;
        }
        a.seat[t] = p;
        a.reported |= 1u << t;
        profile_choose(s);
        return;
    }
    if (a.reported != a.expected) return;  // confirmations before every record are resent later
    // The sender must include itself and name no seat outside `expected`. With seats 0 and 1
    // expected, seat 1 may send binary 10 and later 11; 101 fails.
    if (m.w1 == a.chosen && m.w2 == a.hash && m.seat_byte == 0 && ((m.w3 >> t) & 1u) &&
        (m.w3 & ~a.expected) == 0) {
        if (!((a.confirmed >> t) & 1u)) {
            a.confirmed |= 1u << t;
            // Sends the updated mask promptly, so the peer learns that its confirmation arrived.
            a.dirty = true;
        }
        if ((m.w3 >> s->cfg.local_seat) & 1u) a.acked |= 1u << t;
    } else {
        a.failed = true;
    }
}

}  // namespace hvnt_session_internal

// ================================================================ profile agreement

int hvnt_session_profiles_begin(HvntSession* s, uint32_t profile_id,
                                const HvntSessionProfile* profile) {
    // Must be called before the link comes up, in state 0 and at tick 0, and only once, since an
    // active agreement is refused.
    if (!s || !profile || profile_id == 0 || !(profile->caps & 1u) || profile->tag >= 256 ||
        s->is_observer || s->prof.active || s->cfg.local_seat > 7 ||
        !in_mask(s, s->cfg.local_seat) || s->state != 0 || s->sim_tick != 0)
        return -1;
    ProfileAgreement& a = s->prof;
    a.active = true;
    a.profile_id = profile_id;
    a.expected = s->mask & 0xFFu;
    a.seat[s->cfg.local_seat] = *profile;
    a.reported = 1u << s->cfg.local_seat;
    a.dirty = true;
    // When this is the only occupied seat, the choice is made here and the status is already 1.
    profile_choose(s);
    return 0;
}

int hvnt_session_profiles_status(const HvntSession* s, uint32_t* chosen, uint32_t* hash) {
    if (!s || !s->prof.active || s->prof.failed) return -1;
    // Returning 1 does not mean the peers are finished; the pump must keep running so that they
    // receive this seat's confirmation.
    if (s->prof.confirmed != s->prof.expected) return 0;
    HVNT_OUT(chosen, s->prof.chosen);
    HVNT_OUT(hash, s->prof.hash);
    return 1;
}

int hvnt_session_profiles_peer(const HvntSession* s, int seat, HvntSessionProfile* out) {
    // Works for the local seat as well, and before the agreement is complete.
    if (!s || seat < 0 || seat >= kMaxSeats || !((s->prof.reported >> seat) & 1u)) return 0;
    HVNT_OUT(out, s->prof.seat[seat]);
    return 1;
}
