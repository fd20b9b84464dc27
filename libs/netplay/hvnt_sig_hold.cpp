// hvnt_sig_hold.cpp — the held-signal queue of the host ICE hub (see hvnt_sig_hold.h).
#include "libs/netplay/hvnt_sig_hold.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps ICE signals per player in a fixed table of slots until the caller drops, clears or expires
// them. A slot is in use exactly while its records pointer is set, and push, count, get and drop
// reach it through the same lookup by id. That lookup compares at most 63 characters, as many as
// push stores, so a longer id still finds its slot. A record pointer from get is good only until
// that slot is freed.
HvntSigHoldSlot* find_slot(HvntSigHold* q, const char* id) {
    if (!q || !id || !*id) return nullptr;
    for (HvntSigHoldSlot& s : q->slots)
        if (s.records && std::strncmp(s.player_id, id, HVNT_SIG_HOLD_ID - 1) == 0) return &s;
    return nullptr;
}

const HvntSigHoldSlot* find_slot(const HvntSigHold* q, const char* id) {
    return find_slot(const_cast<HvntSigHold*>(q), id);
}

void free_slot(HvntSigHoldSlot* s) {
    std::free(s->records);
    // Zeroing also nulls the records pointer, which is what makes the slot free for the next
    // player.
    std::memset(s, 0, sizeof *s);
}

}  // namespace

extern "C" {

int hvnt_sig_hold_push(HvntSigHold* q, const char* id, int32_t seat, const HvntIceSignal* signal,
                       uint64_t now_ms) {
    if (!q || !signal || !id || !*id) return -1;
    HvntSigHoldSlot* s = find_slot(q, id);
    if (!s) {
        for (HvntSigHoldSlot& free_one : q->slots) {
            if (!free_one.records) {
                s = &free_one;
                break;
            }
        }
        if (!s) {
            ++q->dropped;
            return -1;
        }
        s->records = static_cast<HvntSigHoldRecord*>(
            std::calloc(HVNT_SIG_HOLD_PER_PLAYER, sizeof(HvntSigHoldRecord)));
        // The pointer is still null here, so the slot stays free and nothing has to be undone.
        if (!s->records) {
            ++q->dropped;
            return -1;
        }
        std::snprintf(s->player_id, sizeof s->player_id, "%s", id);
        s->count = 0;
        s->first_held_ms = now_ms;
    } else if (s->count >= HVNT_SIG_HOLD_PER_PLAYER) {
        ++q->dropped;
        return -1;
    }
    HvntSigHoldRecord& r = s->records[s->count++];
    r.signal = *signal;
    r.signal.text[HVNT_ICE_SIGNAL_TEXT - 1] = '\0';
    r.seat = seat;
    return 0;
}

int hvnt_sig_hold_count(const HvntSigHold* q, const char* id) {
    const HvntSigHoldSlot* s = find_slot(q, id);
    return s ? s->count : 0;
}

const HvntSigHoldRecord* hvnt_sig_hold_get(const HvntSigHold* q, const char* id, int index) {
    const HvntSigHoldSlot* s = find_slot(q, id);
    if (!s || index < 0 || index >= s->count) return nullptr;
    return &s->records[index];
}

void hvnt_sig_hold_drop(HvntSigHold* q, const char* id) {
    if (HvntSigHoldSlot* s = find_slot(q, id)) free_slot(s);
}

void hvnt_sig_hold_clear(HvntSigHold* q) {
    if (!q) return;
    for (HvntSigHoldSlot& s : q->slots)
        if (s.records) free_slot(&s);
}

void hvnt_sig_hold_expire(HvntSigHold* q, uint64_t now_ms, uint64_t max_age_ms) {
    if (!q) return;
    // The first comparison keeps the unsigned subtraction from wrapping when the clock reads
    // earlier than the hold time. Held at 1000 with a maximum of 5000, a slot survives 6000 and
    // goes at 6001.
    for (HvntSigHoldSlot& s : q->slots)
        if (s.records && now_ms > s.first_held_ms && now_ms - s.first_held_ms > max_age_ms)
            free_slot(&s);
}

}  // extern "C"
