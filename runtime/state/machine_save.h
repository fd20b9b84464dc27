// machine_save.h — the one memory-to-memory save and load of the machine. Rewind (its history and
// the image it falls back to), netplay rollback (the snapshot ring, the determinism self-check),
// the save-state poll's fallback image and the render pass's checkpoint all take and put back the
// machine here and nowhere else, so what one of them restores, all of them restore.
//
// Two scopes over the same section providers of the installed MachineImageHost:
//   - whole: the raw machine-state image of machine_image.h, byte for byte what
//     boot_state_capture_raw writes (header, every section, VRAM by dirty rows), put back by the
//     image loader. Whole saves leave the process in rings and peers' digests, so they keep that
//     layout exactly.
//   - pass: what a span of guest code run again can change and a render pass puts back: the DMA
//     controller, the root counters, the interrupt controller, the instruction-cache tags, main RAM
//     and the scratchpad, framed like the image's sections and written by the same providers, plus
//     the CPU context kept whole (a pass save never leaves the process, and the pass restores every
//     field of it). Taking one opens the GTE precision checkpoint (whose PGXP undo log records the
//     shadows the span changes) and putting it back rolls that checkpoint back. A pass save can be
//     put back again (the second eye of a pair), after machine_save_renew has reopened what a
//     put-back uses up. No clock flush, device catch-up or mod veto: the guest's time is frozen
//     across a pass.
//
// Emulation thread only, with the guest stopped at a safe point. Results are nonzero on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

extern "C" {

enum : uint32_t {
    kMachineSaveWhole = 0,
    kMachineSavePass = 1,
};

// One save. The buffer is a malloc-family allocation the save owns and reuses across takes; a
// zeroed record is an empty save.
struct MachineSave {
    uint8_t* data;
    size_t capacity;
    size_t length;  // 0: nothing taken (or the last take failed)
    uint32_t scope;
    uint32_t bios_checksum, entry_pc;  // the header words of a whole save
    CPUState cpu;                      // a pass save's context
};

// Takes the machine into `save` (its buffer reused and grown as needed); on failure the save is
// empty but keeps its buffer.
int machine_save_take(MachineSave* save, CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint32_t scope);
// Puts the machine back as `save` holds it. Whole saves: `resume_pc_ok` (may be null) judges the
// restored resume PC, and `tell` hands the image to the mod runtime as a loaded state; a refused
// image changes nothing, a device refusing its part leaves the machine partly restored (0). Pass
// saves ignore both and keep the save for another put-back.
int machine_save_restore(const MachineSave* save, CPUState* cpu, int (*resume_pc_ok)(uint32_t pc), int tell);
// A whole save held elsewhere (a snapshot ring's entry), put back as machine_save_restore does.
int machine_save_restore_image(const uint8_t* data, size_t length, uint32_t bios_checksum, uint32_t entry_pc,
                               CPUState* cpu, int (*resume_pc_ok)(uint32_t pc), int tell);
// A pass save that can be put back again: taken, and its RAM still this machine's size.
int machine_save_reusable(const MachineSave* save);
// Reopens over a reusable pass save what each put-back uses up (the GTE precision checkpoint).
int machine_save_renew(MachineSave* save);
// Frees the buffer and empties the record.
void machine_save_release(MachineSave* save);

// The state hash of a save, section by section (a 64-bit FNV-style fold of each payload, four lanes
// of eight bytes a step, in the save's order), for the determinism check that runs the machine twice from one save
// and compares the hashes frame by frame. The number of sections; at most `capacity` are written.
struct MachineSaveSectionHash {
    uint32_t tag;
    uint64_t hash;
};
uint32_t machine_save_section_hashes(const MachineSave* save, MachineSaveSectionHash* out, uint32_t capacity);
// What a section tag holds ("main RAM", "SPU", ...), "section N" for a tag this build does not know.
const char* machine_save_section_name(uint32_t tag);

// Takes and put-backs by scope since start, for the tests that hold every caller to this path.
struct MachineSaveCounts {
    uint64_t takes[2], restores[2];
};
void machine_save_counts(MachineSaveCounts* out);

}  // extern "C"
