// The memory-card driver of the built image on a temporary 128 KiB card file: format, directory
// load and write-back, the device's file operations, block transfers, the interrupt handler's
// jobs and the asynchronous load, with damaged cards among them. Most scenarios use a scripted
// kernel card engine, which can refuse a command, fail it with a card error, a time-out, a new
// card or the fourth flag word: its services (the frame commands, the port query, the flag reset
// and the two waits) are answered at their entries, a started command reaches the card file when
// the guest waits or the test settles, and its completion runs the ROM's card interrupt handler
// (or an event callback) as the kernel would. Each scenario runs twice from one state, the kernel
// generated and interpreted (PSX_KERNEL_BLESS=0); both runs must end with the same RAM and card,
// and neither may write RAM outside the driver's tables and the test's own areas. After the writes
// a host-side frame checker reads the card file back. The last scenario runs on the booted kernel
// instead, with its own card engine, the controller port and the runtime's interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"
#include "vessik_byte_order.h"

namespace {

using bios_test::KernelBlessOff;
using bios_test::kReturn;
using bios_test::Machine;
using Image = std::vector<uint8_t>;
using Regs = std::vector<std::pair<int, uint32_t>>;

enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, A3 = 7, SP = 29, RA = 31 };

constexpr uint32_t kStack = 0x801FFF00, kIrqStack = 0x801F0000, kIrqReturn = 0x80007FE0;
constexpr uint32_t kCheckByte = VB_F_1FC0039C, kCheckTest = VB_F_1FC003C4, kRepair = VB_F_1FC003F8,
                   kNot52 = VB_F_1FC00514, kNot51 = VB_F_1FC00520, kRelocate = VB_F_1FC0052C,
                   kFormat = VB_F_1FC006C8, kLoad = VB_F_1FC00894, kInit = VB_F_1FC00C48,
                   kIrq = VB_F_1FC00EE0, kOnError = VB_F_1FC01570, kOnTimeout = VB_F_1FC015E0,
                   kOnNewCard = VB_F_1FC01650, kLoadStart = VB_F_1FC016C0, kWriteBack = VB_F_1FC0175C,
                   kAutoFormat = VB_F_1FC017C0, kBusy = VB_F_1FC017D0, kCheck = VB_F_1FC01830,
                   kFormatOp = VB_F_1FC019B4, kSearch = VB_F_1FC01A84, kOpen = VB_F_1FC01BC4,
                   kDelete = VB_F_1FC01EEC, kNext = VB_F_1FC02144, kFirst = VB_F_1FC02258,
                   kRename = VB_F_1FC023C8, kChainFrame = VB_F_1FC02594, kRelocFrame = VB_F_1FC025EC,
                   kRead = VB_F_1FC02640, kWrite = VB_F_1FC029A4;
// Driver RAM.
constexpr uint32_t kState = 0x4BA4, kDone = 0x4C00, kReloc = 0x4C88, kDir = 0x4E28, kFlags = 0xAEA0;
// The test's RAM: the event records and their log, texts, a descriptor (number 3), data.
constexpr uint32_t kEvents = 0x7200, kLogCount = 0x73FC, kLog = 0x7400, kTexts = 0x7800,
                   kHandlers = 0x80010000, kFd = 0x623C + 3 * 44, kData = 0x80100000, kRecord = 0x7E00;
// What the event log records: the card's four events and the file's job-done event.
enum Event : uint32_t { kCardDone = 1, kCardError = 2, kCardTimeout = 3, kCardNew = 4, kFileDone = 5 };

// --- Card images on the host ---------------------------------------------------------------

void seal(uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    frame[127] = x;
}
bool sealed(const uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    return x == frame[127];
}

// A card as the driver's format leaves it.
Image formatted() {
    Image img(MEMCARD_BYTES, 0);
    img[0] = 0x4D, img[1] = 0x43;
    seal(&img[0]);
    for (int k = 1; k <= 15; ++k) {
        uint8_t* f = &img[128 * k];
        vessik_put_le32(f, 0xA0);
        f[8] = f[9] = 0xFF;
        seal(f);
    }
    for (int k = 16; k <= 35; ++k) {
        vessik_put_le32(&img[128 * k], 0xFFFFFFFF);
        seal(&img[128 * k]);
    }
    return img;
}

void set_entry(Image& img, int i, uint32_t state, uint32_t size, int16_t next, const std::string& name = "") {
    uint8_t* f = &img[128 * (i + 1)];
    std::memset(f, 0, 128);
    vessik_put_le32(f, state);
    vessik_put_le32(f + 4, size);
    f[8] = uint8_t(next), f[9] = uint8_t(uint16_t(next) >> 8);
    std::memcpy(f + 10, name.data(), std::min<size_t>(name.size(), 20));
    seal(f);
}

// A formatted card whose entries are all used by one-block files "F<i>", except those listed.
Image card_with_free(std::set<int> free) {
    Image img = formatted();
    for (int i = 0; i < 15; ++i)
        if (!free.count(i)) set_entry(img, i, 0x51, 8192, -1, "F" + std::to_string(i));
    return img;
}

// The host-side frame checker: what a consistent card holds. Empty when it holds it.
std::vector<std::string> card_problems(const Image& img) {
    std::vector<std::string> out;
    if (img[0] != 0x4D || img[1] != 0x43) out.push_back("no header");
    for (int k = 0; k <= 35; ++k)
        if (!sealed(&img[128 * k])) out.push_back("check byte of frame " + std::to_string(k));
    auto state = [&](int i) { return vessik_le32(&img[128 * (i + 1)]); };
    auto next = [&](int i) { return int16_t(img[128 * (i + 1) + 8] | img[128 * (i + 1) + 9] << 8); };
    int reached[15] = {};
    for (int i = 0; i < 15; ++i) {
        const uint32_t s = state(i);
        if (s != 0x51 && s != 0x52 && s != 0x53 && (s & 0xF0) != 0xA0) out.push_back("state of entry " + std::to_string(i));
        if (s != 0x51) continue;
        const int blocks = std::max(1, int(vessik_le32(&img[128 * (i + 1) + 4]) / 8192));
        int cur = i;
        for (int b = 1; b < blocks; ++b) {
            const int link = next(cur);
            if (link < 0 || link > 14 || reached[link]++ ||
                state(link) != (b + 1 < blocks ? 0x52u : 0x53u)) {
                out.push_back("chain of entry " + std::to_string(i));
                break;
            }
            cur = link;
        }
        if (next(cur) != -1) out.push_back("end of the chain of entry " + std::to_string(i));
    }
    for (int i = 0; i < 15; ++i)
        if ((state(i) == 0x52 || state(i) == 0x53) && reached[i] != 1) out.push_back("stray block " + std::to_string(i));
    return out;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 7));
    return v;
}

// --- The machine with the scripted card engine ---------------------------------------------

uint32_t i_type(uint32_t op, int rs, int rt, uint32_t imm) { return op << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | (imm & 0xFFFF); }

class Cards {
public:
    // What the card answers to one started command.
    enum Outcome { kOk, kError, kTimeout, kNewCard, kFourth };

    Cards(bool interpreted, const Image& card) : interpreted_(interpreted) {
        if (interpreted_) bless_off_ = std::make_unique<KernelBlessOff>();
        std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
        std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
        m.load_ram_program(0x800000A0, std::vector<uint8_t>(m.rom() + 0x6960, m.rom() + 0x6990));
        dirty_ram_mark_executable_range(0x500, 0x46A0);
        // Five event records (mode 0x1000), each with a handler that appends its number to the log.
        std::vector<uint8_t> code;
        const std::pair<uint32_t, uint32_t> events[] = {{0xF4000001, 4}, {0xF4000001, 0x8000}, {0xF4000001, 0x100},
                                                        {0xF4000001, 0x2000}, {3, 4}};
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t rec = kEvents + 28 * k;
            m.set_ram_word(rec, events[k].first);
            m.set_ram_word(rec + 4, 0x2000);
            m.set_ram_word(rec + 8, events[k].second);
            m.set_ram_word(rec + 12, 0x1000);
            m.set_ram_word(rec + 16, kHandlers + 32 * k);
            const uint32_t words[8] = {i_type(0x23, 0, 8, kLogCount), i_type(0x09, 0, 10, k + 1), 0x00084880,
                                       i_type(0x2B, 9, 10, kLog), i_type(0x09, 8, 8, 1), 0x03E00008,
                                       i_type(0x2B, 0, 8, kLogCount), 0};
            for (uint32_t w : words)
                for (int b = 0; b < 4; ++b) code.push_back(uint8_t(w >> (8 * b)));
        }
        m.load_ram_program(kHandlers, code);
        m.set_ram_word(0x120, kEvents);
        m.set_ram_word(0x124, 5 * 28);
        m.set_ram_word(kFd + 40, 3);
        file_ = dir_.write_bytes("card1.mcd", card);
        const std::string path = file_.string();
        const PsxMemcardSlots slots{path.c_str(), 1, nullptr, 0};
        memcard_init_slots(dir_.path().c_str(), &slots);
        EXPECT_EQ(memcard_is_present(0), 1);
    }
    ~Cards() { memcard_init_slots(nullptr, nullptr); }

    Machine m;

    // A top-level call; the started jobs stay pending until settle() or a wait.
    uint32_t call(uint32_t entry, const Regs& regs = {}) {
        for (auto [r, v] : regs) m.cpu.gpr[r] = v;
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        EXPECT_TRUE(run(entry, kReturn)) << "stopped at 0x" << std::hex << m.cpu.next_pc;
        EXPECT_EQ(m.cpu.gpr[SP], kStack);
        return m.cpu.gpr[V0];
    }
    // Completes every started command, as the card and the kernel would while the guest runs.
    void settle() {
        while (!pending_.empty()) complete_one();
    }

    uint32_t word(uint32_t a) const { return m.ram_word(a); }
    void set(uint32_t a, uint32_t v) { m.set_ram_word(a, v); }
    uint32_t text(const std::string& t) {
        const uint32_t at = next_text_;
        m.set_ram_bytes(at, t);
        next_text_ += (uint32_t(t.size()) + 4) & ~3u;
        return at;
    }
    void data(uint32_t at, const std::vector<uint8_t>& bytes) { std::memcpy(m.ram() + (at & 0x1FFFFF), bytes.data(), bytes.size()); }
    std::vector<uint8_t> bytes(uint32_t at, size_t n) const {
        return std::vector<uint8_t>(m.ram() + (at & 0x1FFFFF), m.ram() + (at & 0x1FFFFF) + n);
    }
    uint32_t entry(int i, int field) const { return word(kDir + 32 * i + field); }
    int16_t next_of(int i) const { return int16_t(word(kDir + 32 * i + 8)); }
    std::string name_of(int i) const { return std::string(reinterpret_cast<const char*>(m.ram()) + kDir + 32 * i + 10, 20).c_str(); }

    // The card file as it stands after the guest's writes.
    Image card() {
        memcard_flush(0);
        return read_bytes(file_);
    }
    std::vector<uint32_t> events() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < word(kLogCount); ++i) out.push_back(word(kLog + 4 * i));
        return out;
    }
    void clear_events() { set(kLogCount, 0); }

    // A descriptor on port code 0 at `pos` for the file whose first block is `first`.
    void fd(uint32_t flags, uint32_t pos, uint32_t size, uint32_t first) {
        set(kFd, flags), set(kFd + 4, 0), set(kFd + 16, pos), set(kFd + 24, 0x55), set(kFd + 32, size), set(kFd + 36, first);
    }

    // The engine's script and record.
    std::map<std::pair<char, uint32_t>, Outcome> outcome;  // (kind 'r'/'w'/'s', frame): used once
    std::set<std::pair<char, uint32_t>> refuse;            // commands refused at their start
    std::vector<std::pair<char, uint32_t>> commands;       // every command started, in order

private:
    bool run(uint32_t entry, uint32_t stop) {
        uint32_t pc = entry;
        for (int hops = 0; hops < 2000000; ++hops) {
            if (pc == stop) return true;
            const uint32_t key = pc & 0x1FFFFFFF;
            if (serve(key)) {
                pc = m.cpu.gpr[RA];
                continue;
            }
            m.cpu.next_pc = 0;
            const bool ram = key < 0x200000;
            const PsxGuestFn fn = interpreted_ && ram ? nullptr : psx_dispatch_table_find(psx_dispatch_table_key(pc));
            if (fn) {
                fn(&m.cpu);
            } else if (!ram || !dirty_ram_dispatch(&m.cpu, pc, stop)) {
                m.cpu.next_pc = pc;
                return false;
            }
            if (m.cpu.next_pc == 0) return false;
            pc = m.cpu.next_pc;
        }
        m.cpu.next_pc = pc;
        return false;
    }

    // The kernel's card services, answered here.
    bool serve(uint32_t key) {
        uint32_t* g = m.cpu.gpr;
        switch (key) {
        case 0x1FC07578: flags_reset(); g[V0] = 0; return true;
        case 0x1FC07604: g[V0] = wait(false); return true;
        case 0x1FC0767C: g[V0] = wait(true); return true;
        case 0x1FC07750: g[V0] = 0; return true;
        case 0x1FC07944: g[V0] = code_; return true;
        case 0x1FC078B0: g[V0] = start('s', g[A0], 0, 0); return true;
        case 0x1FC07808: g[V0] = start('w', g[A0], g[A1], g[A2]); return true;
        case 0x1FC07760: g[V0] = start('r', g[A0], g[A1], g[A2]); return true;
        default: return false;
        }
    }
    void flags_reset() {
        set(kDone, 0);
        for (uint32_t k = 0; k < 4; ++k) set(kFlags + 4 * k, 0);
    }
    uint32_t start(char kind, uint32_t code, uint32_t frame, uint32_t buffer) {
        commands.push_back({kind, frame});
        if (refuse.count({kind, frame}) || frame > 0x400) return 0;
        pending_.push_back({kind, code, frame, buffer});
        return 1;
    }
    uint32_t wait(bool with_code) {
        settle();
        if (word(kDone)) {
            flags_reset();
            return with_code ? 0 : 1;
        }
        for (uint32_t k = 0; k < 4; ++k)
            if (word(kFlags + 4 * k)) {
                flags_reset();
                return with_code ? k + 1 : 0;
            }
        ADD_FAILURE() << "a wait with nothing to wait for";
        return with_code ? 1 : 0;
    }
    void complete_one() {
        const Pending c = pending_.front();
        pending_.pop_front();
        code_ = c.code;
        Outcome o = kOk;
        if (auto it = outcome.find({c.kind, c.frame}); it != outcome.end()) {
            o = it->second;
            outcome.erase(it);
        }
        if (o == kOk || o == kFourth) {
            // A port without a card times out.
            const int slot = int(c.code) / 16;
            uint8_t frame[128];
            if (!memcard_is_present(slot)) o = kTimeout;
            else if (c.kind == 'r' && memcard_read_sector(slot, c.frame, frame) == 0) std::memcpy(m.ram() + (c.buffer & 0x1FFFFF), frame, 128);
            else if (c.kind == 'w') memcard_write_sector(slot, c.frame, m.ram() + (c.buffer & 0x1FFFFF));
        }
        if (o == kFourth) {
            set(kFlags + 12, 1);
            return;
        }
        const uint32_t routine = o == kOk ? kIrq : o == kError ? kOnError : o == kTimeout ? kOnTimeout : kOnNewCard;
        // The interrupt: the handler runs on a stack of its own and the interrupted code's
        // registers come back afterwards.
        const CPUState saved = m.cpu;
        m.cpu.gpr[SP] = kIrqStack;
        m.cpu.gpr[RA] = kIrqReturn;
        EXPECT_TRUE(run(routine, kIrqReturn)) << "interrupt stopped at 0x" << std::hex << m.cpu.next_pc;
        EXPECT_EQ(m.cpu.gpr[SP], kIrqStack);
        for (int r : {16, 17, 18, 19, 20, 21, 22, 23, 30})
            EXPECT_EQ(m.cpu.gpr[r], saved.gpr[r]) << "r" << r << " kept by the handler";
        std::memcpy(m.cpu.gpr, saved.gpr, sizeof saved.gpr);
        m.cpu.hi = saved.hi, m.cpu.lo = saved.lo;
    }

    struct Pending {
        char kind;
        uint32_t code, frame, buffer;
    };
    bool interpreted_;
    std::unique_ptr<KernelBlessOff> bless_off_;
    TempDir dir_{"vessik-cards"};
    std::filesystem::path file_;
    std::deque<Pending> pending_;
    uint32_t code_ = 0;
    uint32_t next_text_ = kTexts;
};

// RAM that a card operation on port 0 may change: the driver's words and port 0's tables, the
// flag words, the test's events, the descriptor table and the stacks.
bool port0_may_write(uint32_t a) {
    const std::pair<uint32_t, uint32_t> ranges[] = {
        {0x4BA0, 0x4BD4}, {0x4C00, 0x4C04}, {0x4C78, 0x4C88}, {0x4C88, 0x4CD8}, {0x4D28, 0x4DA8},
        {0x4E28, 0x5008}, {0x51E8, 0x5210}, {0xAEA0, 0xAEB0}, {0x7000, 0x8000}, {0x623C, 0x64FC},
        {0x1E0000, 0x200000}};
    for (auto [lo, hi] : ranges)
        if (a >= lo && a < hi) return true;
    return false;
}
// What a whole scenario may change besides: port 1's tables, the file layer's words and device
// table, the search mode and the test's data buffers.
bool scenario_may_write(uint32_t a) {
    const std::pair<uint32_t, uint32_t> ranges[] = {
        {0x4CD8, 0x4D28}, {0x4DA8, 0x4E28}, {0x5008, 0x51E8}, {0x4BF0, 0x4BF8}, {0x5F1C, 0x623C},
        {0xB15C, 0xB160}, {kData & 0x1FFFFF, (kData & 0x1FFFFF) + 0x2000}};
    for (auto [lo, hi] : ranges)
        if (a >= lo && a < hi) return true;
    return port0_may_write(a);
}
void expect_no_stray_writes(const std::vector<uint8_t>& before, const Cards& c, bool (*may)(uint32_t) = port0_may_write) {
    for (uint32_t a = 0; a < 0x1E0000; ++a)
        if (!may(a) && before[a] != c.m.ram()[a]) {
            ADD_FAILURE() << "stray write at 0x" << std::hex << a;
            return;
        }
}
// Runs a scenario with the kernel generated and interpreted from the same card; both must end
// with the same RAM (the test's stack and the interpreter's own words aside) and the same card.
void both(const Image& card, const std::function<void(Cards&)>& scenario) {
    std::vector<uint8_t> ram[2];
    Image image[2];
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
        SCOPED_TRACE(interpreted ? "kernel interpreted" : "kernel generated");
        Cards c(interpreted != 0, card);
        const std::vector<uint8_t> start(c.m.ram(), c.m.ram() + 0x1E0000);
        scenario(c);
        expect_no_stray_writes(start, c, scenario_may_write);
        ram[interpreted].assign(c.m.ram(), c.m.ram() + 0x1E0000);
        image[interpreted] = c.card();
    }
    size_t first = 0, diffs = 0;
    for (size_t i = 0; i < ram[0].size(); ++i)
        if (ram[0][i] != ram[1][i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
    EXPECT_TRUE(image[0] == image[1]) << "the card files differ";
}

std::vector<uint8_t> cache(const Cards& c) { return c.bytes(kDir, 480); }

// --- Frames, lookups and chains in RAM ------------------------------------------------------

TEST(BiosCardsFrames, CheckBytesAndPredicates) {
    Cards c(false, formatted());
    std::vector<uint8_t> f(128, 0);
    c.data(kData, f);
    EXPECT_EQ(c.call(kCheckByte, {{A0, kData}}), 127u);
    EXPECT_EQ(c.bytes(kData + 127, 1)[0], 0);
    f[0] = 0x4D, f[1] = 0x43;
    c.data(kData, f);
    c.call(kCheckByte, {{A0, kData}});
    EXPECT_EQ(c.bytes(kData + 127, 1)[0], 0x0E);
    f = pattern(128, 3);
    c.data(kData, f);
    c.call(kCheckByte, {{A0, kData}});
    EXPECT_EQ(c.call(kCheckTest, {{A0, kData}}), 1u);
    for (uint32_t i = 0; i < 128; i += 9) {
        const std::vector<uint8_t> good = c.bytes(kData, 128);
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x10;
        c.data(kData, bad);
        EXPECT_EQ(c.call(kCheckTest, {{A0, kData}}), 0u) << i;
        c.data(kData, good);
    }
    for (uint32_t v : {0x50u, 0x51u, 0x52u, 0x53u, 0xA1u}) {
        EXPECT_EQ(c.call(kNot52, {{A0, v}}), v != 0x52 ? 1u : 0u) << v;
        EXPECT_EQ(c.call(kNot51, {{A0, v}}), v != 0x51 ? 1u : 0u) << v;
    }
}

TEST(BiosCardsFrames, StopsReportOnTheDebugPort) {
    const std::pair<uint32_t, const char*> cases[] = {
        {VB_F_1FC01A44, "memory card: unsupported operation, called from 80007ff0\n*** halted ***\n"},
        {VB_F_1FC0153C, "card interrupt: fatal error 5\n*** halted ***\n"},
    };
    for (auto [entry, text] : cases) {
        Machine m;
        m.cpu.gpr[SP] = kStack;
        m.cpu.gpr[RA] = kReturn;
        ASSERT_TRUE(m.run(entry, VB_F_1FC0258C)) << std::hex << m.cpu.next_pc;
        EXPECT_EQ(m.debug_port_text(), text);
        const auto marks = m.accesses('w', 0x1F802081, 0x1F802082);
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].value, 0u);
    }
}

// Directory entries in the cache of port 0: {state, size, next}.
struct Dir {
    uint32_t state, size;
    int16_t next;
};
void put_dir(Cards& c, uint32_t port, const std::map<int, Dir>& entries) {
    for (int i = 0; i < 15; ++i) {
        const uint32_t e = kDir + 480 * port + 32 * i;
        std::memset(c.m.ram() + e, 0, 32);
        c.set(e, 0xA0);
        c.set(e + 8, 0xFFFF);
    }
    for (auto [i, d] : entries) {
        const uint32_t e = kDir + 480 * port + 32 * i;
        c.set(e, d.state), c.set(e + 4, d.size), c.set(e + 8, uint16_t(d.next));
        c.m.ram()[e + 10] = 'N';
    }
}

TEST(BiosCardsFrames, ChainAndRelocationLookups) {
    Cards c(false, formatted());
    struct Case { std::map<int, Dir> dir; uint32_t block, offset, frame; };
    const Case cases[] = {
        {{}, 3, 10, 64 * 3 + 10 + 64},
        {{{2, {0x51, 24576, 5}}, {5, {0x52, 0, 9}}, {9, {0x53, 0, -1}}}, 2, 130, 642},
        {{{2, {0x51, 24576, 5}}, {5, {0x53, 0, -1}}}, 2, 130, 0xFFFFFFFF},
        {{{2, {0x51, 24576, 15}}}, 2, 70, 0xFFFFFFFF},          // a link past the directory
        {{{2, {0x51, 24576, 0x7FFF}}}, 2, 64, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        put_dir(c, 0, k.dir);
        EXPECT_EQ(c.call(kChainFrame, {{A0, 0}, {A1, k.block}, {A2, k.offset}}), k.frame) << k.offset;
    }
    for (int i = 0; i < 20; ++i) c.set(kReloc + 80 + 4 * i, 0xFFFFFFFF);
    c.set(kReloc + 80, 300), c.set(kReloc + 80 + 4 * 19, 301), c.set(kReloc + 80 + 4 * 7, 300);
    const std::pair<uint32_t, uint32_t> lookups[] = {{300, 36}, {301, 55}, {302, 0xFFFFFFFF}};
    for (auto [frame, want] : lookups) EXPECT_EQ(c.call(kRelocFrame, {{A0, 1}, {A1, frame}}), want) << frame;
}

TEST(BiosCardsFrames, ChainRepair) {
    struct Case { const char* what; std::map<int, Dir> dir; int entry; uint32_t result; std::map<int, Dir> after; };
    const Case cases[] = {
        {"one block is never touched", {{1, {0x51, 8192, 3}}, {3, {0xA0, 0, -1}}}, 1, 0, {{1, {0x51, 8192, 3}}}},
        {"a live chain into a free block is released", {{1, {0x51, 16384, 3}}, {3, {0xA0, 0, -1}}}, 1, 1,
         {{1, {0xA0, 0, -1}}, {3, {0xA0, 0, -1}}}},
        {"a whole chain stays", {{1, {0x51, 24576, 4}}, {4, {0x52, 0, 6}}, {6, {0x53, 0, -1}}}, 1, 0,
         {{1, {0x51, 24576, 4}}, {4, {0x52, 0, 6}}, {6, {0x53, 0, -1}}}},
        {"a deleted chain into a live block is released", {{0, {0xA1, 16384, 2}}, {2, {0x52, 0, -1}}}, 0, 1,
         {{0, {0xA0, 0, -1}}, {2, {0xA0, 0, -1}}}},
        {"a link past the directory ends the walk", {{1, {0x51, 24576, 15}}}, 1, 0, {{1, {0x51, 24576, 15}}}},
        {"a link past the directory ends the release", {{1, {0x51, 24576, 3}}, {3, {0xA0, 0, 15}}}, 1, 1,
         {{1, {0xA0, 0, -1}}, {3, {0xA0, 0, -1}}}},
        // The walk looks one block past the file's size: a chain one block too long into a free
        // block is released, one two blocks too long is not looked at.
        {"a chain one block too long into a free block is released",
         {{1, {0x51, 16384, 2}}, {2, {0x52, 0, 3}}, {3, {0xA0, 0, -1}}}, 1, 1,
         {{1, {0xA0, 0, -1}}, {2, {0xA0, 0, -1}}, {3, {0xA0, 0, -1}}}},
        {"a chain two blocks too long stays",
         {{1, {0x51, 16384, 2}}, {2, {0x52, 0, 3}}, {3, {0x52, 0, 4}}, {4, {0xA0, 0, -1}}}, 1, 0,
         {{1, {0x51, 16384, 2}}, {2, {0x52, 0, 3}}, {3, {0x52, 0, 4}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Cards c(false, formatted());
        put_dir(c, 0, k.dir);
        put_dir(c, 1, {{0, {0x52, 0, 1}}});  // what a stray link of 15 would reach
        const std::vector<uint8_t> port1 = c.bytes(kDir + 480, 480);
        EXPECT_EQ(c.call(kRepair, {{A0, 0}, {A1, uint32_t(k.entry)}}), k.result);
        for (auto [i, d] : k.after) {
            EXPECT_EQ(c.entry(i, 0), d.state) << i;
            EXPECT_EQ(c.entry(i, 4), d.size) << i;
            EXPECT_EQ(c.next_of(i), d.next) << i;
        }
        EXPECT_TRUE(c.bytes(kDir + 480, 480) == port1) << "port 1's cache is left alone";
    }
}

// --- Format, card check and directory load -----------------------------------------------

TEST(BiosCards, FormatCheckAndLoad) {
    both(Image(MEMCARD_BYTES, 0), [](Cards& c) {
        EXPECT_EQ(c.call(kCheck, {{A0, 0}}), 0u) << "no header, auto-format off";
        EXPECT_EQ(c.card(), Image(MEMCARD_BYTES, 0)) << "nothing written";
        EXPECT_EQ(c.call(kAutoFormat, {{A0, 1}}), 0u);
        EXPECT_EQ(c.call(kCheck, {{A0, 0}}), 1u) << "the check formats";
        const Image img = c.card();
        EXPECT_EQ(img[0], 0x4D);
        EXPECT_EQ(img[1], 0x43);
        EXPECT_TRUE(std::all_of(&img[2], &img[127], [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(img[127], 0x0E);
        for (int k = 1; k <= 15; ++k) {
            EXPECT_EQ(vessik_le32(&img[128 * k]), 0xA0u) << k;
            EXPECT_EQ(img[128 * k + 8], 0xFF) << k;
            EXPECT_EQ(img[128 * k + 9], 0xFF) << k;
        }
        for (int k = 16; k <= 35; ++k) EXPECT_EQ(vessik_le32(&img[128 * k]), 0xFFFFFFFFu) << k;
        EXPECT_TRUE(card_problems(img).empty());
        for (int i = 0; i < 20; ++i) EXPECT_EQ(c.word(kReloc + 4 * i), 0xFFFFFFFFu);
        const std::vector<uint8_t> after_format = cache(c);
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        EXPECT_TRUE(cache(c) == after_format) << "a reload gives the cache the format left";
        EXPECT_EQ(c.call(kCheck, {{A0, 0}}), 1u) << "a formatted card passes";
        c.outcome[{'r', 0}] = Cards::kNewCard;
        c.commands.clear();
        EXPECT_EQ(c.call(kCheck, {{A0, 0}}), 1u) << "a new card is loaded";
        EXPECT_EQ(c.commands.size(), 1u + 1 + 1 + 15 + 20) << "frame 0 again, its copy, directory, relocation list";
        c.outcome[{'r', 0}] = Cards::kTimeout;
        c.commands.clear();
        EXPECT_EQ(c.call(kCheck, {{A0, 0}}), 0u);
        EXPECT_EQ(c.commands.size(), 1u) << "a time-out neither reloads nor formats";
        c.set(0x4BA0, 0);
        c.refuse.insert({'r', 0});
        EXPECT_EQ(c.call(kCheck, {{A0, 0}}), 0u) << "a card that does not answer";
        EXPECT_EQ(c.entry(0, 0), 0u) << "leaves the directory unusable";
        EXPECT_EQ(c.word(kReloc), 0xFFFFFFFFu);
    });
}

TEST(BiosCards, DriverStartLoadsBothPorts) {
    Image img = card_with_free({3, 4});
    set_entry(img, 3, 0xA1, 8192, -1, "OLD");           // a deleted file: kept by this load
    set_entry(img, 4, 0x52, 0, -1, "");                 // a block no chain reaches: freed
    vessik_put_le32(&img[128 * 17], 200);                          // relocation entry 1
    seal(&img[128 * 17]);
    both(img, [](Cards& c) {
        c.set(kState, 9), c.set(kState + 4, 9), c.set(0x4BA0, 5);
        c.call(kInit);  // port 1 has no card
        EXPECT_EQ(c.word(kState), 0u);
        EXPECT_EQ(c.word(kState + 4), 0u);
        EXPECT_EQ(c.word(0x4BA0), 0u);
        EXPECT_EQ(c.word(kDir + 480), 0u) << "the failed load of port 1 empties its cache";
        EXPECT_EQ(c.word(kReloc + 80), 0xFFFFFFFFu);
        EXPECT_EQ(c.entry(0, 0), 0x51u);
        EXPECT_EQ(c.name_of(0), "F0");
        EXPECT_EQ(c.entry(3, 0), 0xA1u);
        EXPECT_EQ(c.entry(4, 0), 0xA0u);
        EXPECT_EQ(c.next_of(4), -1);
        EXPECT_EQ(c.word(kReloc + 4), 200u);
        EXPECT_EQ(c.word(kReloc + 8), 0xFFFFFFFFu);
        EXPECT_EQ(c.card()[128 * 63], 0x4D) << "the header's copy in frame 63";
        c.outcome[{'r', 20}] = Cards::kError;
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 0u) << "a relocation frame that fails fails the load";
        EXPECT_EQ(c.entry(0, 0), 0u);
    });
}

// A file whose chain runs one block longer than its size: the load keeps the blocks its size
// reaches and frees the one past them.
TEST(BiosCards, LoadFreesTheBlockOfAChainOneBlockTooLong) {
    Image img = formatted();
    set_entry(img, 2, 0x51, 16384, 5, "LONG");
    set_entry(img, 5, 0x52, 0, 7, "");
    set_entry(img, 7, 0x53, 0, -1, "");
    both(img, [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        EXPECT_EQ(c.entry(2, 0), 0x51u);
        EXPECT_EQ(c.entry(2, 4), 16384u);
        EXPECT_EQ(c.entry(5, 0), 0x52u);
        EXPECT_EQ(c.entry(7, 0), 0xA0u);
        EXPECT_EQ(c.next_of(7), -1);
    });
}

// --- The device's file operations and block transfers ------------------------------------

TEST(BiosCards, CreateWriteReadDeleteRename) {
    both(card_with_free({2, 5, 9, 11}), [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        const uint32_t test = c.text("TEST");
        c.fd(0, 0, 0, 0);
        c.commands.clear();
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, test}, {A2, 0x200 | 3 << 16}}), 0u);
        EXPECT_EQ(c.word(kFd + 24), 0u);
        EXPECT_EQ(c.word(kFd + 32), 24576u);
        EXPECT_EQ(c.word(kFd + 36), 2u);
        EXPECT_EQ(c.word(kFd + 16), 0u);
        EXPECT_EQ(c.entry(2, 0), 0x51u);
        EXPECT_EQ(c.next_of(2), 5);
        EXPECT_EQ(c.entry(5, 0), 0x52u);
        EXPECT_EQ(c.next_of(5), 9);
        EXPECT_EQ(c.entry(9, 0), 0x53u);
        EXPECT_EQ(c.next_of(9), -1);
        EXPECT_EQ(c.entry(11, 0), 0xA0u) << "entry 11 untouched";
        EXPECT_EQ(c.name_of(2), "TEST");
        // The write-back: the chain's other blocks and a status command, then the first block.
        const std::vector<std::pair<char, uint32_t>> order = {{'r', 0}, {'w', 6}, {'w', 10}, {'s', 0}, {'w', 3}, {'s', 0}};
        EXPECT_EQ(c.commands, order);

        const uint32_t sixteen = c.text("SIXTEEN");
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, sixteen}, {A2, 0x200 | 16 << 16}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 28u);
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, test}, {A2, 0x200 | 1 << 16}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 17u);
        const uint32_t none = c.text("NONE");
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, none}, {A2, 1}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 2u);

        // Synchronous write and read back: 384 bytes from file frame 62 run into the next block.
        const std::vector<uint8_t> data = pattern(384, 11);
        c.data(kData, data);
        c.fd(0, 62 * 128, 24576, 2);
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 384}}), 384u);
        EXPECT_EQ(c.word(kFd + 16), 65u * 128);
        EXPECT_EQ(c.word(kFd + 24), 0u);
        const Image img = c.card();
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 256, &img[128 * (3 * 64 + 62)]));
        EXPECT_TRUE(std::equal(data.begin() + 256, data.end(), &img[128 * (6 * 64)]));
        c.data(kData, std::vector<uint8_t>(384, 0));
        c.fd(0, 62 * 128, 24576, 2);
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 384}}), 384u);
        EXPECT_TRUE(c.bytes(kData, 384) == data);
        c.fd(0, 0, 24576, 2);
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 200}}), 0u) << "a short read: -0";
        EXPECT_EQ(c.word(kFd + 16), 128u);
        c.fd(0, 100, 24576, 2);
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0xFFFFFFFFu);
        EXPECT_EQ(c.word(kFd + 24), 22u);

        // Asynchronous: the file's event comes before the card's for a write, after it for a read.
        const std::vector<uint8_t> more = pattern(256, 99);
        c.data(kData + 0x1000, more);
        c.fd(0x8000, 64 * 128, 24576, 2);
        c.clear_events();
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData + 0x1000}, {A2, 256}}), 0u);
        EXPECT_EQ(c.word(kState), 3u);
        EXPECT_EQ(c.call(kBusy, {{A0, kFd}}), 1u);
        c.settle();
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kFileDone, kCardDone}));
        EXPECT_EQ(c.word(kState), 0u);
        EXPECT_EQ(c.word(kFd + 16), 66u * 128) << "a write of two frames moves the position by 256";
        c.data(kData, std::vector<uint8_t>(384, 0));
        c.fd(0x8000, 62 * 128, 24576, 2);
        c.clear_events();
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 384}}), 0u);
        c.settle();
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardDone, kFileDone}));
        EXPECT_EQ(c.word(kFd + 16), 64u * 128) << "a read of three frames moves the position by 256";
        std::vector<uint8_t> want(data.begin(), data.begin() + 256);
        want.insert(want.end(), more.begin(), more.begin() + 128);
        EXPECT_TRUE(c.bytes(kData, 384) == want);
        c.fd(0x8000, 0, 24576, 2);
        c.clear_events();
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 100}}), 0u) << "no whole frame";
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardDone}));
        EXPECT_EQ(c.word(kState), 0u);

        // Rename, then delete: the directory on the card follows.
        const uint32_t other = c.text("OTHER"), f0 = c.text("F0"), long_name = c.text("ABCDEFGHIJKLMNOPQRSTU");
        EXPECT_EQ(c.call(kRename, {{A0, kFd}, {A1, test}, {A3, f0}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 17u);
        EXPECT_EQ(c.call(kRename, {{A0, kFd}, {A1, test}, {A3, test}}), 1u) << "even the old name";
        EXPECT_EQ(c.word(kFd + 24), 17u);
        EXPECT_EQ(c.call(kRename, {{A0, kFd}, {A1, test}, {A3, long_name}}), 1u) << "21 characters";
        EXPECT_EQ(c.name_of(2), "TEST");
        EXPECT_EQ(c.call(kRename, {{A0, kFd}, {A1, c.text("TE?T")}, {A3, other}}), 0u);
        EXPECT_EQ(c.name_of(2), "OTHER");
        EXPECT_EQ(c.call(kDelete, {{A0, kFd}, {A1, other}}), 0u);
        EXPECT_EQ(c.entry(2, 0), 0xA1u);
        EXPECT_EQ(c.entry(5, 0), 0xA2u);
        EXPECT_EQ(c.entry(9, 0), 0xA3u);
        EXPECT_EQ(c.call(kDelete, {{A0, kFd}, {A1, other}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 2u);

        const Image end = c.card();
        EXPECT_TRUE(card_problems(end).empty()) << card_problems(end).front();
        EXPECT_EQ(vessik_le32(&end[128 * 3]), 0xA1u);
        const std::vector<uint8_t> before = cache(c);
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        EXPECT_TRUE(cache(c) == before) << "a reload gives the same cache";
    });
}

TEST(BiosCards, FailedWriteBackLeavesTheCacheFree) {
    both(card_with_free({2, 5}), [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        c.fd(0, 0, 0, 0);
        c.outcome[{'w', 6}] = Cards::kTimeout;
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, c.text("NEW")}, {A2, 0x200 | 2 << 16}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 16u);
        EXPECT_EQ(c.entry(2, 0), 0xA0u);
        EXPECT_EQ(c.entry(5, 0), 0xA0u);
        EXPECT_EQ(c.next_of(2), -1);
        EXPECT_EQ(c.card()[128 * 3], 0xA0) << "the first block never reached the card";
        c.set(kState, 7);
        EXPECT_EQ(c.call(kBusy, {{A0, kFd}}), 1u);
        c.set(kDone, 1);
        EXPECT_EQ(c.call(kFormatOp, {{A0, kFd}}), 1u);
        EXPECT_EQ(c.word(kDone), 1u) << "a busy port resets no flags";
        EXPECT_EQ(c.word(kFd + 24), 16u);
        c.set(kState, 0);
        EXPECT_EQ(c.call(kFormatOp, {{A0, kFd}}), 0u);
        EXPECT_EQ(c.word(kFd + 24), 0u);
        EXPECT_EQ(c.entry(0, 0), 0xA0u) << "the format empties the directory";
    });
}

TEST(BiosCards, CreateAndDeleteEdges) {
    Image img = card_with_free({2, 5, 8, 9});
    set_entry(img, 7, 0x51, 24576, 8, "MIX");  // its second block claims to be a first block
    set_entry(img, 8, 0x51, 0, 9, "");
    set_entry(img, 9, 0x53, 0, -1, "");
    both(img, [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        c.fd(0, 0, 0, 0);
        EXPECT_EQ(c.call(kDelete, {{A0, kFd}, {A1, c.text("MIX")}}), 0u);
        EXPECT_EQ(c.entry(7, 0), 0xA1u);
        EXPECT_EQ(c.entry(8, 0), 0x51u) << "the walk stops at a block of another kind";
        EXPECT_EQ(c.entry(9, 0), 0x53u);
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, c.text("ZERO")}, {A2, 0x200}}), 0u) << "no blocks asked";
        EXPECT_EQ(c.entry(2, 0), 0x51u);
        EXPECT_EQ(c.entry(2, 4), 0u);
        EXPECT_EQ(c.next_of(2), -1);
        EXPECT_EQ(c.word(kFd + 32), 0u);
        const uint32_t long_name = c.text("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, long_name}, {A2, 0x200 | 1 << 16}}), 0u);
        EXPECT_EQ(c.name_of(5), "ABCDEFGHIJKLMNOPQRST") << "a name is cut to its field";
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, long_name}, {A2, 1}}), 0u) << "and found by its first 20";
        EXPECT_EQ(c.word(kFd + 36), 5u);
        c.refuse.insert({'r', 0});
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, c.text("F0")}, {A2, 0x8000}}), 0u) << "no card check";
        EXPECT_EQ(c.word(kFd + 36), 0u);
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, c.text("F0")}, {A2, 1}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 16u) << "the card check failed";
    });
    both(card_with_free({}), [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        c.fd(0, 0, 0, 0);
        c.commands.clear();
        EXPECT_EQ(c.call(kOpen, {{A0, kFd}, {A1, c.text("ZERO")}, {A2, 0x200}}), 1u);
        EXPECT_EQ(c.word(kFd + 24), 28u) << "even no blocks need a free entry";
        EXPECT_EQ(c.commands.size(), 1u) << "only the card check";
    });
}

// The card device as games reach it: "bu00:" through the file layer and the device record.
TEST(BiosCards, ThroughTheFileLayer) {
    constexpr uint32_t kAddDevice = VB_F_1FC02DD8, kFileOpen = VB_F_1FC046C0, kFileRead = VB_F_1FC04840,
                       kFileWrite = VB_F_1FC04974, kFileClose = VB_F_1FC04AA8, kFileFirst = VB_F_1FC03F00,
                       kFileNext = VB_F_1FC03FB0, kFileRename = VB_F_1FC04FA4, kFileDelete = VB_F_1FC050DC;
    both(card_with_free({2, 5, 9, 11}), [](Cards& c) {
        for (uint32_t n = 0; n < 16; ++n) c.set(0x623C + 44 * n + 40, n);
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        EXPECT_EQ(c.call(kAddDevice), 1u);
        const uint32_t fd = c.call(kFileOpen, {{A0, c.text("bu00:TEST")}, {A1, 0x200 | 3 << 16 | 3}});
        ASSERT_LT(fd, 16u);
        EXPECT_EQ(c.entry(2, 0), 0x51u);
        EXPECT_EQ(c.next_of(2), 5);
        EXPECT_EQ(c.next_of(5), 9);
        EXPECT_EQ(c.entry(9, 0), 0x53u);
        const std::vector<uint8_t> data = pattern(256, 77);
        c.data(kData, data);
        EXPECT_EQ(c.call(kFileWrite, {{A0, fd}, {A1, kData}, {A2, 256}}), 256u);
        EXPECT_EQ(c.call(kFileClose, {{A0, fd}}), fd);
        const uint32_t again = c.call(kFileOpen, {{A0, c.text("bu00:TEST")}, {A1, 1}});
        ASSERT_LT(again, 16u);
        c.data(kData, std::vector<uint8_t>(256, 0));
        EXPECT_EQ(c.call(kFileRead, {{A0, again}, {A1, kData}, {A2, 256}}), 256u);
        EXPECT_TRUE(c.bytes(kData, 256) == data);
        c.call(kFileClose, {{A0, again}});
        EXPECT_EQ(c.call(kFileFirst, {{A0, c.text("bu00:T*")}, {A1, kRecord}}), kRecord);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.m.ram()) + kRecord), "TEST");
        EXPECT_EQ(c.call(kFileNext, {{A0, kRecord}}), 0u);
        c.call(kFileRename, {{A0, c.text("bu00:TEST")}, {A1, c.text("bu00:SAVE")}});
        EXPECT_EQ(c.name_of(2), "SAVE");
        c.call(kFileDelete, {{A0, c.text("bu00:SAVE")}});
        EXPECT_EQ(c.entry(2, 0), 0xA1u);
        const Image img = c.card();
        EXPECT_TRUE(card_problems(img).empty());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), &img[128 * 3 * 64]));
        EXPECT_EQ(vessik_le32(&img[128 * 10]), 0xA3u);
    });
}

TEST(BiosCards, Listing) {
    Image img = formatted();
    set_entry(img, 2, 0x51, 8192, -1, "AB1");
    set_entry(img, 9, 0x51, 8192, -1, "AB2");
    set_entry(img, 4, 0x51, 8192, -1, "XYZ");
    set_entry(img, 6, 0x51, 8192, -1, "");
    set_entry(img, 12, 0x51, 8192, -1, "TWENTYCHARACTERSLONG");
    set_entry(img, 13, 0xA1, 8192, -1, "GONE");
    both(img, [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        struct Case { const char* pattern; std::vector<int> entries; };
        const Case cases[] = {
            {"AB?", {2, 9}}, {"AB*", {2, 9}}, {"*", {2, 4, 9, 12}}, {"", {2, 4, 9, 12}}, {"X?", {}}, {"XY??", {4}},
            {"TWENTYCHARACTERSLONG", {12}}, {"TWENTYCHARACTERSLONGER", {12}}, {"BA*X", {}}, {"A", {}},
        };
        c.fd(0, 0, 0, 0);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.pattern);
            std::vector<int> got;
            std::memset(c.m.ram() + kRecord, 0xEE, 40);
            uint32_t r = c.call(kFirst, {{A0, kFd}, {A1, c.text(k.pattern)}, {A2, kRecord}});
            while (r == kRecord) {
                EXPECT_EQ(c.word(kFd + 24), 0u);
                const int frame = int(c.word(kRecord + 32));
                got.push_back(frame / 64 - 1);
                EXPECT_EQ(c.word(kRecord + 20), 0x50u);
                EXPECT_EQ(c.word(kRecord + 24), 8192u);
                const std::string name(reinterpret_cast<const char*>(c.m.ram()) + kRecord, 20);
                EXPECT_EQ(name.substr(0, c.name_of(frame / 64 - 1).size()), c.name_of(frame / 64 - 1));
                r = c.call(kNext, {{A0, kFd}, {A1, kRecord}});
            }
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(c.word(kFd + 24), 2u);
            EXPECT_EQ(got, k.entries);
            EXPECT_EQ(c.m.ram()[0x5208], 0) << "the pattern area keeps its NUL";
        }
        c.set(0xB15C, 1);
        EXPECT_EQ(c.call(kFirst, {{A0, kFd}, {A1, c.text("G*")}, {A2, kRecord}}), kRecord) << "deleted files";
        EXPECT_EQ(c.word(kRecord + 20), 0xA0u);
        EXPECT_EQ(c.word(kRecord + 32), 14u * 64);
        c.set(kState, 2);
        EXPECT_EQ(c.call(kNext, {{A0, kFd}, {A1, kRecord}}), 0u);
        EXPECT_EQ(c.word(kFd + 24), 16u);
    });
}

TEST(BiosCards, Relocation) {
    both(formatted(), [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        const std::vector<uint8_t> data = pattern(128, 5);
        c.data(kData, data);
        EXPECT_EQ(c.call(kRelocate, {{A0, 0}, {A1, 200}, {A2, kData}}), 1u);
        EXPECT_EQ(c.word(kReloc), 200u);
        c.set(kReloc + 4, 77);
        EXPECT_EQ(c.call(kRelocate, {{A0, 0}, {A1, 201}, {A2, kData}}), 1u);
        EXPECT_EQ(c.word(kReloc + 8), 201u);
        const Image img = c.card();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), &img[128 * 36]));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), &img[128 * 38]));
        EXPECT_EQ(vessik_le32(&img[128 * 16]), 200u);
        EXPECT_EQ(vessik_le32(&img[128 * 18]), 201u);
        EXPECT_TRUE(sealed(&img[128 * 18]));
        // A replacement frame whose write is refused and whose wait fails is passed over.
        c.refuse.insert({'w', 39});
        c.set(kFlags + 4, 1);
        EXPECT_EQ(c.call(kRelocate, {{A0, 0}, {A1, 202}, {A2, kData}}), 1u);
        EXPECT_EQ(c.word(kReloc + 12), 0xFFFFFFFEu);
        EXPECT_EQ(c.word(kReloc + 16), 202u);
        EXPECT_EQ(vessik_le32(&c.card()[128 * 20]), 202u);
        for (int k = 5; k < 20; ++k) c.set(kReloc + 4 * k, 1);
        c.commands.clear();
        EXPECT_EQ(c.call(kRelocate, {{A0, 0}, {A1, 203}, {A2, kData}}), 0u) << "no free entry";
        EXPECT_TRUE(c.commands.empty());
    });
}

// --- Damaged cards ---------------------------------------------------------------------------

TEST(BiosCards, TransfersPastTheChain) {
    Image img = formatted();
    set_entry(img, 0, 0x51, 16384, -1, "SHORT");  // two blocks by its size, one by its chain
    both(img, [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        const Image before = c.card();
        c.data(kData, pattern(256, 1));
        c.fd(0, 8192, 16384, 0);
        c.set(0x51E8, 3);  // what an earlier transfer left
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 256}}), 0xFFFFFFFFu);
        EXPECT_EQ(c.word(kFd + 16), 8192u);
        EXPECT_TRUE(c.card() == before) << "nothing written, the header and directory least of all";
        c.fd(0, 63 * 128, 16384, 0);
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 256}}), 0xFFFFFFFFu);
        EXPECT_EQ(c.word(kFd + 16), 64u * 128) << "the frame inside the chain was read";
        c.fd(0, 0, 16384, 0);
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 200}}), 0u) << "no result of the transfer before";
        c.fd(0, 0, 16384, 0);
        c.refuse.insert({'w', 65});
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 256}}), 0xFFFFFFFFu) << "a refused frame";
        EXPECT_EQ(c.word(kFd + 16), 0u) << "its chunk does not count";
        c.refuse.clear();
        c.fd(0, 0, 16384, 0);
        c.refuse.insert({'s', 0});
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0xFFFFFFFFu) << "a refused status command";
        c.refuse.clear();

        c.fd(0x8000, 62 * 128, 16384, 0);
        c.clear_events();
        c.commands.clear();
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 384}}), 0u);
        c.settle();
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardError}));
        EXPECT_EQ(c.word(kFlags), 1u);
        EXPECT_EQ(c.word(kState), 0u);
        const std::vector<std::pair<char, uint32_t>> reads = {{'r', 126}, {'r', 127}};
        EXPECT_EQ(c.commands, reads);
        c.fd(0x8000, 64 * 128, 16384, 0);
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0xFFFFFFFFu) << "its first frame past the chain";
        EXPECT_EQ(c.word(kState), 0u);
        Image after = c.card();
        std::memcpy(&after[128 * 64], &before[128 * 64], 256);  // the frames the refused writes began with
        EXPECT_TRUE(after == before);
    });
}

// An asynchronous read or write whose first frame the kernel refuses (its port busy with a request
// of its own): the caller gets -1 with error 16, the port is idle again at once (no interrupt would
// ever end that job), no event is delivered, and the next request on the port runs to its end.
TEST(CardPortRefusal, AsynchronousFirstFrameRefusedLeavesThePortIdle) {
    struct Case {
        const char* name;
        uint32_t op;
        char kind;
        std::vector<uint32_t> events;  // of the request after the refusal
    };
    const Case cases[] = {{"read", kRead, 'r', {kCardDone, kFileDone}}, {"write", kWrite, 'w', {kFileDone, kCardDone}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        both(card_with_free({}), [&](Cards& c) {
            EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
            c.data(kData, pattern(128, 5));
            c.fd(0x8000, 0, 8192, 0);
            c.clear_events();
            c.refuse.insert({k.kind, 64});
            EXPECT_EQ(c.call(k.op, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0xFFFFFFFFu);
            EXPECT_EQ(c.word(kFd + 24), 16u) << "the refusal's error number";
            EXPECT_EQ(c.word(kState), 0u) << "the port is idle";
            EXPECT_EQ(c.call(kBusy, {{A0, kFd}}), 0u);
            c.settle();
            EXPECT_TRUE(c.events().empty());
            EXPECT_EQ(c.word(kFd + 16), 0u) << "nothing moved";

            c.refuse.clear();
            c.commands.clear();
            EXPECT_EQ(c.call(k.op, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0u) << "the next request starts";
            c.settle();
            EXPECT_EQ(c.events(), k.events);
            EXPECT_EQ(c.word(kState), 0u);
            EXPECT_EQ(c.commands.front(), std::make_pair(k.kind, uint32_t(64)));
            EXPECT_EQ(c.word(kFd + 24), 0u);
        });
    }
}

TEST(BiosCards, WriteRelocations) {
    Image img = formatted();
    set_entry(img, 0, 0x51, 8192, -1, "W");
    both(img, [](Cards& c) {
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        const std::vector<uint8_t> data = pattern(256, 40);
        c.data(kData, data);
        c.fd(0, 0, 8192, 0);
        c.outcome[{'w', 64}] = Cards::kFourth;  // asks for the frame before the request
        c.commands.clear();
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 256}}), 0xFFFFFFFFu);
        const std::vector<std::pair<char, uint32_t>> one = {{'w', 64}};
        EXPECT_EQ(c.commands, one) << "no relocation of a frame this request never wrote";
        EXPECT_EQ(c.word(kReloc), 0xFFFFFFFFu);
        c.fd(0, 0, 8192, 0);
        c.outcome[{'w', 65}] = Cards::kFourth;  // the first frame goes to a replacement frame
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 256}}), 256u);
        EXPECT_EQ(c.word(kReloc), 64u);
        const Image end = c.card();
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 128, &end[128 * 36]));
        EXPECT_EQ(vessik_le32(&end[128 * 16]), 64u);
        c.data(kData, std::vector<uint8_t>(256, 0));
        c.fd(0, 0, 8192, 0);
        c.commands.clear();
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 256}}), 256u);
        EXPECT_TRUE(c.bytes(kData, 256) == data);
        EXPECT_EQ(c.commands.front(), (std::pair<char, uint32_t>{'r', 36})) << "read from its replacement";
    });
}

TEST(BiosCards, DamagedDirectoryLoadsWithoutStrayWrites) {
    Image img = formatted();
    set_entry(img, 0, 0x51, 24576, 15, "BAD");      // a link past the directory
    set_entry(img, 1, 0xA1, 24576, 0x7FFF, "BAD2");  // and one far outside
    set_entry(img, 2, 0x51, 16384, 3, "GOOD");
    set_entry(img, 3, 0x53, 0, -1, "");
    both(img, [](Cards& c) {
        std::vector<uint8_t> before(c.m.ram(), c.m.ram() + 0x1E0000);
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        expect_no_stray_writes(before, c);
        EXPECT_EQ(c.entry(0, 0), 0x51u);
        EXPECT_EQ(c.entry(2, 0), 0x51u);
        EXPECT_EQ(c.entry(3, 0), 0x53u);
        const std::vector<uint8_t> sync_cache = cache(c);

        // The asynchronous load: the same frames through the interrupt handler.
        before.assign(c.m.ram(), c.m.ram() + 0x1E0000);
        c.clear_events();
        std::memset(c.m.ram() + kDir, 0, 480);
        EXPECT_EQ(c.call(kLoadStart, {{A0, 0}}), 1u);
        EXPECT_EQ(c.word(kState), 4u);
        c.settle();
        expect_no_stray_writes(before, c);
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardDone}));
        EXPECT_EQ(c.word(kState), 0u);
        std::vector<uint8_t> async_cache = cache(c);
        EXPECT_EQ(c.entry(1, 0), 0xA0u) << "the asynchronous load frees a deleted file";
        std::memcpy(&async_cache[32], &sync_cache[32], 32);
        EXPECT_TRUE(async_cache == sync_cache) << "otherwise both loads agree";

        // The file whose link is 15: its transfers and its delete end the chain there. Port 1's
        // first entry, where that link would lead, holds a middle block a walk would change.
        c.set(kDir + 480, 0x52), c.set(kDir + 480 + 8, 1);
        before.assign(c.m.ram(), c.m.ram() + 0x1E0000);
        c.commands.clear();
        c.fd(0, 64 * 128, 24576, 0);
        EXPECT_EQ(c.call(kRead, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0xFFFFFFFFu);
        c.fd(0, 64 * 128, 24576, 0);
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0xFFFFFFFFu);
        EXPECT_TRUE(c.commands.empty()) << "no frame past the first block";
        c.fd(0, 0, 0, 0);
        EXPECT_EQ(c.call(kDelete, {{A0, kFd}, {A1, c.text("BAD")}}), 0u);
        EXPECT_EQ(c.entry(0, 0), 0xA1u);
        expect_no_stray_writes(before, c);
        EXPECT_EQ(c.word(kDir + 480), 0x52u);
    });
}

TEST(BiosCards, AsynchronousLoadOutcomes) {
    Image img = formatted();
    set_entry(img, 0, 0x51, 8192, -1, "A");
    set_entry(img, 4, 0x51, 8192, -1, "BADSUM");
    img[128 * 5 + 20] ^= 1;  // entry 4's frame has a bad check byte: it stays free
    set_entry(img, 6, 0x52, 0, -1, "");
    vessik_put_le32(&img[128 * 16], 300);
    img[128 * 16 + 127] ^= 0xFF;  // a relocation frame with a bad check byte stays -1
    both(img, [](Cards& c) {
        c.clear_events();
        EXPECT_EQ(c.call(kLoadStart, {{A0, 0}}), 1u);
        c.settle();
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardDone}));
        EXPECT_EQ(c.entry(0, 0), 0x51u);
        EXPECT_EQ(c.entry(4, 0), 0xA0u);
        EXPECT_EQ(c.entry(6, 0), 0xA0u) << "a middle block no chain reaches";
        EXPECT_EQ(c.word(kReloc), 0xFFFFFFFFu);
        EXPECT_EQ(c.word(0x4C80), 0u);

        // A refused frame ends the load with the error event; only the relocation list's first
        // frame leaves the error flag alone.
        for (auto [frame, flag] : {std::pair<uint32_t, uint32_t>{1, 1}, {7, 1}, {16, 0}, {30, 1}}) {
            c.refuse = {{'r', frame}};
            c.set(kFlags, 0);
            c.clear_events();
            EXPECT_EQ(c.call(kLoadStart, {{A0, 0}}), 1u);
            c.settle();
            EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardError})) << frame;
            EXPECT_EQ(c.word(kFlags), flag) << frame;
            EXPECT_EQ(c.word(kState), 0u) << frame;
        }
        c.refuse.clear();
        c.refuse.insert({'r', 0});
        EXPECT_EQ(c.call(kLoadStart, {{A0, 0}}), 0u);
        EXPECT_EQ(c.word(kState), 0u);
    });
    Image foreign = formatted();
    foreign[1] = 0x58;
    both(foreign, [](Cards& c) {
        c.clear_events();
        c.call(kLoadStart, {{A0, 0}});
        c.settle();
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardNew}));
        EXPECT_EQ(c.word(kFlags + 8), 1u);
        EXPECT_EQ(c.word(kState), 0u);
        EXPECT_EQ(c.word(kDone), 0u);
    });
}

TEST(BiosCards, InterruptHandlerAndCallbacks) {
    both(formatted(), [](Cards& c) {
        // A completion on an idle port only sets the completion word.
        std::vector<uint8_t> before(c.m.ram(), c.m.ram() + 0x1E0000);
        c.call(kIrq);
        EXPECT_EQ(c.word(kDone), 1u);
        before[kDone] = 1;
        expect_no_stray_writes(before, c);
        EXPECT_TRUE(c.events().empty());
        // A state no job sets ends with the error event.
        for (uint32_t state : {5u, 12u}) {
            c.set(kState, state);
            c.set(kFlags, 0);
            c.clear_events();
            c.call(kIrq);
            EXPECT_EQ(c.word(kState), 0u) << state;
            EXPECT_EQ(c.word(kFlags), 1u) << state;
            EXPECT_EQ(c.word(kDone), 0u) << state;
            EXPECT_EQ(c.events(), (std::vector<uint32_t>{kCardError})) << state;
        }
        // The callbacks: a flag always, the job's end only on a busy port.
        const std::pair<uint32_t, uint32_t> callbacks[] = {{kOnError, kCardError}, {kOnTimeout, kCardTimeout}, {kOnNewCard, kCardNew}};
        for (uint32_t k = 0; k < 3; ++k) {
            auto [routine, event] = callbacks[k];
            c.set(kFlags + 4 * k, 0);
            c.clear_events();
            c.call(routine);
            EXPECT_EQ(c.word(kFlags + 4 * k), 1u);
            EXPECT_TRUE(c.events().empty());
            c.set(kState, 2), c.set(0x4C80, 3), c.set(0x4C78, 7);
            c.call(routine);
            EXPECT_EQ(c.events(), (std::vector<uint32_t>{event}));
            EXPECT_EQ(c.word(kState) | c.word(0x4C80) | c.word(0x4C78), 0u);
        }
        EXPECT_EQ(c.call(kAutoFormat, {{A0, 5}}), 0u);
        EXPECT_EQ(c.call(kAutoFormat, {{A0, 0}}), 5u);
        EXPECT_EQ(c.word(0x4BA0), 0u);
        // A one-frame write job: status command, state 7, then the events.
        EXPECT_EQ(c.call(kLoad, {{A0, 0}}), 1u);
        c.fd(0x8000, 0, 8192, 0);
        c.clear_events();
        c.commands.clear();
        EXPECT_EQ(c.call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 128}}), 0u);
        c.settle();
        const std::vector<std::pair<char, uint32_t>> order = {{'w', 64}, {'s', 0}};
        EXPECT_EQ(c.commands, order);
        EXPECT_EQ(c.events(), (std::vector<uint32_t>{kFileDone, kCardDone}));
        EXPECT_EQ(c.word(kFd + 16), 128u);
    });
}

// --- On the booted kernel ------------------------------------------------------------------

// The driver on the kernel's own card engine, through the controller port and the card file, with
// the interrupts the runtime delivers while the guest waits: a blank card is formatted by the card
// check, or a card with free entries 2, 5, 9 and 11 is loaded; a file of three blocks is created,
// written and read synchronously and asynchronously, renamed and deleted, and the card file holds
// a consistent directory that a reload reads back as the same cache.
TEST(BiosCards, OnTheBootedKernelsCardEngine) {
    const std::vector<uint8_t> start_program = read_bytes(BIOS_CARD_REQUESTS_BIN);
    ASSERT_FALSE(start_program.empty());
    constexpr uint32_t kProgram = 0x80010000, kWaitDone = VB_F_1FC07604;
    struct Row {
        const char* name;
        Image card;
        bool blank;
        int blocks[3];  // the directory entries the new file takes
    };
    const Row rows[] = {
        {"a blank card", Image(MEMCARD_BYTES, 0), true, {0, 1, 2}},
        {"free entries 2, 5, 9, 11", card_with_free({2, 5, 9, 11}), false, {2, 5, 9}},
    };
    for (const Row& r : rows) {
        Image cards[2];
        for (bool native : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (native ? ", kernel generated" : ", kernel interpreted"));
            TempDir folder("vessik-cards");
            const std::string path = folder.write_bytes("card1.mcd", r.card).string();
            const PsxMemcardSlots slots{path.c_str(), 1, nullptr, 0};
            ASSERT_EQ(memcard_init_slots(folder.path().c_str(), &slots), 0);
            std::unique_ptr<KernelBlessOff> off;
            if (!native) off = std::make_unique<KernelBlessOff>();
            Machine m;
            bios_test::boot_set_up(m);
            sio_init();
            sio_set_pad_connected(0, 0);
            sio_set_pad_connected(1, 0);
            m.load_ram_program(kProgram, start_program);
            auto call = [&](uint32_t entry, const Regs& regs = {}) {
                m.log.clear();
                return bios_test::dispatch_call(m, entry, regs);
            };
            // An asynchronous job ends in interrupts while the guest waits for them.
            auto finish_job = [&] {
                for (int n = 0; n < 16 && m.ram_word(kState) != 0; ++n) call(kWaitDone);
                EXPECT_EQ(m.ram_word(kState), 0u) << "the job ended";
            };
            auto frame_of = [&](int block, int offset) { return 128 * (64 * (r.blocks[block] + 1) + offset); };
            ASSERT_EQ(call(kProgram, {{A0, 0}}), 1u) << "the pad and card service start";
            if (r.blank) {
                call(kAutoFormat, {{A0, 1}});
                ASSERT_EQ(call(kCheck, {{A0, 0}}), 1u) << "the blank card is formatted";
            } else {
                ASSERT_EQ(call(kLoad, {{A0, 0}}), 1u);
            }
            for (uint32_t n = 0; n < 16; ++n) m.set_ram_word(0x623C + 44 * n + 40, n);
            m.set_ram_bytes(kTexts, "TEST");
            m.set_ram_bytes(kTexts + 8, "SAVE");
            m.set_ram_word(kFd + 4, 0);
            ASSERT_EQ(call(kOpen, {{A0, kFd}, {A1, kTexts}, {A2, 0x200 | 3 << 16}}), 0u);
            EXPECT_EQ(m.ram_word(kFd + 36), uint32_t(r.blocks[0]));
            EXPECT_EQ(int16_t(m.ram_word(kDir + 32 * r.blocks[0] + 8)), r.blocks[1]);
            EXPECT_EQ(int16_t(m.ram_word(kDir + 32 * r.blocks[1] + 8)), r.blocks[2]);

            const std::vector<uint8_t> data = pattern(384, 21), more = pattern(256, 88);
            std::memcpy(m.ram() + (kData & 0x1FFFFF), data.data(), data.size());
            m.set_ram_word(kFd, 0), m.set_ram_word(kFd + 16, 62 * 128);
            EXPECT_EQ(call(kWrite, {{A0, kFd}, {A1, kData}, {A2, 384}}), 384u);
            std::memset(m.ram() + (kData & 0x1FFFFF), 0, 384);
            m.set_ram_word(kFd + 16, 62 * 128);
            EXPECT_EQ(call(kRead, {{A0, kFd}, {A1, kData}, {A2, 384}}), 384u);
            EXPECT_EQ(std::memcmp(m.ram() + (kData & 0x1FFFFF), data.data(), 384), 0);

            std::memcpy(m.ram() + (kData & 0x1FFFFF) + 0x1000, more.data(), more.size());
            m.set_ram_word(kFd, 0x8000), m.set_ram_word(kFd + 16, 64 * 128);
            EXPECT_EQ(call(kWrite, {{A0, kFd}, {A1, kData + 0x1000}, {A2, 256}}), 0u);
            finish_job();
            EXPECT_EQ(m.ram_word(kFd + 16), 66u * 128);
            std::memset(m.ram() + (kData & 0x1FFFFF), 0, 384);
            m.set_ram_word(kFd + 16, 62 * 128);
            EXPECT_EQ(call(kRead, {{A0, kFd}, {A1, kData}, {A2, 384}}), 0u);
            finish_job();
            EXPECT_EQ(m.ram_word(kFd + 16), 64u * 128);
            std::vector<uint8_t> want(data.begin(), data.begin() + 256);
            want.insert(want.end(), more.begin(), more.begin() + 128);
            EXPECT_EQ(std::memcmp(m.ram() + (kData & 0x1FFFFF), want.data(), 384), 0);

            const std::vector<uint8_t> before(m.ram() + kDir, m.ram() + kDir + 480);
            EXPECT_EQ(call(kLoad, {{A0, 0}}), 1u);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), m.ram() + kDir)) << "a reload gives the same cache";
            memcard_flush(0);
            Image img = read_bytes(path);
            EXPECT_TRUE(card_problems(img).empty());
            EXPECT_EQ(vessik_le32(&img[128 * (r.blocks[0] + 1)]), 0x51u);
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + 256, &img[frame_of(0, 62)]));
            EXPECT_TRUE(std::equal(more.begin(), more.end(), &img[frame_of(1, 0)]));

            EXPECT_EQ(call(kRename, {{A0, kFd}, {A1, kTexts}, {A3, kTexts + 8}}), 0u);
            EXPECT_EQ(call(kDelete, {{A0, kFd}, {A1, kTexts + 8}}), 0u);
            memcard_flush(0);
            cards[native] = read_bytes(path);
            EXPECT_TRUE(card_problems(cards[native]).empty());
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(vessik_le32(&cards[native][128 * (r.blocks[b] + 1)]), 0xA1u + uint32_t(b)) << b;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cards[native][128 * (r.blocks[0] + 1) + 10])), "SAVE");
            memcard_init_slots(nullptr, nullptr);
        }
        EXPECT_TRUE(cards[0] == cards[1]) << r.name;
    }
}

}  // namespace
