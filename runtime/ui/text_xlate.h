// text_xlate.h — in-game text translation.
//
// Translation tables (TOML files in the "translations" folder beside the program) map text the game
// keeps in its double-byte encoding to translations written in UTF-8. While the game runs, the
// dispatch hook redirects call arguments that point at a known text to an encoded copy below the
// guest stack, rewrites fixed messages and labels in RAM, and the GPU's upload notice patches VRAM
// pixels that the tables replace. Optionally, untranslated text the game passes around is captured
// into an inventory that the debug answer lists.
//
// Environment: PSX_LANG (the language, overriding what callers pass), PSX_XLATE_CAPTURE ("1" on,
// "0" off), PSX_XLATE_LE (low byte first for redirected copies), PSX_XLATE_ALLOW_NUL (also redirect
// NUL-terminated records that hold control bytes). Every entry point runs on the emulation thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/dispatcher.h"  // the hook's two switches, xlate::g_capture_on and g_apply_armed


// Whether the per-dispatch hook has anything to do: the dispatcher calls it only then.
inline bool text_xlate_dispatch_armed() {
    return xlate::g_capture_on.load(std::memory_order_relaxed) || xlate::g_apply_armed.load(std::memory_order_relaxed);
}

extern "C" {

// Chooses the language (PSX_LANG wins, else lang when non-empty), sets the folder to
// dir/"translations" when dir is non-empty and loads the tables. Either argument may be null.
void text_xlate_init(const char* dir, const char* lang);
// Switches to another language and reloads; the current language again does nothing.
void text_xlate_set_language(const char* lang);
// The per-dispatch hook: examines a0..a3 and runs the periodic in-place passes.
void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc);
// After a CPU-to-VRAM upload of the rectangle: applies the patches that lie wholly inside it.
void text_xlate_vram_upload(int x, int y, int w, int h);
// The VRAM the patches compare and write, which the GPU registers at start-up; unset (no GPU), no
// patch applies.
struct TextXlateVram {
    uint16_t (*read)(int x, int y);
    void (*write)(int x, int y, uint16_t pixel);
};
extern TextXlateVram g_text_xlate_vram;
// The debug answer for "stats" (cmd null), "reload", "vpatch", "glyph", "todo" or anything else
// (every captured text). Writes at most size characters including the terminating zero and
// returns the number written before it.
int text_xlate_debug_json(const char* cmd, char* buf, int size);

}  // extern "C"
