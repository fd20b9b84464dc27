// The package runtime's manifest reader, value parsers and shared look-ups.
#include <gtest/gtest.h>

#include <vector>

#include "tests/mods/package_test_util.h"

namespace {

using namespace package_test;
using namespace HolvanMod;

// Holds everything a test needs from one read, because the manifest file itself is gone by the
// time it is checked.
struct Read {
    bool ok;
    std::string error;
    Package pkg;
};

// Writes the text to a scratch folder and runs read_manifest on it. The result is returned as it
// is, so callers check ok and error themselves.
Read read_text(const std::string& text) {
    ScratchDir dir;
    write_file(dir.path() / "manifest.toml", text);
    Read r;
    r.ok = read_manifest(dir.path() / "manifest.toml", r.pkg, &r.error);
    return r;
}

TEST(PackageRuntime, ReadsAFullManifest) {
    // Packs the lenient spellings into one text: an escaped quote and a # inside a string, a
    // trailing comment, blanks inside the brackets of a section, and a number written +05. Each
    // option.choice section belongs to the option before it.
    const std::string body =
        "\n[[feature]]\nid = \"hud\"\nname = \"HUD \\\"big\\\" # not a comment\" # c\n"
        "default_enabled = true\nrequires = \"base/core, other/x\"\nchannel = \"experimental\"\n"
        "[[ plugin ]]\nfeature = \"hud\"\nid = \"hud.plugin\"\n"
        "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"integer\"\n"
        "min = 0\nmax = 10\nstep = 5\ndefault = +05\n"
        "[[option]]\nfeature = \"hud\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
        "default = \"b\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
        "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n"
        "[[option]]\nfeature = \"hud\"\nid = \"flag\"\nlabel = \"Flag\"\n"
        "[[external_rom]]\nfeature = \"hud\"\nid = \"rom\"\nlabel = \"ROM\"\nsize = 12\n"
        "[[resource]]\nfeature = \"hud\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\nrequired = false\n";
    // A package key after the first section belongs to that section, which has no such key.
    const Read stray = read_text(manifest("pack", "1.0", "author = \"A\"\n" + body));
    EXPECT_FALSE(stray.ok);
    EXPECT_EQ(stray.error, "invalid or unsupported manifest field 'author' on line 9");

    std::string text = manifest("pack", "1.0", body);
    // Package keys have to stand before the first section, hence the insertion in front of
    // [[target]].
    text.insert(text.find("[[target]]"), "author = \"A\"\nresolver = \"declarative\"\nsave_compatibility = \"x\"\n");
    const Read full = read_text(text);
    ASSERT_TRUE(full.ok) << full.error;
    const Package& p = full.pkg;
    EXPECT_EQ(p.format_version, 1);
    EXPECT_EQ(p.author, "A");
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].name, "HUD \"big\" # not a comment");
    EXPECT_TRUE(p.features[0].default_enabled);
    // One comma-separated string is split into entries, and the blank after the comma is dropped.
    EXPECT_EQ(p.features[0].requires_, (std::vector<std::string>{"base/core", "other/x"}));
    // A plugin section is not kept as a list of its own but adds its id to the feature it names.
    EXPECT_EQ(p.features[0].plugins, (std::vector<std::string>{"hud.plugin"}));
    EXPECT_EQ(p.features[0].channel, "experimental");
    EXPECT_EQ(p.features[0].group, "General");
    ASSERT_EQ(p.options.size(), 3u);
    // Written as +05 and stored as "5": integer defaults are kept in normalised form.
    EXPECT_EQ(p.options[0].default_value, "5");
    EXPECT_EQ(p.options[1].choices.size(), 2u);
    // An option without a type is boolean, with the default "false" and the range 0 to 1.
    EXPECT_EQ(p.options[2].type, OptionType::boolean);
    EXPECT_EQ(p.options[2].default_value, "false");
    EXPECT_EQ(p.options[2].min, 0);
    EXPECT_EQ(p.options[2].max, 1);
    ASSERT_EQ(p.resources.size(), 2u);
    // The external_rom and resource sections end up in the same list, in file order. The first one
    // gets the pattern "*" by default, the folder gets an empty one.
    EXPECT_EQ(p.resources[0].size, 12);
    EXPECT_EQ(p.resources[0].file_patterns, "*");
    EXPECT_EQ(p.resources[0].file_description, "Owner resource");
    EXPECT_TRUE(p.resources[0].required);
    EXPECT_EQ(p.resources[1].file_patterns, "");
    EXPECT_FALSE(p.resources[1].required);
    // The reader leaves root unset, so whoever needs the package's folder has to fill it in.
    EXPECT_TRUE(p.root.empty());
}

TEST(PackageRuntime, CrLfLinesReadLikeLf) {
    std::string text = manifest("pack", "1.0", kFeature), crlf;
    // Each line now ends in a carriage return as well, which must be dropped before the line is
    // parsed.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Read r = read_text(crlf);
    EXPECT_TRUE(r.ok) << r.error;
}

TEST(PackageRuntime, RefusesBadManifestsWithTheFirstProblem) {
    const std::string good = manifest("pack", "1.0", kFeature);
    const std::string opt = "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Lbl\"\n";
    const std::string res = "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n";
    // Each text is paired with the error expected for it, and an empty message means the text is
    // accepted. A byte order mark is not skipped and becomes part of the first key. That literal
    // is split because f is a hex digit and would otherwise be read into the \xBF escape. Order
    // matters too: a plugin section that comes before the feature it names is refused, although
    // the same feature follows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xEF\xBB\xBF" + good, "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
        {"format_version = 1\nid = \"p\"\n[target]\n", "invalid manifest line 3"},
        {"name = \"C:\\mods\"\n", "invalid or unsupported manifest field 'name' on line 1"},
        {"format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"[[option.choice]]\n", "option.choice appears before option"},
        {"[[widget]]\n", "unsupported manifest section [[widget]]"},
        {good.substr(good.find('\n') + 1), "manifest is missing required package fields"},
        {manifest("pack", "1.0", ""), "manifest is missing required package fields"},
        {manifest("Pack", "1.0", kFeature), "manifest is missing required package fields"},
        {good + "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n",
         "manifest has an invalid target"},
        {good + kFeature, "manifest has an invalid or duplicate feature"},
        {good + "[[plugin]]\n", ""},
        {manifest("pack", "1.0", "[[plugin]]\nfeature = \"main\"\nid = \"p\"\n" + kFeature),
         "plugin has an invalid feature or id"},
        {good + "[[plugin]]\nfeature = \"main\"\nid = \"Bad\"\n", "plugin has an invalid feature or id"},
        {good + "requires = \"a/b,\"\n", "invalid or unsupported manifest field 'requires' on line 12"},
        {good + "requires = \"a/b/c\"\n", "invalid or unsupported manifest field 'requires' on line 12"},
        {good + "channel = \"beta\"\n", "invalid or unsupported manifest field 'channel' on line 12"},
        {good + opt + opt, "manifest has an invalid option"},
        {good + opt + "feature = \"other\"\n", "manifest has an invalid option"},
        {good + opt + "default = \"yes\"\n", "Lbl must be true or false"},
        {good + opt + "type = \"integer\"\nmax = 10\ndefault = true\n", "Lbl is outside its allowed range"},
        {good + opt + "type = \"integer\"\nstep = 0\ndefault = 0\n", "Lbl is outside its allowed range"},
        {good + opt + "type = \"choice\"\ndefault = \"\"\n", "Lbl has an unknown choice"},
        {good + opt + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n",
         "choice option has no valid choices"},
        {good + res + "size = 0\n", "invalid or unsupported manifest field 'size' on line 16"},
        {good + res + "size = -4\n", "invalid or unsupported manifest field 'size' on line 16"},
        {good + res + res, "manifest has an invalid resource"},
        {good + res + "sha256 = \"abc\"\n", "manifest has an invalid resource sha256"},
        {good + res + "format = \"blob\"\n", "resource format must be file or directory"},
        {good + res + "format = \"directory\"\nsha256 = \"" + kRom + "\"\n",
         "directory resources cannot declare a file hash"},
        {good + "resolver = \"imperative\"\n", "invalid or unsupported manifest field 'resolver' on line 12"},
        {good + "colour = \"red\"\n", "invalid or unsupported manifest field 'colour' on line 12"},
    };
    for (const auto& [text, message] : cases) {
        const Read r = read_text(text);
        // A bare [[plugin]] section is the one entry with an empty message, so it is the only text
        // here that must be accepted.
        EXPECT_EQ(r.ok, message.empty()) << text;
        EXPECT_EQ(r.error, message) << text;
    }
    Package pkg;
    std::string error;
    EXPECT_FALSE(read_manifest("/nonexistent/manifest.toml", pkg, &error));
    EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
    // The error pointer is optional; a failure without one still just returns false.
    EXPECT_FALSE(read_manifest("/nonexistent/manifest.toml", pkg, nullptr));
}

TEST(PackageRuntime, ValueParsers) {
    // Preset to junk to show what a failed parse does to the output: parse_string empties it,
    // whereas parse_bool and parse_int below leave the old value alone.
    std::string s = "junk";
    EXPECT_TRUE(parse_string("\"\"", s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(parse_string("  \"a\\tb\\\\c\\\"d\\n\\r\"  ", s));
    EXPECT_EQ(s, "a\tb\\c\"d\n\r");
    // Only the outer quotes delimit the string, so an unescaped quote in the middle is kept as a
    // character.
    EXPECT_TRUE(parse_string("\"a\"b\"", s));
    EXPECT_EQ(s, "a\"b");
    // A single quote mark cannot serve as both opening and closing one. In the last text the final
    // quote is escaped, so that string is never closed.
    for (const char* bad : {"\"", "abc", "\"abc", "\"a\\x\"", "\"a\\\""}) {
        s = "junk";
        EXPECT_FALSE(parse_string(bad, s)) << bad;
        EXPECT_EQ(s, "") << bad;
    }
    bool b = false;
    EXPECT_TRUE(parse_bool(" true ", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(parse_bool("True", b));
    EXPECT_TRUE(b);
    int64_t i = 7;
    // The smallest 64-bit value must parse even though its positive counterpart does not fit the
    // type. The list below holds that counterpart, 9223372036854775808, which has to fail instead
    // of wrapping.
    EXPECT_TRUE(parse_int("-9223372036854775808", i));
    EXPECT_EQ(i, INT64_MIN);
    for (const char* bad : {"", "9223372036854775808", "1.5", "0x10", "1 2", "+"}) {
        i = 7;
        EXPECT_FALSE(parse_int(bad, i)) << bad;
        EXPECT_EQ(i, 7) << bad;
    }
    EXPECT_EQ(trim(" \t\r\n\v\fx y\r\n"), "x y");
    // Holds every character quote_toml has to escape, plus a # that stays as it is because it
    // starts no comment inside quotes. Reading the quoted text back must return the same bytes.
    const std::string nasty = "a\"b\\c\td\ne\rf#";
    EXPECT_EQ(quote_toml(nasty), "\"a\\\"b\\\\c\\td\\ne\\rf#\"");
    EXPECT_TRUE(parse_string(quote_toml(nasty), s));
    EXPECT_EQ(s, nasty);
}

TEST(PackageRuntime, OptionValueRules) {
    Option o;
    o.label = "L";
    o.type = OptionType::integer;
    o.min = 0;
    o.max = 10;
    o.step = 5;
    std::string error;
    for (const char* ok : {"0", "5", "10", " 5 "}) EXPECT_TRUE(validate_option_value(o, ok, &error)) << ok;
    for (const char* bad : {"3", "11", "-5", "word"}) {
        error.clear();
        EXPECT_FALSE(validate_option_value(o, bad, &error)) << bad;
        EXPECT_EQ(error, "L is outside its allowed range");
    }
    // Valid values are the minimum plus whole steps: -3, -1, 1, 3. Both 0 and 2 lie inside the
    // range but between two steps.
    o.min = -3;
    o.max = 3;
    o.step = 2;
    for (const char* ok : {"-3", "-1", "1", "3"}) EXPECT_TRUE(validate_option_value(o, ok, nullptr)) << ok;
    for (const char* bad : {"0", "2"}) EXPECT_FALSE(validate_option_value(o, bad, nullptr)) << bad;
    // The distance from minimum to maximum is 2^64 - 1 here, which a signed 64-bit integer cannot
    // hold. A step check that computes value minus minimum in int64_t would overflow on the value
    // below.
    o.min = INT64_MIN;
    o.max = INT64_MAX;
    o.step = 1;
    EXPECT_TRUE(validate_option_value(o, "9223372036854775807", nullptr));
    o.type = OptionType::boolean;
    // Booleans are compared exactly, so " true" is refused here although parse_bool accepts blanks
    // and integer options do too.
    for (const char* bad : {"True", "1", " true"}) EXPECT_FALSE(validate_option_value(o, bad, nullptr)) << bad;
    o.type = OptionType::choice;
    o.choices = {{"v", "Label"}};
    EXPECT_TRUE(validate_option_value(o, "v", nullptr));
    EXPECT_FALSE(validate_option_value(o, "Label", &error));
    EXPECT_EQ(error, "L has an unknown choice");
}

TEST(PackageRuntime, SelectedPackageAndResourcePath) {
    Runtime rt;
    EXPECT_EQ(selected_package(rt, "p"), nullptr);
    // Indexing creates the id with no versions under it; the look-up must treat that like an
    // unknown package.
    rt.packages["p"];
    EXPECT_EQ(selected_package(rt, "p"), nullptr);
    for (const char* v : {"1.2", "1.10"}) {
        Package pkg;
        pkg.id = "p";
        pkg.version = v;
        rt.packages["p"][v] = pkg;
    }
    // Versions are ordered as text: at the third character '2' is greater than '1', so "1.2" beats
    // "1.10".
    EXPECT_EQ(selected_package(rt, "p")->version, "1.2");
    // A selected version that is not in the catalog is passed over, and the greatest one is used
    // instead.
    rt.selections["p"].version = "3.0";
    EXPECT_EQ(selected_package(rt, "p")->version, "1.2");
    rt.selections["p"].version = "1.10";
    EXPECT_EQ(selected_package(rt, "p")->version, "1.10");

    rt.selections.clear();
    const Package& pkg = rt.packages["p"]["1.2"];
    Feature f;
    f.id = "f";
    // No path was chosen, so the result is empty, but the call still has a side effect: it records
    // the package's version in the selection that was just cleared.
    EXPECT_EQ(resource_path(rt, pkg, f, "r"), "");
    EXPECT_EQ(rt.selections["p"].version, "1.2");
    rt.selections["p"].features["f"].resources["r"] = "/x";
    EXPECT_EQ(resource_path(rt, pkg, f, "r"), "/x");
}

TEST(PackageRuntime, Sha256File) {
    ScratchDir dir;
    write_file(dir.path() / "abc", "abc");
    std::string digest, error;
    ASSERT_TRUE(sha256_file(dir.path() / "abc", digest, &error));
    // The digest is lower-case hex, the form the manifest's target hash needs, where 64 capital
    // letters are refused.
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(sha256_file(dir.path() / "missing", digest, &error));
    EXPECT_EQ(error, "Cannot read original image or resource");
}

}  // namespace
