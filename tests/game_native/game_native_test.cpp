// The game's boot executable compiled ahead of time, end to end on two test discs of our own:
//   GameDiscovery      the functions vessik-game finds without symbols (the built program, and small
//                      executables made here for each way a function is found or left out);
//   GameGenerate       the generator's outputs and its progress lines, and a generate run again;
//   GameRebuild        the rebuilt product runs the generated code, the build without it does not;
//   GameNativeParity   the product against the interpreter: debug-port lines, 1,000 frames, the
//                      share of the text's instructions run natively, a machine state saved
//                      natively and loaded in both, an overwritten function;
//   GameTextGuard      a disc whose executable differs in one page, and a local executable that
//                      is not the one the code was compiled from.
// The programs run headless in folders of their own and end themselves after some frames.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/config/config_loader.h"
#include "runtime/config/ps1_exe.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/core/static_code_validity.h"
#include "runtime/core/pgxp_activity.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/native/game_code.h"
#include "runtime/state/crc32.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/game_native/product_build.h"
#include "tests/guest/guest_machine.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/emit.h"
#include "tools/recompiler/game_exe.h"
#include "tools/recompiler/game_sites.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int code = -1;
    std::string out, err;
};

// `exe` headless in `dir` (its working folder) on `game` and `disc` until `frames`, with `extra`.
// The program runs from a folder of the test's own: nothing a player left beside the build's
// program is read.
ProgramRun run_program(const fs::path& dir, const std::string& exe, const fs::path& game, const fs::path& disc, int frames,
                const std::string& extra = "") {
    const fs::path program = install_program(exe, dir / "app");
    const std::string cmd = "cd " + shell_quoted(dir.string()) + " && env -u DISPLAY VESSIK_NO_FORWARD=1 timeout 300 " +
                            shell_quoted(program.string()) + " --headless --no-launcher --game " + shell_quoted(game.string()) +
                            " --disc " + shell_quoted(disc.string()) + " --exit-at-frame " + std::to_string(frames) +
                            " " + extra + " > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    ProgramRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(dir / "run.out");
    r.err = read_file(dir / "run.err");
    return r;
}

// The guest's debug-port lines that start with `prefix`.
std::vector<std::string> tty_lines(const std::string& err, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tty: " + prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// The session's closing line about the game code: instructions native and interpreted, entries
// run, blocked and foreign.
struct GameCodeLine {
    bool present = false;
    unsigned functions = 0;
    unsigned long long native = 0, interpreted = 0, entries = 0, blocked = 0, foreign = 0;
};
GameCodeLine game_code_line(const std::string& out) {
    static const std::regex re(
        R"(vessik: game code: \S+, (\d+) functions: native=(\d+) interpreted=(\d+) instructions \([0-9.]+% native\), )"
        R"(entries native=(\d+) blocked=(\d+) foreign=(\d+))");
    std::smatch m;
    GameCodeLine g;
    if (!std::regex_search(out, m, re)) return g;
    g.present = true;
    g.functions = unsigned(std::stoul(m[1]));
    g.native = std::stoull(m[2]);
    g.interpreted = std::stoull(m[3]);
    g.entries = std::stoull(m[4]);
    g.blocked = std::stoull(m[5]);
    g.foreign = std::stoull(m[6]);
    return g;
}

const std::string kCapture = "--capture-format ppm --capture-size 160x120 --capture-out ";

// A disc like the native game's whose executable differs from the compiled one in one word: the
// constant `signature` answers (li v0, 0x1234 becomes li v0, 0x4321). Written into `dir` as
// changed.iso with its executable as CHANGED.EXE.
void write_changed_disc(const fs::path& dir) {
    disc_fixtures::Bytes exe = read_bytes(fs::path(NATIVE_GAME_PROJECT) / "generated/SLUS_900.01");
    const uint8_t li[4] = {0x34, 0x12, 0x02, 0x24};
    const auto at = std::search(exe.begin() + 2048, exe.end(), li, li + 4);
    ASSERT_NE(at, exe.end());
    ASSERT_EQ(std::search(at + 4, exe.end(), li, li + 4), exe.end()) << "the constant must be there once";
    at[0] = 0x21;
    at[1] = 0x43;
    const std::string cnf = "BOOT = cdrom:\\SLUS_900.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    disc_fixtures::write_bytes(dir / "changed.iso",
                               disc_fixtures::iso_from_files({{"SYSTEM.CNF", disc_fixtures::Bytes(cnf.begin(), cnf.end())},
                                                              {"SLUS_900.01", exe}},
                                                             "HELLO"));
    disc_fixtures::write_bytes(dir / "CHANGED.EXE", exe);
}

// ---- GameDiscovery: small executables, each a way a function is found or left out ----

// A PS-X EXE at 0x80010000 holding `words`, entered at its first word.
Vessik::PS1Executable exe_of(const std::vector<uint32_t>& words) {
    Vessik::PS1Executable exe;
    exe.header.set_u32(Vessik::PS1ExeHeader::k_off_initial_pc, 0x80010000);
    exe.header.set_u32(Vessik::PS1ExeHeader::k_off_load_address, 0x80010000);
    exe.header.set_u32(Vessik::PS1ExeHeader::k_off_text_size, uint32_t(words.size() * 4));
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) exe.payload.push_back(uint8_t(w >> (8 * i)));
    return exe;
}

constexpr uint32_t kNop = 0, kJrRa = 0x03E00008;
uint32_t jal(uint32_t target) { return 0x0C000000 | ((target >> 2) & 0x03FFFFFF); }
uint32_t at(int word) { return 0x80010000u + 4u * uint32_t(word); }

std::map<uint32_t, GxSource> entries_of(const GxResult& r) {
    std::map<uint32_t, GxSource> m;
    for (const GxEntry& e : r.entries) m[e.pc] = e.source;
    return m;
}

TEST(GameDiscovery, EachWayAFunctionIsFound) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::map<uint32_t, GxSource> expected;  // entries that must be there, with their source
        std::set<uint32_t> absent;              // places that must be no entry
        size_t tables;                          // jump tables kept inside their function
    };
    const Case cases[] = {
        {"a call target",
         {jal(at(4)), kNop, 0x1000FFFF, kNop, kJrRa, 0x24020001},
         {{at(0), GxSource::EntryPoint}, {at(4), GxSource::Call}},
         {at(2)},
         0},
        // lui/addiu builds the address of a leaf function that only a register call reaches.
        {"a constant pointer",
         {0x3C198001, 0x27390018, 0x0320F809, kNop, kJrRa, kNop, kJrRa, 0x24020002},
         {{at(0), GxSource::EntryPoint}, {at(6), GxSource::Constant}},
         {},
         0},
        // A word of data points at a function placed after a return and a nop of alignment.
        {"a data word after a return",
         {0x1000FFFF, kNop, kJrRa, kNop, kNop, 0x24020003, kJrRa, kNop, 0x80010014},
         {{at(0), GxSource::EntryPoint}, {at(5), GxSource::DataWord}},
         {},
         0},
        // sltiu bound, lui/addiu base, addu, lw, jr: three cases inside the function, the default
        // after them; the table's words are no pointers to functions.
        {"a bounded jump table",
         {0x2C820003, 0x1040000E, 0x00041080, 0x3C038001, 0x24630048, 0x00431021, 0x8C420000, kNop,
          0x00400008, kNop, kJrRa, 0x24020001, kJrRa, 0x24020002, kJrRa, 0x24020003, kJrRa, 0x24020000,
          0x80010028, 0x80010030, 0x80010038, 0x12345678},
         {{at(0), GxSource::EntryPoint}},
         {at(10), at(12), at(14), at(16)},
         1},
        // A word that is no instruction ends the walk; the code after it is only reached by a
        // branch over it, so the run after the gap starts a function of its own.
        {"code after a word that is no instruction",
         {0x10800002, kNop, 0xFC000000, 0x1000FFFF, kNop},
         {{at(0), GxSource::EntryPoint}, {at(3), GxSource::Split}},
         {at(2)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GxResult r;
        std::string err;
        ASSERT_TRUE(gx_discover(exe_of(c.words), {}, nullptr, r, err)) << err;
        const std::map<uint32_t, GxSource> found = entries_of(r);
        for (const auto& [pc, source] : c.expected) {
            ASSERT_TRUE(found.count(pc)) << std::hex << pc;
            EXPECT_EQ(gx_source_name(found.at(pc)), std::string(gx_source_name(source))) << std::hex << pc;
        }
        for (uint32_t pc : c.absent) EXPECT_FALSE(found.count(pc)) << std::hex << pc;
        EXPECT_EQ(r.input.layout.jr_tables.size(), c.tables);
        // Every extent is whole code: the BIOS recompiler's analysis takes the listing as it is.
        for (const RcFunctionEntry& f : r.input.functions) EXPECT_GT(f.size, 0u);
    }
}

TEST(GameDiscovery, TrainingEntriesAndSitesOfGameToml) {
    // Code reached only through a register loaded from memory: no walk finds it, a capture did.
    const std::vector<uint32_t> words = {0x8C190100, kNop, 0x0320F809, kNop, 0x1000FFFF, kNop, 0x24420001, kJrRa, kNop};
    GxResult r;
    std::string err;
    ASSERT_TRUE(gx_discover(exe_of(words), {0x00010018}, nullptr, r, err)) << err;
    ASSERT_TRUE(entries_of(r).count(at(6)));
    EXPECT_EQ(std::string(gx_source_name(entries_of(r).at(at(6)))), "training");
    // A page of game.toml's sites keeps its functions interpreted: left out of the listing.
    GsSites sites;
    sites.pages.insert(0x00010000 >> 12);
    ASSERT_FALSE(gx_discover(exe_of(words), {}, &sites, r, err));
    EXPECT_NE(err.find("must stay interpreted"), std::string::npos) << err;
}

// With automatic screen-X detection on, a function in whose code the interpreter's scan finds a
// cull compare stays interpreted (the interpreter answers it there); the others are compiled.
TEST(GameDiscovery, AnAutomaticDetectionKeepsOnlyTheFunctionsOfItsSitesInterpreted) {
    std::vector<uint32_t> words(610, kNop);
    words[0] = jal(at(300));
    words[2] = jal(at(600));
    words[4] = 0x1000FFFF;
    const uint32_t cull[] = {0x29090140, 0x2D0900E0, kJrRa, kNop};  // slti t1, t0, 320; sltiu t1, t0, 224
    std::copy(std::begin(cull), std::end(cull), words.begin() + 300);
    const uint32_t plain[] = {0x24020001, kJrRa, kNop};
    std::copy(std::begin(plain), std::end(plain), words.begin() + 600);
    VessikV4::GameConfig c;
    c.auto_screen_x = true;
    const GsSites sites = gs_sites_of(c);
    GxResult r;
    std::string err;
    ASSERT_TRUE(gx_discover(exe_of(words), {}, &sites, r, err)) << err;
    std::set<uint32_t> listed;
    for (const RcFunctionEntry& f : r.input.functions) listed.insert(f.pc);
    EXPECT_EQ(listed, (std::set<uint32_t>{at(0), at(600)}));
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_NE(r.skipped[0].find("a widescreen site at"), std::string::npos) << r.skipped[0];
}

TEST(GameDiscovery, TheNativeGameProgram) {
    // Every function of the program that runs is found, by the way a game reaches it.
    std::string err;
    const auto exe = Vessik::PS1ExeParser::parse_file(fs::path(NATIVE_GAME_PROJECT) / "generated/SLUS_900.01", err);
    ASSERT_TRUE(exe) << err;
    GxResult r;
    ASSERT_TRUE(gx_discover(*exe, {}, nullptr, r, err)) << err;
    std::vector<RcFunctionEntry> symbols;
    ASSERT_TRUE(rc_read_elf_functions(NATIVE_GAME_ELF, symbols, err)) << err;
    std::map<std::string, uint32_t> by_name;
    for (const RcFunctionEntry& s : symbols) by_name[s.name] = s.pc;
    const std::map<uint32_t, GxSource> found = entries_of(r);
    const std::pair<const char*, GxSource> expected[] = {
        {"main", GxSource::Call},        {"work", GxSource::Call},         {"tree", GxSource::Call},
        {"quicksort", GxSource::Call},   {"shape", GxSource::Call},        {"op_add", GxSource::DataWord},
        {"op_div", GxSource::DataWord},  {"op_neg", GxSource::DataWord},   {"on_vblank", GxSource::Constant},
    };
    for (const auto& [name, source] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(by_name.count(name));
        ASSERT_TRUE(found.count(by_name[name]));
        EXPECT_EQ(std::string(gx_source_name(found.at(by_name[name]))), gx_source_name(source));
    }
    // The switch of `shape` stays inside it: its jump table has all 12 of its cases.
    ASSERT_EQ(r.input.layout.jr_tables.size(), 1u);
    const auto& [jr, targets] = *r.input.layout.jr_tables.begin();
    EXPECT_GT(jr, by_name["shape"]);
    EXPECT_EQ(targets.size(), 12u);
}

// ---- GameGenerate ----

// A project of its own with the native game's game.toml and the generator.
struct Project {
    TempDir dir{"vessik-game-generate"};
    Project() {
        fs::copy_file(fs::path(NATIVE_GAME_PROJECT) / "game.toml", dir / "game.toml");
        dir.write(".gitignore", "generated/\n");
    }
    // `vessik_cli.py generate` with the JSON lines; `env` before it. Standard output is the result.
    ProgramRun generate(const std::string& env = "VESSIK_GAME_TOOL=" + std::string(VESSIK_GAME)) const {
        const std::string cmd = "cd " + shell_quoted(dir.path().string()) + " && env " + env + " " +
                                shell_quoted(DRIVER_PYTHON) + " " + shell_quoted(VESSIK_CLI) +
                                " generate --project-root . --config game.toml --disc " + shell_quoted(NATIVE_GAME_ISO) +
                                " --gen-marker SLUS_900.01_dispatch.c --json-progress > gen.out 2> gen.err";
        const int status = std::system(cmd.c_str());
        ProgramRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(dir / "gen.out");
        r.err = read_file(dir / "gen.err");
        return r;
    }
};

TEST(GameGenerate, WritesTheGameCodeWithProgressLines) {
    Project p;
    const ProgramRun r = p.generate();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // One JSON object a line: the phases in order, the recompiler's summary as a log line.
    std::vector<std::string> phases;
    std::istringstream in(r.out);
    bool summary = false;
    for (std::string line; std::getline(in, line);) {
        ASSERT_EQ(line.front(), '{') << line;
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"re("event":"phase","phase":"(\w+)")re"))) phases.push_back(m[1]);
        summary = summary || line.find("\"message\":\"vessik-game: functions ") != std::string::npos;
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"read", "recompile", "write", "done"}));
    EXPECT_TRUE(summary) << r.out;
    // The local copy of the boot executable is the disc's, byte for byte; the sources and their rule.
    EXPECT_EQ(read_bytes(p.dir / "generated/SLUS_900.01"), read_bytes(fs::path(NATIVE_GAME_ISO).parent_path() / "HELLO.EXE"));
    EXPECT_TRUE(fs::is_regular_file(p.dir / "generated/SLUS_900.01_dispatch.c"));
    const std::string rule = read_file(p.dir / "generated/game/CMakeLists.txt");
    EXPECT_NE(rule.find("vessik_game_code(vessik_game_code ${CMAKE_CURRENT_SOURCE_DIR})"), std::string::npos) << rule;
    const std::string tables = read_file(p.dir / "generated/game/VesGame_tables.cpp");
    EXPECT_NE(tables.find("psx_game_code_register(&VesGame_game_code_image)"), std::string::npos);
    EXPECT_NE(tables.find("\"SLUS_900.01\""), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(p.dir / "generated/game/VesGame_funcs_00.cpp"));
}

TEST(GameGenerate, AgainRewritesNothingAndFailsWithoutTheRecompiler) {
    Project p;
    ASSERT_EQ(p.generate().code, 0);
    std::map<fs::path, fs::file_time_type> times;
    for (const auto& e : fs::directory_iterator(p.dir / "generated/game")) times[e.path()] = e.last_write_time();
    // Unchanged sources keep their time, so that a rebuild after an unchanged generate compiles nothing.
    ASSERT_EQ(p.generate().code, 0);
    for (const auto& [path, time] : times) EXPECT_EQ(fs::last_write_time(path), time) << path;

    const ProgramRun r = p.generate("VESSIK_GAME_TOOL=" + (p.dir / "no-such-tool").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("\"event\":\"error\",\"message\":\"The recompiler (vessik-game) was not found"), std::string::npos)
        << r.out;
}

// The checkout's game description (games/whirlkart/game.toml) names no serial: generate takes any
// disc and describes it in generated/game.toml, which the rebuilt game loads: the description's lines
// with the local copy of the boot executable and that executable's layout (as the runtime reads it
// from the header); another disc later replaces the description, and the game's own stays as it is.
// A description that names its serial takes only that disc.
TEST(GameGenerate, AProjectWithoutASerialTakesAnyDiscAndDescribesIt) {
    Project p;
    fs::remove(p.dir / "game.toml");
    const std::string tree_toml = read_file(fs::path(VESSIK_SOURCE_DIR) / "games/whirlkart/game.toml");
    p.dir.write("games/whirlkart/game.toml", tree_toml + "\n[runtime]\nfast_boot = true\n");
    struct Case {
        const char* iso;
        const char* boot;
    } cases[] = {{NATIVE_GAME_ISO, "SLUS_900.01"}, {TRAINING_GAME_ISO, "SLUS_900.03"}};
    for (const Case& c : cases) {
        const std::string cmd = "cd " + shell_quoted(p.dir.path().string()) + " && VESSIK_GAME_TOOL=" + shell_quoted(VESSIK_GAME) +
                                " " + shell_quoted(DRIVER_PYTHON) + " " + shell_quoted(VESSIK_CLI) +
                                " generate --project-root . --disc " + shell_quoted(c.iso) + " > gen.out 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(p.dir / "gen.out");
        EXPECT_EQ(read_file(p.dir / "games/whirlkart/game.toml"), tree_toml + "\n[runtime]\nfast_boot = true\n");
        const std::string toml = read_file(p.dir / "generated/game.toml");
        EXPECT_NE(toml.find("exe = \"generated/" + std::string(c.boot) + "\""), std::string::npos) << toml;
        EXPECT_NE(toml.find("# Whirlkart: the game this checkout is the native port of."), std::string::npos) << toml;
        EXPECT_NE(toml.find("[runtime]\nfast_boot = true"), std::string::npos) << toml;
        EXPECT_EQ(toml.find("id ="), std::string::npos) << toml;
        // The layout the description gives is what the runtime reads from the executable itself.
        const VessikV4::GameConfig described = VessikV4::load_game_config(p.dir / "generated/game.toml");
        p.dir.write("header.toml", "[game]\nname = \"x\"\nexe = \"generated/" + std::string(c.boot) +
                                       "\"\n[recompiler]\nseeds = \"seeds.toml\"\n");
        const VessikV4::GameConfig header = VessikV4::load_game_config(p.dir / "header.toml");
        EXPECT_EQ(described.exe_path, header.exe_path);
        EXPECT_EQ(described.load_address, header.load_address) << c.boot;
        EXPECT_EQ(described.entry_pc, header.entry_pc) << c.boot;
        EXPECT_EQ(described.text_size, header.text_size) << c.boot;
        EXPECT_EQ(described.stack_base, header.stack_base) << c.boot;
        EXPECT_EQ(described.name, "Whirlkart");
    }
    // A description that names its serial refuses another disc, and nothing is written.
    fs::remove_all(p.dir / "games");
    fs::remove_all(p.dir / "generated");
    p.dir.write("game.toml", std::regex_replace(tree_toml, std::regex("\\[game\\]\n"), "[game]\nid = \"SLUS_900.01\"\n"));
    const std::string before = read_file(p.dir / "game.toml");
    const std::string cmd = "cd " + shell_quoted(p.dir.path().string()) + " && VESSIK_GAME_TOOL=" + shell_quoted(VESSIK_GAME) +
                            " " + shell_quoted(DRIVER_PYTHON) + " " + shell_quoted(VESSIK_CLI) +
                            " generate --project-root . --disc " + shell_quoted(TRAINING_GAME_ISO) + " > gen.out 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 3);
    EXPECT_NE(read_file(p.dir / "gen.out").find("The disc boots SLUS_900.03, but this project is SLUS_900.01."),
              std::string::npos)
        << read_file(p.dir / "gen.out");
    EXPECT_EQ(read_file(p.dir / "game.toml"), before);
    EXPECT_FALSE(fs::exists(p.dir / "generated/game.toml"));
}

// A function that only a computed jump reaches: static discovery misses it, and generate's training
// run (the disc played headless, interpreted, for some frames) finds it, so it is compiled.
TEST(GameGenerate, ATrainingRunAddsAFunctionOnlyAComputedJumpReaches) {
    std::vector<RcFunctionEntry> symbols;
    std::string err;
    ASSERT_TRUE(rc_read_elf_functions(TRAINING_GAME_ELF, symbols, err)) << err;
    uint32_t hidden = 0, shown = 0;
    for (const RcFunctionEntry& f : symbols) {
        if (f.name == "hidden_step") hidden = f.pc;
        if (f.name == "shown_step") shown = f.pc;
    }
    ASSERT_NE(hidden, 0u);
    ASSERT_NE(shown, 0u);
    char name[32];
    const auto row = [&](uint32_t pc) {
        std::snprintf(name, sizeof name, "VesGame_func_%08X}", pc);
        return std::string(name);
    };
    TempDir dir("vessik-game-training");
    dir.write("game.toml", "[game]\nname = \"training_game\"\nid = \"SLUS_900.03\"\nexe = \"generated/SLUS_900.03\"\n"
                           "[recompiler]\nseeds = \"seeds.toml\"\n[runtime]\nfast_boot = true\n");
    dir.write(".gitignore", "generated/\n");
    const auto generate = [&](const std::string& extra) {
        const std::string cmd = "cd " + shell_quoted(dir.path().string()) + " && env VESSIK_GAME_TOOL=" +
                                shell_quoted(VESSIK_GAME) + " " + shell_quoted(DRIVER_PYTHON) + " " +
                                shell_quoted(VESSIK_CLI) + " generate --project-root . --config game.toml --disc " +
                                shell_quoted(TRAINING_GAME_ISO) + " --json-progress " + extra + " > gen.out 2> gen.err";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto functions = [](const std::string& tables) {
        const std::regex re(R"(VesGame_func_[0-9A-F]{8}\})");
        return std::distance(std::sregex_iterator(tables.begin(), tables.end(), re), std::sregex_iterator());
    };
    ASSERT_EQ(generate(""), 0) << read_file(dir / "gen.out") << read_file(dir / "gen.err");
    std::string tables = read_file(dir / "generated/game/VesGame_tables.cpp");
    const auto found_statically = functions(tables);
    ASSERT_NE(tables.find(row(shown)), std::string::npos) << tables;
    EXPECT_EQ(tables.find(row(hidden)), std::string::npos) << "static discovery found it: the test shows nothing";

    const fs::path trainer = install_program(WHIRLKART_EXE, dir / "app");
    ASSERT_EQ(generate("--training-frames 300 --training-program " + shell_quoted(trainer.string())), 0)
        << read_file(dir / "gen.out") << read_file(dir / "gen.err");
    const std::string out = read_file(dir / "gen.out");
    EXPECT_NE(out.find("\"phase\":\"train\""), std::string::npos) << out;
    EXPECT_NE(out.find("Training run: 300 frames played"), std::string::npos) << out;
    tables = read_file(dir / "generated/game/VesGame_tables.cpp");
    EXPECT_NE(tables.find(row(hidden)), std::string::npos) << out;
    // Only what the run called: the points it resumed at after an interrupt are no functions.
    EXPECT_EQ(functions(tables), found_statically + 1) << tables;
    // The run keeps to a folder of its own below generated/: its cards are not the player's.
    EXPECT_TRUE(fs::is_regular_file(dir / "generated/training/training_capture.json"));
    EXPECT_TRUE(fs::is_directory(dir / "generated/training/cards"));

    // A training run that cannot play fails generate and says so.
    EXPECT_EQ(generate("--training-frames 300 --training-program " + shell_quoted((dir / "none").string())), 1);
    EXPECT_NE(read_file(dir / "gen.out").find("\"event\":\"error\",\"message\":\"Could not start the training run"),
              std::string::npos)
        << read_file(dir / "gen.out");
}

// ---- GameRebuild ----

TEST(GameRebuild, TheProductRunsTheGeneratedCodeAndTheBuildWithoutItDoesNot) {
    TempDir dir("vessik-game-rebuild");
    const fs::path game = fs::path(NATIVE_GAME_PROJECT) / "game.toml";
    const ProgramRun product = run_program(dir.path(), NATIVE_GAME_PRODUCT, game, NATIVE_GAME_ISO, 120);
    ASSERT_EQ(product.code, 0) << product.err;
    const GameCodeLine g = game_code_line(product.out);
    ASSERT_TRUE(g.present) << product.out;
    EXPECT_GT(g.functions, 20u);
    EXPECT_GT(g.entries, 0u);
    EXPECT_TRUE(std::regex_search(product.out, std::regex(R"(text image guard armed \(0x80010000\.\.0x8001[0-9A-F]{4}, local EXE\))")))
        << product.out;
    // The program built without generated/game is the same as before: no game code, all interpreted.
    const ProgramRun plain = run_program(dir.path(), WHIRLKART_EXE, game, NATIVE_GAME_ISO, 120);
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_FALSE(game_code_line(plain.out).present) << plain.out;
    EXPECT_EQ(tty_lines(plain.err, "native game:"), tty_lines(product.err, "native game:"));
}

// ---- GameNativeParity ----

// The thread checker runs the interpreter several times slower: under it the parity run plays
// fewer frames, so that both programs end well within their time-out on a loaded machine.
#if defined(__SANITIZE_THREAD__)
constexpr int kParityFrames = 400;
#else
constexpr int kParityFrames = 1000;
#endif

TEST(GameNativeParity, ThousandFramesAsTheInterpreterShowsThem) {
    TempDir dir("vessik-game-parity");
    const fs::path game = fs::path(NATIVE_GAME_PROJECT) / "game.toml";
    const ProgramRun interpreted =
        run_program(dir.path(), WHIRLKART_EXE, game, NATIVE_GAME_ISO, kParityFrames, kCapture + "interpreted");
    ASSERT_EQ(interpreted.code, 0) << interpreted.err;
    const ProgramRun native =
        run_program(dir.path(), NATIVE_GAME_PRODUCT, game, NATIVE_GAME_ISO, kParityFrames, kCapture + "native");
    ASSERT_EQ(native.code, 0) << native.err;

    // The signature, then frames 0, 50, 100, ... of the game's own count, which starts after at most
    // 250 frames of boot.
    const std::vector<std::string> lines = tty_lines(native.err, "native game:");
    ASSERT_GE(lines.size(), size_t(1 + (kParityFrames - 250) / 50)) << native.err;
    EXPECT_EQ(lines, tty_lines(interpreted.err, "native game:"));
    for (const std::string& l : lines) EXPECT_EQ(l.find("late"), std::string::npos) << l;
    const std::vector<uint32_t> frames = frame_hashes(dir / "native");
    ASSERT_EQ(frames.size(), size_t(kParityFrames + 1));
    EXPECT_EQ(frames, frame_hashes(dir / "interpreted"));
    EXPECT_GT(std::set<uint32_t>(frames.begin(), frames.end()).size(), size_t(kParityFrames - 100))
        << "the picture moves, after the boot's first frames";

    const GameCodeLine g = game_code_line(native.out);
    ASSERT_TRUE(g.present) << native.out;
    EXPECT_GT(double(g.native), 0.95 * double(g.native + g.interpreted)) << native.out;
    EXPECT_EQ(g.blocked, 0u);
}

// A machine state saved while the game's code runs natively goes on the same way in both: after it
// is loaded the compiled functions check their bodies again and the frames are the interpreter's.
TEST(GameNativeParity, AStateSavedNativeGoesOnAsTheInterpreterGoesOn) {
    TempDir dir("vessik-game-state");
    const fs::path game = fs::path(NATIVE_GAME_PROJECT) / "game.toml";
    const std::string state = (dir / "s.pst").string();
    ASSERT_EQ(run_program(dir.path(), NATIVE_GAME_PRODUCT, game, NATIVE_GAME_ISO, 200,
                          "--capture-save-state 150:" + shell_quoted(state) + " " + kCapture + "saved")
                  .code,
              0);
    ASSERT_TRUE(fs::is_regular_file(state));
    const std::string load = "--load-state " + shell_quoted(state) + " " + kCapture;
    const ProgramRun native = run_program(dir.path(), NATIVE_GAME_PRODUCT, game, NATIVE_GAME_ISO, 300, load + "native");
    ASSERT_EQ(native.code, 0) << native.err;
    const ProgramRun interpreted = run_program(dir.path(), WHIRLKART_EXE, game, NATIVE_GAME_ISO, 300, load + "interpreted");
    ASSERT_EQ(interpreted.code, 0) << interpreted.err;
    const std::vector<uint32_t> frames = frame_hashes(dir / "native");
    ASSERT_GT(frames.size(), 100u);
    EXPECT_EQ(frames, frame_hashes(dir / "interpreted"));
    EXPECT_EQ(tty_lines(native.err, "native game:"), tty_lines(interpreted.err, "native game:"));
    EXPECT_FALSE(tty_lines(native.err, "native game: frame").empty()) << native.err;
    const GameCodeLine g = game_code_line(native.out);
    ASSERT_TRUE(g.present) << native.out;
    EXPECT_GT(double(g.native), 0.95 * double(g.native + g.interpreted));
}

TEST(GameNativeParity, AnOverwrittenFunctionRunsInterpreted) {
    TempDir dir("vessik-game-selfmod");
    const fs::path game = fs::path(SELFMOD_GAME_PROJECT) / "game.toml";
    const ProgramRun native = run_program(dir.path(), SELFMOD_GAME_PRODUCT, game, SELFMOD_GAME_ISO, 90);
    ASSERT_EQ(native.code, 0) << native.err;
    const ProgramRun interpreted = run_program(dir.path(), WHIRLKART_EXE, game, SELFMOD_GAME_ISO, 90);
    ASSERT_EQ(interpreted.code, 0) << interpreted.err;
    const std::vector<std::string> expected = {"tty: selfmod: before 16", "tty: selfmod: before sum 14950",
                                               "tty: selfmod: after 37", "tty: selfmod: after sum 34850"};
    EXPECT_EQ(tty_lines(native.err, "selfmod:"), expected);
    EXPECT_EQ(tty_lines(interpreted.err, "selfmod:"), expected);
    const GameCodeLine g = game_code_line(native.out);
    ASSERT_TRUE(g.present) << native.out;
    EXPECT_GE(g.blocked, 101u);  // every call of the new words, not one of them native
    EXPECT_GT(g.interpreted, 0u);
}

// ---- GameTextGuard ----

// The route in one process, over a made-up record of one compiled function: `add one` at
// 0x80010000 in RAM, whose compiled form adds 100 instead, so each result says which code ran.
struct OneFunction {
    static void native(CPUState* ctx) {
        ctx->gpr[2] = ctx->gpr[4] + 100;
        ctx->next_pc = ctx->gpr[31];
    }
    const std::vector<uint32_t> words = {0x24820001, 0x03E00008, 0};  // addiu v0, a0, 1; jr ra; nop
    std::vector<uint8_t> reference;
    PsxDispatchEntry row{0x00010000, 0, &native};
    uint32_t row_body = 0;
    PsxGameCodeBody body{0x00010000, 12, 0};
    PsxGameCodeImage image{};
    guest_test::GuestMachine m;

    OneFunction() {
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) reference.push_back(uint8_t(w >> (8 * i)));
        body.crc32 = crc32_compute(reference.data(), reference.size());
        image = PsxGameCodeImage{sizeof image, kPsxGameCodeVersion, &row, 1, &row_body, &body, 1, 0x80010000, 12,
                                 body.crc32, "ONE.EXE"};
        psx_game_code_test_reset();
        EXPECT_EQ(psx_game_code_register(&image), 1);
        EXPECT_EQ(psx_game_code_register(&image), 0);  // one record a program
        m.load_words(0x80010000, words);
    }
    ~OneFunction() {
        g_pgxp_active = 0;
        psx_game_code_test_reset();
    }
    // The text guard keeps the reference for the process: it lives as long.
    static std::vector<uint8_t>& armed() {
        static std::vector<uint8_t> bytes;
        return bytes;
    }
    void arm(const std::vector<uint8_t>& bytes) {
        armed() = bytes;
        dirty_ram_register_text_image(0x00010000, armed().data(), uint32_t(armed().size()));
        psx_game_code_note_reference(armed().data(), 0x00010000, uint32_t(armed().size()));
    }
    uint32_t call(uint32_t x) { return m.run(0x80010000, x); }
};

TEST(GameTextGuard, EachEntryAsksWhetherRamHoldsTheCompiledBytes) {
    OneFunction f;
    if (!dirty_ram_text_image_registered()) {
        EXPECT_EQ(f.call(5), 6u) << "no reference armed: nothing runs natively";
    }
    f.arm(f.reference);
    EXPECT_EQ(f.call(5), 105u);
    EXPECT_EQ(f.call(7), 107u);
    g_pgxp_active = 1;  // PGXP tracks the CPU: the interpreter feeds it
    EXPECT_EQ(f.call(5), 6u);
    g_pgxp_active = 0;
    PsxGameCodeStats before, after;
    psx_game_code_get_stats(&before);
    f.m.cpu.write_word(0x80010000, 0x24820002);  // the game overwrote the function: addiu v0, a0, 2
    EXPECT_EQ(f.call(5), 7u);
    psx_game_code_get_stats(&after);
    EXPECT_EQ(after.blocked - before.blocked, 1u) << "one entry refused, counted once";
    EXPECT_EQ(after.dispatches - before.dispatches, 1u);
    f.m.cpu.write_word(0x80010000, 0x24820001);  // and put it back
    EXPECT_EQ(f.call(5), 105u);
    PsxGameCodeStats st;
    psx_game_code_get_stats(&st);
    EXPECT_GE(st.blocked, 1u);
    EXPECT_EQ(st.foreign, 0u);
}

// The route's counts of a run: one entry and a hop for each further function, each hop a
// dispatch, a native run and a chained one, whether the function was found valid in this
// generation before (the common hop) or the generation moved and it is asked again.
TEST(GameTextGuard, TheRouteCountsEachHopAsADispatchAndAChainedNativeRun) {
    // The compiled function calls itself a0 times, then returns 100; `moving` moves the validity's
    // generation on at every call, so that each hop asks again.
    // Each run also notes the figures it sees while it runs: a reader in the middle of a run (a
    // frame's report from inside a function) finds this function's run and hop counted already.
    static bool moving;
    static std::vector<PsxGameCodeStats> during;
    moving = false;
    OneFunction f;
    f.row.fn = [](CPUState* ctx) {
        during.emplace_back();
        psx_game_code_get_stats(&during.back());
        if (moving) ++text_validation_revision;
        if (ctx->gpr[4] == 0) {
            ctx->gpr[2] = 100;
            ctx->next_pc = ctx->gpr[31];
            return;
        }
        --ctx->gpr[4];
        ctx->next_pc = 0x80010000;
    };
    f.arm(f.reference);
    ASSERT_EQ(f.call(0), 100u);  // the first entry finds the body valid
    struct Case {
        uint32_t calls;
        bool moving;
    };
    for (const Case c : {Case{0, false}, Case{3, false}, Case{3, true}}) {
        SCOPED_TRACE(testing::Message() << c.calls << (c.moving ? " moving" : ""));
        moving = c.moving;
        PsxGameCodeStats before, after;
        psx_game_code_get_stats(&before);
        during.clear();
        EXPECT_EQ(f.call(c.calls), 100u);
        psx_game_code_get_stats(&after);
        EXPECT_EQ(after.dispatches - before.dispatches, c.calls + 1);
        EXPECT_EQ(after.native - before.native, c.calls + 1);
        EXPECT_EQ(after.chained - before.chained, c.calls);
        ASSERT_EQ(during.size(), c.calls + 1);
        for (uint32_t k = 0; k <= c.calls; ++k) {
            EXPECT_EQ(during[k].dispatches - before.dispatches, k + 1) << "run " << k;
            EXPECT_EQ(during[k].native - before.native, k + 1) << "run " << k;
            EXPECT_EQ(during[k].chained - before.chained, k) << "run " << k;
        }
    }
    moving = false;
}

// The compiled function stands for its own address only: the same bytes reached through another
// segment (the uncached mirror, the user segment) run from RAM.
TEST(GameTextGuard, OnlyARowsOwnAddressEntersTheCompiledFunction) {
    OneFunction f;
    f.arm(f.reference);
    ASSERT_EQ(f.call(5), 105u);
    const struct {
        uint32_t pc, a0, v0;
    } cases[] = {
        {0xA0010000, 5, 6},    // the uncached mirror of the row
        {0x00010000, 5, 6},    // the user segment's
        {0x80010000, 9, 109},  // the row itself
    };
    for (const auto& c : cases) EXPECT_EQ(f.m.run(c.pc, c.a0), c.v0) << std::hex << c.pc;
    PsxGameCodeStats st;
    psx_game_code_get_stats(&st);
    EXPECT_EQ(st.blocked, 0u);
}

// An entry found valid is taken on trust only while what the query's yes rests on stays as it was:
// the text guard's revision (a state restored, the reference armed), the stores into watched pages
// and the RAM size. Once one of them moved, the next entry asks the query again, once; while none
// moved, it asks nothing. A state whose RAM holds other bytes then runs them.
TEST(GameTextGuard, AnEntryAsksAgainOnceWhatTheLastYesRestsOnMoved) {
    OneFunction f;
    f.arm(f.reference);
    ASSERT_EQ(f.call(5), 105u);
    struct Case {
        const char* what;
        void (*move)(OneFunction&);
        uint64_t queries;
        uint32_t v0;  // of a call with 5
    };
    const Case cases[] = {
        {"nothing", [](OneFunction&) {}, 0, 105},
        {"a state restored over the same bytes", [](OneFunction&) { dirty_ram_text_guard_resync_after_restore(); },
         1, 105},
        {"a store into the body's page", [](OneFunction& o) { o.m.cpu.write_word(0x80010100, 0x1234); }, 1, 105},
        {"the RAM size",
         [](OneFunction&) {
             psx_mod_set_main_ram_8mb(1);
             psx_ram_apply_size_request();
         },
         1, 105},
        {"a state restored over other bytes",  // addiu v0, a0, 2, put in place as a restore does
         [](OneFunction&) {
             const uint32_t other = 0x24820002;
             std::memcpy(g_psx_ram + 0x10000, &other, 4);
             dirty_ram_text_guard_resync_after_restore();
         },
         2, 7},
    };
    for (const Case& c : cases) {
        c.move(f);
        uint64_t before[5], after[5];
        psx_static_call_get_stats(before);
        EXPECT_EQ(f.call(5), c.v0) << c.what;
        EXPECT_EQ(f.call(6), c.v0 + 1) << c.what;
        psx_static_call_get_stats(after);
        EXPECT_EQ(after[0] - before[0], c.queries) << c.what;
    }
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
}

// A mod that replaces the function (or hooks its entry, or an instruction in it) sees it run from
// RAM as before: the compiled function leaves that entry to the RAM path, where the mods' hooks run.
TEST(GameTextGuard, AFunctionAModReplacesIsLeftToTheRamPath) {
    OneFunction f;
    f.arm(f.reference);
    ASSERT_EQ(f.call(5), 105u);
    auto replacement = [](CPUState* cpu, uint32_t) {
        cpu->gpr[2] = 1000;
        return 1;
    };
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000, replacement), 1);
    EXPECT_EQ(f.call(5), 1000u) << "the compiled function ran over the mod's replacement";
    psx_mod_set_function_replacement(0x80010000, nullptr);
    EXPECT_EQ(f.call(5), 105u);
    PsxGameCodeStats st;
    psx_game_code_get_stats(&st);
    EXPECT_EQ(st.mod_hooked, 1u);
    EXPECT_EQ(st.blocked, 0u);
}

// The route goes on from function to function only while nothing waits for the dispatcher: a
// blocker that a function sets stops the route right after it, and a mod's instruction hook makes
// each further entry take the full test, counted as before. The function calls itself a0 times and
// sets the case's flag in its run with a0 = 3.
TEST(GameTextGuard, AFlagSetInsideTheRouteStopsItAfterThatFunction) {
    static void (*set)(int);
    OneFunction f;
    f.row.fn = [](CPUState* ctx) {
        if (ctx->gpr[4] == 0) {
            ctx->gpr[2] = 100;
            ctx->next_pc = ctx->gpr[31];
            return;
        }
        if (ctx->gpr[4]-- == 3) set(1);
        ctx->next_pc = 0x80010000;
    };
    f.arm(f.reference);
    ASSERT_EQ(f.call(0), 100u);  // the first entry finds the body valid
    struct Case {
        const char* what;
        void (*set)(int);
        bool stops;
    };
    const Case cases[] = {
        {"nothing", [](int) {}, false},
        {"a call bail", [](int on) { g_psx_call_bail = on; }, true},
        {"an RFE escape", [](int on) { g_psx_irq_quick.rfe_pending = on; }, true},
        {"a deferred interrupt", [](int on) { g_psx_irq_quick.deferred_pending = on; }, true},
        {"a deferred interrupt inside the exception",
         [](int on) { g_psx_irq_quick.deferred_pending = g_psx_irq_quick.in_exception = on; }, false},
        {"a mod's guest functions", [](int on) { g_psx_mod_guest_functions = on; }, true},
        {"a mod's entry hooks", [](int on) { g_psx_mod_function_entry_hooks = on; }, true},
        {"a mod's replacements", [](int on) { g_psx_mod_function_replacements = on; }, true},
        {"a function override",
         [](int on) { g_psx_func_override_hook = on ? +[](CPUState*, uint32_t) { return 0; } : nullptr; }, true},
        {"PGXP", [](int on) { g_pgxp_active = on; }, true},
        {"a mod's instruction hooks elsewhere", [](int on) { g_psx_mod_instruction_hooks = on; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set = c.set;
        PsxGameCodeStats before, after;
        psx_game_code_get_stats(&before);
        CPUState& cpu = f.m.cpu;
        cpu.gpr[4] = 5;
        cpu.gpr[31] = 0;
        ASSERT_EQ(psx_game_code_run(&cpu, 0x80010000, 0), 1);
        c.set(0);
        psx_game_code_get_stats(&after);
        const uint64_t runs = c.stops ? 3 : 6;  // a0 = 5, 4, 3 (the flag set), and on to 0
        EXPECT_EQ(cpu.gpr[4], c.stops ? 2u : 0u);
        EXPECT_EQ(cpu.next_pc, c.stops ? 0x80010000u : 0u);
        EXPECT_EQ(after.native - before.native, runs);
        EXPECT_EQ(after.chained - before.chained, runs - 1);
        EXPECT_EQ(after.dispatches - before.dispatches, runs);
        EXPECT_EQ(after.mod_hooked, before.mod_hooked);
    }
    // A replacement set inside the route: the route stops, and the next entry is left to the RAM path.
    set = [](int on) {
        psx_mod_set_function_replacement(
            0x80010000, on ? +[](CPUState*, uint32_t) { return 1; } : PsxModReplacementFn(nullptr));
    };
    PsxGameCodeStats before, after;
    psx_game_code_get_stats(&before);
    f.m.cpu.gpr[4] = 5;
    ASSERT_EQ(psx_game_code_run(&f.m.cpu, 0x80010000, 0), 1);
    EXPECT_EQ(f.m.cpu.gpr[4], 2u);
    EXPECT_EQ(psx_game_code_run(&f.m.cpu, 0x80010000, 0), 0);
    set(0);
    psx_game_code_get_stats(&after);
    EXPECT_EQ(after.native - before.native, 3u);
    EXPECT_EQ(after.mod_hooked - before.mod_hooked, 1u);
}

// Two compiled functions, A at 0x80010000 going straight on to B at 0x8001000C: A leaves a quiet view
// for the next function, B notes the view it starts from and leaves a quiet one too. A function may
// start from the view the one before left only when nothing ran in between: never at the start of a
// run (the dispatcher, the interpreter, anything ran before), nor after a lookup that may call out
// (the validity query of a function's first entry).
TEST(GameTextGuard, AFunctionStartsFromTheViewBeforeOnlyWhenNothingRanBetween) {
    static PsxGenView seen;
    struct Native {
        static void a(CPUState* ctx) {
            g_psx_game_code_view = PsxGenView{kPsxViewQuiet, kPsxViewQuiet, kPsxViewQuiet, kPsxViewQuiet};
            ctx->next_pc = 0x8001000C;
        }
        static void b(CPUState* ctx) {
            seen = g_psx_game_code_view;
            ctx->gpr[2] = 200;
            ctx->next_pc = ctx->gpr[31];
            g_psx_game_code_view = PsxGenView{kPsxViewQuiet, kPsxViewQuiet, kPsxViewQuiet, kPsxViewQuiet};
        }
    };
    // Each: addiu v0, a0, 1; jr ra; nop
    const std::vector<uint32_t> words = {0x24820001, 0x03E00008, 0, 0x24820001, 0x03E00008, 0};
    static std::vector<uint8_t> reference;  // armed for the process, as the text guard keeps it
    reference.clear();
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) reference.push_back(uint8_t(w >> (8 * i)));
    const uint32_t crc = crc32_compute(reference.data(), 12);
    const PsxDispatchEntry rows[2] = {{0x00010000, 0, &Native::a}, {0x0001000C, 0, &Native::b}};
    const uint32_t row_body[2] = {0, 1};
    const PsxGameCodeBody bodies[2] = {{0x00010000, 12, crc}, {0x0001000C, 12, crc}};
    const PsxGameCodeImage image{sizeof image, kPsxGameCodeVersion, rows, 2, row_body, bodies, 2, 0x80010000, 24,
                                 crc32_compute(reference.data(), 24), "TWO.EXE"};
    psx_game_code_test_reset();
    ASSERT_EQ(psx_game_code_register(&image), 1);
    guest_test::GuestMachine m;
    m.load_words(0x80010000, words);
    dirty_ram_register_text_image(0x00010000, reference.data(), uint32_t(reference.size()));
    psx_game_code_note_reference(reference.data(), 0x00010000, uint32_t(reference.size()));
    struct Case {
        uint32_t entry;
        bool quiet;
        const char* why;
    };
    const Case cases[] = {
        {0x80010000, false, "B's first entry asked the validity query after A"},
        {0x80010000, true, "A went straight on to B"},
        {0x8001000C, false, "a run starting at B: what B left at the end of the run before is stale"},
    };
    for (const Case& c : cases) {
        seen = PsxGenView{};
        ASSERT_EQ(m.run(c.entry, 5), 200u) << c.why;
        EXPECT_EQ(seen.check() == kPsxViewQuiet, c.quiet) << c.why;
        EXPECT_EQ(seen.load() == kPsxViewQuiet, c.quiet) << c.why;
    }
    psx_game_code_test_reset();
}

// The other half of the hand-over, in the generated code: a game's function starts from the view
// the one before left and closes it at once, and leaves its own view only on the ways out that
// follow a block-end check (a call, a return); a system call's way out leaves it closed.
TEST(GameTextGuard, AFunctionHandsItsViewOnOnlyAfterABlockEndCheck) {
    // A: syscall / jal B / nop / jr ra / nop; B: jr ra / addiu v0, zero, 1
    const std::vector<uint32_t> words = {0x0000000C, jal(at(5)), kNop, kJrRa, kNop, kJrRa, 0x24020001};
    GxResult r;
    std::string err;
    ASSERT_TRUE(gx_discover(exe_of(words), {}, nullptr, r, err)) << err;
    RcProgram p;
    ASSERT_TRUE(rc_analyse(r.input, "VesGame", p, err)) << err;
    const auto a = std::find_if(p.functions.begin(), p.functions.end(), [](const RcFunction& f) { return f.start == at(0); });
    ASSERT_NE(a, p.functions.end());
    const std::string code = rc_emit_function(p, *a);
    EXPECT_NE(code.find("PsxGenView view = psx_gen_view_take(g_psx_game_code_view);\n"),
              std::string::npos)
        << code;
    const size_t syscall = code.find("psx_syscall(ctx)");
    ASSERT_NE(syscall, std::string::npos) << code;
    const std::string syscall_line = code.substr(syscall, code.find('\n', syscall) - syscall);
    EXPECT_EQ(syscall_line.find("g_psx_game_code_view"), std::string::npos) << syscall_line;
    // Each hand-over comes right after a block-end check and the next PC: check, next PC, (at a
    // return, the function check's report, which leaves the view closed or as the check left it),
    // hand-over.
    size_t handed = 0;
    for (size_t pos = code.find("psx_gen_view_hand_on(g_psx_game_code_view, view);"); pos != std::string::npos;
         pos = code.find("psx_gen_view_hand_on(g_psx_game_code_view, view);", pos + 1), ++handed) {
        const size_t check = code.rfind("_check_at(ctx, view, ", pos), next = code.rfind("ctx->next_pc = ", pos);
        ASSERT_NE(check, std::string::npos) << code;
        const size_t report = code.rfind("psx_gen_function_return(ctx, view, ", pos);
        const bool at_return = report != std::string::npos && report > check;
        EXPECT_EQ(std::count(code.begin() + check, code.begin() + pos, '\n'), at_return ? 3 : 2)
            << code.substr(check, pos - check);
        EXPECT_GT(next, check);
        if (at_return) {
            EXPECT_GT(report, next);
        }
    }
    EXPECT_EQ(handed, 2u) << code;  // the call to B and the return
}

TEST(GameTextGuard, AReferenceOtherThanTheCompiledBytesKeepsTheFunctionInterpreted) {
    OneFunction f;
    std::vector<uint8_t> other = f.reference;
    other[0] = 0x02;  // the local executable says addiu v0, a0, 2
    f.m.cpu.write_word(0x80010000, 0x24820002);
    f.arm(other);
    EXPECT_EQ(f.call(5), 7u) << "compiled from other bytes: RAM's code runs";
    PsxGameCodeStats st;
    psx_game_code_get_stats(&st);
    EXPECT_EQ(st.foreign, 1u);
    EXPECT_GE(st.foreign_blocked, 1u);
}

TEST(GameTextGuard, APageThatDiffersFromTheLocalExecutableRunsFromRam) {
    TempDir dir("vessik-game-guard");
    write_changed_disc(dir.path());
    const fs::path game = fs::path(NATIVE_GAME_PROJECT) / "game.toml";
    const ProgramRun native = run_program(dir.path(), NATIVE_GAME_PRODUCT, game, dir / "changed.iso", 120);
    ASSERT_EQ(native.code, 0) << native.err;
    const ProgramRun interpreted = run_program(dir.path(), WHIRLKART_EXE, game, dir / "changed.iso", 120);
    ASSERT_EQ(interpreted.code, 0) << interpreted.err;
    // The disc's code runs: the signature of the changed word, and the rest as the interpreter has it.
    const std::vector<std::string> lines = tty_lines(native.err, "native game:");
    ASSERT_FALSE(lines.empty()) << native.err;
    EXPECT_EQ(lines.front(), "tty: native game: signature 00004321");
    EXPECT_EQ(lines, tty_lines(interpreted.err, "native game:"));
    const GameCodeLine g = game_code_line(native.out);
    ASSERT_TRUE(g.present) << native.out;
    EXPECT_GT(g.blocked, 0u);
    EXPECT_EQ(g.foreign, 0u);
    // Only that function: everything else still runs natively.
    EXPECT_GT(double(g.native), 0.95 * double(g.native + g.interpreted)) << native.out;
}

TEST(GameTextGuard, ALocalExecutableOtherThanTheCompiledOneKeepsItsFunctionsInterpreted) {
    TempDir dir("vessik-game-foreign");
    write_changed_disc(dir.path());
    const std::string toml = read_file(fs::path(NATIVE_GAME_PROJECT) / "game.toml");
    const std::string changed = std::regex_replace(toml, std::regex("exe = \"generated/SLUS_900.01\""),
                                                   "exe = \"" + (dir / "CHANGED.EXE").string() + "\"");
    ASSERT_NE(changed, toml);
    const fs::path game = dir.write("game.toml", changed);
    const ProgramRun native = run_program(dir.path(), NATIVE_GAME_PRODUCT, game, dir / "changed.iso", 120);
    ASSERT_EQ(native.code, 0) << native.err;
    EXPECT_NE(native.out.find("vessik: game code: 1 of "), std::string::npos) << native.out;
    const GameCodeLine g = game_code_line(native.out);
    ASSERT_TRUE(g.present);
    EXPECT_GT(g.foreign, 0u);
    EXPECT_EQ(tty_lines(native.err, "native game:").front(), "tty: native game: signature 00004321");
}

}  // namespace
