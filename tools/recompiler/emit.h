// emit.h — the C++ writer of the BIOS recompiler.
//
// From an analysed `RcProgram` it writes: one header declaring every generated function, stub and
// no-code entry; the generated functions spread over a fixed number of source files (balanced by
// instruction count, in address order, so that each compiles quickly); one file of continuation
// stubs and no-code entries; and one file with the five tables (`dispatch_table`, the kernel
// bodies, the patch ranges, the image record and the backend record). Called by the tool's main
// and by the tests, which compile what it writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/recompiler/program.h"

// The runtime entries a game's function calls where game.toml names it (none for a BIOS).
struct RcGameCalls {
    // Data-shard routines: physical entry -> the key they are recorded under (the listed address).
    // Each calls psx_datashard_enter at its entry and psx_datashard_ret at its returns.
    std::map<uint32_t, uint32_t> data_shards;
    // The vertical-sync query routine (0: none) and its data words: it tries the replacement first.
    uint32_t vsync_func = 0, vsync_counter = 0, vsync_gpustat_ptr = 0, vsync_timer1_ptr = 0, vsync_timer1_cache = 0;
};

struct RcEmitOptions {
    std::string contract_header = "runtime/core/generated_code.h";  // runtime side of the contract
    std::string label = "VESBIOS";     // image_id of the image record
    bool bundled = true;               // the image is compiled into the program
    unsigned function_files = 16;      // <prefix>_funcs_00.cpp .. (some may hold nothing)
    std::string origin;                // named in the opening comment of every file
    // A BIOS module: the dispatch functions and exports come from the module contract header
    // (PSX_BIOS_MODULE_DEFINE), which also supplies the clock's services.
    bool module = false;
    // A game's executable (its regions are Game regions): the header and the tables are the game's
    // (psx_game_code.h: the dispatch rows, each row's function body and the record that registers
    // them), and every block counts its instructions.
    bool game = false;
    std::string game_exe_name;  // the executable's file name, for the record
    RcGameCalls calls;          // a game's: the routines game.toml names
};

struct RcEmittedFile {
    std::string name;
    std::string text;
};

// Writes every file into `out` (names without a folder).
void rc_emit(const RcProgram& program, const RcEmitOptions& options, std::vector<RcEmittedFile>& out);
// The native function of one guest function (used by rc_emit, and by tests that look at one), as
// the files of `options` hold it.
std::string rc_emit_function(const RcProgram& program, const RcFunction& function, const RcEmitOptions& options = {});
// Writes the files into a folder, replacing a file only when its text changed (so a rebuild
// after an unchanged generation recompiles nothing).
bool rc_write_files(const std::string& folder, const std::vector<RcEmittedFile>& files, std::string& err);
