// mod_texture.h — texture banks for mods: pictures a mod hands to the renderer directly instead of
// placing them in the console's VRAM.
//
// A bank is a 16-bit image in the console's VRAM colour format, 1..1024 x 1..512 pixels, known by a
// bank number 1..65535 (only the low 16 bits of a number count; 0 is never a bank). The store holds
// at most 256 MiB of pixels and lives for the process: banks are made only by a definition (by the
// mod, or by its resolver when the renderer asks for an empty slot) and removed only by forgetting a
// range or resetting the store.
//
// Mods draw with banks through shaded, textured three-point polygons (GP0 0x34..0x37) that they
// write into texture packet arenas (guest memory from the mod GPU-DMA arena handed out here): the
// bank number rides in the two bytes the console's GPU ignores, the top bytes of the second (low
// byte) and third (high byte) colour words. A packet may be followed by a precision tail: the tag
// 0x48545031 at packet offset 36, then three perspective depths in (0, 1] and three screen (x, y)
// positions in [-2048, 2048] as 32-bit floats.
//
// Callers: mods (the psx_mod_* functions), the GPU's polygon commands (the packet's bank and tail),
// the OpenGL renderer (bank pixels, batching), session set-up (begin/reset). There is no lock: all of
// it runs on the emulation thread; the renderer's bank selection borrows the OpenGL context there.
#pragma once

#include <cstdint>

extern "C" {

// Called with the number of a bank whose slot is empty; it is expected to define that bank. Not
// re-entered: while it runs, other empty slots answer null.
typedef void (*PsxModTextureBankResolver)(uint32_t bank);

// ---- For mods -----------------------------------------------------------------------------------
// Copies width x height pixels (rows packed) into the bank. 1 when stored, or when the bank already
// holds exactly this picture; 0 for bank 0, null pixels, a size outside 1..1024 x 1..512, a bank that
// holds another picture (a bank is never redefined in place), the 256 MiB limit or no memory.
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t* pixels);
// Frees banks first .. first + count - 1 (and the renderer's copies). 0 for first 0, count 0, a range
// past 65535, or while the resolver runs.
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
// Installs the resolver, or removes it with null.
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
// Lets banked triangles join the renderer's batches (off by default).
void psx_mod_set_texture_bank_batching(int on);
// Guest memory (a guest address) for texture packets, from the mod GPU-DMA arena; at most 16 arenas,
// each at least 40 bytes. 0 when refused, also inside a host-output hook.
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

// ---- Session ------------------------------------------------------------------------------------
// Empties the whole store: banks (and the renderer's copies), arenas, resolver, batching. 0 while
// the resolver runs or a render pass is active.
int mod_texture_banks_reset_session(void);
// Reset 0: nothing changes (banks and arenas outlive a session) and the answer is 1; otherwise as
// mod_texture_banks_reset_session.
int mod_texture_banks_begin_session(int reset);

// ---- For the renderer side ----------------------------------------------------------------------
// The bank the 9-word packet at `source` names (command words and their count as the GPU holds
// them), 0 when it names none: another command or count, or a packet outside every arena.
uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, uint32_t count);
// 1 with the three depths and three (x, y) positions of the precision tail behind the packet at
// `source`; 0 when there is none or any value is out of range.
int mod_texture_packet_precision(uint32_t source, float depths[3], float positions[6]);
// The bank's pixels and size, asking the resolver once for an empty slot; null (sizes 0) for bank 0,
// null outputs or an empty slot.
const uint16_t* mod_texture_bank_pixels(uint32_t bank, int32_t* width, int32_t* height);
// Whether a textured triangle may be batched: 0 unless batching is on; then 1 exactly when a bank is
// selected, the mask check is off and the semi-transparency mode is 0, 1 or 3.
int mod_texture_bank_batchable(int bank_selected, int mask_check, uint32_t mode);

}  // extern "C"
