// The catalogue rows of the extra player settings (see player_settings_catalogue.h).
#include "runtime/config/player_settings_catalogue.h"

namespace VessikV4 {

namespace {

using K = PlayerSettingKind;
// Page names shared by the rows below. The rows keep pointers, not copies, so their texts must
// last as long as the program; string literals do.
constexpr const char* kDisplay = "Display";
constexpr const char* kPgxp = "PGXP";
constexpr const char* kGeneral = "General";
// The number check compares against a row's maximum, so even an open-ended row needs a finite
// bound: 5e11 passes, 1e13 is refused.
constexpr double kHuge = 1e12; // open-ended PGXP ranges

// The defaults suit choice, text and resolution rows, whose check ignores min and max. An integer
// or decimal row must pass its own range, because 0..0 would accept zero alone. Choices are
// separated by commas without spaces: player_setting_valid compares whole items, so a space would
// become part of the name.
constexpr PlayerSettingSpec row(const char* table, const char* key, const char* label,
                                const char* page, K kind, double min = 0, double max = 0,
                                const char* choices = "", const char* group = nullptr) {
    // Filled by position, so this order has to follow the field order of PlayerSettingSpec.
    // Several neighbouring fields share a type, and swapping two of them would still compile.
    return {table, key, label, page, kind, min, max, choices, group};
}

// Boolean rows carry the range 0..1, which no check uses.
constexpr PlayerSettingSpec flag(const char* table, const char* key, const char* label,
                                 const char* page, const char* group = nullptr) {
    return row(table, key, label, page, K::Boolean, 0, 1, "", group);
}

} // namespace

// The row count is fixed by kExtraPlayerSettingCount and must change with the list: one row too
// many does not compile, one too few leaves an unfilled row at the end that find_player_setting
// would still visit. Table and key names are also spelled out elsewhere. The legacy migration
// silently drops an id it cannot find here, and player_setting_valid attaches extra rules to some
// keys: rewind_depth 75 lies within 50..200 yet is refused. Renaming a key therefore means
// updating those places too.
const std::array<PlayerSettingSpec, kExtraPlayerSettingCount> kExtraPlayerSettings = {{
    row("video", "internal_resolution", "Internal resolution", kDisplay, K::Choice, 0, 0,
        kInternalResolutionChoices),
    row("video", "antialiasing_mode", "Post-process antialiasing", kDisplay, K::Choice, 0, 0,
        "off,fxaa,fxaa_hq"),
    row("video", "bloom", "Bloom strength (0-2)", kDisplay, K::Decimal, 0, 2),
    row("video", "post_shader", "Post-effect chain (.pfx)", kDisplay, K::Text),
    row("video", "pgxp_tolerance", "PGXP tolerance (-1 disables clamp)", kDisplay, K::Decimal, -1,
        kHuge),
    flag("video", "pgxp_position_fallback", "PGXP position fallback", kDisplay),
    flag("video", "pgxp_preserve_projection", "Preserve PGXP projection", kDisplay),
    flag("video", "pgxp_depth_buffer", "PGXP depth buffer", kDisplay),
    flag("video", "fmv_chroma_smoothing", "FMV chroma smoothing", kDisplay),
    row("video", "texture_lod", "Texture mipmaps", kDisplay, K::Choice, 0, 0, "off,mipmap"),
    row("video", "anisotropic_filtering", "Anisotropic filtering (1-16)", kDisplay, K::Integer, 1,
        16),
    flag("video", "accurate_blending", "Accurate blending", kDisplay),
    row("video", "dithering", "Dithering", kDisplay, K::Choice, 0, 0, "off,on,fine"),
    flag("video", "pgxp_color_correction", "PGXP color correction", kDisplay),
    row("video", "pgxp_seam", "PGXP seam correction", kDisplay, K::Choice, 0, 0, "off,fine,wide"),
    row("video", "pgxp_depth_threshold", "PGXP depth threshold", kDisplay, K::Decimal, 0, kHuge),
    flag("video", "texture_window_batching", "Texture-window batching", kDisplay),
    row("video", "frame_generation_method", "Smooth-motion method", kDisplay, K::Choice, 0, 0,
        "redraw,reprojection"),
    row("video", "crt_filter", "Screen model", kDisplay, K::Choice, 0, 0,
        "raw,crt,composite,trinitron", kCrtFilter),
    flag("video", "scanlines", "Scanlines", kDisplay, kCrtFilter),
    row("video", "scanline_strength", "Scanline strength (0-1)", kDisplay, K::Decimal, 0, 1, "",
        kCrtFilter),
    flag("video", "antialiasing", "Smooth scaling", kDisplay, kImageFiltering),
    row("video", "texture_filtering", "Texture filtering", kDisplay, K::Choice, 0, 0,
        "nearest,bilinear,stable,xbr", kImageFiltering),
    row("video", "fmv_filter", "Movie filtering", kDisplay, K::Choice, 0, 0,
        "nearest,bilinear,sharp,bicubic", kImageFiltering),
    flag("video", "dynamic_resolution", "Automatic resolution", kDisplay, kAutomaticResolution),
    row("video", "dynamic_resolution_min", "Lowest resolution (floor)", kDisplay, K::Resolution, 0,
        0, "", kAutomaticResolution),
    row("video", "match_display_max_lines", "Highest display lines (ceiling, 0=none)", kDisplay,
        K::Integer, 0, 8640, "", kAutomaticResolution),
    row("video", "supersample", "Supersample multiplier (1-4)", kDisplay, K::Decimal, 1, 4, "",
        kAutomaticResolution),
    row("video", "supersample_disable_at_lines",
        "Disable supersampling at display lines (0=never)", kDisplay, K::Integer, 0, 8640, "",
        kAutomaticResolution),
    flag("video", "geometry_correction", "PGXP vertex correction", kPgxp),
    flag("video", "perspective_texturing", "Perspective-correct textures", kPgxp),
    flag("video", "pgxp_cpu_mode", "PGXP CPU propagation", kPgxp),
    flag("video", "pgxp_culling", "PGXP precise culling", kPgxp),
    flag("runtime", "bios_hle_keep_intro", "Keep BIOS intro with kernel HLE", kGeneral),
    row("audio", "buffer_ms", "Audio buffer (milliseconds)", kGeneral, K::Integer, 30, 500),
    row("controller", "anti_deadzone", "Analog anti-deadzone (0-32767)", kGeneral, K::Integer, 0,
        32767),
    flag("controller", "experimental_jogcon_force_feedback_invert",
         "Invert JogCon force feedback", kGeneral),
    flag("controller", "select_shortcuts", "Enable fallback Select shortcuts", kGeneral),
    flag("audio", "spu_hq", "Enhanced audio (high-quality mix)", kGeneral),
    flag("video", "rewind", "Rewind", kGeneral, kRewind),
    row("video", "rewind_depth", "Rewind buffer (50, 100, 150 or 200)", kGeneral, K::Integer, 50,
        200, "", kRewind),
    row("video", "rewind_interval", "Rewind capture interval (1, 4, 8, 12 or 15 frames)", kGeneral,
        K::Integer, 1, 15, "", kRewind),
}};

// Builds the form that find_player_setting takes apart, for example "video" and "bloom" give
// "video.bloom". The round trip works because no table name in the list contains a dot.
std::string player_setting_id(const PlayerSettingSpec& spec) {
    std::string id = spec.table;
    id += '.';
    id += spec.key;
    return id;
}

// The result points into the static list, so callers may keep it and must not free it. Null means
// an unknown id and has to be tested before use, as Migration::set does.
const PlayerSettingSpec* find_player_setting(std::string_view id) {
    const std::size_t dot = id.find('.');
    if (dot == std::string_view::npos) return nullptr;
    // The split is at the first dot, so "video.a.b" looks for the key "a.b" and finds nothing, as
    // does "video." with its empty key.
    const std::string_view table = id.substr(0, dot);
    const std::string_view key = id.substr(dot + 1);
    // A plain scan with exact, case-sensitive comparison: "Video.bloom" does not match. If two
    // rows had the same id, the earlier one would hide the later.
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings)
        if (table == spec.table && key == spec.key) return &spec;
    return nullptr;
}

} // namespace VessikV4
