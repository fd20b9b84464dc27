// gpu_core_fixture.cpp — the logging backend and the neighbour stand-ins (see gpu_core_fixture.h).
#include "tests/gpu/gpu_core_fixture.h"

#include <cstring>
#include <type_traits>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/gpu/vk/vk_backend.h"
#include "runtime/netplay/netplay_hooks.h"

namespace gpu_test {

// The calls in the order they were made, shared by both logging tables. A slot's number is the
// position of its pointer in GpuBackendOps, counted from `name` at 0.
std::vector<SlotCall> g_slot_log;
int g_slot_wrong_self = 0;
Standins g_standins;

namespace {

// Left, top, right and bottom as last handed to slot 30, so that slot 31 can give them back.
uint32_t s_area[4];

// Turns any argument into one integer type so that calls compare simply. Pointers become their
// address, and floating-point values become thousandths, truncated toward zero: 0.5 is logged as
// 500.
template <typename T>
int64_t arg(T v) {
    if constexpr (std::is_pointer_v<T>) return int64_t(reinterpret_cast<intptr_t>(v));
    else if constexpr (std::is_floating_point_v<T>) return int64_t(v * 1000.0);
    else return int64_t(v);
}

// The record every logging table hands its entries: an entry handed anything else counts.
int s_logging_state;
// Counts instead of failing on the spot; TearDown() turns a count above zero into a test failure.
void check_self(void* self) {
    if (self != &s_logging_state) ++g_slot_wrong_self;
}

// One entry for every slot that needs no behaviour of its own. The template arguments must spell
// out the member's signature, or the table does not compile. Pointer arguments are logged as
// addresses only, so the data behind them is not kept.
template <int Slot, typename R, typename... A>
R logged(void* self, A... a) {
    check_self(self);
    g_slot_log.push_back({Slot, {arg(a)...}});
    // A slot with a result answers zero, or null for a pointer.
    if constexpr (!std::is_void_v<R>) return R{};
}

// The slots whose answers the GPU relies on behave like a backend over the GPU's own VRAM.
int init_slot(void* self, uint16_t* v) {
    // Written by hand because the generic entry would answer 0 where this one must answer 1.
    check_self(self);
    g_slot_log.push_back({1, {arg(v)}});
    return 1;
}
// Coordinates wrap at the edges of VRAM: x 1030 reads column 6 and y 515 reads row 3. The log
// keeps them as they were passed.
uint16_t vram_read_slot(void* self, int x, int y) {
    check_self(self);
    g_slot_log.push_back({27, {x, y}});
    return vram[size_t(y & 511) * kVramWidth + size_t(x & 1023)];
}
void set_draw_area_slot(void* self, int l, int t, int r, int b) {
    check_self(self);
    g_slot_log.push_back({30, {l, t, r, b}});
    s_area[0] = uint32_t(l), s_area[1] = uint32_t(t), s_area[2] = uint32_t(r), s_area[3] = uint32_t(b);
}
// Not logged, so calls_to(31) is always empty and asking for the area does not shift the positions
// of other calls in the log.
void get_draw_area_slot(void* self, uint32_t* l, uint32_t* t, uint32_t* r, uint32_t* b) {
    check_self(self);
    *l = s_area[0], *t = s_area[1], *r = s_area[2], *b = s_area[3];
}

// The number in each logged<N> must equal the member's position in GpuBackendOps. A member added
// in the middle shifts all the numbers after it, here, in the hand-written entries and in the list
// of optional slots below.
GpuBackendOps make_table(bool optional) {
    GpuBackendOps t = {
        .name = "logging",
        .init = init_slot,
        .set_scale = logged<2, void, int>,
        .scale = logged<3, int>,
        .set_texture_filter = logged<4, void, int>,
        .texture_filter = logged<5, int>,
        .set_semi_transparency = logged<6, void, int, int>,
        .set_mask_bits = logged<7, void, int, int>,
        .set_texture_window = logged<8, void, uint32_t>,
        .set_color_modulation = logged<9, void, int, int, int, int>,
        .set_precise_triangle = logged<10, void, int, int, int, int, int, int, int>,
        .set_perspective_triangle = logged<11, void, int, float, float, float>,
        .set_dither = logged<12, void, int>,
        .fill_rect = logged<13, void, int, int, int, int, uint16_t>,
        .copy_rect = logged<14, void, int, int, int, int, int, int>,
        .draw_flat_triangle = logged<15, void, int, int, int, int, int, int, uint16_t>,
        .draw_gouraud_triangle = logged<16, void, int, int, uint16_t, int, int, uint16_t, int, int, uint16_t>,
        .draw_textured_triangle =
            logged<17, void, int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t>,
        .draw_shaded_textured_triangle = logged<18, void, int, int, int, int, int, int, int, int, int, int, int, int,
                                                int, int, int, uint16_t, uint16_t, uint16_t, int>,
        .draw_flat_rect = logged<19, void, int, int, int, int, uint16_t>,
        .draw_textured_rect = logged<20, void, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t>,
        .draw_textured_rect_scaled =
            logged<21, void, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t>,
        .draw_line = logged<22, void, int, int, int, int, uint16_t>,
        .draw_shaded_line = logged<23, void, int, int, uint16_t, int, int, uint16_t>,
        .render_display = logged<24, int, uint32_t*, int, int, int, int, int>,
        .render_display_hires = logged<25, int, uint32_t*, int, int, int, int, int>,
        .vram_write = logged<26, void, int, int, uint16_t>,
        .vram_read = vram_read_slot,
        .vram_transfer_in = logged<28, void, int, int, int, int, const uint16_t*>,
        .vram_transfer_out = logged<29, void, int, int, int, int, uint16_t*>,
        .set_draw_area = set_draw_area_slot,
        .get_draw_area = get_draw_area_slot,
        .set_draw_offset = logged<32, void, int, int>,
        .wide_configure = logged<33, void, int, int>,
        .wide_set_view = logged<34, void, int, int, int, int>,
        .wide_set_target = logged<35, uintptr_t, int>,
        .wide_disable_target = logged<36, void>,
        .wide_clear = logged<37, void, int, int, int, uint16_t>,
        .wide_clear_margins = logged<38, void, int, int, int, uint16_t, int>,
        .render_wide_display = logged<39, int, uint32_t*, int, int, int, int>,
        .wide_dump_full = logged<40, int, uint32_t*, int, int*, int*, int>,
        .set_depth_triangle = logged<41, void, int, float, float, float>,
        .hd_texture_note = logged<42, void, int, int, int, int, int, int, int>,
        .vram_upload_open = logged<43, void, int>,
        .wide_feedback_rect = logged<44, void, int, int, int, int, int, int, int, int, int, int, int, int>,
        .display_mode_changed = logged<45, void>,
        .state = &s_logging_state,
    };
    if (!optional) {
        // Views the table as an array of pointers, which needs every member up to the last cleared
        // slot to be pointer-sized. Slots 10 to 12 are the precise, perspective and dither
        // setters; 33 to 45 run from wide_configure to display_mode_changed.
        void** slots = reinterpret_cast<void**>(&t);
        for (int s : {10, 11, 12, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45}) slots[s] = nullptr;
    }
    return t;
}

const GpuBackendOps kFull = make_table(true);
const GpuBackendOps kBare = make_table(false);

// Stores the length of the slot log along with the call, which orders the two logs against each
// other: a hook recorded with 3 ran after the slot calls at indices 0 to 2 and before the one at
// index 3.
void hd(const char* fn, std::vector<int64_t> args) {
    g_standins.hd_calls.push_back({fn, std::move(args), g_slot_log.size()});
}

}  // namespace

// The tables are static, so the pointer stays valid for the whole run and the caller does not own
// it.
const GpuBackendOps* logging_backend(bool with_optional_slots) { return with_optional_slots ? &kFull : &kBare; }

// Copies, in call order, so later logging does not disturb them; empty if the slot was not called.
std::vector<SlotCall> calls_to(int slot) {
    std::vector<SlotCall> out;
    for (const SlotCall& c : g_slot_log)
        if (c.slot == slot) out.push_back(c);
    return out;
}

void GpuCore::use(Backend b) {
    g_standins = Standins{};
    g_psx_netplay_session_active = 0;
    // Software is selected in every case; for the other values a logging table then takes its
    // place, with the optional slots for kLogging and without them otherwise.
    gr_set_backend(GR_BACKEND_SOFTWARE);
    if (b != kSoftware) gr_backend_table_replace(logging_backend(b == kLogging));
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    psx_irq_clear_resume_latches();
    gpu_reset_state(1);
    interrupts_set_cycles_since_vblank(0);
    i_stat = 0;
    // Cleared last, so that calls logged by the backend switch and the reset above are not taken
    // for the test's own.
    g_slot_log.clear();
    g_slot_wrong_self = 0;
    g_standins.hd_calls.clear();
}

void GpuCore::TearDown() {
    // EXPECT_EQ does not leave the function, so the state below is restored even when the check
    // fails.
    EXPECT_EQ(g_slot_wrong_self, 0) << "an entry was handed a record other than its table's";
    // Software comes back before the reset, so the reset no longer runs on a logging table and the
    // next test does not inherit one.
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
    g_standins = Standins{};
    g_psx_netplay_session_active = 0;
}

}  // namespace gpu_test

using gpu_test::g_standins;
using gpu_test::hd;

// --- Stand-ins, in place of the neighbours' least forms ----------------------------------------------
extern "C" {

// The test switches these answers through g_standins; the hooks that follow only record that they
// were called.
int gpu_hd_textures_active(void) { return g_standins.hd_active; }
int gpu_hd_textures_dump_enabled(void) { return g_standins.hd_dump; }
void gpu_hd_textures_set_vram(uint16_t*) { hd("set_vram", {}); }
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) { hd("begin_copy", {sx, sy, dx, dy, w, h}); }
void gpu_hd_textures_end_copy(void) { hd("end_copy", {}); }
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { hd("begin_upload", {x, y, w, h}); }
// The pixel pointer is left out of the record here, as is the VRAM pointer in set_vram.
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t*) { hd("track_upload", {x, y, w, h}); }
void gpu_hd_textures_invalidate(int x, int y, int w, int h) { hd("invalidate", {x, y, w, h}); }
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t rect[4],
                                  uint32_t window, int semi) {
    // Flattened in this order: 0 texpage, 1 and 2 the CLUT, 3 to 6 the rectangle, 7 the window, 8
    // semi. The rectangle is copied by value, so the caller's array may change afterwards.
    hd("observe", {texpage, clut_x, clut_y, rect[0], rect[1], rect[2], rect[3], window, semi});
}

// Both hand out whatever table the test put in g_standins, so a test can decide what each backend
// offers without opening a window or a device.
const GpuBackendOps* gl_backend_get(void) { return g_standins.gl_table; }
const GpuBackendOps* vk_backend_get(void) { return g_standins.vk_table; }

}  // extern "C"
