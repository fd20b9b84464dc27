// gpu_recorder.cpp — the GPU call recorder (see gpu_recorder.h): a copy of the selected backend table
// whose slots write a record and forward the call.
#include "runtime/gpu/gpu_recorder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/platform/file.h"
#include "vessik_byte_order.h"

namespace {

// Keeps one open file and two backend tables: the real one, and a copy whose slots write a record
// and then hand the call to the real one. Starting writes the magic, version and renderer state,
// then swaps the copy in. From then on the drawing front's calls pass through the wrappers, which
// append a kind byte and little-endian values. Stopping swaps the real table back first, then
// writes kind 0 with the final state and closes the file. An open file is what marks a recording
// as active, so the wrappers rely on it being non-null.
std::FILE* g_file = nullptr;
const GpuBackendOps* g_real = nullptr;
GpuBackendOps g_recording{};
uint64_t g_counts[34];
// Sticky: one short write sets it and only the next start clears it, so wrappers go on forwarding
// calls and the failure is reported by the return value of the stop.
int g_failed = 0;

constexpr uint32_t kVersion = 1;

void write_raw(const void* data, size_t n) {
    if (n && std::fwrite(data, 1, n, g_file) != n) g_failed = 1;
}

void put_u32(uint32_t v) {
    uint8_t b[4];
    vessik_put_le32(b, v);
    write_raw(b, 4);
}

template <typename T>
void put(T v) {
    if constexpr (std::is_same_v<T, float>) {
        // Floats keep their exact bit pattern instead of being converted to an integer: 1.0f is
        // 0x3F800000, written as the bytes 00 00 80 3F.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put_u32(bits);
    } else {
        put_u32(uint32_t(v));  // signed values as two's complement, 16-bit ones zero-extended
    }
}

// `kind` indexes g_counts unchecked, so it must stay within 0..33; a new kind needs a larger array
// and a wider range in gr_record_count.
void begin(int kind) {
    const uint8_t k = uint8_t(kind);
    write_raw(&k, 1);
    ++g_counts[kind];
}

// The comma fold writes the values left to right, so their order in the file is the argument
// order.
template <typename... A>
void record(int kind, A... a) {
    begin(kind);
    (put(a), ...);
}

// Pixels follow their record without a length of their own: a 16x2 transfer adds 64 bytes, which a
// reader works out from the w and h just before them. An empty rectangle adds nothing.
void put_pixels(int w, int h, const uint16_t* pixels) {
    if (w <= 0 || h <= 0 || !pixels) return;
    const size_t n = size_t(w) * size_t(h);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[2 * n]);
    for (size_t i = 0; i < n; ++i) {
        bytes[2 * i] = uint8_t(pixels[i]);
        bytes[2 * i + 1] = uint8_t(pixels[i] >> 8);
    }
    write_raw(bytes.get(), 2 * n);
}

// The software renderer's whole state, with its size in front when `with_size`.
bool put_state(bool with_size) {
    const uint64_t n = sw_state_size();
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[n ? n : 1]);
    // The state is saved to memory before anything is written, so a failed allocation or save
    // leaves no partial block in the file.
    if (!buf || !sw_state_save(buf.get(), n)) return false;
    if (with_size) put_u32(uint32_t(n));
    write_raw(buf.get(), size_t(n));
    return true;
}

// A recorded slot: the record before the call, forwarded to the same slot of the real table.
template <auto Slot, int Kind>
struct Before;
template <typename R, typename... A, R (*GpuBackendOps::*Slot)(void*, A...), int Kind>
struct Before<Slot, Kind> {
    static R call(void* self, A... a) {
        record(Kind, a...);
        // Forwarding goes through g_real; the active table would lead straight back into this
        // wrapper.
        return (g_real->*Slot)(self, a...);
    }
};

// Calls whose arguments are not recorded.
template <auto Slot, int Kind>
struct Bare;
template <typename R, typename... A, R (*GpuBackendOps::*Slot)(void*, A...), int Kind>
struct Bare<Slot, Kind> {
    static R call(void* self, A... a) {
        begin(Kind);
        return (g_real->*Slot)(self, a...);
    }
};

void set_perspective(void* self, int enabled, float w0, float w1, float w2) {
    record(8, enabled, w0, w1, w2);
    g_real->set_perspective_triangle(self, enabled, w0, w1, w2);
}

int render_display(void* self, uint32_t* dst, int pitch, int x, int y, int w, int h) {
    // The real call comes first because its result is the record's last value. The rendered
    // picture itself is not written, only the geometry and the result.
    const int r = g_real->render_display(self, dst, pitch, x, y, w, h);
    record(20, pitch, x, y, w, h, r);
    return r;
}

int render_display_hires(void* self, uint32_t* dst, int pitch, int x, int y, int w, int h) {
    const int r = g_real->render_display_hires(self, dst, pitch, x, y, w, h);
    record(21, pitch, x, y, w, h, r);
    return r;
}

uint16_t vram_read(void* self, int x, int y) {
    const uint16_t px = g_real->vram_read(self, x, y);
    record(23, x, y, px);
    return px;
}

void vram_transfer_in(void* self, int x, int y, int w, int h, const uint16_t* src) {
    record(24, x, y, w, h);
    put_pixels(w, h, src);
    g_real->vram_transfer_in(self, x, y, w, h, src);
}

void vram_transfer_out(void* self, int x, int y, int w, int h, uint16_t* dst) {
    g_real->vram_transfer_out(self, x, y, w, h, dst);
    record(25, x, y, w, h);
    // Written after the call, since `dst` holds the pixels only then; vram_transfer_in can write
    // its source beforehand.
    put_pixels(w, h, dst);
}

void get_draw_area(void* self, uint32_t* l, uint32_t* t, uint32_t* r, uint32_t* b) {
    g_real->get_draw_area(self, l, t, r, b);
    record(27, *l, *t, *r, *b);
}

void stop_hook(int) { (void)gr_record_stop(); }

// A slot the backend leaves null stays null in the copy, so a null test on the table gives the
// same answer while recording. Both parameters share the type F, so a wrapper whose signature
// differs from its slot does not compile.
template <typename F>
void wrap(F GpuBackendOps::*slot, F wrapper) {
    if (g_real->*slot) g_recording.*slot = wrapper;
}

void install_wrappers() {
    using T = GpuBackendOps;
    // Copying the whole table first carries over the caps and each slot not wrapped below.
    g_recording = *g_real;
    wrap(&T::init, Bare<&T::init, 29>::call);
    wrap(&T::set_scale, Before<&T::set_scale, 1>::call);
    wrap(&T::set_texture_filter, Before<&T::set_texture_filter, 2>::call);
    wrap(&T::set_semi_transparency, Before<&T::set_semi_transparency, 3>::call);
    wrap(&T::set_mask_bits, Before<&T::set_mask_bits, 4>::call);
    wrap(&T::set_texture_window, Before<&T::set_texture_window, 5>::call);
    wrap(&T::set_color_modulation, Before<&T::set_color_modulation, 6>::call);
    wrap(&T::set_precise_triangle, Before<&T::set_precise_triangle, 7>::call);
    wrap(&T::set_perspective_triangle, &set_perspective);
    wrap(&T::fill_rect, Before<&T::fill_rect, 9>::call);
    wrap(&T::copy_rect, Before<&T::copy_rect, 10>::call);
    wrap(&T::draw_flat_triangle, Before<&T::draw_flat_triangle, 11>::call);
    wrap(&T::draw_gouraud_triangle, Before<&T::draw_gouraud_triangle, 12>::call);
    wrap(&T::draw_textured_triangle, Before<&T::draw_textured_triangle, 13>::call);
    wrap(&T::draw_shaded_textured_triangle, Before<&T::draw_shaded_textured_triangle, 14>::call);
    wrap(&T::draw_flat_rect, Before<&T::draw_flat_rect, 15>::call);
    wrap(&T::draw_textured_rect, Before<&T::draw_textured_rect, 16>::call);
    wrap(&T::draw_textured_rect_scaled, Before<&T::draw_textured_rect_scaled, 17>::call);
    wrap(&T::draw_line, Before<&T::draw_line, 18>::call);
    wrap(&T::draw_shaded_line, Before<&T::draw_shaded_line, 19>::call);
    wrap(&T::render_display, &render_display);
    wrap(&T::render_display_hires, &render_display_hires);
    wrap(&T::vram_write, Before<&T::vram_write, 22>::call);
    wrap(&T::vram_read, &vram_read);
    wrap(&T::vram_transfer_in, &vram_transfer_in);
    wrap(&T::vram_transfer_out, &vram_transfer_out);
    wrap(&T::set_draw_area, Before<&T::set_draw_area, 26>::call);
    wrap(&T::get_draw_area, &get_draw_area);
    wrap(&T::set_draw_offset, Before<&T::set_draw_offset, 28>::call);
    wrap(&T::wide_configure, Before<&T::wide_configure, 30>::call);
    wrap(&T::wide_set_view, Before<&T::wide_set_view, 31>::call);
    wrap(&T::wide_set_target, Before<&T::wide_set_target, 32>::call);
    wrap(&T::wide_disable_target, Bare<&T::wide_disable_target, 33>::call);
    // Kind 29 is shared with init and the two slots below, so its count is their sum.
    wrap(&T::wide_clear, Bare<&T::wide_clear, 29>::call);
    wrap(&T::wide_clear_margins, Bare<&T::wide_clear_margins, 29>::call);
    wrap(&T::wide_feedback_rect, Bare<&T::wide_feedback_rect, 29>::call);
}

}  // namespace

extern "C" {

int gr_record_start(const char* path) {
    if (g_file || !path || !(gr_backend_table()->caps & GPU_CAP_RECORDABLE)) return 0;
    g_file = platform_file_create_private_stream(path);
    if (!g_file) return 0;
    // setvbuf has to come before the first write to the stream. The 1 MiB buffer keeps small
    // records from each reaching the system.
    std::setvbuf(g_file, nullptr, _IOFBF, size_t(1) << 20);
    std::memset(g_counts, 0, sizeof g_counts);
    g_failed = 0;
    static const char kMagic[8] = {'P', 'S', 'X', 'G', 'R', 'R', '1', '\0'};
    write_raw(kMagic, sizeof kMagic);
    put_u32(kVersion);
    if (!put_state(true) || g_failed) {
        std::fclose(g_file);
        g_file = nullptr;
        platform_file_remove(path);
        return 0;
    }
    // The table is swapped only after the header and state are written, so no record can land
    // ahead of them.
    g_real = gr_backend_table();
    install_wrappers();
    gr_backend_table_replace(&g_recording);
    gr_record_set_stop_hook(stop_hook);
    return 1;
}

int gr_record_stop(void) {
    if (!g_file) return 0;
    gr_backend_table_replace(g_real);
    gr_record_set_stop_hook(nullptr);
    begin(0);
    const bool state = put_state(true);
    // Buffered data may reach the disk only here, so a failing close also makes the recording
    // count as incomplete.
    const bool closed = std::fclose(g_file) == 0;
    g_file = nullptr;
    return state && closed && !g_failed ? 1 : 0;
}

int gr_record_active(void) { return g_file != nullptr; }

uint64_t gr_record_count(int kind) { return kind >= 0 && kind < 34 ? g_counts[kind] : 0; }

}  // extern "C"
