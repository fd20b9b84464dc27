// The shell's music player on modules made by the test, each case run generated and interpreted
// alike: the channel count from the signature, the load's sample slots and pattern count, the row
// step (speed, breaks, jumps, notes and finetune), the tick effects (arpeggio, slides, tone
// slide, vibrato), the tempo and the intro's song-position requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <unistd.h>

#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "runtime/core/generated_code.h"
#include "runtime/devices/spu.h"

namespace {

using bios_test::expect_same;
using bios_test::Machine;
using bios_test::symbol;

// Guest addresses. The host reaches the same bytes by masking with 0x1FFFFF, so kModule lies at
// offset 0x100000 of the RAM array.
constexpr uint32_t kModule = 0x80100000, kHelpers = 0x80010000;
// From kTick to kMark each address holds one word. kChannel0 is the first channel's record: note
// index at +0, period at +2, tone-slide target at +4 and speed at +6, volume at +7, vibrato
// position at +9, vibrato parameter at +11 and waveform at +13. A kSlots record takes 4 bytes: a
// halfword sample address, then finetune and volume. kPeriods holds halfwords and kWave bytes.
constexpr uint32_t kTick = 0x80043D70, kSpeed = 0x80043D74, kRow = 0x80043D78, kPattern = 0x80043D7C,
                   kOrder = 0x80043D80, kCells = 0x80043D68, kTicks = 0x80043D44, kJumpTarget = 0x80043D58,
                   kJump = 0x80043D5C, kMark = 0x80043D3C, kChannel0 = 0x80044E88, kSlots = 0x8004500C,
                   kPeriods = 0x800437D4, kWave = 0x80043C54;

// The address comes from the ELF, but the code that runs is the BIN copied to kHelpers, so both
// have to come from the same build.
uint32_t helper(const std::string& name) { return bios_test::elf_symbol(BIOS_SHELL_HELPERS_ELF, name); }

// A module image of 1084 header bytes and eight patterns, each 64 rows of 4 channels with 4 bytes
// per cell. Its order table repeats 0, 1, 2, so order position o plays pattern o % 3, which at()
// and the poll test rely on. Changing channels alone is not enough: the signature and the buffer
// size are fixed for 4.
struct Module {
    int channels = 4;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1084 + 8 * 64 * 4 * 4, 0);
    explicit Module(int song = 10) {
        bytes[950] = uint8_t(song);
        for (int i = 0; i < 10; ++i) bytes[952 + i] = uint8_t(i % 3);
        std::memcpy(&bytes[1080], "HIT4", 4);
        for (int i = 0; i < 31; ++i) bytes[45 + 30 * i] = 40;
    }
    // Packs one cell. The sample number is split over the high nibbles of bytes 0 and 2, and the
    // period takes 12 bits, so sample 1, period 428 (0x1AC), effect 0, parameter 0x37 becomes 01
    // AC 10 37. Nothing is range-checked: the period must stay below 4096, the effect below 16 and
    // the pattern below 8.
    void cell(int pattern, int row, int ch, int sample, int period, int effect, int param) {
        uint8_t* c = &bytes[size_t(1084 + ((pattern * 64 + row) * channels + ch) * 4)];
        c[0] = uint8_t((sample & 0xF0) | (period >> 8));
        c[1] = uint8_t(period);
        c[2] = uint8_t((sample & 15) << 4 | effect);
        c[3] = uint8_t(param);
    }
    // Slots count from 0 while the sample numbers in cells count from 1: sample 1 plays with the
    // finetune of slot 0.
    void finetune(int slot, int f) { bytes[size_t(44 + 30 * slot)] = uint8_t(f); }
};

uint32_t word(const Machine& m, uint32_t a) { return m.ram_word(a); }
// The copy takes the bytes in host order, so the value matches the guest's only on a little-endian
// host.
uint16_t half(const Machine& m, uint32_t a) {
    uint16_t v;
    std::memcpy(&v, m.ram() + (a & 0x1FFFFF), 2);
    return v;
}
uint8_t byte(const Machine& m, uint32_t a) { return m.ram()[a & 0x1FFFFF]; }
void put_half(Machine& m, uint32_t a, uint16_t v) { std::memcpy(m.ram() + (a & 0x1FFFFF), &v, 2); }

// The expected SPU pitch, with both divisions truncating in this order: period 428 gives 7093789 /
// 856 = 8287, and 8287 * 4096 / 44100 = 769. A period of 0 would divide by zero, and one below 7
// would overflow the int.
int pitch_of(int period) { return ((7093789 / (2 * period)) << 12) / 44100; }

// The module in RAM, loaded without samples (a1 = -1), the helpers in place.
void loaded(Machine& m, const Module& mod) {
    // The module has to be in RAM before the load call, which reads it there. State that a test
    // prepares has to be written after this function, since the load sets the speed, tick and
    // pattern itself. A failed ASSERT returns from here only, so the caller still goes on.
    std::memcpy(m.ram() + (kModule & 0x1FFFFF), mod.bytes.data(), mod.bytes.size());
    m.load_ram_program(kHelpers, read_bytes(BIOS_SHELL_HELPERS_BIN));
    ASSERT_TRUE(m.call(symbol("sh_music_load_module"), {{4, kModule}, {5, 0xFFFFFFFF}}));
}

// The last pitch stored into voice ch.
int last_pitch(const Machine& m, int ch) {
    // Voice registers are 16 bytes apart with the pitch at +4. Without a write the result is -1,
    // which no pitch_of value equals, so a missing store fails the comparison.
    const auto w = m.accesses('w', 0x1F801C04 + 16 * uint32_t(ch), 0x1F801C06 + 16 * uint32_t(ch));
    return w.empty() ? -1 : int(w.back().value);
}

TEST(BiosShellMusic, ChannelCountFromTheSignature) {
    // The digits are taken without an upper check: ':' follows '9' in ASCII, so "HIT:" counts as
    // 10. A signature that does not match either form gives 0 channels, and that includes the
    // common "M.K.".
    const struct {
        const char* sig;
        uint32_t channels;
    } cases[] = {{"HIT4", 4}, {"HM12", 12}, {"HIT9", 9}, {"M.K.", 0}, {"HIX4", 0}, {"HN04", 0}, {"HIT:", 10}};
    for (const auto& c : cases) {
        const std::string sig = c.sig;
        const uint32_t want = c.channels;
        expect_same({c.sig, symbol("sh_music_channels"), {{4, kModule}},
                     [sig](Machine& m) { std::memcpy(m.ram() + (kModule & 0x1FFFFF) + 1080, sig.data(), 4); },
                     [want, sig](const Machine& m) { EXPECT_EQ(m.cpu.gpr[2], want) << sig; }});
    }
}

TEST(BiosShellMusic, LoadSetsSlotsPatternsAndTheFirstRow) {
    Module mod(2);
    const int lengths[] = {0x100, 0x230, 0};
    // Lengths are stored high byte first at offset 42 of the first sample header, and the headers
    // are 30 bytes apart.
    for (int i = 0; i < 3; ++i) {
        mod.bytes[size_t(42 + 30 * i)] = uint8_t(lengths[i] >> 8);
        mod.bytes[size_t(43 + 30 * i)] = uint8_t(lengths[i]);
    }
    mod.finetune(1, 5);
    mod.bytes[952] = 2;
    mod.bytes[952 + 100] = 7;  // beyond the song length, still counted: 8 patterns
    expect_same({"load", symbol("sh_music_load_module"), {{4, kModule}, {5, 0xFFFFFFFF}},
                 [mod](Machine& m) { std::memcpy(m.ram() + (kModule & 0x1FFFFF), mod.bytes.data(), mod.bytes.size()); },
                 [](const Machine& m) {
                     // 4 channels * 8 patterns * 256 bytes + 132 = 8324, the distance from the
                     // order table at offset 952 to the end of the eighth pattern.
                     EXPECT_EQ(m.cpu.gpr[2], 4u * 8 * 256 + 132);
                     // Each slot starts where the one before ends, at length / 16 further on:
                     // 0x0101 + 0x10 = 0x0111, then + 0x23 = 0x0134. The third sample has length
                     // 0, so the fourth slot starts at the same address.
                     EXPECT_EQ(half(m, kSlots), 0x0101);
                     EXPECT_EQ(half(m, kSlots + 4), 0x0111);
                     EXPECT_EQ(half(m, kSlots + 8), 0x0134);
                     EXPECT_EQ(half(m, kSlots + 12), 0x0134);
                     EXPECT_EQ(byte(m, kSlots + 6), 5) << "finetune";
                     EXPECT_EQ(byte(m, kSlots + 7), 40) << "volume";
                     EXPECT_EQ(word(m, kSpeed), 6u);
                     // The tick starts at the speed and not at 0, so the very first step already
                     // reads a row.
                     EXPECT_EQ(word(m, kTick), 6u);
                     EXPECT_EQ(word(m, kPattern), 2u);
                     // Order position 0 names pattern 2 here, and a pattern takes 4 * 256 bytes,
                     // so the cell pointer starts two patterns into the data.
                     EXPECT_EQ(word(m, kCells), kModule + 1084 + 2 * 4 * 256);
                     // Only checked for being set, because the value depends on the video
                     // standard; the tempo tests check the numbers.
                     EXPECT_EQ(word(m, kTicks) > 0, true) << "tempo 125";
                     // These are the registers of DMA channel 4, which feeds the SPU; a1 = -1 must
                     // leave them untouched.
                     EXPECT_TRUE(m.accesses('w', 0x1F8010C0, 0x1F8010CC).empty()) << "no upload asked for";
                 }});
}

// A run of player steps from a loaded module and a prepared state.
struct Steps {
    const char* name;
    Module mod;
    // May be null, which leaves the state as the load made it. It can run player steps of its own,
    // and these are not counted in steps.
    std::function<void(Machine&)> prepare;
    uint32_t steps;
    std::function<void(const Machine&)> check;
};

void run(const Steps& s) {
    // The parts of the case are copied so that the set-up closure owns what it uses and does not
    // refer back to s.
    const Module mod = s.mod;
    const auto prepare = s.prepare;
    const uint32_t steps = s.steps;
    expect_same({s.name, helper("music_steps"), {},
                 [mod, prepare, steps](Machine& m) {
                     loaded(m, mod);
                     if (prepare) prepare(m);
                     // The set-up's own calls used the registers: the steps start from these.
                     m.cpu.gpr[4] = steps;
                     m.cpu.gpr[29] = 0x801FFF00;
                     m.cpu.gpr[31] = bios_test::kReturn;
                 },
                 s.check});
}

// Order position o, its pattern, the row r, and the tick that makes the next step a row step.
std::function<void(Machine&)> at(uint32_t o, uint32_t r) {
    // The tick of 5 fits only the loaded speed of 6: the next step brings it to 6 and reads a row.
    // The cell pointer is not prepared, so the row step has to derive it from the pattern and row
    // set here.
    return [o, r](Machine& m) {
        m.set_ram_word(kOrder, o);
        m.set_ram_word(kPattern, o % 3);
        m.set_ram_word(kRow, r);
        m.set_ram_word(kTick, 5);
    };
}

TEST(BiosShellMusic, RowStepsBreaksAndJumps) {
    Module plain;
    // Effect 13 is the break and 11 the jump. The break's parameter is read as tens and units, so
    // 0x12 is row 12, 0x1F is 1 * 10 + 15 = 25, and 0x64 would be row 64, past the last row 63,
    // and becomes 0. With a song length of 9 the positions are 0 to 8, so a jump to 9 is already
    // outside.
    Module brk12, brk64, brk1f, jump9(9);
    brk12.cell(0, 5, 1, 0, 0, 13, 0x12);  // order 3 plays pattern 0
    brk64.cell(0, 5, 1, 0, 0, 13, 0x64);
    brk1f.cell(0, 5, 1, 0, 0, 13, 0x1F);
    jump9.cell(0, 5, 2, 0, 0, 11, 9);
    const Steps cases[] = {
        {"speed 6: the first step reads row 0", plain, nullptr, 1,
         [](const Machine& m) {
             // kRow names the row to read next, so it is 1 once row 0 has been read.
             EXPECT_EQ(word(m, kRow), 1u);
             EXPECT_EQ(word(m, kTick), 0u);
         }},
        {"speed 6: ticks 1 to 5 between rows", plain, nullptr, 6,
         [](const Machine& m) {
             EXPECT_EQ(word(m, kRow), 1u);
             EXPECT_EQ(word(m, kTick), 5u);
         }},
        {"speed 6: the seventh step reads row 1", plain, nullptr, 7,
         [](const Machine& m) {
             EXPECT_EQ(word(m, kRow), 2u);
             EXPECT_EQ(word(m, kTick), 0u);
         }},
        {"break 0x12 at order 3 ends the pattern", brk12, at(3, 5), 1,
         [](const Machine& m) {
             // The row with the break moves the song to position 4, row 0. The next row step, six
             // steps later, goes on to position 5, reads row 12 there and leaves kRow at 13.
             EXPECT_EQ(word(m, kOrder), 4u);
             EXPECT_EQ(word(m, kRow), 0u);
         }},
        {"break 0x12: the next row is 12 of order 5", brk12, at(3, 5), 7,
         [](const Machine& m) {
             EXPECT_EQ(word(m, kOrder), 5u);
             EXPECT_EQ(word(m, kPattern), 2u);
             EXPECT_EQ(word(m, kRow), 13u);
             // A row takes 4 channels * 4 bytes = 16 bytes; the pointer stands at the row just
             // read, 12, not at the next one.
             EXPECT_EQ(word(m, kCells), kModule + 1084 + (2 * 64 + 12) * 16);
         }},
        {"break 0x64 is row 0", brk64, at(3, 5), 7, [](const Machine& m) { EXPECT_EQ(word(m, kRow), 1u); }},
        {"break 0x1F is row 25", brk1f, at(3, 5), 7, [](const Machine& m) { EXPECT_EQ(word(m, kRow), 26u); }},
        {"a jump past the song's end goes to order 0", jump9, at(3, 5), 7,
         [](const Machine& m) {
             EXPECT_EQ(word(m, kOrder), 0u);
             EXPECT_EQ(word(m, kRow), 1u);
             // The request has to be cleared once it is taken, or the following row step would
             // jump again.
             EXPECT_EQ(word(m, kJump), 0u);
         }},
    };
    for (const auto& c : cases) run(c);
}

TEST(BiosShellMusic, NotesFinetuneAndKeyOn) {
    for (int f : {0, 3}) {
        Module mod;
        mod.cell(0, 0, 0, 1, 428, 0, 0);
        mod.finetune(0, f);
        run({"period 428", mod, nullptr, 1, [f](const Machine& m) {
                 const uint16_t index = half(m, kChannel0);
                 // The period table has 36 entries for each finetune, and period 428 is entry 12
                 // of its group: finetune 3 gives 3 * 36 + 12 = 120. The channel then plays the
                 // table's period and not the one in the cell.
                 EXPECT_EQ(index, f * 36 + 12);
                 const uint16_t period = half(m, kPeriods + 2 * index);
                 EXPECT_EQ(half(m, kChannel0 + 2), period);
                 EXPECT_EQ(last_pitch(m, 0), pitch_of(period));
                 // The load's SPU set-up wrote 0 to both halves first; then the note's key-on.
                 const auto keys = m.accesses('w', 0x1F801D88, 0x1F801D8C);
                 // An ASSERT, since the lines below index the list. The key-on register is written
                 // as two halves: voice 0 is bit 0 of the low half, and the high half stays 0.
                 ASSERT_EQ(keys.size(), 4u);
                 EXPECT_EQ(keys[2].value, 1u);
                 EXPECT_EQ(keys[3].value, 0u);
                 EXPECT_EQ(byte(m, kChannel0 + 7), 40) << "the slot's volume";
             }});
    }
}

TEST(BiosShellMusic, TickEffects) {
    Module arp, up, down, tone, vib;
    arp.cell(0, 0, 0, 1, 428, 0, 0x37);
    up.cell(0, 0, 0, 1, 428, 1, 0x10);
    down.cell(0, 0, 0, 1, 428, 2, 0x20);
    // Parameter 0 in the tone slide and vibrato cells brings no setting of its own, so the ticks
    // work with the values the test puts into the channel record.
    tone.cell(0, 0, 0, 0, 0, 3, 0);
    vib.cell(0, 0, 0, 0, 0, 4, 0);
    // The note is entry 12 of the table. Tick 1 adds the high nibble (12 + 3 = 15), tick 2 the low
    // one (12 + 7 = 19), and tick 3 is back at the note itself, marked by -1. The row step is the
    // first of the steps, so tick n needs n + 1 steps.
    auto arp_at = [](uint32_t steps, int entry) -> Steps {
        Module mod;
        mod.cell(0, 0, 0, 1, 428, 0, 0x37);
        return {"arpeggio 0x37", mod, nullptr, steps, [entry](const Machine& m) {
                    const int period = entry < 0 ? 428 : half(m, kPeriods + 2 * uint32_t(entry));
                    EXPECT_EQ(last_pitch(m, 0), pitch_of(period)) << entry;
                    EXPECT_EQ(half(m, kChannel0 + 2), 428) << "the period stays";
                }};
    };
    // A channel's period set after the row step, then ticks.
    auto with_period = [](int period, int target, int speed) {
        return [=](Machine& m) {
            // The row step comes first so that the cell is read before the record is overwritten;
            // the steps that follow are ticks 1, 2 and 3 of that row.
            ASSERT_TRUE(m.call(symbol("sh_music_step")));
            put_half(m, kChannel0 + 2, uint16_t(period));
            put_half(m, kChannel0 + 4, uint16_t(target));
            m.ram()[(kChannel0 + 6) & 0x1FFFFF] = uint8_t(speed);
        };
    };
    // The slides are chosen to run into their limits: 120 - 16 = 104 is held at 108, and 900 + 32
    // = 932 at 907. The tone slide moves 64 a tick, 400 to 336, and then stops at its target, as
    // 336 - 64 = 272 would pass 300.
    const Steps cases[] = {
        arp_at(2, 15), arp_at(3, 19), arp_at(4, -1),
        {"slide up to 108", up, with_period(120, 0, 0), 1,
         [](const Machine& m) { EXPECT_EQ(half(m, kChannel0 + 2), 108); }},
        {"slide down to 907", down, with_period(900, 0, 0), 1,
         [](const Machine& m) { EXPECT_EQ(half(m, kChannel0 + 2), 907); }},
        {"tone slide 400 to 300: 336", tone, with_period(400, 300, 0x40), 1,
         [](const Machine& m) { EXPECT_EQ(half(m, kChannel0 + 2), 336); }},
        {"tone slide 400 to 300: then 300", tone, with_period(400, 300, 0x40), 2,
         [](const Machine& m) { EXPECT_EQ(half(m, kChannel0 + 2), 300); }},
        {"tone slide 400 to 300: stays", tone, with_period(400, 300, 0x40), 3,
         [](const Machine& m) {
             EXPECT_EQ(half(m, kChannel0 + 2), 300);
             EXPECT_EQ(last_pitch(m, 0), pitch_of(300));
         }},
        {"vibrato 0x46 at 30", vib,
         [](Machine& m) {
             ASSERT_TRUE(m.call(symbol("sh_music_step")));
             put_half(m, kChannel0 + 2, 400);
             m.ram()[(kChannel0 + 9) & 0x1FFFFF] = 30;
             m.ram()[(kChannel0 + 11) & 0x1FFFFF] = 0x46;
         },
         1,
         [](const Machine& m) {
             // In the parameter 0x46 the high nibble 4 is the depth and the low nibble 6 the
             // speed. The wave value is scaled by depth / 128, and the position moves on by 6: 30
             // + 6 = 36 wraps by 64 to -28.
             const int delta = (byte(m, kWave + 30) * 4) >> 7;
             EXPECT_EQ(last_pitch(m, 0), pitch_of(400 + delta));
             EXPECT_EQ(int8_t(byte(m, kChannel0 + 9)), -28);
             EXPECT_EQ(half(m, kChannel0 + 2), 400) << "not stored";
         }},
        {"vibrato ramp at -3", vib,
         [](Machine& m) {
             ASSERT_TRUE(m.call(symbol("sh_music_step")));
             put_half(m, kChannel0 + 2, 400);
             m.ram()[(kChannel0 + 9) & 0x1FFFFF] = uint8_t(-3);
             m.ram()[(kChannel0 + 11) & 0x1FFFFF] = 0x81;
             // Waveform 1 selects the ramp. At position -3 its size is 23, and with depth 8 the
             // period changes by 184 >> 7 = 1, downwards for a negative position, so the pitch is
             // that of 399.
             m.ram()[(kChannel0 + 13) & 0x1FFFFF] = 1;
         },
         1, [](const Machine& m) { EXPECT_EQ(last_pitch(m, 0), pitch_of(400 - ((23 * 8) >> 7))); }},
    };
    for (const auto& c : cases) run(c);
}

TEST(BiosShellMusic, TempoByVideoAndRegion) {
    for (uint32_t tempo : {125u, 32u, 255u}) {
        expect_same({"tempo", symbol("sh_music_tempo"), {{4, tempo}}, nullptr, [tempo](const Machine& m) {
            // The video standard is taken from the status value the guest itself read, so the
            // expectation follows whichever one the machine reports. front() needs at least one
            // such read in the log.
            const bool pal = m.accesses('r', 0x1F801814, 0x1F801818).front().value & 0x00100000;
            // The built image's region byte is 0x45 (E).
            EXPECT_EQ(word(m, kTicks), (pal ? 39062u : 38977u) / tempo);
            EXPECT_EQ(word(m, 0x80043D6C), tempo);
        }});
    }
}

// The four step lengths by video standard (GPU status bit 20) and region byte, on images whose
// region byte is E (0x45) or J (0x4A); a tempo of 0 stops at the division check's break.
TEST(BiosShellMusic, TempoConstantsAndZeroTempo) {
    TempDir dir{"vessik-shell-tempo"};
    std::vector<uint8_t> image = bios_test::built_image();
    // Only the region byte differs between the two images, so a different step length can come
    // from nothing else.
    image[0x7FF52] = 0x4A;
    const std::string japan = dir.write_bytes("japan.bin", image).string();
    const struct {
        bool pal;
        bool europe;
        uint32_t ticks;  // at tempo 125
    } cases[] = {{true, true, 39062 / 125}, {false, true, 38977 / 125}, {true, false, 39422 / 125}, {false, false, 314}};
    // Truncated, the step lengths at tempo 125 are 312 and 311 for region E, and 315 and 314 for
    // region J.
    for (const auto& c : cases) {
        Machine m(c.europe ? "" : japan);
        // These machines do not boot, so the shell is copied to its run address 0x80030000 by
        // hand. The copy ends at 0x80043D44, right below kTicks, so the step length checked later
        // is not part of it.
        std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
        m.answer = [pal = c.pal](uint32_t phys, int, uint32_t& v) {
            // Returning false leaves the access to the machine's normal handling; only the GPU
            // status is answered here.
            if (phys != 0x1F801814) return false;
            v = 0x1C000000 | (pal ? 0x00100000u : 0);
            return true;
        };
        ASSERT_TRUE(m.call(symbol("sh_music_tempo"), {{4, 125}}));
        EXPECT_EQ(word(m, kTicks), c.ticks) << c.pal << c.europe;
    }
    for (const bool pal : {true, false}) {
        // The statement runs in a child process, so neither the changed directory nor the exit
        // touches the other tests. If the call came back, exit(0) would not match the expected
        // code 1.
        EXPECT_EXIT(
            {
                if (chdir(dir.path().c_str()) != 0) std::abort();  // the crash report lands there
                Machine m;
                std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
                m.answer = [pal](uint32_t phys, int, uint32_t& v) {
                    if (phys != 0x1F801814) return false;
                    v = pal ? 0x00100000u : 0;
                    return true;
                };
                m.call(symbol("sh_music_tempo"), {{4, 0}});
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "BREAK @ PC=0x80032B00, code=0x01C00")
            << pal;
    }
}

// The clock poll on a loaded module whose steps stay inside a row (speed 200): a step runs only
// once the 16-bit difference deadline - counter 1 is 0 or below, the next deadline counts from the
// last one, row 60 becomes 59 except at order position 0, and the copies follow.
TEST(BiosShellMusic, ClockPollDeadlineAndRowSixty) {
    constexpr uint32_t kDeadline = 0x80044E86, kCopies = 0x80043D30;
    const struct {
        const char* name;
        // The difference is signed: 0x0010 - 0xFFF0 is 0x20 in 16 bits, so the deadline is still
        // ahead, while 0xFFF0 - 0x0010 is -0x20 and the step is due. A plain unsigned comparison
        // would get both wrapped cases wrong.
        uint16_t counter, deadline;
        uint32_t order, row;
        bool steps;
        uint32_t row_after;
    } cases[] = {
        {"one tick early", 0x1000, 0x1001, 1, 7, false, 7},
        {"due", 0x1000, 0x1000, 1, 7, true, 7},
        {"late", 0x1234, 0x1000, 1, 7, true, 7},
        {"the deadline wrapped past the counter", 0xFFF0, 0x0010, 1, 7, false, 7},
        {"the counter wrapped past the deadline", 0x0010, 0xFFF0, 1, 7, true, 7},
        {"row 60 held at 59", 0x1000, 0x1000, 2, 60, true, 59},
        {"row 60 at order 0 stays", 0x1000, 0x1000, 0, 60, true, 60},
        {"row 61 stays", 0x1000, 0x1000, 2, 61, true, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
        m.cpu.gpr[29] = 0x801FFF00;
        loaded(m, Module());
        m.set_ram_word(kSpeed, 200);
        m.set_ram_word(kTick, 0);
        m.set_ram_word(kTicks, 311);
        m.set_ram_word(kOrder, c.order);
        m.set_ram_word(kPattern, c.order % 3);
        m.set_ram_word(kRow, c.row);
        // A marker that none of the expected positions equals, so an untouched copy can be told
        // from a written one.
        for (uint32_t i = 0; i < 3; ++i) m.set_ram_word(kCopies + 4 * i, 0xEEEE);
        put_half(m, kDeadline, c.deadline);
        m.answer = [counter = c.counter](uint32_t phys, int, uint32_t& v) {
            if (phys != 0x1F801110) return false;
            v = counter;
            return true;
        };
        m.cpu.gpr[29] = 0x801FFF00;
        ASSERT_TRUE(m.call(symbol("sh_music_poll")));
        // One poll makes at most one step: in the late case the new deadline 0x1137 is still
        // behind the counter 0x1234, yet the tick is only 1.
        EXPECT_EQ(word(m, kTick), c.steps ? 1u : 0u);
        // The sum wraps at 16 bits like the counter: 0xFFF0 + 311 becomes 0x0127.
        EXPECT_EQ(half(m, kDeadline), uint16_t(c.deadline + (c.steps ? 311 : 0)));
        EXPECT_EQ(word(m, kRow), c.row_after);
        if (c.steps) {
            EXPECT_EQ(word(m, kCopies), c.order % 3);
            EXPECT_EQ(word(m, kCopies + 4), c.order);
            // The row copy shows 59 for the held row, so it is taken after the correction.
            EXPECT_EQ(word(m, kCopies + 8), c.row_after);
        } else {
            EXPECT_EQ(word(m, kCopies + 8), 0xEEEEu) << "no step, no copies";
        }
    }
}

TEST(BiosShellMusic, SongPositionRequests) {
    const struct {
        const char* entry;
        uint32_t mark, order, row;
        // What is expected afterwards. The set-up does not write the jump flag or the target, so a
        // 0 here means the call left them at their starting value.
        uint32_t jump, target, mark_after;
    } cases[] = {
        {"sh_music_to_chorus", 1, 1, 30, 0, 0, 1},      {"sh_music_to_chorus", 1, 1, 31, 1, 2, 1},
        {"sh_music_to_chorus", 0, 2, 40, 0, 0, 0},      {"sh_music_to_chorus", 1, 0, 40, 0, 0, 1},
        {"sh_music_to_chorus_once", 0, 0, 0, 1, 2, 1},  {"sh_music_to_chorus_once", 1, 3, 0, 0, 0, 1},
        {"sh_music_to_outro", 1, 0, 50, 0, 0, 0},       {"sh_music_to_outro", 1, 2, 0, 1, 3, 0},
        {"sh_music_to_alarm", 1, 0, 0, 1, 4, 0},
    };
    for (const auto& c : cases) {
        const auto cc = c;
        expect_same({c.entry, symbol(c.entry), {},
                     [cc](Machine& m) {
                         m.set_ram_word(kMark, cc.mark);
                         m.set_ram_word(kOrder, cc.order);
                         m.set_ram_word(kRow, cc.row);
                     },
                     [cc](const Machine& m) {
                         EXPECT_EQ(word(m, kJump), cc.jump) << cc.entry << " " << cc.order << " " << cc.row;
                         EXPECT_EQ(word(m, kJumpTarget), cc.target) << cc.entry;
                         EXPECT_EQ(word(m, kMark), cc.mark_after) << cc.entry;
                     }});
    }
}

// The intro's own module through the clock start and clock polls (one per charge of a guest
// millisecond's cycles) until the SPU has produced five seconds: its output carries sound.
TEST(BiosShellMusic, IntroMusicIsNotSilent) {
    Machine m;
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
    m.cpu.gpr[29] = 0x801FFF00;
    ASSERT_TRUE(m.call(symbol("sh_music_start")));
    ASSERT_EQ(word(m, 0x80043D88), 4u) << "the module's channels";
    spu_output_flush();
    std::vector<int16_t> frames(2 * kSpuOutRingFrames);
    double sum = 0;
    uint64_t count = 0;
    // count is in single samples, two per stereo frame, so five seconds are 441000. The limit of
    // 40000 rounds ends the loop if the SPU produces nothing.
    for (int ms = 0; ms < 40000 && count < 44100u * 2 * 5; ++ms) {
        psx_cpu_charge(33869);
        m.cpu.gpr[29] = 0x801FFF00;
        ASSERT_TRUE(m.call(symbol("sh_music_poll")));
        // Dropped after each poll, as the access log would otherwise grow through thousands of
        // polls.
        m.log.clear();
        // Pops until the ring is empty, so output does not pile up between polls. n counts frames,
        // which is why the buffer and the sums use 2 * n.
        for (uint32_t n; (n = spu_output_pop(frames.data(), kSpuOutRingFrames)) > 0;) {
            for (uint32_t i = 0; i < 2 * n; ++i) sum += double(frames[i]) * frames[i];
            count += 2 * n;
        }
    }
    // Has to stop the test here, because a count of 0 would make the division below meaningless.
    ASSERT_GE(count, 44100u * 2 * 5) << "the SPU produced five seconds";
    const double rms = std::sqrt(sum / double(count));
    EXPECT_GT(rms, 100.0);
    EXPECT_GT(word(m, kOrder) + word(m, kRow), 0u) << "the song moved on";
}

}  // namespace
