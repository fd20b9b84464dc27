// StateDigest: the machine's per-part digests. SnapAdapter: the snapshot ring adapter's refusals
// and its audit lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_snap.h"
#include "runtime/state/crc32.h"
#include "runtime/state/machine_image.h"
#include "tests/support/switches.h"

namespace {

// A fake GPU section whose bytes the test sets, and a VRAM the test owns.
uint8_t s_gpu[40];
// One megabyte of 16-bit pixels that lives as long as the process. SetUp does not refill it, so a
// test that flips a pixel must flip it back.
std::vector<uint16_t> s_vram(1024 * 512);
uint32_t gpu_size() { return sizeof s_gpu; }
// Returns the number of bytes written, or 0 with `out` untouched when the buffer cannot hold all
// 40 bytes.
uint32_t gpu_write(uint8_t* out, uint32_t cap) {
    if (cap < sizeof s_gpu) return 0;
    std::memcpy(out, s_gpu, sizeof s_gpu);
    return sizeof s_gpu;
}
const uint16_t* vram_direct() { return s_vram.data(); }
const MachineImageSection kSections[] = {{7, gpu_size, gpu_write, nullptr, nullptr}};

// The machine's memories are global and set up once for the suite, while the CPU and the fake GPU
// bytes are reset before each test. RAM, scratchpad, sound RAM and VRAM carry over from test to
// test, so a test undoes its own flips.
class StateDigest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps two runs apart, among them the second run that
        // RegistersOnlySpuSwitch starts while the first one waits. The file only has to exist
        // while memory_init runs.
        const std::string bios = ::testing::TempDir() + "/digest_bios_" + std::to_string(getpid()) + ".bin";
        std::vector<uint8_t> rom(512 * 1024, 0x11);
        std::FILE* f = std::fopen(bios.c_str(), "wb");
        std::fwrite(rom.data(), 1, rom.size(), f);
        std::fclose(f);
        memory_init(bios.c_str());
        std::remove(bios.c_str());
        sio_init();
        host_.sections = kSections;
        host_.section_count = 1;
        host_.vram_direct = vram_direct;
    }
    void SetUp() override {
        std::memset(&cpu_, 0, sizeof cpu_);
        // The registers hold 0, 3, 6 up to 93, so register 0 stays zero and no two are alike.
        for (int i = 0; i < 32; ++i) cpu_.gpr[i] = uint32_t(i * 3);
        std::memset(s_gpu, 0x22, sizeof s_gpu);
        machine_image_set_host(&host_);
    }
    // The host pointer is global; clearing it keeps the fake GPU section and VRAM from reaching
    // tests outside this fixture.
    void TearDown() override { machine_image_set_host(nullptr); }
    CPUState cpu_{};
    // Static, because SetUpTestSuite fills it before any fixture object exists.
    static MachineImageHost host_;
};
MachineImageHost StateDigest::host_{};

// Worked out bit by bit here instead of through crc32_compute, so the test pins the order and byte
// layout of the parts independently of the runtime's own CRC code.
uint32_t crc_of_four(const uint32_t (&v)[5]) {
    // Standard CRC-32 over the five parts as little-endian words, the way the core part combines.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) {
            // The lowest byte goes in first: 0x11223344 is fed as 44, 33, 22, 11.
            crc ^= (v[i] >> (8 * b)) & 0xFF;
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    return ~crc;
}

// A fixed value, so the test can look for exactly this number in the `mod` part.
uint32_t title_digest() { return 0xC0FFEE01u; }

}  // namespace

TEST_F(StateDigest, CoreIsTheDigestOfItsParts) {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(&cpu_, &p);
    EXPECT_EQ(netplay_core_digest(&cpu_), p.core);
    const uint32_t five[5] = {p.cpu, p.clk, p.tim, p.ram, p.dirty};
    EXPECT_EQ(p.core, crc_of_four(five)) << "core is the CRC-32 of the five parts' little-endian words";
    // No title profile is active here, so the title's part is zero.
    EXPECT_EQ(p.mod, 0u);
    EXPECT_NE(p.cpu, 0u);
    EXPECT_NE(p.ram, 0u);
    EXPECT_NE(netplay_master_digest(&cpu_), p.core) << "master adds the drive";

    // `p` still holds the nonzero values of the first call, so the zeros below show that a null
    // CPU clears the result and does not leave it as it was.
    netplay_core_digest_parts(nullptr, &p);
    EXPECT_EQ(p.core, 0u);
    EXPECT_EQ(p.ram, 0u);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    // A null result pointer must simply be tolerated; the check is that the call returns.
    netplay_core_digest_parts(&cpu_, nullptr);
}

TEST_F(StateDigest, EachPartSeesOnlyItsOwnState) {
    NetplayCoreDigestParts a, b;
    netplay_core_digest_parts(&cpu_, &a);
    // RAM outlives the test, so the bit is flipped back as soon as the second digest is taken.
    g_psx_ram[0x1234] ^= 0x40;
    netplay_core_digest_parts(&cpu_, &b);
    g_psx_ram[0x1234] ^= 0x40;
    EXPECT_NE(a.ram, b.ram);
    EXPECT_NE(a.core, b.core);
    EXPECT_EQ(a.cpu, b.cpu);
    EXPECT_EQ(a.clk, b.clk);
    EXPECT_EQ(a.tim, b.tim);

    // The GTE control registers count towards the CPU part, up to the last one.
    cpu_.gte_ctrl[31] ^= 1;
    netplay_core_digest_parts(&cpu_, &b);
    EXPECT_NE(a.cpu, b.cpu);
    EXPECT_EQ(a.ram, b.ram);
    cpu_.gte_ctrl[31] ^= 1;
    cpu_.cop0[8] ^= 1;  // BadVaddr is not part of the CPU digest
    netplay_core_digest_parts(&cpu_, &b);
    EXPECT_EQ(a.cpu, b.cpu);

    // cop0[8] is still flipped here, so comparing the whole struct widens the check above from the
    // CPU part to all the parts.
    netplay_core_digest_parts(&cpu_, &b);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << "the same machine twice";
}

TEST_F(StateDigest, TitleDigestChangesOnlyCore) {
    NetplayCoreDigestParts plain, with;
    netplay_core_digest_parts(&cpu_, &plain);
    VUDEdeNetplayProfile prof{};
    prof.simulation_plugin = "digest.sim";
    prof.version = "1.0";
    prof.state_digest = title_digest;
    ASSERT_EQ(psx_mod_register_netplay_profile(&prof), 1);
    psx_mod_netplay_set_active(1);
    netplay_core_digest_parts(&cpu_, &with);
    psx_mod_netplay_set_active(0);
    mod_netplay_profile_clear_for_test();  // a title registers once: the profile would stay, out of scope
    // The callback's value appears in `mod` as it is, without further hashing, and reaches `core`
    // from there.
    EXPECT_EQ(with.mod, 0xC0FFEE01u);
    EXPECT_NE(with.core, plain.core);
    EXPECT_EQ(with.cpu, plain.cpu);
    EXPECT_EQ(with.clk, plain.clk);
    EXPECT_EQ(with.tim, plain.tim);
    EXPECT_EQ(with.ram, plain.ram);
    EXPECT_EQ(with.dirty, plain.dirty);
}

TEST_F(StateDigest, AvIgnoresTheGpuSectionTail) {
    const uint32_t base = netplay_av_digest();
    // Of the 40 bytes, 0 to 27 count and 28 to 39 do not. The flips at 39 and 28 touch both ends
    // of the ignored tail, and the later one at 27 touches the last byte that counts.
    s_gpu[sizeof s_gpu - 1] ^= 0xFF;
    s_gpu[sizeof s_gpu - 12] ^= 0xFF;
    EXPECT_EQ(netplay_av_digest(), base) << "the last 12 bytes are read as zero";
    s_gpu[sizeof s_gpu - 13] ^= 0xFF;
    EXPECT_NE(netplay_av_digest(), base);
    s_gpu[sizeof s_gpu - 13] ^= 0xFF;
    s_vram[5000] ^= 1;
    EXPECT_NE(netplay_av_digest(), base) << "VRAM counts";
    s_vram[5000] ^= 1;
    // The tail bytes are still inverted at this point; only byte 27 and the pixel were put back,
    // and that is enough to reach the base value again.
    EXPECT_EQ(netplay_av_digest(), base);
    machine_image_set_host(nullptr);
    EXPECT_EQ(netplay_av_digest(), 0u) << "no GPU section and no VRAM";
    EXPECT_EQ(netplay_dma_digest(), 0u);
}

TEST_F(StateDigest, DeviceDigestsAndComposites) {
    const uint32_t spad = netplay_spad_digest();
    memory_get_scratchpad_ptr()[100] ^= 1;
    EXPECT_NE(netplay_spad_digest(), spad);
    // Taken while the scratchpad byte is still flipped, so flipping it back is itself the change
    // the baseline digest has to notice.
    const uint32_t ext = netplay_baseline_ext_digest();
    memory_get_scratchpad_ptr()[100] ^= 1;
    EXPECT_NE(ext, netplay_baseline_ext_digest()) << "the baseline covers the scratchpad";

    uint32_t parts[5];
    // The return value repeats the last of the five parts.
    const uint32_t fifth = netplay_sio_digest_parts(parts);
    EXPECT_EQ(fifth, parts[4]);
    EXPECT_NE(parts[0], 0u);
    EXPECT_NE(netplay_sio_digest(), 0u);

    const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
    spu_get_ram_ptr()[0x1000] ^= 1;
    EXPECT_NE(netplay_spu_digest(), spu) << "sound RAM counts by default";
    EXPECT_NE(netplay_aux_digest(), aux);
    spu_get_ram_ptr()[0x1000] ^= 1;
    EXPECT_NE(netplay_spu_regs_digest(), 0u);
}

// The switch is read once per process: the test runs itself again with the switch set, and that
// run checks.
TEST_F(StateDigest, RegistersOnlySpuSwitch) {
    // Only the run started below with the switch set takes this branch. Its failed expectations
    // become a nonzero exit status, which the waiting parent checks.
    if (std::getenv("PSX_RB_SPU_DIG_REGS_ONLY")) {
        const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest(), ext = netplay_baseline_ext_digest();
        // Not flipped back: the filter lets the second run hold this one test, and the process
        // ends after it.
        spu_get_ram_ptr()[0x2000] ^= 0x80;
        EXPECT_EQ(netplay_spu_digest(), spu);
        EXPECT_EQ(netplay_aux_digest(), aux);
        EXPECT_EQ(netplay_baseline_ext_digest(), ext);
        EXPECT_EQ(spu, netplay_spu_regs_digest());
        return;
    }
    // A fork alone would inherit whatever switch value this process has already read; the exec
    // that follows starts the program afresh, so the switch is read again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        set_switch("PSX_RB_SPU_DIG_REGS_ONLY", "1");
        execl("/proc/self/exe", "netplay_driver_test", "--gtest_filter=StateDigest.RegistersOnlySpuSwitch",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves out the exit handlers and stream flushing
        // copied from the parent, and status 2 makes the parent's check fail.
        _exit(2);
    }
    // With -1 left in place WIFEXITED is false, so a failed waitpid fails the test too, as does a
    // child killed by a signal.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sound RAM left out of spu, aux and baseline";
}

TEST(SnapAdapter, RefusalsChangeNothing) {
    HvbeSnapRing* ring = hvbe_snap_ring_create(4);
    ASSERT_NE(ring, nullptr);
    CPUState cpu{};
    // A marker value: a refused load must leave the caller's registers alone.
    cpu.gpr[4] = 77;
    EXPECT_EQ(netplay_snap_ring_load(ring, 10, &cpu, 1, 2), 0) << "a tick the ring does not hold";
    EXPECT_EQ(cpu.gpr[4], 77u);
    EXPECT_EQ(netplay_snap_ring_load(nullptr, 10, &cpu, 1, 2), 0);
    EXPECT_EQ(netplay_snap_ring_load(ring, 10, nullptr, 1, 2), 0);
    EXPECT_EQ(netplay_snap_ring_save(nullptr, 10, &cpu, 1, 2), 0);
    EXPECT_EQ(netplay_snap_ring_save(ring, 10, nullptr, 1, 2), 0);
    machine_image_set_host(nullptr);
    EXPECT_EQ(netplay_snap_ring_save(ring, 10, &cpu, 1, 2), 0) << "no machine record to capture";
    EXPECT_EQ(hvbe_snap_ring_has(ring, 10), 0);
    // The counter takes no ring, so it covers the whole process; the test relies on no save having
    // succeeded earlier in it.
    EXPECT_EQ(netplay_snap_count(), 0u);
    hvbe_snap_ring_destroy(ring);
}

namespace {

// A blob of sections as the machine-state writer lays them out: {tag, flags, u64 length} and the
// payload, behind `prefix` bytes of header.
using Sections = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
std::vector<uint8_t> section_blob(size_t prefix, const Sections& sections) {
    std::vector<uint8_t> blob(prefix, 0xEE);
    for (const auto& [tag, payload] : sections) {
        uint8_t head[16] = {};
        for (int i = 0; i < 4; ++i) head[i] = uint8_t(tag >> (8 * i));
        // The length is little-endian too: 4097 bytes is 0x1001 and gives 01 10 followed by six
        // zeros. Bytes 4 to 7, the flags, stay zero.
        for (int i = 0; i < 8; ++i) head[8 + i] = uint8_t(uint64_t(payload.size()) >> (8 * i));
        blob.insert(blob.end(), head, head + 16);
        blob.insert(blob.end(), payload.begin(), payload.end());
    }
    return blob;
}

std::string audit_line(uint32_t tick, int resim, const std::vector<uint8_t>& blob) {
    char* text = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&text, &length);
    const int written = netplay_snap_audit_write(f, tick, resim, blob.data(), blob.size());
    // The stream must be closed before `text` and `length` are read, since open_memstream sets
    // them only on a flush or close. The buffer then belongs to the caller, who frees it.
    std::fclose(f);
    std::string line = written ? std::string(text, length) : std::string("(skipped)");
    std::free(text);
    return line;
}

TEST(SnapAdapter, AuditLinesListEverySectionFromWhereTheyChain) {
    const std::vector<uint8_t> big(4097, 0x5A), icache(8, 0x33);
    const Sections sections = {{1, {0x01, 0xAB}}, {2, {}},         {16, icache},
                               {0x1c, big},       {5, {0xFF}},     {6, {0x10, 0x20, 0x30}}};
    // A line is the letter, the tick, then tag and CRC for each section, both in hexadecimal.
    // Small payloads follow after an equals sign, even an empty one, while tag 16, printed as 10,
    // and the 4097-byte section show their CRC alone.
    char expect[512];
    std::snprintf(expect, sizeof expect, "L 42 1:%08x=01ab 2:%08x= 10:%08x 1c:%08x 5:%08x=ff 6:%08x=102030\n",
                  crc32_compute("\x01\xAB", 2), crc32_compute("", 0), crc32_compute(icache.data(), icache.size()),
                  crc32_compute(big.data(), big.size()), crc32_compute("\xFF", 1),
                  crc32_compute("\x10\x20\x30", 3));
    // The image header ahead of the sections is found by trying every fourth offset.
    EXPECT_EQ(audit_line(42, 0, section_blob(36, sections)), expect);
    // A resimulated tick starts its line with R instead of L, and sections that begin at offset 0
    // are found as well.
    EXPECT_EQ(audit_line(42, 1, section_blob(0, sections))[0], 'R');

    Sections five = sections;
    five.pop_back();
    EXPECT_EQ(audit_line(1, 0, section_blob(0, five)), "(skipped)") << "five sections are not an image";
    std::vector<uint8_t> cut = section_blob(0, sections);
    // Section 6 announces three bytes and only two are left.
    cut.pop_back();
    EXPECT_EQ(audit_line(1, 0, cut), "(skipped)") << "the last section runs past the end";
    // The offsets tried are multiples of four up to 252, so the chain at 256 is whole but never
    // reached.
    EXPECT_EQ(audit_line(1, 0, section_blob(256, sections)), "(skipped)") << "a header beyond offset 252";
}

}  // namespace
