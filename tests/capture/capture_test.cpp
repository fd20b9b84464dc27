// The command-line capture's frame side: option checks, the frames chosen by --capture-from,
// --capture-every and --capture-to, the end of the run, failures, and the PPM and PNG encoders.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/ui/capture.h"
#include "runtime/ui/capture_internal.h"
#include "tests/support/test_files.h"

namespace {

// Drives the capture through its free functions in the order a run uses them: arguments are
// offered, psx_capture_begin opens the run, psx_capture_vblank is called per VBlank until it
// answers 1, and psx_capture_finish closes it. The capture's state belongs to the process and not
// to an object, so the fixture resets it around each test, and tests that make several runs reset
// it between them. VBlank calls count from 0, and frame N is settled at call N + 1, so a run whose
// last frame is 20 answers 1 at call 21. Results are read from the captured output streams, the
// written files and psx_capture_failed.
class Capture : public ::testing::Test {
protected:
    void SetUp() override { psx_capture_reset(); }
    void TearDown() override { psx_capture_reset(); }

    // Offers the arguments one by one as the command-line pass does; the number accepted.
    static int parse(std::vector<std::string> args) {
        // The pointers refer to the strings of this by-value parameter, which are gone once the
        // call is over. Paths given here are used by later steps, so the capture has to keep its
        // own copies.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        int accepted = 0;
        // The index is passed by address so that an option can step over its value. An option and
        // its value count once: "--capture-to 5 --exit-at-frame 9" gives 2, not 4.
        for (int i = 0; i < int(argv.size()); ++i) accepted += psx_capture_parse_arg(int(argv.size()), argv.data(), &i);
        return accepted;
    }
    // VBlanks until the capture answers that the run is complete (at most `limit`); the count.
    static int run_until_done(int limit) {
        // The result is the index of the call that answered 1, not the number of calls: 4 means
        // the fifth call.
        for (int v = 0; v < limit; ++v)
            if (psx_capture_vblank()) return v;
        // No test expects -1, so a run that never ends shows up as a failed comparison and not as
        // a hang.
        return -1;
    }
};

// The table pins the limits from both sides: a width of 63 is refused and 64 taken, a height of
// 16385 refused and 16384 taken. A save needs digits, a colon and a file name, so "200", ":S.pst",
// "2x:S.pst" and "7:" each lack a part.
TEST_F(Capture, OptionsAreCheckedAndConsumedWithTheirValue) {
    struct Case {
        std::vector<std::string> args;
        int accepted;
    } cases[] = {
        {{"--capture-size", "63x480"}, 0},   {{"--capture-size", "640x16385"}, 0},
        {{"--capture-size", "64x64"}, 1},    {{"--capture-size", "16384x16384"}, 1},
        {{"--capture-size", "640"}, 0},      {{"--capture-out"}, 0},
        {{"--capture-foo", "1"}, 0},         {{"--fullscreen"}, 0},
        {{"--capture-to", "5", "--exit-at-frame", "9"}, 2},
        {{"--capture-save-state", "200:S.pst"}, 1},  {{"--capture-save-state", "200"}, 0},
        {{"--capture-save-state", ":S.pst"}, 0},     {{"--capture-save-state", "2x:S.pst"}, 0},
        {{"--capture-save-state", "7:"}, 0},
    };
    for (const Case& c : cases) {
        // "--capture-out" stands without a value in the table, hence the size check before args[1]
        // is read.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        psx_capture_reset();
        // GoogleTest allows one stderr capture at a time, so each CaptureStderr needs its
        // GetCapturedStderr before the next round of the loop.
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(c.args), c.accepted);
        const std::string err = testing::internal::GetCapturedStderr();
        // A refused option must leave no trace: the capture counts as requested when something was
        // accepted, not when something was tried.
        EXPECT_EQ(psx_capture_requested(), c.accepted > 0);
        // The text is compared whole for these two cases; for the others the count and the
        // requested flag decide.
        if (c.args[0] == "--capture-foo") {
            EXPECT_EQ(err, "vessik capture: unknown option --capture-foo\n");
        } else if (c.args[0] == "--capture-out") {
            EXPECT_EQ(err, "vessik capture: --capture-out needs a value\n");
        }
    }
    int w = 0, h = 0;
    psx_capture_reset();
    parse({"--capture-size", "640x480"});
    EXPECT_EQ(psx_capture_size(&w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

// The save is asked for at its VBlank; one the save states refuse (here: nothing is configured in
// this process) fails the capture there, and so does a run that ends before that VBlank.
TEST_F(Capture, ASaveStateThatCannotBeAskedForFailsTheCapture) {
    // Calls 0 and 1 come before the save's VBlank and pass; the third call is VBlank 2, where the
    // save is tried, refused, and the run ended.
    parse({"--capture-save-state", "2:S.pst"});
    psx_capture_begin();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_capture_vblank(), 0);
    EXPECT_EQ(psx_capture_vblank(), 0);
    EXPECT_EQ(psx_capture_failed(), 0);
    EXPECT_EQ(psx_capture_vblank(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The text is dropped, but the call is still needed: it ends the stdout capture, and the
    // second half of the test starts a new one.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_capture_failed(), 1);
    EXPECT_NE(err.find("vessik capture: cannot save the state to 'S.pst'"), std::string::npos) << err;

    // A run that ends before the save's VBlank has not saved it: it fails too.
    psx_capture_reset();
    // The last frame is 3, so the run ends at call 4, as it would without a save. The save due at
    // 9 is never reached, and that shows in the failed flag and the message, not in the call at
    // which the run ends.
    parse({"--capture-to", "3", "--capture-save-state", "9:S.pst"});
    psx_capture_begin();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_until_done(20), 4);
    const std::string late = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_capture_failed(), 1);
    EXPECT_NE(late.find("vessik capture: the run ended before the state was saved to 'S.pst'"), std::string::npos)
        << late;
}

// With a start of 10 and a step of 3 the frames are 10, 13, 16 and 19; the next would be 22, past
// the limit of 20. A step of 0 acts like 1 and gives all eleven frames from 10 to 20. The run ends
// at call 21 in both cases, whether or not frame 20 itself was chosen.
TEST_F(Capture, FromEveryAndToChooseTheFramesAndEndTheRun) {
    struct Case {
        const char* every;
        std::vector<int> frames;  // written, of 0..22
        int ends_at;
    } cases[] = {
        {"3", {10, 13, 16, 19}, 21},
        {"0", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.every);
        TempDir d;
        // Neither "a" nor "a/b" has been made by the test, so the frames can be found below only
        // if the capture creates the whole path.
        const std::string out = (d / "a" / "b").string();
        psx_capture_reset();
        // Five options are accepted, each with its value. A wrong count stops the test here, since
        // the checks below would then be about another run.
        ASSERT_EQ(parse({"--capture-out", out, "--capture-from", "10", "--capture-to", "20", "--capture-every", c.every,
                         "--capture-format", "ppm"}),
                  5);
        testing::internal::CaptureStdout();
        psx_capture_begin();
        const uint8_t pixel[3] = {1, 2, 3};
        // One picture is stored for the whole run, and the same picture serves each chosen frame
        // until another is stored.
        psx_capture_store_frame(pixel, 1, 1);
        EXPECT_EQ(run_until_done(40), c.ends_at);
        psx_capture_finish();
        const std::string said = testing::internal::GetCapturedStdout();
        // The size reads 0x0 because no --capture-size was given; the frame takes the stored
        // picture's own 1x1.
        EXPECT_NE(said.find("vessik capture: out=" + out + " size=0x0 from=10 to=20"), std::string::npos) << said;
        EXPECT_NE(said.find("frames_written=" + std::to_string(c.frames.size())), std::string::npos) << said;
        // Looking at 0 to 22 covers frames before the start, those skipped by the step, and two
        // past the limit.
        for (int f = 0; f < 23; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06d.ppm", f);
            const bool want = std::find(c.frames.begin(), c.frames.end(), f) != c.frames.end();
            EXPECT_EQ(std::filesystem::exists(std::filesystem::path(out) / name), want) << name;
        }
        // The header takes 11 bytes and the pixel 3. The pixel values avoid 0 because the expected
        // string is built from a literal, which would be cut at a zero byte.
        EXPECT_EQ(read_file(std::filesystem::path(out) / "frame_000010.ppm"), std::string("P6\n1 1\n255\n\x01\x02\x03"));
    }
}

// The format option makes this a capture, so the closing "done" line is printed even though there
// is no folder to write to. With --exit-at-frame alone nothing is printed, as a later test shows.
TEST_F(Capture, WithoutAnOutputFolderNothingIsWrittenAndTheExitFrameEndsTheRun) {
    TempDir d;
    // The folder starts empty and is checked at the end, so a frame written to a relative path
    // would be noticed there. Being declared after d, this object is destroyed before it.
    WorkingFolder here(d.path());
    parse({"--exit-at-frame", "3", "--capture-format", "ppm"});
    testing::internal::CaptureStdout();
    psx_capture_begin();
    // With nowhere to put pictures, the presenter is not asked for them, which spares a run
    // without output the cost of reading frames back.
    EXPECT_EQ(psx_capture_wants_readback(), 0);
    EXPECT_EQ(run_until_done(10), 4);
    psx_capture_finish();
    psx_capture_finish();
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_NE(said.find("vessik capture: done"), std::string::npos) << said;
    // Equal first and last positions mean one occurrence. The ASSERT before it is needed, since
    // without any "done" both searches would give npos and compare equal.
    EXPECT_EQ(said.find("done"), said.rfind("done")) << "finishing twice says it once";
    EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own while keeping the
// resets.
class ExitAtFrameArg : public Capture {};

// The frame numbers and the count: decimal digits within 64 bits, else the option is refused as a
// bad size is, and the run neither ends at once ("abc" read as 0) nor never ("-5" read as 2^64 - 5).
TEST_F(ExitAtFrameArg, ABadNumberIsRefusedLikeABadSize) {
    // The C library's strtoull would take "-5", " 7" and "+3", and would stop quietly at the x of
    // "12x", so these values tell a strict digit check from a plain conversion. The last one is
    // 2^64, one more than fits.
    const char* const bad[] = {"abc", "-5", "", "12x", " 7", "+3", "18446744073709551616"};
    const char* const good[] = {"0", "120", "18446744073709551615"};
    for (const char* option : {"--exit-at-frame", "--capture-from", "--capture-to", "--capture-every"}) {
        const std::string name = option;
        // The step is worded as a count and the other three as frame numbers, and the expected
        // message is put together from that.
        const std::string want = name == "--capture-every" ? "a count" : "a frame number";
        // The message names the value and what is lost without the option.
        const std::string lost = name == "--exit-at-frame" ? ", so the run will not end by itself"
                                 : name == "--capture-to"  ? ", so the capture runs until the run ends"
                                                           : "";
        for (const char* v : bad) {
            SCOPED_TRACE(std::string(option) + " '" + v + "'");
            psx_capture_reset();
            testing::internal::CaptureStderr();
            EXPECT_EQ(parse({option, v}), 0);
            // The whole line is compared, so a change to the wording in the capture has to be made
            // here as well.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "vessik capture: " + name + " '" + v + "' is not " + want +
                                                                  " (0 to 18446744073709551615); the option is ignored" +
                                                                  lost + "\n");
            EXPECT_EQ(psx_capture_requested(), 0);
        }
        // The largest value, 2^64 - 1, must still be accepted, as must 0.
        for (const char* v : good) {
            SCOPED_TRACE(std::string(option) + " '" + v + "'");
            psx_capture_reset();
            EXPECT_EQ(parse({option, v}), 1);
        }
    }
    psx_capture_reset();
    // A refused value neither sets the option nor blocks it: the run ends at call 3, for the exit
    // frame 2 that came second.
    parse({"--exit-at-frame", "abc", "--exit-at-frame", "2"});  // the good one after the refused one
    psx_capture_begin();
    EXPECT_EQ(run_until_done(10), 3);
}

// Alone, --exit-at-frame ends the run and captures nothing: no capture lines are printed.
TEST_F(ExitAtFrameArg, AloneItEndsTheRunWithoutCaptureLines) {
    TempDir d;
    WorkingFolder here(d.path());
    // No option about capturing is given, so the run still ends one call after its exit frame, but
    // stdout must stay empty through begin and finish.
    parse({"--exit-at-frame", "2"});
    testing::internal::CaptureStdout();
    psx_capture_begin();
    EXPECT_EQ(run_until_done(10), 3);
    psx_capture_finish();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

TEST_F(Capture, ABlackFrameOfTheRequestedSizeStandsInUntilAPictureIsStored) {
    TempDir d;
    // No picture is ever stored in this test. A last frame of 0 leaves one file to look at, and
    // without --capture-format it is a PNG.
    parse({"--capture-out", d.path().string(), "--capture-size", "64x80", "--capture-to", "0"});
    testing::internal::CaptureStdout();
    psx_capture_begin();
    EXPECT_EQ(run_until_done(5), 1);
    testing::internal::GetCapturedStdout();
    int w = 0, h = 0, n = 0;
    // The final 3 asks stb_image for RGB whatever the file holds, so the buffer has 64 x 80 x 3 =
    // 15360 bytes and its last index is 15359.
    stbi_uc* rgb = stbi_load((d / "frame_000000.png").string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 80);
    // Samples the first and the last byte; the OR is 0 only if both are.
    EXPECT_EQ(rgb[0] | rgb[w * h * 3 - 1], 0);
    stbi_image_free(rgb);
}

TEST_F(Capture, AFrameThatCannotBeWrittenFailsTheCapture) {
    TempDir d;
    const std::string out = (d / "missing" / "deeper").string();
    // A plain file named "missing" blocks the path, so "missing/deeper" cannot be created below
    // it.
    std::FILE* f = std::fopen((d / "missing").c_str(), "wb");  // a file where a folder should be
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    parse({"--capture-out", out});
    testing::internal::CaptureStdout();
    psx_capture_begin();
    testing::internal::CaptureStderr();
    // Frame 0 is not settled until the second call, so the write error appears there and not at
    // begin or at the first call.
    EXPECT_EQ(psx_capture_vblank(), 0);
    EXPECT_EQ(psx_capture_vblank(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vessik capture: cannot write '" + out + "/frame_000000.png'\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_capture_failed(), 1);
    EXPECT_EQ(psx_capture_vblank(), 1) << "failure is final";
}

// A picture the presenter could not read back must not be written as the previous frame's.
TEST_F(Capture, AFrameThePresenterCouldNotReadBackFailsTheCapture) {
    TempDir d;
    parse({"--capture-out", d.path().string()});
    testing::internal::CaptureStdout();
    psx_capture_begin();
    testing::internal::GetCapturedStdout();
    const uint8_t pixel[3] = {1, 2, 3};
    // A good picture comes first, so that there is an earlier one which could wrongly be written
    // again when the next cannot be read.
    psx_capture_store_frame(pixel, 1, 1);
    testing::internal::CaptureStderr();
    psx_capture_store_failed("the picture could not be buffered");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vessik capture: frame 0 not read back: the picture could not be buffered\n");
    // The failure is set by the report itself, before any VBlank, and the very next VBlank call
    // ends the run.
    EXPECT_EQ(psx_capture_failed(), 1);
    EXPECT_EQ(psx_capture_vblank(), 1);
}

// The zlib stream of a PNG written by the encoder: its stored blocks' headers and lengths.
struct StoredBlock {
    // Holds the block's whole header byte. In a stored block the type bits are 0, so 1 marks the
    // last block and 0 an earlier one; any other value would mean a different block type.
    uint8_t final;
    uint32_t length;
};
// Walks the chunks of a PNG and, inside IDAT, the deflate blocks, adding their bytes to `raw`. It
// relies on the encoder under test putting the whole zlib stream into one IDAT made of stored
// blocks; it is no general reader.
std::vector<StoredBlock> stored_blocks(const std::vector<uint8_t>& png, std::vector<uint8_t>* raw) {
    std::vector<StoredBlock> blocks;
    // The chunks start after the 8-byte PNG signature.
    size_t at = 8;
    while (at + 8 <= png.size()) {
        // Chunk lengths are big-endian, while the block lengths inside the zlib stream are
        // little-endian.
        const uint32_t len = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (type == "IDAT") {
            // Skips the chunk's length and type (8 bytes) and the two bytes that open a zlib
            // stream.
            size_t z = at + 8 + 2;  // after the zlib header
            for (;;) {
                const uint8_t head = png[z];
                const uint32_t n = png[z + 1] | uint32_t(png[z + 2]) << 8;
                // A stored block repeats its length as a one's complement; the casts to 16 bits
                // drop the high bits that ~ sets in the 32-bit value.
                EXPECT_EQ(uint16_t(~n), uint16_t(png[z + 3] | png[z + 4] << 8));
                raw->insert(raw->end(), png.begin() + long(z + 5), png.begin() + long(z + 5 + n));
                blocks.push_back({head, n});
                // Five bytes of block header (one flag byte, two lengths of two bytes) precede the
                // data.
                z += 5 + n;
                if (head == 1) break;
            }
        }
        // The 12 bytes around the data are the length, the type and the closing CRC.
        at += 12 + len;
    }
    return blocks;
}

// A 1x3 image has rows of 1 + 3 bytes, 12 in all, and fits one block. A stored block's 16-bit
// length stops at 65535, so the 72120 bytes of the larger image leave 6585 for a second block,
// which begins in the middle of a row.
TEST_F(Capture, PngRowsCarryAFilterByteAndLargeImagesSpanStoredBlocks) {
    struct Case {
        int w, h;
        std::vector<uint32_t> lengths;
    } cases[] = {
        {1, 3, {12}},
        {200, 120, {65535, 6585}},  // (1 + 600) x 120 = 72120 raw bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        std::vector<uint8_t> rgb(size_t(c.w) * size_t(c.h) * 3);
        // The values run through all 256 byte values before repeating, so shifted or swapped bytes
        // would not compare equal.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
        const std::vector<uint8_t> png = capture_encode_png(rgb.data(), c.w, c.h);
        std::vector<uint8_t> raw;
        const std::vector<StoredBlock> blocks = stored_blocks(png, &raw);
        ASSERT_EQ(blocks.size(), c.lengths.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].length, c.lengths[i]);
            EXPECT_EQ(blocks[i].final, i + 1 == blocks.size() ? 1 : 0);
        }
        ASSERT_EQ(raw.size(), size_t(c.w * 3 + 1) * size_t(c.h));
        // The filter byte 0 means an unfiltered row. The second row's is at offset 4 for the
        // narrow image and 601 for the wide one.
        EXPECT_EQ(raw[0], 0);
        EXPECT_EQ(raw[size_t(c.w * 3 + 1)], 0);
        int w = 0, h = 0, n = 0;
        // Decoding with stb_image checks the file with code that shares nothing with the encoder
        // or with the block walk above.
        stbi_uc* back = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(back, back + rgb.size()), rgb);
        stbi_image_free(back);
    }
}


// ---- The input script and the WAV recording ----

class CaptureScript : public Capture {
protected:
    TempDir dir{"vessik-capture-script"};
    // Begins a capture driven by `script`; the begin's standard error.
    std::string begin_with(const std::string& script) {
        // The script is read at psx_capture_begin, not while the option is parsed. That is why
        // parsing succeeds even for a faulty script and why begin's stderr is what gets returned.
        const std::string path = dir.write("in.txt", script).string();
        EXPECT_EQ(parse({"--input-script", path}), 1);
        testing::internal::CaptureStderr();
        psx_capture_begin();
        return testing::internal::GetCapturedStderr();
    }
    // The pad words at VBlank v (the capture steps through the VBlanks before it).
    std::pair<int, int> words_at(int v) {
        for (; vblanks <= v; ++vblanks) psx_capture_vblank();
        int p1 = 0, p2 = 0;
        EXPECT_EQ(psx_capture_input(&p1, &p2), 1);
        return {p1, p2};
    }
    // The number of VBlank calls made so far in this run. It has to go back to 0 along with
    // psx_capture_reset, or words_at would skip the new run's first VBlanks.
    int vblanks = 0;
};

// A pad word has a 0 bit for each button held: cross is 0x4000, so 0xFFFF becomes 0xBFFF, and
// START is 0x0008. Each line replaces what its port held before, so cross is released at frame 3.
// Names may differ in case and be split by spaces, "+" or ",", and "-" alone releases everything.
TEST_F(CaptureScript, LinesSetTheirPortsExactlyFromTheirFrameOn) {
    const std::string err = begin_with(
        "# a comment line\n"
        "\n"
        "0 cross\n"
        "2 2:CROSS START   # port 2 from frame 2\n"
        "3 L1+r2,Tri\n"
        "5 -\n"
        "6 9:sq\n");  // any digit but 2 is port 1
    EXPECT_EQ(err, "");
    ASSERT_TRUE(psx_capture_active());
    EXPECT_EQ(words_at(0), std::make_pair(0xBFFF, 0xFFFF));  // port 2 released until its line
    EXPECT_EQ(words_at(1), std::make_pair(0xBFFF, 0xFFFF));
    EXPECT_EQ(words_at(2), std::make_pair(0xBFFF, 0xBFF7));
    // The three buttons clear 0x0400, 0x0200 and 0x1000, which leaves 0xE9FF. Port 2 keeps START,
    // since this line is not about it.
    EXPECT_EQ(words_at(3), std::make_pair(0xFFFF & ~0x0400 & ~0x0200 & ~0x1000, 0xBFF7));
    EXPECT_EQ(words_at(5), std::make_pair(0xFFFF, 0xBFF7));
    EXPECT_EQ(words_at(6), std::make_pair(0x7FFF, 0xBFF7));

    // A script without a port-2 line leaves port 2 to the caller.
    psx_capture_reset();
    vblanks = 0;
    begin_with("0 start\n");
    // -1 differs from 0xFFFF: the first means that the script has no say over port 2, the second
    // that it holds the port with nothing pressed.
    EXPECT_EQ(words_at(0), std::make_pair(0xFFF7, -1));
}

TEST_F(CaptureScript, AnErrorNamesFileAndLineAndFailsTheCapture) {
    struct Case {
        const char* script;
        const char* message;  // after the file name
    } cases[] = {
        {"0 cross\n1 A\n", ":2: unknown button 'A'"},
        {"0 cross\n# fine\nstart 4\n", ":3: expected frame number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        psx_capture_reset();
        const std::string err = begin_with(c.script);
        EXPECT_NE(err.find("vessik capture: " + (dir / "in.txt").string() + c.message), std::string::npos) << err;
        EXPECT_TRUE(psx_capture_failed());
        EXPECT_FALSE(psx_capture_active());
        EXPECT_EQ(psx_capture_vblank(), 1);
        // Null pointers are fine here because a failed capture answers 0 and supplies no words.
        EXPECT_EQ(psx_capture_input(nullptr, nullptr), 0);
    }
    psx_capture_reset();
    // A missing file is likewise accepted as an option and fails at begin.
    EXPECT_EQ(parse({"--input-script", (dir / "missing.txt").string()}), 1);
    testing::internal::CaptureStderr();
    psx_capture_begin();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(psx_capture_failed());
}

class CaptureWav : public Capture {};

// Three VBlanks are recorded with three stereo frames each, so the count is 9. Finishing twice
// must leave the sizes in the header as they were after the first time.
TEST_F(CaptureWav, RecordsTheChosenFramesAndItsHeaderIsFinalisedOnce) {
    TempDir dir("vessik-capture-wav");
    const std::string wav = (dir / "out.wav").string();
    ASSERT_EQ(parse({"--capture-wav", wav, "--capture-from", "2", "--capture-to", "4"}), 3);
    testing::internal::CaptureStdout();
    psx_capture_begin();
    const std::vector<int16_t> samples = {1, -1, 2, -2, 3, -3};  // three stereo frames
    int vblank = 0;
    for (; vblank < 10; ++vblank) {
        // The VBlank call comes before the audio of the same round, so the samples belong to the
        // VBlank just counted. At 5 the loop leaves before offering more.
        if (psx_capture_vblank()) break;
        psx_capture_audio(samples.data(), 3);  // after VBlank v: counted while 2 <= v and v - 1 < 4
    }
    psx_capture_finish();
    psx_capture_finish();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(vblank, 5);
    // VBlanks 2, 3 and 4 record; at 5 the last frame (4) has gone by.
    EXPECT_NE(out.find("audio_samples=9 "), std::string::npos) << out;
    const std::vector<uint8_t> bytes = read_bytes(wav);
    // The header takes 44 bytes and a stereo frame 4, two channels of 16 bits: 44 + 36 = 80.
    ASSERT_EQ(bytes.size(), 44u + 9 * 4);
    auto le32 = [&](size_t at) { return uint32_t(bytes[at]) | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 80 - 8 = 72.
    EXPECT_EQ(le32(4), 36u + 36u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(24), 44100u);
    // Bytes per second: 44100 frames of 4 bytes.
    EXPECT_EQ(le32(28), 176400u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(le32(40), 36u);
    // Byte 44 is the low byte of the first left sample, 1; byte 46 is the low byte of the right
    // one, -1, so 0xFF. Together they show the byte order and the channel order.
    EXPECT_EQ(bytes[44], 1);
    EXPECT_EQ(bytes[46], 0xFF);

    // A WAV that cannot be made fails the capture at its start.
    psx_capture_reset();
    // Folders are not created for the WAV, unlike for the frames, so a path below a missing folder
    // cannot be opened.
    ASSERT_EQ(parse({"--capture-wav", (dir / "no/such/folder/x.wav").string()}), 1);
    testing::internal::CaptureStderr();
    psx_capture_begin();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vessik capture: cannot start WAV"), std::string::npos);
    EXPECT_TRUE(psx_capture_failed());
}

}  // namespace
