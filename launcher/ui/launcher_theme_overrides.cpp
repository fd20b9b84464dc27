// launcher_theme_overrides.cpp — the built-in palettes of the console families, the choice of one
// by system name, and the `theme_game.ini` overrides laid over it (launcher_theme.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_theme.h"

namespace {

// ---- Palettes ----

// The fourteen colours a palette chooses, in record order: background, background2, panel,
// panel_hovered, control, control_hovered, border, accent, accent_dim, accent_text, accent2, text,
// text_muted, focus_ring (good, warn and the scanline colour are the same in every theme).
struct Palette {
    // The position of each entry is the contract: build() copies entries 0 to 12 into the first
    // thirteen fields of the theme and entry 13 into the focus ring, after good and warn. Two
    // swapped entries still compile and simply show the wrong colours.
    LngColor c[14];
    // The only size a palette chooses: 16 for kPsp and kDreamcast, 14 for the others. build()
    // fixes the remaining metrics.
    float radius_lg;
    // Passed through to the theme unchanged; the palettes here use the values 0 to 3.
    int32_t backdrop_style;
    int32_t scanlines;
};

// Channels run from 0 to 1, and alpha defaults to opaque, so a fourth argument in a table below
// marks a translucent colour.
constexpr LngColor C(float r, float g, float b, float a = 1.0f) { return LngColor{r, g, b, a}; }
constexpr LngColor kWhite = C(1, 1, 1);
constexpr LngColor kCyanRing = C(0.22f, 0.882f, 0.902f);
constexpr LngColor kPlainText = C(0.925f, 0.933f, 0.965f);
constexpr LngColor kPlainMuted = C(0.529f, 0.565f, 0.659f);

// The fallback palette: palette_for() returns it for a null name and for any name that matches
// none of its tests.
constexpr Palette kDefault = {{C(0.039f, 0.051f, 0.086f), C(0.071f, 0.09f, 0.145f), C(0.078f, 0.102f, 0.157f),
                               C(0.125f, 0.165f, 0.243f), C(0.106f, 0.137f, 0.208f), C(0.145f, 0.188f, 0.278f),
                               C(0.169f, 0.208f, 0.314f), C(0.604f, 0.361f, 1), C(0.431f, 0.247f, 0.812f), kWhite,
                               C(0.604f, 0.361f, 1), kPlainText, kPlainMuted, kCyanRing},
                              14, 0, 1};
constexpr Palette kPlayStation = {{C(0.039f, 0.047f, 0.078f), C(0.063f, 0.078f, 0.122f), C(0.071f, 0.094f, 0.149f),
                                   C(0.11f, 0.153f, 0.251f), C(0.086f, 0.114f, 0.18f), C(0.129f, 0.176f, 0.271f),
                                   C(0.157f, 0.196f, 0.282f), C(0.18f, 0.49f, 1), C(0.102f, 0.353f, 0.839f), kWhite,
                                   C(0.18f, 0.49f, 1), C(0.91f, 0.925f, 0.961f), C(0.494f, 0.541f, 0.639f), kCyanRing},
                                  14, 0, 0};
constexpr Palette kPs2 = {{C(0.012f, 0.028f, 0.075f), C(0.025f, 0.09f, 0.21f), C(0.025f, 0.055f, 0.115f, 0.94f),
                           C(0.04f, 0.09f, 0.18f, 0.97f), C(0.055f, 0.105f, 0.19f), C(0.08f, 0.16f, 0.29f),
                           C(0.16f, 0.3f, 0.49f, 0.72f), C(0.26f, 0.58f, 1), C(0.12f, 0.32f, 0.7f), kWhite,
                           C(0.18f, 0.49f, 1), C(0.94f, 0.96f, 1), C(0.66f, 0.76f, 0.9f), kCyanRing},
                          14, 1, 0};
// The accent is pale, so accent_text (entry 9) is nearly black instead of kWhite; change the two
// together to keep text on the accent readable.
constexpr Palette kPsp = {{C(0.025f, 0.045f, 0.085f), C(0.11f, 0.2f, 0.3f), C(0.12f, 0.19f, 0.27f, 0.72f),
                           C(0.19f, 0.28f, 0.37f, 0.85f), C(0.2f, 0.28f, 0.36f, 0.82f), C(0.27f, 0.37f, 0.46f, 0.95f),
                           C(0.65f, 0.82f, 0.95f, 0.28f), C(0.72f, 0.9f, 1), C(0.32f, 0.6f, 0.77f),
                           C(0.035f, 0.08f, 0.12f), C(0.72f, 0.9f, 1), kPlainText, kPlainMuted, C(0.65f, 0.92f, 1)},
                          16, 2, 0};
constexpr Palette kGameCube = {{C(0.039f, 0.028f, 0.083f), C(0.111f, 0.071f, 0.205f), C(0.074f, 0.057f, 0.13f, 0.74f),
                                C(0.137f, 0.103f, 0.23f, 0.94f), C(0.145f, 0.105f, 0.244f, 0.92f),
                                C(0.222f, 0.163f, 0.342f, 0.95f), C(0.56f, 0.46f, 0.78f, 0.31f), C(0.71f, 0.63f, 1),
                                C(0.42f, 0.33f, 0.75f), C(0.07f, 0.04f, 0.14f), C(0.47f, 0.77f, 0.85f), kPlainText,
                                kPlainMuted, C(0.71f, 0.63f, 1)},
                               14, 2, 0};
constexpr Palette kDreamcast = {{C(0.055f, 0.064f, 0.08f), C(0.145f, 0.155f, 0.18f), C(0.115f, 0.13f, 0.155f, 0.91f),
                                 C(0.19f, 0.21f, 0.245f, 0.96f), C(0.195f, 0.215f, 0.25f, 0.95f),
                                 C(0.265f, 0.285f, 0.325f), C(0.52f, 0.555f, 0.61f, 0.43f), C(1, 0.365f, 0.145f),
                                 C(0.9f, 0.29f, 0.08f), C(0.075f, 0.025f, 0.015f), C(1, 0.69f, 0.48f),
                                 C(0.96f, 0.965f, 0.98f), C(0.68f, 0.72f, 0.785f), C(0.5f, 0.8f, 1)},
                                16, 3, 0};
constexpr Palette kSaturn = {{C(0.031f, 0.051f, 0.106f), C(0.077f, 0.111f, 0.218f), C(0.068f, 0.092f, 0.166f),
                              C(0.116f, 0.151f, 0.254f), C(0.095f, 0.126f, 0.208f), C(0.145f, 0.191f, 0.306f),
                              C(0.202f, 0.262f, 0.407f), C(0.396f, 0.702f, 1), C(0.22f, 0.482f, 0.871f),
                              C(0.02f, 0.07f, 0.145f), C(0.745f, 0.663f, 1), C(0.925f, 0.949f, 0.984f),
                              C(0.612f, 0.67f, 0.788f), C(0.745f, 0.663f, 1)},
                             14, 0, 0};
constexpr Palette kGenesis = {{C(0.035f, 0.047f, 0.075f), C(0.059f, 0.082f, 0.129f), C(0.067f, 0.094f, 0.149f),
                               C(0.106f, 0.153f, 0.235f), C(0.082f, 0.114f, 0.176f), C(0.122f, 0.173f, 0.263f),
                               C(0.149f, 0.204f, 0.298f), C(0.09f, 0.635f, 0.902f), C(0.055f, 0.451f, 0.702f), kWhite,
                               C(0.09f, 0.635f, 0.902f), C(0.914f, 0.929f, 0.961f), C(0.498f, 0.545f, 0.643f),
                               kCyanRing},
                              14, 0, 1};
constexpr Palette kNes = {{C(0.051f, 0.055f, 0.063f), C(0.086f, 0.094f, 0.106f), C(0.098f, 0.106f, 0.118f),
                           C(0.149f, 0.161f, 0.18f), C(0.125f, 0.137f, 0.153f), C(0.173f, 0.188f, 0.212f),
                           C(0.2f, 0.216f, 0.239f), C(0.898f, 0.196f, 0.153f), C(0.659f, 0.118f, 0.09f), kWhite,
                           C(0.898f, 0.196f, 0.153f), C(0.925f, 0.925f, 0.933f), C(0.541f, 0.557f, 0.588f), kCyanRing},
                          14, 0, 1};
constexpr Palette kN64 = {{C(0.075f, 0.078f, 0.086f), C(0.106f, 0.11f, 0.122f), C(0.098f, 0.102f, 0.114f),
                           C(0.145f, 0.153f, 0.169f), C(0.125f, 0.129f, 0.145f), C(0.176f, 0.184f, 0.204f),
                           C(0.204f, 0.212f, 0.235f), C(0.878f, 0.227f, 0.184f), C(0.686f, 0.145f, 0.114f), kWhite,
                           C(0.204f, 0.451f, 0.878f), C(0.929f, 0.933f, 0.945f), C(0.541f, 0.557f, 0.596f), kCyanRing},
                          14, 0, 0};
constexpr Palette kGameBoy = {{C(0.043f, 0.055f, 0.031f), C(0.071f, 0.09f, 0.051f), C(0.082f, 0.102f, 0.059f),
                               C(0.122f, 0.153f, 0.086f), C(0.098f, 0.125f, 0.071f), C(0.141f, 0.176f, 0.098f),
                               C(0.18f, 0.22f, 0.125f), C(0.545f, 0.675f, 0.059f), C(0.376f, 0.51f, 0.098f),
                               C(0.043f, 0.055f, 0.031f), C(0.604f, 0.361f, 1), C(0.914f, 0.929f, 0.878f),
                               C(0.545f, 0.573f, 0.475f), kCyanRing},
                              14, 0, 0};
constexpr Palette kGameBoyColor = {{C(0.055f, 0.039f, 0.063f), C(0.09f, 0.063f, 0.102f), C(0.102f, 0.071f, 0.114f),
                                    C(0.157f, 0.106f, 0.176f), C(0.129f, 0.09f, 0.145f), C(0.18f, 0.125f, 0.204f),
                                    C(0.235f, 0.161f, 0.263f), C(0.859f, 0.239f, 0.616f), C(0.643f, 0.157f, 0.451f),
                                    kWhite, C(0.604f, 0.361f, 1), C(0.937f, 0.918f, 0.945f), C(0.596f, 0.541f, 0.62f),
                                    kCyanRing},
                                   14, 0, 0};
constexpr Palette kGameBoyAdvance = {{C(0.047f, 0.043f, 0.09f), C(0.082f, 0.075f, 0.145f), C(0.094f, 0.086f, 0.165f),
                                      C(0.145f, 0.133f, 0.247f), C(0.118f, 0.11f, 0.2f), C(0.161f, 0.149f, 0.271f),
                                      C(0.204f, 0.188f, 0.325f), C(0.463f, 0.427f, 0.945f), C(0.325f, 0.29f, 0.741f),
                                      kWhite, C(0.463f, 0.427f, 0.945f), C(0.922f, 0.918f, 0.957f),
                                      C(0.525f, 0.51f, 0.647f), kCyanRing},
                                     14, 0, 0};
constexpr Palette kNds = {{C(0.035f, 0.043f, 0.055f), C(0.059f, 0.071f, 0.086f), C(0.075f, 0.086f, 0.102f),
                           C(0.114f, 0.133f, 0.157f), C(0.094f, 0.11f, 0.129f), C(0.133f, 0.165f, 0.192f),
                           C(0.204f, 0.235f, 0.267f), C(0.078f, 0.788f, 0.886f), C(0.047f, 0.553f, 0.667f),
                           C(0.02f, 0.043f, 0.055f), C(0.329f, 0.573f, 0.929f), C(0.925f, 0.941f, 0.957f),
                           C(0.557f, 0.596f, 0.639f), kCyanRing},
                          14, 0, 0};
constexpr Palette kVirtualBoy = {{C(0.025f, 0.02f, 0.024f), C(0.075f, 0.027f, 0.035f), C(0.08f, 0.067f, 0.075f),
                                  C(0.145f, 0.098f, 0.11f), C(0.137f, 0.11f, 0.122f), C(0.204f, 0.137f, 0.153f),
                                  C(0.29f, 0.153f, 0.173f), C(0.918f, 0.114f, 0.153f), C(0.584f, 0.059f, 0.086f),
                                  C(1, 0.965f, 0.969f), C(1, 0.267f, 0.294f), C(0.957f, 0.929f, 0.937f),
                                  C(0.663f, 0.588f, 0.608f), C(1, 0.443f, 0.471f)},
                                 14, 0, 0};
constexpr Palette kCdi = {{C(0.025f, 0.043f, 0.059f), C(0.043f, 0.086f, 0.106f), C(0.055f, 0.098f, 0.122f),
                           C(0.075f, 0.149f, 0.176f), C(0.075f, 0.133f, 0.157f), C(0.102f, 0.192f, 0.22f),
                           C(0.153f, 0.267f, 0.298f), C(0.29f, 0.855f, 0.784f), C(0.161f, 0.647f, 0.592f),
                           C(0.02f, 0.082f, 0.086f), C(0.941f, 0.757f, 0.388f), C(0.937f, 0.957f, 0.949f),
                           C(0.58f, 0.694f, 0.706f), C(0.941f, 0.757f, 0.388f)},
                          14, 0, 0};

// The initializer is positional, so its order must follow the field order of LauncherTheme
// exactly. The fixed good and warn colours sit between c[12] and c[13], which is why the focus
// ring is not simply the next entry in the run.
LauncherTheme build(const Palette& p) {
    const LngColor* c = p.c;
    return LauncherTheme{
        c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12],
        C(0.275f, 0.89f, 0.608f),   // good
        C(0.961f, 0.698f, 0.235f),  // warn
        c[13],                      // focus_ring
        C(0, 0, 0, 0.18f),          // scanline
        4, 8, 16, 24,               // spacing steps
        6, p.radius_lg,
        44,    // control height
        18,    // font size
        2.5f,  // focus ring width
        p.backdrop_style, p.scanlines,
    };
}

// ---- Choice by system name ----

bool is(char c, char lower) { return c == lower || (lower >= 'a' && lower <= 'z' && c == lower - 'a' + 'A'); }

// Exactly the letters of `word` (lower case, digits as they are), in either case.
bool is_word(const char* name, const char* word) {
    size_t i = 0;
    // Testing name[i] first stops at the end of a shorter name, so nothing past its terminator is
    // read.
    for (; word[i]; ++i)
        if (!name[i] || !is(name[i], word[i])) return false;
    // Rejects longer names: with the word "psp", the name "pspx" passes the three loop steps but
    // name[3] is 'x', so the result is false.
    return name[i] == '\0';
}

// The order of the tests matters: whole names come first, then the looser prefix tests, which
// would otherwise swallow some of them. The result refers to a constant with static lifetime, so
// callers may keep the reference.
const Palette& palette_for(const char* n) {
    if (!n) return kDefault;
    // strcmp compares with case, unlike is_word() and is(), which accept either case for letters.
    if (!std::strcmp(n, "gamecube")) return kGameCube;
    if (!std::strcmp(n, "saturn")) return kSaturn;
    if (is_word(n, "vb")) return kVirtualBoy;
    // Must stay above the "ps" prefix test, which would otherwise give "psp" the kPlayStation
    // palette.
    if (is_word(n, "psp")) return kPsp;
    if (!std::strcmp(n, "ps2")) return kPs2;
    if (is_word(n, "cdi")) return kCdi;
    if (!std::strcmp(n, "dreamcast") || !std::strcmp(n, "DREAMCAST") || !std::strcmp(n, "dc")) return kDreamcast;
    // A prefix test: every name starting with "ps" that was not taken above ends here, for example
    // "psx" or "ps1". n[1] is read only once n[0] has matched, so an empty name is fine.
    if (is(n[0], 'p') && is(n[1], 's')) return kPlayStation;
    if (is(n[0], 'g')) {
        if (is(n[1], 'b')) {
            // For plain "gb", n[2] is the terminator, which matches neither letter, so the name
            // falls through to kGameBoy. Any other third character does the same.
            if (is(n[2], 'a')) return kGameBoyAdvance;
            if (is(n[2], 'c')) return kGameBoyColor;
            return kGameBoy;
        }
        // Only the second letter is checked, so any "ge" name selects kGenesis, while "gg" gets
        // the default.
        return is(n[1], 'e') ? kGenesis : kDefault;
    }
    // Requires at least three characters; the tests inside look at the first three only, so a
    // longer name with the same start matches too.
    if (is(n[0], 'n') && n[1] && n[2]) {
        if (is(n[1], 'd') && is(n[2], 's')) return kNds;
        if (n[1] == '6' && n[2] == '4') return kN64;
        if (is(n[1], 'e') && is(n[2], 's')) return kNes;
    }
    return kDefault;
}

// ---- Overrides ----

constexpr const char* kKeys[16] = {"background", "background2", "panel", "panel_hovered", "control", "control_hovered",
                                   "border", "accent", "accent_dim", "accent_text", "accent2", "text", "text_muted",
                                   "good", "warn", "focus_ring"};
// Upper bound on what is read from the overrides file; bytes beyond it are ignored.
constexpr size_t kMaxFileBytes = 65536;

// The overrides shared by the whole launcher: launcher_theme_load_game_overrides() replaces them,
// and launcher_theme_for_game() lays them over each theme it builds. Nothing here locks them, so
// loading and applying must not run at the same time on different threads.
LauncherThemeOverrides g_overrides;
int g_loaded;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Returns a narrower view of the same characters without copying, so the underlying text must
// outlive the result. Input made only of white space gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Returns 0 to 15, or -1 for anything that is not a hex digit, so the caller can reject a bad pair
// before combining it.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" or "#RRGGBBAA".
bool parse_color(std::string_view v, LngColor* out) {
    // The length is checked before v[0] is read, which covers the empty value, and it also keeps
    // every index in the loop below in range.
    if ((v.size() != 7 && v.size() != 9) || v[0] != '#') return false;
    // Alpha starts at 1, so the six-digit form gives an opaque colour.
    float ch[4] = {0, 0, 0, 1};
    // With 7 characters i runs from 0 to 2, and with 9 it runs from 0 to 3, which adds alpha.
    for (size_t i = 0; i * 2 + 1 < v.size(); ++i) {
        const int hi = hex(v[1 + i * 2]), lo = hex(v[2 + i * 2]);
        // Leaves before *out is written, so a bad digit never yields a half-filled colour.
        if (hi < 0 || lo < 0) return false;
        // For example "80" gives 8 * 16 + 0 = 128, and 128 / 255 is about 0.502.
        ch[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    *out = LngColor{ch[0], ch[1], ch[2], ch[3]};
    return true;
}

// The value after '=': it ends at a ';', or at a '#' that follows white space (searched from its
// second character, so that the colour's own '#' is never taken for a comment).
std::string_view value_of(std::string_view rest) {
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    size_t end = rest.size();
    for (size_t i = 0; i < rest.size(); ++i) {
        // In "#FF8000 # note" the '#' at index 0 is skipped and the one at index 8 follows a
        // space, so the value is cut there and trimmed to "#FF8000". In "#FF8000#x" nothing is
        // cut, and parse_color() then rejects the second '#' as a digit.
        if (rest[i] == ';' || (i >= 1 && rest[i] == '#' && blank(rest[i - 1]))) {
            end = i;
            break;
        }
    }
    return trim(rest.substr(0, end));
}

// The match is exact and case-sensitive. The index returned serves three purposes: the slot in
// colors, the bit in mask, and the position of the field in LauncherTheme, so kKeys cannot be
// reordered alone.
int key_index(std::string_view key) {
    for (int i = 0; i < 16; ++i)
        if (key == kKeys[i]) return i;
    return -1;
}

}  // namespace

extern "C" {

LauncherTheme* launcher_theme_for_game(LauncherTheme* out, const char* system_name) {
    if (!out) return out;
    *out = build(palette_for(system_name));
    // Must follow build(), which writes the whole record and would erase overrides applied
    // earlier.
    launcher_theme_apply_game_overrides(out);
    return out;
}

int launcher_theme_overrides_parse(const char* text, LauncherThemeOverrides* out) {
    if (!out) return 0;
    *out = LauncherThemeOverrides{};
    // Comes after the reset, so null or empty text still clears whatever *out held before.
    if (!text || !*text) return 0;
    int accepted = 0;
    // Keys before the first section header are ignored.
    bool in_colors = false;
    std::string_view all(text);
    while (!all.empty()) {
        const size_t nl = all.find('\n');
        std::string_view line = trim(all.substr(0, nl));
        // Without a newline the rest is the last line, and an empty view ends the loop.
        all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
        if (line.empty()) continue;
        if (line[0] == '[') {
            // Only the exact "[colors]" opens the section; any other line starting with '[' closes
            // it. The length test comes first, so substr and line[7] stay in range.
            in_colors = line.size() == 8 && line.substr(1, 6) == "colors" && line[7] == ']';
            continue;
        }
        if (line[0] == ';' || !in_colors) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const int key = key_index(trim(line.substr(0, eq)));
        LngColor color;
        // A negative key skips the parsing, and color is used below only when parse_color()
        // succeeded and so filled it.
        if (key < 0 || !parse_color(value_of(line.substr(eq + 1)), &color)) {
            // A string_view has no terminator of its own, so the length is passed to the format
            // explicitly. A bad line is reported and skipped, and the lines after it still count.
            std::fprintf(stderr, "holvan-ui: theme_game.ini: skipped \"%.*s\"\n", static_cast<int>(line.size()),
                         line.data());
            continue;
        }
        out->colors[key] = color;
        // Marks the slot as set; "accent" has index 7, so it sets bit 0x80. A repeated key
        // overwrites the earlier colour and is counted again in the return value.
        out->mask |= 1u << key;
        ++accepted;
    }
    return accepted;
}

uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides* overrides, LauncherTheme* theme) {
    if (!overrides || !theme) return 0;
    // The sixteen overridable colours are the record's first sixteen fields, in key order.
    LngColor* colors = &theme->background;
    // Copies only the slots whose bit is set, leaving the palette's colour elsewhere. Fields after
    // the sixteenth, such as the scanline colour and the metrics, cannot be overridden. This
    // relies on those first fields staying contiguous LngColor members.
    for (int i = 0; i < 16; ++i)
        if (overrides->mask & (1u << i)) colors[i] = overrides->colors[i];
    return overrides->mask;
}

// A null path or a file that cannot be opened leaves the text empty, so the parse clears the
// previous overrides and the result is 0. Themes built earlier are not updated; the new colours
// appear when a theme is next built or has the overrides applied.
int launcher_theme_load_game_overrides(const char* path) {
    std::string text;
    if (path) {
        // Binary mode keeps the bytes as they are; the '\r' of Windows line endings is removed
        // later by trim().
        if (std::FILE* f = std::fopen(path, "rb")) {
            text.resize(kMaxFileBytes);
            // Shrinks the buffer to the number of bytes really read, so the unused tail is not
            // parsed.
            text.resize(std::fread(text.data(), 1, kMaxFileBytes, f));
            std::fclose(f);
        }
    }
    // Passed as a C string, so parsing stops at the first zero byte in the file.
    const int accepted = launcher_theme_overrides_parse(text.c_str(), &g_overrides);
    g_loaded = 1;
    return accepted;
}

// Tells that a load was attempted, not that it found anything: the flag is also set when the file
// was absent or no line was accepted.
int launcher_theme_game_overrides_loaded(void) { return g_loaded; }
// Points at the live shared record, so its contents change with the next load.
const LauncherThemeOverrides* launcher_theme_game_overrides(void) { return &g_overrides; }
// Returns the mask of the colours replaced, or 0 when theme is null.
uint32_t launcher_theme_apply_game_overrides(LauncherTheme* theme) {
    return launcher_theme_overrides_apply(&g_overrides, theme);
}

}  // extern "C"
