// frame_rings.h — the entries of the frame loop's two trace rings that the debug server lists: the
// present ring (one entry per presented frame) and the load-transition ring (one entry per frame
// whose load state changed). The frame loop owns and fills the rings and hands their readers to
// the debug server with its services.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPresentRingSize = 4096;
inline constexpr uint32_t kLoadTransitionRingSize = 512;

struct PresentRingRecord {
    uint32_t ws_frame;
    uint16_t width, height, present_width, nw_extra;
    uint8_t kind;      // 0 blank, 1 pinned 4:3, 2 native wide, 3 other
    uint8_t sub_kind;  // 1: a native-wide render fell back to the plain picture
    uint8_t ws_mode, ws_native;
    int32_t since_event;
    uint16_t counter_a, counter_b;
    uint8_t recent;
};

struct LoadTransitionRecord {
    uint32_t frame, ticks_ms;
    uint16_t data_reads;
    uint8_t read_active, loading, turbo;
};
