// vessik-game over hand-made captures: the snapshot reader's refusals, function discovery (entries
// per segment, call targets, extents over executed words only, the branch-likely refusal), the
// manifest the loader accepts with the CRCs it computes itself, and the command's report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/config/config_loader.h"
#include "tools/recompiler/code_text.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_manifest.h"
#include "tests/game_recompiler/capture_text.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/game_emit.h"
#include "tools/recompiler/game_program.h"

namespace {

using game_test::Region;

// A caller, a callee found through its JAL, and a function the loader would never validate:
//   80100000 addiu sp,sp,-8 / jal 80100020 / sw ra,0(sp) / lw ra,0(sp) / jr ra / addiu sp,sp,8
//   80100018 two data words (never executed)
//   80100020 jr ra / addiu v0,zero,5
//   80100028 beql zero,zero,+2 / nop / jr ra / nop
Region program() {
    Region r;
    r.words = {0x27BDFFF8, 0x0C040008, 0xAFBF0000, 0x8FBF0000, 0x03E00008, 0x27BD0008, 0xDEADBEEF, 0x12345678,
               0x03E00008, 0x24020005, 0x50000002, 0x00000000, 0x03E00008, 0x00000000};
    for (uint32_t i = 0; i < r.words.size(); ++i)
        if (i != 6 && i != 7) r.executed.push_back(r.load + 4 * i);
    r.entries[1] = {0x80100000, 0x80100028};
    r.entries[0] = {0x00100000};
    return r;
}

GcCapture parse(const std::string& text) {
    GcCapture c;
    std::string err;
    EXPECT_TRUE(gc_parse_capture(text, c, err)) << err;
    return c;
}

const GfFunction* find(const std::vector<GfFunction>& list, uint32_t entry) {
    for (const GfFunction& f : list)
        if (f.address(f.entry) == entry) return &f;
    return nullptr;
}

}  // namespace

TEST(GameRecompiler, RefusesDamagedSnapshotsAndFailsBadRegionsAlone) {
    struct Case {
        const char* what;
        std::string text;
        bool file_ok;           // the file as a whole is usable
        const char* message;    // in the file's error, or in the first region's
    };
    Region outside = program();
    outside.load = 0x807FFFF0;  // runs past 8 MiB
    Region stray = program();
    stray.entries[1].push_back(0x80200000);
    Region bad64 = program();
    bad64.bytes_override = "AAA*";
    const std::vector<Case> cases = {
        {"not JSON", "[{\"schema\": ", false, ""},
        {"trailing text", game_test::capture_json({program()}) + "x", false, ""},
        {"no list", "{}", false, "not a list"},
        {"bad Base64", game_test::capture_json({bad64}), false, "Base64"},
        {"region outside RAM", game_test::capture_json({outside, program()}), true, "outside guest RAM"},
        {"entry outside its region", game_test::capture_json({stray}), true, "outside its region"},
    };
    for (const Case& c : cases) {
        GcCapture capture;
        std::string err;
        const bool ok = gc_parse_capture(c.text, capture, err);
        ASSERT_EQ(ok, c.file_ok) << c.what << ": " << err;
        if (!ok) {
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
            continue;
        }
        ASSERT_FALSE(capture.regions.empty()) << c.what;
        EXPECT_NE(capture.regions[0].error.find(c.message), std::string::npos) << c.what << ": " << capture.regions[0].error;
        const std::vector<GfUnit> units = gf_discover(capture, GsSites{});
        ASSERT_FALSE(units.empty());
        EXPECT_FALSE(units[0].error.empty()) << c.what << ": the region is a failed unit";
        if (capture.regions.size() > 1) {
            EXPECT_TRUE(units.back().error.empty()) << "the good region is still read";
        }
    }
}

TEST(GameRecompiler, FindsFunctionsPerSegmentOverExecutedWords) {
    const GcCapture capture = parse(game_test::capture_json({program()}));
    const std::vector<GfUnit> units = gf_discover(capture, GsSites{});
    ASSERT_EQ(units.size(), 2u);
    const GfUnit& kuseg = units[0];
    const GfUnit& kseg0 = units[1];
    EXPECT_STREQ(kuseg.folder(), "seg-kuseg");
    EXPECT_STREQ(kseg0.folder(), "");

    // The entry, and the callee found through its JAL; the caller stops before the data words.
    for (const GfUnit* u : {&kseg0, &kuseg}) {
        const uint32_t seg = u->segment_bits();
        ASSERT_EQ(u->functions.size(), 2u);
        const GfFunction* caller = find(u->functions, seg | 0x00100000);
        const GfFunction* callee = find(u->functions, seg | 0x00100020);
        ASSERT_TRUE(caller && callee);
        EXPECT_EQ(caller->ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{0x100000, 0x18}}));
        EXPECT_EQ(callee->ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{0x100020, 8}}));
        EXPECT_TRUE(caller->labels.count(0x10000C)) << "the call's return point is a resume point";
    }
    ASSERT_EQ(kseg0.skipped.size(), 1u);
    EXPECT_EQ(kseg0.skipped[0].address(kseg0.skipped[0].entry), 0x80100028u);
    EXPECT_NE(kseg0.skipped[0].skipped.find("branch-likely"), std::string::npos);

    // An entry the interpreter never ran has nothing to compile.
    Region cold = program();
    cold.executed.erase(cold.executed.begin());
    const GcCapture c2 = parse(game_test::capture_json({cold}));
    const std::vector<GfUnit> u2 = gf_discover(c2, GsSites{});
    ASSERT_EQ(u2.size(), 2u);
    EXPECT_EQ(find(u2[1].functions, 0x80100000), nullptr);
}

TEST(GameRecompiler, SitePagesStayInterpreted) {
    const GcCapture capture = parse(game_test::capture_json({program()}));
    GsSites sites;
    sites.pages.insert(0x100);  // the page of 0x80100020
    const std::vector<GfUnit> units = gf_discover(capture, sites);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[1].functions.empty());
    EXPECT_EQ(units[1].skipped.size(), 2u) << "the caller is skipped, so its callee is never found";
    sites = GsSites{};
    sites.pages.insert(0x101);
    EXPECT_EQ(gf_discover(capture, sites)[1].functions.size(), 2u) << "other pages do not matter";
}

// The sites compiled code answers keep no page interpreted and get their forms at the listed PCs
// only (keyed ones where the word matches too, and capped at the engine's capacity); the sites it
// leaves to the interpreter keep their pages, and an automatic detection keeps every page.
TEST(GameRecompiler, WidescreenSitesCompileWhereCompiledCodeAnswersThem) {
    constexpr uint32_t slti = 0x2909014Au, bne = 0x15800002u, lw = 0x8C8D003Cu, subu = 0x000C6823u, sh = 0xA4800010u;
    VessikV4::GameConfig c;
    c.slti_sites = {0x80100004};
    c.masked_reject_sites = {{0x00100008, bne, 1}};
    c.xclip_load_sites = {0xA010000C};  // KSEG1 form of the same code
    c.backdrop_x_sites = {0x80100010};
    c.mod_immediate_sites.push_back({});
    c.mod_immediate_sites.back().address = 0x80101000;
    for (uint32_t k = 0; k < 300; ++k) c.negsub_sites.push_back(0x80102000 + 4 * k);
    // The keyed tables are cut where the engine cuts them too: 64 signed X bounds, 256 of the others.
    constexpr uint32_t bound = 0x240D012Cu, keep = 0x298D0190u;  // ADDIU t5, $zero, 300; SLTI t5, t4, 400
    for (uint32_t k = 0; k < 65; ++k) c.signed_x_bound_sites.push_back({0x80103000 + 4 * k, bound});
    for (uint32_t k = 0; k < 257; ++k) c.keep_sites.push_back({0x80104000 + 4 * k, keep, 1});
    GsSites s = gs_sites_of(c);
    EXPECT_EQ(s.pages, (std::set<uint32_t>{0x101})) << "only the mod site keeps its page";
    EXPECT_EQ(gs_unsupported_at(s, 0x100004), "");
    EXPECT_NE(gs_unsupported_at(s, 0x101000), "");

    EXPECT_NE(gs_alu_form(s, 0x100004, 0x80100004, slti).find("psx_ws_math::slti(a, 0x14Au"), std::string::npos);
    EXPECT_EQ(gs_alu_form(s, 0x100000, 0x80100000, slti), "") << "another PC";
    EXPECT_NE(gs_branch_form(s, 0x100008, 0x80100008, bne).find("psx_ws_masked_reject(a, 0x00000001u)"), std::string::npos);
    EXPECT_EQ(gs_branch_form(s, 0x100008, 0x80100008, bne ^ 1), "") << "another word at the keyed site";
    EXPECT_NE(gs_load_form(s, 0x10000C, lw).find("psx_ws_xclip_bound(v)"), std::string::npos);
    EXPECT_NE(gs_store_form(s, 0x100010, sh).find("psx_ws_backdrop_x(int16_t(v))"), std::string::npos);
    EXPECT_EQ(gs_store_form(s, 0x100010, sh + (1u << 26)), "") << "only SH";
    EXPECT_NE(gs_alu_form(s, 0x102000 + 4 * 255, 0x80102000 + 4 * 255, subu), "") << "the 256th entry";
    EXPECT_EQ(gs_alu_form(s, 0x102000 + 4 * 256, 0x80102000 + 4 * 256, subu), "") << "past the engine's capacity";
    EXPECT_NE(gs_alu_form(s, 0x103000 + 4 * 63, 0x80103000 + 4 * 63, bound), "") << "the 64th signed X bound";
    EXPECT_EQ(gs_alu_form(s, 0x103000 + 4 * 64, 0x80103000 + 4 * 64, bound), "") << "past the engine's 64";
    EXPECT_NE(gs_alu_form(s, 0x104000 + 4 * 255, 0x80104000 + 4 * 255, keep), "") << "the 256th keep record";
    EXPECT_EQ(gs_alu_form(s, 0x104000 + 4 * 256, 0x80104000 + 4 * 256, keep), "") << "past the engine's 256";

    // The A1 list changes nothing interpreted code does: its page compiles.
    c.a1_sites = {0x80100004};
    EXPECT_EQ(gs_sites_of(c).pages, (std::set<uint32_t>{0x101}));
}

// The automatic detections' sites, found in captured code as the interpreter's scans find them in
// RAM: each case places a few words (nops around them) in 4 KiB of code at 0x00100000, scans every
// word and reads back what compiled code does at each: a cull compare or branch gets the margin's
// formula, a backdrop value site its kind and site value, an instruction whose scan window runs past
// the code stays interpreted, and every other word gets nothing.
TEST(GameRecompiler, AutomaticDetectionsFindTheirSitesInTheCapturedCode) {
    constexpr uint32_t nop = 0, slti_w = 0x29090140u /* slti t1, t0, 320 */, sltiu_w = 0x2D090141u /* sltiu t1, t0, 321 */,
                       sltiu_h = 0x2D0900E0u /* sltiu t1, t0, 224 */, slti_own = 0x29090100u /* slti t1, t0, 256 */,
                       bltz = 0x05000002u /* bltz t0, +2 */;
    // The backdrop scroll computation: camera X from 0x1F800176, times 0x66666667, the high word
    // shifted, then offset adds of 10 and 30 (t5, t6).
    const std::vector<uint32_t> scroll = {0x3C091F80u, 0x852A0176u, 0x3C086666u, 0x35086667u, 0x010A0018u, nop,
                                          0x00005810u, 0x000B6143u, 0x258D000Au, 0x258E001Eu};
    std::vector<uint32_t> far_height(131, nop), near_height(129, nop);
    far_height.front() = near_height.front() = slti_w;
    far_height.back() = near_height.back() = sltiu_h;  // 130 words (520 bytes) on, and 128 (512 bytes)
    enum What { Compare, Branch, Lower, Upper, Interpreted };
    struct Found {
        size_t at;  // index in the block
        What what;
        int32_t value = 0;
    };
    struct Case {
        const char* name;
        bool screen_x, backdrop;
        std::vector<uint32_t> width_imms;  // game.toml's; empty: the engine's own
        uint32_t place;                    // the block's first word index in the code
        std::vector<uint32_t> block;
        std::vector<Found> found;
    };
    const Case cases[] = {
        {"a width compare in code that compares with a height", true, false, {}, 512, {slti_w, nop, sltiu_w, sltiu_h},
         {{0, Compare}, {2, Compare}}},
        {"the height compare past the window", true, false, {}, 512, far_height, {}},
        {"the height compare at the window's end", true, false, {}, 512, near_height, {{0, Compare}}},
        {"a BLTZ that a width compare follows", true, false, {}, 512, {sltiu_h, bltz, slti_w}, {{1, Branch}, {2, Compare}}},
        {"a BLTZ no width compare follows", true, false, {}, 512, {sltiu_h, slti_w, bltz, nop}, {{1, Compare}}},
        {"the title's own width immediates", true, false, {0x100}, 512, {slti_own, sltiu_h, slti_w}, {{0, Compare}}},
        {"screen-X detection off", false, true, {}, 512, {slti_w, sltiu_h, bltz, slti_w}, {}},
        {"a window past the code's start", true, false, {}, 100, {slti_w, sltiu_h}, {{0, Interpreted}}},
        {"a window past the code's end", true, false, {}, 1000, {slti_w, sltiu_h}, {{0, Interpreted}}},
        {"the backdrop scroll computation", false, true, {}, 512, scroll, {{8, Lower, 20}, {9, Upper, 20}}},
        {"backdrop detection off", true, false, {}, 512, scroll, {}},
        {"an add past the code's end", false, true, {}, 1010, {0x258D000Au}, {{0, Interpreted}}},
    };
    constexpr uint32_t kBase = 0x00100000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VessikV4::GameConfig c;
        c.auto_screen_x = k.screen_x;
        c.auto_backdrop = k.backdrop;
        if (!k.width_imms.empty()) c.screen_w_imms = k.width_imms;
        GsSites s = gs_sites_of(c);
        std::vector<uint32_t> code(1024, nop);
        std::copy(k.block.begin(), k.block.end(), code.begin() + k.place);
        std::vector<uint8_t> bytes(code.size() * 4);
        std::memcpy(bytes.data(), code.data(), bytes.size());
        std::set<uint32_t> pcs;
        for (uint32_t i = 0; i < code.size(); ++i) pcs.insert(kBase + 4 * i);
        gs_scan_code(s, kBase, bytes.data(), bytes.size(), pcs);
        for (uint32_t i = 0; i < code.size(); ++i) {
            const uint32_t pc = kBase + 4 * i, word = code[i];
            const Found* f = nullptr;
            for (const Found& x : k.found)
                if (k.place + x.at == i) f = &x;
            SCOPED_TRACE(rc_text::fmt("word %u", i));
            const std::string alu = gs_alu_form(s, pc, 0x80000000u | pc, word);
            const std::string branch = gs_branch_form(s, pc, 0x80000000u | pc, word);
            const auto* backdrop = gs_backdrop_site(s, pc);
            EXPECT_EQ(!alu.empty(), f && f->what == Compare) << alu;
            if (f && f->what == Compare) {
                EXPECT_NE(alu.find((word >> 26) == 0x0A ? "psx_ws_math::slti(a" : "psx_ws_math::sltiu(a"), std::string::npos)
                    << alu;
            }
            EXPECT_EQ(branch, f && f->what == Branch ? "psx_ws_math::bltz(a, psx_ovl::ws_margin()) != 0" : "");
            EXPECT_EQ(gs_unsupported_at(s, pc).empty(), !(f && f->what == Interpreted));
            ASSERT_EQ(backdrop != nullptr, f && (f->what == Lower || f->what == Upper));
            if (backdrop) {
                EXPECT_EQ(*backdrop, std::make_pair(int32_t(f->what == Lower ? 1 : 2), f->value));
            }
        }
    }
}

// NCLIP rescue sites are a mod's, set while the game runs: with precise NCLIP on, every branch of a
// rescue site's form ends with the engine's decision at its own address and word (the engine finds
// the site, or answers the decision it was given), and no other branch does; the game's NCLIP keep
// and exact lists, which the engine never reads, keep no page interpreted.
TEST(GameRecompiler, NclipBranchesAskTheEngineWithPreciseNclip) {
    VessikV4::GameConfig c;
    c.nclip_keep_sites = {0x80100000};
    c.nclip_exact_sites = {0x80101000};
    EXPECT_TRUE(gs_sites_of(c).pages.empty());
    struct Case {
        uint32_t word;
        bool asks;
    };
    const Case cases[] = {
        {0x18800003u, true},   // BLEZ a0
        {0x1C800003u, true},   // BGTZ a0
        {0x04800003u, true},   // BLTZ a0
        {0x04810003u, true},   // BGEZ a0
        {0x04900003u, false},  // BLTZAL a0: not a rescue form
        {0x10800003u, false},  // BEQ a0, zero
        {0x18810003u, false},  // BLEZ with rt set: not the form the tables take
    };
    for (bool precise : {false, true}) {
        c.precise_nclip = precise;
        const GsSites s = gs_sites_of(c);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.word);
            const std::string form = gs_branch_form(s, 0x100020, 0x80100020, k.word);
            if (precise && k.asks)
                EXPECT_NE(form.find(rc_text::fmt("psx_ws_nclip_branch(0x80100020u, 0x%08Xu, a, (taken) ? 1 : 0)", k.word)),
                          std::string::npos)
                    << form;
            else
                EXPECT_EQ(form.find("psx_ws_nclip_branch"), std::string::npos) << form;
        }
    }
}

TEST(GameRecompiler, ManifestMatchesTheBytesByTheLoadersRule) {
    const GcCapture capture = parse(game_test::capture_json({program()}));
    const std::vector<GfUnit> units = gf_discover(capture, GsSites{});
    const GfUnit& unit = units[1];
    const GeUnitText text = ge_emit_unit(unit, GeOptions{"test.json", "build-1"});
    EXPECT_EQ(text.name.substr(0, 9), "00100000_");

    OverlayManifest m;
    OverlayManifestError why;
    ASSERT_TRUE(parse_manifest_text(text.manifest.data(), text.manifest.size(), &m, &why)) << why.line << ": " << why.reason;
    EXPECT_EQ(m.kind, OVERLAY_KIND_HOSTED);
    EXPECT_EQ(m.segment, 0x80000000u);
    EXPECT_TRUE(m.has_pair_id);
    EXPECT_EQ(m.pair_id, text.pair_id);
    EXPECT_NE(text.manifest.find("build-1"), std::string::npos);
    ASSERT_EQ(m.entries.size(), 2u);

    // The loader's own check over the bytes in guest RAM: the CRC and the delay-slot rule.
    std::memset(g_psx_ram, 0, g_psx_ram_size);
    std::memcpy(g_psx_ram + 0x100000, capture.regions[0].bytes.data(), capture.regions[0].code_size);
    for (const OverlayManifestEntry& e : m.entries) {
        uint32_t crc = 0;
        EXPECT_TRUE(overlay_ranges_match(e.range_start, e.range_len, e.range_count, e.crc, &crc))
            << std::hex << e.entry << " " << crc << " " << e.crc;
        EXPECT_EQ(man_structurally_valid(&e), 1);
    }
    // Another build, another pair id: its modules are told apart.
    EXPECT_NE(ge_emit_unit(unit, GeOptions{"test.json", "build-2"}).pair_id, text.pair_id);

    // The source includes the module contract and nothing else, and exports each function.
    size_t includes = 0;
    for (size_t at = text.source.find("#include"); at != std::string::npos; at = text.source.find("#include", at + 1)) ++includes;
    EXPECT_EQ(includes, 1u);
    EXPECT_NE(text.source.find("#include \"psx_overlay_module.h\""), std::string::npos);
    EXPECT_NE(text.source.find("PSX_OVL_EXPORT void func_80100000(CPUState* ctx)"), std::string::npos);
    EXPECT_NE(text.source.find("PSX_OVL_EXPORT void func_80100020(CPUState* ctx)"), std::string::npos);
}

namespace {

struct Ran {
    int status;
    std::string out;
};
Ran run_tool(const std::string& args, const std::string& env = "") {
    Ran r{-1, ""};
    FILE* p = ::popen((env + std::string(VESSIK_GAME) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace

TEST(GameRecompiler, CommandReportsUnitsFailuresAndUnreadableFiles) {
    TempDir dir{"vessik-game"};
    Region outside = program();
    outside.load = 0x80900000;
    const std::string capture = dir.write("cap.json", game_test::capture_json({program(), outside})).string();
    const std::string out = (dir / "out").string();

    const Ran ok = run_tool("--capture " + capture + " --out " + out);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("unit seg-kuseg/00100000_"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("skip 0x80100028 "), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("failed 0x80900000 "), std::string::npos) << ok.out;
    std::string name = ok.out.substr(ok.out.find("unit 00100000_") + 5, 17);
    EXPECT_NE(read_file(out + "/" + name + ".cpp").find("func_80100000"), std::string::npos) << ok.out;
    EXPECT_NE(read_file(out + "/" + name + ".ranges").find("F 80100000 "), std::string::npos);

    const Ran missing = run_tool("--capture " + (dir / "none.json").string() + " --out " + out);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("cannot read the capture file"), std::string::npos) << missing.out;
    dir.write("cap.json", "[{");
    EXPECT_EQ(run_tool("--capture " + capture + " --out " + out).status, 1);
    EXPECT_EQ(run_tool("--out " + out).status, 2);

    const Ran id = run_tool("--identity");
    EXPECT_EQ(id.status, 0);
    EXPECT_EQ(id.out.rfind("vessik-game 0xFB52C83D ", 0), 0u) << id.out;
}

// Every page from the overlay region floor's up counts as written, so the dispatcher looks code
// there up by the floor's page when that page is written too (the floor on a page boundary, or code
// in that page that ran interpreted), else by the next page: a unit of a region from there up is
// named by that base, wherever in the overlay region the code was captured; below, by its start.
TEST(GameRecompiler, UnitsInTheOverlayRegionAreNamedByItsBase) {
    Region text = program();  // code that ran interpreted in the floor's page
    text.load = 0x80010000;
    for (uint32_t& pc : text.executed) pc = pc - 0x80100000 + 0x80010000;
    for (auto& list : text.entries) list.clear();
    const struct {
        uint32_t floor;
        bool text_ran;
        uint32_t base;
        const char* region;
    } cases[] = {{0x10800, false, 0x11000, "00011000"},  {0x10800, true, 0x10000, "00010000"},
                 {0x11000, false, 0x11000, "00011000"},  {0x100000, false, 0x100000, "00100000"},
                 {0x100800, false, 0x100000, "00100000"}, {0x180000, false, 0x180000, "00100000"}};
    const uint32_t saved_floor = g_overlay_region_floor;
    for (const auto& c : cases) {
        const GcCapture capture = parse(c.text_ran ? game_test::capture_json({program(), text})
                                                   : game_test::capture_json({program()}));
        const std::vector<GfUnit> units = gf_discover(capture, GsSites{});
        EXPECT_EQ(gc_overlay_region_base(capture, c.floor), c.base) << std::hex << c.floor;
        GeOptions options{"test.json", "build-1"};
        options.overlay_base = gc_overlay_region_base(capture, c.floor);
        const std::string name = ge_emit_unit(units[1], options).name;  // the code at 0x80100000
        EXPECT_EQ(name.substr(0, 9), std::string(c.region) + "_") << std::hex << c.floor;
        if (c.text_ran || c.floor > 0x100020) continue;
        g_overlay_region_floor = c.floor;  // with no page written: what the dispatcher computes
        EXPECT_EQ(std::stoul(name.substr(0, 8), nullptr, 16), overlay_region_base(0x100020)) << std::hex << c.floor;
    }
    g_overlay_region_floor = saved_floor;

    // The command takes the floor from game.toml (the end of the executable's text), and from
    // PSX_OVERLAY_REGION_FLOOR as the runtime does.
    TempDir dir{"vessik-game-floor"};
    const std::string cap = dir.write("cap.json", game_test::capture_json({program()})).string();
    auto game_toml = [&dir](const char* name, const std::string& load, const char* text_size) {
        return dir.write(name, "[game]\nname = \"Test\"\nid = \"SLUS_01234\"\nexe = \"x.exe\"\nload_address = \"" + load +
                                   "\"\nentry_pc = \"" + load + "\"\ntext_size = \"" + text_size +
                                   "\"\n[recompiler]\nseeds = \"seeds.txt\"\n")
            .string();
    };
    const std::string toml = game_toml("game.toml", "0x80010000", "0x1000");
    const std::string args = "--capture " + cap + " --out " + (dir / "out").string() + " --game-toml " + toml;
    const Ran by_toml = run_tool(args, "env -u PSX_OVERLAY_REGION_FLOOR ");
    EXPECT_EQ(by_toml.status, 0) << by_toml.out;
    EXPECT_NE(by_toml.out.find("unit 00011000_"), std::string::npos) << by_toml.out;
    const Ran by_env = run_tool(args, "env PSX_OVERLAY_REGION_FLOOR=0x100000 ");
    EXPECT_NE(by_env.out.find("unit 00100000_"), std::string::npos) << by_env.out;

    // Functions whose bytes are the game executable's own (x.exe, named by game.toml, its text at
    // 0x80100000 up to the floor 0x100800) are left to the static text's translation; one that
    // changed in RAM is compiled, and so is the executable's text from a floor moved below its end
    // (never translated statically: the game's overlays overwrite it).
    std::string exe(2048, '\0');
    exe.replace(0, 8, "PS-X EXE");
    auto put = [&exe](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + i] = char(v >> (8 * i));
    };
    put(0x10, 0x80100000);
    put(0x18, 0x80100000);
    put(0x30, 0x801FFF00);
    for (uint32_t w : program().words)
        for (int i = 0; i < 4; ++i) exe.push_back(char(w >> (8 * i)));
    exe.resize(4096, '\0');
    put(0x1C, 2048);
    dir.write("x.exe", exe);
    const std::string own_toml = game_toml("own.toml", "0x80100000", "0x800");
    const std::string own_args = "--capture " + cap + " --out " + (dir / "own").string() + " --game-toml " + own_toml;
    const Ran own = run_tool(own_args, "env -u PSX_OVERLAY_REGION_FLOOR ");
    EXPECT_EQ(own.status, 0) << own.out;
    EXPECT_NE(own.out.find("skip 0x80100000 the game's own text, unchanged\n"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("skip 0x80100020 the game's own text, unchanged\n"), std::string::npos) << own.out;
    EXPECT_EQ(own.out.find("unit "), std::string::npos) << own.out;
    const Ran tail = run_tool(own_args, "env PSX_OVERLAY_REGION_FLOOR=0x100020 ");
    EXPECT_NE(tail.out.find("skip 0x80100000 the game's own text"), std::string::npos) << tail.out;
    EXPECT_EQ(tail.out.find("skip 0x80100020 the game's own text"), std::string::npos) << tail.out;
    EXPECT_NE(tail.out.find("unit 00100000_"), std::string::npos) << tail.out;
    Region changed = program();
    changed.words[9] = 0x24020006;  // the callee answers 6
    dir.write("cap.json", game_test::capture_json({changed}));
    const Ran placed = run_tool(own_args, "env -u PSX_OVERLAY_REGION_FLOOR ");
    EXPECT_NE(placed.out.find("skip 0x80100000 the game's own text"), std::string::npos) << placed.out;
    EXPECT_EQ(placed.out.find("skip 0x80100020 the game's own text"), std::string::npos) << placed.out;
    EXPECT_NE(placed.out.find("unit 00100000_"), std::string::npos) << placed.out;
}

// A loop polling a device register: its fast form makes the load through the bus and goes round
// again in that form, rather than handing the rest of the poll to the per-instruction form. Its
// entry tests the cache tags of the words that are fetched, and a load fetches nothing of its own:
// a loop headed by a load at the start of a line, whose tag the fetches never fill, must still
// get in. Only a misaligned address, whose address error the per-instruction form raises, hands
// the load over.
//   80100000 lui t1,0x1F80 / move t2,zero
//   80100008 lw t3,0x1070(t1) / nop / andi t3,t3,1 / beqz t3,80100008 / addu t2,t2,a0
//   8010001C jr ra / move v0,t2
TEST(GameRecompiler, APollOfADeviceRegisterStaysInTheFastForm) {
    Region r;
    r.words = {0x3C091F80, 0x00005021, 0x8D2B1070, 0x00000000, 0x316B0001, 0x1160FFFC, 0x01445021, 0x03E00008, 0x01401021};
    r.entries[1] = {0x80100000};
    const GcCapture capture = parse(game_test::capture_json({r}));
    const std::vector<GfUnit> units = gf_discover(capture, GsSites{});
    ASSERT_FALSE(units.empty());
    const std::string text = ge_emit_unit(units.back(), GeOptions{"test.json", "build-1"}).source;
    const size_t head = text.find("L_00100008:\n");
    ASSERT_NE(head, std::string::npos) << text;
    const size_t end = text.find("\nS_", head);
    const std::string fast = text.substr(head, end - head);
    const size_t bus = fast.find("psx_ovl::fast_bus_load<uint32_t>(o, a, 11, 9)");
    ASSERT_NE(bus, std::string::npos) << fast;
    const size_t misaligned = fast.find("else if (a & 3u) {");
    ASSERT_NE(misaligned, std::string::npos) << fast;
    const size_t handed = fast.find("goto S_00100008;", misaligned);
    EXPECT_LT(handed, fast.find('\n', misaligned)) << fast;
    EXPECT_EQ(fast.find("goto S_00100008;", handed + 1), std::string::npos) << fast;
    EXPECT_LT(misaligned, bus) << fast;
    EXPECT_NE(fast.find("if (taken) goto L_00100008;"), std::string::npos) << fast;
    const std::string entry = fast.substr(0, fast.find('\n', fast.find("run_plain")));
    EXPECT_EQ(entry.find("tag_miss(o, 0x80100008u)"), std::string::npos) << entry;
    EXPECT_NE(entry.find("tag_miss(o, 0x8010000Cu)"), std::string::npos) << entry;
}
