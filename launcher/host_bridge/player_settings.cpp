// player_settings.cpp — the player-settings pages of the launcher and their store (see
// player_settings.h).
#include "launcher/host_bridge/player_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "runtime/config/config_values.h"
#include "runtime/config/player_setting_check.h"
#include "runtime/config/utf8.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;
using VessikV4::PlayerSettingKind;
using VessikV4::PlayerSettingSpec;

// Adds three pages of player settings behind the features of a wrapped mod provider and keeps
// their values in a settings file. player_settings_configure must run first, because it sets the
// file path and the values that the provider slots read. Calls naming the player-settings package
// are answered here, and the rest go to the original provider. An edit is checked, applied to a
// fresh read of the file and saved before the value in memory changes. player_settings_merge later
// carries the stored values into a session's settings.
const PlayerSettingSpec kExistingPlayerSettings[7] = {
    {"video", "fov_scale", "Projection scale (0-8)", "Display", PlayerSettingKind::Decimal, 0.000001, 8, "", nullptr},
    {"video", "fast_boot", "Skip BIOS boot animation", "General", PlayerSettingKind::Boolean, 0, 1, "", nullptr},
    {"video", "bios_hle", "Use BIOS kernel HLE", "General", PlayerSettingKind::Boolean, 0, 1, "", nullptr},
    {"video", "low_latency_input", "Resample input before present", "General", PlayerSettingKind::Boolean, 0, 1, "",
     nullptr},
    {"memcard", "dir", "Default memory-card folder", "General", PlayerSettingKind::Text, 0, 0, "", nullptr},
    {"controller", "mouse_sensitivity", "PS1 Mouse sensitivity (0.05-10)", "General", PlayerSettingKind::Decimal,
     0.05, 10, "", nullptr},
    {"controller", "mouse_capture", "Capture PS1 Mouse pointer", "General", PlayerSettingKind::Boolean, 0, 1, "",
     nullptr},
};

namespace {

// `id` is what the launcher passes back as the feature id, while `title` has to equal the `page`
// text of the settings shown there. The two are not interchangeable: "pgxp" finds the page and
// "PGXP" finds its rows.
struct Page {
    const char* id;
    const char* title;
    const char* label;
};
// The order here is the order of the pages after the base provider's features. ps_count and
// ps_feature carry the number three as literals, so another page means changing them too.
constexpr Page kPlayerSettingsPages[3] = {{"general", "General", "Startup and input preferences"},
                                          {"display", "Display", "Advanced graphics"},
                                          {"pgxp", "PGXP", "PGXP preferences"}};
// Typed settings at the head of a page: E0 on Display, E1..E6 on General.
constexpr int kDisplayHead = 1;
// Ties option_spec to the order of kExistingPlayerSettings: entry 0 heads Display and entries 1 to
// 6 head General. Adding or moving a table row means adjusting these counts, and also the entry 4
// that ps_set treats as a folder.
constexpr int kGeneralHead = 6;

// Set before the wrapper is handed out, which is why the slots can call through it without a null
// check.
const HolvanLauncherCModProvider* s_player_settings_original = nullptr;
// One shared wrapper. Wrapping a different base redirects every pointer handed out before, since
// they all point here.
HolvanLauncherCModProvider s_player_settings_provider{};
// The message of the last refused edit. It hides the original provider's own error until the next
// edit of a player setting or a new configure clears it.
std::string s_player_settings_error;
fs::path s_player_settings_path;
// The values shown to the player, keyed as "table.key", for example "video.fast_boot". The pages
// read them from here and not from the file.
std::map<std::string, std::string> s_player_setting_values;

// N comes from the array type, so passing a plain pointer does not compile. Longer text is cut to
// N - 1 bytes and always terminated.
template <size_t N>
void copy_text(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

// A null package id counts as not ours and is therefore forwarded.
bool is_player_package(const char* package_id) {
    return package_id && std::strcmp(package_id, kPlayerSettingsPackage) == 0;
}

const Page* page_by_id(const char* id) {
    if (!id) return nullptr;
    for (const Page& p : kPlayerSettingsPages)
        if (!std::strcmp(p.id, id)) return &p;
    return nullptr;
}

// The k-th extra row on page `title`, or null.
const PlayerSettingSpec* extra_row_on_page(const char* title, int k) {
    if (k < 0) return nullptr;
    // k drops only on rows of this page, because && skips the decrement when the titles differ.
    // With k = 1 the first matching row lowers it to 0 and the second is returned.
    for (const PlayerSettingSpec& spec : VessikV4::kExtraPlayerSettings)
        if (!std::strcmp(spec.page, title) && k-- == 0) return &spec;
    return nullptr;
}

// Uses the same title test as extra_row_on_page, so the option count a page announces equals the
// number of rows that can be fetched.
int extra_rows_on_page(const char* title) {
    int n = 0;
    for (const PlayerSettingSpec& spec : VessikV4::kExtraPlayerSettings) n += !std::strcmp(spec.page, title);
    return n;
}

// Maps a row number on a page to its setting, typed rows first. On General, k = 5 gives table
// entry 6, the pointer capture, and k = 6 gives the first extra row. PGXP has no typed rows, so
// its k counts extras directly.
const PlayerSettingSpec* option_spec(const Page& page, int k) {
    if (k < 0) return nullptr;
    if (!std::strcmp(page.id, "display"))
        return k < kDisplayHead ? &kExistingPlayerSettings[0] : extra_row_on_page(page.title, k - kDisplayHead);
    if (!std::strcmp(page.id, "general"))
        return k < kGeneralHead ? &kExistingPlayerSettings[1 + k] : extra_row_on_page(page.title, k - kGeneralHead);
    return extra_row_on_page(page.title, k);
}

// Each note starts with a space because it is appended straight after the description's last
// sentence. A note for the id wins over the general one for resolution settings, and no note gives
// "" rather than null, since the result is formatted with %s.
const char* option_note(const std::string& id, const PlayerSettingSpec& spec) {
    static const std::pair<const char*, const char*> kNotes[] = {
        {"video.fast_boot", " Skips the boot animation only; kernel initialization and executable loading still run."},
        {"video.bios_hle", " Computes supported BIOS kernel services in the host; this is separate from skipping the "
                           "animation."},
        {"memcard.dir", " Explicit per-card paths still take precedence."},
        {"video.internal_resolution", " 1x is native; 4x is used until you choose. default keeps the game's own "
                                      "resolution. Hardware and memory limits may reduce the effective scale."},
        {"video.dynamic_resolution", " Steps the internal resolution down when frames would be missed, between the "
                                     "floor and the Internal resolution choice."},
        {"video.crt_filter", " raw shows the picture unfiltered."},
        {"video.texture_filtering", " Stable 3D filters recognized 3D geometry on OpenGL and keeps untracked UI "
                                    "nearest. Other backends use bilinear, including UI."},
        {"audio.spu_hq", " On or off replaces the game's own choice."},
        {"video.rewind", " Needs a build with rewind; the Rewind hotkey steps back."},
        {"video.pgxp_culling", " Needs PGXP vertex correction. Never used in netplay."},
    };
    for (const auto& [key, note] : kNotes)
        if (id == key) return note;
    if (spec.kind == PlayerSettingKind::Resolution) return " Use native,720p,1080p,4k,display,1x-32x or a fixed height.";
    return "";
}

// Entry k of a comma-separated list, or false when the list is shorter.
bool list_entry(const char* list, int k, std::string& out) {
    // For "a,b,c" and k = 1, one pass drops "a," and the next returns "b". The last entry has no
    // comma, and substr with npos takes the rest. An empty list still has one empty entry, which
    // agrees with the count of commas plus one in ps_option.
    std::string_view rest = list;
    for (int i = 0;; ++i) {
        const size_t comma = rest.find(',');
        if (i == k) {
            out = std::string(rest.substr(0, comma));
            return true;
        }
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

// Changes only what the player reads; the value that gets stored stays as listed. A value without
// a label is shown as it is.
std::string choice_label(const std::string& id, const std::string& value) {
    if (id == "video.internal_resolution") {
        if (value == "default") return "Game default";
        for (const PsxIrPreset& p : k_psx_ir_presets)
            if (value == p.name) return p.label;
    } else if (id == "video.texture_filtering") {
        static const std::pair<const char*, const char*> kLabels[] = {
            {"nearest", "Nearest"}, {"bilinear", "Bilinear"}, {"stable", "Stable 3D (OpenGL)"}, {"xbr", "xBR"}};
        for (const auto& [v, label] : kLabels)
            if (value == v) return label;
    }
    return value;
}

// Passing the remaining length lets a sequence cut off at the end of the text be rejected. The
// zero result must be caught, as adding it to i would never advance the loop.
bool valid_utf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t n = VessikV4::utf8_sequence_length(s + i, text.size() - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// settings.toml as the store reads it; `ok` false when the file exists but cannot be used.
VessikV4::UserSettings read_settings(bool& ok) {
    // A caller that writes the file back has to check `ok` first. After an exception the returned
    // record is empty, and saving it would replace the player's settings with nothing.
    ok = true;
    try {
        VessikV4::UserSettings u = VessikV4::load_user_settings(s_player_settings_path);
        if (u.parse_failed) ok = false;
        return u;
    } catch (const std::exception&) {
        ok = false;
        return {};
    }
}

// --- Provider slots -----------------------------------------------------------------------------

int ps_count(void* user) {
    // A negative count from the base is taken as 0, as in ps_feature, so both agree on where the
    // extra pages begin.
    const int n = s_player_settings_original->feature_count(user);
    return (n > 0 ? n : 0) + 3;
}

// Own message first, then the base provider's if it has that slot, otherwise "". Null is never
// returned.
const char* ps_error(void* user) {
    if (!s_player_settings_error.empty()) return s_player_settings_error.c_str();
    if (s_player_settings_original && s_player_settings_original->error) {
        const char* e = s_player_settings_original->error(user);
        return e ? e : "";
    }
    return "";
}

// With four base features, indexes 0 to 3 are forwarded, 4 to 6 give General, Display and PGXP,
// and 7 returns 0.
int ps_feature(void* user, int index, HolvanLauncherCModFeature* out) {
    int n = s_player_settings_original->feature_count(user);
    if (n < 0) n = 0;
    if (index >= 0 && index < n) return s_player_settings_original->feature_get(user, index, out);
    if (!out || index < 0 || index > n + 2) return 0;
    const Page& page = kPlayerSettingsPages[index - n];
    // Clears the fields not set below, so nothing from the caller's earlier use of the record
    // remains.
    std::memset(out, 0, sizeof *out);
    copy_text(out->id, page.id);
    copy_text(out->package_id, kPlayerSettingsPackage);
    copy_text(out->group, page.title);
    copy_text(out->name, page.label);
    copy_text(out->description, "Saved immediately. Applies on the next game launch; command-line and environment "
                                "overrides still win.");
    out->enabled = 1;
    const bool display = !std::strcmp(page.title, "Display"), general = !std::strcmp(page.title, "General");
    // Has to follow the same head counts as option_spec; a larger number would announce rows that
    // cannot be fetched, a smaller one would hide the last ones.
    out->option_count = (display ? kDisplayHead : 0) + (general ? kGeneralHead : 0) + extra_rows_on_page(page.title);
    return 1;
}

// The page and row number select the setting; a bad page or a row past the end returns 0 before
// `out` is touched.
int ps_option(void* user, const char* package_id, const char* feature_id, int index, HolvanLauncherCModOption* out) {
    if (!is_player_package(package_id))
        return s_player_settings_original->feature_option_get(user, package_id, feature_id, index, out);
    const Page* page = page_by_id(feature_id);
    const PlayerSettingSpec* spec = page ? option_spec(*page, index) : nullptr;
    if (!spec || !out) return 0;
    const std::string id = VessikV4::player_setting_id(*spec);
    std::memset(out, 0, sizeof *out);
    copy_text(out->id, id);
    copy_text(out->label, spec->label);
    // A setting without a group of its own is listed under its page title.
    copy_text(out->group, spec->group && *spec->group ? spec->group : spec->page);
    // The [] lookup adds an empty entry when the id has no value yet, so such an option shows an
    // empty field.
    copy_text(out->value, s_player_setting_values[id]);
    char description[512];
    std::snprintf(description, sizeof description,
                  "Saved to [%s] %s. Applies next launch. Explicit command-line/environment overrides win.%s",
                  spec->table, spec->key, option_note(id, *spec));
    copy_text(out->description, description);
    switch (spec->kind) {
    case PlayerSettingKind::Boolean: out->type = 0; break;
    case PlayerSettingKind::Integer:
        out->type = 2;
        out->min = int64_t(spec->min);
        out->max = int64_t(spec->max);
        out->step = 1;
        break;
    case PlayerSettingKind::Choice: {
        out->type = 1;
        // Choices are counted by their separators: "a,b,c" has two commas and so three choices,
        // fetched by ps_choice with indexes 0 to 2.
        int commas = 0;
        for (const char* c = spec->choices; *c; ++c) commas += *c == ',';
        out->choice_count = 1 + commas;
        break;
    }
    // The remaining kinds, such as Decimal and Text, are edited as free text. No range goes along
    // with them, so the check in ps_set is what enforces their limits.
    default: out->type = 3; break;
    }
    return 1;
}

int ps_choice(void* user, const char* package_id, const char* feature_id, const char* option_id, int index,
              HolvanLauncherCModChoice* out) {
    if (!is_player_package(package_id)) {
        // This slot is the one forwarded call that player_settings_provider does not require of a
        // base, hence the test before using it.
        if (!s_player_settings_original->feature_choice_get) return 0;
        return s_player_settings_original->feature_choice_get(user, package_id, feature_id, option_id, index, out);
    }
    const PlayerSettingSpec* spec = option_id ? player_setting_named(option_id) : nullptr;
    if (!spec || spec->kind != PlayerSettingKind::Choice || index < 0 || !out) return 0;
    std::string value;
    // An index past the last choice ends here, with `out` still unwritten.
    if (!list_entry(spec->choices, index, value)) return 0;
    std::memset(out, 0, sizeof *out);
    copy_text(out->value, value);
    copy_text(out->label, choice_label(option_id, value));
    return 1;
}

int ps_enable(void* user, const char* package_id, const char* feature_id, int enable) {
    if (!is_player_package(package_id))
        return s_player_settings_original->feature_enable(user, package_id, feature_id, enable);
    // The pages cannot be switched off: nothing is stored, enabling reports success and disabling
    // reports failure.
    return enable != 0 ? 1 : 0;
}

// The value in memory changes last, so after any refusal the page still shows what was in effect
// before. Each refusal leaves a message for ps_error, and a successful edit leaves none.
int ps_set(void* user, const char* package_id, const char* feature_id, const char* option_id, const char* value) {
    if (!is_player_package(package_id))
        return s_player_settings_original->feature_set_option(user, package_id, feature_id, option_id, value);
    s_player_settings_error.clear();
    const PlayerSettingSpec* spec = option_id ? player_setting_named(option_id) : nullptr;
    const Page* page = page_by_id(feature_id);
    // A folder is kept as a path made from the text, which must then be UTF-8.
    const bool bad_path = spec && value && spec == &kExistingPlayerSettings[4] && !valid_utf8(value);
    // The option must also belong to the page it was sent from: "video.fast_boot" sent with
    // "display" is refused, because that setting sits on General.
    if (!spec || !value || !page || std::strcmp(spec->page, page->title) != 0 ||
        !VessikV4::player_setting_valid(*spec, value) || bad_path) {
        s_player_settings_error = "That setting value is not valid.";
        return 0;
    }
    bool ok = true;
    // Read again for each edit, so that changes made to the file since start-up are kept and only
    // this one setting is replaced.
    VessikV4::UserSettings settings = read_settings(ok);
    if (!ok) {
        s_player_settings_error = "Settings file changed and is invalid. Fix it before saving.";
        return 0;
    }
    player_setting_typed_set(settings, option_id, value);
    if (!VessikV4::save_user_settings(s_player_settings_path, settings)) {
        s_player_settings_error = "Could not save settings.toml.";
        return 0;
    }
    s_player_setting_values[option_id] = value;
    return 1;
}

// --- The host's empty base provider ----------------------------------------------------------------

int empty_count(void*) { return 0; }
// Returning 0 means no such item, and `out` is left alone. Since the base count is 0 as well, the
// player pages then start at index 0.
int empty_feature(void*, int, HolvanLauncherCModFeature*) { return 0; }
int empty_option(void*, const char*, const char*, int, HolvanLauncherCModOption*) { return 0; }
int empty_set(void*, const char*, const char*, const char*, const char*) { return 0; }
int empty_enable(void*, const char*, const char*, int) { return 0; }
int empty_package(void*, int, HolvanLauncherCModPackage*) { return 0; }

}  // namespace

// Fills every slot that player_settings_provider insists on. The error and choice slots stay null,
// which the wrapper tests for before calling. The record is static and built once, so its address
// stays valid.
const HolvanLauncherCModProvider* player_settings_empty_base_provider() {
    static const HolvanLauncherCModProvider base = [] {
        HolvanLauncherCModProvider p{};
        p.package_count = empty_count;
        p.package_get = empty_package;
        p.feature_count = empty_count;
        p.feature_get = empty_feature;
        p.feature_option_get = empty_option;
        p.feature_enable = empty_enable;
        p.feature_set_option = empty_set;
        return p;
    }();
    return &base;
}

// A base lacking a required slot is returned as it is, without the player pages, because the slots
// here would call through a null pointer. Never pass the wrapper itself as the base: its slots
// would then forward to themselves without end.
const HolvanLauncherCModProvider* player_settings_provider(const HolvanLauncherCModProvider* base) {
    if (!base || !base->feature_count || !base->feature_get || !base->feature_option_get ||
        !base->feature_set_option || !base->feature_enable)
        return base;
    s_player_settings_original = base;
    // Copies everything first, so user_data and the package slots remain the base's own and
    // forwarded calls receive the data they expect. Only then are the feature slots replaced.
    s_player_settings_provider = *base;
    s_player_settings_provider.error = ps_error;
    s_player_settings_provider.feature_count = ps_count;
    s_player_settings_provider.feature_get = ps_feature;
    s_player_settings_provider.feature_option_get = ps_option;
    s_player_settings_provider.feature_choice_get = ps_choice;
    s_player_settings_provider.feature_enable = ps_enable;
    s_player_settings_provider.feature_set_option = ps_set;
    return &s_player_settings_provider;
}

// Returns the address of the table entry itself, or null for an unknown id. ps_set depends on that
// when it recognises the folder setting by comparing addresses.
const PlayerSettingSpec* player_setting_named(const std::string& id) {
    const PlayerSettingSpec* found = nullptr;
    each_player_setting([&](const PlayerSettingSpec& spec) {
        if (VessikV4::player_setting_id(spec) == id) found = &spec;
    });
    return found;
}

// Seventeen significant digits are enough for a double to read back as exactly the same value, at
// the price of longer text: 0.1 becomes "0.10000000000000001".
std::string player_setting_text(double value) {
    std::ostringstream s;
    s << std::setprecision(17) << value;
    return s.str();
}
// Widening shows the float's exact error, so 0.1f becomes "0.10000000149011612" and not "0.1".
std::string player_setting_text(float value) { return player_setting_text(double(value)); }
std::string player_setting_text(int value) { return std::to_string(value); }

// False means the file holds no choice for this id, and `out` keeps its old text. The has_ flags
// make that distinct from a stored "false" or 0.
bool player_setting_typed_get(const VessikV4::UserSettings& s, const std::string& id, std::string& out) {
    const auto flag = [&](bool has, bool v) {
        if (has) out = v ? "true" : "false";
        return has;
    };
    const auto number = [&](bool has, double v) {
        if (has) out = player_setting_text(v);
        return has;
    };
    if (id == "video.fast_boot") return flag(s.has_fast_boot, s.fast_boot);
    if (id == "video.bios_hle") return flag(s.has_bios_hle, s.bios_hle);
    if (id == "video.low_latency_input") return flag(s.has_low_latency_input, s.low_latency_input);
    if (id == "controller.mouse_capture") return flag(s.has_mouse_capture, s.mouse_capture);
    if (id == "video.fov_scale") return number(s.has_fov_scale, s.fov_scale);
    if (id == "controller.mouse_sensitivity") return number(s.has_mouse_sensitivity, s.mouse_sensitivity);
    if (id == "memcard.dir") {
        if (s.has_memcard_dir) out = platform_path_to_utf8(s.memcard_dir);
        return s.has_memcard_dir;
    }
    const auto it = s.extra_player_settings.find(id);
    if (it == s.extra_player_settings.end()) return false;
    out = it->second;
    return true;
}

// Setting the has_ flag together with the value is what makes it count as stored. The text is not
// checked here: anything but "true" turns a switch off, and strtod gives 0 for text that is no
// number, so validate before calling.
void player_setting_typed_set(VessikV4::UserSettings& s, const std::string& id, const std::string& value) {
    const bool on = value == "true";
    if (id == "video.fast_boot") s.has_fast_boot = true, s.fast_boot = on;
    else if (id == "video.bios_hle") s.has_bios_hle = true, s.bios_hle = on;
    else if (id == "video.low_latency_input") s.has_low_latency_input = true, s.low_latency_input = on;
    else if (id == "controller.mouse_capture") s.has_mouse_capture = true, s.mouse_capture = on;
    else if (id == "video.fov_scale") s.has_fov_scale = true, s.fov_scale = std::strtod(value.c_str(), nullptr);
    else if (id == "controller.mouse_sensitivity")
        s.has_mouse_sensitivity = true, s.mouse_sensitivity = std::strtod(value.c_str(), nullptr);
    else if (id == "memcard.dir") s.has_memcard_dir = true, s.memcard_dir = platform_path_from_utf8(value);
    else s.extra_player_settings[id] = value;
}

// Stored choices are laid over the baseline. If the baseline has "video.fast_boot" as "false" and
// the file says true, the page shows "true"; ids missing from the file keep the baseline value.
void player_settings_configure(const fs::path& settings_path, std::map<std::string, std::string> baseline) {
    s_player_settings_path = settings_path;
    s_player_setting_values = std::move(baseline);
    bool ok = true;
    const VessikV4::UserSettings stored = read_settings(ok);
    each_player_setting([&](const PlayerSettingSpec& spec) {
        const std::string id = VessikV4::player_setting_id(spec);
        std::string value;
        if (player_setting_typed_get(stored, id, value)) s_player_setting_values[id] = value;
    });
    s_player_settings_error.clear();
}

// Overwrites a session value only where the file holds one, so the rest of the session is
// untouched. It reads the file again and thus picks up edits saved while the launcher was open.
void player_settings_merge(VessikV4::UserSettings& session) {
    bool ok = true;
    const VessikV4::UserSettings stored = read_settings(ok);
    each_player_setting([&](const PlayerSettingSpec& spec) {
        const std::string id = VessikV4::player_setting_id(spec);
        std::string value;
        if (player_setting_typed_get(stored, id, value)) player_setting_typed_set(session, id, value);
    });
}

// A reference to the live map, which later edits change; copy it to keep a snapshot.
const std::map<std::string, std::string>& player_setting_values() { return s_player_setting_values; }
const std::string& player_settings_last_error() { return s_player_settings_error; }
