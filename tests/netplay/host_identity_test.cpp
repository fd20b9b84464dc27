// The host's identity sources: CPU record, FP environment contract, executable hash and nonce.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <set>
#include <string>
#include <xmmintrin.h>

#include "runtime/core/psx_sha256_file.h"
#include "runtime/netplay/host_executable_identity.h"
#include "runtime/netplay/host_fp_environment.h"
#include "runtime/netplay/host_session_nonce.h"
#include "runtime/netplay/netplay_host_cpu.h"
#include "runtime/platform/path.h"

namespace {

// Restores the thread's FP environment and MXCSR after each case.
class HostIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        // The cases change the state both through fesetround and by writing MXCSR directly, so
        // both views of it are saved.
        fegetenv(&env_);
        csr_ = _mm_getcsr();
    }
    void TearDown() override {
        // MXCSR is written last because fesetenv may load it too; the value read in SetUp has to
        // be the one left in the register.
        fesetenv(&env_);
        _mm_setcsr(csr_);
    }
    fenv_t env_;
    unsigned csr_ = 0;
};

TEST_F(HostIdentity, MxcsrAndRoundingDecideTheContract) {
    // In 0x1F80 the six exception masks (bits 7 to 12) are set, rounding is to nearest (bits 13
    // and 14 clear) and the flags in bits 0 to 5 are clear. Each later MXCSR value differs from it
    // in one respect, so a failing row names the bit at fault.
    struct Case {
        unsigned mxcsr;
        int round;
        int canonical;
    } cases[] = {
        {0x1F80, FE_TONEAREST, 1},
        {0x1F81, FE_TONEAREST, 1},  // a sticky flag alone
        {0x1FBF, FE_TONEAREST, 1},  // every sticky flag
        {0x9F80, FE_TONEAREST, 0},  // flush-to-zero
        {0x1FC0, FE_TONEAREST, 0},  // denormals-are-zero
        {0x1F00, FE_TONEAREST, 0},  // an exception unmasked
        {0x3F80, FE_TONEAREST, 0},  // MXCSR rounding down
        {0x1F80, FE_UPWARD, 0},
        {0x1F80, FE_TOWARDZERO, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fesetround(c.round), 0);
        // Writing the whole register also undoes the SSE rounding that fesetround just set. In the
        // FE_UPWARD row MXCSR is therefore 0x1F80 again, and the rounding mode held outside it has
        // to make the contract 0.
        _mm_setcsr(c.mxcsr);
        // fesetround also sets the SSE rounding bits on x86-64: put the wanted register back.
        if (c.round != FE_TONEAREST) _mm_setcsr((c.mxcsr & ~0x6000u) | (_mm_getcsr() & 0x6000u));
        EXPECT_EQ(psx_host_fp_environment_is_default(), c.canonical) << std::hex << c.mxcsr;
        EXPECT_EQ(psx_host_fp_environment_contract(), c.canonical ? 2 : 0) << std::hex << c.mxcsr;
        fesetround(FE_TONEAREST);
    }
}

TEST_F(HostIdentity, SetDefaultKeepsStickyFlags) {
    _mm_setcsr(0x9F80 | 0x05);  // flush-to-zero, with the invalid and divide-by-zero flags raised
    ASSERT_EQ(psx_host_fp_environment_is_default(), 0);
    EXPECT_EQ(psx_host_fp_environment_set_default(), 1);
    EXPECT_EQ(psx_host_fp_environment_is_default(), 1);
    EXPECT_EQ(psx_host_fp_environment_contract(), 2);
    // 0xFFC0 leaves out the six flag bits, so this compares the control bits alone; the next check
    // reads the flags, where 0x05 must have survived.
    EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x1F80u);
    EXPECT_EQ(_mm_getcsr() & 0x3Fu, 0x05u);

    // Here the rounding is changed through the C library rather than by a raw write, and the reset
    // has to undo that as well.
    fesetround(FE_DOWNWARD);
    EXPECT_EQ(psx_host_fp_environment_set_default(), 1);
    EXPECT_EQ(fegetround(), FE_TONEAREST);
}

TEST_F(HostIdentity, CpuRecord) {
    // Every field starts with a wrong value, so one that psx_host_cpu_unknown left untouched would
    // show.
    PsxHostCpuInfo cpu{7, 1, 0xFFF};
    psx_host_cpu_unknown(&cpu);
    EXPECT_EQ(cpu.arch, 2u);
    EXPECT_EQ(cpu.features_known, 0u);
    EXPECT_EQ(cpu.features, 0u);

    psx_host_cpu_detect_sdl3(&cpu);
    EXPECT_EQ(cpu.arch, 2u);
    EXPECT_EQ(cpu.features_known, 1u);
    EXPECT_TRUE(cpu.features & 0x1) << "every x86-64 processor has SSE2";
    EXPECT_EQ(cpu.features & ~uint64_t(0x7F), 0u) << "only bits 0..6 exist on x86-64";
    // Bit 6 is compared with the compiler's own CPU query, so the test holds on machines with and
    // without AVX-512F.
    __builtin_cpu_init();
    EXPECT_EQ((cpu.features >> 6) & 1, __builtin_cpu_supports("avx512f") ? 1u : 0u);

    // There is nothing to compare for a null record: the calls pass by returning.
    psx_host_cpu_unknown(nullptr);
    psx_host_cpu_detect_sdl3(nullptr);
    EXPECT_EQ(psx_host_compiled_backend(), 2);
}

TEST_F(HostIdentity, ExecutableHashIsTheFilesAndStable) {
    uint8_t a[32], b[32], file[32];
    std::memset(a, 0, 32);
    ASSERT_EQ(psx_running_executable_sha256(a), 1);
    ASSERT_EQ(psx_running_executable_sha256(b), 1);
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
    // Hashing the file on disk separately ties the digest to the executable's contents; two equal
    // calls alone would also pass with a constant.
    ASSERT_EQ(psx_sha256_file(platform_executable_path(), file), PSX_FILE_HASH_OK);
    EXPECT_EQ(std::memcmp(a, file, 32), 0);
    EXPECT_EQ(psx_running_executable_sha256(nullptr), 0);
}

TEST_F(HostIdentity, NonceIsFreshAndNeverZero) {
    std::set<std::string> seen;
    for (int i = 0; i < 256; ++i) {
        uint8_t n[16];
        ASSERT_EQ(psx_host_session_nonce(n), 1);
        bool zero = true;
        for (uint8_t b : n) zero = zero && b == 0;
        EXPECT_FALSE(zero);
        // The length is given because a nonce may contain zero bytes, which would otherwise end
        // the string early. A repeated nonce would leave the set smaller than 256.
        seen.insert(std::string(reinterpret_cast<char*>(n), 16));
    }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(psx_host_session_nonce(nullptr), 0);
}

}  // namespace
