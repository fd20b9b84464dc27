// debug_bios_calls.h — records of guest control transfers the execution core hands to the
// diagnostics: BIOS vector calls a caller reports, and dispatches to guest addresses without code.
// Each keeps a ring of the latest 65,536 events and a table of distinct keys with hit counts; the
// crash trace reads the unknown-dispatch ring, the debug server both.
#pragma once

#include <cstdint>

extern "C" {

struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func;
    uint32_t a0, a1, a2, a3, ra;
    uint32_t current_func;
    uint32_t frame;
    uint8_t in_exc;
};
struct BiosCallCount {
    uint32_t table, index;
    uint64_t count;
};
struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
};
struct UnknownDispatchCount {
    uint32_t phys;
    uint64_t count;
};
inline constexpr uint32_t kBiosCallRing = 65536;
inline constexpr uint32_t kBiosCallUnique = 2048;
inline constexpr uint32_t kUnknownRing = 65536;
inline constexpr uint32_t kUnknownUnique = 1024;

// Appends a record and counts (table, index); the count slot of the key (the last slot probed when
// the table is full).
BiosCallCount* psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                   uint32_t a2, uint32_t a3, uint32_t ra);
uint64_t psx_bioscall_total(void);
int psx_bioscall_unique(void);
const BiosCallRecord* psx_bioscall_get(uint64_t n);
const BiosCallCount* psx_bioscall_counts(void);

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
UnknownDispatchRecord crash_trace_unknown_get(uint32_t n);
uint64_t crash_trace_unknown_seq_get(void);
int psx_unknown_dispatch_unique(void);
UnknownDispatchCount* psx_unknown_dispatch_counts(void);
// Empties the count table and counts again the records the ring still holds.
void psx_unknown_dispatch_recount(void);

// Stores fn as the last function entered (g_psx_last_fn_entry, generated_code.h).
void debug_server_log_call_entry_fn(uint32_t fn);
void debug_server_log_call_entry_cpu(void);

}  // extern "C"
