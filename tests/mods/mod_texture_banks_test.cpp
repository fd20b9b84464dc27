// Texture banks for mods: definitions and their limits, forgetting ranges, the resolver, texture
// packet arenas, the bank a packet names and its precision tail, batching and the session reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/mods/mod_texture.h"
#include "tests/support/test_files.h"

namespace {

// Drives the texture bank store through its public calls and checks what it accepts, refuses and
// forgets. The store, its arenas, its resolver and its batching switch outlive a single test, so
// the fixture resets the session around each one. Pictures are runs of rising pixel values, which
// lets a test tell two banks apart by their seed. Packets are built as word arrays, while
// precision tails are written into emulated memory, because the precision lookup is given only an
// address.
std::vector<uint16_t> picture(uint32_t width, uint32_t height, uint16_t seed) {
    std::vector<uint16_t> p(size_t(width) * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint16_t(seed + i);
    return p;
}

class ModTextureBanks : public ::testing::Test {
protected:
    // Memory is set up once for the whole suite, with a zero-filled BIOS image of 512 KiB; the
    // single tests only reset sessions on top of it.
    static void SetUpTestSuite() {
        TempDir d;
        memory_init(d.write("bios.bin", std::string(512 * 1024, '\0')).c_str());
    }
    // A reset can be refused, and a fatal failure here keeps the test body from running on state
    // left by another test.
    void SetUp() override {
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    }
    void TearDown() override { mod_texture_banks_reset_session(); }

    // A lookup with a null output answers null even for a defined bank, so this passes two real
    // outputs whatever the caller wants. They start at -1 so that a size of 0 must have been
    // written by the lookup.
    static const uint16_t* pixels(uint32_t bank, int32_t* w = nullptr, int32_t* h = nullptr) {
        int32_t ww = -1, hh = -1;
        const uint16_t* p = mod_texture_bank_pixels(bank, &ww, &hh);
        if (w) *w = ww;
        if (h) *h = hh;
        return p;
    }
    // A shaded textured triangle (GP0 0x36) naming `bank` in its colour words' top bytes.
    static std::vector<uint32_t> packet(uint32_t bank) {
        std::vector<uint32_t> w(9, 0);
        w[0] = 0x36808080;
        // The bank number is split over two colour words, low byte first: 0x1234 gives 0x34808080
        // here and 0x12808080 in word 6. Word 0 has no room for it, as its top byte is the
        // command.
        w[3] = (bank & 0xFF) << 24 | 0x808080;
        w[6] = (bank >> 8 & 0xFF) << 24 | 0x808080;
        return w;
    }
    static void store_float(uint32_t address, float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        psx_host_write_word(address, w);
    }
    // Writes a precision tail behind the packet at `at`.
    static void write_tail(uint32_t at, const float values[9]) {
        // The nine packet words take 36 bytes, so the tag sits at +36 and the floats at +40 to
        // +72, three depths and then six positions. Packet and tail together end at +76.
        psx_host_write_word(at + 36, 0x48545031);
        for (uint32_t i = 0; i < 9; ++i) store_float(at + 40 + 4 * i, values[i]);
    }
};

TEST_F(ModTextureBanks, DefinitionsTakeTheLow16BitsAndAreNeverRedefined) {
    const std::vector<uint16_t> a = picture(4, 2, 100), b = picture(4, 2, 200);
    EXPECT_EQ(psx_mod_define_texture_bank(0x10000, 4, 2, a.data()), 0) << "low 16 bits 0";
    ASSERT_EQ(psx_mod_define_texture_bank(0x10001, 4, 2, a.data()), 1);
    int32_t w, h;
    const uint16_t* got = pixels(1, &w, &h);
    ASSERT_NE(got, nullptr) << "0x10001 is bank 1";
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint16_t>(got, got + 8), a);
    EXPECT_NE(got, a.data()) << "the pixels are copied";

    EXPECT_EQ(psx_mod_define_texture_bank(1, 4, 2, a.data()), 1) << "the same picture again";
    EXPECT_EQ(psx_mod_define_texture_bank(1, 4, 2, b.data()), 0) << "another byte";
    // 2x4 has the same eight pixels as 4x2, so only a comparison of the sizes can refuse it.
    EXPECT_EQ(psx_mod_define_texture_bank(1, 2, 4, a.data()), 0) << "another size";
    EXPECT_EQ(pixels(1)[0], a[0]) << "the old picture stays";

    // 1025 pixels cover the largest non-null case, so a picture is refused for its size and not
    // for want of data. The limits are 1024 wide and 512 high.
    const std::vector<uint16_t> big = picture(1025, 1, 0);
    struct Case {
        uint32_t width, height;
        const uint16_t* data;
        int expected;
    } cases[] = {
        {0, 1, big.data(), 0}, {1025, 1, big.data(), 0}, {1, 0, big.data(), 0},
        {1, 513, big.data(), 0}, {4, 2, nullptr, 0},     {1024, 1, big.data(), 1},
        {1, 512, big.data(), 1},
    };
    // Each case gets a bank of its own. In a bank already filled, the answer would come from the
    // comparison with the old picture instead of from the limits.
    uint32_t bank = 10;
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_define_texture_bank(bank, c.width, c.height, c.data), c.expected) << c.width << "x" << c.height;
        EXPECT_EQ(pixels(bank) != nullptr, c.expected == 1) << c.width << "x" << c.height;
        ++bank;
    }
    int32_t zw = -1, zh = -1;
    EXPECT_EQ(mod_texture_bank_pixels(0x10000, &zw, &zh), nullptr) << "bank 0";
    EXPECT_EQ(mod_texture_bank_pixels(1, nullptr, &zh), nullptr) << "a null output";
    EXPECT_EQ(pixels(2, &zw, &zh), nullptr) << "an empty slot";
    EXPECT_EQ(zw, 0);
    EXPECT_EQ(zh, 0);
}

TEST_F(ModTextureBanks, TheStoreHoldsAtMost256MiBAndForgettingFreesIt) {
    const std::vector<uint16_t> full = picture(1024, 512, 7);  // 1 MiB a bank
    // 1024 x 512 pixels of 2 bytes are 1,048,576 bytes, so 256 banks fill the store to the last
    // byte and even a 2-byte picture is then too much.
    for (uint32_t bank = 1; bank <= 256; ++bank)
        ASSERT_EQ(psx_mod_define_texture_bank(bank, 1024, 512, full.data()), 1) << bank;
    const std::vector<uint16_t> one = picture(1, 1, 1);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1, 1, one.data()), 0) << "one pixel past the limit";

    // Unlike a definition, forgetting does not cut the number to 16 bits: 0x10000 is refused. So
    // is a range that runs past the last bank, as 0xFFFF with a count of 2 does.
    struct Case {
        uint32_t first, count;
        int expected;
    } refused[] = {{0, 1, 0}, {0x10000, 1, 0}, {5, 0, 0}, {0xFFFF, 2, 0}};
    for (const Case& c : refused) EXPECT_EQ(psx_mod_forget_texture_bank_range(c.first, c.count), c.expected) << c.first;
    EXPECT_NE(pixels(5), nullptr) << "refusals forget nothing";

    // The second argument is a count, so this covers 200 to 256: 200 + 57 = 257 is the first bank
    // outside.
    ASSERT_EQ(psx_mod_forget_texture_bank_range(200, 57), 1);
    EXPECT_EQ(pixels(200), nullptr);
    EXPECT_EQ(pixels(256), nullptr);
    EXPECT_NE(pixels(199), nullptr);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1, 1, one.data()), 1) << "room again";
    ASSERT_EQ(psx_mod_define_texture_bank(0xFFFF, 1, 1, one.data()), 1);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0xFFFF, 1), 1) << "the last bank";
    EXPECT_EQ(pixels(0xFFFF), nullptr);
}

// The resolvers below are lambdas without captures, so they report through these two variables.
// Each test that reads s_asked clears it first.
std::vector<uint32_t> s_asked;
int s_nested_answer = 1;

TEST_F(ModTextureBanks, TheResolverFillsEmptySlotsAndIsNotReentered) {
    s_asked.clear();
    psx_mod_set_texture_bank_resolver([](uint32_t bank) {
        s_asked.push_back(bank);
        int32_t w, h;
        // Nested lookups of empty slots answer null without asking again; the store may not be
        // forgotten or reset meanwhile.
        s_nested_answer = mod_texture_bank_pixels(bank + 1, &w, &h) == nullptr &&
                          psx_mod_forget_texture_bank_range(1, 10) == 0 && mod_texture_banks_reset_session() == 0;
        // Defining a bank is allowed from inside the resolver, and it is the way a resolver
        // answers. Other numbers are left undefined, which makes their lookup answer null.
        if (bank == 3) {
            const std::vector<uint16_t> p = picture(2, 2, 30);
            psx_mod_define_texture_bank(bank, 2, 2, p.data());
        }
    });
    int32_t w = -1, h = -1;
    const uint16_t* p = mod_texture_bank_pixels(0x10003, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 33);
    EXPECT_EQ(w, 2);
    // The nested lookup of bank 4 left no entry; had it called the resolver, the list would be 3,
    // 4.
    EXPECT_EQ(s_asked, std::vector<uint32_t>{3}) << "the resolver gets the 16-bit number";
    EXPECT_EQ(s_nested_answer, 1);
    EXPECT_NE(pixels(3), nullptr);
    EXPECT_EQ(s_asked.size(), 1u) << "a defined bank asks no more";
    EXPECT_EQ(pixels(7), nullptr) << "the resolver left it empty";
    EXPECT_EQ(s_asked, (std::vector<uint32_t>{3, 7}));
    psx_mod_set_texture_bank_resolver(nullptr);
    EXPECT_EQ(pixels(8), nullptr);
    EXPECT_EQ(s_asked.size(), 2u) << "no resolver";
}

TEST_F(ModTextureBanks, AResolverThatThrowsIsAskedAgainLater) {
    s_asked.clear();
    psx_mod_set_texture_bank_resolver([](uint32_t bank) {
        s_asked.push_back(bank);
        throw std::runtime_error("no such picture");
    });
    int32_t w, h;
    EXPECT_THROW(mod_texture_bank_pixels(5, &w, &h), std::runtime_error);
    // The exception passes through the lookup to the caller. If the mark that guards against
    // nesting stayed set, this second lookup would answer null without asking, and the forget
    // below would be refused.
    EXPECT_THROW(mod_texture_bank_pixels(6, &w, &h), std::runtime_error) << "the resolver is not left running";
    EXPECT_EQ(s_asked, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 10), 1);
}

TEST_F(ModTextureBanks, APacketNamesItsBankOnlyInsideAnArena) {
    // 36 bytes of packet and 4 of tag make 40, the smallest arena that is granted.
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u) << "shorter than a packet and its tag";
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(100, 4);
    ASSERT_NE(arena, 0u);
    const std::vector<uint32_t> words = packet(0x1234);
    // The last position is 36 bytes before the arena's end; any segment of the address will do.
    EXPECT_EQ(mod_texture_packet_bank(arena + 64, words.data(), 9), 0x1234u);
    EXPECT_EQ(mod_texture_packet_bank((arena + 64) & 0x1FFFFFFF, words.data(), 9), 0x1234u);
    EXPECT_EQ(mod_texture_packet_bank(arena + 65, words.data(), 9), 0u) << "one byte further";
    EXPECT_EQ(mod_texture_packet_bank(arena - 4, words.data(), 9), 0u) << "before the arena";
    EXPECT_EQ(mod_texture_packet_bank(arena, words.data(), 8), 0u) << "not nine words";
    EXPECT_EQ(mod_texture_packet_bank(arena, nullptr, 9), 0u);
    // Words 3 and 6 still hold the bank bytes in each case, so the answer depends on the command
    // alone. 0x34 to 0x37 are the shaded textured triangles; 0x30 has no texture and 0x3C is a
    // quad.
    for (uint32_t cmd : {0x34u, 0x35u, 0x37u, 0x30u, 0x3Cu}) {
        std::vector<uint32_t> w = words;
        w[0] = cmd << 24 | 0x808080;
        EXPECT_EQ(mod_texture_packet_bank(arena, w.data(), 9), cmd >= 0x34 && cmd <= 0x37 ? 0x1234u : 0u) << cmd;
    }

    // The arena of 100 bytes above counts as the first of 16, so fifteen more use up the slots.
    for (int i = 1; i < 16; ++i) ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 0), 0u) << i;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 0), 0u) << "a 17th arena";
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    EXPECT_EQ(mod_texture_packet_bank(arena, words.data(), 9), 0u) << "the reset forgets the arenas";
    EXPECT_NE(psx_mod_alloc_texture_packet_memory(40, 0), 0u);
}

TEST_F(ModTextureBanks, APrecisionTailCountsOnlyWhenEveryValueIsInRange) {
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(arena, 0u);
    // The values include the limits that still count: a depth of 1 and positions of -2048 and
    // 2048. A position may be 0, a depth may not.
    const float good[9] = {0.5f, 1.0f, 0.25f, -2048.0f, 2048.0f, 10.5f, -3.0f, 0.0f, 100.0f};
    write_tail(arena, good);
    float depths[3], positions[6];
    ASSERT_EQ(mod_texture_packet_precision(arena, depths, positions), 1);
    EXPECT_EQ(std::vector<float>(depths, depths + 3), std::vector<float>(good, good + 3));
    EXPECT_EQ(std::vector<float>(positions, positions + 6), std::vector<float>(good + 3, good + 9));
    // The last position is 76 bytes before the arena's end; one word further the tail leaves it.
    write_tail(arena + 4, good);
    EXPECT_EQ(mod_texture_packet_precision(arena + 4, depths, positions), 1) << "the last position";
    write_tail(arena + 8, good);
    EXPECT_EQ(mod_texture_packet_precision(arena + 8, depths, positions), 0) << "the tail leaves the arena";

    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // Indexes 0 to 2 are depths and 3 to 8 positions. NaN needs its own cases because every
    // ordered comparison with it is false, so a check that only looks for values below or above
    // the limits would let it through.
    struct Case {
        int index;
        float value;
    } bad[] = {{3, 4096.0f}, {0, 0.0f}, {2, 1.5f}, {1, -0.5f}, {8, -2049.0f}, {4, inf}, {5, nan}, {0, nan}};
    for (const Case& c : bad) {
        float values[9];
        std::memcpy(values, good, sizeof values);
        values[c.index] = c.value;
        // The whole tail is written again for each case, so the bad value of the case before is
        // gone and one value alone decides.
        write_tail(arena, values);
        EXPECT_EQ(mod_texture_packet_precision(arena, depths, positions), 0) << c.index << " " << c.value;
    }
    write_tail(arena, good);
    psx_host_write_word(arena + 36, 0x48545032);
    EXPECT_EQ(mod_texture_packet_precision(arena, depths, positions), 0) << "another tag";

    // Packet and tail end at byte 76 and would fit, yet 79 bytes are refused where the arena of 80
    // above was accepted.
    const uint32_t small = psx_mod_alloc_texture_packet_memory(79, 4);
    ASSERT_NE(small, 0u);
    write_tail(small, good);
    EXPECT_EQ(mod_texture_packet_precision(small, depths, positions), 0) << "an arena of 79 bytes holds no tail";
}

TEST_F(ModTextureBanks, BatchingNeedsTheSwitchABankNoMaskCheckAndMode013) {
    struct Case {
        int selected, mask;
        uint32_t mode;
        int expected;
    } cases[] = {{1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 2, 0}, {1, 0, 3, 1}, {1, 0, 4, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}};
    // This loop has to run before the switch is set. It shows that batching is off after a reset,
    // even for the combinations that qualify later.
    for (const Case& c : cases) EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask, c.mode), 0) << "switch off";
    psx_mod_set_texture_bank_batching(7);
    for (const Case& c : cases)
        EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask, c.mode), c.expected) << c.selected << c.mask << c.mode;
}

TEST_F(ModTextureBanks, SessionsKeepTheStoreUnlessReset) {
    const std::vector<uint16_t> p = picture(2, 2, 1);
    ASSERT_EQ(psx_mod_define_texture_bank(4, 2, 2, p.data()), 1);
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(40, 4);
    const std::vector<uint32_t> words = packet(4);
    psx_mod_set_texture_bank_batching(1);
    psx_mod_set_texture_bank_resolver([](uint32_t) {});

    EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
    EXPECT_NE(pixels(4), nullptr);
    EXPECT_EQ(mod_texture_packet_bank(arena, words.data(), 9), 4u);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 1);

    g_psx_render_pass_active = 1;
    // EXPECT and not ASSERT: the test must go on to the next line and clear the global flag, or
    // the session start with a reset further down would be refused too.
    EXPECT_EQ(mod_texture_banks_begin_session(1), 0) << "not during a render pass";
    g_psx_render_pass_active = 0;
    EXPECT_NE(pixels(4), nullptr);

    EXPECT_EQ(mod_texture_banks_begin_session(1), 1);
    // The resolver set above defines nothing, so a lookup that still asked it would find the slot
    // empty as well.
    EXPECT_EQ(pixels(4), nullptr);
    EXPECT_EQ(mod_texture_packet_bank(arena, words.data(), 9), 0u);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    // The store's byte count starts again from zero: a full store fits.
    const std::vector<uint16_t> full = picture(1024, 512, 0);
    // Bank 4 held 8 bytes before the reset. Were they still counted, the 256th bank would go over
    // the limit.
    for (uint32_t bank = 1; bank <= 256; ++bank) ASSERT_EQ(psx_mod_define_texture_bank(bank, 1024, 512, full.data()), 1);
}

}  // namespace
