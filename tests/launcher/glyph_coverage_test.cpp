// Every character the launcher's texts use has a glyph in the font the launcher builds, the built
// program finds that font beside itself, and the on-screen display draws UTF-8 punctuation in the
// characters of its 8 x 8 font.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "imgui_headless.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_fonts.h"
#include "runtime/ui/font8x8.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The bytes of one C++ string literal's body: \xHH escapes taken as the byte they name.
std::string literal_bytes(const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\\' && i + 3 < body.size() && body[i + 1] == 'x' && std::isxdigit(uint8_t(body[i + 2])) &&
            std::isxdigit(uint8_t(body[i + 3]))) {
            out += char(std::stoi(body.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += body[i];
        }
    }
    return out;
}

// The non-ASCII code points of a UTF-8 text.
void add_code_points(const std::string& text, std::set<uint32_t>* out) {
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra <= 0 || i + size_t(extra) >= text.size()) {
            ++i;
            continue;
        }
        uint32_t code = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) code = code << 6 | (uint8_t(text[i + size_t(k)]) & 0x3F);
        out->insert(code);
        i += size_t(extra) + 1;
    }
}

}  // namespace

TEST(GlyphCoverage, EveryCharacterOfTheLaunchersTextsHasAGlyph) {
    std::set<uint32_t> used;
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    for (const auto& e : fs::recursive_directory_iterator(fs::path(VESSIK_SOURCE_DIR) / "launcher")) {
        if (e.path().extension() != ".cpp") continue;
        const std::string text = read_file(e.path());
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            add_code_points(literal_bytes((*it)[1].str()), &used);
    }
    ASSERT_TRUE(used.count(0x2014)) << "the scan found no em dash, which the launcher's texts hold";

    ImGuiHeadless gui(800, 600);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    const std::string dir = LAUNCHER_FONT_DIR;
    ASSERT_TRUE(apply_scale(th, 1.0f, (dir + "/LatoLatin-Regular.ttf").c_str(), (dir + "/NotoSansJP-Subset.ttf").c_str(),
                            (dir + "/NotoSansSymbols2-Regular.ttf").c_str(), ""));
    const ImFont* font = ImGui::GetIO().FontDefault;
    ASSERT_NE(font, nullptr);
    for (uint32_t code : used) {
        // Emoji are drawn as sprites; joiners, selectors and the byte-order mark are not drawn; the
        // replacement character stands for bytes that are no text, and ImGui draws its own
        // fallback mark for it.
        if (code > 0xFFFF || code == 0x200D || (code >= 0xFE00 && code <= 0xFE0F) || code == 0xFEFF || code == 0xFFFD)
            continue;
        EXPECT_NE(font->FindGlyphNoFallback(ImWchar(code)), nullptr) << "no glyph for U+" << std::hex << code;
    }
}

TEST(GlyphCoverage, TheBuiltProgramFindsItsFontsBesideIt) {
    const fs::path beside = fs::path(WHIRLKART_EXE).parent_path() / "assets" / "fonts" / "LatoLatin-Regular.ttf";
    EXPECT_TRUE(fs::exists(beside)) << beside;
}

TEST(GlyphCoverage, OnScreenTextFoldsIntoTheBitmapFont) {
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"Rewind is off \xE2\x80\x94 turn it on", "Rewind is off - turn it on"},
        {"Saving\xE2\x80\xA6", "Saving..."},
        {"4\xC3\x97 scale, \xE2\x80\x9Cquoted\xE2\x80\x9D", "4x scale, \"quoted\""},
        {"caf\xC3\xA9", "caf?"},            // one mark for one character, not one per byte
        {"cut \xE2\x80", "cut ?"},           // a sequence cut short
        {"plain ASCII", "plain ASCII"},
    };
    for (const auto& c : kCases) EXPECT_EQ(font8x8_fold(c.in), c.out) << c.in;
}
