// game_emit.h — the C++ and the provenance manifest of one unit of captured game code.
//
// The C++ compiles against the module contract (runtime/include/psx_overlay_module.h) and nothing
// else; one `func_XXXXXXXX` per function, each a faithful replay of what the interpreter does for
// its words (see game_emit.cpp). The manifest lists every function with its ranges and their CRC in
// the form the overlay loader reads. Called by vessik-game's main and by the tests.
#pragma once

#include <cstdint>
#include <string>

#include "tools/recompiler/game_program.h"

struct GeOptions {
    std::string origin;    // named in the opening comment (the capture file)
    std::string build_id;  // the recompiler's build identity: a manifest comment and part of the pair id
    // The region base the dispatcher computes for the game's overlay region (gc_overlay_region_base;
    // 0 unknown): it looks a module of code there up by it, so units of regions from it up are named
    // by it.
    uint32_t overlay_base = 0;
};

struct GeUnitText {
    std::string name;      // "RRRRRRRR_CCCCCCCC": region (as the dispatcher computes it) and name CRC
    std::string source;    // the C++
    std::string manifest;  // the .ranges text
    uint64_t pair_id = 0;
};

// The unit's texts; the unit must not be a failed one and must hold at least one function.
GeUnitText ge_emit_unit(const GfUnit& unit, const GeOptions& options);
// The C++ of one function (for tests that look at one).
std::string ge_emit_function(const GfUnit& unit, const GfFunction& function);
