// Legacy player-settings migration (see legacy_player_settings.h).
#include "runtime/config/legacy_player_settings.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "runtime/config/atomic_file.h"
#include "runtime/config/config_files.h"
#include "runtime/config/decimal_text.h"
#include "runtime/config/player_setting_check.h"
#include "runtime/config/player_settings_catalogue.h"
#include "runtime/mods/mod_selection.h"
#include "runtime/platform/file.h"

namespace VessikV4 {

namespace {

// "on" -> "true", "off" -> "false", anything else nothing.
std::optional<std::string> on_off(const std::string& text) {
    if (text == "on") return std::string("true");
    if (text == "off") return std::string("false");
    return std::nullopt;
}

// Holds the parsed settings document and the saved mod selections by reference, so both must
// outlive it. Edits stay in memory; the caller decides from the two flags whether the document is
// written to disk.
class Migration {
public:
    Migration(toml::value& doc, const ModSelections& saved) : doc_(doc), saved_(saved) {}

    // Set when a key was really added to the document, not when a set was merely attempted.
    bool changed = false;
    // Set when a legacy selection was located, even if nothing in it could be translated. It lets
    // the caller record the migration marker in that case too.
    bool found = false;

    // Adds the player setting `id` = `text` unless the catalogue or the value check refuses it or
    // the player already has the key.
    void set(const std::string& id, const std::string& text) {
        const PlayerSettingSpec* spec = find_player_setting(id);
        // Callers lean on this refusal: an untouched option arrives as "default", which for
        // instance is not a screen model or a number, so the key stays absent and the game's
        // configuration continues to apply.
        if (spec == nullptr || !player_setting_valid(*spec, text)) return;
        toml::table& root = doc_.as_table();
        auto it = root.find(spec->table);
        // A settings file may hold a plain value under the table's name, such as video = 3. It is
        // left alone, since as_table would throw on it and end the whole migration.
        if (it != root.end() && !it->second.is_table()) return;
        if (it == root.end()) it = root.emplace(spec->table, toml::table{}).first;
        toml::table& table = it->second.as_table();
        if (table.count(spec->key) != 0) return; // the player's own value wins
        // The value is stored with its TOML type rather than as text: "true" becomes a boolean,
        // "0.500000" the number 0.5, and choice, text and resolution rows remain strings.
        switch (spec->kind) {
        case PlayerSettingKind::Boolean:
            table.emplace(spec->key, toml::value(text == "true"));
            break;
        case PlayerSettingKind::Integer:
            // The check accepted the text as a whole number in any decimal form ("100", "1e2",
            // "100.0"); read it the way the check did, so that the stored number is that one.
            table.emplace(spec->key, toml::value(static_cast<std::int64_t>(
                                         std::strtod(text.c_str(), nullptr))));
            break;
        case PlayerSettingKind::Decimal:
            table.emplace(spec->key, toml::value(std::strtod(text.c_str(), nullptr)));
            break;
        default:
            table.emplace(spec->key, toml::value(text));
            break;
        }
        changed = true;
    }

    // Lets a translation that gave no result skip the key without a test at each call.
    void set_if(const std::string& id, const std::optional<std::string>& text) {
        if (text) set(id, *text);
    }

    // The saved selection of a legacy feature; the old layout (options at the package level, no
    // features) is read as if it were the feature.
    std::optional<ModFeatureSelection> selection(const char* package, const char* feature) {
        const auto pkg = saved_.find(package);
        if (pkg == saved_.end()) return std::nullopt;
        const ModSelection& sel = pkg->second;
        if (const auto f = sel.features.find(feature); f != sel.features.end()) {
            found = true;
            return f->second;
        }
        // The old layout counts just when the package has no features at all and carries either an
        // enabled flag or some option. A package with other features but not this one yields
        // nothing, so its options are not taken for the wrong feature.
        if (sel.features.empty() && (sel.enabled || !sel.values.empty())) {
            ModFeatureSelection built;
            built.enabled = sel.enabled;
            built.values = sel.values;
            found = true;
            return built;
        }
        return std::nullopt;
    }

    void translate_packages();

private:
    toml::value& doc_;
    const ModSelections& saved_;
};

// Stays null until start-up installs a reader. Without one the selection list remains empty and
// the migration returns success before changing anything.
LegacyModStateReader g_read_mod_state = nullptr;

// The saved text comes back unchecked; Migration::set does the validation. The fallback stands in
// for an option the player never saved.
std::string option(const ModFeatureSelection& sel, const char* id, const char* fallback) {
    const auto it = sel.values.find(id);
    return it != sel.values.end() ? it->second : std::string(fallback);
}

// An absent flag counts as off here. Packages whose explicit "off" must also be carried over test
// has_value instead.
bool enabled(const ModFeatureSelection& sel) { return sel.enabled.value_or(false); }

// A whole percentage within lo..hi as a fraction with six decimals (50 gives "0.500000").
std::optional<std::string> fraction(const std::string& text, long long lo, long long hi) {
    // The range is tested on the whole percentage, before dividing. With 1..100, "50" gives
    // "0.500000", while "0", "101" and "12.5" give nothing and the setting is left out.
    const auto n = parse_whole_decimal(text);
    if (!n || *n < lo || *n > hi) return std::nullopt;
    return fmt::format("{:.6f}", static_cast<double>(*n) / 100.0);
}

void Migration::translate_packages() {
    // An explicit "off" is translated too: it pins 1x, no automatic resolution and a multiplier of
    // 1. A selection with no enabled flag writes none of these keys.
    if (const auto s = selection("psx.enhancement.internal-resolution", "internal-resolution");
        s && s->enabled.has_value()) {
        if (*s->enabled) {
            set("video.internal_resolution", option(*s, "resolution", "4x"));
            set("video.dynamic_resolution_min", option(*s, "minimum", "default"));
            set("video.supersample", option(*s, "supersample", "default"));
            set_if("video.dynamic_resolution", on_off(option(*s, "dynamic_resolution", "default")));
        } else {
            set("video.internal_resolution", "1x");
            set("video.dynamic_resolution", "false");
            set("video.supersample", "1");
        }
    }
    if (const auto s = selection("psx.enhancement.crt-filter", "crt-filter"); s && enabled(*s)) {
        set("video.crt_filter", option(*s, "screen_model", "default"));
        set_if("video.scanlines", on_off(option(*s, "scanlines", "default")));
        // The legacy option is a percentage, the player setting a fraction from 0 to 1. A package
        // saved without a strength therefore stores 0.5.
        set_if("video.scanline_strength", fraction(option(*s, "scanline_strength", "50"), 1, 100));
    }
    if (const auto s = selection("psx.enhancement.image-filtering", "image-filtering");
        s && enabled(*s)) {
        const std::string smoothing = option(*s, "smoothing", "default");
        if (smoothing == "smooth") set("video.antialiasing", "true");
        else if (smoothing == "sharp") set("video.antialiasing", "false");
        set("video.texture_filtering", option(*s, "texture_filtering", "default"));
        set("video.fmv_filter", option(*s, "fmv_filtering", "default"));
        // The catalogue spells the choices off, on and fine, so the legacy "native" has to become
        // "on"; passed through as it is, the value check would drop it.
        const std::string dithering = option(*s, "dithering", "default");
        set("video.dithering", dithering == "native" ? "on" : dithering);
    }
    if (const auto s = selection("psx.enhancement.enhanced-audio", "enhanced-audio");
        s && enabled(*s))
        set("audio.spu_hq", "true");
    if (const auto s = selection("psx.enhancement.pgxp", "pgxp"); s && enabled(*s)) {
        set("video.geometry_correction", option(*s, "geometry", "true"));
        set("video.perspective_texturing", option(*s, "perspective", "true"));
        set("video.pgxp_cpu_mode", option(*s, "cpu_mode", "false"));
        set("video.pgxp_culling", option(*s, "culling", "false"));
    }
    // Off is stored as false so that the player's choice survives; depth and interval are carried
    // over just when rewind is on.
    if (const auto s = selection("psx.feature.rewind", "rewind"); s && s->enabled.has_value()) {
        set("video.rewind", *s->enabled ? "true" : "false");
        if (*s->enabled) {
            set("video.rewind_depth", option(*s, "buffer", "50"));
            set("video.rewind_interval", option(*s, "interval", "15"));
        }
    }
    if (const auto s = selection("psx.enhancement.post-processing", "post-processing");
        s && enabled(*s)) {
        set("video.antialiasing_mode", option(*s, "antialiasing", "default"));
        // Bloom has no switch of its own in the catalogue, so off becomes strength 0. On without a
        // saved strength gives 25 percent, stored as 0.25; the limit of 200 percent matches the
        // row's maximum of 2.
        const std::string bloom = option(*s, "bloom", "default");
        if (bloom == "off") set("video.bloom", "0");
        else if (bloom == "on")
            set_if("video.bloom", fraction(option(*s, "bloom_strength", "25"), 1, 200));
        const std::string shader = option(*s, "shader", "default");
        if (shader == "off") {
            set("video.post_shader", "");
        } else if (shader == "on") {
            // The chain's path is kept among the selection's resources, not its options. If it is
            // absent the key is not written.
            if (const auto r = s->resources.find("shader"); r != s->resources.end())
                set("video.post_shader", r->second);
        }
    }
}

// state.toml read directly: whether its last "psx.enhancement.pgxp" package entry with a boolean
// `enabled` says false.
bool state_says_pgxp_off(const std::filesystem::path& state_file) {
    // A missing or malformed file, or an entry without an id, throws from here;
    // preserve_legacy_player_settings turns that into its error text.
    const toml::value root = parse_toml_file(state_file);
    const toml::value& version = toml::find(root, "format_version");
    if (!version.is_integer()) throw std::runtime_error("state.toml format_version is not an integer");
    bool off = false;
    // Any other format version reads as "not switched off", so the baseline is not applied.
    if (version.as_integer() == 1 && root.contains("package")) {
        for (const toml::value& pkg : toml::find(root, "package").as_array()) {
            const std::string id = toml::find<std::string>(pkg, "id");
            if (id != "psx.enhancement.pgxp" || !pkg.contains("enabled")) continue;
            const toml::value& en = pkg.at("enabled");
            // Assigned on each matching entry, so a later one overrides an earlier one: false
            // followed by true ends as not off.
            if (en.is_boolean()) off = !en.as_boolean();
        }
    }
    return off;
}

void apply_pgxp_baseline(Migration& m, const std::filesystem::path& game_config) {
    const toml::value game = parse_toml_file(game_config);
    if (!game.contains("legacy_player_settings")) return;
    const toml::value& legacy = toml::find(game, "legacy_player_settings");
    if (!legacy.contains("pgxp_disabled_baseline")) return;
    const toml::value& baseline = toml::find(legacy, "pgxp_disabled_baseline");
    // A size of exactly four, together with the four lookups below, rules out both missing and
    // extra names. A lookup that throws midway leaves settings.toml unchanged, because the
    // document has not been written yet.
    if (!baseline.is_table() || baseline.as_table().size() != 4)
        throw std::runtime_error("PGXP disabled baseline requires all four boolean preferences");
    for (const char* name : {"geometry_correction", "perspective_texturing", "pgxp_cpu_mode",
                             "pgxp_culling"}) {
        const bool on = toml::find<bool>(baseline, name);
        // Goes through set, so a PGXP key the player already has keeps its value, and repeating
        // this on later starts adds nothing new.
        m.set(std::string("video.") + name, on ? "true" : "false");
    }
}

} // namespace

void set_legacy_mod_state_reader(LegacyModStateReader reader) { g_read_mod_state = reader; }

bool preserve_legacy_player_settings(const std::filesystem::path& settings_path, std::string* error,
                                     const std::filesystem::path& game_config_path) {
    const auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    try {
        toml::value doc = path_exists(settings_path) ? parse_toml_file(settings_path)
                                                     : toml::value(toml::table{});
        bool already_migrated = false;
        if (doc.contains("legacy_builtin_settings_migrated")) {
            const toml::value& marker = doc.at("legacy_builtin_settings_migrated");
            // A marker that is not a boolean, or is false, counts as not migrated.
            already_migrated = marker.is_boolean() && marker.as_boolean();
        }
        // Once migrated, just the PGXP baseline can still apply, and it needs the game's
        // configuration file.
        if (already_migrated && game_config_path.empty()) return true;

        const std::filesystem::path mods_root = settings_path.parent_path() / "mods";
        ModSelections saved;
        std::string why;
        if (g_read_mod_state != nullptr && !g_read_mod_state(mods_root, &saved, &why)) return fail(why);
        // No marker is written here, so selections that turn up later are still carried over at
        // the next start.
        if (saved.empty()) return true;

        Migration m(doc, saved);
        bool baseline = false;
        // This lookup also sets m.found, so a saved PGXP selection alone is enough to get the
        // marker written on the first run.
        if (const auto pgxp = m.selection("psx.enhancement.pgxp", "pgxp"))
            baseline = pgxp->enabled.has_value() && !*pgxp->enabled;
        else if (!game_config_path.empty())
            baseline = state_says_pgxp_off(mods_root / "state.toml");
        // The baseline needs PGXP off or unselected and translate_packages writes the PGXP keys
        // just when it is on, so the two do not compete for them.
        if (baseline && !game_config_path.empty()) apply_pgxp_baseline(m, game_config_path);

        if (!already_migrated) m.translate_packages();

        // On the first run, finding a selection is reason enough to write, since the marker must
        // be recorded. Later runs write just when the baseline added a key, which avoids rewriting
        // the file at every start.
        const bool write = already_migrated ? m.changed : (m.changed || m.found);
        if (!write) return true;

        doc.as_table()["legacy_builtin_settings_migrated"] = toml::value(true);
        std::ostringstream text;
        text << doc;
        const std::string out = text.str();
        const std::string target = utf8_path(settings_path);
        // The document is serialised in full beforehand because the writer is given the final size
        // here.
        HolvanAtomicFile* file = holvan_atomic_file_begin_update(target.c_str(), out.size());
        if (file == nullptr || holvan_atomic_file_write(file, out.data(), out.size()) != 1) {
            holvan_atomic_file_abort(file);
            return fail("cannot write preserved player settings");
        }
        // Cleared so that the number in the message below cannot be left over from an earlier
        // call.
        errno = 0;
        if (holvan_atomic_file_commit(file) != 1)
            return fail(fmt::format("cannot publish preserved player settings ({}{})",
                                    kPlatformSystemErrorWord, errno));
        return true;
    } catch (const std::exception& e) {
        // Parse errors, failed lookups and wrong TOML types end here as an ordinary false result,
        // so start-up can go on.
        return fail(e.what());
    }
}

} // namespace VessikV4
