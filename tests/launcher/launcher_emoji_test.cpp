// Emoji sequence scanning, the colour font renderer, the flag sheet and the emoji glyphs of the
// launcher's font: scanner cases as a table, sheet rules over small sheets written by the test,
// the rendered emoji and flags and a line of text with emoji against reviewed pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/shell/launcher_emoji.h"
#include "launcher/shell/launcher_emoji_flags.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_fonts.h"
#include "imgui_headless.h"
#include "launcher_gl_harness.h"
#include "tests/support/forked_exit.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// One scanner input and the result expected for it. Start and length count bytes, not characters,
// and are left at 0 and not compared when found is false.
struct ScanCase {
    const char* name;
    std::string text;
    bool found;
    size_t start, length;
};

// UTF-8 pieces that the tests join into sequences. The joiner, the variation selector and the
// keycap mark take three bytes each, the pictures, tags and regional indicators below take four,
// so expected lengths are sums of these: digit, selector and keycap make 1 + 3 + 3 = 7.
const std::string kZwj = "\xE2\x80\x8D";
const std::string kVs16 = "\xEF\xB8\x8F";
const std::string kKeycap = "\xE2\x83\xA3";
const std::string kMan = "\xF0\x9F\x91\xA8", kWoman = "\xF0\x9F\x91\xA9", kGirl = "\xF0\x9F\x91\xA7";
const std::string kBlackFlag = "\xF0\x9F\x8F\xB4";
// Tag characters mirror ASCII letters: these are the tags for g and b and the cancel tag that has
// to close a run.
const std::string kTagG = "\xF3\xA0\x81\xA7", kTagB = "\xF3\xA0\x81\xA2", kTagEnd = "\xF3\xA0\x81\xBF";
// Regional indicators for J and P. Next to each other in this order they form the flag of Japan; a
// single one is just a boxed letter.
const std::string kRiJ = "\xF0\x9F\x87\xAF", kRiP = "\xF0\x9F\x87\xB5";
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kThumb = "\xF0\x9F\x91\x8D", kTone = "\xF0\x9F\x8F\xBD";

TEST(LauncherEmoji, ScannerFindsWholeSequences) {
    const std::string family = kMan + kZwj + kWoman + kZwj + kGirl;
    // Only the tags g and b stand between flag and cancel tag, which makes 16 bytes. The scanner
    // case asks that a closed run be taken whole.
    const std::string england = kBlackFlag + kTagG + kTagB + kTagEnd;
    // The cases pin where a sequence ends. A joiner with nothing after it and a tag run without
    // its cancel tag are both left out, so just the four bytes of the base picture count. A digit
    // or heart without its selector or keycap is plain text and not found.
    const ScanCase cases[] = {
        {"keycap with VS16", "1" + kVs16 + kKeycap, true, 0, 7},
        {"keycap without VS16", "1" + kKeycap, true, 0, 4},
        {"digit alone", "1", false, 0, 0},
        {"heart alone", "\xE2\x9D\xA4", false, 0, 0},
        {"heart with VS16", "a\xE2\x9D\xA4" + kVs16 + "b", true, 1, 6},
        {"family", "hi " + family, true, 3, family.size()},
        {"trailing joiner", kGrin + kZwj, true, 0, 4},
        {"subdivision flag", england + "x", true, 0, england.size()},
        {"unclosed tag run", kBlackFlag + kTagG + kTagB + "x", true, 0, 4},
        {"lone indicator then letter", kRiJ + "A", true, 0, 4},
        {"flag pair", "x" + kRiJ + kRiP, true, 1, 8},
        {"skin tone", kThumb + kTone, true, 0, 8},
        {"invalid bytes before", "\xC3\x28\xFF" + kGrin, true, 3, 4},
        {"cut-off lead byte", "ab\xF0\x9F", false, 0, 0},
        {"plain text", "hello", false, 0, 0},
    };
    for (const ScanCase& c : cases) {
        // 99 is no expected offset or length in the table, so a scanner that reports a find
        // without writing its outputs fails the comparison.
        size_t start = 99, len = 99;
        const int found = holvan_emoji_scan(c.text.data(), c.text.size(), 0, &start, &len);
        EXPECT_EQ(found, c.found ? 1 : 0) << c.name;
        // Offsets are compared just when both sides agree on a find; a disagreement has already
        // been reported by the check above.
        if (found && c.found) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(len, c.length) << c.name;
        }
    }
    // The search starts at `from`; null pointers find nothing.
    const std::string two = kGrin + "-" + kGrin;
    // The text is four bytes of emoji, a dash at byte 4 and a second emoji at byte 5. Searching
    // from byte 1 begins inside the first emoji, whose remaining bytes must not be taken for a
    // start, so the find is at 5.
    size_t start = 0, len = 0;
    ASSERT_EQ(holvan_emoji_scan(two.data(), two.size(), 1, &start, &len), 1);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(holvan_emoji_scan(nullptr, 4, 0, &start, &len), 0);
    EXPECT_EQ(holvan_emoji_scan(two.data(), two.size(), 0, nullptr, &len), 0);
}

TEST(LauncherEmoji, WithoutAFontRenderingFailsCleanly) {
    RUN_IN_FRESH_PROCESS();  // a font, once set, stays for the process (and its forks)
    // The checks run in a forked child, where a failed gtest expectation would not reach this
    // process. The child therefore folds its results into its exit code.
    const int code = exit_code_of_forked(
        [] {
            // The bitmap starts with non-zero sizes and a pointer to itself, so the zeros checked
            // below can only come from the renderer clearing it. That pointer is not heap memory:
            // a failing render has to overwrite it, not free it.
            HolvanEmojiBitmap bm{1, 1, reinterpret_cast<uint8_t*>(&bm)};
            const bool none = std::strcmp(holvan_emoji_backend_name(), "none") == 0;
            const bool failed = holvan_emoji_render(kGrin.data(), kGrin.size(), 16, &bm) == 0 && !bm.rgba &&
                                bm.width == 0;
            // _Exit leaves the child without running exit handlers or static destructors inherited
            // from the test program.
            std::_Exit(none && failed ? 0 : 1);
        },
        60000);
    EXPECT_EQ(code, 0);
}

// Each call breaks one argument: zero height, zero length, null text, null output. After the calls
// the bitmap still holds no pixels, so there is nothing to free, and freeing a null bitmap is
// accepted.
TEST(LauncherEmoji, BadArgumentsGiveAnEmptyBitmap) {
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    HolvanEmojiBitmap bm{};
    EXPECT_EQ(holvan_emoji_render(kGrin.data(), kGrin.size(), 0, &bm), 0);
    EXPECT_EQ(holvan_emoji_render(kGrin.data(), 0, 16, &bm), 0);
    EXPECT_EQ(holvan_emoji_render(nullptr, 4, 16, &bm), 0);
    EXPECT_EQ(holvan_emoji_render(kGrin.data(), kGrin.size(), 16, nullptr), 0);
    EXPECT_EQ(bm.rgba, nullptr);
    holvan_emoji_free(nullptr);
}

// Composites bitmaps side by side over an opaque dark background, as the launcher would show them.
std::vector<uint8_t> strip(const std::vector<HolvanEmojiBitmap>& parts, int height, int* width_out) {
    // Four pixels of margin on the left and four after each part: widths 32 and 40 give 4 + 36 +
    // 44 = 84.
    int width = 4;
    for (const auto& b : parts) width += b.width + 4;
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 24, px[i + 1] = 28, px[i + 2] = 36, px[i + 3] = 255;
    int x = 4;
    for (const auto& b : parts) {
        // Rows below the strip's height are cut off, which keeps a taller bitmap from writing past
        // the buffer.
        for (int y = 0; y < b.height && y < height; ++y)
            for (int i = 0; i < b.width; ++i) {
                const uint8_t* s = b.rgba + (static_cast<size_t>(y) * b.width + i) * 4;
                uint8_t* d = &px[(static_cast<size_t>(y) * width + x + i) * 4];
                // Source-over blending with straight alpha. A red of 200 at alpha 128 over the
                // background's 24 gives (200 * 128 + 24 * 127) / 255 = 112. The loop stops before
                // the alpha byte, so the strip stays opaque.
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + d[c] * (255 - s[3])) / 255);
            }
        // This advance has to match the sum that sized the strip; otherwise later parts would run
        // into the next row.
        x += b.width + 4;
    }
    *width_out = width;
    return px;
}

TEST(LauncherEmoji, RendersSequencesAndFlagsLikeTheReviewedPicture) {
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    ASSERT_EQ(holvan_emoji_flags_load(LAUNCHER_IMG_DIR "/flags.png"), 1);
    EXPECT_STREQ(holvan_emoji_backend_name(), "freetype");
    // One sequence of each kind: single picture, skin tone, joined family, keycap, subdivision
    // flag with the full tag run g b e n g, country flag, and a heart made colourful by its
    // selector.
    const std::string seqs[] = {kGrin, kThumb + kTone, kMan + kZwj + kWoman + kZwj + kGirl, "1" + kVs16 + kKeycap,
                                kBlackFlag + kTagG + kTagB + "\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7" + kTagEnd,
                                kRiJ + kRiP, "\xE2\x9D\xA4" + kVs16};
    std::vector<HolvanEmojiBitmap> parts;
    for (const std::string& s : seqs) {
        HolvanEmojiBitmap bm{};
        ASSERT_EQ(holvan_emoji_render(s.data(), s.size(), 32, &bm), 1) << s;
        EXPECT_EQ(bm.height, 32);
        EXPECT_GT(bm.width, 16);
        // At height 32, a family drawn as separate pictures side by side would reach this limit.
        EXPECT_LT(bm.width, 64) << "one picture, not several glyphs: " << s;
        // The list takes over the pixels; they are released through its entries below, not through
        // bm.
        parts.push_back(bm);
    }
    int width = 0;
    const auto px = strip(parts, 32, &width);
    // Freeing has to wait until strip has copied the pixels, because the entries still point at
    // them.
    for (auto& b : parts) holvan_emoji_free(&b);
    EXPECT_EQ(golden_mismatch("emoji_strip", px, width, 32), "");
}

// The UTF-8 form of a sprite code point (three bytes: they lie in the BMP's private use area).
std::string sprite_text(int n) {
    // The fixed three-byte form below holds for code points from U+0800 to U+FFFF. For example,
    // U+E001 becomes EE 80 81.
    const uint32_t cp = kEmojiSpriteFirst + static_cast<uint32_t>(n);
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

// Builds the launcher's fonts into the current ImGui context, so callers create an ImGuiHeadless
// first. Calling it again is also how sprites made since the last build get into the atlas.
void build_fonts(float scale) {
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    const std::string dir = LAUNCHER_FONT_DIR;
    apply_scale(th, scale, (dir + "/LatoLatin-Regular.ttf").c_str(), (dir + "/NotoSansJP-Subset.ttf").c_str(),
                (dir + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
}

// Follows a text to display form and back. Sprites are numbered by first use, which is why the
// expected numbers depend on the order of sequences in the text and on a process that has made
// none yet.
TEST(LauncherEmoji, DisplayTextUsesOneSpriteCodePointPerSequence) {
    RUN_IN_FRESH_PROCESS();  // the sprites, once made, stay for the process
    ImGuiHeadless gui(400, 200);
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    ASSERT_EQ(holvan_emoji_flags_load(LAUNCHER_IMG_DIR "/flags.png"), 1);
    char out[64];
    // Before the first font build no sprite is made.
    emoji_display(("a" + kGrin).c_str(), out, sizeof out);
    EXPECT_EQ(out, "a" + kGrin);
    EXPECT_EQ(emoji_sprite_count(), 0);

    build_fonts(1.0f);
    // The repeated grin shares sprite 0 and the flag, although two code points, becomes sprite 1,
    // so three sequences yield two sprites.
    const std::string plain = "a" + kGrin + "b" + kGrin + "c" + kRiJ + kRiP;
    emoji_display(plain.c_str(), out, sizeof out);
    EXPECT_EQ(out, "a" + sprite_text(0) + "b" + sprite_text(0) + "c" + sprite_text(1));
    EXPECT_EQ(emoji_sprite_count(), 2);
    // The atlas was built before these sprites existed, so it has to ask for a rebuild.
    EXPECT_TRUE(emoji_atlas_dirty());
    char back[1024];
    // Restoring makes text longer: a three-byte sprite grows back to the four or eight bytes of
    // its sequence, here from 12 to 19 bytes in total. The target buffer needs room for that.
    emoji_restore(out, back);
    EXPECT_EQ(back, plain);
    // A code point past the sprites, and plain text, come back unchanged.
    const std::string stray = "x" + sprite_text(2) + "\xC3\xA9";
    // Sprites 0 and 1 exist here, so number 2 stands for no sequence and has to pass through, as
    // does the accented letter.
    emoji_restore(stray.c_str(), back);
    EXPECT_EQ(back, stray);

    // The output stops before a code point that does not fit and stays terminated.
    const std::string two = "ab" + kGrin;
    // The full result needs two letters, three sprite bytes and the terminator, 6 bytes. With 5
    // the sprite is dropped whole instead of being cut in the middle, and size 1 leaves room for
    // the terminator alone.
    struct Cut {
        size_t size;
        std::string want;
    } cuts[] = {{5, "ab"}, {6, "ab" + sprite_text(0)}, {2, "a"}, {1, ""}};
    for (const Cut& c : cuts) {
        char small[8];
        // Filling with a letter makes a missing terminator visible; zeroed memory would hide it.
        std::memset(small, 'z', sizeof small);
        emoji_display(two.c_str(), small, c.size);
        EXPECT_EQ(small, c.want) << c.size;
    }
}

// Expects the grin to be sprite 0, so it has to be the first sequence its process turns into a
// sprite. The tests that make other sprites run in fresh processes; a new one that does not could
// shift this number.
TEST(LauncherEmoji, EditCallbackShowsAnEnteredSequenceAsItsSprite) {
    ImGuiHeadless gui(400, 200);
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    build_fonts(1.0f);
    // The field holds "hi <grin> there" with the cursor right after the emoji.
    char buf[64];
    const std::string typed = "hi " + kGrin + " there";
    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    ImGuiInputTextCallbackData data{};
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufSize = sizeof buf;
    data.BufTextLen = static_cast<int>(typed.size());
    // A byte offset: three bytes of "hi " and four of emoji. Once the emoji shrinks to a
    // three-byte sprite, the same place is offset 6, and the selection collapses onto it.
    data.CursorPos = 7;
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf), "hi " + sprite_text(0) + " there");
    EXPECT_EQ(data.CursorPos, 6);
    EXPECT_EQ(data.SelectionStart, 6);
    EXPECT_EQ(data.SelectionEnd, 6);
    // Already display text: nothing changes.
    data.CursorPos = 1;
    emoji_input_callback(&data);
    EXPECT_EQ(data.CursorPos, 1);
}

TEST(LauncherEmoji, AtlasHoldsTheSpritesAtTheirCodePoints) {
    RUN_IN_FRESH_PROCESS();  // counts the sprites the process made
    ImGuiHeadless gui(400, 200);
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    ASSERT_EQ(holvan_emoji_flags_load(LAUNCHER_IMG_DIR "/flags.png"), 1);
    // The second pass finds the sprites already made, so the count stays 2 and the fonts built at
    // double scale must contain them at the new size.
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        build_fonts(scale);
        char out[64];
        emoji_display((kThumb + kTone + " " + kRiJ + kRiP).c_str(), out, sizeof out);
        // The first pass needs this second build for its new sprites. On the later pass the build
        // above may already hold them, hence the condition.
        if (emoji_atlas_dirty()) build_fonts(scale);
        EXPECT_FALSE(emoji_atlas_dirty());
        ASSERT_EQ(emoji_sprite_count(), 2);

        const ImFont* font = ImGui::GetIO().FontDefault;
        ASSERT_NE(font, nullptr);
        unsigned char* atlas = nullptr;
        int aw = 0, ah = 0;
        // The pixels belong to the font atlas and are not freed here; a later build can replace
        // them, so the pointer is fetched anew in each pass.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
        // Rounded to the nearest whole pixel, since the reference bitmaps below must be rendered
        // at the height the atlas used.
        const int px = static_cast<int>(font->FontSize + 0.5f);
        // Same order as in the displayed text, so the index is also the sprite number.
        const std::string seqs[] = {kThumb + kTone, kRiJ + kRiP};
        for (int n = 0; n < 2; ++n) {
            HolvanEmojiBitmap bm{};
            ASSERT_EQ(holvan_emoji_render(seqs[n].data(), seqs[n].size(), px, &bm), 1);
            // The lookup without fallback returns null for an absent glyph; the ordinary one would
            // hand back a substitute and hide the gap.
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(kEmojiSpriteFirst + n));
            ASSERT_NE(g, nullptr) << n;
            EXPECT_EQ(g->X1 - g->X0, static_cast<float>(bm.width)) << n;
            EXPECT_EQ(g->Y1 - g->Y0, static_cast<float>(px)) << n;
            // One pixel more than the picture's width keeps neighbouring emoji apart.
            EXPECT_EQ(g->AdvanceX, static_cast<float>(bm.width + 1)) << n;
            // The glyph's texels are the sprite's pixels.
            const int x = static_cast<int>(g->U0 * aw + 0.5f), y = static_cast<int>(g->V0 * ah + 0.5f);
            // One texel in the middle is compared, enough to show that the glyph's texture
            // coordinates lead to the right picture.
            const int cx = bm.width / 2, cy = bm.height / 2;
            const uint8_t* want = bm.rgba + (static_cast<size_t>(cy) * bm.width + cx) * 4;
            const unsigned char* got = atlas + (static_cast<size_t>(y + cy) * aw + x + cx) * 4;
            EXPECT_EQ(std::memcmp(want, got, 4), 0) << n;
            holvan_emoji_free(&bm);
        }
        // No other face of the font draws in the sprites' range.
        EXPECT_EQ(font->FindGlyphNoFallback(static_cast<ImWchar>(kEmojiSpriteFirst + 2)), nullptr);
    }
}

TEST(LauncherEmoji, TextLineDrawsEmojiThroughTheFont) {
    RUN_IN_FRESH_PROCESS();  // needs sprites not made yet
    GlScreen screen(360, 40);
    ASSERT_TRUE(screen.ok()) << screen.error();
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    ASSERT_EQ(holvan_emoji_flags_load(LAUNCHER_IMG_DIR "/flags.png"), 1);
    // Fonts come first, because no sprite is made before the first font build; the text is then
    // converted and the fonts are built again with its sprites.
    screen.use_launcher_fonts("psx");
    char shown[128];
    const std::string line = "GG " + kGrin + " well played " + kThumb + kTone + " from " + kRiJ + kRiP + "!";
    emoji_display(line.c_str(), shown, sizeof shown);
    ASSERT_TRUE(emoji_atlas_dirty());
    screen.use_launcher_fonts("psx");  // the loop's rebuild for the new sprites
    const auto px = screen.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(360, 40));
        ImGui::Begin("line", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted(shown);
        ImGui::End();
    });
    EXPECT_EQ(golden_mismatch("emoji_text_line", px, screen.width(), screen.height()), "");
}

// A sheet `cell_w` × `cell_h` a cell where the listed cells (row, column) are filled.
std::string write_sheet(const TempDir& dir, const char* name, int w, int h,
                        const std::vector<std::pair<int, int>>& cells, uint8_t alpha = 255) {
    // Starts fully transparent, so cells that are not listed count as having no flag.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
    // A sheet has 26 rows for the first letter and 26 columns for the second. Division rounds
    // down, so a width of 25 gives cells of zero width and nothing is filled.
    const int cw = w / 26, ch = h / 26;
    for (auto [r, c] : cells)
        for (int y = r * ch; y < (r + 1) * ch; ++y)
            for (int x = c * cw; x < (c + 1) * cw; ++x) {
                uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = 200, p[1] = 40, p[2] = 10, p[3] = alpha;
            }
    const std::string path = (dir / name).string();
    stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
    return path;
}

TEST(FlagSheet, LoadsOnlyWholeGridsAndKeepsThePreviousSheet) {
    RUN_IN_FRESH_PROCESS();  // starts with no sheet; a loaded one stays for the process
    TempDir dir("flag-sheet");
    EXPECT_EQ(holvan_emoji_flags_available(), 0);
    EXPECT_EQ(holvan_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(holvan_emoji_flags_load(""), 0);
    // Row 9, column 15 is J, P when counting from A = 0. Lower case finds the same cell, while P,
    // J is a different, empty one.
    ASSERT_EQ(holvan_emoji_flags_load(write_sheet(dir, "a.png", 2600, 2600, {{9, 15}}).c_str()), 1);
    EXPECT_EQ(holvan_emoji_flags_available(), 1);
    EXPECT_EQ(holvan_emoji_flags_has('J', 'P'), 1);
    EXPECT_EQ(holvan_emoji_flags_has('j', 'p'), 1);
    EXPECT_EQ(holvan_emoji_flags_has('P', 'J'), 0);
    EXPECT_EQ(holvan_emoji_flags_has('J', '1'), 0);
    // Refused sheets leave the loaded one in place.
    EXPECT_EQ(holvan_emoji_flags_load(write_sheet(dir, "b.png", 2600, 2601, {{0, 0}}).c_str()), 0);
    // Narrower than 26 pixels, so a cell would not get even one; the sheet before it fails because
    // 2601 is not a multiple of 26.
    EXPECT_EQ(holvan_emoji_flags_load(write_sheet(dir, "c.png", 25, 26, {{0, 0}}).c_str()), 0);
    EXPECT_EQ(holvan_emoji_flags_load(dir.write("d.png", "not a picture").string().c_str()), 0);
    EXPECT_EQ(holvan_emoji_flags_has('J', 'P'), 1);
    // The refused sheet b.png had this cell filled, so a find here would mean that it had replaced
    // the loaded one.
    EXPECT_EQ(holvan_emoji_flags_has('A', 'A'), 0);
    // A successful load replaces it.
    ASSERT_EQ(holvan_emoji_flags_load(write_sheet(dir, "e.png", 26, 26, {{0, 0}}).c_str()), 1);
    EXPECT_EQ(holvan_emoji_flags_has('J', 'P'), 0);
    EXPECT_EQ(holvan_emoji_flags_has('A', 'A'), 1);
}

TEST(FlagSheet, TransparentCellFallsBackToTheFontRenderer) {
    TempDir dir("flag-sheet");
    // The cell has colour but alpha 0. The sheet itself is accepted; what counts as a flag is
    // decided by opacity, not by the colour bytes.
    ASSERT_EQ(holvan_emoji_flags_load(write_sheet(dir, "t.png", 260, 260, {{9, 15}}, 0).c_str()), 1);
    EXPECT_EQ(holvan_emoji_flags_has('J', 'P'), 0);
    HolvanEmojiBitmap bm{};
    EXPECT_EQ(holvan_emoji_flags_render('J', 'P', 16, &bm), 0);
    // The sequence renderer then draws the font's own flag (wider than the sheet's square cell).
    holvan_emoji_set_font(LAUNCHER_FONT_DIR "/NotoColorEmoji.ttf");
    const std::string jp = kRiJ + kRiP;
    ASSERT_EQ(holvan_emoji_render(jp.data(), jp.size(), 16, &bm), 1);
    EXPECT_EQ(bm.height, 16);
    holvan_emoji_free(&bm);
    // Freeing also resets the fields, so the bitmap does not keep a dangling pointer.
    EXPECT_EQ(bm.rgba, nullptr);
    EXPECT_EQ(bm.width, 0);
}

TEST(FlagSheet, CellsScaleToTheAskedHeight) {
    TempDir dir("flag-sheet");
    struct Case {
        // The width follows the cell's proportions: 3120 / 26 = 120 by 2080 / 26 = 80, scaled to
        // height 16, gives 120 * 16 / 80 = 24.
        int sheet_w, sheet_h, height, want_w;
    } cases[] = {{2600, 2600, 18, 18}, {3120, 2080, 16, 24}};
    for (const Case& c : cases) {
        ASSERT_EQ(holvan_emoji_flags_load(write_sheet(dir, "s.png", c.sheet_w, c.sheet_h, {{0, 1}}).c_str()), 1);
        HolvanEmojiBitmap bm{};
        ASSERT_EQ(holvan_emoji_flags_render('a', 'b', c.height, &bm), 1);
        EXPECT_EQ(bm.width, c.want_w);
        EXPECT_EQ(bm.height, c.height);
        EXPECT_EQ(bm.rgba[0], 200);
        // This corner pixel borders the transparent cell of A, A. Full alpha shows that scaling
        // did not mix in the neighbouring cell.
        EXPECT_EQ(bm.rgba[3], 255);
        holvan_emoji_free(&bm);
        EXPECT_EQ(holvan_emoji_flags_render('a', 'b', 0, &bm), 0);
        EXPECT_EQ(holvan_emoji_flags_render('a', 'c', 16, &bm), 0);
        EXPECT_EQ(holvan_emoji_flags_render('a', '-', 16, &bm), 0);
    }
}

TEST(FlagSheet, TransparentPixelsDoNotDarkenTheEdge) {
    // Left half opaque orange, right half fully transparent black: scaled to half the size, the
    // mixed column keeps the orange and halves the alpha.
    const uint8_t src[] = {200, 100, 0, 255, 0, 0, 0, 0, 200, 100, 0, 255, 0, 0, 0, 0};
    HolvanEmojiBitmap bm{};
    // Two rows of 8 bytes become one pixel. Alpha averages to 127.5, rounded to 128. Colour is
    // weighted by alpha, so red stays 200; a plain average with the transparent black would give
    // 100.
    ASSERT_EQ(holvan_emoji_scale_rgba(src, 2, 2, 8, 1, &bm), 1);
    ASSERT_EQ(bm.width, 1);
    EXPECT_EQ(bm.rgba[0], 200);
    EXPECT_EQ(bm.rgba[1], 100);
    EXPECT_EQ(bm.rgba[3], 128);
    holvan_emoji_free(&bm);
}

TEST(FlagSheet, CodeOfARegionalIndicatorPair) {
    char a = 0, b = 0;
    const std::string jp = kRiJ + kRiP;
    EXPECT_EQ(holvan_emoji_flags_code(jp.data(), jp.size(), &a, &b), 1);
    EXPECT_EQ(a, 'J');
    EXPECT_EQ(b, 'P');
    EXPECT_EQ(holvan_emoji_flags_code(jp.data(), jp.size(), nullptr, nullptr), 1);
    // Exactly one pair is accepted: a third indicator makes the text more than one flag.
    const std::string three = jp + kRiJ;
    EXPECT_EQ(holvan_emoji_flags_code(three.data(), three.size(), &a, &b), 0);
    // Also eight bytes long, like a real pair, so this fails only if both code points are checked
    // and not just the length.
    const std::string not_flag = kGrin + kRiJ;
    EXPECT_EQ(holvan_emoji_flags_code(not_flag.data(), not_flag.size(), &a, &b), 0);
}

}  // namespace
