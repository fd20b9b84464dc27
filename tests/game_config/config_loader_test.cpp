// The game.toml loader: [game], [netplay], [recompiler], [video] offer, [data_shards], [load_accel],
// the executable header fallback and the order in which faults are reported.
#include "runtime/config/config_loader.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/game_config/config_fixture.h"

namespace fs = std::filesystem;
using namespace VessikV4;
using config_test::error_of;
using config_test::ExeImage;
using config_test::TempProject;

namespace {

// Writes game.toml texts into a temporary project and checks either the GameConfig that
// load_game_config returns or the text of the exception it throws. GameToml holds the stretches of
// one file, the with_ helpers change one stretch of an otherwise accepted file, and Loaded writes
// and loads the result. Loaded doesn't create the executable the file names, so the addresses have
// to come from the layout keys; the header fallback test writes a synthetic PS-X EXE to cover the
// other route. Text order matters throughout, since a TOML key belongs to the last table header
// above it.
const std::string k_layout = "load_address = '80010000'\nentry_pc = '80010000'\ntext_size = '1000'\n"
                             "stack_base = '801FFFF0'\n";

// A game.toml made of a [game] body, a [recompiler] body and further tables.
struct GameToml {
    // The layout keys are part of the default because the named executable doesn't exist in the
    // test folder. Without them the load would stop at the missing load_address.
    std::string game = "name = 'Whirlkart'\nexe = 'SLUS_000.00'\n" + k_layout;
    // seeds is the one key [recompiler] can't do without, so this is the shortest body that loads.
    std::string recompiler = "seeds = 'seeds.toml'\n";
    std::string extra;
    // The loader also accepts "program" as the name of this table; another name gives the
    // missing-block refusal.
    std::string game_table = "game";

    std::string text() const {
        // The line breaks between the stretches keep a header from joining the end of a body that
        // has no final newline. extra comes last, so it can open top-level tables without taking
        // keys away from [recompiler].
        return "[" + game_table + "]\n" + game + "\n[recompiler]\n" + recompiler + "\n" + extra;
    }
};

// One load together with everything needed to judge it. The folder belongs to the object, so the
// paths in cfg and in the error text still name existing places while a test compares them, and it
// is removed when the object goes.
struct Loaded {
    TempProject dir;
    fs::path path;
    GameConfig cfg;
    // Starts with the same text error_of returns when nothing is thrown, so tests compare against
    // a single marker for success.
    std::string error = "<no error>";

    explicit Loaded(const std::string& text) {
        path = dir.write("game.toml", text);
        // The assignment happens only if the loader returns. After a refusal cfg keeps its default
        // values, so error has to be checked before cfg is used.
        error = error_of([&] { cfg = load_game_config(path); });
    }
    explicit Loaded(const GameToml& g) : Loaded(g.text()) {}
};

// Appends to [game] after the default keys. TOML refuses a key defined twice, so this can add keys
// but not change exe or a layout value; tests that need that assign the whole game string instead.
GameToml with_game(const std::string& more) {
    GameToml g;
    g.game += more;
    return g;
}
// The added text follows seeds. Plain keys must come before any subtable or [[recompiler.patch]]
// entry in it, or they would belong to that entry.
GameToml with_recompiler(const std::string& more) {
    GameToml g;
    g.recompiler += more;
    return g;
}
// Replaces extra instead of appending, which is the same thing here because it starts empty.
GameToml with_extra(const std::string& more) {
    GameToml g;
    g.extra = more;
    return g;
}

// 64 hexadecimal characters are the length the required_disc lists demand per hash, the size of a
// SHA-256 digest written in hex.
std::string hex64(char c) { return std::string(64, c); }

} // namespace

TEST(GameConfigLoad, GameBlockDefaults) {
    Loaded l{GameToml{}};
    // ASSERT stops the test here, since the expectations below would otherwise judge a config that
    // was not filled in.
    ASSERT_EQ(l.error, "<no error>");
    const GameConfig& c = l.cfg;
    EXPECT_EQ(c.config_path, l.path);
    EXPECT_EQ(c.project_root, l.dir.root());
    EXPECT_EQ(c.name, "Whirlkart");
    EXPECT_TRUE(c.id.empty() && c.region.empty());
    EXPECT_EQ(c.players, 1);
    // The path is resolved against the project root and kept although no such file exists; with
    // the layout given in the file, the executable isn't needed for loading.
    EXPECT_EQ(c.exe_path, l.dir.root() / "SLUS_000.00");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    EXPECT_TRUE(c.discs.empty() && c.disc_serials.empty() && c.program_discs.empty());
    // A separate flag tells an absent CRC from a CRC of 0, as disc_crc reads 0 in both cases.
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0u);
    EXPECT_TRUE(c.required_disc_sha256.empty() && c.required_disc_fps.empty());
    EXPECT_FALSE(c.content_negotiation || c.netplay_has_required_leadout_lba);
    EXPECT_EQ(c.seeds_path, l.dir.root() / "seeds.toml");
    EXPECT_EQ(c.out_dir, l.dir.root() / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.discovery, "whole-image");
    // The whole file name is kept, where std::filesystem's stem() would cut it to SLUS_000. The
    // names a.exe and GAME.BIN in the next test do lose their extension.
    EXPECT_EQ(c.out_stem, "SLUS_000.00");
    EXPECT_TRUE(c.patches.empty() && c.data_shard_funcs.empty() && c.hot_funcs.empty());
    EXPECT_FALSE(c.offer_vulkan || c.load_charge_batch || c.vsync_query_event_horizon_any);
    EXPECT_EQ(c.vsync_query_func, 0u);
    EXPECT_TRUE(c.geometry_control_frames.empty() && c.geometry_scratch_frames.empty());
    EXPECT_EQ(c.runtime.language, "en");
}

TEST(GameConfigLoad, AcceptedValues) {
    struct Case {
        // The file to load. A row changes only the stretch it is about, so the remaining keys keep
        // their accepted defaults.
        GameToml toml;
        // Receives the project root as well, because the temporary folder differs from row to row
        // and expected paths can only be built after the load.
        std::function<void(const GameConfig&, const fs::path& root)> check;
    };
    GameToml program;
    program.game_table = "program";
    // Upper-case digits are used on purpose: the check below expects the hash in lower case.
    program.game += "required_disc_fps = ['" + hex64('A') + "']\n";
    // Names both files to settle which one counts. Here exe wins over rom, the opposite of the
    // BIOS profile reader, where rom wins.
    GameToml both_exe;
    both_exe.game = "name = 'W'\nexe = 'a.exe'\nrom = 'b.bin'\n" + k_layout;
    GameToml rom_only;
    rom_only.game = "name = 'W'\nrom = 'roms/GAME.BIN'\n" + k_layout;
    const Case cases[] = {
        {with_game("id = 'SLUS-00000'\nregion = 'ntsc-u'\nplayers = 4294967298\n"),
         [](auto& c, auto&) {
             EXPECT_EQ(c.id, "SLUS-00000");
             // 4294967298 is 2^32 + 2, which leaves 2. The next row's 4294967295 is 2^32 - 1 and
             // comes out as -1, because the field is signed.
             EXPECT_EQ(c.players, 2) << "the low 32 bits are kept";
         }},
        {with_game("players = 4294967295\n"), [](auto& c, auto&) { EXPECT_EQ(c.players, -1); }},
        {both_exe, [](auto& c, auto& root) {
             EXPECT_EQ(c.exe_path, root / "a.exe");
             EXPECT_EQ(c.out_stem, "a");
         }},
        {rom_only, [](auto& c, auto& root) {
             EXPECT_EQ(c.exe_path, root / "roms/GAME.BIN");
             EXPECT_EQ(c.out_stem, "GAME");
         }},
        {program, [](auto& c, auto&) {
             EXPECT_EQ(c.name, "Whirlkart");
             EXPECT_EQ(c.required_disc_fps, std::vector<std::string>{hex64('a')});
         }},
        {with_game("discs = ['d1.cue', '/abs/d2.cue']\ndisc = 'ignored.cue'\ndisc_serials = ['A', 'B']\n"
                   "program_discs = [2, 1]\n"),
         [](auto& c, auto& root) {
             // The list wins and the single disc key is ignored when both are present. Relative
             // entries are joined to the project root, while /abs/d2.cue stays as written.
             EXPECT_EQ(c.discs, (std::vector<fs::path>{root / "d1.cue", "/abs/d2.cue"}));
             EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"A", "B"}));
             // The entries are 1-based positions in discs and keep the order of the file, so 2
             // stays before 1. An empty list is accepted too, as the following row shows.
             EXPECT_EQ(c.program_discs, (std::vector<int32_t>{2, 1}));
         }},
        {with_game("disc = 'only.chd'\nprogram_discs = []\n"),
         [](auto& c, auto& root) { EXPECT_EQ(c.discs, std::vector<fs::path>{root / "only.chd"}); }},
        {with_game("disc_crc = '0'\ndisc_sha1 = 'ABCdef'\nrequired_disc_sha256 = ['" + hex64('F') + "', '" +
                   hex64('0') + "']\n"),
         [](auto& c, auto&) {
             // A CRC of 0 is a legal value, so giving '0' must set the flag even though the number
             // is the same as the default.
             EXPECT_TRUE(c.has_disc_crc);
             EXPECT_EQ(c.disc_crc, 0u);
             // Folded to lower case without a length check: six characters pass here, while
             // entries of the required_disc lists below need 64.
             EXPECT_EQ(c.disc_sha1, "abcdef");
             EXPECT_EQ(c.required_disc_sha256, (std::vector<std::string>{hex64('f'), hex64('0')}));
         }},
        {with_game("disc_crc = '0xDEADBEEF'\n"), [](auto& c, auto&) { EXPECT_EQ(c.disc_crc, 0xDEADBEEFu); }},
        {with_extra("[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\n"
                    "required_leadout_lba = 0\nrequired_disc_fp = 'ABC'\nrequired_disc_fps = ['X']\n"
                    "local_viewport = 'Vertical_Split'\nlocal_viewport_aspect = 'FIXED'\n"
                    "local_viewport_renderer = 'Projection'\nlocal_viewport_width_sites = ['A0012340', '80012344']\n"
                    "local_viewport_state_addr = '800F0000'\nlocal_viewport_state_values = ['1', '2']\n"),
         [](auto& c, auto&) {
             EXPECT_TRUE(c.content_negotiation && c.netplay_require_cue);
             EXPECT_EQ(c.netplay_required_tracks, 3);
             // As with the CRC, a lead-out position of 0 counts as given, which only the flag can
             // show.
             EXPECT_TRUE(c.netplay_has_required_leadout_lba);
             // The [netplay] fingerprints are put in lower case but may have any length shown
             // here; the 64-character rule belongs to the lists in [game].
             EXPECT_EQ(c.netplay_required_disc_fp, "abc");
             EXPECT_EQ(c.netplay_required_disc_fps, std::vector<std::string>{"x"});
             // The three viewport keywords are matched without regard to case and stored in lower
             // case, so later comparisons need only one spelling.
             EXPECT_EQ(c.local_viewport, "vertical_split");
             EXPECT_EQ(c.local_viewport_aspect, "fixed");
             EXPECT_EQ(c.local_viewport_renderer, "projection");
             // The addresses keep their segment bits as written. The duplicate check works on the
             // physical address instead, and these two differ there: 0x12340 and 0x12344.
             EXPECT_EQ(c.local_viewport_width_sites, (std::vector<uint32_t>{0xA0012340, 0x80012344}));
             EXPECT_EQ(c.local_viewport_state_addr, 0x800F0000u);
             EXPECT_EQ(c.local_viewport_state_values, (std::vector<uint32_t>{1, 2}));
         }},
        {with_extra("[netplay]\nlocal_viewport = ''\nlocal_viewport_aspect = ''\n"),
         [](auto& c, auto&) { EXPECT_TRUE(c.local_viewport.empty()); }},
        {with_recompiler("bios_thunks = 'thunks.toml'\nbios_config = '/etc/bios.toml'\nout_dir = 'out'\n"
                         "strict = false\ndiscovery = 'reachable'\nout_stem = 'wk'\n"
                         "[[recompiler.patch]]\nid = 'nop'\naddress = '80010000'\nexpected = '0C004000'\n"
                         "replacement = '00000000'\nnote = 'skip'\n"
                         "[[recompiler.patch]]\nid = 'NOP'\naddress = '80010004'\nexpected = '1'\nreplacement = '2'\n"),
         [](auto& c, auto& root) {
             EXPECT_EQ(c.bios_thunks_path, root / "thunks.toml");
             // An absolute path is kept as it is; the thunks file and out_dir beside it are
             // resolved against the project root.
             EXPECT_EQ(c.bios_config_path, fs::path("/etc/bios.toml"));
             EXPECT_EQ(c.out_dir, root / "out");
             EXPECT_FALSE(c.strict);
             EXPECT_EQ(c.discovery, "reachable");
             EXPECT_EQ(c.out_stem, "wk");
             // ASSERT protects the indexing below, which would read past the end if an entry were
             // missing.
             ASSERT_EQ(c.patches.size(), 2u);
             EXPECT_EQ(c.patches[0].id, "nop");
             EXPECT_EQ(c.patches[0].expected, 0x0C004000u);
             EXPECT_EQ(c.patches[0].note, "skip");
             EXPECT_EQ(c.patches[1].id, "NOP") << "ids differing in case are different";
         }},
        {with_recompiler("hot_funcs = ['80010000', '80020000']\nload_charge_batch = true\n"
                         "load_charge_batch_funcs = []\nmod_instruction_sites = ['A0001000', '80001000', '1000']\n"
                         "mod_function_entry_funcs = ['C0000001']\n"),
         [](auto& c, auto&) {
             EXPECT_EQ(c.load_charge_batch_funcs, c.hot_funcs) << "an empty list copies hot_funcs";
             // All three entries name physical address 0x1000 through different segments, and all
             // are kept. Duplicates are refused for patches and viewport width sites, not in this
             // list.
             EXPECT_EQ(c.mod_instruction_sites.size(), 3u);
             // 0xC0000001 is neither aligned nor in main RAM and still loads, so the address rule
             // for instruction sites doesn't apply to function entries.
             EXPECT_EQ(c.mod_function_entry_funcs, std::vector<uint32_t>{0xC0000001});
         }},
        {with_recompiler("hot_funcs = ['80010000']\nload_charge_batch = false\n"),
         [](auto& c, auto&) { EXPECT_TRUE(c.load_charge_batch_funcs.empty()); }},
        {with_recompiler("geometry_scratch_frames = ['80040000', '0x80040000']\n"
                         "[recompiler.geometry_control_frames]\n'80040000' = '_guard1'\n'80040010' = 'g'\n"),
         [](auto& c, auto&) {
             EXPECT_EQ(c.geometry_control_frames.size(), 2u);
             // A leading underscore is fine in a C identifier; a leading digit, a hyphen or an
             // empty name is refused in the next test.
             EXPECT_EQ(c.geometry_control_frames.at(0x80040000), "_guard1");
             // '80040000' and '0x80040000' are the same number, since the prefix is optional, and
             // the set holds it once. The address also has to be a key of geometry_control_frames,
             // which is why that table is part of the row.
             EXPECT_EQ(c.geometry_scratch_frames, std::set<uint32_t>{0x80040000});
         }},
        {with_recompiler("geometry_scratch_frames = []\n"),
         [](auto& c, auto&) { EXPECT_TRUE(c.geometry_scratch_frames.empty()); }},
        {with_extra("[video]\noffer_vulkan = true\n[data_shards]\nfuncs = ['80050000', '80050000']\n"),
         [](auto& c, auto&) {
             EXPECT_TRUE(c.offer_vulkan);
             // The offer is stored twice, at the top level and among the runtime options, and both
             // copies must agree.
             EXPECT_TRUE(c.runtime.offer_vulkan);
             // The list is kept as written, repeated entries included.
             EXPECT_EQ(c.data_shard_funcs, (std::vector<uint32_t>{0x80050000, 0x80050000}));
         }},
        {with_extra("[video]\nrenderer = 'software'\n[data_shards]\nfuncs = []\n"), [](auto& c, auto&) {
             // A [video] table without the key leaves the offer off.
             EXPECT_FALSE(c.offer_vulkan);
             EXPECT_TRUE(c.data_shard_funcs.empty());
             EXPECT_EQ(c.runtime.renderer, 0);
         }},
        {with_extra("[load_accel.vsync_query]\nevent_horizon_sites = ['80010000']\n"),
         [](auto& c, auto&) { EXPECT_TRUE(c.vsync_query_event_horizon_sites.empty()); }},
        {with_extra("[load_accel.vsync_query]\nfunc = '0'\ncounter_addr = '0'\ngpustat_ptr_addr = '0'\n"
                    "timer1_ptr_addr = '0'\ntimer1_cache_addr = '0'\n"),
         [](auto& c, auto&) { EXPECT_EQ(c.vsync_query_func, 0u); }},
        {with_extra("[load_accel.vsync_query]\nfunc = '80010000'\ncounter_addr = '80010004'\n"
                    "gpustat_ptr_addr = '80010008'\ntimer1_ptr_addr = '8001000C'\ntimer1_cache_addr = '80010010'\n"
                    "event_horizon_sites = ['80020000']\nevent_horizon_extra_sites = ['80020004', '80020008']\n"
                    "event_horizon_any = true\n"),
         [](auto& c, auto&) {
             EXPECT_EQ(c.vsync_query_func, 0x80010000u);
             EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x80010010u);
             // The sites are taken because all five addresses are set. In an earlier row
             // event_horizon_sites stands alone: that file loads too, but the list stays empty.
             EXPECT_EQ(c.vsync_query_event_horizon_sites, std::vector<uint32_t>{0x80020000});
             EXPECT_EQ(c.vsync_query_event_horizon_extra_sites.size(), 2u);
             EXPECT_TRUE(c.vsync_query_event_horizon_any);
         }},
    };
    for (const Case& c : cases) {
        // The checks sit in lambdas shared by no other row, so the TOML text is attached to a
        // failure to show which file it came from.
        SCOPED_TRACE(c.toml.text());
        Loaded l{c.toml};
        // A row that fails to load ends the whole test, since its check would only see default
        // values.
        ASSERT_EQ(l.error, "<no error>");
        c.check(l.cfg, l.dir.root());
    }
}

TEST(GameConfigLoad, RefusalTexts) {
    struct Case {
        GameToml toml;
        // Compared in full, so a change to the wording of a message in the loader has to be
        // repeated here.
        std::string error; // "$F" stands for the absolute path of game.toml
    };
    GameToml no_game;
    no_game.game_table = "other";
    GameToml no_exe;
    // The layout is complete, so the missing file name is the only fault left to report.
    no_exe.game = "name = 'W'\n" + k_layout;
    GameToml program_fp;
    // The table is named [program] here, yet the expected message still says
    // game.required_disc_sha256; the field name in the text doesn't follow the table's name.
    program_fp.game_table = "program";
    program_fp.game += "required_disc_sha256 = []\n";
    GameToml no_layout;
    // entry_pc and stack_base are missing as well, but load_address is the one reported.
    // missing.exe isn't there, so no header can fill the gap.
    no_layout.game = "name = 'W'\nexe = 'missing.exe'\ntext_size = '1000'\n";
    GameToml no_size;
    // With load_address given, the next complaint is text_size. The absent entry_pc is not
    // reported, because it can fall back to load_address.
    no_size.game = "name = 'W'\nexe = 'missing.exe'\nload_address = '80010000'\n";
    GameToml bad_hex;
    // text_size is missing here too, but the malformed entry_pc is reported first: keys that are
    // present are parsed before the loader complains about missing ones.
    bad_hex.game = "name = 'W'\nexe = 'x'\nload_address = '80010000'\nentry_pc = 'pc'\n";
    // The rows append the offending number and the disc count. With two discs the legal positions
    // are 1 and 2, so 0 and 3 are refused, and so is a second 2.
    const std::string program_discs = "[game] program_discs must list distinct 1-based positions in [game] discs; got ";
    const char* k_quality =
        "$F: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's [video] "
        "keys are its only look, and players adjust it through the built-in CRT Filter and Image Filtering mods, "
        "docs/config_schema.md)";
    // Site addresses are judged by their physical part. 80010002 isn't a multiple of 4, 80800000
    // lies 8 MB into its segment and is past main RAM, and C0000000 is in a segment that isn't
    // accepted. 00010000 and 80010000 both reduce to physical 0x00010000, so together they are a
    // duplicate. geometry_scratch_frames is stricter: A0040000 doesn't match a guard for 80040000,
    // because those addresses are compared exactly.
    const Case cases[] = {
        {no_game, "$F: missing [game] (or [program]) block"},
        {no_exe, "$F: [game] missing 'exe' or 'rom' field"},
        {no_layout, "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {no_size, "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {bad_hex, "config field 'game.entry_pc': expected hex string, got 'pc' (stoul)"},
        {with_game("program_discs = [1]\n"), program_discs + "1 with 0 disc(s)"},
        {with_game("discs = ['a', 'b']\nprogram_discs = [2, 2]\n"), program_discs + "2 with 2 disc(s)"},
        {with_game("discs = ['a', 'b']\nprogram_discs = [0]\n"), program_discs + "0 with 2 disc(s)"},
        {with_game("discs = ['a', 'b']\nprogram_discs = [1, 3]\n"), program_discs + "3 with 2 disc(s)"},
        {with_game("required_disc_sha256 = []\n"), "game.required_disc_sha256 must not be empty"},
        {program_fp, "game.required_disc_sha256 must not be empty"},
        {with_game("required_disc_fps = ['" + std::string(63, 'a') + "']\n"),
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {with_game("required_disc_fps = ['" + std::string(65, 'a') + "']\n"),
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {with_game("required_disc_sha256 = ['" + std::string(63, 'a') + "g']\n"),
         "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
        {with_game("disc_crc = 'xyz'\n"), "config field 'game.disc_crc': expected hex string, got 'xyz' (stoul)"},
        {with_game("disc_crc = '1FFFFFFFF'\n"),
         "config field 'game.disc_crc': expected hex string, got '1FFFFFFFF' (stoul)"},
        // [netplay]
        {with_extra("[netplay]\nlocal_viewport = 'Horizontal'\n"),
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_aspect = '4:3'\n"),
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {with_extra("[netplay]\nlocal_viewport_aspect = '16:9'\n"), "[netplay] local_viewport_aspect requires local_viewport"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_renderer = ''\n"),
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {with_extra("[netplay]\nlocal_viewport_renderer = 'native_wide'\n"),
         "[netplay] local_viewport_renderer requires local_viewport"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_renderer = 'native_wide'\n"
                    "local_viewport_width_sites = ['80010000']\n"),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_width_sites = ['80010000']\n"),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_renderer = 'projection'\n"
                    "local_viewport_width_sites = ['1','1','1','1','1','1','1','1','1','1','1','1','1','1','1','1','1']\n"),
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_renderer = 'projection'\n"
                    "local_viewport_width_sites = ['80010002']\n"),
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_renderer = 'projection'\n"
                    "local_viewport_width_sites = ['80800000']\n"),
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_renderer = 'projection'\n"
                    "local_viewport_width_sites = ['00010000', '80010000']\n"),
         "[netplay] duplicate local_viewport_width_sites address"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_state_addr = '80010000'\n"),
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {with_extra("[netplay]\nlocal_viewport_state_addr = '80010000'\nlocal_viewport_state_values = []\n"),
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {with_extra("[netplay]\nlocal_viewport = 'vertical_split'\nlocal_viewport_state_addr = '80010000'\n"
                    "local_viewport_state_values = []\n"),
         "[netplay] local_viewport_state_values must not be empty"},
        // [recompiler]
        {with_recompiler("discovery = 'Reachable'\n"), "$F: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {with_recompiler("[[recompiler.patch]]\nid = ''\naddress = '0'\nexpected = '0'\nreplacement = '0'\n"),
         "recompiler.patch.id must not be empty"},
        {with_recompiler("[[recompiler.patch]]\nid = 'a'\naddress = '80010002'\nexpected = '0'\nreplacement = '0'\n"),
         "$F: recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
        {with_recompiler("[[recompiler.patch]]\nid = 'a'\naddress = '0'\nexpected = '0'\nreplacement = '0'\n"
                         "[[recompiler.patch]]\nid = 'a'\naddress = '4'\nexpected = '0'\nreplacement = '0'\n"),
         "$F: duplicate [[recompiler.patch]] id 'a'"},
        {with_recompiler("[[recompiler.patch]]\nid = 'a'\naddress = '00010000'\nexpected = '0'\nreplacement = '0'\n"
                         "[[recompiler.patch]]\nid = 'b'\naddress = '80010000'\nexpected = '0'\nreplacement = '0'\n"),
         "$F: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {with_recompiler("mod_instruction_sites = ['C0000000']\n"), "mod instruction site must be aligned main RAM"},
        {with_recompiler("mod_instruction_sites = ['80800000']\n"), "mod instruction site must be aligned main RAM"},
        {with_recompiler("mod_instruction_sites = ['80000002']\n"), "mod instruction site must be aligned main RAM"},
        {with_recompiler("[recompiler.geometry_control_frames]\n'80040000' = '1guard'\n"),
         "geometry_control_frames requires aligned entries and C guard identifiers"},
        {with_recompiler("[recompiler.geometry_control_frames]\n'80040000' = 'a-b'\n"),
         "geometry_control_frames requires aligned entries and C guard identifiers"},
        {with_recompiler("[recompiler.geometry_control_frames]\n'80040000' = ''\n"),
         "geometry_control_frames requires aligned entries and C guard identifiers"},
        {with_recompiler("[recompiler.geometry_control_frames]\n'80040002' = 'g'\n"),
         "geometry_control_frames requires aligned entries and C guard identifiers"},
        {with_recompiler("geometry_scratch_frames = ['A0040000']\n[recompiler.geometry_control_frames]\n'80040000' = 'g'\n"),
         "geometry_scratch_frames requires an exact geometry_control_frames guard"},
        {with_recompiler("geometry_scratch_frames = ['80040000']\n"),
         "geometry_scratch_frames requires an exact geometry_control_frames guard"},
        // [load_accel]
        {with_extra("[load_accel.vsync_query]\nfunc = '80010000'\ncounter_addr = '80010004'\n"),
         "$F: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
         "must be set together"},
        // Order of the blocks: the runtime options come before the [quality] refusal.
        {with_extra("[quality]\nx = 1\n"), k_quality},
        {with_extra("[quality]\nx = 1\n[audio]\nbuffer_ms = 1\n"), "[audio] buffer_ms out of range (30..500): 1"},
        {with_game("discs = []\nprogram_discs = [1]\nrequired_disc_sha256 = []\n"), program_discs + "1 with 0 disc(s)"},
    };
    for (const Case& c : cases) {
        Loaded l{c.toml};
        // Messages without $F pass through with_file unchanged. EXPECT lets the loop go on, so one
        // run lists every row whose text differs.
        EXPECT_EQ(l.error, config_test::with_file(c.error, l.path.string())) << c.toml.text();
    }
}

TEST(GameConfigLoad, FileLevelFaults) {
    TempProject dir;
    // The parent folder is missing as well, which must give the same plain message as a missing
    // file.
    const fs::path missing = dir.root() / "nope/game.toml";
    EXPECT_EQ(error_of([&] { load_game_config(missing); }), "game config not found: " + missing.string());

    const fs::path folder = dir.root() / "folder.toml";
    // The name looks like a config file but belongs to a folder. The path exists, so this needs
    // its own message and not the one for a missing file.
    fs::create_directories(folder);
    EXPECT_EQ(error_of([&] { load_game_config(folder); }), "cannot read " + folder.string() + ": not a regular file");

    const fs::path bad = dir.write("bad.toml", "[game\nname = 1\n");
    const std::string syntax = error_of([&] { load_game_config(bad); });
    // Only the start is fixed by the loader; what follows comes from the TOML library. The full
    // text is printed if the comparison fails.
    EXPECT_EQ(syntax.rfind("TOML syntax error in " + bad.string() + ": ", 0), 0u) << syntax;

    // Cuts the default file just before its [recompiler] header. The two temporaries produce
    // identical text, so a position found in one is valid in the other.
    const fs::path no_recompiler = dir.write("norec.toml", GameToml{}.text().substr(0, GameToml{}.text().find("[recompiler]")));
    EXPECT_EQ(error_of([&] { load_game_config(no_recompiler); }), no_recompiler.string() + ": missing [recompiler] block");

    const fs::path no_seeds = dir.write("noseeds.toml", "[game]\nname='W'\nexe='x'\n" + k_layout + "[recompiler]\nstrict = true\n");
    EXPECT_EQ(error_of([&] { load_game_config(no_seeds); }), no_seeds.string() + ": [recompiler] missing 'seeds' field");

    // Deep nesting, by brackets, dotted keys or header parts, is refused before the TOML library
    // recurses into it.
    auto dotted = [](int parts) {
        // Builds a key with the given number of parts: dotted(3) is a.a.a, which nests three
        // tables deep.
        std::string key = "a";
        for (int i = 1; i < parts; ++i) key += ".a";
        return key;
    };
    const std::string too_deep = ": tables, arrays and inline tables nest deeper than 128 levels";
    // Depth adds up across constructs. In the fourth text a header of 65 parts and a key of 64
    // make 129, one above the limit of 128, though each alone would pass. The fifth carries the
    // count through an array and two inline tables, where 70 and 70 are again too many together.
    const std::string deep_texts[] = {
        "a = " + std::string(5000, '[') + std::string(5000, ']') + "\n",
        dotted(100000) + " = 1\n",
        "[" + dotted(100000) + "]\n",
        "[" + dotted(65) + "]\n" + dotted(64) + " = 1\n",
        "a = [{" + dotted(70) + " = {" + dotted(70) + " = 1}}]\n",
    };
    for (const std::string& text : deep_texts) {
        const fs::path deep = dir.write("deep.toml", text);
        // The whole message can be compared here, because it is the loader's own and not the
        // library's.
        EXPECT_EQ(error_of([&] { load_game_config(deep); }), "TOML syntax error in " + deep.string() + too_deep)
            << text.substr(0, 80);
    }
    // Brackets in strings and comments, floats, and entries that close their brackets do not count.
    const std::string brackets(300, '[');
    // 60 header parts and 60 key parts make 120, close to the limit but still accepted. The dots
    // in 1.5 and 2.5 must not be taken for further key parts.
    std::string flat = "[" + dotted(60) + "]\n" + dotted(60) + " = [1.5, 2.5]\nf = [";
    // Adds 300 sibling entries, each closing what it opens. A count that rose at an opening
    // bracket but didn't fall at the closing one would pass 128 long before the end.
    for (int i = 0; i < 300; ++i) flat += "{a.b = 1.5, c = {}}, [], ";
    flat += "]\n";
    for (int i = 0; i < 300; ++i) flat += "e" + std::to_string(i) + " = {}\n";
    // The 300 brackets appear in a basic string, a literal string, a multi-line string and a
    // comment. [[[1]]] after them is real nesting, but only three levels of it.
    const fs::path quoted = dir.write("quoted.toml", GameToml{}.text() + "[video]\nx = \"" + brackets + "\"\ny = '" +
                                                         brackets + "'\nz = \"\"\"\n" + brackets + "\"\"\"\n# " +
                                                         brackets + "\nw = [[[1]]]\n" + flat);
    EXPECT_EQ(error_of([&] { load_game_config(quoted); }), "<no error>");

    // A TOML file must be UTF-8: a bad byte is refused with its line, inside a string or out of one.
    for (const std::string& text : {std::string("a = 1\nb = 'caf\xB0'\n"), std::string("a = 1\n# \xFF\n"),
                                    std::string("a = 1\nb = \"\xE2\x82\"\n"), std::string("a = 1\n'\xC0\x80' = 2\n")}) {
        // The four texts hold a lone continuation byte, a byte that UTF-8 doesn't use, a
        // three-byte sequence cut short and an overlong form. They sit in a literal string, a
        // comment, a basic string and a key, each on the second line.
        const fs::path bad_utf8 = dir.write("utf8.toml", text);
        EXPECT_EQ(error_of([&] { load_game_config(bad_utf8); }),
                  "TOML syntax error in " + bad_utf8.string() + ": invalid UTF-8 on line 2")
            << text;
    }
    // The counterpart to the refusals above: valid sequences of two, three and four bytes must
    // load and come back byte for byte.
    GameToml accented;
    accented.game = "name = 'Wirbelkart \xC3\xBC \xE2\x82\xAC \xF0\x9F\x8F\x81'\nexe = 'x'\n" + k_layout;
    GameConfig accented_cfg;
    EXPECT_EQ(error_of([&] { accented_cfg = load_game_config(dir.write("accented.toml", accented.text())); }),
              "<no error>");
    EXPECT_EQ(accented_cfg.name, "Wirbelkart \xC3\xBC \xE2\x82\xAC \xF0\x9F\x8F\x81");

    // A bad [netplay] is reported before the missing [recompiler].
    const fs::path order = dir.write("order.toml", "[game]\nname='W'\nexe='x'\n" + k_layout + "[netplay]\nlocal_viewport='x'\n");
    EXPECT_EQ(error_of([&] { load_game_config(order); }), "[netplay] local_viewport must be \"vertical_split\", got 'x'");

    // The TOML library's own errors pass through: a missing name, an integer where a hex string belongs.
    const fs::path no_name = dir.write("noname.toml", "[game]\nexe='x'\n" + k_layout + "[recompiler]\nseeds='s'\n");
    EXPECT_THROW(load_game_config(no_name), std::out_of_range);
    // 0x80010000 without quotes is a valid TOML integer, but addresses are read as strings, so the
    // library reports a type error. The other layout keys are quoted to leave only this fault.
    const fs::path int_addr = dir.write("int.toml", "[game]\nname='W'\nexe='x'\nload_address = 0x80010000\n"
                                                    "entry_pc='0'\ntext_size='0'\nstack_base='0'\n[recompiler]\nseeds='s'\n");
    EXPECT_THROW(load_game_config(int_addr), toml::type_error);
}

TEST(GameConfigLoad, RelativePathIsMadeAbsoluteFirst) {
    TempProject dir;
    const fs::path path = dir.write("sub/game.toml", GameToml{}.text());
    // The outer folder already has the marker, so this second one makes two candidates. The
    // nearest folder above the config file has to win, which gives sub as the project root.
    dir.write("sub/licenses/vessik-LICENSE", "licence\n");
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process. Both loads run through error_of, so a
    // refusal can't leave the test before the old directory is restored below.
    fs::current_path(dir.root());
    GameConfig cfg;
    const std::string err = error_of([&] { cfg = load_game_config("sub/game.toml"); });
    const std::string missing = error_of([&] { load_game_config("sub/none.toml"); });
    fs::current_path(before);
    ASSERT_EQ(err, "<no error>");
    EXPECT_EQ(cfg.config_path, path);
    EXPECT_EQ(cfg.project_root, dir.root() / "sub");
    EXPECT_EQ(cfg.exe_path, dir.root() / "sub/SLUS_000.00");
    // The message shows the absolute path although a relative one was passed, so the path is
    // completed before the file is looked for.
    EXPECT_EQ(missing, "game config not found: " + (dir.root() / "sub/none.toml").string());
}

TEST(GameConfigLoad, ExecutableHeaderFallback) {
    ExeImage img;
    img.load = 0x80010000;
    img.pc = 0x80010100;
    // Not a multiple of 0x1000 on purpose: the size taken from the header is expected as 0x2000,
    // the next multiple.
    img.text_size = 0x1234;
    // Differs from initial_sp to show which word is used. The expected stack_base is initial_sp,
    // and this address turns up in no row.
    img.stack_addr = 0x801F0000;
    img.initial_sp = 0x801FFF00;
    ExeImage no_sp = img;
    // A zero initial_sp counts as absent. The result is then the default 0x801FFFF0, not
    // stack_addr.
    no_sp.initial_sp = 0;
    ExeImage paged = img;
    // Already a multiple of 0x1000, so rounding must leave it alone instead of adding another
    // page.
    paged.text_size = 0x2000;

    struct Case {
        const ExeImage* exe; // written as SLUS_000.00, or null for no file
        std::string layout;  // the layout keys of [game]
        uint32_t load, pc, size, stack;
    };
    // Keys override the header one by one. In the fourth row load_address comes from the file
    // while entry_pc still comes from the header, so the entry doesn't follow the new load
    // address. In the last row there is no executable: entry_pc falls back to load_address,
    // stack_base to 0x801FFFF0, and the size 0x800 is kept without rounding, which applies to
    // header values only.
    const Case cases[] = {
        {&img, "", 0x80010000, 0x80010100, 0x2000, 0x801FFF00},
        {&no_sp, "", 0x80010000, 0x80010100, 0x2000, 0x801FFFF0},
        {&paged, "", 0x80010000, 0x80010100, 0x2000, 0x801FFF00},
        {&img, "load_address = '80020000'\nstack_base = '801FFFFC'\n", 0x80020000, 0x80010100, 0x2000, 0x801FFFFC},
        {&img, "text_size = '3000'\nentry_pc = '80010004'\n", 0x80010000, 0x80010004, 0x3000, 0x801FFF00},
        {nullptr, k_layout, 0x80010000, 0x80010000, 0x1000, 0x801FFFF0},
        {nullptr, "load_address = '80030000'\ntext_size = '800'\n", 0x80030000, 0x80030000, 0x800, 0x801FFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        TempProject dir;
        if (c.exe) dir.write_bytes("SLUS_000.00", c.exe->bytes());
        const fs::path path = dir.write("game.toml", "[game]\nname = 'W'\nexe = 'SLUS_000.00'\n" + c.layout +
                                                         "[recompiler]\nseeds = 's'\n");
        GameConfig cfg;
        ASSERT_EQ(error_of([&] { cfg = load_game_config(path); }), "<no error>");
        EXPECT_EQ(cfg.load_address, c.load);
        EXPECT_EQ(cfg.entry_pc, c.pc);
        EXPECT_EQ(cfg.text_size, c.size);
        EXPECT_EQ(cfg.stack_base, c.stack);
    }

    // A header the parser refuses gives no defaults.
    TempProject dir;
    ExeImage bad = img;
    // Eight characters like the real magic, so only the content is wrong; the header words behind
    // it are still usable numbers.
    bad.magic = "NOT EXE!";
    dir.write_bytes("SLUS_000.00", bad.bytes());
    const fs::path path = dir.write("game.toml", "[game]\nname = 'W'\nexe = 'SLUS_000.00'\n[recompiler]\nseeds = 's'\n");
    // The file exists, but the outcome is the same as with no file at all: the first missing
    // layout key is reported, without a separate message about the header.
    EXPECT_EQ(error_of([&] { load_game_config(path); }),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
}
