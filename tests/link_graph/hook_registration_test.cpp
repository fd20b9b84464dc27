// The hooks the upper libraries fill for the machine below them: a program that links netplay, the
// mods, the native code, the devices, the renderers, the diagnostics and the built-in BIOS finds
// every record filled before main, with the library's own functions, though it calls none of the
// registering objects by name.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "generated/bios/vesbios.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/device_slots.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/debug_store_hook.h"
#include "runtime/debug/fntrace_inline.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/devices/iso_reader_c.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/mod_slots.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"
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

// One row of the comparison: what a record holds at run time beside the address it must hold. Both
// sides are plain void pointers, so hooks with quite different signatures, and the BIOS backend
// object, fit in one array.
struct Slot {
    const char* name;
    const void* registered;
    const void* own;
};

// Turns a function pointer of whatever signature into a value that can be compared. A hook that
// was not filled comes through as null, so it shows up as a mismatch against a real function
// address and is not called. The argument has to name one single function, since an overloaded
// name gives the compiler no type to deduce.
const void* fn(auto* f) { return reinterpret_cast<const void*>(f); }

// Hooks are compared by address and not called, so no device, renderer or session has to be set up
// first. Only the lookups that return a table, a backend or a table row are run.
TEST(HookRegistration, EveryUpperLibraryFillsItsRecordsBeforeMain) {
    // The array is local to the test body, so the records are read after the static initialisers
    // that fill them. At namespace scope its initialiser could run before a registrar in another
    // source file and read an empty record. The last row takes the key from the middle of the
    // dispatch table and looks it up again: with 101 rows that is index 50, and the lookup must
    // return that same row's function.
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
        {"native: fp_enabled", fn(g_psx_native_hooks.fp_enabled), fn(overlay_fp_enabled)},
        {"gpu: text translation's VRAM read", fn(g_text_xlate_vram.read), fn(gr_vram_read)},
        {"devices: sio_read", fn(g_psx_device_hooks.sio_read), fn(sio_read)},
        {"devices: timers_read_ahead", fn(g_psx_device_hooks.timers_read_ahead), fn(timers_read_ahead)},
        {"devices: cdrom_write", fn(g_psx_device_hooks.cdrom_write), fn(cdrom_write)},
        {"devices: spu_ctrl_read", fn(g_psx_device_hooks.spu_ctrl_read), fn(spu_ctrl_read)},
        {"devices: gte_write_ctrl", fn(g_psx_device_hooks.gte_write_ctrl), fn(gte_write_ctrl)},
        {"devices: pgxp_load_delay_end", fn(g_psx_device_hooks.pgxp_load_delay_end), fn(psx_pgxp_load_delay_end)},
        {"devices: pgxp_invalidate_word", fn(g_psx_device_hooks.pgxp_invalidate_word), fn(pgxp_invalidate_word)},
        {"devices: clock's timers_advance", fn(psx_cycles_standard_devices().timers_advance), fn(timers_advance)},
        {"devices: clock's cdrom_load_in_progress", fn(psx_cycles_standard_devices().cdrom_load_in_progress),
         fn(cdrom_load_in_progress)},
        {"gpu: dma_write_masked", fn(g_psx_gpu_hooks.dma_write_masked), fn(dma_write_masked)},
        {"gpu: gpu_write_gp1", fn(g_psx_gpu_hooks.gpu_write_gp1), fn(gpu_write_gp1)},
        {"gpu: gpu_vblank_tick", fn(g_psx_gpu_hooks.gpu_vblank_tick), fn(gpu_vblank_tick)},
        {"gpu: render_pass_store_to", fn(g_psx_gpu_hooks.render_pass_store_to), fn(render_pass_store_to)},
        {"gpu: interp_ws_store_half", fn(g_psx_gpu_hooks.interp_ws_store_half), fn(interp_ws_store_half)},
        {"gpu: clock's dma_advance", fn(psx_cycles_standard_devices().dma_advance), fn(dma_advance)},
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
    // EXPECT and not ASSERT, so one run names every wrong row and does not stop at the first.
    for (const Slot& s : slots) EXPECT_EQ(s.registered, s.own) << s.name;
}

// The device and GPU registrars assign whole records: a member they leave out becomes null, and the
// machine would call through it. Every member is a function pointer, so each record is read as a row.
template <class Record> void expect_every_member_set(const Record& record, const char* name) {
    using Entry = void (*)();
    // The record has to divide evenly into pointers for the copy below to fill the array exactly.
    // Size alone cannot show that a member is a function pointer, so that stays a rule for whoever
    // adds one to these records.
    static_assert(sizeof(Record) % sizeof(Entry) == 0);
    // With 8-byte pointers, a record of 80 bytes gives 10 entries.
    Entry entries[sizeof(Record) / sizeof(Entry)];
    // The bytes are copied because reading the struct through a pointer to an array of another
    // type would break the aliasing rules.
    std::memcpy(entries, &record, sizeof(Record));
    // The index counts from 0 in declaration order, so "member 3" in a failure is the fourth
    // pointer of the struct.
    for (size_t i = 0; i < std::size(entries); ++i) EXPECT_NE(entries[i], nullptr) << name << " member " << i;
}

// Covers what the first test cannot: that one samples chosen members, while this one also notices
// a newly added member that no registrar fills.
TEST(HookRegistration, TheDeviceAndGpuRecordsHaveNoEmptyMember) {
    expect_every_member_set(g_psx_device_hooks, "PsxDeviceHooks");
    expect_every_member_set(g_psx_gpu_hooks, "PsxGpuHooks");
    // This table takes functions from two libraries, such as timers_advance from the devices and
    // dma_advance from the GPU side, so it is full only when both have registered.
    expect_every_member_set(psx_cycles_standard_devices(), "the clock's standard table");
}

}  // namespace
