// The BIOS service tables and the kernel's service vector dispatch: every table word of the built
// image names a routine with a dispatch row (or the unimplemented-service report), the numbers the
// BIOS itself calls name the routines it relies on, the dispatcher words are exact, and the
// dispatchers hand the caller's registers to the service, generated and interpreted alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "generated/bios/vesbios.h"
#include "runtime/core/dispatcher.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

using bios_test::Case;
using bios_test::expect_same;
using bios_test::kReturn;
using bios_test::Machine;

constexpr uint32_t kA0Image = 0x464C, kB0 = 0x49CC, kC0 = 0x494C, kUnimplemented = 0x2AFC;
constexpr uint32_t kService = 0x80007F00;  // a service address with no code: the run stops there
enum { T0 = 8, T1 = 9, T2 = 10, A0 = 4, A1 = 5, A2 = 6, A3 = 7, RA = 31 };

uint32_t image_word(const std::vector<uint8_t>& img, uint32_t kernel_address) {
    uint32_t v;
    std::memcpy(&v, img.data() + (kernel_address - 0x500 + 0x1E4D4), 4);
    return v;
}

TEST(BiosServices, EveryTableWordIsARoutineOrTheUnimplementedReport) {
    const std::vector<uint8_t> img = bios_test::built_image();
    ASSERT_EQ(img.size(), 0x80000u);
    struct Table {
        uint32_t at, count;
    };
    for (const Table t : {Table{kA0Image, 192}, Table{kC0, 32}, Table{kB0, 96}, Table{0x4B7C, 2}}) {
        size_t named = 0;
        for (uint32_t i = 0; i < t.count; ++i) {
            const uint32_t v = image_word(img, t.at + 4 * i);
            SCOPED_TRACE(::testing::Message() << std::hex << "table 0x" << t.at << " entry 0x" << i);
            EXPECT_NE(psx_dispatch_table_find(psx_dispatch_table_key(v)), nullptr) << std::hex << v;
            named += v != kUnimplemented;
        }
        if (t.at != 0x4B7C) {
            EXPECT_GT(named, t.count / 4) << "many services have a routine";
        }
    }
}

TEST(BiosServices, NumbersTheBiosCallsNameTheirRoutines) {
    const std::vector<uint8_t> img = bios_test::built_image();
    struct Row {
        const char* vector;
        uint32_t table, number, routine;
    };
    const Row rows[] = {
        {"B0", kB0, 0x07, 0x00002610},   // DeliverEvent
        {"B0", kB0, 0x08, 0xBFC05648},   // open event
        {"B0", kB0, 0x09, 0xBFC05724},   // close event
        {"B0", kB0, 0x0B, 0xBFC0574C},   // event test
        {"B0", kB0, 0x0C, 0xBFC056B4},   // enable event
        {"B0", kB0, 0x17, 0x000029CC},   // return from exception
        {"B0", kB0, 0x20, 0x000026E4},   // take a delivery back
        {"B0", kB0, 0x47, 0xBFC045E0},   // add device
        {"B0", kB0, 0x4D, 0xBFC078B0},   // card status command
        {"B0", kB0, 0x4E, 0xBFC07808},   // card write
        {"B0", kB0, 0x4F, 0xBFC07760},   // card read
        {"B0", kB0, 0x58, 0xBFC07944},   // card of the event
        {"A0", kA0Image, 0x2B, 0xBFC086C4},  // memset
        {"A0", kA0Image, 0x3F, 0xBFC04F64},  // console printf
        {"A0", kA0Image, 0x44, 0xBFC057F0},  // instruction-cache flush
        {"A0", kA0Image, 0x78, 0x000012BC},  // drive seek
        {"A0", kA0Image, 0x7E, 0x000013F4},  // drive read
        {"A0", kA0Image, 0x95, 0x00001594},  // CD-ROM driver start
        {"A0", kA0Image, 0xA2, 0xBFC03D28},  // CD-ROM interrupt records in
        {"A0", kA0Image, 0xA3, 0xBFC03DA0},  // and out
        {"A0", kA0Image, 0xA7, 0xBFC00EE0},  // card command done: the card interrupt handler
        {"A0", kA0Image, 0xA8, 0xBFC01570},  // card error callback
        {"A0", kA0Image, 0xA9, 0xBFC015E0},  // card time-out callback
        {"A0", kA0Image, 0xAA, 0xBFC01650},  // new-card callback
        {"A0", kA0Image, 0xB2, 0xBFC04330},  // the file layer's fatal stop
        {"C0", kC0, 0x02, 0x00001EB8},   // handler record in
        {"C0", kC0, 0x03, 0x00001EDC},   // and out
        {"C0", kC0, 0x1C, 0xBFC05C14},   // A0 redirection
    };
    for (const Row& r : rows)
        EXPECT_EQ(image_word(img, r.table + 4 * r.number), r.routine)
            << r.vector << " 0x" << std::hex << r.number;
    // The read-job wait recognises the stock event test by this entry, segment bits removed.
    EXPECT_EQ(image_word(img, 0x49F8) & 0x1FFFFFFF, 0x1FC0574Cu);
    // Our own services behind the boot failure and unexpected exceptions.
    EXPECT_EQ(image_word(img, kA0Image + 4 * 0xA1), bios_test::symbol("rom_system_error"));
    EXPECT_EQ(image_word(img, kA0Image + 4 * 0x40), bios_test::symbol("rom_unexpected_exception"));
}

TEST(BiosServices, DispatcherWordsAreExact) {
    const std::vector<uint8_t> img = bios_test::built_image();
    struct Row {
        uint32_t at;
        std::vector<uint32_t> words;
    };
    auto dispatcher = [](uint32_t table, uint32_t vector) {
        return std::vector<uint32_t>{0x3C080000, 0x25080000 | table, 0x00095080, 0x01485020,
                                     0x8D4A0000, 0x24080000 | vector, 0x01400008, 0};
    };
    const Row rows[] = {
        {0x2A80, dispatcher(0x200, 0xA0)},
        {0x2AA0, dispatcher(kB0, 0xB0)},
        {0x2AC0, dispatcher(kC0, 0xC0)},
        {0x2AE0, {0x24084B7C, 0x00095080, 0x01485020, 0x8D4A0000, 0, 0x01400008, 0}},
        {0x2AFC, {0x3C0ABFC0, 0x354A5C8C, 0x01002025, 0x01202825, 0x01400008, 0x03E03025}},
        {0x2B14, {0x240A00A0, 0x01400008, 0x2409003F}},
    };
    for (const Row& r : rows)
        for (size_t i = 0; i < r.words.size(); ++i)
            EXPECT_EQ(image_word(img, r.at + 4 * uint32_t(i)), r.words[i]) << std::hex << r.at << " word " << i;
}

// Each case starts at a dispatcher (or the printf stub) with the caller's registers set and stops
// where the service's routine would start.
TEST(BiosServices, DispatchHandsTheCallerToTheService) {
    const std::vector<std::pair<int, uint32_t>> caller = {
        {A0, 0x11111111}, {A1, 0x22222222}, {A2, 0x33333333}, {A3, 0x44444444}, {RA, kReturn}};
    auto with = [&](std::vector<std::pair<int, uint32_t>> extra) {
        auto regs = caller;
        regs.insert(regs.end(), extra.begin(), extra.end());
        return regs;
    };
    auto caller_kept = [](const Machine& m) {
        EXPECT_EQ(m.cpu.gpr[A0], 0x11111111u);
        EXPECT_EQ(m.cpu.gpr[A1], 0x22222222u);
        EXPECT_EQ(m.cpu.gpr[A2], 0x33333333u);
        EXPECT_EQ(m.cpu.gpr[A3], 0x44444444u);
        EXPECT_EQ(m.cpu.gpr[RA], kReturn);
    };
    // The A0 vector stub in RAM, as the boot installs it.
    auto a0_vector = [](Machine& m) {
        std::vector<uint8_t> stub(m.rom() + 0x6960, m.rom() + 0x6970);
        m.load_ram_program(0x800000A0, stub);
        m.set_ram_word(0x2FC, kService);
    };
    const Case cases[] = {
        {"B0 service 0", 0x2AA0, with({{T1, 0}}), [](Machine& m) { m.set_ram_word(kB0, kService); },
         [&](const Machine& m) {
             EXPECT_EQ(m.cpu.gpr[T0], 0xB0u);
             EXPECT_EQ(m.cpu.gpr[T1], 0u);
             EXPECT_EQ(m.cpu.gpr[T2], kService);
             caller_kept(m);
         },
         kService},
        {"A0 service 0x3F through the printf stub", 0x2B14, caller, a0_vector,
         [&](const Machine& m) {
             EXPECT_EQ(m.cpu.gpr[T0], 0xA0u);
             EXPECT_EQ(m.cpu.gpr[T1], 0x3Fu);
             EXPECT_EQ(m.cpu.gpr[T2], kService);
             caller_kept(m);
         },
         kService},
        {"C0 service 5 without a routine", 0x2AC0, with({{T1, 5}}),
         [](Machine& m) { m.set_ram_word(kC0 + 4 * 5, kUnimplemented); },
         [&](const Machine& m) {
             EXPECT_EQ(m.cpu.gpr[A0], 0xC0u);
             EXPECT_EQ(m.cpu.gpr[A1], 5u);
             EXPECT_EQ(m.cpu.gpr[A2], kReturn);
             EXPECT_EQ(m.cpu.gpr[RA], kReturn);
         },
         0xBFC05C8C},
        {"a wild number reads the neighbour word", 0x2AC0, with({{T1, 32}}),
         [](Machine& m) { m.set_ram_word(kB0, kService); },  // C0 entry 32 is B0 entry 0
         [&](const Machine& m) { EXPECT_EQ(m.cpu.gpr[T0], 0xC0u); }, kService},
        {"the table at 0x4B7C", 0x2AE0, with({{T1, 1}}), [](Machine& m) { m.set_ram_word(0x4B80, kService); },
         [&](const Machine& m) {
             EXPECT_EQ(m.cpu.gpr[T0], 0x4B7Cu);
             caller_kept(m);
         },
         kService},
    };
    for (const Case& c : cases) expect_same(c);
}

TEST(BiosServices, UnimplementedServiceReportsAndHalts) {
    Machine m;
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    constexpr uint32_t kRecord = 0x6000;
    m.set_ram_word(0x110, kRecord);
    for (uint32_t n = 0; n < 32; ++n) m.set_ram_word(kRecord + 8 + 4 * n, 0x100 + n);
    m.set_ram_word(kRecord + 136, 0x80012340);
    m.set_ram_word(kRecord + 140, 0xAAAA);
    m.set_ram_word(kRecord + 148, 0x401);
    m.set_ram_word(kRecord + 152, 0x24);
    m.cpu.cop0[8] = 0x1F000004;
    // A call of C0 service 5 whose slot names the report.
    m.set_ram_word(kC0 + 4 * 5, kUnimplemented);
    ASSERT_TRUE(m.call(0x2AC0, {{T1, 5}}, 0xBFC05E08)) << std::hex << m.cpu.next_pc;
    const std::string text = m.debug_port_text();
    EXPECT_EQ(text.rfind("no service c0(5), called from 80007ff0\npc=80012340 sr=401 cause=24 badvaddr=1f000004\n"
                         "zr=100 at=101 v0=102 v1=103\n",
                         0),
              0u)
        << text;
    for (const char* line : {"gp=11c sp=11d fp=11e ra=11f\n", "pc=80012340 hi=aaaa\n*** halted ***\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
    const auto stop = m.accesses('w', 0x1F802081, 0x1F802082);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].value, 0u);
    EXPECT_EQ(m.log.back().phys, 0x1F802081u) << "nothing after the stop marker";
}

TEST(BiosServices, ServiceNumberWhoseOffsetOverflowsStops) {
    TempDir dir("vessik-services");
    WorkingFolder cwd(dir.path());
    EXPECT_EXIT(
        {
            Machine m;
            std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
            m.set_ram_word(kB0, kService);
            m.call(0x2AA0, {{T1, 0x1FFFFFFF}}, kService);
            std::exit(0);  // a service ran: the test fails on the exit code
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(dir / "psx_crash.txt").rfind("OVERFLOW @ PC=", 0), 0u) << read_file(dir / "psx_crash.txt");
}

}  // namespace
