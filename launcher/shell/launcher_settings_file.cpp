// launcher_settings_file.cpp — config.ini launcher settings of two sibling consoles (see
// launcher_settings_file.h).
#include "launcher/shell/launcher_settings_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/launcher_ini.h"

namespace {

using Settings = HolvanLauncherCSettings;
// Upper bound of the pad rows: any non-negative 32-bit value passes there, while key rows stop at
// kBindsMouseLast.
constexpr int32_t kIntMax = 2147483647;

// Appends one row at index n and advances n, so the order of the calls is the order of the table.
// Text rows leave min and max at 0 because in_range is not asked about them; view mode and
// resolution rows do so because their limits come from the game info.
void put(std::array<LauncherSettingRow, kLauncherSettingRows>& rows, int& n, const char* section, const char* key,
         size_t offset, size_t size, LauncherSettingGate gate, LauncherSettingKind kind, int32_t min = 0,
         int32_t max = 0) {
    LauncherSettingRow& row = rows[size_t(n++)];
    // Names are cut to 15 bytes for a section and 23 for a key. A longer name would be stored
    // shortened and then no longer match its line in the file.
    std::snprintf(row.section, sizeof row.section, "%s", section);
    std::snprintf(row.key, sizeof row.key, "%s", key);
    row.offset = uint32_t(offset);
    row.size = uint32_t(size);
    row.gate = gate;
    row.kind = kind;
    row.min = min;
    row.max = max;
}

// Builds the table by walking the settings record field by field. Each row stores a byte offset
// instead of a pointer, so one table serves whichever record is passed in, both the current and
// the loaded one when saving.
std::array<LauncherSettingRow, kLauncherSettingRows> make_rows() {
    std::array<LauncherSettingRow, kLauncherSettingRows> rows{};
    int n = 0;
    char section[16], key[24];
    constexpr size_t kInt = sizeof(int32_t);
    for (int p = 0; p < HOLVAN_LAUNCHER_PLAYERS; ++p) {
        std::snprintf(section, sizeof section, "BindingsP%d", p + 1);
        for (int a = 0; a < HOLVAN_LAUNCHER_BIND_ROWS; ++a) {
            // The binding arrays are addressed as one flat run of players times rows. With 24 rows
            // per player, Key3 of the second player (p = 1, a = 3) is cell 27, which is 108 bytes
            // past the start of the array; Pad3 lies equally far into pad_binds.
            const size_t cell = size_t(p * HOLVAN_LAUNCHER_BIND_ROWS + a) * kInt;
            std::snprintf(key, sizeof key, "Key%d", a);
            put(rows, n, section, key, offsetof(Settings, key_binds) + cell, kInt, LAUNCHER_GATE_KEYBOARD_BINDS,
                LAUNCHER_SETTING_INT, 0, kBindsMouseLast);
            std::snprintf(key, sizeof key, "Pad%d", a);
            put(rows, n, section, key, offsetof(Settings, pad_binds) + cell, kInt, LAUNCHER_GATE_KEYBOARD_BINDS,
                LAUNCHER_SETTING_INT, 0, kIntMax);
        }
    }
    for (int s = 0; s < 2; ++s) {
        std::snprintf(key, sizeof key, "Key%d", s);
        put(rows, n, "HostShortcuts", key, offsetof(Settings, shortcut_keys) + size_t(s) * kInt, kInt,
            LAUNCHER_GATE_HOST_SHORTCUTS, LAUNCHER_SETTING_INT, 0, kBindsMouseLast);
        std::snprintf(key, sizeof key, "Pad%d", s);
        put(rows, n, "HostShortcuts", key, offsetof(Settings, shortcut_pads) + size_t(s) * kInt, kInt,
            LAUNCHER_GATE_HOST_SHORTCUTS, LAUNCHER_SETTING_INT, 0, kIntMax);
    }
// Expands to two arguments, the offset and the size, in the order put takes them. Taking both from
// the same name keeps them from drifting apart when a field changes type or length.
#define FIELD(name) offsetof(Settings, name), sizeof(Settings::name)
    put(rows, n, "Graphics", "WindowScale", FIELD(window_scale), LAUNCHER_GATE_ALWAYS, LAUNCHER_SETTING_INT, 1, 8);
    put(rows, n, "Graphics", "Fullscreen", FIELD(fullscreen), LAUNCHER_GATE_ALWAYS, LAUNCHER_SETTING_INT, 0, 2);
    put(rows, n, "Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), LAUNCHER_GATE_ALWAYS,
        LAUNCHER_SETTING_BOOL, 0, 1);
    put(rows, n, "Graphics", "LinearFiltering", FIELD(linear_filtering), LAUNCHER_GATE_ALWAYS, LAUNCHER_SETTING_BOOL,
        0, 1);
    put(rows, n, "Graphics", "OutputMethod", FIELD(output_method), LAUNCHER_GATE_ALWAYS,
        LAUNCHER_SETTING_OUTPUT_METHOD, 0, 2);
    put(rows, n, "Graphics", "Shader", FIELD(shader), LAUNCHER_GATE_SHADER, LAUNCHER_SETTING_TEXT);
    // This row and the ViewMode row below share the view_mode field. Their gates exclude each
    // other, since ViewMode applies only when aspect_offered is zero, so one game never loads or
    // saves the field through both keys.
    put(rows, n, "Graphics", "DisplayAspect", FIELD(view_mode), LAUNCHER_GATE_ASPECT, LAUNCHER_SETTING_ASPECT, 0, 2);
    put(rows, n, "Graphics", "ViewMode", FIELD(view_mode), LAUNCHER_GATE_VIEW_MODE, LAUNCHER_SETTING_VIEW_MODE);
    put(rows, n, "Graphics", "InternalResolution", FIELD(internal_resolution), LAUNCHER_GATE_RESOLUTION,
        LAUNCHER_SETTING_RESOLUTION);
    put(rows, n, "Graphics", "FrameBlend", FIELD(frame_blend), LAUNCHER_GATE_FRAME_BLEND, LAUNCHER_SETTING_BOOL, 0, 1);
    // The range starts at 1, not 0, because value_text subtracts one from the value to index its
    // list of names.
    put(rows, n, "Graphics", "VSync", FIELD(vsync), LAUNCHER_GATE_VSYNC, LAUNCHER_SETTING_VSYNC, 1, 3);
    put(rows, n, "Graphics", "Renderer", FIELD(renderer_id), LAUNCHER_GATE_RENDERER, LAUNCHER_SETTING_TEXT);
    put(rows, n, "Sound", "EnableAudio", FIELD(enable_audio), LAUNCHER_GATE_ALWAYS, LAUNCHER_SETTING_BOOL, 0, 1);
    put(rows, n, "Sound", "AudioFreq", FIELD(audio_freq), LAUNCHER_GATE_ALWAYS, LAUNCHER_SETTING_INT, 8000, 96000);
    put(rows, n, "Sound", "Volume", FIELD(volume), LAUNCHER_GATE_ALWAYS, LAUNCHER_SETTING_INT, 0, 100);
    put(rows, n, "Sound", "Msu1Enabled", FIELD(msu1_enabled), LAUNCHER_GATE_MSU1, LAUNCHER_SETTING_BOOL, 0, 1);
    put(rows, n, "Sound", "Msu1Dir", FIELD(msu1_dir), LAUNCHER_GATE_MSU1, LAUNCHER_SETTING_TEXT);
    put(rows, n, "General", "SkipLauncher", FIELD(skip_launcher), LAUNCHER_GATE_ALWAYS, LAUNCHER_SETTING_BOOL, 0, 1);
    put(rows, n, "General", "RunAhead", FIELD(run_ahead), LAUNCHER_GATE_RUN_AHEAD, LAUNCHER_SETTING_INT, 0, 4);
    put(rows, n, "Rewind", "Enabled", FIELD(rewind_enabled), LAUNCHER_GATE_REWIND, LAUNCHER_SETTING_BOOL, 0, 1);
    put(rows, n, "Rewind", "Depth", FIELD(rewind_depth), LAUNCHER_GATE_REWIND, LAUNCHER_SETTING_INT, 1, 600);
    put(rows, n, "Rewind", "Interval", FIELD(rewind_interval), LAUNCHER_GATE_REWIND, LAUNCHER_SETTING_INT, 1, 60);
#undef FIELD
    // The size of one player's text serves as the stride between players and as the row's size,
    // which limits how long a loaded text may be.
    const size_t guid_size = sizeof(Settings::guid[0]);
    auto source = [&](int p, LauncherSettingGate gate) {
        std::snprintf(key, sizeof key, "SourceP%d", p + 1);
        put(rows, n, "Controller", key, offsetof(Settings, source) + size_t(p) * kInt, kInt, gate,
            LAUNCHER_SETTING_INT, 0, 2);
    };
    // The first player's key has no number: the names run Deadzone, DeadzoneP2, DeadzoneP3 and so
    // on. Making them uniform would lose the value already stored in players' files.
    auto deadzone = [&](int p, LauncherSettingGate gate) {
        if (p == 0) std::snprintf(key, sizeof key, "Deadzone");
        else std::snprintf(key, sizeof key, "DeadzoneP%d", p + 1);
        put(rows, n, "GamepadMap", key, offsetof(Settings, deadzone) + size_t(p) * kInt, kInt, gate,
            LAUNCHER_SETTING_INT, 0, 100);
    };
    auto guid = [&](int p, LauncherSettingGate gate) {
        std::snprintf(key, sizeof key, "GuidP%d", p + 1);
        put(rows, n, "Controller", key, offsetof(Settings, guid) + size_t(p) * guid_size, guid_size, gate,
            LAUNCHER_SETTING_TEXT);
    };
    // The first two players' rows apply on both supported consoles; the loop below adds the same
    // three rows for the remaining players under the Wii gate.
    source(0, LAUNCHER_GATE_ALWAYS);
    source(1, LAUNCHER_GATE_ALWAYS);
    deadzone(0, LAUNCHER_GATE_ALWAYS);
    deadzone(1, LAUNCHER_GATE_ALWAYS);
    guid(0, LAUNCHER_GATE_ALWAYS);
    guid(1, LAUNCHER_GATE_ALWAYS);
    for (int p = 2; p < HOLVAN_LAUNCHER_PLAYERS; ++p) {
        source(p, LAUNCHER_GATE_WII);
        deadzone(p, LAUNCHER_GATE_WII);
        guid(p, LAUNCHER_GATE_WII);
    }
    const size_t identity_size = sizeof(Settings::identity[0]), name_size = sizeof(Settings::pad_name[0]);
    for (int p = 0; p < HOLVAN_LAUNCHER_PLAYERS; ++p) {
        std::snprintf(key, sizeof key, "IdentityP%d", p + 1);
        put(rows, n, "Controller", key, offsetof(Settings, identity) + size_t(p) * identity_size, identity_size,
            LAUNCHER_GATE_WII, LAUNCHER_SETTING_TEXT);
        std::snprintf(key, sizeof key, "NameP%d", p + 1);
        put(rows, n, "Controller", key, offsetof(Settings, pad_name) + size_t(p) * name_size, name_size,
            LAUNCHER_GATE_WII, LAUNCHER_SETTING_TEXT);
    }
    // A row added or removed above needs the same change to kLauncherSettingRows. With too few
    // rows the tail would be zeroed entries with empty names, so a mismatch ends the program while
    // the table is being built, before main runs.
    if (n != kLauncherSettingRows) std::abort();  // the table and its count must agree
    return rows;
}

// Filled during static initialisation, whose order across source files is not fixed, so a static
// initialiser elsewhere must not rely on these rows.
const std::array<LauncherSettingRow, kLauncherSettingRows> kSettings = make_rows();

bool is_system(const HolvanLauncherCGameInfo& info, const char* name) {
    return info.system_name && binds_iequal(info.system_name, name);
}

// Loading and saving both take the path from here, so they work on the same file. The fallback is
// relative and therefore depends on the working folder at the time of each call.
std::string config_path(const HolvanLauncherCGameInfo& info) {
    return info.config_path && *info.config_path ? info.config_path : "config.ini";
}

// Meant for rows of any kind but text. The cast trusts the row: its offset has to be that of an
// int32_t, and neither kind nor size is checked here.
int32_t& int_field(Settings& s, const LauncherSettingRow& row) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s) + row.offset);
}
int32_t int_field(const Settings& s, const LauncherSettingRow& row) {
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&s) + row.offset);
}
char* text_field(Settings& s, const LauncherSettingRow& row) { return reinterpret_cast<char*>(&s) + row.offset; }
const char* text_field(const Settings& s, const LauncherSettingRow& row) {
    return reinterpret_cast<const char*>(&s) + row.offset;
}

// A base-10 integer that fills the whole text and fits 32 bits.
bool parse_int(const std::string& text, int32_t& out) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The end pointer rejects trailing characters, as in "12x". The 32-bit limits reject numbers
    // such as 3000000000, which fit a long long but not the field. On failure out keeps its value.
    if (errno || *end || end == text.c_str() || v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

// Reads the value list without a null check. Callers must first have passed the resolution gate in
// launcher_setting_applies, which requires the pointer.
bool listed_resolution(const HolvanLauncherCGameInfo& info, int32_t v) {
    for (int32_t i = 0; i < info.internal_resolution_count; ++i)
        if (info.internal_resolution_values[i] == v) return true;
    return false;
}

// Whether a non-text value may stand in the row's field.
bool in_range(const LauncherSettingRow& row, const HolvanLauncherCGameInfo& info, int32_t v) {
    // Two kinds take their limits from the running game's info, so a value stored for one game can
    // be refused for another; the rest use the row's own min and max, both inclusive.
    switch (row.kind) {
    case LAUNCHER_SETTING_VIEW_MODE: return v >= 0 && v < info.view_mode_count;
    case LAUNCHER_SETTING_RESOLUTION: return listed_resolution(info, v);
    default: return v >= row.min && v <= row.max;
    }
}

// The value of a non-text row as the file writes it, parsed back; false when it does not parse.
bool parse_value(const LauncherSettingRow& row, const std::string& text, int32_t& out) {
    // Compares the text with each name, ignoring case. On a match the comma expression stores the
    // value and returns true; without one, out is untouched and the caller can go on to try a
    // number.
    auto named = [&](std::initializer_list<std::pair<const char*, int32_t>> names) {
        for (const auto& [name, value] : names)
            if (binds_iequal(text, name)) return out = value, true;
        return false;
    };
    // Names come first, then plain numbers, so OutputMethod accepts both "OpenGL" and "2". Ranges
    // are not checked here: "7" parses for a switch and is turned down later by in_range.
    switch (row.kind) {
    case LAUNCHER_SETTING_BOOL:
        if (named({{"true", 1}, {"false", 0}})) return true;
        break;
    case LAUNCHER_SETTING_OUTPUT_METHOD:
        if (named({{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}})) return true;
        break;
    case LAUNCHER_SETTING_VSYNC:
        // The emulator's file says "1" for on and "0" for off; 2 and 3 are the indexes themselves.
        if (named({{"true", 1}, {"false", 2}, {"adaptive", 3}})) return true;
        if (!parse_int(text, out)) return false;
        // Maps the file's "0" to index 2, the off setting; 1, 2 and 3 stay as they are. It must
        // happen before the range check, because 0 lies outside the row's 1..3. Saving is the
        // reverse: index 2 is written as "0" and loads as 2 again.
        if (out == 0) out = 2;
        return true;
    case LAUNCHER_SETTING_ASPECT:
        if (named({{"4:3", 0}, {"CRT", 0}, {"8:7", 1}, {"SquarePixels", 1}, {"1:1", 2}, {"SquareFrame", 2}}))
            return true;
        break;
    default: break;
    }
    return parse_int(text, out);
}

// Writes the value in the form parse_value reads back. The lists are indexed without a bounds
// check, so the value must have passed in_range first, as launcher_settings_save ensures. Switches
// fall to the default and are written as 1 or 0.
std::string value_text(const LauncherSettingRow& row, int32_t v) {
    static const char* const kOutput[] = {"SDL", "SDL-Software", "OpenGL"};
    static const char* const kVsync[] = {"1", "0", "adaptive"};
    static const char* const kAspect[] = {"4:3", "8:7", "1:1"};
    switch (row.kind) {
    case LAUNCHER_SETTING_OUTPUT_METHOD: return kOutput[v];
    case LAUNCHER_SETTING_VSYNC: return kVsync[v - 1];
    case LAUNCHER_SETTING_ASPECT: return kAspect[v];
    default: return std::to_string(v);
    }
}

// The text stored in a field of `size` bytes, or false when it is not terminated inside it.
bool field_text(const char* field, size_t size, std::string_view& out) {
    // The search stops at the field's size, so a field without a terminator is reported instead of
    // being read past its end. The view points into the settings record and is valid only while
    // that record is unchanged.
    const void* nul = std::memchr(field, 0, size);
    if (!nul) return false;
    out = std::string_view(field, size_t(static_cast<const char*>(nul) - field));
    return true;
}

// A fixed set of characters, so the result does not depend on the locale as isspace would.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Stores one key's value in the first row that matches both names and applies to the game. Each
// line is applied as it is met, so when a key appears twice the later valid value wins. A value
// that is refused leaves the field as it was.
void apply_line(Settings& s, const HolvanLauncherCGameInfo& info, const std::string& section, const std::string& key,
                const std::string& raw_value) {
    for (const LauncherSettingRow& row : kSettings) {
        // The gate is tested along with the names, so a key that belongs to a feature the game
        // does not offer is treated like an unknown key.
        if (!binds_iequal(row.section, section) || !binds_iequal(row.key, key) || !launcher_setting_applies(row, info))
            continue;
        if (row.kind == LAUNCHER_SETTING_TEXT) {
            // Strictly less leaves room for the terminator, which the extra byte copies. A text
            // that does not fit is ignored whole, not shortened: a field of 64 bytes takes at most
            // 63. An empty value is accepted and clears the field. Texts keep any # or ; they
            // contain.
            if (raw_value.size() < row.size) std::memcpy(text_field(s, row), raw_value.c_str(), raw_value.size() + 1);
            return;
        }
        // Values other than texts may carry a comment after them.
        const size_t cut = raw_value.find_first_of("#;");
        int32_t v = 0;
        // "44100 ; rate" is cut at the semicolon and trimmed to "44100" before parsing. Without a
        // comment mark cut is npos and the whole value is used. The field is written only once
        // both checks have passed.
        if (parse_value(row, trim(std::string_view(raw_value).substr(0, cut)), v) && in_range(row, info, v))
            int_field(s, row) = v;
        return;
    }
}

}  // namespace

// Points at the first of kLauncherSettingRows entries; there is no end marker, so callers must
// count.
const LauncherSettingRow* launcher_settings_rows() { return kSettings.data(); }

// Loading and saving both ask this, so a row that does not apply is neither read into the settings
// nor written to the file.
bool launcher_setting_applies(const LauncherSettingRow& row, const HolvanLauncherCGameInfo& info) {
    switch (row.gate) {
    case LAUNCHER_GATE_ALWAYS: return true;
    case LAUNCHER_GATE_WII: return is_system(info, "NINTENDO WII");
    case LAUNCHER_GATE_KEYBOARD_BINDS: return info.keyboard_binds != 0;
    case LAUNCHER_GATE_HOST_SHORTCUTS: return info.host_shortcut_count != 0 && is_system(info, "NINTENDO WII");
    case LAUNCHER_GATE_MSU1: return info.msu1 != 0;
    case LAUNCHER_GATE_SHADER: return info.shader_offered != 0;
    case LAUNCHER_GATE_ASPECT: return info.aspect_offered != 0;
    case LAUNCHER_GATE_VIEW_MODE:
        return info.view_mode_count > 0 && !info.aspect_offered && is_system(info, "NINTENDO WII");
    case LAUNCHER_GATE_RESOLUTION:
        // The pointer is part of the test because listed_resolution reads the list as soon as this
        // gate has let the row through.
        return info.internal_resolution_count > 0 && info.internal_resolution_offered && info.internal_resolution_values;
    case LAUNCHER_GATE_FRAME_BLEND: return info.frame_blend_offered != 0;
    case LAUNCHER_GATE_VSYNC: return info.vsync_offered != 0;
    case LAUNCHER_GATE_RENDERER: return info.renderer_choice != 0;
    case LAUNCHER_GATE_RUN_AHEAD: return info.run_ahead_offered != 0;
    case LAUNCHER_GATE_REWIND: return info.rewind_offered != 0;
    }
    return false;
}

extern "C" {

int launcher_settings_supported(const HolvanLauncherCGameInfo* info) {
    return info && (is_system(*info, "SUPER NINTENDO") || is_system(*info, "NINTENDO WII")) ? 1 : 0;
}

// Overwrites only fields that the file gives a valid value for. The caller must therefore put its
// defaults into the settings beforehand; they stand for each key that is missing or refused.
void launcher_settings_load(HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info) {
    if (!settings || !launcher_settings_supported(info)) return;
    const std::string path = config_path(*info);
    std::string text;
    if (binds_text_file_read(path, text, "[launcher]") != 0) return;  // a damaged file is moved aside
    constexpr size_t kLongestLine = 2047;
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view raw(text.data() + pos, end - pos);
        // Advanced before any of the continue statements below, so a skipped line cannot stall the
        // loop. For a last line without a newline end is the text's size, and this steps past it
        // and ends the loop.
        pos = end + 1;
        // The length is taken before trimming. An overlong section header is dropped too, and the
        // keys after it then still count for the previous section.
        if (raw.size() > kLongestLine) continue;  // an overlong line is skipped whole
        // Trimming also removes the carriage return of files with Windows line endings.
        const std::string line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // "[ Sound ] x" gives "Sound": what follows the bracket is ignored. A header without a
            // closing bracket empties the section name, and since no row has an empty one, the
            // keys below it are ignored until the next header.
            section = close == std::string::npos ? std::string() : trim(std::string_view(line).substr(1, close - 1));
            // Table names have at most 15 bytes, so a name cut to 63 cannot turn into a match.
            if (section.size() > 63) section.resize(63);
            continue;
        }
        // The first equals sign separates key and value, so a text value may itself contain more
        // of them: "Shader = a=b" yields "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        apply_line(*settings, *info, section, trim(std::string_view(line).substr(0, eq)),
                   trim(std::string_view(line).substr(eq + 1)));
    }
}

// Works in two steps: collect the differing values, then apply them together in one rewrite.
// loaded has to be the record as it stood before the player's changes, because a value equal to it
// is taken as unchanged and not written.
void launcher_settings_save(const HolvanLauncherCSettings* current, const HolvanLauncherCSettings* loaded,
                            const HolvanLauncherCGameInfo* info) {
    if (!current || !loaded || !launcher_settings_supported(info)) return;
    // The names are borrowed from the static table or from literals, which outlive the list; the
    // value is built on the spot and so is owned.
    struct Change {
        const char* section;
        const char* key;
        std::string value;
    };
    std::vector<Change> changes;
    for (const LauncherSettingRow& row : kSettings) {
        if (!launcher_setting_applies(row, *info)) continue;
        if (row.kind == LAUNCHER_SETTING_TEXT) {
            // A text is left out when either record holds it unterminated, when it is unchanged,
            // or when it contains a line break, which would split the entry into two lines of the
            // file.
            std::string_view now, before;
            if (!field_text(text_field(*current, row), row.size, now) ||
                !field_text(text_field(*loaded, row), row.size, before) || now == before ||
                now.find_first_of("\r\n") != std::string_view::npos)
                continue;
            changes.push_back({row.section, row.key, std::string(now)});
            continue;
        }
        const int32_t now = int_field(*current, row);
        // The range check keeps a value that loading would refuse out of the file, and it also
        // guards the list lookups in value_text.
        if (now != int_field(*loaded, row) && in_range(row, *info, now))
            changes.push_back({row.section, row.key, value_text(row, now)});
    }
    // The emulator's own switch for each of the first two gamepads follows the player's source.
    for (int p = 0; p < 2; ++p) {
        if (current->source[p] == loaded->source[p]) continue;
        // These two keys have no row in the table, so they are written here but not read back. A
        // source going from 0 to 2 queues both SourceP1 as 2 and EnableGamepad1 as true; any
        // source but 2 gives false.
        changes.push_back({"GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                           current->source[p] == 2 ? "true" : "false"});
    }
    // Leaving here means the file is not opened at all when nothing has changed.
    if (changes.empty()) return;
    // One rewrite for all changes: a file that cannot be read is left alone, and a crash leaves the
    // old file or the new one.
    binds_rewrite(config_path(*info), "[launcher]", [&](const std::string& old) {
        std::string text = old;
        // Each edit works on the result of the one before, so all changes end up in the single
        // text that is returned.
        for (const Change& c : changes) text = launcher_ini_kv_edit(text, c.section, c.key, c.value.c_str());
        return text;
    });
}

}  // extern "C"
