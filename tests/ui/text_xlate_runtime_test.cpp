// The translation hook on the guest RAM: redirected copies, capture, the in-place passes, VRAM
// patches on the software renderer's VRAM and the debug answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/ui/text_xlate.h"
#include "runtime/ui/text_xlate_internal.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

using namespace xlate;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kDst = (kSp - 0x900u) & ~7u;

class XlateRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        set_switch("PSX_LANG", nullptr);
        set_switch("PSX_XLATE_CAPTURE", nullptr);
        std::memset(g_psx_ram, 0, 0x200000);
        vram_.assign(1024 * 512, 0);
        sw_renderer_init(vram_.data());
        ctx_ = CPUState{};
        ctx_.gpr[29] = kSp;
        std::lock_guard<std::mutex> lock(g_mtx);
        g_inv.clear();  // the inventory lives for the process; each test starts without one
    }
    void TearDown() override {
        set_switch("PSX_XLATE_CAPTURE", nullptr);
        TempDir none("xlate-none");
        text_xlate_init(none.path().c_str(), "en");
        g_capture_on.store(false);
        dirty_ram_register_text_image(0, nullptr, 0);
    }
    void load(const std::string& toml, const char* lang = "en", bool quiet = true) {
        dir_.write("translations/t.toml", toml);
        if (quiet) testing::internal::CaptureStderr();
        text_xlate_init(dir_.path().c_str(), lang);
        if (quiet) testing::internal::GetCapturedStderr();
    }
    static void put(uint32_t addr, const Bytes& b) { std::memcpy(g_psx_ram + (addr & 0x1FFFFF), b.data(), b.size()); }
    static Bytes at(uint32_t addr, size_t n) {
        const uint8_t* p = g_psx_ram + (addr & 0x1FFFFF);
        return Bytes(p, p + n);
    }
    // One call with a0 set; returns the a0 the callee sees.
    uint32_t call(uint32_t a0) {
        ctx_.gpr[4] = a0;
        text_xlate_on_dispatch(&ctx_, 0x80030000u);
        return ctx_.gpr[4];
    }
    // Enough calls with nothing in the registers that the periodic passes run once.
    void run_passes() {
        CPUState idle{};
        idle.gpr[29] = kSp;
        for (int i = 0; i < 512; ++i) text_xlate_on_dispatch(&idle, 0x80030000u);
    }
    // The redirected calls the stats count so far.
    long hits() {
        const std::string s = json("stats");
        const size_t at = s.find("\"hits\":");
        return at == std::string::npos ? -1 : std::atol(s.c_str() + at + 7);
    }
    std::string json(const char* cmd, int size = 1 << 20) {
        std::string buf(size_t(size), '\0');
        const int n = text_xlate_debug_json(cmd, buf.data(), size);
        buf.resize(size_t(n));
        return buf;
    }
    TempDir dir_{"xlate-run"};
    std::vector<uint16_t> vram_;
    CPUState ctx_{};
};

TEST_F(XlateRuntime, RedirectAndNestedCall) {
    // The encoded translation is itself a table source, so only the scratch ring keeps the nested
    // call from being redirected again.
    load("[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi!\"\n[[entry]]\nsrc_hex = \"826782898149\"\nen = \"X\"\n");
    put(0x80010000, {'A', 'B', 'C', 0});
    const long hits_before = hits();  // counted for the process
    EXPECT_EQ(call(0x80010000), kDst);
    EXPECT_EQ(at(kDst, 7), (Bytes{0x82, 0x67, 0x82, 0x89, 0x81, 0x49, 0x00}));
    const Bytes before = at(kDst - 0x100, 0x300);
    EXPECT_EQ(call(kDst), kDst);
    EXPECT_EQ(at(kDst - 0x100, 0x300), before);
    EXPECT_EQ(hits(), hits_before + 1);
    // A source that is not a table entry, and a stack pointer in the kernel area, are left alone.
    put(0x80010100, {'X', 'Y', 'Z', 0});
    EXPECT_EQ(call(0x80010100), 0x80010100u);
    ctx_.gpr[29] = 0x80000F00u;
    EXPECT_EQ(call(0x80010000), 0x80010000u);
    ctx_.gpr[29] = 0x80001000u;
    EXPECT_EQ(call(0x80010000), 0x80000700u);
}

TEST_F(XlateRuntime, ControlBytesMeanData) {
    // The switch is read once per process: each case runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            load("[[entry]]\nsrc_hex = \"41420743\"\nen = \"Hi\"\n", "en", false);
            put(0x80010000, {'A', 'B', 0x07, 'C', 0});
            const bool kept = call(0x80010000) == 0x80010000u;
            std::filesystem::remove_all(dir_.path());  // exit runs no destructors
            std::exit(kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            set_switch("PSX_XLATE_ALLOW_NUL", "1");
            load("[[entry]]\nsrc_hex = \"41420743\"\nen = \"Hi\"\n", "en", false);
            put(0x80010000, {'A', 'B', 0x07, 'C', 0});
            const bool redirected = call(0x80010000) == kDst;
            std::filesystem::remove_all(dir_.path());
            std::exit(redirected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(XlateRuntime, LineFeedFollowsTheTerminator) {
    load("[[entry]]\nsrc_hex = \"414243\"\nen = \"A\\nB\"\n");
    put(0x80010000, {'A', 'B', 'C', 0xFF, 0xFF});
    EXPECT_EQ(call(0x80010000), kDst);
    EXPECT_EQ(at(kDst, 8), (Bytes{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}));
    put(0x80010100, {'A', 'B', 'C', 0});
    ctx_.gpr[29] = kSp - 0x1000;  // another scratch address, outside the ring's reach
    const uint32_t dst = (kSp - 0x1000 - 0x900) & ~7u;
    EXPECT_EQ(call(0x80010100), dst);
    EXPECT_EQ(at(dst, 5), (Bytes{0x82, 0x60, 0x82, 0x61, 0x00}));
}

TEST_F(XlateRuntime, CopyLimit) {
    const std::string fits(256, 'a'), too_long(257, 'a');
    load("[[entry]]\nsrc_hex = \"414243\"\nen = \"" + fits + "\"\n[[entry]]\nsrc_hex = \"444546\"\nen = \"" +
         too_long + "\"\n");
    put(0x80010000, {'A', 'B', 'C', 0});
    put(0x80010100, {'D', 'E', 'F', 0});
    EXPECT_EQ(call(0x80010000), kDst);
    EXPECT_EQ(at(kDst + 510, 3), (Bytes{0x82, 0x81, 0x00}));
    EXPECT_EQ(call(0x80010100), 0x80010100u);
}

TEST_F(XlateRuntime, CaptureAtTextStartsOnly) {
    set_switch("PSX_XLATE_CAPTURE", "1");
    load("[[entry]]\nsrc_hex = \"82a2889f\"\nen = \"Hi\"\n");
    const Bytes kana = {0x82, 0xA0, 0x82, 0xA2, 0x88, 0x9F, 0x00};
    put(0x80010001, kana);
    put(0x80010101, {'A', 'B', 'C', 0});
    call(0x80010001);
    call(0x80010001);
    EXPECT_EQ(call(0x80010003), kDst);  // mid-string: not captured, yet translated
    call(0x80010101);  // three bytes: never worth capturing
    ASSERT_EQ(g_inv.size(), 1u);
    const CaptureRecord& r = g_inv.begin()->second;
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(r.len, 6u);
    EXPECT_FALSE(r.xl);
    const auto todo = nlohmann::json::parse(json("todo"));
    ASSERT_EQ(todo.size(), 1u);
    EXPECT_EQ(todo[0]["hex"], "82a082a2889f");
    EXPECT_EQ(todo[0]["addr"], "80010001");
    // A reload that translates it refreshes the flag: "todo" empties, every other list keeps it.
    dir_.write("translations/u.toml", "[[entry]]\nsrc_hex = \"82a082a2889f\"\nen = \"Yo\"\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nlohmann::json::parse(json("reload"))["entries"], 2);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(nlohmann::json::parse(json("todo")).empty());
    EXPECT_EQ(nlohmann::json::parse(json("all")).size(), 1u);
}

TEST_F(XlateRuntime, GlyphLabels) {
    load(R"(
[[glyph_label]]
addr = 0x80020000
src_hex = "41424344454647"
width = 7
en = "Hi!!"
[[glyph_label]]
addr = 0x80020100
src_hex = "41"
en = "x"
)");
    put(0x80020000, {'A', 'B', 'C', 'D', 'E', 'F', 'G'});
    put(0x80020100, {'A'});
    run_passes();
    EXPECT_EQ(at(0x80020000, 7), (Bytes{0x67, 0x82, 0x89, 0x82, 0x49, 0x81, 'G'}));
    EXPECT_EQ(g_glyph_pending, 1);  // width 1 takes no code: pending for ever
    const auto glyph = nlohmann::json::parse(json("glyph"));
    ASSERT_EQ(glyph.size(), 2u);
    EXPECT_EQ(glyph[0]["patched"], true);
    EXPECT_EQ(glyph[1]["patched"], false);
}

TEST_F(XlateRuntime, InPlaceMessagesBlessOnlyWhatTheyWrite) {
    load(R"(
[[entry]]
src_hex = "41424344"
en = "Hi!"
ram_addr = 0x80020000
[[entry]]
src_hex = "414243444546"
en = "A"
term = "none"
ram_addr = 0x80020100
[[entry]]
src_hex = "4a4b4c4d4e4f"
en = "Z"
term = "ffff"
ram_addr = 0x80020200
[[msg_sep]]
addr = 0x80020300
)");
    put(0x80020000, {'A', 'B', 'C', 'D', 'Q', 0x55});
    put(0x80020100, {'A', 'B', 'C', 'D', 'E', 'F'});
    put(0x80020200, {'J', 'K', 'L', 'M', 'N', 'O', 0, 0, 0x55});
    put(0x80020300, {0x40, 0x81});
    // The code region's reference image: bytes the host blesses are copied into it.
    std::vector<uint8_t> ref(0x1000, 0xAA);
    dirty_ram_register_text_image(0x20000, ref.data(), uint32_t(ref.size()));
    run_passes();
    // Cut at whole codes, then the terminator; the byte after it is neither written nor blessed.
    EXPECT_EQ(at(0x80020000, 6), (Bytes{0x67, 0x82, 0x89, 0x82, 0x00, 0x55}));
    EXPECT_EQ(Bytes(ref.begin(), ref.begin() + 6), (Bytes{0x67, 0x82, 0x89, 0x82, 0x00, 0xAA}));
    // No terminator: the rest of the source stays.
    EXPECT_EQ(at(0x80020100, 6), (Bytes{0x60, 0x82, 'C', 'D', 'E', 'F'}));
    EXPECT_EQ(ref[0x102], 0xAA);
    // Padded with double-byte spaces, then 0xFF 0xFF.
    EXPECT_EQ(at(0x80020200, 7), (Bytes{0x79, 0x82, 0x40, 0x81, 0x40, 0x81, 0xFF}));
    EXPECT_EQ(at(0x80020206, 3), (Bytes{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(ref[0x208], 0xAA);
    EXPECT_EQ(at(0x80020300, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(g_msg_inplace_pending, 0);
    EXPECT_EQ(g_msg_sep_pending, 0);
}

TEST_F(XlateRuntime, RecordsStayInsideRam) {
    // A text running into the end of RAM ends there; a copy that would leave RAM is not made.
    load("[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi\"\n[[glyph_label]]\naddr = 0x801FFFFE\nsrc_hex = \"4142\"\n"
         "width = 4\nen = \"x\"\n");
    put(0x801FFFFD, {'A', 'B', 'C'});
    ctx_.gpr[29] = 0x80000900u + 0x1000u;
    EXPECT_EQ(call(0x801FFFFD), ((0x80001900u - 0x900u) & ~7u));
    put(0x801FFFFE, {'A', 'B'});
    run_passes();
    EXPECT_EQ(g_glyph_pending, 1);
    ctx_.gpr[5] = 0x1F801000u;  // an I/O address: not RAM
    EXPECT_EQ(call(0x80010000), 0x80010000u);
}

TEST_F(XlateRuntime, VramPatchNeedsTheWholeRectangle) {
    load(R"(
[[vram_patch]]
src_hex = "0100020003000400"
en_hex = "1100120013001400"
x = 10
y = 20
w = 2
h = 2
)");
    auto upload_source = [] {
        gr_vram_write(10, 20, 1), gr_vram_write(11, 20, 2), gr_vram_write(10, 21, 3), gr_vram_write(11, 21, 4);
    };
    upload_source();
    text_xlate_vram_upload(10, 20, 1, 2);
    EXPECT_EQ(gr_vram_read(10, 20), 1);
    text_xlate_vram_upload(0, 0, 64, 64);
    EXPECT_EQ(gr_vram_read(10, 20), 0x11);
    EXPECT_EQ(gr_vram_read(11, 21), 0x14);
    upload_source();
    text_xlate_vram_upload(10, 20, 1, 2);
    const auto v = nlohmann::json::parse(json("vpatch"));
    EXPECT_EQ(v["applied_now"], 1);
    EXPECT_EQ(v["patches"][0]["applied"], 2);
    EXPECT_EQ(gr_vram_read(11, 20), 0x12);
    EXPECT_EQ(nlohmann::json::parse(json("vpatch"))["applied_now"], 0);  // source pixels gone
}

TEST_F(XlateRuntime, HostileTablesStayInsideRam) {
    // Rows whose addresses or sizes reach past RAM, wrap round 32 bits or leave VRAM: they load or
    // are skipped, and the passes never touch a byte outside RAM.
    load(R"(
[[glyph_label]]
addr = 0x80000001
src_hex = "4142"
width = 4294967295
en = "x"
[[glyph_label]]
addr = 0x801FFFFF
src_hex = "41"
width = 2
en = "x"
[[glyph_label]]
addr = -1
src_hex = "41"
en = "x"
[[entry]]
src_hex = "0x41424344"
en = "prefixed"
[[entry]]
src_hex = "41424344"
en = "Hi"
term = "ffff"
ram_addr = 0x801FFFFE
[[entry]]
src_hex = "45464748"
en = "Hi"
term = "ffff"
ram_addr = 0x801FFFFC
[[msg_sep]]
addr = 0x801FFFFF
[[msg_sep]]
addr = 0x1F800000
[[vram_patch]]
src_hex = "01000100"
en_hex = "02000200"
x = 1023
y = 0
w = 2
h = 1
[[vram_patch]]
src_hex = "0100"
en_hex = "0200"
x = 0
y = 0
w = 4294967297
h = 1
[[vram_patch]]
src_hex = "0100"
en_hex = "0200"
x = 2147483647
y = 0
w = 1
h = 1
)");
    EXPECT_EQ(g_table.size(), 2u);
    EXPECT_TRUE(g_vram_patches.empty());
    put(0x80000001, {'A', 'B'});
    put(0x801FFFFC, {'E', 'F', 'G', 'H'});
    run_passes();
    EXPECT_EQ(g_glyph_pending, 3);
    EXPECT_EQ(g_msg_sep_pending, 2);
    // The message at the very end is rewritten; its terminator has no room and is left out.
    EXPECT_EQ(g_msg_inplace_pending, 1);
    EXPECT_EQ(at(0x801FFFFC, 4), (Bytes{0x67, 0x82, 0x89, 0x82}));
    text_xlate_vram_upload(0, 0, 1024, 512);
    EXPECT_NO_THROW(nlohmann::json::parse(json("glyph")));
}

TEST_F(XlateRuntime, InventoryStopsAtItsLimit) {
    set_switch("PSX_XLATE_CAPTURE", "1");
    load("");
    // Distinct kana texts of three pairs each, one after another at the same text start.
    auto text = [](uint32_t i) {
        return Bytes{0x82, uint8_t(0xA0 + i % 64), 0x82, uint8_t(0xA0 + i / 64 % 64), 0x82, uint8_t(0xA0 + i / 4096), 0};
    };
    for (uint32_t i = 0; i <= kInventoryLimit; ++i) {
        put(0x80040001, text(i));
        call(0x80040001);
    }
    EXPECT_EQ(g_inv.size(), kInventoryLimit);
    const Bytes last = text(uint32_t(kInventoryLimit));
    EXPECT_EQ(g_inv.count(text_hash(last.data(), last.size() - 1)), 0u);
    // Texts already listed are still counted.
    const Bytes first = text(0);
    put(0x80040001, first);
    call(0x80040001);
    EXPECT_EQ(g_inv.at(text_hash(first.data(), first.size() - 1)).count, 2u);
}

TEST_F(XlateRuntime, CutAnswersKeepTheirClosingBrackets) {
    // One label far longer than the room rule: at every size its element either fits with the
    // closing bracket or is left out, never the bracket cut off behind it.
    load("[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"8140\"\nen = \"" + std::string(400, 'x') + "\"\n");
    for (int size = 3; size < 600; ++size) {
        const std::string s = json("glyph", size);
        EXPECT_NO_THROW(nlohmann::json::parse(s)) << size << ": " << s;
    }
}

TEST_F(XlateRuntime, MalformedTextIsEscapedIntoValidJson) {
    // Languages come from the settings or the environment, unchecked: what a JSON reader refuses
    // (surrogates, overlong forms, values past U+10FFFF, stray bytes) becomes U+FFFD.
    const struct {
        const char* lang;
        const char* shown;
    } cases[] = {
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"fr\xC3", "fr\xEF\xBF\xBD"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        load("", c.lang);
        const std::string s = json("stats");
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(s)) << s;
        EXPECT_EQ(j["lang"], c.shown) << s;
    }
}

TEST_F(XlateRuntime, DebugAnswersParseAndStayInsideTheBuffer) {
    set_switch("PSX_XLATE_CAPTURE", "1");
    std::string labels;
    for (int i = 0; i < 20; ++i)
        labels += "[[glyph_label]]\naddr = " + std::to_string(0x80030000 + i * 16) +
                  "\nsrc_hex = \"8140\"\nen = \"quote \\\" back \\\\ tab \\t " + std::string(size_t(i * 10), 'x') + "\"\n";
    std::string patches;
    for (int i = 0; i < 20; ++i)
        patches += "[[vram_patch]]\nsrc_hex = \"0100\"\nen_hex = \"0200\"\nx = " + std::to_string(i) +
                   "\ny = 0\nw = 1\nh = 1\n";
    load(labels + patches, "fr\"\\");
    // Forty distinct captured texts.
    for (int i = 0; i < 40; ++i) {
        const uint32_t a = 0x80040001 + uint32_t(i) * 0x100;
        Bytes t;
        for (int k = 0; k <= i + 1; ++k) t.insert(t.end(), {0x82, uint8_t(0xA0 + k)});
        t.push_back(0);
        put(a, t);
        call(a);
    }
    ASSERT_EQ(g_inv.size(), 40u);
    EXPECT_EQ(nlohmann::json::parse(json(nullptr))["lang"], "fr\"\\");
    for (const char* cmd : {"stats", "vpatch", "glyph", "todo", "other", "reload"}) {
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(nlohmann::json::parse(json(cmd))) << cmd;
        testing::internal::GetCapturedStderr();
        // Cut by the room rules: still a whole JSON document, shorter than the buffer.
        for (int size : {700, 1000, 2049, 4096}) {
            const std::string s = json(cmd, size);
            EXPECT_LT(s.size(), size_t(size));
            if (std::string(cmd) != "stats" && std::string(cmd) != "reload") {
                EXPECT_NO_THROW(nlohmann::json::parse(s)) << cmd << " " << size << ": " << s;
            }
        }
        // Never a byte past `size`, at any size.
        for (int size = 1; size < 300; size += 7) {
            std::string buf(size_t(size) + 16, '#');
            const int n = text_xlate_debug_json(cmd, buf.data(), size);
            ASSERT_LT(n, size);
            EXPECT_EQ(buf[size_t(n)], '\0');
            EXPECT_EQ(buf.substr(size_t(size)), std::string(16, '#')) << cmd << " " << size;
        }
    }
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 10), 0);
    char one[1] = {'#'};
    EXPECT_EQ(text_xlate_debug_json("stats", one, 0), 0);
    EXPECT_EQ(one[0], '#');
}

}  // namespace
