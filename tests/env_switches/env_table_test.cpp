// The table of environment switches against the source tree and the page, and the reader's parsing.
//
// The scans cover the program's own folders (runtime, libs, launcher, games, tools). The tests and
// benchmarks read the harness's own variables (DISPLAY to skip a windowed case, a child's role, a
// golden-update switch) and look at what a step did to the environment, which are no switches of
// the program, so they read the environment directly and are not scanned.
#include "runtime/config/env/env_switches.h"
#include "tests/env_switches/program_sources.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kReaderFolder[] = "runtime/config/env/";
const char kReaderSource[] = "runtime/config/env/env_switches.cpp";
const char kTableSource[] = "runtime/config/env/env_switch_table.cpp";

// Texts in the program's source that look like switch names and are none: written for another
// program, prefixes, or markers in files.
const std::set<std::string> kNotSwitches = {
    "HOLVAN_LAUNCHER_PREGAME",          // set for the programs the game starts; the game never reads it
    "PSX_",                             // the prefix the configuration digest filters by
    "PSX_BIOS_MODULE_PUBLISHED",        // a progress step's name
    "PSX_OVERLAY_CODEGEN_HASH",         // a marker line in the generated code
    "PSX_SHARD_RESULT",                 // a marker line in the compiler's output
    "PSX_TAS_SAVE_STATE_AT", "PSX_TAS_SAVE_STATE_PATH", "PSX_TAS_RESUME_STATE",  // left out of the
    "PSX_TAS_RESUME_MANIFEST", "PSX_TAS_RESUME_COMPATIBLE_BUILD",                // configuration
    "PSX_TAS_PERTURB_RESTORE",                                                   // digest, for tools
};

bool in_table(const std::string& name) { return vessik_env_find(name.c_str()) != nullptr; }

TEST(EnvTable, RowsAreWholeAndNamedOnce) {
    std::set<std::string> seen;
    for (const EnvSwitch& row : vessik_env_switches()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(std::regex_match(row.name, std::regex("[A-Za-z][A-Za-z0-9_]*")));
        EXPECT_TRUE(seen.insert(row.name).second) << "a second row";
        EXPECT_NE(row.fallback[0], '\0');
        EXPECT_NE(row.what[0], '\0');
        EXPECT_NE(row.group[0], '\0');
        EXPECT_EQ(vessik_env_find(row.name), &row);
    }
    EXPECT_EQ(vessik_env_find("PSX_NO_SUCH_SWITCH"), nullptr);
    EXPECT_EQ(vessik_env_find(nullptr), nullptr);
}

TEST(EnvTable, NoGetenvOutsideTheReader) {
    const std::regex call(R"((^|[^A-Za-z0-9_])(std::|::|SDL_)?getenv\s*\()");
    std::vector<std::string> found;
    for (const ProgramSource& s : program_sources()) {
        if (s.path == kReaderSource) continue;
        std::istringstream lines(s.text);
        std::string line;
        for (int n = 1; std::getline(lines, line); ++n)
            if (std::regex_search(line, call)) found.push_back(s.path + ":" + std::to_string(n) + ": " + line);
    }
    std::string list;
    for (const std::string& f : found) list += "\n  " + f;
    EXPECT_TRUE(found.empty()) << "read a switch as a field of vessik_env_record(), from a row of the table:" << list;
}

// Every text that names a switch in the program's source is a row, however the code reaches the
// reader (directly, through a local helper, or from a list of names); and every row is named
// somewhere, so the table holds no switch the program no longer reads.
TEST(EnvTable, EveryNameReadIsARowAndEveryRowIsRead) {
    const std::regex switch_text(R"re("((PSX|HVNT|HVBE|VESSIK|MORVAST|HOLVAN|LNG|WHIRLKART)_[A-Za-z0-9_]*)")re");
    const std::regex any_text(R"re("([A-Za-z][A-Za-z0-9_]*)")re");
    std::set<std::string> texts;
    std::vector<std::string> missing;
    for (const ProgramSource& s : program_sources()) {
        if (s.path == kTableSource) continue;
        for (std::sregex_iterator it(s.text.begin(), s.text.end(), any_text), end; it != end; ++it)
            texts.insert((*it)[1]);
        for (std::sregex_iterator it(s.text.begin(), s.text.end(), switch_text), end; it != end; ++it) {
            const std::string name = (*it)[1];
            if (!kNotSwitches.count(name) && !in_table(name)) missing.push_back(s.path + ": " + name);
        }
    }
    std::string list;
    for (const std::string& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "names read that have no row:" << list;

    // A row is read where its field is: `.field` outside the reader's folder.
    std::set<std::string> members;
    const std::regex member(R"((\.|->)([a-z_][a-z0-9_]*))");
    for (const ProgramSource& s : program_sources()) {
        if (s.path.rfind(kReaderFolder, 0) == 0) continue;
        for (std::sregex_iterator it(s.text.begin(), s.text.end(), member), end; it != end; ++it) members.insert((*it)[2]);
    }
    // Or, for a variable whose name comes from configuration, where its name is written as data.
    for (const EnvSwitch& row : vessik_env_switches()) {
        const std::string where = row.slot.where;
        const bool read = members.count(where.substr(where.find('.') + 1)) > 0 || texts.count(row.name) > 0;
        EXPECT_TRUE(read) << row.name << " has a row but the program never reads its field " << where;
    }
}

TEST(EnvTable, PageMatchesTheTable) {
    std::ifstream in(fs::path(VESSIK_SOURCE_DIR) / "docs" / "environment.md", std::ios::binary);
    ASSERT_TRUE(in) << "docs/environment.md is missing";
    std::ostringstream page;
    page << in.rdbuf();
    const std::string want = vessik_env_page();
    EXPECT_TRUE(page.str() == want) << "docs/environment.md differs from the table: write it anew with "
                                       "build/runtime/config/env/vessik-env-page > docs/environment.md";
    for (const EnvSwitch& row : vessik_env_switches())
        EXPECT_NE(want.find(std::string("| `") + row.name + "` | " + vessik_env_type_name(row.type) + " |"),
                  std::string::npos)
            << row.name;
}

struct FlagCase {
    const char* value;  // null: unset
    bool fallback;
    bool want;
};

// PSX_DYNRES_TIMING is read the common way.
TEST(EnvTable, FlagReadsOnUnlessItStartsWithZero) {
    const FlagCase cases[] = {
        {nullptr, false, false}, {nullptr, true, true}, {"", false, false}, {"", true, true},
        {"0", true, false},      {"00", true, false},   {"0x1", true, false}, {"1", false, true},
        {"yes", false, true},    {"2", false, true},    {" 0", false, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const ScopedEnv env("PSX_DYNRES_TIMING", c.value);
        EXPECT_EQ(vessik_env_record().gpu.dynres_timing.value_or(c.fallback), c.want);
    }
}

struct IntCase {
    const char* value;  // null: unset
    long long want;     // with a fallback of -5
};

// PSX_NET_ADMIT_STALL_MS is read as a whole decimal.
TEST(EnvTable, IntegerReadsWholeDecimalsOnly) {
    const IntCase cases[] = {
        {nullptr, -5}, {"", -5}, {"42", 42}, {"+7", 7}, {"-12", -12}, {"0", 0},
        {"12abc", -5}, {"abc", -5}, {"4 ", -5}, {" 4", -5}, {"-", -5}, {"+-4", -5}, {"0x10", -5}, {"99999999999999999999", -5},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const ScopedEnv env("PSX_NET_ADMIT_STALL_MS", c.value);
        EXPECT_EQ(vessik_env_record().netplay.net_admit_stall_ms.value_or(-5), c.want);
    }
}

// A text is the environment's value, kept for the life of the process: a caller may keep it
// after the environment changes.
TEST(EnvTable, TextIsTheEnvironmentsValue) {
    const char* kept = nullptr;
    {
        const ScopedEnv env("PSX_LANG", "fr");
        kept = vessik_env_record().ui.lang.text;
        ASSERT_NE(kept, nullptr);
        EXPECT_STREQ(kept, "fr");
        EXPECT_STREQ(vessik_env_record_text("PSX_LANG"), "fr");
    }
    {
        const ScopedEnv env("PSX_LANG", "");
        EXPECT_STREQ(vessik_env_record().ui.lang.text, "");
    }
    const ScopedEnv env("PSX_LANG", nullptr);
    EXPECT_EQ(vessik_env_record().ui.lang.text, nullptr);
    EXPECT_STREQ(kept, "fr");
}

// A name without a row is refused: an assert where asserts are on, else one line on standard
// error and the switch read as unset, however the environment holds it.
TEST(EnvTable, NameWithoutARowIsRefused) {
    const ScopedEnv env("VESSIK_TEST_NOT_A_SWITCH", "1");
#if VESSIK_ASSERTS
    EXPECT_DEATH(vessik_env_record_text("VESSIK_TEST_NOT_A_SWITCH"),
                 "the environment switch VESSIK_TEST_NOT_A_SWITCH is not in the table(.|\n)*is a row of the table");
#else
    testing::internal::CaptureStderr();
    EXPECT_EQ(vessik_env_record_text("VESSIK_TEST_NOT_A_SWITCH"), nullptr);
    EXPECT_EQ(vessik_env_record_flag("VESSIK_TEST_NOT_A_SWITCH"), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("vessik: the environment switch VESSIK_TEST_NOT_A_SWITCH is not in the table"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("is not in the table", said.find("is not in the table") + 1), std::string::npos)
        << "said once, however often it is read: " << said;
#endif
    EXPECT_EQ(vessik_env_record_text(nullptr), nullptr) << "no name is no switch, and no fault";
    EXPECT_EQ(vessik_env_record_flag("PSX_LANG"), nullptr) << "a text is no flag";
}

}  // namespace
