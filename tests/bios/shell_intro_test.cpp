// The shell's intro program, frame by frame on the generated code, with a GPU whose status
// answers at once (ready, the interlace bits alternating) and a quiet CD-ROM controller: the
// start-up's display words, the first second's face, the outline pulse (its fade held at the
// outline's end colour at 50 frames a second), the failure scene and its way back, and the exit
// four seconds after the boot file is found; and on the real devices, the frames with the device
// service's status-poll shortcut on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "tests/bios/bios_fixture.h"
#include "tests/guest/horizon_cache.h"

namespace {

using bios_test::Machine;
using bios_test::symbol;

constexpr uint32_t kCdState = 0x80043D8C, kCdErrors = 0x80044590, kFailureShown = 0x80044DA8,
                   kExitFrames = 0x80044DAC, kExitArmed = 0x80044DB0, kAccel = 0x80044DBC, kColourB = 0x80044DCC,
                   kColourC = 0x80044DD0, kStep = 0x80044DD4, kRate = 0x80044DD8, kSpin = 0x80044DDC,
                   kFrame = 0x80044DE0, kPulse = 0x80044DE4, kPulsePoints = 0x80044DE8, kTracks = 0x80043C74;

struct Intro {
    std::unique_ptr<Machine> mp = std::make_unique<Machine>();
    Machine& m = *mp;
    uint32_t wait = symbol("sh_frame_wait"), clear = symbol("sh_gpu_clear");
    bool field = false;
    size_t frame_start = 0;  // log index of the current frame's clear
    uint32_t colour_b = 0, colour_c = 0;  // the colours the current frame draws with

    // sr: the status register the program starts with (its interrupt enable decides what the
    // first system call returns).
    explicit Intro(uint32_t sr = 0) {
        m.cpu.cop0[PSX_COP0_SR] = sr;
        std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
        std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
        std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
        m.load_ram_program(0x800000A0, std::vector<uint8_t>(m.rom() + 0x6960, m.rom() + 0x6990));
        m.answer = [this](uint32_t phys, int, uint32_t& v) {
            if (phys == 0x1F801814) {
                field = !field;
                v = 0x04000000 | (field ? 0x80000000u : 0x2000u);
            } else if (phys == 0x1F802080) {
                v = 0;
            } else if (phys == 0x1F801803) {
                v = 0xE0;  // no controller interrupt
            } else {
                return false;
            }
            return true;
        };
        m.cpu.gpr[29] = 0x801FFF00;
        m.max_hops = 2000000;
        EXPECT_TRUE(m.call(symbol("sh_intro"), {{4, 1}, {5, 0x80033B5C}}, wait));
    }
    // Runs the frame wait and the frame's drawing, then the next frame's animation up to its
    // frame wait; false when the program returned instead. After k calls the program waits in
    // frame k.
    bool frame() {
        if (!m.run(wait, clear)) return false;
        frame_start = m.log.size();
        colour_b = word(kColourB) & 0xFFFFFF;
        colour_c = word(kColourC) & 0xFFFFFF;
        return m.run(clear, wait);
    }
    uint32_t word(uint32_t a) const { return m.ram_word(a); }
    void put(uint32_t a, uint32_t v) { m.set_ram_word(a, v); }
    // The GP0 words of the current frame, from its clear on.
    std::vector<uint32_t> gp0() const {
        std::vector<uint32_t> out;
        for (size_t i = frame_start; i < m.log.size(); ++i)
            if (m.log[i].kind == 'w' && m.log[i].phys == 0x1F801810) out.push_back(m.log[i].value);
        return out;
    }
};

std::vector<uint32_t> values(const std::vector<bios_test::BusAccess>& a) {
    std::vector<uint32_t> v;
    for (const auto& x : a) v.push_back(x.value);
    return v;
}

TEST(BiosShellIntro, StartUpSetsTheDisplayForTheRegion) {
    Intro in;
    // The built image's region byte is 0x45: 50 frames a second.
    EXPECT_EQ(in.word(kRate), 50u);
    EXPECT_EQ(in.word(kStep), 0x00147AE1u);
    EXPECT_EQ(values(in.m.accesses('w', 0x1F801814, 0x1F801818)),
              (std::vector<uint32_t>{0, 0x0800002F, 0x06C60260, 0x0703FC10, 0x05000800, 0x03000000}));
    const auto gp0 = values(in.m.accesses('w', 0x1F801810, 0x1F801814));
    ASSERT_GE(gp0.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(gp0.begin(), gp0.begin() + 3),
              (std::vector<uint32_t>{0xE3000000, 0xE4077E7F, 0xE5000000}));
    EXPECT_EQ(in.word(kCdState), 1u) << "the driver started";
}

// Frame 0 shows face 0 alone, unturned (2048 units), at 1.58 times its size, in colour B.
TEST(BiosShellIntro, FirstFrameDrawsOneSquareFace) {
    Intro in;
    ASSERT_TRUE(in.frame());
    const auto gp0 = in.gp0();
    ASSERT_EQ(gp0.size(), 3u + 5u);
    EXPECT_EQ(gp0[0] & 0xFF000000, 0x02000000u);
    EXPECT_EQ(gp0[3] & 0xFF000000, 0x28000000u);
    EXPECT_EQ(gp0[3] & 0xFFFFFF, in.colour_b);
    // 0.8 x 1.58 of 128 pixels: about 162 pixels each side of the centre.
    for (int i = 0; i < 4; ++i) {
        const int x = int(gp0[4 + i] & 0xFFFF), y = int(gp0[4 + i] >> 16);
        EXPECT_NEAR(std::abs(x - 320), 161, 2) << i;
        EXPECT_NEAR(std::abs(y - 240), 161, 2) << i;
    }
    // Corners 0, 1, 3, 2 of a face listed around it: the first and last are neighbours of the
    // second and third, so the strip covers the square.
    EXPECT_NE(gp0[4], gp0[7]);
    EXPECT_EQ(gp0[4] & 0xFFFF, gp0[6] & 0xFFFF) << "first and third share x";
}

TEST(BiosShellIntro, SpinAndOutlinePulse) {
    Intro in;
    for (int f = 0; f < 50; ++f) ASSERT_TRUE(in.frame());
    EXPECT_EQ(in.word(kSpin), 1u) << "frame R spins";
    EXPECT_EQ(in.word(kPulsePoints), 0u) << "no pulse before frame R + 1";
    ASSERT_TRUE(in.frame());
    const uint32_t points = in.word(kPulsePoints);  // from frame 50's corners
    EXPECT_GE(points, 4u);
    EXPECT_LE(points, 8u);
    for (uint32_t n = 0; n <= 40; ++n) {
        ASSERT_TRUE(in.frame());
        const auto gp0 = in.gp0();
        ASSERT_GE(gp0.size(), 3u + 1u + points + 2u);
        ASSERT_EQ(gp0[3] & 0xFF000000, 0x48000000u) << n;
        EXPECT_EQ(gp0[3 + 1 + points], gp0[4]) << "the line closes";
        EXPECT_EQ(gp0[3 + 2 + points], 0x50005000u);
        // The faces that look at the viewer follow: one to three polygons.
        const auto polys = std::count_if(gp0.begin() + 3 + 3 + points, gp0.end(),
                                         [](uint32_t w) { return (w & 0xFF000000) == 0x28000000; });
        EXPECT_GE(polys, 1);
        EXPECT_LE(polys, 3);
        if (n == 0) {
            EXPECT_EQ(gp0[3] & 0xFFFFFF, in.colour_b) << "the pulse starts in the lit face colour";
        }
        // The last frame's fade (weight 307 at 50 frames a second) is held at the end colour.
        if (n == 40) {
            EXPECT_EQ(gp0[3] & 0xFFFFFF, in.colour_c);
        }
    }
    EXPECT_EQ(in.word(kPulsePoints), 0u);
    ASSERT_TRUE(in.frame());
    EXPECT_NE(in.gp0()[3] & 0xFF000000, 0x48000000u) << "the pulse is over";
}

TEST(BiosShellIntro, FailureSceneAndRecovery) {
    Intro in;
    for (int f = 0; f < 60; ++f) ASSERT_TRUE(in.frame());
    in.put(kCdErrors, 10);
    ASSERT_TRUE(in.frame());
    EXPECT_EQ(in.word(kFailureShown), 1u);
    EXPECT_EQ(values(in.m.accesses('w', 0x1F802084, 0x1F802088)), std::vector<uint32_t>{0x8004352C});
    EXPECT_EQ(in.word(kTracks + 4) & 0xFFFFFF, 0x00123Cu) << "scene 2's screen colour";
    EXPECT_EQ(in.word(0x80043D58), 4u) << "the song goes to order position 4";
    for (int f = 0; f < 5; ++f) ASSERT_TRUE(in.frame());
    EXPECT_EQ(values(in.m.accesses('w', 0x1F802084, 0x1F802088)).size(), 1u) << "reported once";
    in.put(kCdErrors, 0);
    ASSERT_TRUE(in.frame());
    EXPECT_EQ(in.word(kFailureShown), 0u);
    EXPECT_EQ(in.word(kTracks + 4) & 0xFFFFFF, 0x5B4000u) << "scene 0's screen colour";
}

// The boot file found in the spin phase: the exit is armed in that frame, the countdown runs 4R
// more frames (scene 1 and the spin's acceleration at once, scenes 3 and 4 after R and 2R) and the
// program returns 0 before drawing again.
TEST(BiosShellIntro, ReturnsFourSecondsAfterTheBootFile) {
    Intro in;
    for (int f = 0; f < 60; ++f) ASSERT_TRUE(in.frame());
    in.put(kCdState, 14);
    const uint32_t sp = 0x801FFF00;
    int frames = 0;
    while (in.frame()) {
        ++frames;
        if (frames == 1) {
            EXPECT_EQ(in.word(kExitArmed), 1u);
        }
        if (frames == 2) {
            EXPECT_EQ(in.word(kAccel), 2503u);
        }
        ASSERT_LT(frames, 1000);
    }
    EXPECT_EQ(frames, 4 * 50 + 1);
    EXPECT_EQ(in.m.cpu.next_pc, bios_test::kReturn);
    EXPECT_EQ(in.m.cpu.gpr[2], 0u);
    EXPECT_EQ(in.m.cpu.gpr[29], sp);
    EXPECT_EQ(in.word(kExitFrames), 4u * 50 + 1);
    EXPECT_EQ(in.word(kTracks + 4) & 0xFFFFFF, 0u) << "scene 4 fades to black";
    EXPECT_EQ(in.m.accesses('w', 0x1F801114, 0x1F801116).back().value,
              in.m.accesses('r', 0x1F801114, 0x1F801116).front().value)
        << "counter 1's mode restored";
}

// The exit's timing and its closing system call: a boot file found in the first second arms the
// exit at once, but the countdown starts only in the first iteration that begins spinning
// (f = R + 1), so the program returns 4R iterations after that; the second system call (interrupts
// back on) is made only when the first one returned 0, that is when interrupts were off at entry.
TEST(BiosShellIntro, ExitTimingAndTheClosingSystemCall) {
    const struct {
        const char* name;
        int found_after;
        uint32_t sr;
        int frames;
        uint32_t sr_after;  // interrupt enable and bit 10 at the return
    } cases[] = {
        {"found while spinning, interrupts off", 60, 0, 4 * 50 + 1, 0x401},
        {"found in the first second, interrupts off", 10, 0, 50 - 10 + 4 * 50, 0x401},
        {"found while spinning, interrupts on", 60, 1, 4 * 50 + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Intro in(c.sr);
        for (int f = 0; f < c.found_after; ++f) ASSERT_TRUE(in.frame());
        in.put(kCdState, 14);
        int frames = 0;
        while (in.frame()) {
            ++frames;
            if (frames == 1) {
                EXPECT_EQ(in.word(kExitArmed), 1u);
            }
            ASSERT_LT(frames, 1000);
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(in.m.cpu.next_pc, bios_test::kReturn);
        EXPECT_EQ(in.m.cpu.gpr[2], 0u);
        EXPECT_EQ(in.m.cpu.cop0[PSX_COP0_SR] & 0x401, c.sr_after);
    }
}

// A driver in state 15 counts as found but stuck: the report is marked done once, the exit never
// arms and the intro goes on.
TEST(BiosShellIntro, StuckDriverNeverArmsTheExit) {
    Intro in;
    for (int f = 0; f < 60; ++f) ASSERT_TRUE(in.frame());
    in.put(kCdState, 15);
    for (int f = 0; f < 300; ++f) ASSERT_TRUE(in.frame()) << f;
    EXPECT_EQ(in.word(0x80044DA4), 1u) << "report done";
    EXPECT_EQ(in.word(kExitArmed), 0u);
    EXPECT_EQ(in.word(kExitFrames), 0u);
}

// The real devices reset and the intro's code, kernel and call vectors in RAM, ready to call.
void start_intro_on_devices(Machine& m) {
    psx_cycles_set_devices(nullptr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    dma_init();
    gpu_init();
    cdrom_init("");
    spu_init();
    psx_irq_set_cause_ptr(&m.cpu.cop0[13]);
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
    std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
    m.load_ram_program(0x800000A0, std::vector<uint8_t>(m.rom() + 0x6960, m.rom() + 0x6990));
    m.cpu.gpr[29] = 0x801FFF00;
    m.max_hops = 4000000;
}

// On the real devices (GPU status, root counter 1, the DMA channels and the CD-ROM controller read
// through the device service) the intro's frames are the same with the device horizon cache on and
// off, so with the status polls answered ahead of the devices and with every poll caught up: every
// value read, the cycle at each frame wait, RAM, VRAM, I_STAT, the counters, the frame position and
// the runtime's counts of accesses, polls and VBlanks (the device services themselves are fewer).
TEST(BiosShellIntro, FramesAreTheSameWithTheHorizonCacheOnAndOff) {
    struct Run {
        std::vector<bios_test::BusAccess> reads;
        std::vector<uint64_t> frame_cycles;
        std::vector<uint8_t> ram;
        std::vector<uint16_t> vram;
        uint32_t i_stat = 0, since_vblank = 0, gpu_status = 0;
        uint64_t accesses = 0, polls = 0, vblanks = 0, boundary_samples = 0;  // the runtime's counts
        uint16_t counts[3] = {}, targets[3] = {};
        uint32_t modes[3] = {}, toggles[3] = {}, remainders[3] = {};
    };
    Run runs[2];
    guest_test::run_with_horizon_cache_on_and_off(
        [&](int cached) {
            Machine m;
            start_intro_on_devices(m);
            const uint32_t wait = symbol("sh_frame_wait");
            Run& r = runs[cached];
            const uint64_t accesses = g_mmio_access_count, polls = g_mmio_pure_read_count;
            ASSERT_TRUE(m.call(symbol("sh_intro"), {{4, 1}, {5, 0x80033B5C}}, wait));
            for (int f = 0; f < 4; ++f) {
                ASSERT_TRUE(m.run(wait, symbol("sh_gpu_clear"))) << f;
                ASSERT_TRUE(m.run(symbol("sh_gpu_clear"), wait)) << f;
                r.frame_cycles.push_back(psx_get_cycle_count());
            }
            for (const auto& a : m.log)
                if (a.kind == 'r' && a.phys >= 0x1F801000 && a.phys < 0x1F803000) r.reads.push_back(a);
            r.ram.assign(m.ram(), m.ram() + 0x200000);
            r.vram.assign(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
            r.i_stat = i_stat;
            r.since_vblank = interrupts_get_cycles_since_vblank();
            r.gpu_status = gpu_read_gpustat();
            timers_get_snapshot(r.counts, r.modes, r.targets, r.toggles, r.remainders);
            r.accesses = g_mmio_access_count - accesses;
            r.polls = g_mmio_pure_read_count - polls;
            PsxInterruptStats stats{};
            interrupts_get_stats(&stats);
            r.vblanks = stats.vblank_raises;
            r.boundary_samples = stats.spu_services_at_boundary;
        },
        true, true);
    const Run &on = runs[1], &off = runs[0];
    ASSERT_GT(on.reads.size(), 10000u) << "the frame wait polls";
    ASSERT_EQ(on.reads.size(), off.reads.size());
    for (size_t i = 0; i < on.reads.size(); ++i) {
        ASSERT_EQ(on.reads[i].phys, off.reads[i].phys) << i;
        ASSERT_EQ(on.reads[i].value, off.reads[i].value) << i << " at 0x" << std::hex << on.reads[i].phys;
    }
    EXPECT_EQ(on.frame_cycles, off.frame_cycles);
    EXPECT_TRUE(on.ram == off.ram);
    EXPECT_TRUE(on.vram == off.vram);
    EXPECT_EQ(on.i_stat, off.i_stat);
    EXPECT_EQ(on.since_vblank, off.since_vblank);
    EXPECT_EQ(on.gpu_status, off.gpu_status);
    EXPECT_EQ(on.accesses, off.accesses);
    EXPECT_EQ(on.polls, off.polls);
    EXPECT_EQ(on.vblanks, off.vblanks);
    EXPECT_EQ(on.boundary_samples, off.boundary_samples);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(on.counts[i], off.counts[i]) << i;
        EXPECT_EQ(on.modes[i], off.modes[i]) << i;
        EXPECT_EQ(on.remainders[i], off.remainders[i]) << i;
    }
}

// The intro generated against interpreted, on the real devices from one start: the kernel's
// services and the file layer set up as the boot does them (the console on the debug port), then
// the intro run by its generated code, and again with the shell and the kernel in the interpreter
// (the ROM's routines, which the interpreter does not run, stay generated). Both draw the same
// frames (every GP0 and GP1 word of each frame, the failure report on the expansion port) and print
// the same debug-port text: its first second, the spin and the outline pulse, the failure scene
// and its way back, then the boot file found and the exit, whose four-second countdown is stepped
// from scene to scene. The runs' cycle counts differ, so nothing read from the clock (the music's
// counter) is compared.
TEST(IntroParity, FramesAndDebugTextMatchTheInterpreter) {
    struct Run {
        std::vector<std::vector<uint32_t>> frames;
        std::string text;
        uint32_t v0 = 0, sp = 0, sr = 0, next_pc = 0;
        uint64_t interpreted = 0;  // instructions the interpreter ran
    };
    Run runs[2];
    for (const bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "interpreted" : "generated");
        std::unique_ptr<bios_test::KernelBlessOff> off;
        if (interpreted) off = std::make_unique<bios_test::KernelBlessOff>();
        Machine m;
        start_intro_on_devices(m);
        bios_test::boot_set_up(m);
        m.record_accesses();
        bios_test::start_files(m);
        dirty_ram_mark_executable_range(0x30000, 0x13D44);
        m.interpret_ram = interpreted;
        Run& r = runs[interpreted];
        const uint64_t insns = g_dirty_ram_insns_run;
        const uint32_t wait = symbol("sh_frame_wait"), clear = symbol("sh_gpu_clear");
        ASSERT_TRUE(m.call(symbol("sh_intro"), {{4, 1}, {5, 0x80033B5C}}, wait));
        for (int f = 0;; ++f) {
            ASSERT_LT(f, 100);
            if (f == 55) m.set_ram_word(kCdErrors, 10);
            if (f == 57) m.set_ram_word(kCdErrors, 0);
            if (f == 58) m.set_ram_word(kCdState, 14);
            // The countdown's next steps: scene 3 and the outro, scene 4, the return.
            const uint32_t counted = m.ram_word(kExitFrames);
            if (counted == 1 || counted == 51 || counted == 101) m.set_ram_word(kExitFrames, counted == 101 ? 200 : counted + 49);
            r.text += m.debug_port_text();
            m.log.clear();
            const bool drawn = m.run(wait, clear) && m.run(clear, wait);
            std::vector<uint32_t> words;
            for (const auto& a : m.log)
                if (a.kind == 'w' && (a.phys == 0x1F801810 || a.phys == 0x1F801814 || a.phys == 0x1F802084))
                    words.push_back(a.value);
            r.frames.push_back(words);
            if (!drawn) break;
        }
        r.text += m.debug_port_text();
        r.v0 = m.cpu.gpr[2], r.sp = m.cpu.gpr[29], r.sr = m.cpu.cop0[PSX_COP0_SR], r.next_pc = m.cpu.next_pc;
        r.interpreted = g_dirty_ram_insns_run - insns;
    }
    const Run &gen = runs[0], &interp = runs[1];
    EXPECT_EQ(gen.next_pc, bios_test::kReturn) << "the intro returned";
    EXPECT_EQ(gen.v0, 0u);
    EXPECT_NE(gen.text.find("VesBIOS shell: "), std::string::npos) << gen.text;
    EXPECT_GT(interp.interpreted, 20 * gen.interpreted + 1000000) << "the interpreter ran the shell";
    ASSERT_EQ(gen.frames.size(), interp.frames.size());
    for (size_t f = 0; f < gen.frames.size(); ++f) EXPECT_EQ(gen.frames[f], interp.frames[f]) << "frame " << f;
    EXPECT_EQ(gen.text, interp.text);
    EXPECT_EQ(interp.next_pc, gen.next_pc);
    EXPECT_EQ(interp.v0, gen.v0);
    EXPECT_EQ(interp.sp, gen.sp);
    EXPECT_EQ(interp.sr, gen.sr);
}

// The intro's music on the real devices, its first two seconds: the SPU's output ring and its
// state are the same whether a block steps every voice or only those that can change (the tune
// plays four of the 24).
TEST(BiosShellIntro, MusicIsTheSameWithTheVoiceSkipOnAndOff) {
    struct Run {
        std::vector<int16_t> out;
        std::vector<uint8_t> state;
    };
    Run runs[2];
    for (int skip = 0; skip < 2; ++skip) {
        spu_voice_skip_set(skip);
        Machine m;
        start_intro_on_devices(m);
        const uint32_t wait = symbol("sh_frame_wait");
        Run& r = runs[skip];
        ASSERT_TRUE(m.call(symbol("sh_intro"), {{4, 1}, {5, 0x80033B5C}}, wait));
        std::vector<int16_t> chunk(2 * kSpuOutRingFrames);
        for (int f = 0; f < 120; ++f) {
            ASSERT_TRUE(m.run(wait, symbol("sh_gpu_clear"))) << f;
            ASSERT_TRUE(m.run(symbol("sh_gpu_clear"), wait)) << f;
            m.log.clear();
            spu_catch_up();
            const uint32_t got = spu_output_pop(chunk.data(), kSpuOutRingFrames);
            r.out.insert(r.out.end(), chunk.begin(), chunk.begin() + 2 * got);
        }
        r.state.resize(spu_snapshot_bytes());
        spu_snapshot_write(r.state.data(), uint32_t(r.state.size()));
    }
    spu_voice_skip_set(1);
    const Run &on = runs[1], &off = runs[0];
    ASSERT_GT(on.out.size(), 2u * 44100);
    EXPECT_GT(std::count_if(on.out.begin(), on.out.end(), [](int16_t s) { return s != 0; }), 44100) << "the tune plays";
    EXPECT_TRUE(on.out == off.out);
    EXPECT_TRUE(on.state == off.state);
}

}  // namespace

// The tests here each build a machine and hook the interrupt controller to its cause register; a
// machine that ends must take that hook with it, or the next test's VBlank clears bit 10 of
// whatever took its place (a saved register on the stack, which crashed a shuffled run).
TEST(BiosMachine, AnInterruptAfterItsEndWritesNothingWhereItWas) {
    alignas(Machine) static unsigned char place[sizeof(Machine)];
    Machine* m = new (place) Machine();
    psx_irq_set_cause_ptr(&m->cpu.cop0[13]);
    m->~Machine();
    std::memset(place, 0, sizeof place);
    const uint32_t mask = i_mask, stat = i_stat;
    i_mask = 1u;  // VBlank enabled: raising it sets the cause register's IP2 bit
    psx_irq_raise(0, 0);
    i_mask = mask;
    i_stat = stat;
    EXPECT_TRUE(std::all_of(place, place + sizeof place, [](unsigned char b) { return b == 0; }));
}
