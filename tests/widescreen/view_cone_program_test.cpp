// A guest program that culls against its camera's field of view, run through the interpreter with
// the angle and aspect-cone tables of a game.toml snippet: at 16:9 in scaled mode its half-angle and
// its object queue are what a host-side model of the widened rules gives; at 4:3 they are the game's
// own.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/gpu/gpu.h"
#include "runtime/host/game_sites_push.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/widescreen/ws_fixture.h"

using namespace mips;

namespace {

constexpr uint32_t kOut = 0x80100000;
constexpr uint32_t kObjects = kOut + 0x100, kQueue = kOut + 0x200, kCount = kOut + 0x300, kForward = kOut + 0x310;
constexpr int kCapacity = 6, kReserve = 2;
constexpr int32_t kCos = 724;  // 45 degrees in Q10

struct Object {
    int16_t x, side, height;
};
// The sixth object lies beside the cone within the widened side band but too high: the vertical
// extent is not widened.
const Object kScene[8] = {{1000, 500, 0},  {1000, 1100, 0}, {1000, 1500, 0}, {800, 700, 0},
                          {1000, 1400, 0}, {1000, 1300, 1200}, {500, 100, 0}, {-400, 0, 0}};
constexpr int kGuard = 40;  // the widened cone's outer band, where the queue must have room

struct Outcome {
    uint32_t angle;
    std::vector<uint32_t> queue;
};

// The rules the tables ask for, written out: the game queues an object inside its 45-degree cone;
// with a margin m (320 scale, guard band g included) an object it rejects is kept when it lies in
// front within the cone whose side extent is (160 + m - g) / 160 wider, or within the one (160 + m)
// / 160 wider while the queue has room beyond the reserve.
Outcome model(int32_t m, int32_t g) {
    Outcome r;
    const double turn = 2 * 3.14159265358979323846;
    r.angle = m > 0 ? uint32_t(std::lround(std::atan((160.0 + m) / 160 * std::tan(512 * turn / 4096)) * 4096 / turn)) : 512;
    for (int i = 0; i < 8; ++i) {
        const Object& o = kScene[i];
        const uint32_t address = kObjects + 16 * uint32_t(i);
        bool keep = o.x - std::abs(o.side) >= 0;
        if (!keep && m > 0 && o.x > 0) {
            const double q = kCos / 1024.0, half = o.x * std::sqrt((1 - q * q) / (q * q));
            const bool ahead = std::abs(o.height) <= half;
            const bool visible = ahead && (160.0 + m - g) / 160 * half >= std::abs(o.side);
            const bool guard = ahead && (160.0 + m) / 160 * half >= std::abs(o.side);
            keep = visible || (guard && int(r.queue.size()) < kCapacity - kReserve);
        }
        if (keep) r.queue.push_back(address);
    }
    return r;
}

class ViewConeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ws_test::clear_engine();
        gpu_init();
        gpu_write_gp1(0x03000000);  // a 320 x 240 display
        gpu_write_gp1(0x08000001);
        gpu_write_gp1(0x06000000 | 0x260 | (0xC60 << 12));
        gpu_write_gp1(0x07000000 | 16 | (256 << 10));
        ASSERT_TRUE(machine.load_file(GUEST_WS_VIEW_CONE_BIN));
    }
    void TearDown() override {
        ws_test::clear_engine();
        gpu_init();
    }

    std::string site(uint32_t word) {
        uint32_t found = 0;
        for (uint32_t a = guest_test::kGuestLoadAddress; a < guest_test::kGuestLoadAddress + 0x200; a += 4) {
            if (machine.read_word(a) == word) found = a;
        }
        EXPECT_NE(found, 0u) << std::hex << word;
        return hex(found);
    }
    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "'%08X'", v);
        return text;
    }

    void install_tables() {
        const uint32_t angle = addiu(t0, zero, 512), cone = slti(t1, t3, 0);
        VessikV4::push_game_site_tables(ws_test::config_of(
            "[[widescreen.cull.angle]]\naddress = " + site(angle) + "\nexpected = " + hex(angle) +
            "\n[widescreen.cull.aspect_cone]\nforward_addr = " + hex(kForward) +
            "\nobject_type_offset = 8\nobject_reg = 5\nx_reg = 6\nz_reg = 7\ny_reg = 12\nqueue_reserve = 2\n"
            "queue_count_addrs = [" + hex(kCount) + ", " + hex(kCount + 2) + ", " + hex(kCount + 4) +
            "]\nqueue_capacities = [6, 6, 6]\nqueue_type_masks = ['00000004', '00000000', '00000000']\n"
            "[[widescreen.cull.aspect_cone.sites]]\naddress = " + site(cone) + "\nexpected = " + hex(cone) +
            "\ncosine_threshold = 724\n"));
        gpu_ws_set_full_2d(1);  // the scene is gameplay: widening applies
    }

    Outcome run_program() {
        for (int i = 0; i < 8; ++i) {
            const Object& o = kScene[i];
            const uint32_t a = kObjects + 16 * uint32_t(i);
            machine.write_word(a, uint16_t(o.x) | uint32_t(uint16_t(o.side)) << 16);
            machine.write_word(a + 4, uint16_t(o.height));
            machine.write_word(a + 8, 2);  // type 2: the first queue
        }
        machine.write_word(kForward, 4096);  // looking along +x
        machine.write_word(kForward + 4, 0);
        machine.run(guest_test::kGuestLoadAddress, kOut);
        Outcome r{machine.read_word(kOut), {}};
        const uint32_t n = machine.read_word(kOut + 4);
        EXPECT_EQ(n, machine.read_word(kCount) & 0xFFFF);
        for (uint32_t i = 0; i < n && i < 8; ++i) r.queue.push_back(machine.read_word(kQueue + 4 * i));
        return r;
    }

    guest_test::GuestMachine machine;
};

TEST_F(ViewConeProgram, WidenedAtSixteenNineAndTheGamesOwnAtFourThree) {
    const Outcome game = run_program();
    EXPECT_EQ(game.angle, 512u);
    EXPECT_EQ(game.queue, model(0, 0).queue);
    ASSERT_EQ(game.queue.size(), 3u) << "the three objects inside the game's own cone";

    install_tables();
    const Outcome four_three = run_program();
    EXPECT_EQ(four_three.angle, game.angle);
    EXPECT_EQ(four_three.queue, game.queue);

    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_cull_guard_pixels(kGuard);
    ASSERT_EQ(psx_ws_x_margin_320(), 53 + kGuard);
    const Outcome wide = run_program();
    const Outcome want = model(53 + kGuard, kGuard);
    EXPECT_EQ(wide.angle, want.angle);
    EXPECT_GT(wide.angle, 604u);
    EXPECT_EQ(wide.queue, want.queue);
    // One more object visible beside the cone and one in the guard band until the reserve stops the
    // next; the one too high stays out.
    EXPECT_EQ(wide.queue, (std::vector<uint32_t>{kObjects, kObjects + 16, kObjects + 32, kObjects + 48, kObjects + 96}));

    gpu_ws_configure(4, 3, 0, 0, 0);
    const Outcome back = run_program();
    EXPECT_EQ(back.angle, game.angle);
    EXPECT_EQ(back.queue, game.queue);
}

}  // namespace
