// A guest program run through the interpreter with the site tables of a game.toml snippet: the
// listed instructions give the widened results, and a mod's immediate selection replaces the listed
// immediates, while the same program without the tables (or without a selection) computes the
// game's own values.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "runtime/host/game_sites_push.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/mod_immediate.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/widescreen/ws_fixture.h"

using namespace mips;

namespace {

constexpr uint32_t kOut = 0x80100000; // the program's result words
constexpr uint32_t kMargin = 20;

struct Results {
    uint32_t slti, fell_through, clip_x, imm, delay_imm;
};

class SiteProgram : public ::testing::Test {
protected:
    void SetUp() override {
        clear();
        ASSERT_TRUE(machine.load_file(GUEST_WS_INTERP_SITES_BIN));
    }
    void TearDown() override { clear(); }

    static void clear() {
        ws_test::clear_engine();
        psx_mod_immediate_reset();
        psx_mod_immediate_set_sites(nullptr, 0);
    }

    Results run() {
        const uint32_t delay_imm = machine.run(guest_test::kGuestLoadAddress, kOut);
        return {machine.read_word(kOut), machine.read_word(kOut + 4), machine.read_word(kOut + 8),
                machine.read_word(kOut + 12), delay_imm};
    }

    // The address of the one instruction `word` in the loaded program, as game.toml writes it.
    std::string site(uint32_t word) {
        uint32_t found = 0;
        int count = 0;
        for (uint32_t a = guest_test::kGuestLoadAddress; a < guest_test::kGuestLoadAddress + 0x400; a += 4) {
            if (machine.read_word(a) == word) {
                found = a;
                ++count;
            }
        }
        EXPECT_EQ(count, 1) << std::hex << word;
        char text[16];
        std::snprintf(text, sizeof text, "'%08X'", found);
        return text;
    }

    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "'%08X'", v);
        return text;
    }

    guest_test::GuestMachine machine;
};

void expect_results(const Results& r, const Results& want, const char* label) {
    EXPECT_EQ(r.slti, want.slti) << label;
    EXPECT_EQ(r.fell_through, want.fell_through) << label;
    EXPECT_EQ(r.clip_x, want.clip_x) << label;
    EXPECT_EQ(r.imm, want.imm) << label;
    EXPECT_EQ(r.delay_imm, want.delay_imm) << label;
}

TEST_F(SiteProgram, WidescreenSitesWidenTheListedInstructions) {
    const Results game{0, 0, 0, 100, 5};
    // First without tables, so that the decode cache and the ALU short path have seen every word.
    expect_results(run(), game, "without tables");

    VessikV4::push_game_site_tables(ws_test::config_of(
        "[widescreen.cull]\nslti_sites = [" + site(slti(t1, t0, 320)) + "]\nbltz_sites = [" + site(bltz(t0, 2)) +
        "]\nclip_edge_x_load_sites = [" + site(lhu(t2, 16, a0)) + "]\n"));
    gpu_ws_set_margin_override(kMargin);
    // 330 lies within the widened width; x = -10 is on the widened screen; the left clip edge moves
    // out by the margin.
    expect_results(run(), {1, 1, static_cast<uint32_t>(-static_cast<int32_t>(kMargin)), 100, 5}, "widened");

    gpu_ws_set_margin_override(0); // the tables stay, the picture is not widened
    expect_results(run(), game, "margin 0");
}

TEST_F(SiteProgram, ModImmediateSelectionReplacesTheListedImmediates) {
    const uint32_t plain = addiu(t3, zero, 100), delay = addiu(v0, zero, 5);
    VessikV4::push_game_site_tables(ws_test::config_of(
        "[[mod_immediate.sites]]\naddress = " + site(plain) + "\nexpected = " + hex(plain) +
        "\ngroup = 3\nvalues = [7, 250]\n[[mod_immediate.sites]]\naddress = " + site(delay) + "\nexpected = " +
        hex(delay) + "\ngroup = 3\nvalues = [-2]\n"));
    const Results game{0, 0, 0, 100, 5};
    expect_results(run(), game, "no selection");

    const auto select = [](uint32_t value) {
        psx_mod_immediate_begin_session(0);
        psx_mod_immediate_begin_activation();
        EXPECT_EQ(psx_mod_set_immediate_selector(3, value), 1);
        psx_mod_immediate_end_activation();
    };
    select(1);
    expect_results(run(), {0, 0, 0, 7, static_cast<uint32_t>(-2)}, "value 1");
    // A single step (as spans and lockstep checks run) executes the selected immediate as well.
    const uint32_t plain_pc = static_cast<uint32_t>(std::stoul(site(plain).substr(1, 8), nullptr, 16));
    uint32_t seq = 0;
    machine.cpu.gpr[t3] = 0;
    EXPECT_EQ(exec_one_fetched(&machine.cpu, plain_pc, plain, &seq), 0);
    EXPECT_EQ(machine.cpu.gpr[t3], 7u);
    select(2); // the delay-slot site lists one value only: it keeps its own immediate
    expect_results(run(), {0, 0, 0, 250, 5}, "value 2");

    psx_mod_immediate_reset(); // the next session starts without selections
    expect_results(run(), game, "after reset");
}

// The rules are asked page by page. A branch on a page without sites whose delay slot is a listed
// site on the next page, and a listed branch whose delay slot lies on a page without sites, keep
// their widened results: a short path taken for the one PC must not run the other without its rule.
TEST_F(SiteProgram, SitesAcrossAPageBoundaryFromAShortBranch) {
    constexpr uint32_t kPage = 0x80011000;
    struct Case {
        const char* what;
        uint32_t at;                  // address of the first word
        std::vector<uint32_t> code;   // ends with the result in t1
        uint32_t site;                // the listed PC
        bool branch_site;             // a BLTZ site, else an SLTI site
        uint32_t game, widened;
    };
    const Case cases[] = {
        // slti t1, 330 < 320 in the delay slot of a beq on the page before.
        {"compare site in the delay slot, on the next page", kPage - 8,
         {addiu(t0, zero, 330), beq(zero, zero, 1), slti(t1, t0, 320), jr(zero), nop}, kPage, false, 0, 1},
        // bltz on x = -10 at the page's last word, its delay slot on the next page.
        {"branch site whose delay slot is on the next page", kPage - 12,
         {addiu(t0, zero, -10), addu(t1, zero, zero), bltz(t0, 2), addiu(t2, zero, 1), addiu(t1, zero, 1), jr(zero),
          nop},
         kPage - 4, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool tables : {false, true}) {
            clear();
            guest_test::GuestMachine fresh;
            machine = fresh;
            machine.load_words(c.at, c.code);
            if (tables) {
                if (c.branch_site) gpu_ws_set_branch_cull_sites(&c.site, 1, nullptr, 0, nullptr, 0);
                else gpu_ws_set_explicit_cull_sites(nullptr, 0, &c.site, 1, nullptr, 0);
                gpu_ws_set_margin_override(kMargin);
            }
            ASSERT_EQ(dirty_ram_dispatch(&machine.cpu, c.at, 0), 1);
            EXPECT_EQ(machine.cpu.gpr[t1], tables ? c.widened : c.game) << (tables ? "with the table" : "without");
        }
    }
}

} // namespace
