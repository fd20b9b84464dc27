// game_program.h — what vessik-game finds in a capture: units of guest functions, each function with
// the words it was compiled from, its address ranges, their CRC and its resume points.
//
// Flow: gc_read_capture (game_capture.h) reads the snapshot; gf_discover turns every region into one
// unit per guest segment the code was entered in; the emitter (game_emit.h) writes a unit's C++ and
// its provenance manifest. Discovery never fails: a function it cannot compile is skipped with the
// reason, a region the snapshot got wrong is a failed unit with the reason.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/recompiler/game_capture.h"
#include "tools/recompiler/game_insn.h"
#include "tools/recompiler/game_sites.h"

inline constexpr int kGfMaxRanges = 16;  // the loader takes at most 16 ranges per function

struct GfFunction {
    uint32_t segment = 0;                   // segment bits of the entry
    uint32_t entry = 0;                     // physical entry
    std::set<uint32_t> starts;              // physical PCs run as instructions (not only as delay slots)
    std::set<uint32_t> words;               // every physical word it was compiled from
    std::set<uint32_t> labels;              // starts that code jumps to, and the resume points
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // physical start and length, ascending
    uint32_t crc = 0;                       // CRC-32 of the ranges' bytes in order
    std::string skipped;                    // why it is not compiled; empty when it is

    uint32_t address(uint32_t phys) const { return segment | phys; }
    bool has(uint32_t phys) const { return words.count(phys) != 0; }
    bool starts_at(uint32_t phys) const { return starts.count(phys) != 0; }
};

struct GfUnit {
    const GcRegion* region = nullptr;
    int segment = kGcKseg0;            // kGcKuseg, kGcKseg0 or kGcKseg1
    std::vector<GfFunction> functions; // compiled ones, ascending by entry
    std::vector<GfFunction> skipped;   // with their reasons
    std::string error;                 // non-empty: the unit failed (the region is bad)
    GsSites sites;                     // the game.toml site tables the code answers

    uint32_t segment_bits() const { return kGcSegmentBits[segment]; }
    // "", "seg-kuseg" or "seg-kseg1": the unit's folder below the code folder.
    const char* folder() const { return segment == kGcKuseg ? "seg-kuseg" : segment == kGcKseg1 ? "seg-kseg1" : ""; }
};

// Every unit of the capture: per region, one unit for each segment with an entry (a failed region
// gives one failed unit).
std::vector<GfUnit> gf_discover(const GcCapture& capture, const GsSites& sites);
