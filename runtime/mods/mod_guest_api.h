// mod_guest_api.h — the guest interface of mods: plain functions with unmangled names through which
// plugins and game modules act on the running game.
//
// Sections: guest memory; guest calls and RAM writes; sound (sample banks, private voices, uploads
// into sound RAM); VRAM uploads; the current plugin's resources; the HD texture pack; features and
// the display. Debug commands and statistics counters are in mod_commands.h, the widescreen
// pass-through in mod_widescreen.h, texture banks in mod_texture.h, the side-effect-free bus of
// host-output hooks in mod_host_output_bus.h.
//
// Each function checks its arguments and the runtime's state, then forwards to the module that owns
// the hardware or the feature. Bad arguments answer 0 (or do nothing); nothing is logged except by
// the HD texture functions. While a host-output hook runs under the netplay own-view plan, a mod
// may read the game but not change it: reads take the side-effect-free path, writes are dropped,
// and every service that would change the machine answers 0 or does nothing. Many of these
// functions have no caller inside this program; they are the interface offered to mods.
//
// All addresses are guest virtual addresses. Emulation thread only; no locks.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/devices/spu.h"

extern "C" {

// ---- Guest memory -------------------------------------------------------------------------------
// Loads through the memory bus (device side effects included). Inside a host-output hook the bytes
// come from the side-effect-free peek instead (0 where it cannot read).
uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
// Host stores (write tracking and code invalidation as a guest store). Dropped silently inside a
// host-output hook, and under the own-view plan for a plugin of the host-output netplay class.
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// The same word store, and compiled code covering the word is made stale.
void psx_mod_write_code_word(uint32_t address, uint32_t value);
// Zeroed bytes from the mod memory arena and the mod GPU-DMA arena (mod_arenas.h); 0 when refused.
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

// ---- Guest calls and RAM writes -----------------------------------------------------------------
// Runs the guest function with a0..a3 and the return address in ra, and answers its v0. The 32
// general registers, the next PC, HI and LO are as they were afterwards. 0 without a call for a null
// context or in a host-output hook.
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
// The same with guest time frozen: the call's cycles are only counted, and time thaws when they pass
// `budget`. *exceeded (when not null) is 1 when it thawed; a call that stayed within its budget
// leaves the guest clock and the CPU's cycle fields where they were. When another uncharged span
// already runs, the call runs charged. The counted form also reports the counted cycles.
uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int* exceeded);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t function, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                              int* exceeded, uint64_t* cycles);
// Bytes landing in RAM as CD-ROM DMA data would (dma_host_cdrom_write: address and length multiples
// of 4, code marked dirty, overlay capture told, lba >= 0 logged). 0 for an address above
// 0xBFFFFFFF or outside RAM and its mirrors (physical 0x00800000 and up), or in a host-output hook.
int psx_mod_dma_write_ram(uint32_t address, const void* data, uint32_t length, int lba);
// Host stores of a byte range inside guest RAM: single bytes up to the first word boundary, whole
// words, then the remaining bytes. 0 in a host-output hook, for null data with a length, an address
// above 0xBFFFFFFF or a range leaving RAM; a zero length inside RAM answers 1.
int psx_mod_host_write_ram(uint32_t address, const void* data, uint32_t length);

// ---- Sound ---------------------------------------------------------------------------------------
// Forwarded to the SPU's sample banks and private voices (spu.h). Those that change the SPU answer 0
// (or do nothing) in a host-output hook; owners are any pointer the mod chooses.
int psx_mod_spu_sample_bank(uint32_t bank, const void* adpcm, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateVoiceParams* params, uint32_t mode);
void psx_mod_spu_private_voice_stop(uint32_t mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right);
uint32_t psx_mod_spu_private_voice_active(void);
int psx_mod_spu_private_voice_claim(const void* owner, uint32_t mask);
int psx_mod_spu_private_voice_release(const void* owner, uint32_t mask);
const void* psx_mod_spu_private_voice_owner(uint32_t voice);
int psx_mod_spu_private_voice_play_owned(const void* owner, uint32_t voice, uint32_t bank,
                                         const SpuPrivateVoiceParams* params, uint32_t mode);
int psx_mod_spu_private_voice_stop_owned(const void* owner, uint32_t mask);
int psx_mod_spu_private_voice_volume_owned(const void* owner, uint32_t voice, int16_t left, int16_t right);
// Copies `length` bytes of guest RAM into sound RAM at `spu_address` as a manual DMA write would;
// `stop_after` puts the transfer mode back to stopped. 0 for an SPU address that is not a multiple
// of 8 or above 0x7FFFF, a RAM address or length not a multiple of 4, a length above 0x80000, a RAM
// range outside guest RAM, or in a host-output hook.
int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int stop_after);

// ---- VRAM ----------------------------------------------------------------------------------------
// The console SDK's LoadImage through the GPU ports: the width x height 16-bit pixels at the RAM
// address go to VRAM (x, y). 0 for a size outside 1..1024 x 1..512, x above 1023, y above 511, an
// unaligned RAM address, pixels outside guest RAM, or in a host-output hook.
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address);

// ---- Resources of the current plugin -------------------------------------------------------------
// The file of the calling plugin's resource `name` as UTF-8 with its NUL (dst is emptied first); 0
// outside a plugin callback, for an unknown name or when it does not fit with its NUL.
int psx_mod_current_resource_path(const char* name, char* dst, uint32_t capacity);
// The loaded bytes of such a resource (outputs zeroed first); 0 when none are loaded.
int psx_mod_current_resource_bytes(const char* name, const uint8_t** data, uint64_t* size);

// ---- HD texture pack ----------------------------------------------------------------------------
// Opens the folder of the current plugin's resource as the texture pack with the two switches.
int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dumping);
// Texture dumping on or off; 0 while no pack is configured.
int psx_mod_set_hd_texture_dump(int enable);
int psx_mod_reload_hd_texture_pack(void);

// ---- Features and the display --------------------------------------------------------------------
// The player's saved selection switches the feature on.
int psx_mod_feature_selected(const char* package, const char* feature);
// A plugin of the feature belongs to the active plan.
int psx_mod_feature_active(const char* package, const char* feature);
// The visible picture (the height doubled in the 480/576-line mode).
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);
// Non-zero once the game proper has started.
int psx_mod_game_started(void);

}  // extern "C"
