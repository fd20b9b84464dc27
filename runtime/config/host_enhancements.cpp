// Host enhancement requests (see host_enhancements.h).
#include "runtime/config/host_enhancements.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/config/config_values.h"
#include "runtime/config/decimal_text.h"

namespace {

// Turns textual option values into numeric requests, kept in two static records.
// psx_host_enh_player_set matches an option id, parses its value and stores the result in
// s_player; psx_host_enh_reset copies that record to s_req, and psx_host_enh_requests hands out
// s_req. A newly set option therefore stays invisible to readers until the next reset. Text that
// cannot be parsed becomes a fallback number, not an error.
constexpr std::int32_t kUnknownResolution = -104; // what a name outside the preset table reads as

PsxHostEnhRequests s_player;
// Zero-filled until the first psx_host_enh_reset, so a read before that sees not even the defaults
// of player_defaults.
PsxHostEnhRequests s_req;
bool s_player_ready = false;

void player_defaults() {
    // Zeroing also clears the screen, image and post group marks, so the next request of a group
    // sets up its fields again.
    std::memset(&s_player, 0, sizeof s_player);
    s_player.scanline_strength = 50;
    s_player.rewind_depth = 50;
    s_player.rewind_interval = 15;
    // Marked as given from the start, unlike the groups: an option never set and an unknown name
    // both read as kUnknownResolution.
    s_player.internal_resolution_set = 1;
    s_player.internal_resolution = kUnknownResolution;
    s_player_ready = true;
}

void ensure_player() {
    if (!s_player_ready) player_defaults();
}

// The first request of a group marks the group and makes its own fields "not given".
void screen_group() {
    if (s_player.screen_set != 0) return;
    s_player.screen_set = 1;
    s_player.screen_kind = -1;
    s_player.scanlines = -1;
}

void image_group() {
    if (s_player.image_set != 0) return;
    s_player.image_set = 1;
    s_player.smooth_scaling = -1;
    s_player.texture_filter = -1;
    s_player.fmv_filter = -1;
    s_player.dithering = -1;
}

void post_group() {
    if (s_player.post_set != 0) return;
    s_player.post_set = 1;
    s_player.post_aa = -1;
    s_player.bloom_enabled = -1;
    s_player.shader_enabled = -1;
    // A usable strength instead of -1, because a bloom request of zero stores no strength of its
    // own.
    s_player.bloom_strength = 25;
}

// Index of `text` among `words`, or `otherwise` (also for a null text).
int word_index(const char* text, std::initializer_list<const char*> words, int otherwise) {
    if (text == nullptr) return otherwise;
    int i = 0;
    for (const char* w : words) {
        if (std::strcmp(text, w) == 0) return i;
        ++i;
    }
    return otherwise;
}

// A whole decimal number (a null text is none).
bool whole_decimal(const char* text, long& out) {
    if (text == nullptr) return false;
    const auto v = VessikV4::parse_whole_decimal(text);
    if (!v) return false;
    out = *v;
    return true;
}

// A finite decimal number forming the whole text.
bool whole_real(const char* text, double& out) {
    if (text == nullptr || *text == '\0') return false;
    // strtod sets errno on a range error but does not clear it on success, so a stale value would
    // reject good text.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Rejects trailing text ("2x"), out-of-range numbers ("1e999") and spelled-out "inf" or "nan".
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The leading decimal number of the text (what follows is ignored); 0 when there is none.
double leading_real(const char* text) {
    if (text == nullptr) return 0;
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? v : 0;
}

int whole_in(const char* text, std::initializer_list<long> allowed, int otherwise) {
    long v = 0;
    if (!whole_decimal(text, v)) return otherwise;
    for (long a : allowed)
        if (v == a) return static_cast<int>(v);
    return otherwise;
}

// Exact match: "True", "1" and "on" all count as false. The value must not be null.
bool is_true(const char* value) { return std::strcmp(value, "true") == 0; }

} // namespace

int psx_host_enh_parse_screen_kind(const char* text) {
    return word_index(text, {"raw", "crt", "composite", "trinitron"}, -1);
}

int psx_host_enh_parse_tristate(const char* text) {
    if (text == nullptr) return -1;
    if (std::strcmp(text, "on") == 0) return 1;
    if (std::strcmp(text, "off") == 0) return 0;
    return -1;
}

int psx_host_enh_parse_strength(const char* text) {
    long v = 0;
    // The range is checked before the narrowing cast; "0", "101" and "abc" all give 50.
    return whole_decimal(text, v) && v >= 1 && v <= 100 ? static_cast<int>(v) : 50;
}

int psx_host_enh_parse_smoothing(const char* text) {
    if (text == nullptr) return -1;
    if (std::strcmp(text, "smooth") == 0) return 1;
    if (std::strcmp(text, "sharp") == 0) return 0;
    return -1;
}

int psx_host_enh_parse_dithering(const char* text) {
    return word_index(text, {"off", "native", "fine"}, -1);
}

int psx_host_enh_parse_texture_filter(const char* text) {
    return word_index(text, {"nearest", "bilinear", "stable", "xbr"}, -1);
}

int psx_host_enh_parse_fmv_filter(const char* text) {
    return word_index(text, {"nearest", "bilinear", "sharp", "bicubic"}, -1);
}

int psx_host_enh_parse_rewind_depth(const char* text) {
    return whole_in(text, {50, 100, 150, 200}, 50);
}

int psx_host_enh_parse_rewind_interval(const char* text) {
    return whole_in(text, {1, 4, 8, 12}, 15);
}

int psx_host_enh_parse_internal_resolution(const char* text) {
    if (text == nullptr) return kUnknownResolution;
    if (std::strcmp(text, "default") == 0) return 0;
    for (const PsxIrPreset& preset : k_psx_ir_presets)
        if (std::strcmp(text, preset.name) == 0) return preset.value;
    return kUnknownResolution;
}

int psx_host_enh_parse_resolution_min(const char* text) {
    int value = 0;
    if (text == nullptr || !psx_ir_parse(text, &value)) return 0;
    // Automatic is no usable lower bound, so it gives 0, the same as null or unparsable text.
    return value == k_psx_ir_auto ? 0 : value;
}

int psx_host_enh_parse_supersample(const char* text) {
    double v = 0;
    if (!whole_real(text, v) || v < 1 || v > 4) return 0;
    // Thousandths, rounded to nearest: "1.5" gives 1500, while "0.9" and "4.1" give 0.
    return static_cast<int>(v * 1000 + 0.5);
}

int psx_host_enh_parse_post_aa(const char* text) {
    return word_index(text, {"off", "fxaa", "fxaa_hq"}, -1);
}

// Returns 1 for a known id even when its value fell back, and 0 for an unknown id or a null
// argument.
int psx_host_enh_player_set(const char* id, const char* value) {
    if (id == nullptr || value == nullptr) return 0;
    ensure_player();
    PsxHostEnhRequests& p = s_player;
    const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
    if (is("video.internal_resolution")) {
        p.internal_resolution_set = 1;
        p.internal_resolution = psx_host_enh_parse_internal_resolution(value);
    } else if (is("video.dynamic_resolution")) {
        // Three states: 0 from the defaults means never requested, 1 is off, 2 is on.
        p.dynamic_resolution = is_true(value) ? 2 : 1;
    } else if (is("video.dynamic_resolution_min")) {
        p.dynamic_resolution_min = psx_host_enh_parse_resolution_min(value);
    } else if (is("video.supersample")) {
        p.supersample = psx_host_enh_parse_supersample(value);
    } else if (is("video.crt_filter")) {
        screen_group();
        p.screen_kind = psx_host_enh_parse_screen_kind(value);
    } else if (is("video.scanlines")) {
        screen_group();
        p.scanlines = is_true(value) ? 1 : 0;
    } else if (is("video.scanline_strength")) {
        screen_group();
        const double v = leading_real(value);
        // Takes a fraction, unlike psx_host_enh_parse_strength: "0.35" gives 35 and "35" falls
        // back to 50. Text with no leading number reads as 0 and so gives 0, not 50.
        p.scanline_strength = v >= 0 && v <= 1 ? static_cast<int>(v * 100 + 0.5) : 50;
    } else if (is("video.antialiasing")) {
        image_group();
        p.smooth_scaling = is_true(value) ? 1 : 0;
    } else if (is("video.texture_filtering")) {
        image_group();
        p.texture_filter = psx_host_enh_parse_texture_filter(value);
    } else if (is("video.fmv_filter")) {
        image_group();
        p.fmv_filter = psx_host_enh_parse_fmv_filter(value);
    } else if (is("video.dithering")) {
        image_group();
        // "on" is accepted as another word for "native", giving 1.
        p.dithering = psx_host_enh_parse_dithering(std::strcmp(value, "on") == 0 ? "native" : value);
    } else if (is("video.antialiasing_mode")) {
        post_group();
        p.post_aa = psx_host_enh_parse_post_aa(value);
    } else if (is("video.bloom")) {
        post_group();
        const double v = leading_real(value);
        p.bloom_enabled = v > 0 ? 1 : 0;
        if (v > 0) {
            const double percent = std::floor(v * 100 + 0.5);
            // Clamped while still a double, so a huge value cannot overflow the cast. "0.004"
            // rounds to 0 and is raised to 1; "3" becomes 300 and is cut to 200.
            p.bloom_strength = percent < 1 ? 1 : percent > 200 ? 200 : static_cast<int>(percent);
        }
    } else if (is("video.post_shader")) {
        post_group();
        p.shader_enabled = value[0] != '\0' ? 1 : 0;
        std::strncpy(p.shader_path, value, sizeof p.shader_path - 1);
        // strncpy writes no terminator when the path fills the buffer; a longer path is cut. An
        // empty value disables the shader and clears the path.
        p.shader_path[sizeof p.shader_path - 1] = '\0';
    } else if (is("audio.spu_hq")) {
        // On is 1 and off is 2, which leaves 0 for never requested.
        p.spu_hq = is_true(value) ? 1 : 2;
    } else if (is("video.rewind")) {
        p.rewind = is_true(value) ? 1 : 0;
    } else if (is("video.rewind_depth")) {
        p.rewind_depth = psx_host_enh_parse_rewind_depth(value);
    } else if (is("video.rewind_interval")) {
        p.rewind_interval = psx_host_enh_parse_rewind_interval(value);
    } else {
        return 0;
    }
    return 1;
}

// Leaves s_req alone, so the old requests stay readable until psx_host_enh_reset runs.
void psx_host_enh_player_clear() { player_defaults(); }

void psx_host_enh_reset() {
    ensure_player();
    s_req = s_player;
}

void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (out != nullptr) *out = s_req;
}
