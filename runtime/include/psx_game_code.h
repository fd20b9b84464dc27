// psx_game_code.h — the game's boot executable compiled ahead of time: the record its generated
// tables hand to the runtime.
//
// `vessik-game --exe` translates the boot executable into native guest functions (one per guest
// function, one continuation stub per resume point, each named by its run address) and writes,
// besides them, one `PsxGameCodeImage`: the dispatch rows sorted by physical address, the function
// each row enters, every function's body (the physical range its code was compiled from, with the
// CRC-32 of those bytes) and the identity of the executable. The tables file registers the record
// from a static initialiser, so that linking the generated sources into the program is all it takes.
// The runtime enters a function only while RAM holds the bytes it was compiled from (see
// runtime/native/game_code.h).
#pragma once

#include <stdint.h>

#include "psx_bios_backend.h"

extern "C" {

inline constexpr uint32_t kPsxGameCodeVersion = 1;

// The guest bytes one native function was compiled from.
struct PsxGameCodeBody {
    uint32_t start;   // physical address of the first byte
    uint32_t length;  // bytes
    uint32_t crc32;   // CRC-32 of those bytes in the executable
};

struct PsxGameCodeImage {
    uint32_t size;     // sizeof(PsxGameCodeImage)
    uint32_t version;  // kPsxGameCodeVersion
    const PsxDispatchEntry* rows;  // ascending by key (physical address), no repeats
    uint32_t row_count;
    const uint32_t* row_body;      // for each row: the index of its function's body
    const PsxGameCodeBody* bodies;
    uint32_t body_count;
    uint32_t text_address;  // where the executable's text is loaded (its header's address)
    uint32_t text_size;     // bytes of text
    uint32_t text_crc32;    // CRC-32 of the text
    const char* exe_name;   // the file name the code was generated from
};

// Called by the generated tables' static initialiser; 0 when the record is refused (another
// version, or a second record).
int psx_game_code_register(const PsxGameCodeImage* image);

// Guest instructions run by the generated game functions: every block counts itself on entry in
// its function's view, which adds the count here whenever it closes and when the route ends.
extern uint64_t g_psx_game_code_insns;

// What a generated game function saw of the runtime's modes when it left after a block-end check
// (PsxGenView, runtime/core/generated_code.h), for the function the route runs right after it to
// start from; closed (all unseen) otherwise. The route closes it whenever anything else may have run
// in between, and each function closes it on entry, so that a way out that does not set it (a trap,
// a system call) leaves it closed.
extern struct PsxGenView g_psx_game_code_view;

}  // extern "C"
