// event_ring.h — the runtime's event ring: why an interrupt reached the guest when it did, in cycle
// order. The interrupt check, the scheduled-event service, DMA, the GPU status read, the CD-ROM,
// the root counters and the SIO port append small records; the debug server lists them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Kinds: 1 IRQ_DELIVER (aux: resume PC), 2 IRQ_GATE (detail: reason), 3 ISTAT_RAISE (detail: line),
// 4 ISTAT_CHANGE, 5 DMA_KICK, 6 DMA_DONE, 7 MODE, 8 DMA_SCHED (detail: channel, aux: CHCR),
// 9 ENQ and 10 DEQ (detail: event source, aux: the device's value).
struct EventRingEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;    // last store PC
    uint32_t func;  // function running
    uint32_t ovl;   // native overlay call in progress, 0 when none
    uint32_t istat, imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;  // 1 static, 2 native overlay, 3 interpreter
    uint8_t detail;
};
inline constexpr uint32_t kEventRingSize = 65536;

// Append a record; both return the mode stored.
uint8_t event_ring_record(uint16_t kind, uint8_t detail);
uint8_t event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux);
void event_ring_clear(void);
uint64_t event_ring_total(void);
// Record n (the caller keeps n within the last kEventRingSize records).
const EventRingEntry* event_ring_entry(uint64_t n);
// The held records, oldest first, as a JSON array in `path` ("event_ring.json" when null); the
// number written, or -1 when the file cannot be created.
int event_ring_dump_file(const char* path);
// {"total":N,"events":[...]} with the last n records (n <= 0: 256), stopping 600 bytes before the
// end of the buffer; returns the length.
int event_ring_dump_json(char* buffer, size_t size, int n);
const char* event_ring_kind_name(uint32_t kind);
const char* event_ring_mode_name(uint32_t mode);

}  // extern "C"
