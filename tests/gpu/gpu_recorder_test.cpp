// The GPU call recorder: when it refuses to start, what its file holds, and how a backend switch
// ends it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/gpu/gpu_recorder.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "tests/gpu/gpu_core_fixture.h"
#include "vessik_byte_order.h"

namespace gpu_test {
namespace {

class GpuRecorder : public GpuCore {
protected:
    void SetUp() override {
        use(kSoftware);
        // The process id keeps test processes that run side by side from sharing one file.
        path_ = ::testing::TempDir() + "gpu_record_" + std::to_string(getpid()) + ".grr";
        // A leftover file would make gr_record_start() refuse.
        std::remove(path_.c_str());
    }
    void TearDown() override {
        // A failed ASSERT can leave a recording open; it is closed before its file is deleted and
        // the base fixture is torn down.
        if (gr_record_active()) gr_record_stop();
        std::remove(path_.c_str());
        GpuCore::TearDown();
    }
    // A file that cannot be opened gives an empty vector.
    std::vector<uint8_t> file() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists() const {
        struct stat st;
        return stat(path_.c_str(), &st) == 0;
    }
    std::string path_;
};

// Reads the records back: the kind and the u32 values that follow.
struct Reader {
    // Held by reference, so the vector must outlive the reader.
    const std::vector<uint8_t>& b;
    size_t at = 0;
    // Past the end this returns 0 but still advances, so a truncated file fails the comparisons,
    // the final position included, without a read outside the buffer.
    uint32_t u32() {
        uint32_t v = 0;
        if (at + 4 <= b.size()) v = vessik_le32(b.data() + at);
        at += 4;
        return v;
    }
    // 0xFF stands for the end of the data because 0 is a real kind, the end record.
    uint8_t u8() { return at < b.size() ? b[at++] : 0xFF; }
    std::vector<uint32_t> values(int n) {
        std::vector<uint32_t> v;
        for (int i = 0; i < n; ++i) v.push_back(u32());
        return v;
    }
};

TEST_F(GpuRecorder, RefusesAnExistingFileAnotherBackendAndASecondStart) {
    { std::ofstream(path_) << "keep me"; }
    EXPECT_EQ(gr_record_start(path_.c_str()), 0);
    EXPECT_EQ(file(), (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'})) << "never overwritten";
    std::remove(path_.c_str());

    // The table has to be in place before the switch that selects it.
    g_standins.gl_table = logging_backend(true);
    gr_set_backend(GR_BACKEND_OPENGL);
    EXPECT_EQ(gr_record_start(path_.c_str()), 0);
    EXPECT_FALSE(exists()) << "a refused start leaves no file";
    gr_set_backend(GR_BACKEND_SOFTWARE);

    ASSERT_EQ(gr_record_start(path_.c_str()), 1);
    EXPECT_EQ(gr_record_start(path_.c_str()), 0);
    EXPECT_TRUE(gr_record_active()) << "the first recording goes on";
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must allow reading and writing to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(gr_record_stop(), 1);
    EXPECT_EQ(gr_record_stop(), 0) << "nothing open";
}

TEST_F(GpuRecorder, FileHoldsHeaderRecordsAndFinalState) {
    // Sent before the start, so these words are part of the opening state and not records; the
    // first record is the offset set below.
    gp0({0xE3000000, 0xE4000000 | 1023 | (511 << 10)});
    ASSERT_EQ(gr_record_start(path_.c_str()), 1);
    gp0({0xE5000000 | 0x7FF});                                         // offset (-1, 0)
    gp0({0x6000FF00, 0x00020003, 0x00050004});                         // flat rect
    gr_vram_transfer_in(1, 2, 0, 5, nullptr);                          // width 0: no pixels
    // The pair is written as one little-endian word with the first pixel in the low half, hence
    // 0x87651234 below.
    const uint16_t px2[2] = {0x1234, 0x8765};
    gr_vram_transfer_in(7, 8, 2, 1, px2);
    (void)gr_vram_read(7, 8);
    EXPECT_EQ(gr_record_count(34), 0u);
    EXPECT_EQ(gr_record_count(15), 1u);
    // Software is already the current backend; selecting it again ends the recording too.
    gr_set_backend(GR_BACKEND_SOFTWARE);  // a switch ends the recording
    EXPECT_FALSE(gr_record_active());
    // The counts stay readable after the recording has closed.
    EXPECT_EQ(gr_record_count(0), 1u);

    const std::vector<uint8_t> b = file();
    // Guards the raw reads below: 8 bytes of magic, two u32 values, the second being the state
    // length n, then the state from byte 16. The records start at 16 + n.
    ASSERT_GT(b.size(), 16u);
    Reader r{b};
    EXPECT_EQ(std::memcmp(b.data(), "PSXGRR1\0", 8), 0);
    r.at = 8;
    EXPECT_EQ(r.u32(), 1u);
    const uint32_t n = r.u32();
    EXPECT_EQ(n, uint32_t(sw_state_size()));
    EXPECT_EQ(std::memcmp(b.data() + 16, "PSXSWS1", 7), 0);
    r.at = 16 + n;
    struct Expect {
        int kind;
        std::vector<uint32_t> values;
    };
    const std::vector<Expect> expected = {
        {28, {0xFFFFFFFF, 0}},                    // set_draw_offset
        {3, {0, 0}},                              // semi-transparency off
        {15, {2, 2, 4, 5, 0x3E0}},                // flat rect at (3 - 1, 2), 4 x 5, green
        {24, {1, 2, 0, 5}},
        {24, {7, 8, 2, 1}},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.kind);
        // A kind is one byte and fixes how many values follow, so a wrong one ends the test;
        // everything after it would be read out of step.
        ASSERT_EQ(r.u8(), e.kind);
        EXPECT_EQ(r.values(int(e.values.size())), e.values);
    }
    // Only the 2 x 1 transfer has pixel data; the record of width 0 is followed directly by the
    // next kind.
    EXPECT_EQ(r.u32(), 0x87651234u) << "the two pixels of the transfer";
    ASSERT_EQ(r.u8(), 23);
    EXPECT_EQ(r.values(3), (std::vector<uint32_t>{7, 8, 0x1234})) << "the pixel read, after the call";
    ASSERT_EQ(r.u8(), 0) << "the end record";
    // The end record repeats the length n, and its n bytes of state must run exactly to the end of
    // the file.
    EXPECT_EQ(r.u32(), n);
    EXPECT_EQ(r.at + n, b.size());
    EXPECT_EQ(std::memcmp(b.data() + r.at, "PSXSWS1", 7), 0);
}

}  // namespace
}  // namespace gpu_test
