// The hooks the upper libraries fill for the machine below them: a program that links netplay, the
// mods, the native code, the renderers, the diagnostics and the built-in BIOS finds every record
// filled before main, with the library's own functions, though it calls none of the registering
// objects by name.
#include <gtest/gtest.h>

#include "generated/bios/vesbios.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/debug_store_hook.h"
#include "runtime/debug/fntrace_inline.h"
#include "runtime/devices/iso_reader_c.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/mod_slots.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_texture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_shadow.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/ui/text_xlate.h"

namespace {

struct Slot {
    const char* name;
    const void* registered;
    const void* own;
};

const void* fn(auto* f) { return reinterpret_cast<const void*>(f); }

TEST(HookRegistration, EveryUpperLibraryFillsItsRecordsBeforeMain) {
    const Slot slots[] = {
        {"netplay: pump", fn(g_psx_netplay_hooks.pump), fn(psx_netplay_pump)},
        {"netplay: poll_snap", fn(g_psx_netplay_hooks.poll_snap), fn(psx_netplay_poll_snap)},
        {"netplay: lobby_match_caps", fn(g_psx_netplay_hooks.lobby_match_caps), fn(psx_lobby_match_caps)},
        {"mods: dispatch_guest_function", fn(g_psx_mod_machine_hooks.dispatch_guest_function),
         fn(psx_mod_dispatch_guest_function)},
        {"mods: counter_add", fn(g_psx_mod_machine_hooks.counter_add), fn(psx_mod_counter_add)},
        {"mods: read_disc_extent", fn(g_psx_mod_disc_hooks.read_disc_extent), fn(mod_runtime_read_disc_extent)},
        {"mods: texture_packet_bank", fn(g_psx_mod_gpu_hooks.texture_packet_bank), fn(mod_texture_packet_bank)},
        {"native: loader_dispatch", fn(g_psx_native_hooks.loader_dispatch), fn(overlay_loader_dispatch)},
        {"native: capture_on_dma", fn(g_psx_native_hooks.capture_on_dma), fn(overlay_capture_on_dma)},
        {"native: shadow_diff_active", fn(g_psx_native_hooks.shadow_diff_active), fn(psx_overlay_shadow_diff_active)},
        {"gpu: text translation's VRAM read", fn(g_text_xlate_vram.read), fn(gr_vram_read)},
        {"debug: trace_write_check", fn(g_debug_services.trace_write_check), fn(debug_server_trace_write_check)},
        {"debug: trace_write_optional", fn(g_debug_services.trace_write_optional), fn(debug_server_trace_write_optional)},
        {"debug: access_record_append", fn(g_debug_services.access_record_append), fn(debug_access_record_append)},
        {"debug: trace_mmio_write", fn(g_debug_services.trace_mmio_write), fn(debug_server_trace_mmio_write)},
        {"debug: fntrace_record_rest", fn(g_debug_services.fntrace_record_rest), fn(fntrace_record_rest)},
        {"debug: fntrace_maybe_mark_game_started", fn(g_debug_services.fntrace_maybe_mark_game_started),
         fn(fntrace_maybe_mark_game_started)},
        {"debug: unknown_dispatch_record", fn(g_debug_services.unknown_dispatch_record), fn(psx_unknown_dispatch_record)},
        {"debug: crash_trace_dump", fn(g_debug_services.crash_trace_dump), fn(psx_crash_trace_dump)},
        {"bios: the built-in backend", psx_bios_registry_at(0), &VesBIOS_psx_bios_backend},
        {"bios: a row of the dispatch table", fn(psx_dispatch_table_find(dispatch_table[dispatch_table_rows / 2].key)),
         fn(dispatch_table[dispatch_table_rows / 2].fn)},
    };
    for (const Slot& s : slots) EXPECT_EQ(s.registered, s.own) << s.name;
}

}  // namespace
