// The machine run twice from one save stays in step on every test disc: the state after every frame,
// section by section, is the same in both runs. The netplay and state discs run for thousands of
// frames, every other disc the build made for a few hundred (among them 24-bit pictures, which
// rollback counts as movies), a movie decoded by the MDEC and a streamed XA track too; and a non-determinism planted in one run is named by its frame and section.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/devices/timers.h"
#include "runtime/state/machine_save.h"
#include "tests/determinism/twin.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace {

twin::Request disc(const std::string& iso, uint32_t frames) {
    twin::Request q;
    q.disc = iso;
    q.frames = frames;
    return q;
}

void expect_in_step(const twin::Verdict& v, uint32_t frames, const std::string& what) {
    ASSERT_TRUE(v.ran) << what << ": " << v.text();
    EXPECT_EQ(v.first_frame, -1) << what << ": " << v.text();
    EXPECT_EQ(v.frames, frames) << what << (v.stopped ? ": the guest's program ended" : "");
    EXPECT_GT(v.state_moves, uint64_t(frames) / 2) << what << ": the state hardly moved";
}

// The discs whose runs CI relies on for netplay and save states: a few thousand frames each.
TEST(DeterminismTwin, TheNetplayDiscStaysInStep) { expect_in_step(twin::check(disc(NET_PADS_ISO, 3000)), 3000, "net_pads"); }

TEST(DeterminismTwin, TheStateDiscStaysInStep) {
    expect_in_step(twin::check(disc(STATE_CHURN_ISO, 3000)), 3000, "state_churn");
}

// Every ISO the build made for the tests, wherever its folder put it. A disc whose program ends
// within the run is compared up to its end. The discs are dealt out over four tests, so that they
// run side by side and each stays far from a test's time limit.
constexpr size_t kDiscShards = 4;
void every_test_disc_stays_in_step(size_t shard) {
    std::vector<std::string> isos;
    for (const auto& e : std::filesystem::recursive_directory_iterator(TEST_DISC_ROOT))
        if (e.is_regular_file() && e.path().extension() == ".iso") isos.push_back(e.path().string());
    std::sort(isos.begin(), isos.end());
    ASSERT_GE(isos.size(), 10u) << "test discs under " << TEST_DISC_ROOT;
    for (size_t i = shard; i < isos.size(); i += kDiscShards) {
        const std::string& iso = isos[i];
        twin::Request q = disc(iso, 300);
        q.lead_in = 20;  // the save taken early: most discs' programs do their work in their first frames
        const twin::Verdict v = twin::check(q);
        EXPECT_TRUE(v.ran) << iso << ": " << v.text();
        EXPECT_EQ(v.first_frame, -1) << iso << ": " << v.text();
        EXPECT_TRUE(v.stopped || v.frames == 300u) << iso;
    }
}
TEST(DeterminismTwin, EveryTestDiscStaysInStepShard1) { every_test_disc_stays_in_step(0); }
TEST(DeterminismTwin, EveryTestDiscStaysInStepShard2) { every_test_disc_stays_in_step(1); }
TEST(DeterminismTwin, EveryTestDiscStaysInStepShard3) { every_test_disc_stays_in_step(2); }
TEST(DeterminismTwin, EveryTestDiscStaysInStepShard4) { every_test_disc_stays_in_step(3); }

// The fixture tree with 32 real-time audio sectors (file 1, channel 1) from LBA 20 on, made here.
std::string xa_disc(const TempDir& dir) {
    const uint8_t params[8] = {0x10, 0x21, 0x32, 0x03, 0x14, 0x25, 0x36, 0x07};
    disc_fixtures::Bytes image =
        disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1);
    for (uint32_t i = 0; i < 32; ++i) {
        const disc_fixtures::Bytes s = disc_fixtures::xa_audio_sector(
            20 + i, 1, 1, 0x04, params, [i](int g, int u, int j) { return int(i) * 3 + g + u * j; });
        std::copy(s.begin(), s.end(), image.begin() + (20 + i) * 2352);
    }
    return disc_fixtures::write_bytes(dir / "xa.bin", image).string();
}

// Media: a movie, the program feeding and draining the MDEC by DMA every frame; and a streamed XA
// track, the drive decoding audio sectors into the SPU's CD input while the program restarts the
// read every 16 frames.
TEST(DeterminismTwin, MoviesAndXaAudioStayInStep) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* program;
        std::string drive;
        uint32_t frames;
    };
    const Case cases[] = {
        {"a movie", GUEST_MOVIE_CHURN_BIN, "", 600},
        {"an XA stream", GUEST_XA_STREAM_BIN, xa_disc(dir), 400},
    };
    for (const Case& c : cases) {
        twin::Request q;
        q.program = c.program;
        q.drive = c.drive;
        q.lead_in = 30;
        q.frames = c.frames;
        const twin::Verdict v = twin::check(q);
        expect_in_step(v, c.frames, c.what);
        EXPECT_GT(v.media_frames, c.frames / 2) << c.what << " played";
    }
}

// A non-determinism planted in the second run: the check names the frame and what it reached.
TEST(DeterminismTwin, APlantedNonDeterminismIsNamed) {
    struct Case {
        const char* what;
        twin::Plant plant;
        int32_t frame;
        const char* section;
    };
    const Case cases[] = {
        {"a RAM byte", [](int run, uint32_t f) {
             if (run == 1 && f == 37) g_psx_ram[0x1F0000] ^= 1;
         }, 37, "main RAM"},
        {"a root counter's target", [](int run, uint32_t f) {
             if (run == 1 && f == 50) timers_write(0x1F801118, 0x1234);
         }, 50, "root counters"},
        {"the SPU's main volume", [](int run, uint32_t f) {
             if (run == 1 && f == 12) psx_write_half(0x1F801D80, 0x1234);
         }, 12, "SPU"},
    };
    for (const Case& c : cases) {
        twin::Request q = disc(NET_PADS_ISO, 80);
        q.lead_in = 60;
        q.plant = c.plant;
        const twin::Verdict v = twin::check(q);
        ASSERT_TRUE(v.ran) << c.what << ": " << v.text();
        EXPECT_EQ(v.first_frame, c.frame) << c.what << ": " << v.text();
        EXPECT_STREQ(machine_save_section_name(v.tag), c.section) << c.what << ": " << v.text();
    }
}

}  // namespace
