// debug_bios_calls.cpp — the BIOS-call and unknown-dispatch records (debug_bios_calls.h).
#include "runtime/debug/debug_bios_calls.h"

#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/debug/debug_server.h"

namespace {

// Call n sits at n % kBiosCallRing until a call kBiosCallRing later overwrites it, and
// s_bioscall_seq is both the running total and the next n.
BiosCallRecord s_bioscall_ring[kBiosCallRing];
uint64_t s_bioscall_seq = 0;
BiosCallCount s_bioscall_unique[kBiosCallUnique];
int s_bioscall_unique_count = 0;

UnknownDispatchRecord s_unknown_ring[kUnknownRing];
uint64_t s_unknown_seq = 0;
UnknownDispatchCount s_unknown_unique[kUnknownUnique];
int s_unknown_unique_count = 0;

// Linear probing from a home slot: dropping the low two bits puts addresses 4 apart in
// neighbouring slots. A phys of 0 marks a free slot, so the first one met ends the search. With
// the table full, a new address goes uncounted.
void count_unknown(uint32_t phys) {
    for (uint32_t k = 0; k < kUnknownUnique; ++k) {
        UnknownDispatchCount& c = s_unknown_unique[((phys >> 2) + k) % kUnknownUnique];
        if (c.phys == phys) {
            ++c.count;
            return;
        }
        if (c.phys == 0) {
            c.phys = phys;
            c.count = 1;
            ++s_unknown_unique_count;
            return;
        }
    }
}

}  // namespace

extern "C" {

BiosCallCount* psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                   uint32_t a2, uint32_t a3, uint32_t ra) {
    const uint64_t n = s_bioscall_seq++;
    s_bioscall_ring[n % kBiosCallRing] = {n,  table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                                          uint32_t(frame_count_now()), uint8_t(psx_get_in_exception() ? 1 : 0)};
    // The product wraps at 32 bits; index 1 with table 0xB0 gives 0x9E3779B1 ^ 0x2C = 0x9E37799D.
    const uint32_t h = (index * 0x9E3779B1u) ^ (table >> 2);
    BiosCallCount* slot = nullptr;
    for (uint32_t k = 0; k < kBiosCallUnique; ++k) {
        slot = &s_bioscall_unique[(h + k) % kBiosCallUnique];
        // The count, not the key, marks a free slot, so table 0 or index 0 can still be a key.
        if (slot->count == 0) {
            *slot = {table, index, 1};
            ++s_bioscall_unique_count;
            return slot;
        }
        if (slot->table == table && slot->index == index) {
            ++slot->count;
            return slot;
        }
    }
    // Reached when other pairs fill the table: no count changes, and the result is the last slot
    // probed, which belongs to another pair.
    return slot;
}

uint64_t psx_bioscall_total(void) { return s_bioscall_seq; }
int psx_bioscall_unique(void) { return s_bioscall_unique_count; }
// Points into the live ring, so a later call can overwrite the record; its stored number tells
// which call it holds.
const BiosCallRecord* psx_bioscall_get(uint64_t n) { return &s_bioscall_ring[n % kBiosCallRing]; }
const BiosCallCount* psx_bioscall_counts(void) { return s_bioscall_unique; }

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    const uint64_t n = s_unknown_seq++;
    s_unknown_ring[n % kUnknownRing] = {n, addr, phys, ra, a0, a1, uint32_t(frame_count_now())};
    count_unknown(phys);
}

// Returns a copy, which later dispatches leave unchanged.
UnknownDispatchRecord crash_trace_unknown_get(uint32_t n) { return s_unknown_ring[n % kUnknownRing]; }
uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
int psx_unknown_dispatch_unique(void) { return s_unknown_unique_count; }
UnknownDispatchCount* psx_unknown_dispatch_counts(void) { return s_unknown_unique; }

// Rebuilds the counts from the ring alone, so dispatches already overwritten there drop out. With
// kUnknownRing + 5 recorded, the loop starts at n = 5; before the ring fills, it starts at 0.
void psx_unknown_dispatch_recount(void) {
    std::memset(s_unknown_unique, 0, sizeof s_unknown_unique);
    s_unknown_unique_count = 0;
    const uint64_t held = s_unknown_seq < kUnknownRing ? s_unknown_seq : kUnknownRing;
    for (uint64_t n = s_unknown_seq - held; n < s_unknown_seq; ++n) count_unknown(s_unknown_ring[n % kUnknownRing].phys);
}

void debug_server_log_call_entry_fn(uint32_t fn) { g_psx_last_fn_entry = fn; }
void debug_server_log_call_entry_cpu(void) {}

}  // extern "C"

namespace {
// The unknown-dispatch record, through the services record, in place before main runs.
[[maybe_unused]] const bool s_services_registered = [] {
    // The braces zero every member, so only the one assigned below is set.
    DebugServices s{};
    s.unknown_dispatch_record = psx_unknown_dispatch_record;
    debug_services_register(&s);
    return true;
}();
}  // namespace
