// game_capture.h — the overlay capture snapshot as vessik-game reads it.
//
// A snapshot file ("vessik overlay capture v3", written by the runtime's capture store) is a JSON
// array of regions: a KSEG0 load address, the RAM bytes in Base64 (with up to four guard bytes after
// the region), and the evidence of the guest code that ran there: the words the interpreter
// executed and the words the dispatcher entered, with the segments they were entered in.
//
// `gc_parse_capture` checks the file as a whole (JSON syntax, Base64, the keys and their types) and
// then every region on its own: a region outside the 8 MiB that compiled code may cover, or evidence
// outside its region, makes that region a failed unit while the others are read. Nothing here
// aborts; every failure is a result with a message.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Guest segments in the order the snapshot lists them (kuseg, kseg0, kseg1).
enum GcSegment : int { kGcKuseg = 0, kGcKseg0 = 1, kGcKseg1 = 2 };
inline constexpr uint32_t kGcSegmentBits[3] = {0x00000000u, 0x80000000u, 0xA0000000u};
inline constexpr const char* kGcSegmentNames[3] = {"kuseg", "kseg0", "kseg1"};

struct GcRegion {
    uint32_t phys = 0;              // physical address of the first byte
    uint32_t code_size = 0;         // bytes of the region, guard excluded
    std::vector<uint8_t> bytes;     // code_size plus the guard bytes
    std::set<uint32_t> executed;    // physical addresses of executed words
    std::set<uint32_t> entries[3];  // physical addresses entered, per segment
    std::string error;              // non-empty: the region is a failed unit, for this reason

    bool contains(uint32_t phys_addr) const { return phys_addr - phys < code_size; }
    // The word at a physical address inside the region or its guard; 0 beyond.
    uint32_t word(uint32_t phys_addr) const;
};

struct GcCapture {
    std::vector<GcRegion> regions;  // in file order
};

// Parses snapshot text. False (with `err`) when the file as a whole is unusable.
bool gc_parse_capture(const std::string& text, GcCapture& out, std::string& err);
// Reads and parses a snapshot file; an unreadable file says so in `err` and sets `unreadable`.
bool gc_read_capture(const std::string& path, GcCapture& out, std::string& err, bool& unreadable);
// The region base the dispatcher computes for code in the game's overlay region (from `floor`, a
// physical RAM offset, up; 0 for floor 0): every page from the floor's up counts as written, so its
// walk down the written pages ends at the floor's page when that page is written too (the floor on
// a page boundary, or code in that page that ran interpreted, as the capture's executed words
// show), else at the page after it.
uint32_t gc_overlay_region_base(const GcCapture& capture, uint32_t floor);
// Standard Base64 (RFC 4648, '=' padding, no line breaks). False on any other character or length.
bool gc_base64_decode(const std::string& text, std::vector<uint8_t>& out);
