// event_ring.cpp — the event ring (event_ring.h): a fixed static ring written by plain stores on
// the emulation thread; no lock, no allocation.
#include "runtime/core/event_ring.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/debug_services.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"

namespace {

// Record n lives in slot n & (kEventRingSize - 1). The mask equals a modulo only because the size
// is a power of two; with 65536 slots, record 65536 overwrites record 0.
EventRingEntry s_ring[kEventRingSize];
// Both the number the next record gets and the count of records made since the last clear.
uint64_t s_seq = 0;

// Returns the length snprintf wanted, which the JSON dump adds to its position, so callers must
// offer room for the longest record (under 300 characters).
int format_entry(char* out, size_t size, const EventRingEntry& e) {
    return std::snprintf(out, size,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                         "\"detail\":%u,\"aux\":\"0x%08X\"}",
                         (unsigned long long)e.seq, (unsigned long long)e.cycle, event_ring_kind_name(e.kind),
                         event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask, unsigned(e.detail), e.aux);
}

}  // namespace

extern "C" {

uint8_t event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux) {
    const uint64_t n = s_seq++;
    EventRingEntry& e = s_ring[n & (kEventRingSize - 1)];
    const uint32_t ovl = g_debug_services.overlay_in_progress();
    // An overlay call in progress wins over an active interpreter, and static code is what
    // remains. Zero is never stored, so a cleared slot reads back as UNKNOWN.
    const uint8_t mode = ovl ? 2 : dirty_ram_interp_is_active() ? 3 : 1;
    e.seq = n;
    e.cycle = psx_get_cycle_count();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = ovl;
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = aux;
    e.kind = kind;
    e.mode = mode;
    e.detail = detail;
    return mode;
}

uint8_t event_ring_record(uint16_t kind, uint8_t detail) { return event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) {
    // Numbering restarts too, so the next record is number 0 in slot 0 and the dumps don't list
    // zeroed slots.
    s_seq = 0;
    std::memset(s_ring, 0, sizeof s_ring);
}

uint64_t event_ring_total(void) { return s_seq; }
const EventRingEntry* event_ring_entry(uint64_t n) { return &s_ring[n & (kEventRingSize - 1)]; }

const char* event_ring_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE",  "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                         "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",         "DEQ"};
    // The index is the kind number, so the table's order must follow the kinds; 11 and above give
    // NONE instead of reading past the end.
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "NONE";
}

const char* event_ring_mode_name(uint32_t mode) {
    switch (mode) {
    case 1: return "STATIC";
    case 2: return "NATIVE_OVERLAY";
    case 3: return "INTERP";
    default: return "UNKNOWN";
    }
}

int event_ring_dump_file(const char* path) {
    FILE* f = std::fopen(path ? path : "event_ring.json", "w");
    if (!f) return -1;
    const uint64_t total = s_seq;
    // With 70000 records made, the oldest still held is 70000 - 65536 = 4464.
    const uint64_t first = total > kEventRingSize ? total - kEventRingSize : 0;
    char line[512];
    std::fputs("[", f);
    int written = 0;
    for (uint64_t n = first; n < total; ++n, ++written) {
        format_entry(line, sizeof line, *event_ring_entry(n));
        std::fprintf(f, "%s%s", n == first ? "" : ",\n", line);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return written;
}

int event_ring_dump_json(char* buffer, size_t size, int n) {
    // The minimum size keeps size - 600 below from wrapping around and leaves room for the opening
    // text, which is written before any bounds test.
    if (!buffer || size < 700) return 0;
    if (n <= 0) n = 256;
    const uint64_t total = s_seq;
    uint64_t count = uint64_t(n);
    if (count > total) count = total;
    if (count > kEventRingSize) count = kEventRingSize;
    size_t pos = size_t(std::snprintf(buffer, size, "{\"total\":%llu,\"events\":[", (unsigned long long)total));
    // Testing before each record leaves at least 600 bytes for a comma, the record and the closing
    // brackets. Records go oldest first: with 1000 made and n = 256 the list starts at 744, and a
    // short buffer drops the newest.
    for (uint64_t k = 0; k < count && pos < size - 600; ++k) {
        if (k) buffer[pos++] = ',';
        pos += size_t(format_entry(buffer + pos, size - pos, *event_ring_entry(total - count + k)));
    }
    pos += size_t(std::snprintf(buffer + pos, size - pos, "]}"));
    return int(pos);
}

}  // extern "C"
