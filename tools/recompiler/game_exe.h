// game_exe.h — the game's boot executable as the recompiler's input: its guest functions found
// without symbols.
//
// `gx_discover` walks the code from the executable's entry point and from every place a program
// can reach code by: call targets, the targets of a jump through a bounded table (a `jr` whose
// register was loaded from a table whose base and bound the code before it computes), text
// addresses built as constants (lui with addiu or ori) and words outside the code that point at
// the start of a function, and the entries of a training capture (code seen to run). Every
// function is one extent of consecutive code words starting at an entry and ending before the
// next entry or the first word control never reaches; a jump table's targets inside the extent are
// known to the function, so its switch stays inside it. Functions holding a site of game.toml that
// compiled code does not answer are left out: the interpreter runs them. What it finds becomes the
// BIOS recompiler's input (one Game region, the listing, the table jumps), which rc_analyse and
// rc_emit turn into the native functions and the tables of psx_game_code.h.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/config/ps1_exe.h"
#include "tools/recompiler/game_sites.h"
#include "tools/recompiler/program.h"

// Where an entry was found first.
enum class GxSource : uint8_t { EntryPoint, Call, Table, Constant, DataWord, Training, Split };

struct GxEntry {
    uint32_t pc = 0;  // run address
    GxSource source = GxSource::EntryPoint;
};

struct GxResult {
    RcInput input;                   // the image (the text), one Game region, functions, table jumps
    std::vector<GxEntry> entries;    // every entry found, ascending
    std::vector<std::string> skipped;  // "0xADDRESS reason" of each function left out
    uint32_t code_words = 0;         // words control can reach
    uint32_t tables = 0;             // jump tables found
};

// Finds the functions of `exe`. `training` holds run addresses seen entered (a capture), `sites`
// the game.toml sites (may be null). False with `err` when the executable has no code at its entry.
bool gx_discover(const Vessik::PS1Executable& exe, const std::set<uint32_t>& training, const GsSites* sites,
                 GxResult& out, std::string& err);

const char* gx_source_name(GxSource source);
