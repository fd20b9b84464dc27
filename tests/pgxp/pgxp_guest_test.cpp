// One triangle on the road of a 3-D frame (tests/guest/programs/pgxp_vertices.S): RTPT projects
// three vertices with sub-pixel fractions, SWC2 stores them into a GP0 packet (one of them then
// passes through LW, ORI of a flag bit above bit 10 and SW) and DMA channel 2 sends the list. Run by
// the interpreter over the real bus, GTE, DMA and GPU, with a logging drawing front in front of the
// software rasteriser: the precise triangle the GPU hands on is what the host's own projection
// gives.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <memory>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_internal.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_front.h"
#include "tests/gte/gte_fixture.h"
#include "tests/guest/guest_machine.h"
#include "tests/memory/bios_image.h"

namespace {

using Six = std::array<int, 6>;
struct PreciseCall {
    int enabled;
    Six v;
};
std::vector<PreciseCall> s_precise;
std::vector<Six> s_flat;
const GpuBackendOps* s_inner = nullptr;
GpuBackendOps s_logging;

void log_precise(void* self, int enabled, int x0, int y0, int x1, int y1, int x2, int y2) {
    s_precise.push_back({enabled, {x0, y0, x1, y1, x2, y2}});
    if (s_inner->set_precise_triangle) s_inner->set_precise_triangle(self, enabled, x0, y0, x1, y1, x2, y2);
}

void log_flat(void* self, int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    s_flat.push_back({x0, y0, x1, y1, x2, y2});
    s_inner->draw_flat_triangle(self, x0, y0, x1, y1, x2, y2, colour);
}

// The vertices of the program and the host's double-precision projection of each, floored to
// 16.16: identity rotation, no translation, H 100, depth 400, screen offset (160, 120).
constexpr int kVertices[3][2] = {{41, 202}, {202, 3}, {83, 161}};

int32_t host_projection(int v, int offset) {
    const double a = double(v) * 4096.0, c = 400.0 * 4096.0;
    return int32_t(std::floor(a * (100.0 * 65536.0 / c) + double(offset) * 65536.0));
}

class PgxpVertex : public ::testing::Test {
protected:
    static void SetUpTestSuite() { memory_init_with_test_bios("pgxp_guest_bios"); }

    void SetUp() override {
        gte_test::reset_projection_settings();
        psx_video_timing_set_pal(0);
        psx_cycles_set_devices(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        dma_init();
        dma_set_devices(nullptr);
        s_inner = gr_backend_table();
        s_logging = *s_inner;
        s_logging.set_precise_triangle = log_precise;
        s_logging.draw_flat_triangle = log_flat;
        gr_backend_table_replace(&s_logging);
        s_precise.clear();
        s_flat.clear();
    }
    void TearDown() override {
        gte_geometry_correction_set(0);
        pgxp_set_tolerance(0.5f);
        pgxp_set_preserve_projection(0);
        gr_set_backend(GR_BACKEND_SOFTWARE);
    }

    // Runs the program; the one triangle it draws must have come through prepare and draw.
    void run() {
        guest_test::GuestMachine m;
        ASSERT_TRUE(m.load_file(GUEST_PGXP_VERTICES_BIN));
        ASSERT_EQ(m.run(guest_test::kGuestLoadAddress, 0), 0u) << "the DMA did not finish";
        ASSERT_EQ(s_flat.size(), 1u);
        ASSERT_EQ(s_precise.size(), 1u);
        const Six integers = {170, 170, 210, 120, 180, 160};
        EXPECT_EQ(s_flat[0], integers) << "the GPU draws the integer vertices";
    }
};

TEST_F(PgxpVertex, AGuestTriangleIsDrawnAtTheHostsOwnProjection) {
    for (int preserve : {0, 1}) {
        SCOPED_TRACE(preserve);
        SetUp();
        gte_geometry_correction_set(1);
        pgxp_set_preserve_projection(preserve);
        // Every fraction up to .75 lies within the tolerance.
        pgxp_set_tolerance(1.0f);
        PgxpStats before{};
        pgxp_get_stats(&before);
        run();
        PgxpStats after{};
        pgxp_get_stats(&after);
        EXPECT_EQ(after.tri_precise - before.tri_precise, 1u);
        EXPECT_EQ(after.dataflow_hit - before.dataflow_hit, 3u) << "all three from word shadows";
        EXPECT_EQ(s_precise[0].enabled, 1);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(s_precise[0].v[size_t(2 * k)], host_projection(kVertices[k][0], 160));
            EXPECT_EQ(s_precise[0].v[size_t(2 * k + 1)], host_projection(kVertices[k][1], 120));
        }
    }
}

TEST_F(PgxpVertex, AtTheDefaultToleranceFractionsAboveHalfAPixelStayInteger) {
    gte_geometry_correction_set(1);
    PgxpStats before{};
    pgxp_get_stats(&before);
    run();
    PgxpStats after{};
    pgxp_get_stats(&after);
    EXPECT_EQ(after.tri_mixed - before.tri_mixed, 1u);
    EXPECT_EQ(after.tolerance_reject - before.tolerance_reject, 2u);
    const Six want = {host_projection(41, 160), host_projection(202, 120), 210 << 16, 120 << 16, 180 << 16, 160 << 16};
    EXPECT_EQ(s_precise[0].enabled, 1);
    EXPECT_EQ(s_precise[0].v, want);
}

TEST_F(PgxpVertex, WithoutGeometryCorrectionTheVerticesAreIntegers) {
    run();
    EXPECT_EQ(s_precise[0].enabled, 0);
    EXPECT_FALSE(pgxp_enabled());
}

// A render pass's span: the program runs again inside the GTE's precision checkpoint, and after
// the rollback every word shadow, register shadow and geometry-correction entry it touched reads as
// before the span.
class PgxpCheckpoint : public PgxpVertex {};

TEST_F(PgxpCheckpoint, AGuestSpanLeavesNoTraceAfterTheRollback) {
    using namespace Vessik::PGXP::detail;
    constexpr uint32_t kRamWords = 0x80000;  // 2 MiB
    gte_geometry_correction_set(1);
    pgxp_set_cpu_mode(1);
    pgxp_set_tolerance(1.0f);
    run();
    // What the program touches, then a state before the span that differs from what the span
    // makes: the shadows it left, moved by a fraction, and a cache with nothing in it.
    std::vector<uint32_t> touched;
    for (uint32_t i = 0; i < kRamWords; ++i)
        if (s_ram[i].gen == s_gen) touched.push_back(i);
    ASSERT_FALSE(touched.empty());
    gte_precision_timeline_invalidate();
    for (uint32_t i : touched) {
        s_ram[i].gen = s_gen;
        s_ram[i].x += 0x100;
    }
    for (uint32_t r = 12; r < 16; ++r) s_gte[r] = {1 << 16, 2 << 16, 3, 0x07, 0x00020001, s_gen, {}};
    s_gpr[9] = {5 << 16, 0, 0, 0x01, 5, s_gen, {}};
    const uint32_t sxy[3] = {0x00AA00AA, 0x007800D2, 0x00A000B4};  // the drawn integer vertices

    struct Copy {
        std::vector<PGXPValue> ram;
        PGXPValue scratch[256], gpr[34], gte[32], gtc[32];
        PGXPScalar gpr_s[34], gte_s[32], gtc_s[32];
        bool found[3];
        int32_t x[3], y[3];
    };
    auto take = [&](Copy& c) {
        c.ram.assign(s_ram, s_ram + kRamWords);
        std::memcpy(c.scratch, s_scratch, sizeof c.scratch);
        std::memcpy(c.gpr, s_gpr, sizeof c.gpr);
        std::memcpy(c.gte, s_gte, sizeof c.gte);
        std::memcpy(c.gtc, s_gtc, sizeof c.gtc);
        std::memcpy(c.gpr_s, s_gpr_s, sizeof c.gpr_s);
        std::memcpy(c.gte_s, s_gte_s, sizeof c.gte_s);
        std::memcpy(c.gtc_s, s_gtc_s, sizeof c.gtc_s);
        for (int k = 0; k < 3; ++k) {
            c.x[k] = c.y[k] = 0;
            c.found[k] = gte_geometry_correction_lookup_probe(int32_t(sxy[k]), &c.x[k], &c.y[k]);
        }
    };
    auto ram_differences = [&](const Copy& a, const Copy& b) {
        size_t n = 0;
        for (uint32_t i = 0; i < kRamWords; ++i) n += std::memcmp(&a.ram[i], &b.ram[i], sizeof(PGXPValue)) != 0;
        return n;
    };
    auto before = std::make_unique<Copy>(), during = std::make_unique<Copy>(), after = std::make_unique<Copy>();
    take(*before);
    const uint32_t gen = pgxp_test_generation();

    gte_precision_checkpoint_begin();
    s_flat.clear();
    s_precise.clear();
    run();
    take(*during);
    EXPECT_GT(ram_differences(*before, *during), 0u) << "the span rewrote word shadows";
    EXPECT_NE(std::memcmp(before->gte, during->gte, sizeof before->gte), 0) << "and GTE registers";
    EXPECT_TRUE(during->found[0] || during->found[1] || during->found[2]) << "and recorded projections";
    gte_precision_checkpoint_rollback();
    take(*after);

    EXPECT_EQ(ram_differences(*before, *after), 0u);
    for (uint32_t i : touched) {
        SCOPED_TRACE(i);
        const PGXPValue &b = before->ram[i], &a = after->ram[i];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.gen, b.gen);
    }
    EXPECT_EQ(std::memcmp(before->scratch, after->scratch, sizeof before->scratch), 0);
    EXPECT_EQ(std::memcmp(before->gpr, after->gpr, sizeof before->gpr), 0);
    EXPECT_EQ(std::memcmp(before->gte, after->gte, sizeof before->gte), 0);
    EXPECT_EQ(std::memcmp(before->gtc, after->gtc, sizeof before->gtc), 0);
    EXPECT_EQ(std::memcmp(before->gpr_s, after->gpr_s, sizeof before->gpr_s), 0);
    EXPECT_EQ(std::memcmp(before->gte_s, after->gte_s, sizeof before->gte_s), 0);
    EXPECT_EQ(std::memcmp(before->gtc_s, after->gtc_s, sizeof before->gtc_s), 0);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(after->found[k], before->found[k]);
        EXPECT_EQ(after->x[k], before->x[k]);
        EXPECT_EQ(after->y[k], before->y[k]);
    }
    EXPECT_EQ(pgxp_test_generation(), gen);
    EXPECT_TRUE(pgxp_active());
    pgxp_set_cpu_mode(0);
}

}  // namespace
