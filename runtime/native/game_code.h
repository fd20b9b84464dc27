// game_code.h — the game's boot executable compiled ahead of time, as the RAM path runs it.
//
// A rebuilt program links the generated sources of its game (generated/game, psx_game_code.h); their
// record registers itself before main. The native route of the RAM path offers every PC to
// `psx_game_code_run` first, and the overlay loader's dispatch, its call hand-over and its candidate
// test ask `psx_game_code_dispatch` and `psx_game_code_has_row`, so the dispatcher's own table, its
// bounds and the order of its routes are untouched: the game's code is reached on a miss of the
// built-in table, like any code in RAM.
//
// A row runs only while RAM holds the instructions its function was compiled from: the function's
// body range goes to `psx_static_code_valid` (one cache per function) against the reference image
// the text image guard armed from the local executable. A function whose body in that reference
// differs from the bytes it was compiled from (the executable named by game.toml is another one)
// never runs natively; neither does any before a reference is armed, nor while PGXP tracks the CPU's
// values (the compiled functions do not feed it), nor an entry that a mod hooks or replaces, nor a
// function with a mod's instruction or memory-address hook in its body (the interpreter runs those).
// Whatever does not run here is interpreted from RAM, as before.
//
// Emulation thread only (registration runs in a static initialiser, before main).
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "psx_game_code.h"

struct PsxGameCodeStats {
    uint64_t dispatches;       // PCs offered that a row starts at
    uint64_t native;           // functions run natively
    uint64_t chained;          // of them, run right after the one before, without the dispatcher
    uint64_t blocked;          // refused: RAM does not hold the function's body
    uint64_t foreign_blocked;  // refused: the function differs from the armed reference
    uint64_t mod_hooked;       // left to the RAM path: a mod hooks or replaces the function there
    uint32_t functions;        // bodies of the registered record
    uint32_t foreign;          // of them, differing from the armed reference
};

extern "C" {

// Runs the game's native code for `pc` (a function's entry or resume point in the text's own
// segment, whose body RAM holds): 1 when it ran (the context holds the next PC), else 0.
int psx_game_code_dispatch(CPUState* ctx, uint32_t pc);
// The same for the RAM path's entry, which may go on from function to function while the next PC
// is another row that may run, up to a bound, as the interpreter chains its blocks: never past
// `stop_pc` (the return address of the dispatch call being run, 0 none), and never while one of the
// dispatcher's hooks or anything it must see (a call bail, an RFE escape, a thread switch) waits.
int psx_game_code_run(CPUState* ctx, uint32_t pc, uint32_t stop_pc);
// 1 when a row starts at the physical PC (whether or not it may run now).
int psx_game_code_has_row(uint32_t phys);
// The registered record, or null.
const PsxGameCodeImage* psx_game_code_image(void);
// The text image guard registered `size` reference bytes for `physical`: every function whose body
// there differs from what it was compiled from is marked foreign. Returns their count.
uint32_t psx_game_code_note_reference(const uint8_t* data, uint32_t physical, uint32_t size);
// Whether the code was made from the executable whose text (after its header) is `size` bytes at
// `data`: 1 yes, 0 no, -1 when there is no code or no text to compare. No side effect.
int psx_game_code_made_from(const uint8_t* data, uint32_t size);
// The mounted disc boots the executable `name`, whose text (after its header) is `size` bytes at
// `data` (null when the disc holds none): standard output says, once in the process, whether that
// is the executable the code was made from (its code runs natively) or not (it runs interpreted:
// only a function whose bytes RAM holds as they were compiled runs natively, as ever). Returns 1
// when the disc's executable is the code's own (or when there is no code, or no disc executable to
// compare).
int psx_game_code_note_disc_executable(const uint8_t* data, uint32_t size, const char* name);
void psx_game_code_get_stats(PsxGameCodeStats* out);
// Instructions the interpreter ran in runs that began inside the registered text (from its
// per-address table), for the share of the text's instructions that ran natively.
uint64_t psx_game_code_interpreted_insns(void);
// Forgets the record and every counter (tests).
void psx_game_code_test_reset(void);

}  // extern "C"
