// native_machine_hooks.cpp — registers the native code's entries that the machine below calls
// through native_slots.h. The library's CMake file keeps this object in every program that links
// the native library, so the hooks are in place before main runs.
#include "runtime/core/native_slots.h"
#include "runtime/native/game_code.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_shadow.h"

extern "C" {
// Fills the table g_psx_native_hooks as a side effect of initialising one constant, so that code
// calling through the table reaches the game code's route, the overlay loader, the capture and the
// shadow functions without naming them. The separate extern declaration matters: a const at
// namespace scope has internal linkage in C++ by default, even inside an extern "C" block, and
// this line gives it a symbol that other objects can refer to.
extern const int psx_native_machine_hooks;
// The comma expression assigns the whole table, then yields 1, so the value itself carries no
// information. Designated initialisers must keep the declaration order of the table's members.
// Initialisers of other source files run in no fixed order relative to this one, so they must not
// count on a filled table.
const int psx_native_machine_hooks =
    (g_psx_native_hooks = {.game_code_run = psx_game_code_run,
                           .loader_dispatch = overlay_loader_dispatch,
                           .loader_call_native = overlay_loader_call_native,
                           .loader_is_candidate = overlay_loader_is_candidate,
                           .fp_enabled = overlay_fp_enabled,
                           .resident_crc_at = psx_overlay_resident_crc_at,
                           .loader_note_code_write = overlay_loader_note_code_write,
                           .loader_active_write_check = overlay_loader_active_write_check,
                           .loader_resync_validation_after_restore = overlay_loader_resync_validation_after_restore,
                           .dispatch_nesting_save = overlay_dispatch_nesting_save,
                           .dispatch_nesting_restore = overlay_dispatch_nesting_restore,
                           .loader_shadow_bail_fires = overlay_loader_shadow_bail_fires,
                           .loader_shadow_escape_fixup = overlay_loader_shadow_escape_fixup,
                           .loader_shadow_native_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail,
                           .loader_shadow_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup,
                           .loader_native_nesting = overlay_loader_native_nesting,
                           .loader_set_native_nesting = overlay_loader_set_native_nesting,
                           .capture_before_dma = overlay_capture_before_dma,
                           .capture_on_dma = overlay_capture_on_dma,
                           .loader_native_inprogress = overlay_loader_native_inprogress,
                           .loader_get_miss_reasons = overlay_loader_get_miss_reasons,
                           .shadow_diff_active = psx_overlay_shadow_diff_active},
     1);
}
