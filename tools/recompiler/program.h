// program.h — what the BIOS recompiler knows about one image: its code regions, its guest
// functions and, after analysis, every function's blocks, resume points and cycle charges.
//
// Flow: rc_read_layout (the region description) and rc_read_elf_functions / rc_read_listing (the
// function entries) fill an `RcInput`; rc_analyse turns it into an `RcProgram`; the emitter
// (emit.h) writes the C++ sources from that. Every reader returns false with a message in `err`
// (prefixed "vessik-bios: ") on bad input; nothing here aborts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/recompiler/mips_decode.h"

inline constexpr uint32_t kRcImageSize = 0x80000;     // a BIOS image is exactly 512 KiB
inline constexpr uint32_t kRcRomPhys = 0x1FC00000;    // physical address of image offset 0
inline constexpr uint32_t kRcRomKseg1 = 0xBFC00000;   // KSEG1 address of image offset 0

// Where a region's code runs, which fixes its address forms and its cycle rate.
enum class RcRegionKind : uint8_t {
    Rom,      // runs from the ROM at its KSEG1 address
    Payload,  // copied to RAM, keyed and named by its image address
    Kernel,   // copied to RAM, keyed and named by its RAM address
    Game,     // a game's executable in RAM: named and resumed by its run address, keyed physically
};

struct RcRegion {
    RcRegionKind kind = RcRegionKind::Rom;
    uint32_t image_offset = 0;  // first byte in the image
    uint32_t size = 0;          // bytes copied / run (code and the data that travels with it)
    uint32_t run_base = 0;      // guest address of image_offset while the code runs

    bool contains_pc(uint32_t pc) const { return pc - run_base < size; }
    uint32_t offset_of(uint32_t pc) const { return image_offset + (pc - run_base); }
    // Charge per instruction: ROM code is slower to fetch than RAM code.
    uint32_t cycles_per_insn() const { return kind == RcRegionKind::Rom ? 5 : 1; }
    // The number in a function's name: the physical entry (RAM address for the kernel, the run
    // address for a game).
    uint32_t name_of(uint32_t pc) const {
        if (kind == RcRegionKind::Game) return pc;
        return kind == RcRegionKind::Kernel ? (pc & 0x1FFFFFFF) : kRcRomPhys + offset_of(pc);
    }
    // The resume form: the KSEG1 address of the instruction's place in the image (a game's code:
    // its run address).
    uint32_t resume_of(uint32_t pc) const { return kind == RcRegionKind::Game ? pc : kRcRomKseg1 + offset_of(pc); }
    // Dispatch-table key of an entry or resume point at pc (the same number as name_of; a game's
    // code is keyed by its physical address, as the RAM path looks it up).
    uint32_t key_of(uint32_t pc) const { return kind == RcRegionKind::Game ? (pc & 0x1FFFFFFF) : name_of(pc); }
};

// The region description plus the few per-image facts that the translation needs.
struct RcLayout {
    std::vector<RcRegion> regions;
    std::vector<uint32_t> no_code;            // run PCs of entries without code (unknown dispatch)
    std::vector<std::pair<uint32_t, uint32_t>> patch_ranges;  // kernel RAM [start, end), sorted
    std::set<uint32_t> restore_state;         // function names whose jr ends with the state escape
    std::set<uint32_t> hand_written;          // function names whose native form is written by hand
    std::map<uint32_t, std::vector<uint32_t>> jr_tables;  // jr run PC -> its known in-function targets

    const RcRegion* region_of(uint32_t pc) const;
    const RcRegion* kernel() const;
    const RcRegion* payload() const;
};

// One function entry as the symbol table or the listing gives it.
struct RcFunctionEntry {
    uint32_t pc = 0;    // run address of the entry
    uint32_t size = 0;  // bytes of code, 0 = up to the next entry or the region end
    std::string name;   // symbol name, for comments only
};

struct RcInput {
    std::vector<uint8_t> image;
    RcLayout layout;
    std::vector<RcFunctionEntry> functions;
};

// One basic block of a function.
struct RcBlock {
    uint32_t start = 0;     // run PC of the leader
    uint32_t insns = 0;     // instructions, the delay slot of an ending transfer included
    uint32_t loads = 0;     // loads among them (lwl and lwr included)
    uint32_t charge = 0;    // k * insns + 2 * loads
    bool guarded = false;   // an instruction of a kernel patch range, compared before it runs
};

struct RcFunction {
    const RcRegion* region = nullptr;
    uint32_t start = 0;  // run PC of the entry
    uint32_t end = 0;    // run PC just past the code
    std::string symbol;
    std::vector<RcBlock> blocks;          // ascending by start; blocks[0] is the entry block
    std::set<uint32_t> resume_cases;      // run PCs the resume selection switches on
    std::set<uint32_t> stubs;             // run PCs that get a continuation stub and a row
    bool hand_written = false;
    bool restore_state = false;

    uint32_t name() const { return region->name_of(start); }
    bool contains(uint32_t pc) const { return pc >= start && pc < end; }
};

// One row of the generated dispatch table.
struct RcRow {
    uint32_t key = 0;
    std::string function;  // C symbol
    uint32_t body_start = 0, body_end = 0;  // the owning function's RAM extent (kernel rows)
    bool kernel = false;
};

struct RcProgram {
    const RcInput* input = nullptr;
    std::vector<RcFunction> functions;  // ascending by (region, start)
    std::vector<RcRow> rows;            // ascending by key, no duplicates
    std::string prefix = "VesBIOS";

    uint32_t word_at(const RcRegion& region, uint32_t pc) const;
    std::string func_symbol(const RcFunction& f) const;          // <prefix>_func_XXXXXXXX
    std::string body_symbol(const RcFunction& f) const;          // the generated body's symbol
    std::string stub_symbol(const RcFunction& f, uint32_t pc) const;
};

// Reads the region description (see the tool's usage text for its form).
bool rc_read_layout(const std::string& path, RcLayout& out, std::string& err);
bool rc_parse_layout(const std::string& text, const std::string& origin, RcLayout& out, std::string& err);
// Reads the function symbols (STT_FUNC) of a 32-bit little-endian MIPS ELF file.
bool rc_read_elf_functions(const std::string& path, std::vector<RcFunctionEntry>& out, std::string& err);
bool rc_parse_elf_functions(const std::vector<uint8_t>& bytes, const std::string& origin,
                            std::vector<RcFunctionEntry>& out, std::string& err);
// Reads a listing: one function a line, "ADDRESS [SIZE] [NAME]", hexadecimal, '#' comments.
bool rc_read_listing(const std::string& path, std::vector<RcFunctionEntry>& out, std::string& err);
bool rc_parse_listing(const std::string& text, const std::string& origin,
                      std::vector<RcFunctionEntry>& out, std::string& err);
// Reads a raw image; it must be exactly 512 KiB.
bool rc_read_image(const std::string& path, std::vector<uint8_t>& out, std::string& err);

// Finds function extents, leaders, blocks, charges, resume points and the table rows.
bool rc_analyse(const RcInput& input, const std::string& prefix, RcProgram& out, std::string& err);
