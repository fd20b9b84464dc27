// The record of switches: each row of the table fills one typed field of the kind its type says,
// by a rule that reads exactly what it always read; the rows fill the whole record; the record
// follows the environment the program changes; and no code outside the reader reaches the
// environment by the name of a switch.
#include "runtime/config/env/env_switches.h"
#include "tests/env_switches/program_sources.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An empty list gives an empty string, and each entry starts on its own indented line, so the
// result can be streamed straight after a message.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

TEST(SwitchRecords, EveryRowIsReadAsItsTypeSays) {
    const std::vector<std::string> problems = vessik_env_type_problems(vessik_env_switches());
    EXPECT_TRUE(problems.empty()) << "rows whose type is not the kind of field they fill:" << joined(problems);
}

// The check itself, on rows made to disagree: each is named with what it is read as.
TEST(SwitchRecords, ARowDeclaredOneTypeAndReadAsAnotherIsFound) {
    struct Case {
        EnvSwitch row;
        const char* said;  // "" when the row is sound
    };
    // Each slot gives a group of the record, a field in it, the rule that reads the value, and the
    // label printed in the message. The screen and post_shader rows share the rule env_text_as_is
    // yet are reported as a text and a path, so the kind does not follow from the rule alone. The
    // last row agrees with its field and shows that the check stays silent on a sound row.
    const Case cases[] = {
        {{"PSX_GL_MAX_DIM", EnvSwitchType::integer, "unset", "-", "GPU",
          env_slot<&EnvSwitchRecord::gpu, &EnvGpuSwitches::gl_perf, env_flag_not_zero>("gpu.gl_perf")},
         "PSX_GL_MAX_DIM (gpu.gl_perf) is declared integer but read as a flag"},
        {{"PSX_GL_MAX_DIM", EnvSwitchType::integer, "unset", "-", "GPU",
          env_slot<&EnvSwitchRecord::gpu, &EnvGpuSwitches::screen, env_text_as_is>("gpu.screen")},
         "PSX_GL_MAX_DIM (gpu.screen) is declared integer but read as a text"},
        {{"PSX_SCREEN", EnvSwitchType::text, "unset", "-", "GPU",
          env_slot<&EnvSwitchRecord::gpu, &EnvGpuSwitches::post_shader, env_text_as_is>("gpu.post_shader")},
         "PSX_SCREEN (gpu.post_shader) is declared text but read as a path"},
        {{"PSX_BLOOM", EnvSwitchType::real, "unset", "-", "GPU",
          env_slot<&EnvSwitchRecord::gpu, &EnvGpuSwitches::gl_max_dim, env_int_leading>("gpu.gl_max_dim")},
         "PSX_BLOOM (gpu.gl_max_dim) is declared real but read as an integer"},
        {{"PSX_GL_MAX_DIM", EnvSwitchType::integer, "unset", "-", "GPU",
          env_slot<&EnvSwitchRecord::gpu, &EnvGpuSwitches::gl_max_dim, env_int_leading>("gpu.gl_max_dim")},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // The check gets a view of this one row, so a problem reported here can come from no other
        // case.
        const std::vector<std::string> problems = vessik_env_type_problems({&c.row, 1});
        if (!*c.said) {
            EXPECT_TRUE(problems.empty()) << joined(problems);
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << joined(problems);
        EXPECT_EQ(problems[0], c.said);
    }
}

TEST(SwitchRecords, TheRowsFillEveryFieldOnce) {
    const std::vector<std::string> problems = vessik_env_layout_problems(vessik_env_switches());
    EXPECT_TRUE(problems.empty()) << joined(problems);

    // Two rows on one field, and the fields the table then leaves empty, are found.
    std::vector<EnvSwitch> rows(vessik_env_switches().begin(), vessik_env_switches().end());
    // This points into the real table and not into the copy, so the slot assigned below does not
    // depend on the rows being changed.
    const EnvSwitch* bloom = vessik_env_find("PSX_BLOOM");
    ASSERT_NE(bloom, nullptr);
    // One change causes both problems: the field of PSX_BLOOM is now filled twice, and the field
    // that PSX_FMV_HD_DIR filled has no row left. The loop alters the copy, so the table itself
    // stays as it was for the other tests.
    for (EnvSwitch& row : rows)
        if (std::strcmp(row.name, "PSX_FMV_HD_DIR") == 0) row.slot = bloom->slot;
    const std::string said = joined(vessik_env_layout_problems(rows));
    EXPECT_NE(said.find("fills a field another row fills"), std::string::npos) << said;
    EXPECT_NE(said.find("is filled by no row"), std::string::npos) << said;
}

// What a line does that only the reader (or, for a change, the platform layer) may do: read the
// environment by a switch's name, read the record by a switch's name written out (code that knows
// the switch reads its field), or change the environment behind the record's back.
std::vector<std::string> reads_by_name(const std::string& path, const std::string& text) {
    // The first group wants the start of the line or a character that cannot belong to a name, so
    // a longer identifier that merely ends in getenv is passed over. For std::getenv("PSX_LANG")
    // group 2 is std:: and group 4 is PSX_LANG, the group used below. The raw string needs its own
    // delimiter because the pattern itself contains a parenthesis followed by a quote.
    static const std::regex getenv_call(R"re((^|[^A-Za-z0-9_])(std::|::|SDL_)?(secure_)?getenv\s*\(\s*"([A-Za-z0-9_]+)")re");
    // The pattern wants a quote as the first thing inside the parenthesis, so a name held in a
    // variable, as in vessik_env_record_text(config_name), does not match. Group 2 is the name.
    static const std::regex record_call(R"re(vessik_env_record_(text|flag)\s*\(\s*"([A-Za-z0-9_]+)")re");
    // No variable name is looked at: a change counts whatever it touches, so ::unsetenv(name) is
    // found too.
    static const std::regex change_call(R"re((^|[^A-Za-z0-9_])(std::|::|SDL_)?(setenv|unsetenv|putenv|_putenv_s)\s*\()re");
    std::vector<std::string> out;
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test. Files in the reader's folder are left out of all three checks.
    if (path.rfind("runtime/config/env/", 0) == 0) return out;
    // The platform folder is excused from the change check alone; a getenv of a switch there is
    // still reported.
    const bool platform = path.rfind("runtime/platform/", 0) == 0;
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        std::smatch m;
        const std::string where = path + ":" + std::to_string(n) + ": ";
        // A matched name counts when the table has a row for it. HOME and DISPLAY are expected to
        // be found in the cases below, so they must be rows, while NOT_A_SWITCH_OF_OURS passes.
        // The three checks do not exclude each other, so one line can add several entries.
        if (std::regex_search(line, m, getenv_call) && vessik_env_find(m[4].str().c_str()))
            out.push_back(where + "reads " + m[4].str() + " from the environment");
        if (std::regex_search(line, m, record_call) && vessik_env_find(m[2].str().c_str()))
            out.push_back(where + "reads " + m[2].str() + " by name");
        if (!platform && std::regex_search(line, change_call)) out.push_back(where + "changes the environment");
    }
    return out;
}

TEST(SwitchRecords, NoCodeReadsASwitchByNameOutsideTheReader) {
    std::vector<std::string> found;
    // The scan reads the files of the source tree and not the built program, so the tree has to be
    // present when the test runs.
    for (const ProgramSource& s : program_sources())
        for (const std::string& f : reads_by_name(s.path, s.text)) found.push_back(f);
    EXPECT_TRUE(found.empty()) << "read the switch's field of vessik_env_record(), and change a variable with "
                                  "platform_environment_set, which keeps the record in step:"
                               << joined(found);

    // The scan itself, on lines made to break the rule.
    struct Case {
        // The path takes part in the verdict: setenv is found under runtime/host and allowed under
        // runtime/platform.
        const char* path;
        const char* line;
        bool found;
    };
    const Case cases[] = {
        {"runtime/gpu/x.cpp", "const char* v = std::getenv(\"PSX_LANG\");", true},
        {"runtime/gpu/x.cpp", "if (getenv( \"HOME\")) {}", true},
        {"runtime/gpu/x.cpp", "const char* v = SDL_getenv(\"DISPLAY\");", true},
        {"runtime/gpu/x.cpp", "const char* v = vessik_env_record_text(\"PSX_SCREEN\");", true},
        {"runtime/gpu/x.cpp", "const EnvFlag* f = vessik_env_record_flag(\"PSX_GL_PERF\");", true},
        {"runtime/host/x.cpp", "setenv(\"PSX_LOAD_SLOT\", \"\", 1);", true},
        {"launcher/x.cpp", "::unsetenv(name);", true},
        {"runtime/platform/posix/x.cpp", "return setenv(name, value, 1) == 0;", false},
        {"runtime/config/env/env_switches.cpp", "std::getenv(\"PSX_LANG\")", false},
        {"runtime/gpu/x.cpp", "std::getenv(\"NOT_A_SWITCH_OF_OURS\")", false},
        {"runtime/gpu/x.cpp", "vessik_env_record_text(config_name)", false},
        {"runtime/gpu/x.cpp", "if (vessik_env_record().gpu.screen.given()) {}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(!reads_by_name(c.path, c.line).empty(), c.found) << c.path << ": " << c.line;
}

// Each rule on the values that tell it from the others; a rule sees only set values.
TEST(SwitchRecords, EachRuleReadsWhatItSays) {
    struct FlagCase {
        EnvFlagRule rule;
        const char* rule_name;
        const char* text;
        // The pair has three outcomes here: on, off, or neither, which leaves the choice to the
        // caller's fallback. An empty text is neither for env_flag_not_zero but off for
        // env_flag_one.
        bool on, off;
    };
    // The same text recurs where rules part. "00" is off for not_zero, which goes by the first
    // character, but on for not_exactly_zero, which wants the whole text to be "0". "01" is
    // undecided for binary and off for first_binary. "false" is off for no_letter and on for
    // not_zero_or_n. Swapping a switch to a similar rule can therefore change what a user's
    // existing value means.
    const FlagCase flags[] = {
        {env_flag_not_zero, "not_zero", "", false, false},
        {env_flag_not_zero, "not_zero", "0", false, true},
        {env_flag_not_zero, "not_zero", "00", false, true},
        {env_flag_not_zero, "not_zero", "yes", true, false},
        {env_flag_not_zero, "not_zero", " 0", true, false},
        {env_flag_one, "one", "1", true, false},
        {env_flag_one, "one", "10", true, false},
        {env_flag_one, "one", "", false, true},
        {env_flag_one, "one", "yes", false, true},
        {env_flag_exactly_one, "exactly_one", "1", true, false},
        {env_flag_exactly_one, "exactly_one", "10", false, true},
        {env_flag_exactly_one, "exactly_one", "1 ", false, true},
        {env_flag_exactly_one, "exactly_one", "01", false, true},
        {env_flag_exactly_one, "exactly_one", "yes", false, true},
        {env_flag_exactly_one, "exactly_one", "", false, true},
        {env_flag_not_exactly_zero, "not_exactly_zero", "0", false, true},
        {env_flag_not_exactly_zero, "not_exactly_zero", "00", true, false},
        {env_flag_not_exactly_zero, "not_exactly_zero", "", true, false},
        {env_flag_set_at_all, "set_at_all", "", true, false},
        {env_flag_set_at_all, "set_at_all", "0", true, false},
        {env_flag_not_empty, "not_empty", "0", true, false},
        {env_flag_not_empty, "not_empty", "", false, true},
        {env_flag_binary, "binary", "1", true, false},
        {env_flag_binary, "binary", "0", false, true},
        {env_flag_binary, "binary", "01", false, false},
        {env_flag_first_binary, "first_binary", "01", false, true},
        {env_flag_first_binary, "first_binary", "1x", true, false},
        {env_flag_first_binary, "first_binary", "x", false, false},
        {env_flag_word, "word", " On ", true, false},
        {env_flag_word, "word", "TRUE", true, false},
        {env_flag_word, "word", "2", false, true},
        {env_flag_yes_letter, "yes_letter", "Yes", true, false},
        {env_flag_yes_letter, "yes_letter", "t", true, false},
        {env_flag_yes_letter, "yes_letter", "", false, true},
        {env_flag_yes_letter, "yes_letter", "2", false, true},
        {env_flag_y_or_one, "y_or_one", "yes", true, false},
        {env_flag_y_or_one, "y_or_one", "true", false, true},
        {env_flag_no_letter, "no_letter", "No", false, true},
        {env_flag_no_letter, "no_letter", "false", false, true},
        {env_flag_no_letter, "no_letter", "", true, false},
        {env_flag_no_letter, "no_letter", "1", true, false},
        {env_flag_not_zero_or_n, "not_zero_or_n", "no", false, true},
        {env_flag_not_zero_or_n, "not_zero_or_n", "false", true, false},
        {env_flag_not_zero_or_false, "not_zero_or_false", "false", false, true},
        {env_flag_not_zero_or_false, "not_zero_or_false", "00", true, false},
        {env_flag_not_zero_or_false, "not_zero_or_false", "", false, true},
        {env_flag_not_off_word, "not_off_word", "OFF", false, true},
        {env_flag_not_off_word, "not_off_word", "No", false, true},
        {env_flag_not_off_word, "not_off_word", "00", true, false},
        {env_flag_not_off_word, "not_off_word", "offish", true, false},
        {env_flag_not_off_word, "not_off_word", "", false, false},
        {env_flag_nonzero_number, "nonzero_number", "00", false, true},
        {env_flag_nonzero_number, "nonzero_number", "abc", false, true},
        {env_flag_nonzero_number, "nonzero_number", "-1", true, false},
        {env_flag_nonzero_number, "nonzero_number", "", false, false},
    };
    for (const FlagCase& c : flags) {
        EnvFlag f{c.text, false, false};
        c.rule(c.text, &f);
        EXPECT_EQ(f.on, c.on) << c.rule_name << " on \"" << c.text << "\"";
        EXPECT_EQ(f.off, c.off) << c.rule_name << " on \"" << c.text << "\"";
    }

    struct IntCase {
        EnvIntRule rule;
        const char* rule_name;
        const char* text;
        bool ok;
        long long value;  // when ok, or for the leading rules
    };
    // Leading rules stop at the first character that does not fit, so "0x10" is 0 in decimal and
    // 16 in any base, while whole rules refuse leftovers. Unsigned results travel in a signed long
    // long: "-1" wraps to all bits set and reads back as -1, and 0x8000000000000000 keeps its bits
    // where the signed rule stops at 0x7FFFFFFFFFFFFFFF. For digits, 18446744073709551609 is 2^64
    // - 7 and arrives as -7; the next number up is refused.
    const IntCase ints[] = {
        {env_int_leading, "leading", " -12abc", true, -12},
        {env_int_leading, "leading", "abc", true, 0},
        {env_int_leading, "leading", "", false, 0},
        {env_int_leading, "leading", "0x10", true, 0},
        {env_int_leading_any_base, "leading_any_base", "0x10", true, 16},
        {env_int_leading_any_base, "leading_any_base", "010", true, 8},
        {env_int_leading_any_base_unsigned, "leading_any_base_unsigned", "-1", true, -1},
        {env_int_leading_any_base_unsigned, "leading_any_base_unsigned", "0x8000000000000000", true,
         static_cast<long long>(0x8000000000000000ull)},
        {env_int_leading_any_base, "leading_any_base", "0x8000000000000000", true, 0x7FFFFFFFFFFFFFFFll},
        {env_int_whole, "whole", "+7", true, 7},
        {env_int_whole, "whole", " 7", false, 0},
        {env_int_whole, "whole", "7 ", false, 0},
        {env_int_whole, "whole", "0x10", false, 0},
        {env_int_whole_spaced, "whole_spaced", " 7", true, 7},
        {env_int_whole_spaced, "whole_spaced", "7 ", false, 0},
        {env_int_whole_spaced, "whole_spaced", "99999999999999999999", false, 0},
        {env_int_whole_any_base, "whole_any_base", " 0x1f", true, 31},
        {env_int_whole_any_base, "whole_any_base", "0x1g", false, 0},
        {env_int_unsigned_whole, "unsigned_whole", "-0", true, 0},
        {env_int_unsigned_whole, "unsigned_whole", "-3", true, -3},
        {env_int_unsigned_whole, "unsigned_whole", "3x", false, 0},
        {env_int_unsigned_whole_no_minus, "unsigned_whole_no_minus", "-0", false, 0},
        {env_int_unsigned_whole_no_minus, "unsigned_whole_no_minus", " +5", true, 5},
        {env_int_unsigned_leading, "unsigned_leading", "12x", true, 12},
        {env_int_unsigned_leading, "unsigned_leading", "x12", false, 0},
        {env_int_digit_first, "digit_first", "12x", true, 12},
        {env_int_digit_first, "digit_first", " 12", false, 0},
        {env_int_digit_first, "digit_first", "+12", false, 0},
        {env_int_digits, "digits", "007", true, 7},
        {env_int_digits, "digits", "+7", false, 0},
        {env_int_digits, "digits", "", false, 0},
        {env_int_digits, "digits", "18446744073709551609", true, static_cast<long long>(18446744073709551609ull)},
        {env_int_digits, "digits", "18446744073709551610", false, 0},
        {env_int_leading_digits, "leading_digits", "12x", true, 12},
        {env_int_leading_digits, "leading_digits", "+12", true, 0},
        {env_int_leading_digits, "leading_digits", "", true, 0},
    };
    for (const IntCase& c : ints) {
        // Refused texts also expect 0, so a rule that fails must either leave this start value
        // alone or write 0.
        long long value = 0;
        EXPECT_EQ(c.rule(c.text, &value), c.ok) << c.rule_name << " on \"" << c.text << "\"";
        EXPECT_EQ(value, c.value) << c.rule_name << " on \"" << c.text << "\"";
    }

    struct RealCase {
        EnvRealRule rule;
        const char* rule_name;
        const char* text;
        bool ok;
        double value;
    };
    const RealCase reals[] = {
        {env_real_leading, "leading", "1.5x", true, 1.5}, {env_real_leading, "leading", "x", true, 0.0},
        {env_real_leading, "leading", "", false, 0.0},    {env_real_number, "number", "x", false, 0.0},
        {env_real_number, "number", " 2e1", true, 20.0},  {env_real_whole, "whole", "1.5 ", true, 1.5},
        {env_real_whole, "whole", "1.5x", false, -1},  {env_real_leading_float, "leading_float", "0.1", true, double(0.1f)},
    };
    for (const RealCase& c : reals) {
        // Starting at -1 separates two ways of refusing: whole on "1.5x" leaves the value
        // untouched, while leading on "" and number on "x" report failure but still write 0.0.
        double value = -1;
        EXPECT_EQ(c.rule(c.text, &value), c.ok) << c.rule_name << " on \"" << c.text << "\"";
        // Exact comparison works because 1.5 and 20 have exact binary forms. The leading_float
        // case expects 0.1 rounded to float and then widened, which is not the same double as 0.1.
        EXPECT_EQ(value, c.value) << c.rule_name << " on \"" << c.text << "\"";
    }
}

// The record holds what the reader made of each value, and the text: for a set value a lasting
// copy, for an unset one null.
TEST(SwitchRecords, AFieldHoldsTheRulesReadingAndTheText) {
    // The test fills a record of its own, empty at the start, and hands each value over as an
    // argument, so no environment variable has to be set.
    EnvSwitchRecord record{};
    ASSERT_TRUE(vessik_env_fill_switch(&record, "PSX_FRAME_TRACE_CAP", "0x100"));
    ASSERT_TRUE(vessik_env_fill_switch(&record, "PSX_GL_VRAM_BUDGET_MB", "512MB"));
    ASSERT_TRUE(vessik_env_fill_switch(&record, "PSX_ICACHE", "0"));
    ASSERT_TRUE(vessik_env_fill_switch(&record, "PSX_SCREEN", "pvm"));
    EXPECT_FALSE(vessik_env_fill_switch(&record, "PSX_NO_SUCH_SWITCH", "1"));
    EXPECT_TRUE(record.debug.frame_trace_cap.ok);
    EXPECT_EQ(record.debug.frame_trace_cap.value, 256);
    // A refused number keeps its text: "512MB" leaves ok false, yet the record still tells that
    // the variable was set and to what.
    EXPECT_FALSE(record.gpu.gl_vram_budget_mb.ok);
    EXPECT_STREQ(record.gpu.gl_vram_budget_mb.text, "512MB");
    EXPECT_TRUE(record.core.icache.off);
    // The fallback applies to undecided values; "0" is a decided off, so value_or(true) gives
    // false.
    EXPECT_FALSE(record.core.icache.value_or(true));
    EXPECT_STREQ(record.gpu.screen.value_or("crt"), "pvm");
    // No fill above named this field, so it has no text and value_or hands back the caller's 0.5.
    EXPECT_EQ(record.gpu.bloom.text, nullptr);
    EXPECT_EQ(record.gpu.bloom.value_or(0.5), 0.5);

    // Null stands for an unset variable. Filling with it has to wipe the "pvm" stored before, or a
    // switch removed from the environment would keep its old value.
    ASSERT_TRUE(vessik_env_fill_switch(&record, "PSX_SCREEN", nullptr));
    EXPECT_FALSE(record.gpu.screen.set());
    EXPECT_STREQ(record.gpu.screen.value_or("crt"), "crt");
}

// A refill follows the environment; a text handed out before it stays readable.
TEST(SwitchRecords, TheRecordFollowsARefillAndKeepsOldTexts) {
    const ScopedEnv lang("PSX_LANG", "fr");
    // This pointer is held across the refill below and must still read "fr" once the field has
    // moved on to "de", so a refill may not reuse or free the old text.
    const char* before = vessik_env_record().ui.lang.text;
    ASSERT_NE(before, nullptr);
    EXPECT_STREQ(before, "fr");
    EXPECT_NE(before, std::getenv("PSX_LANG")) << "a copy, not the environment's own";
    setenv("PSX_LANG", "de", 1);
    EXPECT_STREQ(vessik_env_record().ui.lang.text, "fr") << "read once: the environment alone changes nothing";
    vessik_env_refill_switch("PSX_LANG");
    EXPECT_STREQ(vessik_env_record().ui.lang.text, "de");
    EXPECT_STREQ(before, "fr");
    unsetenv("PSX_LANG");
    // The refill of the whole record must also notice a variable that has gone, not just one that
    // changed: the field returns to null, and the read by name agrees with it.
    vessik_env_refill();
    EXPECT_EQ(vessik_env_record().ui.lang.text, nullptr);
    EXPECT_EQ(vessik_env_record_text("PSX_LANG"), nullptr);
}

}  // namespace
