// bios_layout.h — the fixed address layout of the built-in BIOS image, read from bios/layout.toml.
//
// One table names every address the BIOS code, the kernel and the shell rely on: function entries,
// data words, texts, call tables, the kernel's patch words and the no-code rows. From it the tool
// writes the guest linker script (one output section per function and datum at its address, kernel
// and shell linked at their run addresses and loaded into the image with AT()), the recompiler's
// region description, the address header the guest sources include and the rows the image test
// checks. After the link it checks that every placed routine fits its slot.
//
// Addresses in the table are physical entry numbers as the generated names carry them: ROM and
// shell 0x1FCxxxxx, kernel its RAM address 0x500..0x4B9F.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Where a row lives: the three code regions of the image, or plain ROM data outside them.
enum class BlRegion : uint8_t { Rom, Shell, Kernel, RomData };

enum class BlKind : uint8_t { Function, NoCode, Word, Byte, Text, Table, Reserve, Data };

struct BlRow {
    BlKind kind = BlKind::Function;
    uint32_t at = 0;           // physical entry number (see above)
    std::string sym;           // function: its symbol in the sources; empty = written later;
                               // data: the section .rodata.<sym> of the sources placed here
    bool far = false;          // function: body in free space, a jump at the entry
    bool restore = false;      // function: reloads a saved register set (its jr ends with the
                               // recompiler's state-restore escape)
    std::vector<uint32_t> jr_table;  // function: a table jump's jr (run address), then its targets
    bool hand_written = false; // function: its native form is written by hand beside the generated
                               // code; the generated body keeps the name psx_lle_<name>
    uint32_t value = 0;        // word, byte: the value; table: the fill value
    std::string value_sym;     // word: the run address of this function symbol instead of value
    bool code = false;         // word, table: the value is a guest code address
    std::string text;          // text: the bytes before the NUL
    std::string name;          // text, word, table: the name in the address header
    uint32_t count = 0;        // table: words
    std::string vector;        // table: the service vector whose routines it holds ("A0", "B0", ...)
    std::vector<std::string> entries;  // service table: per number, a linker value ("" = fill)
    std::vector<uint32_t> words;  // patch: the expected words (kind Word with several values)

    BlRegion region() const;
    uint32_t size() const;      // bytes the row itself holds (0 for a function before the link)
    uint32_t run() const;       // the address code uses while it runs
    uint32_t load() const;      // KSEG1 address of the row's bytes in the image
    uint32_t image_offset() const { return load() - 0xBFC00000u; }
};

struct BlLayout {
    std::vector<BlRow> rows;                              // ascending by (region, at)
    std::vector<std::pair<uint32_t, uint32_t>> patches;   // kernel RAM [start, end)
    uint32_t free_lo = 0, free_hi = 0;                    // free ROM for far bodies and helpers (image offsets)
    // Run addresses of routines a service table names that have no code yet: they get dispatch
    // rows that report an unknown dispatch, so every table word is a dispatch row.
    std::set<uint32_t> unwritten_services;

    // The first address after `row` that another row holds, or the end of the row's region; for
    // a routine, patch rows inside its slot do not bound it.
    uint32_t next_fixed(size_t index) const;
    const BlRow* function(const std::string& sym) const;
    // The routine whose slot holds this patch row (its code writes the expected words), or null.
    const BlRow* routine_holding(const BlRow& patch) const;
};

// Reads and checks the table: known keys only, every address inside its region, no two rows at
// one address, data that fits before the next fixed address; with service tables, the service
// list services.toml beside it (bl_parse_services). false with a message in err.
bool bl_read(const std::string& path, BlLayout& out, std::string& err);
bool bl_parse(const std::string& text, const std::string& origin, BlLayout& out, std::string& err);

// Fills the service tables (table rows with a `vector`) from the reviewed service list
// (bios/services.toml): per vector, rows { n = number, fn = routine, job = "what it does" }, the
// routine an fn row's entry address or a function symbol of the sources. Every number must lie in
// its table and appear once, every address must be a routine entry of the layout; numbers left
// out keep the table's fill. false with a message in err.
bool bl_parse_services(const std::string& text, const std::string& origin, BlLayout& l, std::string& err);

// The generated files (each a complete text).
std::string bl_linker_script(const BlLayout& l);
std::string bl_far_entries(const BlLayout& l);     // assembly: the jump at each far entry
std::string bl_recompiler_layout(const BlLayout& l);
std::string bl_address_header(const BlLayout& l);  // C and assembly
std::string bl_rows_header(const BlLayout& l);     // C++ rows for the tests

// One function symbol of the linked program.
struct BlSymbol {
    std::string name;
    uint32_t pc = 0, size = 0;
};

// Checks the link: every row with a symbol has that symbol at its run address (far rows: anywhere
// in free ROM), each fits before the next fixed address, and nothing lies in free ROM past its end.
// Each fault is one line "NAME: SIZE bytes at ADDRESS, room for ROOM" or similar in err.
bool bl_check(const BlLayout& l, const std::vector<BlSymbol>& symbols, std::string& err);
