// settings.toml reader and writer (see user_settings.h).
//
// Index: reader helpers; load_user_settings; writer helpers; format_user_settings;
// save_user_settings; fill_absent_user_settings, lay_user_settings_over; set_aside_user_settings.
#include "runtime/config/user_settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "runtime/config/atomic_file.h"
#include "runtime/config/config_values.h"
#include "runtime/config/player_setting_check.h"
#include "runtime/config/player_settings_catalogue.h"
#include "runtime/config/project_paths.h"
#include "runtime/config/config_files.h"
#include "runtime/config/utf8.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"

namespace VessikV4 {

namespace {

// ---- Reader helpers -------------------------------------------------------------------------

// A table of the file as the reader walks it: its name for the warnings (empty for the top level)
// and the list the warnings go to.
struct Table {
    // The pointers are borrowed: t points into the parsed document and warnings into the record
    // being filled, so a Table must not outlive load_user_settings.
    const toml::table* t = nullptr;
    std::string name;
    std::vector<std::string>* warnings = nullptr;
    explicit operator bool() const { return t != nullptr; }
};

// The table `name` of `parent`, or none when it is absent. A value of another type under that name
// raises the TOML library's type error, which leaves the reader on purpose.
Table section(const Table& parent, const char* name) {
    // A missing parent gives a missing child, so a caller can chain look-ups without testing each
    // step.
    if (!parent) return {};
    const auto it = parent.t->find(name);
    if (it == parent.t->end()) return {};
    return {&it->second.as_table(), name, parent.warnings};
}

// Null covers both an absent table and an absent key. The pointer leads into the document and
// holds as long as that does.
const toml::value* lookup(const Table& t, const char* key) {
    if (!t) return nullptr;
    const auto it = t.t->find(key);
    return it == t.t->end() ? nullptr : &it->second;
}

// The names carry their article because they are dropped straight into "found ..." of a warning.
// What remains for the default in a parsed file is TOML's date and time types.
const char* type_name(const toml::value& v) {
    switch (v.type()) {
    case toml::value_t::boolean: return "a boolean";
    case toml::value_t::integer: return "an integer";
    case toml::value_t::floating: return "a float";
    case toml::value_t::string: return "a string";
    case toml::value_t::array: return "an array";
    case toml::value_t::table: return "a table";
    default: return "a date or time";
    }
}

// One line for the player: a key of the wrong type counts as absent, and saying so is the only way
// they learn why their edit did nothing.
void wrong_type(const Table& t, const char* key, const char* wanted, const toml::value& v) {
    // A Table without a list reads the same way but stays silent. With one, vsync = 1 under
    // [video] gives "settings.toml [video] vsync: expected a string, found an integer; the key is
    // ignored".
    if (t.warnings == nullptr) return;
    const std::string where = t.name.empty() ? std::string() : "[" + t.name + "] ";
    t.warnings->push_back(fmt::format("settings.toml {}{}: expected {}, found {}; the key is ignored", where, key,
                                      wanted, type_name(v)));
}

// Absent and wrongly typed both come back as nullopt, and the second also leaves a warning.
// Nothing is converted: 1 or "true" is not taken for a boolean.
std::optional<bool> get_bool(const Table& t, const char* key) {
    const toml::value* v = lookup(t, key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_boolean()) {
        wrong_type(t, key, "a boolean (true or false)", *v);
        return std::nullopt;
    }
    return v->as_boolean();
}

// A float is refused even when it is whole, so 3.0 counts as the wrong type here. The full 64-bit
// value is returned; range checks and narrowing are left to the caller.
std::optional<std::int64_t> get_int(const Table& t, const char* key) {
    const toml::value* v = lookup(t, key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_integer()) {
        wrong_type(t, key, "an integer", *v);
        return std::nullopt;
    }
    return v->as_integer();
}

// An integer or a float.
std::optional<double> get_number(const Table& t, const char* key) {
    const toml::value* v = lookup(t, key);
    if (v == nullptr) return std::nullopt;
    // A player may write 1 for 1.0, and number() below itself writes whole values without a
    // decimal point, so integers have to be accepted here for a saved file to read back.
    if (v->is_integer()) return static_cast<double>(v->as_integer());
    if (v->is_floating()) return v->as_floating();
    wrong_type(t, key, "a number", *v);
    return std::nullopt;
}

std::optional<std::string> get_string(const Table& t, const char* key) {
    const toml::value* v = lookup(t, key);
    if (v == nullptr) return std::nullopt;
    if (!v->is_string()) {
        wrong_type(t, key, "a string", *v);
        return std::nullopt;
    }
    return v->as_string().str;
}

// An empty string counts as absent, without a warning. The writer leaves out an empty audio
// device, player name and lobby address to match.
std::optional<std::string> get_nonempty(const Table& t, const char* key) {
    auto s = get_string(t, key);
    if (s && s->empty()) return std::nullopt;
    return s;
}

// Both outputs stay untouched when the key is absent or of the wrong type, so the record keeps its
// default and its has flag tells whether the file made the choice. The other read_ helpers follow
// the same rule.
void read_bool(const Table& t, const char* key, bool& has, bool& out) {
    if (const auto v = get_bool(t, key)) {
        out = *v;
        has = true;
    }
}

// One line for the player about a number outside its range, saying what became of it (ignored, or
// the bound used instead).
void out_of_range(const Table& t, const char* key, std::int64_t value, std::int64_t lo, std::int64_t hi,
                  const std::string& outcome) {
    if (t.warnings == nullptr) return;
    const std::string where = t.name.empty() ? std::string() : "[" + t.name + "] ";
    t.warnings->push_back(
        fmt::format("settings.toml {}{}: {} is outside {}..{}; {}", where, key, value, lo, hi, outcome));
}

// An integer within lo..hi (compared as 64-bit; the bounds fit in 32 bits).
void read_int_in(const Table& t, const char* key, std::int64_t lo, std::int64_t hi, bool& has,
                 std::int32_t& out) {
    const auto v = get_int(t, key);
    if (!v) return;
    // The test comes before the narrowing on purpose. For window_width, 4294967616 cut to 32 bits
    // would be 320 and would pass as a valid width; compared as 64 bits it is refused with a
    // warning.
    if (*v < lo || *v > hi) {
        out_of_range(t, key, *v, lo, hi, "the key is ignored");
        return;
    }
    out = static_cast<std::int32_t>(*v);
    has = true;
}

void read_text(const Table& t, const char* key, bool& has, std::string& out) {
    if (auto v = get_nonempty(t, key)) {
        out = std::move(*v);
        has = true;
    }
}

void read_path(const Table& t, const char* key, bool& has, std::filesystem::path& out) {
    auto v = get_nonempty(t, key);
    if (!v) return;
    try {
        // The text is taken as UTF-8 whatever the system's own encoding is. The flag is set after
        // the conversion, so an exception leaves the setting absent.
        out = std::filesystem::u8path(*v);
        has = true;
    } catch (const std::exception&) {
        // A text that is no path on this system stays absent, like any other bad value.
    }
}

// Held as 64-bit values so that they compare directly with what get_int returns, before anything
// is narrowed.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kPadCodeMax = 2098151;
constexpr std::int64_t kDeadzoneMax = 32767;

// Rounds halves upwards: 2.37 becomes 23.7, then 24.2 after adding 0.5, is floored to 24 and gives
// 2.4. The reader and the writer both use it for the fast-forward speed, so a saved speed does not
// drift.
double nearest_tenth(double v) { return std::floor(v * 10 + 0.5) / 10; }

// The extra setting `spec` as text, by kind; nullopt when the TOML type does not suit the kind.
std::optional<std::string> extra_setting_text(const PlayerSettingSpec& spec, const toml::value& v) {
    // This settles the TOML type alone; whether the text is an allowed value is for
    // player_setting_valid in the caller. A Resolution that is not a string and both number kinds
    // leave the switch for the numeric conversions below, so an Integer setting given as 2.5
    // yields the text "2.5" and is judged there.
    switch (spec.kind) {
    case PlayerSettingKind::Boolean:
        if (!v.is_boolean()) return std::nullopt;
        return std::string(v.as_boolean() ? "true" : "false");
    case PlayerSettingKind::Text:
    case PlayerSettingKind::Choice:
        if (!v.is_string()) return std::nullopt;
        return v.as_string().str;
    case PlayerSettingKind::Resolution:
        if (v.is_string()) return v.as_string().str;
        break;
    case PlayerSettingKind::Integer:
    case PlayerSettingKind::Decimal:
        break;
    }
    if (v.is_integer()) return fmt::format("{}", v.as_integer());
    // Seventeen significant digits are enough for a double to survive the trip through text
    // unchanged.
    if (v.is_floating()) return fmt::format("{:.17g}", v.as_floating());
    return std::nullopt;
}

void read_video(const Table& video, UserSettings& s) {
    if (const auto r = get_string(video, "renderer")) {
        // The numbers must agree with renderer_name, which turns them back into text on saving.
        // The comparison is case-sensitive, and an unknown name gives -1, which leaves the setting
        // absent without a warning.
        const int renderer = *r == "software" ? 0 : *r == "opengl" ? 1 : *r == "vulkan" ? 2 : -1;
        if (renderer >= 0) {
            s.renderer = renderer;
            s.has_renderer = true;
        }
    }
    read_int_in(video, "window_width", 320, 7680, s.has_window_width, s.window_width);
    if (const auto v = get_number(video, "fov_scale")) {
        s.fov_scale = *v;
        s.has_fov_scale = true;
    }
    read_bool(video, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    read_bool(video, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
    read_bool(video, "fast_boot", s.has_fast_boot, s.fast_boot);
    read_bool(video, "bios_hle", s.has_bios_hle, s.bios_hle);
    // Earlier launchers wrote these two on their own; before format 2 they are no choice of the
    // player. The values stay in the record but count as absent.
    if (s.settings_format < 2 && (s.has_fast_boot || s.has_bios_hle)) {
        // This has to follow the two reads above and relies on settings_format having been read
        // already. In a format 1 file with fast_boot = true, fast_boot stays true in the record,
        // has_fast_boot is false and legacy_launch_keys_dropped tells the caller that something
        // was discounted.
        s.has_fast_boot = false;
        s.has_bios_hle = false;
        s.legacy_launch_keys_dropped = true;
    }
    // Collects both accepted spellings as one number, true being 1 and false being 0, so that a
    // single range check below serves them.
    std::optional<std::int64_t> fullscreen;
    if (const toml::value* v = lookup(video, "fullscreen")) {
        if (v->is_integer()) fullscreen = v->as_integer();
        else if (v->is_boolean()) fullscreen = v->as_boolean() ? 1 : 0;
        else wrong_type(video, "fullscreen", "an integer or a boolean", *v);
    }
    if (fullscreen) {
        // The unsigned cast folds two tests into one: -1 turns into a huge number and fails the <=
        // 2 test just as 7 does. Either becomes 0, and the key still counts as present, unlike the
        // ranges checked by read_int_in.
        s.fullscreen = static_cast<std::uint64_t>(*fullscreen) <= 2 ? static_cast<int>(*fullscreen) : 0;
        s.has_fullscreen = true;
    }
    read_bool(video, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
    read_bool(video, "render_thread", s.has_render_thread, s.render_thread);
    read_bool(video, "present_thread", s.has_present_thread, s.present_thread);
    read_bool(video, "frame_generation", s.has_frame_generation, s.frame_generation);
    if (const auto v = get_string(video, "vsync")) {
        // An optional is needed because -1 is a real value here, adaptive, and cannot double as
        // "unknown". The aliases share a number, so a file saying "vsync" is saved back as "on",
        // and "off" as "immediate".
        std::optional<int> vsync;
        if (*v == "on" || *v == "vsync") vsync = 1;
        else if (*v == "off" || *v == "immediate") vsync = 0;
        else if (*v == "adaptive") vsync = -1;
        else if (*v == "vrr") vsync = 2;
        if (vsync) {
            s.vsync = *vsync;
            s.has_vsync = true;
        }
    }
    read_bool(video, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    if (const auto v = get_int(video, "frame_interpolation_fps"); v && *v >= 0 && *v <= kInt32Max) {
        s.frame_interpolation_fps = static_cast<std::int32_t>(*v);
        // The flag is assigned, not just raised: 0 and rates from 90 up count as a choice, while
        // 60 is stored in the record but treated as absent. Negative values and those above 32
        // bits do not get this far.
        s.has_frame_interpolation_fps = *v == 0 || *v >= 90;
    }
    if (const auto v = get_string(video, "aspect_ratio")) {
        // Parsed into locals so that a ratio that does not parse leaves the record's width and
        // height as they were.
        int w = 0, h = 0;
        if (parse_aspect_ratio(*v, w, h)) {
            s.aspect_width = w;
            s.aspect_height = h;
            s.has_aspect_ratio = true;
        }
    }
    read_bool(video, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
}

void read_hotkeys(const Table& hk, UserSettings& s) {
    read_int_in(hk, "rewind_pad", 0, kPadCodeMax, s.has_rewind_pad, s.rewind_pad);
    read_int_in(hk, "save_state_menu_pad", 0, kPadCodeMax, s.has_save_state_menu_pad,
                s.save_state_menu_pad);
    // A speed outside 1..5 is ignored, not clamped, and a NaN fails both comparisons and is
    // ignored too. Rounding comes after the check and cannot leave the range, since both bounds
    // are whole numbers.
    if (const auto v = get_number(hk, "fast_forward_speed"); v && *v >= 1 && *v <= 5) {
        s.fast_forward_speed = nearest_tenth(*v);
        s.has_fast_forward_speed = true;
    }
    if (const auto v = get_string(hk, "fast_forward_mode"); v && (*v == "hold" || *v == "toggle")) {
        s.fast_forward_toggle = *v == "toggle";
        s.has_fast_forward_mode = true;
    }
    read_int_in(hk, "fast_forward_pad", 0, kPadCodeMax, s.has_fast_forward_pad, s.fast_forward_pad);
    read_int_in(hk, "fast_forward_toggle_pad", 0, kPadCodeMax, s.has_fast_forward_toggle_pad,
                s.fast_forward_toggle_pad);
}

void read_controller(const Table& c, UserSettings& s) {
    for (int i = 0; i < kUserSettingsPlayers; ++i) {
        // The key names come from per-player arrays, which must hold kUserSettingsPlayers entries
        // each. The writer walks the same device, mode and deadzone arrays, so reading and saving
        // use the same names.
        read_text(c, kDevKeys[i], s.has_device[i], s.device[i]);
        // The boolean key is read before the mode text so that the text wins when a file has both:
        // analog = false sets mode 2, and a mode string then overwrites it.
        if (const auto analog = get_bool(c, kAnalogKeys[i])) {
            s.mode[i] = *analog ? 1 : 2;
            s.has_mode[i] = true;
        }
        if (const auto mode = get_string(c, kModeKeys[i])) {
            s.mode[i] = pad_mode_from_settings_string(*mode, 1);
            s.has_mode[i] = true;
        }
        read_int_in(c, kDzKeys[i], 0, kDeadzoneMax, s.has_player_deadzone[i], s.player_deadzone[i]);
    }
    read_bool(c, "multitap", s.has_multitap, s.multitap);
    read_bool(c, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
    if (const auto v = get_number(c, "mouse_sensitivity"); v && *v >= 0.05 && *v <= 10.0) {
        s.mouse_sensitivity = *v;
        s.has_mouse_sensitivity = true;
    }
    read_bool(c, "mouse_capture", s.has_mouse_capture, s.mouse_capture);
    read_bool(c, "jogcon_force_feedback", s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    read_int_in(c, "deadzone", 0, kDeadzoneMax, s.has_deadzone, s.deadzone);
    // The shared deadzone fills in for players without one of their own, so it must come after the
    // loop that reads theirs. With deadzone = 8000 and 4000 for the first player, the first keeps
    // 4000 and the others get 8000, all marked as present.
    if (s.has_deadzone) {
        for (int i = 0; i < kUserSettingsPlayers; ++i) {
            if (s.has_player_deadzone[i]) continue;
            s.player_deadzone[i] = s.deadzone;
            s.has_player_deadzone[i] = true;
        }
    }
}

// Describes for the warning what extra_setting_text accepts for each kind; a kind added or widened
// there needs its wording changed here as well.
const char* extra_setting_wanted(const PlayerSettingSpec& spec) {
    switch (spec.kind) {
    case PlayerSettingKind::Boolean: return "a boolean (true or false)";
    case PlayerSettingKind::Text:
    case PlayerSettingKind::Choice: return "a string";
    case PlayerSettingKind::Resolution: return "a string or a number";
    case PlayerSettingKind::Integer:
    case PlayerSettingKind::Decimal: break;
    }
    return "a number";
}

void read_extra_settings(const Table& root, UserSettings& s) {
    // The catalogue drives the walk, not the file, so keys that no entry names are passed over.
    // Every entry looks its table up again, which is why the order of the entries does not matter.
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        const Table table = section(root, spec.table);
        const toml::value* v = lookup(table, spec.key);
        if (v == nullptr) continue;
        const auto text = extra_setting_text(spec, *v);
        if (!text) wrong_type(table, spec.key, extra_setting_wanted(spec), *v);
        // The wrong type was reported just above; a value of the right type that fails the check
        // is dropped without a line. The map keeps the text as read, under the id that the writer
        // will ask for.
        if (text && player_setting_valid(spec, *text))
            s.extra_player_settings[player_setting_id(spec)] = *text;
    }
}

} // namespace

UserSettings load_user_settings(const std::filesystem::path& path) {
    UserSettings s;
    // No path means defaults with nothing marked as present, and neither failure flag is raised by
    // this return.
    if (path.empty()) return s;
    // Missing (a link to nothing included) is a first run. Anything else that cannot be examined,
    // such as a link that leads back to itself, is a file the player has and cannot be read.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // The type is tested before ec because a missing file may set ec as well. The other way round,
    // a first run would be reported as an unreadable file.
    if (status.type() == std::filesystem::file_type::not_found) return s;
    if (ec) {
        // parse_failed is more than a report: save_user_settings refuses such a record, so a file
        // the player has but that could not be loaded is not replaced by defaults.
        s.parse_failed = s.read_failed = true;
        s.parse_error = "cannot read " + utf8_path(path) + ": " + ec.message();
        return s;
    }
    toml::value doc;
    // The try covers the parse alone. A type error raised later by section(), for instance for
    // video = 3 at the top level, goes through to the caller of load_user_settings.
    try {
        doc = parse_toml_file(path);
    } catch (const toml_lookup::file_unreadable& e) {
        s.parse_failed = s.read_failed = true;
        s.parse_error = e.what();
        return s;
    } catch (const std::exception& e) {
        s.parse_failed = true;
        s.parse_error = e.what();
        return s;
    }
    // The empty name makes warnings about top-level keys appear without a [table] prefix. The
    // tables taken from root share its warning list, and doc must stay alive while they are in
    // use.
    const Table root{&doc.as_table(), "", &s.warnings};

    // Must be read before the [video] table, since read_video decides by settings_format whether
    // fast_boot and bios_hle count. A number outside 1..999 leaves the default format in place.
    if (const auto v = get_int(root, "settings_format"); v && *v >= 1 && *v <= 999)
        s.settings_format = static_cast<std::int32_t>(*v);
    if (const auto v = get_bool(root, "legacy_builtin_settings_migrated"))
        s.legacy_builtin_settings_migrated = *v;

    // The Table converts to true when the section exists, so an absent one skips its reader and
    // leaves those settings at their defaults.
    if (const Table video = section(root, "video")) read_video(video, s);
    if (const Table audio = section(root, "audio")) {
        if (const auto v = get_int(audio, "volume")) {
            // Volume is clamped where most ranges are refused: 150 is stored as 100, marked as
            // present, and the warning says "100 is used". The clamp works on 64 bits, so a huge
            // number cannot wrap into the range first.
            s.volume = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, 0, 100));
            s.has_volume = true;
            if (s.volume != *v) out_of_range(audio, "volume", *v, 0, 100, fmt::format("{} is used", s.volume));
        }
        read_text(audio, "device", s.has_audio_device, s.audio_device);
    }
    if (const Table hk = section(root, "hotkeys")) read_hotkeys(hk, s);
    if (const Table launcher = section(root, "launcher"))
        read_bool(launcher, "skip_launcher", s.has_skip_launcher, s.skip_launcher);
    if (const Table net = section(root, "netplay")) {
        read_text(net, "player_name", s.has_player_name, s.player_name);
        read_text(net, "lobby_url", s.has_lobby_url, s.lobby_url);
    }
    if (const Table bios = section(root, "bios"))
        read_path(bios, "path", s.has_bios_path, s.bios_path);
    if (const Table disc = section(root, "disc")) {
        read_path(disc, "path", s.has_disc_path, s.disc_path);
        if (const auto v = get_int(disc, "selected"); v && *v <= kInt32Max) {
            // Anything below 1 selects disc 1, so 0 and -3 both become 1 and count as present. A
            // number too large for 32 bits is ignored instead.
            s.disc_selected = *v < 1 ? 1 : static_cast<std::int32_t>(*v);
            s.has_disc_selected = true;
        }
    }
    if (const Table mc = section(root, "memcard")) {
        read_path(mc, "dir", s.has_memcard_dir, s.memcard_dir);
        read_path(mc, "card1", s.has_card1, s.card1);
        read_path(mc, "card2", s.has_card2, s.card2);
        read_bool(mc, "enable1", s.has_enable1, s.enable1);
        read_bool(mc, "enable2", s.has_enable2, s.enable2);
    }
    if (const Table loc = section(root, "localization"))
        read_text(loc, "language", s.has_language, s.language);
    if (const Table timing = section(root, "brellow_timing")) {
        if (const auto v = get_string(timing, "mode")) {
            // Case does not matter in the file: "Easy" matches and is stored, and later saved, as
            // "easy". A word not in the list leaves the mode absent.
            const std::string mode = ascii_lower(*v);
            for (const char* known : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
                if (mode != known) continue;
                s.timing_mode = mode;
                s.has_timing_mode = true;
            }
        }
        read_int_in(timing, "extra_early", 0, 60, s.has_extra_early, s.extra_early);
        read_int_in(timing, "extra_late", 0, 60, s.has_extra_late, s.extra_late);
    }
    if (const Table c = section(root, "controller")) read_controller(c, s);
    // Looks its tables up from root by itself, because a catalogue setting may sit in a table that
    // has no reader above.
    read_extra_settings(root, s);
    return s;
}


namespace {

// ---- Writer helpers -------------------------------------------------------------------------

// A TOML basic string. Besides the double quote and the backslash, control characters (other than
// the tab, which TOML allows) are escaped, so that whatever the record holds reads back unchanged;
// a byte that is no part of well-formed UTF-8, which no TOML file may hold, becomes U+FFFD.
std::string toml_string(std::string_view text) {
    // The quotes are part of the result, so it can stand directly after "key = ".
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            // The length is measured against the bytes left, so a sequence cut off by the end of
            // the text is not read past it. On a result of 0 a single byte is replaced and the
            // scan goes on with the next one.
            const std::size_t len = utf8_sequence_length(bytes + i, text.size() - i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(text.substr(i, len));
                // The loop adds the last step itself: a three-byte character at index 5 moves i to
                // 7 here and to 8 at the top of the loop.
                i += len - 1;
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            out += fmt::format("\\u{:04X}", c);
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string boolean(bool v) { return v ? "true" : "false"; }
// The short form drops trailing zeros, so 1.0 is written as 1, which TOML takes for an integer.
// Settings written with it must therefore be read with get_number.
std::string number(double v) { return fmt::format("{:g}", v); }

// A path as text with forward slashes (on Windows the backslashes become slashes; elsewhere a
// backslash is an ordinary file-name character and stays).
std::string path_text(const std::filesystem::path& p) {
    // The characters are copied one by one because u8string returns std::string in C++17 but
    // std::u8string in C++20; this form compiles with both.
    const auto u8 = p.generic_u8string();
    return std::string(u8.begin(), u8.end());
}

// Gathers the whole file in memory, adding the line ending to each line. It does no quoting: a
// value handed to line() must already be valid TOML, which for text means passing through
// toml_string.
class Writer {
public:
    void line(std::string_view text) {
        out_ += text;
        out_ += kTextLineEnd;
    }
    void line(std::string_view prefix, std::string_view value) {
        out_ += prefix;
        out_ += value;
        out_ += kTextLineEnd;
    }
    void blank() { out_ += kTextLineEnd; }
    // Moves the text out, so it is the last call on a Writer.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

bool map_has_table(const UserSettings& s, std::string_view table) {
    for (const auto& [id, value] : s.extra_player_settings) {
        (void)value;
        // The dot must follow the name directly: for "audio" the id needs a '.' at index 5, so an
        // id starting "audiox." does not match. The size test comes first and keeps that index
        // inside the id.
        if (id.size() > table.size() && id.compare(0, table.size(), table) == 0 &&
            id[table.size()] == '.')
            return true;
    }
    return false;
}

// The extra rows of `table` that the map holds with a valid value, in catalogue order.
void write_extra_rows(Writer& w, const UserSettings& s, std::string_view table) {
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        if (table != spec.table) continue;
        const auto it = s.extra_player_settings.find(player_setting_id(spec));
        // Values are checked again here because merge_user_settings copies map entries without
        // looking at them. An invalid one is left out of the file; since map_has_table does not
        // check validity, a heading may then stand with no rows, which TOML allows.
        if (it == s.extra_player_settings.end() || !player_setting_valid(spec, it->second)) continue;
        const std::string& v = it->second;
        std::string value;
        switch (spec.kind) {
        case PlayerSettingKind::Boolean:
            value = v;
            break;
        case PlayerSettingKind::Integer:
            // The number is written afresh rather than copied, so a text such as "60.0" ends up as
            // the integer 60.
            value = fmt::format("{}", static_cast<long long>(std::strtod(v.c_str(), nullptr)));
            break;
        case PlayerSettingKind::Decimal:
            // Written with 17 digits so that the same double is read back, even if 0.1 then
            // appears as 0.10000000000000001. A whole value is written as an integer, which
            // extra_setting_text accepts for this kind.
            value = fmt::format("{:.17g}", std::strtod(v.c_str(), nullptr));
            break;
        case PlayerSettingKind::Text:
        case PlayerSettingKind::Choice:
        case PlayerSettingKind::Resolution:
            value = toml_string(v);
            break;
        }
        w.line(fmt::format("{} = ", spec.key), value);
    }
}

// The reverse of the mapping in read_video. Any number other than 1 or 2 is written as software.
const char* renderer_name(int r) { return r == 1 ? "opengl" : r == 2 ? "vulkan" : "software"; }

const char* vsync_name(int v) {
    // The reverse of the mapping in read_video. Every negative value is written as adaptive, and
    // positive ones other than 2 as on.
    if (v == 0) return "immediate";
    if (v < 0) return "adaptive";
    if (v == 2) return "vrr";
    return "on";
}

double written_fast_forward_speed(double v) {
    // Brings whatever the record holds into the 1..5 that read_hotkeys accepts, since a speed
    // outside it would be ignored at the next start. So 0.2 is written as 1, 7 as 5, and a NaN or
    // an infinity as 4.
    if (!std::isfinite(v)) return 4.0;
    if (v < 1) return 1.0;
    return nearest_tenth(std::min(v, 5.0));
}

// ---- The file, top to bottom -------------------------------------------------------------------

// The text of settings.toml for `s` beside the settings file `path` (paths are made relative to
// its folder).
std::string format_user_settings(const std::filesystem::path& path, const UserSettings& s) {
    const std::filesystem::path folder = path.parent_path();
    const std::filesystem::path install_root = user_settings_install_root();
    // Used for the BIOS and disc paths. Memory card paths go through card_path instead, which also
    // gives relative_to_folder the install root.
    const auto plain_path = [&](const std::filesystem::path& p) {
        return toml_string(path_text(relative_to_folder(p, folder, {})));
    };
    const auto card_path = [&](const std::filesystem::path& p) {
        return toml_string(path_text(relative_to_folder(p, folder, install_root)));
    };
    const auto integer = [](std::int64_t v) { return fmt::format("{}", v); };

    Writer w;
    w.line("# vessik user settings - written by the launcher. Safe to hand-edit.");
    w.line("# Overrides the bundled game.toml; the command line overrides this file.");
    // Top-level keys have to come before the first [table] heading, because TOML assigns every
    // later key to the table above it. The 2 also matters to read_video: with a lower format it
    // would discount fast_boot and bios_hle as written below.
    w.line("settings_format = 2");
    w.blank();
    if (s.legacy_builtin_settings_migrated) {
        w.line("legacy_builtin_settings_migrated = true");
        w.blank();
    }

    w.line("[video]");
    // Each key is written only when its has flag is set. Writing a default would turn it into a
    // choice of the player that overrides game.toml from then on. The padding around the equals
    // signs is for looks; TOML ignores it.
    if (s.has_renderer) w.line("renderer          = ", toml_string(renderer_name(s.renderer)));
    if (s.has_window_width) w.line("window_width      = ", integer(s.window_width));
    if (s.has_fov_scale) w.line("fov_scale         = ", number(s.fov_scale));
    if (s.has_auto_skip_fmv) w.line("auto_skip_fmv     = ", boolean(s.auto_skip_fmv));
    if (s.has_fast_boot) w.line("fast_boot         = ", boolean(s.fast_boot));
    if (s.has_bios_hle) w.line("bios_hle          = ", boolean(s.bios_hle));
    if (s.has_fullscreen) w.line("fullscreen        = ", integer(s.fullscreen));
    if (s.has_low_latency_input) w.line("low_latency_input = ", boolean(s.low_latency_input));
    if (s.has_render_thread) w.line("render_thread = ", boolean(s.render_thread));
    if (s.has_present_thread) w.line("present_thread = ", boolean(s.present_thread));
    if (s.has_frame_generation) w.line("frame_generation = ", boolean(s.frame_generation));
    if (s.has_vsync) w.line("vsync             = ", toml_string(vsync_name(s.vsync)));
    if (s.has_frame_interpolation) w.line("frame_interpolation = ", boolean(s.frame_interpolation));
    if (s.has_frame_interpolation_fps)
        w.line("frame_interpolation_fps = ", integer(s.frame_interpolation_fps));
    if (s.has_aspect_ratio)
        w.line("aspect_ratio      = ", toml_string(fmt::format("{}:{}", s.aspect_width, s.aspect_height)));
    if (s.has_adaptive_view) w.line("adaptive_view     = ", boolean(s.adaptive_view));
    // Catalogue rows carry no table name, so they must be written while their own heading is still
    // the latest one.
    write_extra_rows(w, s, "video");

    if (map_has_table(s, "runtime")) {
        w.blank();
        w.line("[runtime]");
        write_extra_rows(w, s, "runtime");
    }

    // An empty name is left out because read_text would treat it as absent anyway; testing it here
    // also avoids an [audio] heading with nothing beneath it.
    const bool device = s.has_audio_device && !s.audio_device.empty();
    if (s.has_volume || device || map_has_table(s, "audio")) {
        w.blank();
        w.line("[audio]");
        if (s.has_volume) w.line("volume = ", integer(std::clamp(s.volume, 0, 100)));
        if (device) w.line("device = ", toml_string(s.audio_device));
        write_extra_rows(w, s, "audio");
    }

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed ||
        s.has_fast_forward_mode || s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        w.blank();
        w.line("[hotkeys]");
        if (s.has_rewind_pad) w.line("rewind_pad = ", integer(s.rewind_pad));
        if (s.has_save_state_menu_pad) w.line("save_state_menu_pad = ", integer(s.save_state_menu_pad));
        if (s.has_fast_forward_speed)
            w.line("fast_forward_speed = ", number(written_fast_forward_speed(s.fast_forward_speed)));
        if (s.has_fast_forward_mode)
            w.line("fast_forward_mode = ", toml_string(s.fast_forward_toggle ? "toggle" : "hold"));
        if (s.has_fast_forward_pad) w.line("fast_forward_pad = ", integer(s.fast_forward_pad));
        if (s.has_fast_forward_toggle_pad)
            w.line("fast_forward_toggle_pad = ", integer(s.fast_forward_toggle_pad));
    }

    if (s.has_skip_launcher) {
        w.blank();
        w.line("[launcher]");
        w.line("skip_launcher = ", boolean(s.skip_launcher));
    }

    // As with the audio device, empty texts are not written, and the heading needs at least one of
    // the two.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        w.blank();
        w.line("[netplay]");
        if (name) w.line("player_name = ", toml_string(s.player_name));
        if (lobby) w.line("lobby_url = ", toml_string(s.lobby_url));
    }

    if (s.has_bios_path) {
        w.blank();
        w.line("[bios]");
        w.line("path = ", plain_path(s.bios_path));
    }

    if (s.has_disc_path || s.has_disc_selected) {
        w.blank();
        w.line("[disc]");
        if (s.has_disc_path) w.line("path = ", plain_path(s.disc_path));
        if (s.has_disc_selected) w.line("selected = ", integer(s.disc_selected));
    }

    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
        w.blank();
        w.line("[memcard]");
        if (s.has_memcard_dir) w.line("dir     = ", card_path(s.memcard_dir));
        if (s.has_card1) w.line("card1   = ", card_path(s.card1));
        if (s.has_card2) w.line("card2   = ", card_path(s.card2));
        if (s.has_enable1) w.line("enable1 = ", boolean(s.enable1));
        if (s.has_enable2) w.line("enable2 = ", boolean(s.enable2));
    }

    // The heading condition must cover every key written inside the block. A new controller
    // setting missing from it would be lost whenever it is the only one set.
    bool any_player = false;
    for (int i = 0; i < kUserSettingsPlayers; ++i)
        any_player = any_player || s.has_device[i] || s.has_mode[i] || s.has_player_deadzone[i];
    if (map_has_table(s, "controller") || any_player || s.has_deadzone || s.has_multitap ||
        s.has_multitap_analog || s.has_mouse_sensitivity || s.has_mouse_capture ||
        s.has_jogcon_force_feedback) {
        w.blank();
        w.line("[controller]");
        write_extra_rows(w, s, "controller");
        for (int i = 0; i < kUserSettingsPlayers; ++i) {
            if (s.has_device[i]) w.line(fmt::format("{} = ", kDevKeys[i]), toml_string(s.device[i]));
            // The mode is saved in its text form alone. A player whose file had the analog boolean
            // gets the matching mode text instead, and the boolean key is not written again.
            if (s.has_mode[i])
                w.line(fmt::format("{}   = ", kModeKeys[i]), toml_string(pad_mode_to_string(s.mode[i])));
            if (s.has_player_deadzone[i])
                w.line(fmt::format("{} = ", kDzKeys[i]), integer(s.player_deadzone[i]));
        }
        if (s.has_multitap) w.line("multitap  = ", boolean(s.multitap));
        if (s.has_multitap_analog) w.line("multitap_analog = ", boolean(s.multitap_analog));
        if (s.has_mouse_sensitivity) w.line("mouse_sensitivity = ", number(s.mouse_sensitivity));
        if (s.has_mouse_capture) w.line("mouse_capture = ", boolean(s.mouse_capture));
        if (s.has_jogcon_force_feedback)
            w.line("jogcon_force_feedback = ", boolean(s.jogcon_force_feedback));
        // The first player's own deadzone takes precedence over the shared one here: with 4000 for
        // that player and 8000 shared, this line says 4000.
        if (s.has_player_deadzone[0] || s.has_deadzone)
            w.line("deadzone  = ", integer(s.has_player_deadzone[0] ? s.player_deadzone[0] : s.deadzone));
    }

    if (s.has_language) {
        w.blank();
        w.line("[localization]");
        w.line("language = ", toml_string(s.language));
    }

    if (s.has_timing_mode || s.has_extra_early || s.has_extra_late) {
        w.blank();
        w.line("[brellow_timing]");
        if (s.has_timing_mode) w.line("mode = ", toml_string(s.timing_mode));
        if (s.has_extra_early) w.line("extra_early = ", integer(s.extra_early));
        if (s.has_extra_late) w.line("extra_late = ", integer(s.extra_late));
    }
    return w.take();
}

} // namespace

bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings) {
    // A record from a failed load holds little more than defaults, so saving it would wipe out the
    // player's file. Such a record and an empty path return false with nothing touched on disk.
    if (settings.parse_failed || path.empty()) return false;
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec); // a failure shows at the write
    }
    // The text is complete before the file is touched, so an exception while formatting leaves the
    // existing settings as they are.
    const std::string text = format_user_settings(path, settings);
    // Temporaries of earlier saves that were killed mid-write lie beside the file written.
    const std::string target = holvan_atomic_file_link_target(utf8_path(path));
    if (!target.empty()) {
        // The clean-up follows the link: temporaries lie beside the real file, which may be in
        // another folder than path. A target without a folder part means the current directory,
        // hence the ".".
        const std::filesystem::path folder = platform_path_from_utf8(target).parent_path();
        holvan_atomic_file_remove_orphans(folder.empty() ? "." : utf8_path(folder).c_str());
    }
    // Gets the path as given, not the resolved target. Only a result of 1 counts as saved; every
    // other result is reported as false.
    return holvan_atomic_file_update(utf8_path(path).c_str(), text.data(), text.size()) == 1;
}

namespace {

// Gives `into` the settings `from` holds: those `into` lacks, or with `replace` every one.
void merge_user_settings(UserSettings& into, const UserSettings& from, bool replace) {
    // Moves the value and its has flag together, and leaves `into` alone when `from` lacks the
    // setting, even with replace. With volume 80 in `into` and 30 in `from`, filling keeps 80 and
    // replacing gives 30; with no volume in `from`, 80 stays either way.
    const auto fill = [replace](bool& has, auto& value, bool from_has, const auto& from_value) {
        if ((has && !replace) || !from_has) return;
        has = true;
        value = from_value;
    };
    // Short names for the long list below. A setting missing from that list is silently not
    // carried over, so a new one needs a line here besides its reader and writer. The format
    // number, the failure flags and the warnings are left out and stay those of `into`.
    const UserSettings& f = from;
    UserSettings& s = into;
    fill(s.has_volume, s.volume, f.has_volume, f.volume);
    // The map has no has flags; an entry's presence plays that part. emplace does nothing when the
    // id exists, which is what filling needs, while the index form overwrites.
    for (const auto& [id, value] : f.extra_player_settings) {
        if (replace)
            s.extra_player_settings[id] = value;
        else
            s.extra_player_settings.emplace(id, value);
    }
    // A marker, not a preference: once either record has it, the result has it in both modes, and
    // a false in `from` does not clear it.
    s.legacy_builtin_settings_migrated = s.legacy_builtin_settings_migrated || f.legacy_builtin_settings_migrated;

    fill(s.has_renderer, s.renderer, f.has_renderer, f.renderer);
    fill(s.has_window_width, s.window_width, f.has_window_width, f.window_width);
    fill(s.has_fov_scale, s.fov_scale, f.has_fov_scale, f.fov_scale);
    fill(s.has_auto_skip_fmv, s.auto_skip_fmv, f.has_auto_skip_fmv, f.auto_skip_fmv);
    fill(s.has_turbo_loads, s.turbo_loads, f.has_turbo_loads, f.turbo_loads);
    fill(s.has_fast_boot, s.fast_boot, f.has_fast_boot, f.fast_boot);
    fill(s.has_bios_hle, s.bios_hle, f.has_bios_hle, f.bios_hle);
    fill(s.has_fullscreen, s.fullscreen, f.has_fullscreen, f.fullscreen);
    fill(s.has_low_latency_input, s.low_latency_input, f.has_low_latency_input, f.low_latency_input);
    fill(s.has_render_thread, s.render_thread, f.has_render_thread, f.render_thread);
    fill(s.has_present_thread, s.present_thread, f.has_present_thread, f.present_thread);
    fill(s.has_frame_generation, s.frame_generation, f.has_frame_generation, f.frame_generation);
    fill(s.has_vsync, s.vsync, f.has_vsync, f.vsync);
    fill(s.has_frame_interpolation, s.frame_interpolation, f.has_frame_interpolation, f.frame_interpolation);
    fill(s.has_frame_interpolation_fps, s.frame_interpolation_fps, f.has_frame_interpolation_fps,
         f.frame_interpolation_fps);

    fill(s.has_skip_launcher, s.skip_launcher, f.has_skip_launcher, f.skip_launcher);
    fill(s.has_player_name, s.player_name, f.has_player_name, f.player_name);
    fill(s.has_lobby_url, s.lobby_url, f.has_lobby_url, f.lobby_url);

    // One flag guards two values, so fill cannot be used twice: when filling, the first call would
    // set the flag and the second would then skip the height, mixing two ratios.
    if ((!s.has_aspect_ratio || replace) && f.has_aspect_ratio) {
        s.has_aspect_ratio = true;
        s.aspect_width = f.aspect_width;
        s.aspect_height = f.aspect_height;
    }
    fill(s.has_adaptive_view, s.adaptive_view, f.has_adaptive_view, f.adaptive_view);

    fill(s.has_rewind_pad, s.rewind_pad, f.has_rewind_pad, f.rewind_pad);
    fill(s.has_save_state_menu_pad, s.save_state_menu_pad, f.has_save_state_menu_pad, f.save_state_menu_pad);
    fill(s.has_fast_forward_pad, s.fast_forward_pad, f.has_fast_forward_pad, f.fast_forward_pad);
    fill(s.has_fast_forward_speed, s.fast_forward_speed, f.has_fast_forward_speed, f.fast_forward_speed);
    fill(s.has_fast_forward_mode, s.fast_forward_toggle, f.has_fast_forward_mode, f.fast_forward_toggle);
    fill(s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad, f.has_fast_forward_toggle_pad,
         f.fast_forward_toggle_pad);

    fill(s.has_audio_device, s.audio_device, f.has_audio_device, f.audio_device);
    fill(s.has_bios_path, s.bios_path, f.has_bios_path, f.bios_path);
    fill(s.has_disc_path, s.disc_path, f.has_disc_path, f.disc_path);
    fill(s.has_disc_selected, s.disc_selected, f.has_disc_selected, f.disc_selected);
    fill(s.has_memcard_dir, s.memcard_dir, f.has_memcard_dir, f.memcard_dir);
    fill(s.has_card1, s.card1, f.has_card1, f.card1);
    fill(s.has_card2, s.card2, f.has_card2, f.card2);
    fill(s.has_enable1, s.enable1, f.has_enable1, f.enable1);
    fill(s.has_enable2, s.enable2, f.has_enable2, f.enable2);

    // Merged player by player, so one record can supply the first player's device while the second
    // player's comes from the other.
    for (int i = 0; i < kUserSettingsPlayers; ++i) {
        fill(s.has_device[i], s.device[i], f.has_device[i], f.device[i]);
        fill(s.has_mode[i], s.mode[i], f.has_mode[i], f.mode[i]);
        fill(s.has_player_deadzone[i], s.player_deadzone[i], f.has_player_deadzone[i], f.player_deadzone[i]);
    }
    // Merged as a setting of its own; it is not spread over the players here, as the reader does
    // that when it loads a file.
    fill(s.has_deadzone, s.deadzone, f.has_deadzone, f.deadzone);
    fill(s.has_multitap, s.multitap, f.has_multitap, f.multitap);
    fill(s.has_multitap_analog, s.multitap_analog, f.has_multitap_analog, f.multitap_analog);
    fill(s.has_mouse_sensitivity, s.mouse_sensitivity, f.has_mouse_sensitivity, f.mouse_sensitivity);
    fill(s.has_mouse_capture, s.mouse_capture, f.has_mouse_capture, f.mouse_capture);
    fill(s.has_jogcon_force_feedback, s.jogcon_force_feedback, f.has_jogcon_force_feedback,
         f.jogcon_force_feedback);

    fill(s.has_language, s.language, f.has_language, f.language);
    fill(s.has_timing_mode, s.timing_mode, f.has_timing_mode, f.timing_mode);
    fill(s.has_extra_early, s.extra_early, f.has_extra_early, f.extra_early);
    fill(s.has_extra_late, s.extra_late, f.has_extra_late, f.extra_late);
}

} // namespace

// On a conflict `into` wins; `from` supplies only what is missing.
void fill_absent_user_settings(UserSettings& into, const UserSettings& from) { merge_user_settings(into, from, false); }

// On a conflict `from` wins; settings it does not hold keep the value they have in `into`.
void lay_user_settings_over(UserSettings& into, const UserSettings& from) { merge_user_settings(into, from, true); }

// Renames the settings file to the first free backup name beside it, giving up the oldest backup
// when none is free. The result says whether the file was moved and where to, which backup was
// removed, and the error text if a step failed.
SettingsSetAside set_aside_user_settings(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    constexpr int kNames = 10;
    SettingsSetAside r;
    std::vector<fs::path> names;
    for (int i = 0; i < kNames; ++i) {
        fs::path name = path;
        // Appends to the file name without a separator: settings.toml gives settings.toml.bad,
        // then settings.toml.bad.1 up to settings.toml.bad.9, ten names in all.
        name += i == 0 ? std::string(".bad") : ".bad." + std::to_string(i);
        names.push_back(std::move(name));
    }
    // Looks at the name itself and not at what a link leads to, so a dangling link counts as
    // taken. A name that cannot be examined counts as taken too; only a clear "no such file" frees
    // it.
    auto taken = [](const fs::path& p) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        return ec ? ec != std::errc::no_such_file_or_directory : fs::exists(st);
    };
    fs::path target;
    for (const fs::path& name : names) {
        if (taken(name)) continue;
        target = name;
        break;
    }
    if (target.empty()) {
        // All taken: the oldest goes. A copy whose time cannot be read counts as the oldest.
        fs::file_time_type oldest = fs::file_time_type::max();
        for (const fs::path& name : names) {
            std::error_code ec;
            const fs::file_time_type t = fs::last_write_time(name, ec);
            const fs::file_time_type when = ec ? fs::file_time_type::min() : t;
            // The empty test makes the first name the candidate whatever its time is. The strict
            // comparison keeps the earlier name on a tie, so of several copies with unreadable
            // times the first in the list goes.
            if (target.empty() || when < oldest) {
                target = name;
                oldest = when;
            }
        }
        std::error_code ec;
        fs::remove(target, ec);
        // Without a freed name there is nowhere to move the file, so the function stops here and
        // the settings file stays where it is.
        if (ec) {
            r.error = "the oldest earlier copy " + utf8_path(target) + " could not be removed: " + ec.message();
            return r;
        }
        // Recorded before the rename, so the caller learns of the lost copy even when the move
        // itself then fails.
        r.removed = target;
    }
    if (!platform_file_rename_no_replace(utf8_path(path).c_str(), utf8_path(target).c_str())) {
        // errno belongs to the rename just attempted, so no other call may come in between. moved
        // is not set on this path, and the settings file keeps its name.
        r.error = std::strerror(errno);
        return r;
    }
    r.moved = true;
    r.kept = target;
    return r;
}

} // namespace VessikV4
