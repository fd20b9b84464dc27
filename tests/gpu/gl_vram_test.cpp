// The OpenGL renderer's VRAM operations, coherence modes and readouts, against the software
// renderer: one table of slot scripts runs through SW_BACKEND and through the glb_* slots from the
// same VRAM, and afterwards the CPU copy and the GPU copy (fbo_peek) must equal the software VRAM
// word for word, at internal scale 1 and 4. Each script may also name journal events that must
// appear (in order), kinds that must not, and presentation blocks.
//
// One known difference is kept and shown on its own: a GPU copy whose source and destination
// overlap reads its source as it was, while the software rasteriser copies row by row and repeats
// rows when the destination lies below the source. The scripts use non-overlapping copies.
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/gpu/gl/gl_backend.h"
#include "tests/gpu/capture_check.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/vram_script.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

struct Block {
    int col, row;
    bool dirty;
};
enum Group { kVramOps, kCoherence };
struct Script {
    Group group;
    const char* name;
    std::vector<Step> steps;
    std::vector<Event> events = {};      // must appear in this order
    std::vector<int> absent_kinds = {};  // must not appear
    std::vector<Block> blocks = {};      // presentation blocks right after the steps
};

const std::vector<Script>& scripts() {
    static const std::vector<Script> all = {
        // --- Fills ---
        {kVramOps, "fill wraps right at 1008+32", {fill(1008, 100, 32, 8, kRed)}, {{kCohFill, 1008, 100, 1039, 107}}},
        {kVramOps,
         "fill wraps both edges at 1000+100",
         {fill(1000, 505, 100, 10, kGreen)},
         {{kCohFill, 1000, 505, 1099, 514}},
         {},
         {{62, 31, true}, {63, 31, true}, {0, 31, false}, {62, 0, false}}},
        {kVramOps, "fill ignores the mask bits", {mask(1, 1), fill(32, 32, 64, 16, kBlue), read(40, 40), mask(0, 0)}},
        {kVramOps,
         "fill of width 0 draws nothing",
         {fill(64, 64, 0, 10, kRed), fill(64, 64, 16, 0, kRed)},
         {},
         {kCohFill}},
        {kVramOps, "read after a GPU fill", {fill(0, 0, 64, 64, kBlue), read(10, 10)},
         {{kCohFill, 0, 0, 63, 63}, {kCohEnsure, 0, 0, 63, 63}}},
        // --- Transfers, writes and reads ---
        {kVramOps,
         "transfer wraps at the corner (1020, 510) 8x4",
         {in(1020, 510, 8, 4), out(1020, 510, 8, 4), read(1023, 511), read(3, 1)},
         {{kCohUpload, 1020, 510, 1027, 513},
          {kCohFlush, 1020, 510, 1023, 511},
          {kCohFlush, 0, 510, 3, 511},
          {kCohFlush, 1020, 0, 1023, 1},
          {kCohFlush, 0, 0, 3, 1}}},
        {kVramOps,
         "transfer wraps at (1000, 505) 100x10",
         {in(1000, 505, 100, 10), fill(512, 0, 16, 16, kRed), out(990, 500, 120, 20)},
         {{kCohUpload, 1000, 505, 1099, 514},
          {kCohFlush, 1000, 505, 1023, 511},
          {kCohFlush, 0, 505, 75, 511},
          {kCohFlush, 1000, 0, 1023, 2},
          {kCohFlush, 0, 0, 75, 2},
          {kCohFill, 512, 0, 527, 15}}},
        {kVramOps,
         "pixel writes and reads",
         {write(5, 5, 0x801F), write(1030, 515, 0x1234), read(6, 3), fill(0, 0, 16, 16, kGreen), write(2, 2, kRed),
          read(2, 2), read(3, 3)}},
        {kVramOps,
         "transfer over a GPU fill",
         {fill(100, 100, 32, 32, kRed), in(110, 110, 40, 8), out(96, 96, 64, 64)}},
        // --- Copies ---
        {kVramOps,
         "copies inside VRAM",
         {copy(0, 0, 512, 256, 64, 32), copy(100, 100, 300, 50, 1, 1), copy(600, 0, 0, 300, 200, 100)},
         {{kCohCopySrc, 0, 0, 63, 31}, {kCohCopy, 512, 256, 575, 287}}},
        // The second copy lands on the first's destination: the masked pixels the first one wrote
        // must be protected by the stencil as their mask bit says.
        {kVramOps,
         "copy with the mask check",
         {mask(0, 1), copy(0, 0, 300, 300, 128, 64), copy(500, 0, 300, 300, 128, 64), mask(0, 0)}},
        {kVramOps, "copy with the mask set", {mask(1, 0), copy(0, 0, 300, 300, 128, 64), mask(0, 0)}},
        {kVramOps,
         "copy with check and set",
         {mask(1, 1), copy(40, 40, 600, 100, 128, 64), copy(600, 100, 40, 300, 64, 64)}},
        {kVramOps,
         "copies wrapping at the edges",
         {copy(0, 0, 1000, 10, 64, 16), copy(1000, 20, 200, 200, 64, 8), copy(0, 500, 300, 300, 16, 20),
          mask(1, 1), copy(64, 64, 400, 505, 16, 16)},
         {{kCohCopySrc, 0, 0, 63, 15},
          {kCohCopy, 1000, 10, 1063, 25},
          {kCohFlush, 1000, 10, 1023, 25},
          {kCohFlush, 0, 10, 39, 25}}},
        {kVramOps,
         "copy whose scratch cannot grow",
         {limit(2048), copy(0, 0, 300, 300, 600, 100), limit(0), read(310, 310)}},
        // --- 24-bit display ---
        {kCoherence,
         "24-bit enter flushes the uploads queued before it",
         {in(0, 0, 64, 64), depth24(0, 0), read(0, 0), depth15(), read(0, 0)}},
        {kCoherence,
         "24-bit frame withheld, then uploaded from the CPU copy on leave",
         {fill(0, 0, 480, 240, kRed), depth24(0, 0), read(0, 0), in(0, 0, 320, 240), read(5, 5), depth15(),
          read(5, 5), fill(600, 0, 16, 16, kGreen), read(600, 0)},
         {{kCohUpload, 0, 0, 319, 239}, {kCohFlush, 0, 0, 479, 239}}},
        {kCoherence,
         "24-bit frame wider than the band reaches the GPU copy on leave",
         {depth24(0, 0), in(0, 0, 600, 240), depth15(), read(590, 10)},
         {{kCohUpload, 0, 0, 599, 239}, {kCohFlush, 0, 0, 599, 239}}},
        {kCoherence,
         "24-bit fills and copies drawn on both copies",
         {depth24(512, 0), read(0, 0), fill(0, 300, 64, 64, kBlue), copy(0, 300, 700, 300, 64, 64), in(0, 0, 256, 256),
          in(0, 0, 1024, 512), depth15(), read(700, 300)}},
        // --- Restage, dual raster, HD texture mode ---
        {kCoherence,
         "restage after a state load",
         {fill(0, 0, 128, 128, kRed), restage(77), read(10, 10), out(0, 0, 256, 256)}},
        {kCoherence,
         "dual raster",
         {dual(1), fill(64, 64, 64, 64, kRed), copy(64, 64, 300, 300, 64, 64),
          in(500, 10, 40, 40), write(7, 7, 0x8001), read(70, 70), out(290, 290, 80, 80)},
         {},
         {kCohEnsure}},
        {kCoherence,
         "HD texture mode on and off",
         {fill(0, 0, 32, 32, kBlue), hd(1), fill(64, 64, 64, 64, kRed), copy(64, 64, 300, 300, 64, 64),
          in(500, 10, 40, 40), read(70, 70), hd(0), read(310, 310)}},
    };
    return all;
}

// The pixels of transfer step i of a script.
std::vector<uint16_t> transfer_words(size_t step, int w, int h) {
    const Vram p = pattern(1000 + uint32_t(step));
    return std::vector<uint16_t>(p.begin(), p.begin() + size_t(w) * size_t(h));
}

class GlScriptTest : public GlTest {
protected:
    // Runs the script through a backend table; returns every word read, in order.
    std::vector<uint16_t> run(const Script& sc, const GpuBackendOps& ops, Vram& image, bool gl) {
        const int driver_limit = s_gl_max_dim;
        return run_steps(sc.steps, ops, transfer_words, gl ? glb_display_mode_changed : nullptr, [&](const Step& s) {
            switch (s.op) {
            case Op::Mask:
                if (gl) {
                    g_gl.mask_set = s.a;
                    g_gl.mask_check = s.b;
                }
                sw_set_mask_bits(s.a, s.b);
                break;
            case Op::Restage:
                overwrite(image, pattern(uint32_t(s.a)));
                if (gl) gl_renderer_restage_vram_after_savestate();
                break;
            case Op::Dual:
                if (!gl) break;
                if (s.a) {
                    gl_renderer_sync_cpu();
                    gl_renderer_set_cpu_auth_dual(1);
                    gl_renderer_restage_vram_after_savestate();
                } else {
                    gl_renderer_set_cpu_auth_dual(0);
                }
                break;
            case Op::Hd:
                if (gl) gl_renderer_set_hd_texture_mode(s.a);
                break;
            case Op::Limit:
                if (gl) s_gl_max_dim = s.a ? s.a : driver_limit;
                break;
            default: unknown_step(s); break;
            }
        });
    }

    // Every script of the group from the same starting VRAM, software first, then OpenGL.
    void run_group(Group group, int scale) {
        ASSERT_EQ(start(scale), 1);  // the caller opened the window
        GpuBackendOps gl_ops{};
        gl_ops.fill_rect = gpu_entry<glb_fill_rect>;
        gl_ops.copy_rect = gpu_entry<glb_copy_rect>;
        gl_ops.vram_write = gpu_entry<glb_vram_write>;
        gl_ops.vram_read = gpu_entry<glb_vram_read>;
        gl_ops.vram_transfer_in = gpu_entry<glb_vram_transfer_in>;
        gl_ops.vram_transfer_out = gpu_entry<glb_vram_transfer_out>;
        Vram sw(size_t{kW} * kH);
        const Vram start_image = pattern(7);
        bool clean = false;  // both copies equal the CPU copy (the last script passed)
        for (const Script& sc : scripts()) {
            if (sc.group != group) continue;
            SCOPED_TRACE(std::string(sc.name) + " at scale " + std::to_string(scale));
            // Software.
            overwrite(sw, pattern(7));
            SW_BACKEND.init(SW_BACKEND.state, sw.data());
            sw_set_mask_bits(0, 0);
            const std::vector<uint16_t> sw_reads = run(sc, SW_BACKEND, sw, false);
            // OpenGL, from the same VRAM in both copies, GPU-authoritative, 15-bit display.
            glb_init(vram.data());
            gl_renderer_set_cpu_auth_dual(0);
            gl_renderer_set_hd_texture_mode(0);
            set_display(0, 0, false);
            glb_display_mode_changed();
            g_gl.mask_set = g_gl.mask_check = 0;
            reset_to(start_image, clean);
            gl_renderer_sync_cpu();
            std::memset(s_present_dirty, 0, sizeof s_present_dirty);
            const uint64_t first = gl_renderer_coh_total();
            const std::vector<uint16_t> gl_reads = run(sc, gl_ops, vram, true);
            for (const Block& b : sc.blocks)
                EXPECT_EQ(((s_present_dirty[b.row] >> b.col) & 1) != 0, b.dirty) << "block " << b.col << "," << b.row;
            EXPECT_EQ(gl_reads, sw_reads);
            gl_renderer_sync_cpu();
            EXPECT_EQ(first_difference(vram, sw), "") << "CPU copy";
            EXPECT_EQ(first_difference(peek_all(), sw), "") << "GPU copy";
            const std::vector<Event> events = journal_since(first);
            size_t at = 0;
            for (const Event& e : events)
                if (at < sc.events.size() && e == sc.events[at]) ++at;
            EXPECT_EQ(at, sc.events.size()) << "journal event " << at << " missing";
            for (int kind : sc.absent_kinds)
                for (const Event& e : events) EXPECT_NE(e.kind, kind);
            clean = !HasFailure();
        }
    }

    // Both copies back to the image: while they agree already, only the box where the CPU copy
    // differs from it is uploaded (a whole restage at scale 4 costs more than most scripts).
    void reset_to(const Vram& image, bool clean) {
        int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (vram[size_t(y) * kW + x] != image[size_t(y) * kW + x]) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        overwrite(vram, image);
        if (!clean) {
            gl_renderer_restage_vram_after_savestate();
        } else if (x1 >= 0) {
            up_add(x0, y0, x1, y1);
            flush_cpu_upload();
        }
    }
};

class GlVramOps : public GlScriptTest {};
class GlCoherence : public GlScriptTest {};

TEST_F(GlVramOps, ScriptsMatchSoftwareAtScale1) {
    GL_TEST_WINDOW();
    run_group(kVramOps, 1);
}
TEST_F(GlVramOps, ScriptsMatchSoftwareAtScale4) {
    GL_TEST_WINDOW();
    run_group(kVramOps, 4);
}
TEST_F(GlCoherence, ScriptsMatchSoftwareAtScale1) {
    GL_TEST_WINDOW();
    run_group(kCoherence, 1);
}
TEST_F(GlCoherence, ScriptsMatchSoftwareAtScale4) {
    GL_TEST_WINDOW();
    run_group(kCoherence, 4);
}

TEST_F(GlVramOps, OverlappingCopyReadsSourceAsItWas) {
    GL_TEST_WINDOW();
    overwrite(vram, pattern(3));
    ASSERT_EQ(start(1), 1);
    const Vram before = vram;
    // Eight rows moved one row down: the GPU copy moves the block, the software rasteriser's row copy
    // repeats the first row downwards.
    glb_copy_rect(0, 0, 0, 1, 8, 8);
    gl_renderer_sync_cpu();
    Vram sw = before;
    sw_renderer_rebind_vram(sw.data());
    sw_copy_rect(0, 0, 0, 1, 8, 8);
    sw_renderer_rebind_vram(vram.data());
    for (int y = 1; y <= 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(vram[size_t(y) * kW + x], before[size_t(y - 1) * kW + x]) << x << "," << y;
            EXPECT_EQ(sw[size_t(y) * kW + x], before[size_t(x)]) << x << "," << y;
        }
}

// Fills large enough for the texture clear of the colour write the same surface bytes, alpha and
// stencil as the scissored clear, whatever the mask settings, and nothing outside the fill: every
// channel value in both blending bases, fills wrapping at both edges and one too small to take it.
TEST_F(GlVramOps, TextureClearedFillsWriteWhatTheScissoredClearWrites) {
    GL_TEST_WINDOW();
    constexpr int kScale = 4;
    struct Fill {
        int x, y, w, h;
    };
    const Fill fills[] = {{0, 0, 320, 240}, {800, 300, 400, 300}, {64, 300, 64, 32}};
    for (int accurate : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "accurate blending " << accurate);
        std::vector<uint32_t> colour[2];
        std::vector<uint8_t> stencil[2];
        for (int tex_clear : {1, 0}) {
            s_fill_tex_clear = tex_clear != 0;
            overwrite(vram, pattern(7));  // mask bits, so the stencil starts set in places
            ASSERT_EQ(start(kScale), 1);
            if (tex_clear && !s_clear_tex_ok) GTEST_SKIP() << "no texture clear (OpenGL below 4.4)";
            gl_renderer_set_accurate_blending(accurate);
            glb_set_mask_bits(1, 1);
            // Eleven colours take each of the 32 channel values in one channel or another.
            for (int k = 0; k < 11; ++k)
                for (const Fill& f : fills)
                    glb_fill_rect(f.x + 3 * k, f.y, f.w, f.h, uint16_t(k | (k + 11) << 5 | ((k + 22) & 31) << 10));
            glb_set_mask_bits(0, 0);
            flush_batches({1, 1});
            const int w = kW * kScale, h = kH * kScale;
            colour[tex_clear].resize(size_t(w) * h);
            stencil[tex_clear].resize(size_t(w) * h);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour[tex_clear].data());
            glReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil[tex_clear].data());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            gl_renderer_shutdown();
        }
        s_fill_tex_clear = true;
        int differ = 0;
        for (size_t i = 0; i < colour[0].size(); ++i)
            if ((colour[0][i] != colour[1][i] || stencil[0][i] != stencil[1][i]) && differ++ < 5)
                ADD_FAILURE() << "surface pixel " << i % (kW * kScale) << ", " << i / (kW * kScale) << ": "
                              << std::hex << colour[1][i] << "/" << int(stencil[1][i]) << " for " << colour[0][i]
                              << "/" << int(stencil[0][i]);
        EXPECT_EQ(differ, 0);
    }
    gl_renderer_set_accurate_blending(1);
}

TEST_F(GlCoherence, NetplayReadersSeeTheCpuCopyWithoutGpuResults) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    g_psx_netplay_session_active = 1;
    glb_fill_rect(0, 0, 16, 16, 0x1F);
    EXPECT_EQ(glb_vram_read(4, 4), 0);
    EXPECT_EQ(s_gpu_dirty, 0);
    g_psx_netplay_session_active = 0;
    glb_fill_rect(0, 0, 16, 16, 0x1F);
    EXPECT_EQ(glb_vram_read(4, 4), 0x1F);
}

// Machine-state captures (save states, rewind) copy dirty VRAM rows straight from the host's CPU
// copy: with OpenGL drawing, that copy must be read back first.
TEST_F(GlCoherence, MachineImageSeesWhatTheGpuDrew) {
    GL_TEST_WINDOW();
    // The renderer drawing over the GPU module's own VRAM, as the runtime binds it.
    uint16_t* gpu_vram = gpu_get_vram();
    std::fill(gpu_vram, gpu_vram + size_t{kW} * kH, uint16_t{0});
    glb_init(gpu_vram);
    ASSERT_EQ(gl_renderer_init_context(win.window), 1);
    capture_check::expect_capture_sees_drawing(GR_BACKEND_OPENGL, GL_BACKEND);
}

TEST_F(GlCoherence, Depth24FrameTable) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    set_display(0, 0, true);  // a 320-pixel picture: a band 480 words wide
    glb_display_mode_changed();
    ASSERT_EQ(s_depth24_skip_up, 1);
    struct Case {
        int lines;  // visible height: the band's rows
        int x, y, w, h;
        bool uploaded;
    };
    const Case cases[] = {
        {240, 0, 0, 320, 240, false},   // 76,800 words: at least half the band
        {240, 0, 0, 480, 236, false},   // the band's width, four rows short of its height
        {240, 0, 0, 1024, 512, true},   // the whole VRAM always reaches the GPU copy
        {240, 0, 0, 256, 256, true},    // neither side above 256
        {240, 500, 0, 320, 240, true},  // beside the band
        {240, 0, 0, 300, 100, true},    // too small for a frame
        // A 16-line picture (band 480 x 16, half of it 3,840 words): frames by shape alone.
        {16, 0, 0, 360, 8, false},  // three quarters of the width, eight rows short of the height
        {16, 0, 0, 359, 8, true},   // narrower
        {16, 0, 0, 400, 7, true},   // shorter
    };
    std::vector<uint16_t> words(1024 * 512, 0x1234);
    for (const Case& c : cases) {
        // Vertical display range: rows 16 .. 16 + lines of the NTSC frame (0 gives the full 240).
        gpu_write_gp1(0x07000000u | (c.lines == 240 ? 0u : 16u | uint32_t(16 + c.lines) << 10));
        s_up_nrects = 0;
        glb_vram_transfer_in(c.x, c.y, c.w, c.h, words.data());
        EXPECT_EQ(s_up_nrects > 0, c.uploaded) << c.lines << " lines: " << c.x << "," << c.y << " " << c.w << "x"
                                               << c.h;
    }
    gpu_write_gp1(0x07000000u);
    set_display(0, 0, false);
    glb_display_mode_changed();
}

TEST_F(GlCoherence, HdPackRefreshesFromTheCpuCopyThroughAPixelBuffer) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    set_switch("PSX_GL_PBO_UPLOAD", "1");
    s_pbo_upload = -1;
    gl_renderer_set_hd_texture_mode(1);
    // The surface says red, the CPU copy says otherwise: the HD-mode pack takes the CPU copy's words.
    glb_fill_rect(0, 0, 32, 4, 0x001F);
    vram[size_t(2) * kW + 5] = 0x4321;
    uint16_t w[32] = {};
    ASSERT_EQ(gl_renderer_fbo_peek(0, 2, 32, 1, w), 1);
    EXPECT_NE(s_raw_pbo, 0u);
    EXPECT_EQ(w[5], 0x4321);
    EXPECT_EQ(w[6], 0x001F);
    gl_renderer_set_hd_texture_mode(0);
    set_switch("PSX_GL_PBO_UPLOAD", nullptr);
    s_pbo_upload = -1;
}

TEST_F(GlCoherence, ScanoutBandTable) {
    struct Case {
        uint32_t mode;  // GP1(08h) low bits: horizontal resolution
        uint32_t hrange;
        int x, y, x1, y1;
    };
    const Case cases[] = {
        {0x13, 0, 0, 0, 959, 239},           // 640 pixels: 960 words
        {0x11, 0, 100, 8, 579, 247},         // 320 pixels at (100, 8)
        {0x11, 0x208200, 0, 0, 7, 239},      // a 4-pixel window: 8 words, not 6
        {0x13, 0, 600, 400, 1023, 511},      // held inside VRAM
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x05000000u | uint32_t(c.x) | (uint32_t(c.y) << 10));
        gpu_write_gp1(0x06000000u | c.hrange);
        gpu_write_gp1(0x07000000u);
        gpu_write_gp1(0x08000000u | c.mode);
        s_d24_skip_fb.valid = 0;
        depth24_mark_scanout_band();
        EXPECT_EQ(s_d24_skip_fb.valid, 1);
        EXPECT_EQ((std::vector<int>{s_d24_skip_fb.x0, s_d24_skip_fb.y0, s_d24_skip_fb.x1, s_d24_skip_fb.y1}),
                  (std::vector<int>{c.x, c.y, c.x1, c.y1}))
            << "mode " << c.mode;
    }
    s_d24_skip_fb.valid = 0;
}

TEST_F(GlCoherence, JournalKeepsTheNewest65536AndMarksBlocks) {
    const uint64_t base = s_coh_seq;
    std::memset(s_present_dirty, 0, sizeof s_present_dirty);
    s_raster_ok = 1;  // the block query answers only for a ready renderer
    coh_record(kCohFill, 1000, 40, 1100, 47);
    coh_record(kCohPack, 0, 0, 1023, 511);  // kinds that do not mark
    coh_record(kCohCopySrc, 0, 0, 1023, 511);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1000, 32, 24, 16), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 32, 16, 16), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 992, 512), 0);
    for (int i = 0; i < kJournalSize; ++i) coh_record(kCohUpload, i & 1023, 0, i & 1023, 0);
    s_raster_ok = 0;
    CohEvent e{};
    EXPECT_EQ(gl_renderer_coh_get(base + 2, &e), 0);  // overwritten
    ASSERT_EQ(gl_renderer_coh_get(base + 3, &e), 1);
    EXPECT_EQ(e.kind, kCohUpload);
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e), 1);
    EXPECT_EQ(e.x0, (kJournalSize - 1) & 1023);
    EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total(), &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(base, nullptr), 0);
}

// --- GlReadout ------------------------------------------------------------------------------------

class GlReadout : public GlTest {};

TEST_F(GlReadout, DisplayReadoutsShowTheCpuCopyAfterTheReadback) {
    GL_TEST_WINDOW();
    overwrite(vram, pattern(5));
    ASSERT_EQ(start(1), 1);
    glb_fill_rect(16, 16, 64, 32, 0x7C1F);
    std::vector<uint32_t> out(64 * 32, 0), ref(64 * 32, 1);
    EXPECT_EQ(glb_render_display(out.data(), 64 * 4, 16, 16, 64, 32), 64 * 32);
    EXPECT_EQ(out[0], 0xFFFF00FFu);
    // A readout at x 1000 of width 48 wraps to columns 0..23: what the software readout shows.
    struct Case {
        int x, y, w, h;
    };
    for (const Case& c : {Case{1000, 0, 48, 8}, Case{0, 508, 32, 8}, Case{10, 20, 0, 5}}) {
        std::vector<uint32_t> a(48 * 8, 0), b(48 * 8, 0);
        const int n = glb_render_display(a.data(), 48 * 4, c.x, c.y, c.w, c.h);
        EXPECT_EQ(n, sw_render_display(b.data(), 48 * 4, c.x, c.y, c.w, c.h));
        EXPECT_EQ(a, b) << c.x << "," << c.y;
    }
    EXPECT_EQ(glb_render_display_hires(out.data(), 64 * 4, 16, 16, 64, 32),
              sw_render_display_hires(ref.data(), 64 * 4, 16, 16, 64, 32));
    EXPECT_EQ(out, ref);
}

TEST_F(GlReadout, DualRasterReadoutShowsTheSoftwarePicture) {
    GL_TEST_WINDOW();
    overwrite(vram, pattern(6));
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_cpu_auth_dual(1);
    gl_renderer_restage_vram_after_savestate();
    // An overlapping copy leaves the two copies different (the software rasteriser repeats rows):
    // the readout shows the software result.
    Vram expected = vram;
    sw_renderer_rebind_vram(expected.data());
    sw_copy_rect(0, 0, 0, 1, 8, 8);
    sw_renderer_rebind_vram(vram.data());
    glb_copy_rect(0, 0, 0, 1, 8, 8);
    EXPECT_NE(peek_all(), expected);
    std::vector<uint32_t> a(8 * 9), b(8 * 9);
    glb_render_display(a.data(), 32, 0, 0, 8, 9);
    sw_renderer_rebind_vram(expected.data());
    sw_render_display(b.data(), 32, 0, 0, 8, 9);
    sw_renderer_rebind_vram(vram.data());
    EXPECT_EQ(a, b);
}

TEST_F(GlReadout, PeekPacksTheSurfaceAndRefusesBadRectangles) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    glb_fill_rect(0, 0, 16, 1, 0x03E0);
    const uint16_t masked = 0x801F;
    glb_vram_transfer_in(20, 0, 1, 1, &masked);
    uint16_t words[24] = {}, deferred[24] = {};
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 24, 1, words), 1);
    EXPECT_EQ(words[3], 0x03E0);
    EXPECT_EQ(words[20], 0x801F);
    EXPECT_EQ(vram[3], 0);  // the CPU copy was not read back
    // Without a render thread the deferred peek reads at once.
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 24, 1, deferred), 1);
    EXPECT_EQ(std::vector<uint16_t>(deferred, deferred + 24), std::vector<uint16_t>(words, words + 24));
    const uint64_t events = gl_renderer_coh_total();
    struct Case {
        int x, y, w, h;
    };
    // The last two would wrap x + w and y + h past the largest int.
    for (const Case& c : {Case{1000, 0, 30, 1}, Case{0, 500, 1, 13}, Case{-1, 0, 4, 4}, Case{0, 0, 0, 4},
                          Case{0, 0, 4, -1}, Case{1, 0, INT_MAX, 1}, Case{0, 1, 1, INT_MAX}}) {
        EXPECT_EQ(gl_renderer_fbo_peek(c.x, c.y, c.w, c.h, words), 0) << c.x << "," << c.y;
        EXPECT_EQ(gl_renderer_fbo_peek_deferred(c.x, c.y, c.w, c.h, words), 0) << c.x << "," << c.y;
    }
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 4, 4, nullptr), 0);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 4, 4, nullptr), 0);
    EXPECT_EQ(gl_renderer_coh_total(), events);
}

TEST_F(GlReadout, BadInputDoesNothing) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    flush_cpu_upload();
    const uint64_t events = gl_renderer_coh_total();
    glb_vram_transfer_in(0, 0, 4, 4, nullptr);
    glb_vram_transfer_in(0, 0, 0, 4, vram.data());
    glb_vram_transfer_in(0, 0, 4, -2, vram.data());
    glb_vram_transfer_out(0, 0, 4, 4, nullptr);
    glb_fill_rect(0, 0, -5, 4, 0x1F);
    glb_copy_rect(0, 0, 8, 8, 0, 4);
    EXPECT_EQ(s_up_nrects, 0);
    EXPECT_EQ(gl_renderer_coh_total(), events);
    EXPECT_EQ(s_gpu_dirty, 0);
    // No CPU copy bound: writes, flushes and reads find nothing to touch.
    glb_init(nullptr);
    glb_fill_rect(0, 0, 16, 16, 0x1F);
    glb_vram_transfer_in(0, 0, 4, 4, vram.data());
    EXPECT_EQ(glb_vram_read(1, 1), 0);
    gl_renderer_flush_cpu_uploads();
    gl_renderer_set_hd_texture_mode(1);
    uint16_t w = 1;
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, &w), 1);
    gl_renderer_set_hd_texture_mode(0);
}

}  // namespace
