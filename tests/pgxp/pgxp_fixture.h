// pgxp_fixture.h — the PGXP tests' common start: the tracker switched on with every setting at its
// start value, shadows seeded and read straight in the tracker's banks, and MIPS instruction words
// built for the hooks (which take the instruction word after it ran).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/devices/pgxp_internal.h"

namespace pgxp_test {

using namespace Vessik::PGXP::detail;

// ---- Instruction words ----------------------------------------------------------------------------

inline uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
inline uint32_t rtype(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
inline uint32_t cop2(uint32_t sub, uint32_t rt, uint32_t rd) { return 18u << 26 | sub << 21 | rt << 16 | rd << 11; }

enum : uint32_t {
    kLb = 0x20, kLh = 0x21, kLwl = 0x22, kLw = 0x23, kLbu = 0x24, kLhu = 0x25, kLwr = 0x26, kSb = 0x28,
    kSh = 0x29, kSwl = 0x2A, kSw = 0x2B, kSwr = 0x2E, kLwc2 = 0x32, kSwc2 = 0x3A,
};
enum : uint32_t { kMfc2 = 0, kCfc2 = 2, kMtc2 = 4, kCtc2 = 6 };

// ---- Values ------------------------------------------------------------------------------------------

inline uint32_t xy(int32_t x, int32_t y) { return (uint32_t(x) & 0xFFFF) | (uint32_t(y) << 16); }
// Pixels in 16.16.
inline int32_t fx(double pixels) { return int32_t(pixels * 65536.0); }

// A current shadow of `value` with precise halves x and y (16.16).
inline PGXPValue shadow(uint32_t value, int32_t x, int32_t y, uint16_t flags, uint16_t z = 0) {
    PGXPValue v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.flags = flags;
    v.value = value;
    v.gen = s_gen;
    return v;
}
// The precise vertex (x, y) held by a word whose integer halves are their floors.
inline PGXPValue vertex(double x, double y, uint16_t z = 0) {
    const uint32_t value = xy(int32_t(std::floor(x)), int32_t(std::floor(y)));
    return shadow(value, fx(x), fx(y), uint16_t(kPgxpX | kPgxpY | (z ? kPgxpZ : 0)), z);
}
inline bool current(const PGXPValue& v) { return v.gen == s_gen; }

inline PgxpStats stats() {
    PgxpStats s{};
    pgxp_get_stats(&s);
    return s;
}
inline PgxpHookStats hook_stats() {
    PgxpHookStats s{};
    pgxp_get_hook_stats(&s);
    return s;
}

// Every setting back at its start value.
inline void reset_settings() {
    while (pgxp_suppress_end() != 0) {
    }
    pgxp_set_cpu_mode(0);
    pgxp_set_projection_tracking(0);
    pgxp_set_tolerance(0.5f);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
    pgxp_set_culling(0);
}

class Pgxp : public ::testing::Test {
protected:
    void SetUp() override {
        if (gte_geometry_correction_enabled()) gte_geometry_correction_set(0);
        reset_settings();
        pgxp_set_enabled(0);
        ASSERT_EQ(pgxp_set_enabled(1), 1);
        ASSERT_TRUE(pgxp_active());
    }
    void TearDown() override {
        reset_settings();
        pgxp_set_enabled(0);
    }

    static PGXPValue& word(uint32_t address) { return *word_slot(address).v; }
    static void seed(uint32_t address, const PGXPValue& v) { word(address) = v; }
};

}  // namespace pgxp_test
