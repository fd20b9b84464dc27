// mod_machine_hooks.cpp — registers the mod runtime's entries that the machine below calls: the
// execution core's (dispatcher.h), the drive's effective disc (iso_reader_c.h) and the renderers'
// (mod_slots.h). The library's CMake file keeps this object in every program that links the mods,
// so the hooks are in place before main runs.
#include "runtime/core/dispatcher.h"
#include "runtime/devices/iso_reader_c.h"
#include "runtime/gpu/mod_slots.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_texture.h"

extern "C" {
extern const int psx_mod_machine_hooks;
const int psx_mod_machine_hooks =
    (g_psx_mod_machine_hooks = {.dispatch_guest_function = psx_mod_dispatch_guest_function,
                                .function_entry_context_save = mod_runtime_function_entry_context_save,
                                .function_entry_context_restore = mod_runtime_function_entry_context_restore,
                                .function_entry_hook_running = psx_mod_function_entry_hook_running,
                                .host_output_scope = psx_mod_host_output_scope,
                                .counter_add = psx_mod_counter_add},
     g_psx_mod_disc_hooks = {.disc_extent_start = mod_runtime_disc_extent_start,
                             .disc_sector_count = mod_runtime_disc_sector_count,
                             .read_disc_extent = mod_runtime_read_disc_extent,
                             .patch_disc_sector = mod_runtime_patch_disc_sector,
                             .cdda_track_count = mod_runtime_cdda_track_count,
                             .cdda_track_start = mod_runtime_cdda_track_start,
                             .read_cdda_sector = mod_runtime_read_cdda_sector},
     g_psx_mod_gpu_hooks = {.on_vblank = mod_runtime_on_vblank,
                            .texture_packet_bank = mod_texture_packet_bank,
                            .texture_packet_precision = mod_texture_packet_precision,
                            .texture_bank_pixels = mod_texture_bank_pixels,
                            .texture_bank_batchable = mod_texture_bank_batchable,
                            .netplay_is_active = psx_mod_netplay_is_active,
                            .netplay_requires_texture_banks = psx_mod_netplay_requires_texture_banks},
     1);
}
