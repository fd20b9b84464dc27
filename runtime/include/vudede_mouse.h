// vudede_mouse.h — the local mouse policy records of the mod interface: a game module that lets
// the player drive port 1's right stick with the desktop mouse installs a VUDEdeMousePolicy and
// receives VUDEdeMouseEvent records; each frame it fills a VUDEdeMouseSample. Binary interface
// with modules built outside this program; every record starts with its size.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct VUDEdeMouseEvent {
    uint32_t struct_size;  // 32
    uint32_t kind;         // 0 reset, 1 capture, 2 motion, 3 hold begin, 4 hold end, 5 wheel
    uint64_t time_ns;      // SDL tick clock; 0 for reset and hold end
    double x, y;
};

struct VUDEdeMouseSample {
    uint32_t struct_size;  // 16
    uint32_t use;          // 1: x and y become port 1's right stick
    uint32_t x, y;         // 0..255
};

struct VUDEdeMousePolicy {
    uint32_t struct_size;  // 32
    uint32_t hold;         // hold control: 0 none, 1 right mouse button, 2 Left Alt
    int (*allow)(uint32_t buttons);
    void (*event)(const VUDEdeMouseEvent* event);
    void (*sample)(uint64_t now_ns, VUDEdeMouseSample* sample);
};

}  // extern "C"

static_assert(sizeof(VUDEdeMouseEvent) == 32 && sizeof(VUDEdeMouseSample) == 16 && sizeof(VUDEdeMousePolicy) == 32);
