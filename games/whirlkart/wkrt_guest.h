// wkrt_guest.h — what Whirlkart's modules share: the five language builds and the guest viewport
// record their window sites load.
//
// Every module acts on the game's own code and data at fixed addresses that differ per build; each
// hook is guarded by the words its build has there, so only the running build's hooks ever fire.
// Guest memory is read and written through the mod guest interface only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

namespace wkrt {

// The language builds in the order of the modules' site tables.
enum Build : uint32_t { kEng, kFra, kGer, kIta, kSpa, kBuildCount };

inline constexpr uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

// Whether a guest pointer lies in cached main RAM (KSEG0, the 8 MiB window included).
inline constexpr bool in_kseg0_ram(uint32_t address) { return address >= 0x80000000u && address <= 0x80FFFFFFu; }

// The game's current viewport: six signed halfwords.
struct Viewport {
    int32_t x0, y0, x1, y1, width, height;
};
inline constexpr uint32_t kViewportX0 = 0, kViewportY0 = 2, kViewportX1 = 4, kViewportY1 = 6, kViewportWidth = 8,
                          kViewportHeight = 10;

Viewport read_viewport(uint32_t record);
// The viewport record a window site loads: the word at gp + `gp_offset`, or 0 when it does not point
// into RAM (the record is read only then, so a stray pointer never reaches a device).
uint32_t window_record(const CPUState* cpu, uint32_t gp_offset);
void write_viewport(uint32_t record, const Viewport& v);

// Whether a race was on screen within the last four VBlanks: both the widescreen shutter and the
// camera transitions follow the window sites, which run once per race frame.
inline bool race_recent(bool seen, uint32_t vblanks, uint32_t race_vblank) {
    return seen && vblanks - race_vblank <= 4;
}

}  // namespace wkrt
