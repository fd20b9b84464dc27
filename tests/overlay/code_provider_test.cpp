// The code provider: the "gcc" record and the interpreted-only seal, which the overlay loader and
// the automatic compiler must both take (or neither), and only before guest time starts.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/psx_cycles.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_backend.h"
#include "runtime/native/overlay_dispatch.h"

namespace {

// Named as the suite; the record itself is ::CodeProvider here.
class CodeProvider : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        overlay_dispatch_test_reset();
        autocompile_test_reset();
        code_provider_set_active_for_test(nullptr);
        psx_cycles_reset_for_boot();  // the clock as a session's start reads it: no batch or charge left over
    }
};

TEST_F(CodeProvider, GccRecordIsActiveBeforeInitAndHoldsTheCompilerSlots) {
    const ::CodeProvider* p = code_provider_active();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "gcc");
    EXPECT_EQ(p->configured, &autocompile_configured);
    EXPECT_EQ(p->request, &autocompile_request);
    EXPECT_EQ(p->busy, &autocompile_busy);
    EXPECT_EQ(p->poll, &autocompile_poll_main);
    ASSERT_NE(p->failure_count, nullptr);
    EXPECT_EQ(p->failure_count(), 0);
    code_provider_init("tcc", 1);
    EXPECT_EQ(overlay_backend_active(), OVERLAY_BACKEND_TCC);
    EXPECT_STREQ(code_provider_active()->name, "gcc");  // the name stays whichever tier compiles
}

TEST_F(CodeProvider, SealTakesBothHalvesAndEndReleasesBoth) {
    EXPECT_EQ(code_provider_session_end_interpreted(), 1);  // never sealed: nothing to do
    EXPECT_EQ(overlay_loader_session_interpreted_sealed(), 0);
    ASSERT_EQ(code_provider_session_seal_interpreted(), 1);
    EXPECT_EQ(overlay_loader_session_interpreted_sealed(), 1);
    EXPECT_EQ(autocompile_session_interpreted_sealed(), 1);
    EXPECT_EQ(code_provider_session_interpreted_sealed(), 1);
    EXPECT_EQ(code_provider_session_seal_interpreted(), 1);  // already sealed

    overlay_backend_resolve("gcc", 1);
    code_provider_init("tcc", 1);  // a sealed session keeps its backend
    EXPECT_EQ(overlay_backend_active(), OVERLAY_BACKEND_GCC);

    psx_cycle_count = 1000;  // ending is allowed at any time
    ASSERT_EQ(code_provider_session_end_interpreted(), 1);
    EXPECT_EQ(overlay_loader_session_interpreted_sealed(), 0);
    EXPECT_EQ(autocompile_session_interpreted_sealed(), 0);
}

TEST_F(CodeProvider, SealRefusedAfterGuestTimeOrWhenTheLoaderRefuses) {
    psx_cycle_count = 1;
    EXPECT_EQ(code_provider_session_seal_interpreted(), 0);
    EXPECT_EQ(autocompile_session_interpreted_sealed(), 0);
    EXPECT_EQ(overlay_loader_session_interpreted_sealed(), 0);

    psx_cycle_count = 0;
    ASSERT_EQ(overlay_session_seal_hold(), 1);  // a publication in progress: the loader refuses
    EXPECT_EQ(code_provider_session_seal_interpreted(), 0);
    EXPECT_EQ(autocompile_session_interpreted_sealed(), 0);  // the compiler is left unsealed
    overlay_session_seal_release();
    EXPECT_EQ(code_provider_session_seal_interpreted(), 1);
}

TEST_F(CodeProvider, HalfSealedSessionEndsCleanly) {
    ASSERT_EQ(autocompile_session_set_interpreted(1), 1);  // only the compiler sealed
    EXPECT_EQ(code_provider_session_interpreted_sealed(), 0);
    EXPECT_EQ(code_provider_session_end_interpreted(), 1);
    EXPECT_EQ(autocompile_session_interpreted_sealed(), 0);
}

}  // namespace
