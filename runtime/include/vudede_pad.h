// vudede_pad.h — the pad records of the mod interface (VUDEde*), handed in by mods and game modules.
//
// Each record starts with its size and is refused when the size does not match. Buttons are
// active-low 16-bit words (0xFFFF = nothing pressed); axes are 0..255 with 0x80 as centre; pad types
// are 0..3. The layouts are a binary interface with modules built outside this program.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A controller source's state for one frame (7 u32).
struct VUDEdeControllerState {
    uint32_t struct_size;  // 28
    uint32_t buttons;      // <= 0xFFFF
    uint32_t lx, ly, rx, ry;
    uint32_t analog;       // 0 or 1; 0 centres the axes
};

// The pad frame the host assembled, as a pad transform sees it (11 u32).
struct VUDEdePadFrame {
    uint32_t struct_size;  // 44
    uint32_t player;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
    uint32_t pad_type;     // 0..3
    uint32_t extra_flags;  // bit 3: the input came from a mod controller source
    uint32_t extra1, extra2;
};

// A pad transform's result (10 u32).
struct VUDEdePadOutput {
    uint32_t struct_size;  // 40
    uint32_t buttons;
    uint32_t pad_type;
    uint32_t lx, ly, rx, ry;
    uint32_t extra0, extra1, extra2;
};

struct VUDEdePadTransform;
// Fills out (which starts as the previous output or the frame); nonzero when out holds a result.
typedef int (*VUDEdePadTransformFn)(const VUDEdePadFrame* frame, VUDEdePadOutput* out,
                                    const VUDEdePadTransform* reg, uint32_t player);

// The registration of a pad transform (24 bytes).
struct VUDEdePadTransform {
    uint32_t struct_size;    // 24
    uint32_t allowed_types;  // mask over pad types 0..3, 1..15
    uint32_t initial_type;   // 0..3, its bit set in allowed_types
    uint32_t reserved;
    VUDEdePadTransformFn callback;
};

enum : uint32_t {
    VUDEDE_PAD_EXTRA_FROM_SOURCE = 0x8,
};

}  // extern "C"

static_assert(sizeof(VUDEdeControllerState) == 28 && sizeof(VUDEdePadFrame) == 44 && sizeof(VUDEdePadOutput) == 40);
static_assert(sizeof(VUDEdePadTransform) == 24 && offsetof(VUDEdePadTransform, callback) == 16);
