// The shell's CD-ROM driver: the whole walk from the start to the boot file (or to the retry
// pause) against a scripted drive, with the commands and seek positions it sends and its error
// counting (the generated code; the interpreter reads device registers straight from the bus, so
// a script cannot answer it); and every handler, the step's pause and the queries from prepared
// states, generated and interpreted alike.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"

namespace {

using bios_test::Case;
using bios_test::expect_same;
using bios_test::Machine;
using bios_test::symbol;

constexpr uint32_t kState = 0x80043D8C, kBuffer = 0x80043D90, kErrors = 0x80044590, kDelay = 0x80044594,
                   kHelpers = 0x80010000;
constexpr uint8_t kStat = 0x02;

uint32_t helper(const std::string& name) { return bios_test::elf_symbol(BIOS_SHELL_HELPERS_ELF, name); }

using Sector = std::vector<uint8_t>;

// A drive that answers the driver's commands from a table of sectors: every command is
// acknowledged (type 3), the initialise, identification and pause commands complete (type 2), a
// read delivers one data-ready interrupt for the sector at the last set position, and commands in
// `failing` answer with an error (type 5). The DMA start copies that sector into guest RAM and the
// channel reads busy once.
struct Drive {
    std::map<uint32_t, Sector> sectors;
    std::vector<uint8_t> failing;
    std::deque<std::pair<int, std::vector<uint8_t>>> pending;
    std::vector<uint8_t> response, params, commands;
    std::vector<std::vector<uint8_t>> seeks;  // parameters of each set-position command
    size_t rpos = 0, seen = 0;
    int bank = 0, busy_reads = 0;
    uint32_t lba = 0, dma_base = 0;

    static int bcd(uint8_t v) { return (v >> 4) * 10 + (v & 15); }

    void command(uint8_t c) {
        commands.push_back(c);
        const bool fail = std::find(failing.begin(), failing.end(), c) != failing.end();
        if (fail) {
            pending.push_back({5, {uint8_t(kStat | 1), 0x40}});
        } else if (c == 0x13) {
            pending.push_back({3, {kStat, 0x01, 0x01}});
        } else {
            pending.push_back({3, {kStat}});
        }
        if (c == 0x02 && params.size() == 3) {
            seeks.push_back(params);
            lba = uint32_t((bcd(params[0]) * 60 + bcd(params[1])) * 75 + bcd(params[2]) - 150);
        }
        if (!fail && (c == 0x0A || c == 0x09)) pending.push_back({2, {kStat}});
        if (!fail && c == 0x1A) pending.push_back({2, {kStat, 0x00, 0x20, 0x00, 'V', 'S', 'S', 'K'}});
        if (!fail && c == 0x06) pending.push_back({1, {kStat}});
        params.clear();
    }

    // The writes the driver made since the last look.
    void sync(Machine& m) {
        for (; seen < m.log.size(); ++seen) {
            const auto a = m.log[seen];
            if (a.kind != 'w') continue;
            if (a.phys == 0x1F801800) bank = int(a.value & 3);
            else if (a.phys == 0x1F801801 && bank == 0) command(uint8_t(a.value));
            else if (a.phys == 0x1F801802 && bank == 0) params.push_back(uint8_t(a.value));
            else if (a.phys == 0x1F801803 && bank == 1 && (a.value & 7) && !pending.empty()) {
                response = pending.front().second;
                rpos = 0;
                pending.pop_front();
            } else if (a.phys == 0x1F8010B0) dma_base = a.value;
            else if (a.phys == 0x1F8010B8 && (a.value & 0x01000000)) {
                Sector s = sectors.count(lba) ? sectors[lba] : Sector(2048, 0);
                std::memcpy(m.ram() + (dma_base & 0x1FFFFF), s.data(), 2048);
                busy_reads = 1;
            }
        }
    }

    bool read(Machine& m, uint32_t phys, uint32_t& v) {
        sync(m);
        if (phys == 0x1F801803 && bank == 1) {
            v = 0xE0 | (pending.empty() ? 0 : uint32_t(pending.front().first));
        } else if (phys == 0x1F801801) {
            v = rpos < response.size() ? response[rpos++] : 0;
        } else if (phys == 0x1F8010B8) {
            v = busy_reads > 0 ? 0x01000000 : 0;
            if (busy_reads > 0) --busy_reads;
        } else {
            return false;
        }
        return true;
    }
};

Sector volume(uint32_t root, const char* id = "CD001", uint8_t version = 1, uint8_t type = 1) {
    Sector s(2048, 0);
    s[0] = type;
    std::memcpy(&s[1], id, 5);
    s[6] = version;
    for (int i = 0; i < 4; ++i) s[158 + i] = uint8_t(root >> (8 * i));
    return s;
}

void record(Sector& s, size_t at, const std::string& name, uint8_t len = 0) {
    s[at] = len ? len : uint8_t((33 + name.size() + 1) & ~1u);
    s[at + 32] = uint8_t(name.size());
    std::memcpy(&s[at + 33], name.data(), name.size());
}

// "." and ".." then the given names, one record after another.
Sector directory(const std::vector<std::string>& names) {
    Sector s(2048, 0);
    size_t at = 0;
    for (const std::string& n : std::vector<std::string>{std::string(1, '\0'), std::string(1, '\1')}) {
        record(s, at, n);
        at += s[at];
    }
    for (const std::string& n : names) {
        record(s, at, n);
        at += s[at];
    }
    return s;
}

// The kernel's A0 table and vectors in RAM (the scan compares names through A0 0x18), the
// helpers, and the drive answering the controller and channel 3.
void with_drive(Machine& m, const Drive& d) {
    std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
    m.load_ram_program(0x800000A0, std::vector<uint8_t>(m.rom() + 0x6960, m.rom() + 0x6990));
    m.load_ram_program(kHelpers, read_bytes(BIOS_SHELL_HELPERS_BIN));
    auto drive = std::make_shared<Drive>(d);
    Machine* self = &m;
    m.answer = [drive, self](uint32_t phys, int, uint32_t& v) { return drive->read(*self, phys, v); };
}

uint32_t word(const Machine& m, uint32_t a) { return m.ram_word(a); }

// The driver started and stepped (a1 = the steps' argument) by the helper loop on the scripted
// drive, natively.
std::unique_ptr<Machine> walk(const Drive& d, uint32_t steps, uint32_t arg, bool stop_at_pause) {
    auto m = std::make_unique<Machine>();
    std::memcpy(m->ram() + 0x500, m->rom() + 0x1E4D4, 0x46A0);
    std::memcpy(m->ram() + 0x30000, m->rom() + 0xA500, 0x13D44);
    with_drive(*m, d);
    m->max_hops = 100000;
    EXPECT_TRUE(m->call(helper("cd_run"), {{4, steps}, {5, arg}, {6, stop_at_pause ? 1u : 0u}}));
    return m;
}

// The commands the driver sent, as the controller saw them (bank 0 writes of the command register).
std::vector<uint8_t> commands(const Machine& m) {
    std::vector<uint8_t> out;
    int bank = 0;
    for (const auto& a : m.log) {
        if (a.kind != 'w') continue;
        if (a.phys == 0x1F801800) bank = int(a.value & 3);
        if (a.phys == 0x1F801801 && bank == 0) out.push_back(uint8_t(a.value));
    }
    return out;
}

TEST(BiosShellCd, WalksToTheBootFileOrPausesToRetry) {
    const Sector good = volume(22);
    const std::vector<uint8_t> full = {0x0A, 0x0A, 0x13, 0x1A, 0x0E, 0x02, 0x06, 0x09, 0x02, 0x06, 0x09};
    const struct {
        const char* name;
        Sector pvd, dir;
        uint32_t state, delay;
    } cases[] = {
        {"the 9-character name in the third record", good, directory({"PSX.EXE;1"}), 14, 0},
        {"the 12-character name after other files", good, directory({"DATA.BIN;1", "SYSTEM.CNF;1"}), 14, 0},
        {"a 10-character name is not the 9-character one", good, directory({"PSX.EXE;1X"}), 1, 1},
        {"an 8-character prefix is not the name", good, directory({"PSX.EXE;"}), 1, 1},
        {"no boot file", good, directory({"README.TXT;1"}), 1, 1},
        {"a type byte of 0xFF still passes the volume check", volume(22, "CD001", 1, 0xFF), directory({"PSX.EXE;1"}),
         14, 0},
        {"CD002 is no volume", volume(22, "CD002"), directory({"PSX.EXE;1"}), 1, 1},
        {"version 2 is no volume", volume(22, "CD001", 2), directory({"PSX.EXE;1"}), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d;
        d.sectors[16] = c.pvd;
        d.sectors[22] = c.dir;
        const auto m = walk(d, 200, 60, true);
        EXPECT_EQ(word(*m, kState), c.state);
        EXPECT_EQ(word(*m, kDelay), c.delay);
        EXPECT_EQ(word(*m, kErrors), 0u);
        const bool volume_ok = std::memcmp(&c.pvd[1], "CD001", 5) == 0 && c.pvd[6] == 1;
        EXPECT_EQ(commands(*m), volume_ok ? full : std::vector<uint8_t>(full.begin(), full.begin() + 8));
    }
}

TEST(BiosShellCd, SeeksSectorSixteenThenTheRootDirectory) {
    const struct {
        uint32_t root;
        std::vector<uint8_t> params;
    } cases[] = {
        {22, {0x00, 0x02, 0x22}},
        {4500 - 150, {0x01, 0x00, 0x00}},
        {74 * 4500 + 59 * 75 + 74 - 150, {0x74, 0x59, 0x74}},
    };
    for (const auto& c : cases) {
        Drive d;
        d.sectors[16] = volume(c.root);
        d.sectors[c.root] = directory({"PSX.EXE;1"});
        const auto m = walk(d, 200, 60, true);
        EXPECT_EQ(word(*m, kState), 14u) << c.root;
        std::vector<std::vector<uint8_t>> seeks;
        std::vector<uint8_t> p;
        int bank = 0;
        for (const auto& a : m->log) {
            if (a.kind != 'w') continue;
            if (a.phys == 0x1F801800) bank = int(a.value & 3);
            if (a.phys == 0x1F801802 && bank == 0) p.push_back(uint8_t(a.value));
            if (a.phys == 0x1F801801 && bank == 0) {
                if (a.value == 0x02) seeks.push_back(p);
                p.clear();
            }
        }
        ASSERT_EQ(seeks.size(), 2u);
        EXPECT_EQ(seeks[0], (std::vector<uint8_t>{0x00, 0x02, 0x16}));
        EXPECT_EQ(seeks[1], c.params) << c.root;
    }
}

// The track-number command failing every time: each error arms a pause after which 0x13 is sent
// again; the failure query turns on after the tenth error, the 21st restarts the driver, whose
// second initialisation clears the count.
TEST(BiosShellCd, CountsErrorsRestartsAndRecovers) {
    Drive d;
    d.failing = {0x13};
    const uint32_t failed = symbol("sh_cd_failed");
    // Four steps to the first 0x13 (acknowledge and completion of both initialisations), then an
    // error costs one step to poll it and two to wait out the pause of a0 = 2.
    const struct {
        uint32_t steps, errors, state, fail;
    } points[] = {
        {4, 0, 3, 0},  {4 + 3 * 8 + 1, 9, 3, 0}, {4 + 3 * 9 + 1, 10, 3, 1}, {4 + 3 * 19 + 1, 20, 3, 1},
        {4 + 3 * 20 + 1, 21, 1, 1},
        // The 21st pause ends in the start; the second initialisation clears the count.
        {4 + 3 * 21, 21, 1, 1}, {4 + 3 * 21 + 2, 0, 2, 0}, {4 + 3 * 21 + 4, 0, 3, 0},
    };
    for (const auto& p : points) {
        const auto m = walk(d, p.steps, 2, false);
        EXPECT_EQ(word(*m, kErrors), p.errors) << p.steps;
        EXPECT_EQ(word(*m, kState), p.state) << p.steps;
        EXPECT_TRUE(m->call(failed));
        EXPECT_EQ(m->cpu.gpr[2], p.fail) << p.steps;
    }
}

// The handlers run inside the step's frame: a frame with ra = the test's return and s0 =
// 0x80040000, so that the common end returns to the test.
constexpr uint32_t kFrame = 0x801FFE00;
void in_step_frame(Machine& m) {
    m.cpu.gpr[29] = kFrame;
    m.cpu.gpr[16] = 0x80040000;
    m.set_ram_word(kFrame + 40, bios_test::kReturn);
    m.set_ram_word(kFrame + 16, 0x80040000);
}

void with_vectors(Machine& m) {
    std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
    m.load_ram_program(0x800000A0, std::vector<uint8_t>(m.rom() + 0x6960, m.rom() + 0x6990));
}

TEST(BiosShellCd, HandlersFromPreparedStates) {
    Sector past_end(2048, 0);
    for (size_t at = 0; at <= 0x780; at += 0xF0) record(past_end, at, "AAAAA", 0xF0);
    const struct {
        const char* name;
        const char* entry;
        uint32_t state, errors;
        Sector buffer;
        uint32_t want_state, want_errors, want_delay;
    } cases[] = {
        {"first initialisation done", "sh_cd_init_done", 1, 7, {}, 2, 0, 0},
        {"second initialisation done", "sh_cd_init2_done", 2, 7, {}, 3, 0, 0},
        {"track numbers in", "sh_cd_tracks_done", 3, 0, {}, 4, 0, 0},
        {"identification in", "sh_cd_identified", 4, 0, {}, 5, 0, 0},
        {"mode set", "sh_cd_mode_done", 5, 0, {}, 6, 0, 0},
        {"seek to sector 16 done", "sh_cd_seek_done", 6, 0, {}, 7, 0, 0},
        {"seek to the directory done", "sh_cd_dir_seek_done", 10, 0, {}, 11, 0, 0},
        {"data ready in state 7", "sh_cd_data_ready", 7, 0, {}, 8, 0, 0},
        {"data ready in state 11", "sh_cd_data_ready", 11, 0, {}, 12, 0, 0},
        {"data ready in another state", "sh_cd_data_ready", 9, 0, {}, 9, 0, 0},
        {"a volume", "sh_cd_check_volume", 9, 0, volume(22), 10, 0, 0},
        {"no volume", "sh_cd_check_volume", 9, 0, volume(22, "CD00X"), 1, 0, 1},
        {"the boot file", "sh_cd_scan", 13, 0, directory({"A;1", "SYSTEM.CNF;1"}), 14, 0, 0},
        {"no boot file", "sh_cd_scan", 13, 0, directory({"A;1"}), 1, 0, 1},
        // The record after the last one in the buffer lies at +0x870, past the buffer's end; a name
        // placed there is never compared.
        {"a record stepping past the buffer", "sh_cd_scan", 13, 0, past_end, 1, 0, 1},
        {"an error", "sh_cd_error", 3, 5, {}, 3, 6, 1},
        {"the 21st error", "sh_cd_error", 4, 20, {}, 1, 21, 1},
        {"the stop", "sh_cd_stop", 5, 0, {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const uint32_t st = c.state, er = c.errors, ws = c.want_state, we = c.want_errors, wd = c.want_delay;
        const Sector buffer = c.buffer;
        expect_same({c.name, symbol(c.entry), {},
                     [=](Machine& m) {
                         with_vectors(m);
                         in_step_frame(m);
                         m.set_ram_word(kState, st);
                         m.set_ram_word(kErrors, er);
                         if (!buffer.empty()) std::memcpy(m.ram() + (kBuffer & 0x1FFFFF), buffer.data(), 2048);
                         Sector beyond(64, 0);
                         record(beyond, 0, "PSX.EXE;1");
                         std::memcpy(m.ram() + ((kBuffer + 0x870) & 0x1FFFFF), beyond.data(), beyond.size());
                     },
                     [=](const Machine& m) {
                         EXPECT_EQ(word(m, kState), ws);
                         EXPECT_EQ(word(m, kErrors), we);
                         EXPECT_EQ(word(m, kDelay), wd);
                         EXPECT_EQ(m.cpu.gpr[29], kFrame + 48);
                     }});
    }
}

TEST(BiosShellCd, TransferProgramsChannelThreeAndPauses) {
    expect_same({"transfer", symbol("sh_cd_transfer"), {}, nullptr, [](const Machine& m) {
        const auto dma = m.accesses('w', 0x1F8010B0, 0x1F8010BC);
        ASSERT_EQ(dma.size(), 3u);
        EXPECT_EQ(dma[0].value, kBuffer);
        EXPECT_EQ(dma[1].value, 0x00010200u);
        EXPECT_EQ(dma[2].value, 0x11000000u);
        const auto timing = m.accesses('w', 0x1F801018, 0x1F801024);
        ASSERT_EQ(timing.size(), 2u);
        EXPECT_EQ(timing[0].value, 0x00020943u);
        EXPECT_EQ(timing[1].value, 0x0000132Cu);
        EXPECT_EQ(commands(m), std::vector<uint8_t>{0x09});
    }});
}

TEST(BiosShellCd, StepWithoutCountWhilePausedChangesNothing) {
    expect_same({"paused", symbol("sh_cd_step"), {{4, 0}, {16, 0x5050}, {17, 0x5151}, {18, 0x5252}, {19, 0x5353},
                                                   {20, 0x5454}, {21, 0x5555}},
                 [](Machine& m) {
                     m.set_ram_word(kState, 3);
                     m.set_ram_word(kDelay, 5);
                 },
                 [](const Machine& m) {
                     EXPECT_EQ(word(m, kDelay), 5u);
                     EXPECT_EQ(word(m, kState), 3u);
                     for (int r = 16; r <= 21; ++r) EXPECT_EQ(m.cpu.gpr[r], 0x5050u + 0x101u * uint32_t(r - 16)) << r;
                     EXPECT_TRUE(m.accesses('r', 0x1F801800, 0x1F801804).empty());
                     EXPECT_TRUE(m.accesses('w', 0x1F801800, 0x1F801804).empty());
                 }});
}

// A poll with nothing pending returns to the caller with its saved registers and stack.
TEST(BiosShellCd, PollWithNothingPendingKeepsTheCallersRegisters) {
    expect_same({"nothing pending", symbol("sh_cd_step"),
                 {{4, 60}, {16, 0x5050}, {17, 0x5151}, {18, 0x5252}, {19, 0x5353}, {20, 0x5454}, {21, 0x5555}},
                 [](Machine& m) { m.set_ram_word(kState, 3); },
                 [](const Machine& m) {
                     EXPECT_EQ(word(m, kState), 3u);
                     EXPECT_FALSE(m.accesses('r', 0x1F801803, 0x1F801804).empty()) << "the flags were read";
                     for (int r = 16; r <= 21; ++r) EXPECT_EQ(m.cpu.gpr[r], 0x5050u + 0x101u * uint32_t(r - 16)) << r;
                     EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
                 }});
}

TEST(BiosShellCd, Queries) {
    const struct {
        uint32_t state, errors, failed, found, stuck;
    } cases[] = {
        {0, 0, 1, 0, 0}, {3, 9, 0, 0, 0}, {3, 10, 1, 0, 0}, {14, 0, 0, 1, 0},
        {15, 0, 0, 1, 1}, {13, 0xFFFFFFFF, 1, 0, 0}, {1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::pair<const char*, uint32_t> queries[] = {
            {"sh_cd_failed", c.failed}, {"sh_cd_found", c.found}, {"sh_cd_stuck", c.stuck}};
        for (const auto& [name, want] : queries) {
            const uint32_t st = c.state, er = c.errors, w = want;
            expect_same({name, symbol(name), {},
                         [st, er](Machine& m) {
                             m.set_ram_word(kState, st);
                             m.set_ram_word(kErrors, er);
                         },
                         [w, st, er](const Machine& m) { EXPECT_EQ(m.cpu.gpr[2], w) << st << " " << er; }});
        }
    }
}

}  // namespace
