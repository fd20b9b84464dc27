// savestate_notices_least.cpp — LEAST FORM of the save-state notices (see savestate_notices.h).
#include "runtime/ui/savestate_notices.h"

#include <cstdio>

#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/vk/gpu_vk_renderer.h"
#include "runtime/ui/osd.h"
#include "runtime/ui/savestate_menu_image.h"

namespace {
// Turns the outcome of save-state requests into on-screen messages, and after a restore passes the
// news to the display and the active renderer. Slots are counted from 0 but shown from 1, so slot
// 0 reads "Saved slot 1"; 12 gets the quick wording.
constexpr int kQuickSlot = 12;
}  // namespace

extern "C" {

void psx_frontend_on_savestate_refused(int, int, const char* text) { host_osd_push(text ? text : "", 3000); }

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    char text[64];
    const bool quick = slot == kQuickSlot;
    if (ok && !is_load) {
        // Only a successful save marks the menu picture for redrawing; loads and failures leave
        // it.
        psx_savestate_menu_note_slots_changed();
        if (quick) std::snprintf(text, sizeof text, "Quick saved");
        else std::snprintf(text, sizeof text, "Saved slot %d", slot + 1);
    } else if (ok) {
        if (quick) std::snprintf(text, sizeof text, "Quick loaded");
        else std::snprintf(text, sizeof text, "Loaded slot %d", slot + 1);
    } else if (quick) {
        std::snprintf(text, sizeof text, is_load ? "Quick load failed" : "Quick save failed");
    } else {
        std::snprintf(text, sizeof text, is_load ? "Load failed slot %d" : "Save failed slot %d", slot + 1);
    }
    host_osd_push(text, 2000);
}

void psx_frontend_on_savestate_loaded(void) {
    // This notice goes out whatever the backend. At most one of the two calls below then follows.
    gpu_depth24_on_savestate_loaded();
    if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_restage_vram_after_savestate();
    if (gr_backend() == GR_BACKEND_VULKAN) vk_renderer_restage_vram_after_savestate();
}

}  // extern "C"
