// Differential tests of the BIOS's RAM code (the harness is bios_test::expect_same): the shell's
// entry and byte fill.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/bios/bios_fixture.h"

namespace {

using bios_test::Case;
using bios_test::expect_same;
using bios_test::kReturn;
using bios_test::Machine;

constexpr uint32_t kShellEntry = 0x80030000, kIntro = 0x80030064;

TEST(BiosDifferential, ShellEntryAndByteFill) {
    // The fill routine is looked up by symbol, while the shell entry is called at its fixed
    // address.
    const uint32_t fill = bios_test::symbol("sh_byte_fill");
    // The inner lambda captures v by value because it runs after memctl has returned.
    auto memctl = [](uint32_t v) {
        return [v](Machine& m) { m.cpu.write_word(0x1F80101C, v); };
    };
    // The entry raises bits 16-19 to at least 8 and keeps the rest: 0x00013243 reads back as
    // 0x00083243, while 0x00090000 is unchanged.
    auto reads_back = [](uint32_t v) {
        return [v](const Machine& m) {
            EXPECT_EQ(const_cast<Machine&>(m).cpu.read_word(0x1F80101C), v);
            // ASSERT leaves only this lambda, so the first uncleared word skips the checks below
            // it but not the later cases.
            for (uint32_t a = 0x43D44; a <= 0x45084; a += 4) ASSERT_EQ(m.ram_word(a), 0u) << std::hex << a;
            // The first word past the cleared range must keep its 0xEE pattern.
            EXPECT_EQ(m.ram_word(0x45088), 0xEEEEEEEEu);
            EXPECT_EQ(m.cpu.gpr[4], 1u);
            EXPECT_EQ(m.cpu.gpr[5], 0x80033B5Cu);
            EXPECT_EQ(m.cpu.gpr[31], kReturn);
        };
    };
    // Dirties 0x43D44 up to 0x4508C, one word more than the entry clears, so both a short and a
    // long clear show.
    auto dirty_area = [](std::function<void(Machine&)> then) {
        return [then](Machine& m) {
            std::memset(m.ram() + 0x43D44, 0xEE, 0x1348);
            then(m);
        };
    };
    const Case cases[] = {
        {"entry, delay below 0x80000", kShellEntry, {}, dirty_area(memctl(0x00013243)), reads_back(0x00083243), kIntro},
        {"entry, delay at 0x90000", kShellEntry, {}, dirty_area(memctl(0x00090000)), reads_back(0x00090000), kIntro},
        {"byte fill of the music channels", fill, {{4, 0x80044E88}, {5, 0x100}, {6, 384}},
         [](Machine& m) { std::memset(m.ram() + 0x44E80, 0x55, 0x200); },
         [](const Machine& m) {
             // 384 bytes from 0x44E88 end at 0x45008. The value 0x100 stores as 0, since only its
             // low byte counts.
             for (uint32_t a = 0x44E88; a < 0x45008; ++a) ASSERT_EQ(m.ram()[a], 0) << std::hex << a;
             EXPECT_EQ(m.ram()[0x44E87], 0x55);
             EXPECT_EQ(m.ram()[0x45008], 0x55);
             EXPECT_EQ(m.cpu.gpr[2], 0x80044E88u);
         }},
        {"byte fill of nothing", fill, {{4, 0x80100001}, {5, 0xAB}, {6, 0}}, nullptr,
         [](const Machine& m) {
             // With a count of 0 the 0xAB must not appear, yet v0 still returns the destination.
             EXPECT_EQ(m.ram()[0x100001], 0);
             EXPECT_EQ(m.cpu.gpr[2], 0x80100001u);
         }},
        {"byte fill, odd start and count", fill, {{4, 0x80100003}, {5, 0x1C3}, {6, 5}}, nullptr,
         [](const Machine& m) {
             // The neighbours on both sides must stay 0, so the unaligned head and tail are exact.
             EXPECT_EQ(m.ram()[0x100002], 0);
             for (uint32_t a = 0x100003; a < 0x100008; ++a) EXPECT_EQ(m.ram()[a], 0xC3);
             EXPECT_EQ(m.ram()[0x100008], 0);
         }},
    };
    for (const Case& c : cases) expect_same(c);
}

}  // namespace
