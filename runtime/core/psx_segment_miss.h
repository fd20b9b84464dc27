// psx_segment_miss.h — log of dispatches that reached a native function through another address
// segment (KUSEG, KSEG0, KSEG1) than the one it lives in. The dispatcher records; the debug server
// and the crash trace read. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

struct PsxSegmentMissRecord {
    uint64_t seq;
    uint32_t pc;
    uint32_t home;
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind;  // 0 "game", 1 "bios"
};

typedef int (*PsxSegmentLookupFn)(uint32_t address);

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t pc, PsxSegmentLookupFn lookup);
uint32_t psx_segment_miss_note(uint32_t pc, PsxSegmentLookupFn lookup, uint32_t ra, uint32_t sp,
                               uint32_t frame);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMissRecord* out, uint32_t index);
const char* psx_segment_miss_kind_name(int kind);
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                                  uint32_t n);
void psx_segment_miss_reset(void);

}  // extern "C"
