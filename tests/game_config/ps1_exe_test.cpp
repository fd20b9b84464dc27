// The PS-X EXE parser: header checks, BSS rule, buffer and file refusals, analysis guard and bound.
#include "runtime/config/ps1_exe.h"

#include <gtest/gtest.h>

#include "tests/game_config/config_fixture.h"

using config_test::ExeImage;
using Vessik::PS1ExeParser;

namespace {

std::string parse_error(const ExeImage& img) {
    std::string error;
    const auto exe = PS1ExeParser::parse_buffer(img.bytes(), error);
    return exe ? "<parsed>" + (error.empty() ? "" : ": " + error) : error;
}

} // namespace

TEST(PS1Exe, HeaderAndBodyRefusals) {
    auto with = [](auto edit) {
        ExeImage img;
        edit(img);
        return img;
    };
    struct Case {
        ExeImage img;
        std::string expected;
    };
    const Case cases[] = {
        {with([](ExeImage&) {}), "<parsed>"},
        {with([](ExeImage& i) { i.magic = "PS-X EXF"; }), "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        {with([](ExeImage& i) { i.magic = "MZ"; }), "Invalid magic identifier. Expected 'PS-X EXE', got 'MZ'"},
        {with([](ExeImage& i) { i.load = 0x00800000; }),
         "Invalid load address 0x00800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {with([](ExeImage& i) { i.load = 0xC0010000; }),
         "Invalid load address 0xC0010000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {with([](ExeImage& i) { i.text_size = 0; i.payload_bytes = 4; }), "Invalid file size: 0 bytes"},
        {with([](ExeImage& i) { i.text_size = 0x800004; i.payload_bytes = 4; }),
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {with([](ExeImage& i) { i.load = i.pc = 0x807FF000; i.text_size = 0x1000; }), "<parsed>"},
        {with([](ExeImage& i) { i.load = i.pc = 0x807FF800; i.text_size = 0x1000; }),
         "Load region overflows RAM: 0x807FF800-0x80800800 (beyond 0x80800000)"},
        {with([](ExeImage& i) { i.pc = 0x80800000; }),
         "Invalid entry point 0x80800000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {with([](ExeImage& i) { i.load = 0x00010000; i.pc = 0x80010000; }),
         "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different segments; an image "
         "has one link segment"},
        {with([](ExeImage& i) { i.pc = 0x80011000; }),
         "<parsed>: Warning: Entry point 0x80011000 is outside loaded range [0x80010000, 0x80010800). This may "
         "indicate overlay-based loading."},
        {with([](ExeImage& i) { i.payload_bytes = 0x7FF; }),
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4095"},
        // BSS: inside the text over zero bytes passes; before the text fails.
        {with([](ExeImage& i) { i.bss = 0x80010400; i.bss_size = 0x1000; }), "<parsed>"},
        {with([](ExeImage& i) { i.bss = 0x8000F000; i.bss_size = 0x100; }),
         "BSS section [0x8000F000, 0x8000F100) begins before code [0x80010000, 0x80010800)"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.img), c.expected);
}

TEST(PS1Exe, BssOverNonZeroTextFails) {
    ExeImage img;
    img.bss = 0x80010400;
    img.bss_size = 0x1000;
    std::vector<uint8_t> bytes = img.bytes();
    bytes[2048 + 0x7FF] = 0x01;
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_buffer(bytes, error));
    EXPECT_EQ(error, "BSS section [0x80010400, 0x80011400) overlaps non-zero code/data [0x80010000, 0x80010800)");
    bytes[2048 + 0x3FF] = 0x01; // just before the BSS: no overlap
    bytes[2048 + 0x7FF] = 0x00;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(bytes, error)) << error;
}

TEST(PS1Exe, FileSizesAndTrailingBytes) {
    config_test::TempProject dir;
    std::string error;

    std::vector<uint8_t> short_file(2051, 0);
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.write_bytes("short.exe", short_file), error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
    EXPECT_FALSE(PS1ExeParser::parse_buffer(short_file, error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");

    ExeImage tiny;
    tiny.pc = tiny.load;
    tiny.text_size = 4;
    auto exe = PS1ExeParser::parse_file(dir.write_bytes("tiny.exe", tiny.bytes()), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->payload.size(), 4u);

    ExeImage img;
    std::vector<uint8_t> bytes = img.bytes();
    bytes[2048] = 0xAB;
    bytes.insert(bytes.end(), 100, 0xEE);
    testing::internal::CaptureStderr();
    exe = PS1ExeParser::parse_file(dir.write_bytes("long.exe", bytes), error);
    const std::string err_out = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->payload.size(), 0x800u);
    EXPECT_EQ(exe->payload[0], 0xAB);
    EXPECT_EQ(exe->header.initial_pc(), 0x80010000u);
    EXPECT_EQ(err_out, "vessik: PS-X EXE is 4196 bytes on disc; header declares 4096 (2048 + 2048). Using the "
                       "header-declared program length and ignoring 100 trailing bytes.\n");

    const auto missing = dir.root() / "missing.exe";
    EXPECT_FALSE(PS1ExeParser::parse_file(missing, error));
    EXPECT_EQ(error, "Failed to open file: " + missing.string());
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.root(), error));
    EXPECT_EQ(error, "Failed to open file: " + dir.root().string());
}

TEST(PS1Exe, AnalysisGuardDecoding) {
    struct Case {
        uint32_t guard;
        uint32_t text_size;
        bool magic;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x100, 0x103, true, 0},     {0x100, 0x104, true, 0x100}, {6, 0x1000, true, 0},
        {0, 0x1000, true, 0},        {4096, 0x2000, true, 4096},  {4100, 0x2000, true, 0},
        {0x100, 0x1000, false, 0},
    };
    for (const Case& c : cases) {
        Vessik::PS1ExeHeader h;
        if (c.magic) std::copy_n("VSSKGRD1", 8, h.bytes.begin() + Vessik::PS1ExeHeader::k_off_guard_magic);
        h.set_u32(Vessik::PS1ExeHeader::k_off_guard_size, c.guard);
        EXPECT_EQ(Vessik::decode_analysis_guard_bytes(h, c.text_size), c.expected) << c.guard << " " << c.text_size;
    }
}

TEST(PS1Exe, StaticAnalysisBound) {
    auto make = [] {
        ExeImage img;
        img.text_size = 0x2A00;
        std::vector<uint8_t> bytes = img.bytes();
        std::copy_n("VSSKGRD1", 8, bytes.begin() + 0x7E0);
        bytes[0x7E8] = 0x10; // guard of 16 bytes
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(bytes, error);
        EXPECT_TRUE(exe) << error;
        return *exe;
    };
    struct Case {
        uint32_t bound;
        std::string error; // empty: accepted
        uint32_t text_size_after;
    };
    const Case cases[] = {
        {0x3000, "", 0x2A00},
        {0x2A00, "", 0x2A00},
        {0x2000, "", 0x2000},
        {0x3004, "game.text_size 0x3004 exceeds PS-X EXE size 0x2A00 and is not its canonical page-rounded reservation",
         0x2A00},
        {0, "game.text_size must be nonzero", 0x2A00},
        {0x2002, "game.text_size 0x2002 is not instruction-aligned", 0x2A00},
        {0x1004, "truncated game.text_size 0x1004 must be 4 KiB page-aligned", 0x2A00},
        {0x800000, "game.text_size 0x800000 extends past PS1 RAM", 0x2A00},
    };
    for (const Case& c : cases) {
        Vessik::PS1Executable exe = make();
        ASSERT_EQ(exe.analysis_guard_bytes, 0x10u);
        std::string error;
        EXPECT_EQ(Vessik::apply_static_analysis_bound(exe, c.bound, error), c.error.empty()) << c.bound;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(exe.header.text_size(), c.text_size_after);
        EXPECT_EQ(exe.payload.size(), c.text_size_after);
        EXPECT_EQ(exe.analysis_guard_bytes, c.text_size_after == 0x2000 ? 0u : 0x10u);
    }

    Vessik::PS1Executable exe = make();
    exe.header.set_u32(0x10, 0x80013000); // entry beyond a 0x2000 bound
    std::string error;
    EXPECT_FALSE(Vessik::apply_static_analysis_bound(exe, 0x2000, error));
    EXPECT_EQ(error, "game.text_size 0x2000 excludes entry_pc 0x80013000");
}
