// savestate_internal.h — what the save-state store (savestate_store.cpp), the requests and poll
// (savestate_requests.cpp) and rewind (rewind.cpp) share: the machine's save-state calls with their
// answers when an entry is missing, the thumbnail sampler, slot file names for any disc and
// extension, and the bounded file read. Not for use outside runtime/state/savestate_* and rewind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/state/machine_image.h"
#include "runtime/state/savestate_requests.h"

namespace savestate {

// ---- The machine's calls --------------------------------------------------------------------------
// The installed record's save-state calls (all null without a host).
const MachineImageSaveStateCalls& calls();

// `fn(args...)`, or `fallback` when the entry is missing.
template <typename R, typename... P, typename... A> R call_or(R fallback, R (*fn)(P...), A... args) {
    return fn ? fn(args...) : fallback;
}
template <typename... P, typename... A> void call_if(void (*fn)(P...), A... args) {
    if (fn) fn(args...);
}

double now_ms();
inline bool eq29(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }
inline int dispatchable(uint32_t pc) { return pc != 0 && call_or(1, calls().dispatchable, pc) != 0; }
inline int safe_at(uint32_t pc) { return call_or(1, calls().snapshot_safe_at, pc); }
inline int netplay_active() { return call_or(0, calls().netplay_active); }
inline int hle_scheduler() { return call_or(1, calls().hle_scheduler); }
inline int mod_ready() {
    const MachineImageHost* h = machine_image_host();
    return h && h->mod_ready ? h->mod_ready() : 1;
}
void osd_push(const char* text, int ms);

// ---- The pending word ------------------------------------------------------------------------------
// g_psx_savestate_pending rewritten from everything that waits for a safe point: the save-state
// requests and a rewind load the player chose. While it is set the interrupt check polls at every
// check, so a chosen load is served at the next safe point rather than at the next periodic poll.
void update_pending_flag();
// A rewind load is chosen and not yet taken by the rewind poll.
bool rewind_load_waiting();

// ---- Thumbnails -----------------------------------------------------------------------------------
inline constexpr uint32_t kThumbWidth = 128, kThumbHeight = 96;
inline constexpr uint32_t kThumbPixels = kThumbWidth * kThumbHeight;
// The displayed picture sampled into 128 x 96 opaque pixels; every pixel is `blanked` while the
// display is disabled.
void sample_thumbnail(uint32_t* pixels, uint32_t blanked);

// ---- Slot files -----------------------------------------------------------------------------------
inline constexpr int kQuickSlot = kPsxSaveStateQuickSlot;
inline constexpr size_t kNameBytes = 600;
// The slot's file name for `disc` (0 or less: no disc part) with extension `ext` into `out`
// (kNameBytes); false when the store is not configured, the scope is invalid, the slot is out of
// range or the name does not fit.
bool slot_file(int slot, int disc, const char* ext, char* out);
// The current disc scope (0: none) and the disc a slot's file resolves to (0: none).
int current_disc();
int resolve_disc(int slot);
// The disc's 1-based position in the roster, 0 when absent.
int roster_position(int disc);
// The expected image header words.
uint32_t bios_checksum();
uint32_t entry_pc();
bool configured();
bool content_scope_valid();

// The whole file when it holds `min` to `max` bytes; false (out emptied) otherwise.
bool read_file(const char* path, size_t min, size_t max, std::vector<uint8_t>& out);
// Up to `max` bytes from the start of the file (at least one); false when it cannot be read or is empty.
bool read_head(const char* path, size_t max, std::vector<uint8_t>& out);
// Stores `data` as the file through the atomic writer, making its folder first.
bool store_file(const char* path, const void* data, size_t length);
void remove_file(const char* path);
// Creates the folder that holds `file` (and its parents) when missing.
void ensure_folder_of(const char* file);

}  // namespace savestate
