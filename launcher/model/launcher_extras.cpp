// launcher_extras.cpp — the per-system extras of launcher_extras.h.
#include "launcher/model/launcher_extras.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "runtime/platform/file.h"

namespace {

// Presets count as offered only when the provider fills all four preset slots. With no provider,
// or with one slot null, the count below is 0, so the loop in launcher_model_apply_preset never
// runs and its call of `preset_apply` needs no test of its own.
bool has_preset_slots(const HolvanLauncherCModProvider* p) {
    return p && p->preset_count && p->preset_get && p->preset_current && p->preset_apply;
}

}  // namespace

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (!m) return;
    launcher_text_copy(m->settings.audio_device, name ? name : "");
}

// The result points into the model's settings or at a literal, so the caller must not free it, and
// a later launcher_model_set_audio_device changes the text behind it.
const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

int launcher_model_preset_count(const LauncherModel* m) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!has_preset_slots(p)) return 0;
    const int n = p->preset_count(p->user_data);
    // A count out of range is dropped whole, not clamped: 64 gives 64 presets, while 65, 0 or -1
    // give none.
    return n >= 1 && n <= 64 ? n : 0;
}

int launcher_model_preset_get(const LauncherModel* m, int index, HolvanLauncherCModPreset* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->preset_get || !p->preset_get(p->user_data, index, out)) {
        // The provider may have written part of the record before it reported failure, so the
        // record is zeroed again and a caller that ignores the result still sees an empty preset.
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    // The provider's texts are cut to their fields whatever it wrote.
    out->id[sizeof out->id - 1] = '\0';
    out->label[sizeof out->label - 1] = '\0';
    out->description[sizeof out->description - 1] = '\0';
    return 1;
}

// Searches the provider's list for the id and lets the provider write the preset into the model's
// settings. The first match decides: when applying it fails, a later preset with the same id is
// not tried.
int launcher_model_apply_preset(LauncherModel* m, const char* id) {
    if (!m || !id) return 0;
    const int n = launcher_model_preset_count(m);
    const HolvanLauncherCModProvider* p = m->mod_provider;
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModPreset preset;
        // A preset the provider cannot deliver is skipped, so one bad index does not end the
        // search.
        if (!launcher_model_preset_get(m, i, &preset) || std::strcmp(preset.id, id) != 0) continue;
        if (p->preset_apply(p->user_data, id, &m->settings)) {
            m->mods_message[0] = '\0';
            return 1;
        }
        // The `error` slot is optional and may return null or an empty text; the fixed sentence
        // stands in for both.
        const char* why = p->error ? p->error(p->user_data) : nullptr;
        launcher_text_copy(m->mods_message, why && *why ? why : "Unable to apply preset");
        return 0;
    }
    return 0;
}

// ---- Attachable devices ----

int launcher_model_set_peripheral(LauncherModel* m, int row, const HolvanLauncherCPeripheralConfig* config) {
    if (!m || !m->peripheral_rows || !m->peripheral_attach || !config) return 0;
    if (row < 0 || row >= m->peripheral_count) return 0;
    HolvanLauncherCPeripheral& r = m->peripheral_rows[row];
    // The length is bounded by the field. A value equal to the field size means no terminator was
    // found inside it, and the choice is refused. An empty image passes only when the chosen
    // option does not need one.
    const size_t image_len = launcher_text_len(config->image, sizeof config->image);
    const bool valid = r.options && r.option_count > 0 && config->option >= 0 && config->option < r.option_count &&
                       image_len < sizeof config->image &&
                       (!r.options[config->option].needs_image || image_len > 0);
    if (!valid) {
        launcher_text_copy(r.error, "Select a valid device and image first.");
        return 0;
    }
    // Emptied before the host call, so that a text found in it afterwards comes from this attempt
    // and not from an earlier one.
    r.error[0] = '\0';
    if (!m->peripheral_attach(m->peripheral_user, row, config, r.error, int(sizeof r.error))) {
        r.error[sizeof r.error - 1] = '\0';
        if (!r.error[0]) launcher_text_copy(r.error, "The device could not be attached.");
        return 0;
    }
    // The row takes the choice only after the host has accepted it; a refused attempt therefore
    // keeps the previous config and attached flag.
    r.config = *config;
    r.attached = 1;
    return 1;
}

// One unattached row is enough to block. A model without rows, or with a count of zero, blocks
// nothing.
bool launcher_model_peripherals_block_launch(const LauncherModel* m) {
    if (!m || !m->peripheral_rows) return false;
    for (int i = 0; i < m->peripheral_count; ++i)
        if (!m->peripheral_rows[i].attached) return true;
    return false;
}

// ---- The native save ----

int64_t launcher_native_save_size(const char* path) {
    // Only a regular file is a save (a folder would open for reading here).
    if (launcher_text_empty(path) || platform_file_probe_read(path) != 0) return -1;
    const int fd = platform_file_open_read(path);
    if (fd < 0) return -1;
    uint64_t size = 0;
    const bool ok = platform_file_size(fd, &size);
    platform_file_close(fd);
    // Negative values are kept for failure, so a size that does not fit the signed result is
    // reported as -1 and never wraps into a misleading number. An empty file still gives 0.
    return ok && size <= uint64_t(INT64_MAX) ? int64_t(size) : -1;
}

// The host's call wins over the fixed path and receives the current medium, so its answer can
// change with the selection. The answer may be null or empty, which the import and clear functions
// below test for.
const char* launcher_model_native_save_path(const LauncherModel* m) {
    if (!m) return nullptr;
    if (m->native_save_path_call) return m->native_save_path_call(m->native_save_user, m->media_path);
    return m->native_save_path;
}

// Only asks whether a call or a fixed path exists and does not run the call, so a true result does
// not promise that a path comes back.
bool launcher_model_native_save_offered(const LauncherModel* m) {
    return m && (m->native_save_path_call || !launcher_text_empty(m->native_save_path));
}

void launcher_model_import_sram(LauncherModel* m, const char* source) {
    if (!m) return;
    const char* target = launcher_model_native_save_path(m);
    if (launcher_text_empty(target) || launcher_text_empty(source)) return;
    // Importing the save onto itself would have nothing to change, so equal path texts end here
    // before any file is touched.
    if (std::strcmp(source, target) == 0) {
        launcher_text_copy(m->native_save_message, "That file is already the current save.");
        return;
    }
    const long size = long(launcher_native_save_size(source));
    const size_t expected = m->native_save_size;
    // An expected size of 0 means the host named none, and then any non-empty file passes. With
    // 8192 expected, a file of 8192 bytes passes and one of 8191 is rejected; an unreadable file
    // measures -1 and fails either way.
    if (size > 0 && (expected == 0 || size_t(size) == expected)) {
        if (lm_import_file_atomic(source, target)) {
            std::snprintf(m->native_save_message, sizeof m->native_save_message, "Imported %ld native save bytes.", size);
            std::fprintf(stderr, "[launcher:save-import] imported source=\"%s\" target=\"%s\" bytes=%ld\n", source, target,
                         size);
        } else {
            launcher_text_copy(m->native_save_message, "Could not import the save; the existing save was kept.");
            std::fprintf(stderr, "[launcher:save-import] failed source=\"%s\" target=\"%s\"\n", source, target);
        }
        return;
    }
    // Without an expected size, the only files that get this far measured 0 or -1, which is why
    // the other message can say empty or unreadable.
    if (expected)
        std::snprintf(m->native_save_message, sizeof m->native_save_message,
                      "Save import rejected: %ld bytes; expected %zu native save bytes.", size, expected);
    else
        launcher_text_copy(m->native_save_message, "Save import rejected: the file is empty or unreadable.");
    std::fprintf(stderr, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n", source,
                 target, size, expected);
}

void launcher_model_clear_sram(LauncherModel* m) {
    const char* save = launcher_model_native_save_path(m);
    if (launcher_text_empty(save)) return;
    char bak[600];
    const int n = std::snprintf(bak, sizeof bak, "%s.bak", save);
    // A cut name would point at a different file, so a path that is too long ends the call with
    // the save untouched. The buffer takes a save path of up to 595 bytes plus ".bak" and the
    // terminator.
    if (n < 0 || size_t(n) >= sizeof bak) return;
    const int in = platform_file_open_read(save);
    if (in < 0) return;
    // The copy goes to a temporary file that replaces the backup only once complete, so a failed
    // copy leaves both the save and the previous backup as they were.
    const std::string tmp = std::string(bak) + ".tmp";
    // Clears a temporary file left by an earlier interrupted run, so the create that follows does
    // not meet it.
    platform_file_remove(tmp.c_str());
    const int out = platform_file_create_new(tmp.c_str());
    if (out < 0) {
        platform_file_close(in);
        return;
    }
    // The rename runs only after a full copy, because of the short-circuit. If either step fails,
    // the temporary file is removed and the function returns before the save is deleted.
    if (!lm_copy_open_files(in, out) || !platform_file_rename(tmp.c_str(), bak)) {
        platform_file_remove(tmp.c_str());
        return;
    }
    // Reached only once the backup is in place under its final name; moving this up could lose the
    // only copy of the save.
    platform_file_remove(save);
}

// ---- Per-system options ----

int launcher_model_set_msu1_pack(LauncherModel* m, const char* name) {
    if (!m || !m->msu1_offered || !name || !m->msu1_packs || m->msu1_pack_count <= 0) return 0;
    // The empty name is a valid choice that clears the pack, but it too needs an offer and a
    // non-empty pack list, since the test above comes first.
    if (!*name) {
        m->settings.msu1_pack[0] = '\0';
        return 1;
    }
    for (int i = 0; i < m->msu1_pack_count; ++i) {
        const char* pack = m->msu1_packs[i].name;
        // A listed name that would not fit the settings field is refused instead of cut, because a
        // cut name would no longer match the host's entry.
        if (pack && std::strcmp(pack, name) == 0 && std::strlen(pack) < sizeof m->settings.msu1_pack) {
            launcher_text_copy(m->settings.msu1_pack, pack);
            return 1;
        }
    }
    return 0;
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->msu1_offered) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
    if (m) launcher_text_copy(m->settings.msu1_dir, dir);
}

namespace {

// Stores `text` without the spaces and tabs around it, cut to the field.
template <size_t N>
void store_trimmed(char (&field)[N], const char* text) {
    // Null counts as empty text, which clears the field. As an example, "  94103 \t" is stored as
    // "94103"; blanks inside the text stay.
    if (!text) text = "";
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (blank(*text)) ++text;
    size_t len = std::strlen(text);
    while (len && blank(text[len - 1])) --len;
    // Trimming comes before the cut, so leading blanks do not use up room in the field. One byte
    // is kept for the terminator.
    const size_t n = len < N - 1 ? len : N - 1;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

}  // namespace

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m && m->solar_offered) store_trimmed(m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m && m->solar_offered) store_trimmed(m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int fixed) {
    // Any non-zero argument is stored as 1.
    if (m && m->solar_offered) m->settings.solar_fixed = fixed != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int step) {
    // Values outside the range move to the nearest end: -1 becomes 0 and 12 becomes 8.
    if (m && m->solar_offered) m->settings.solar_step = std::clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int watts) {
    if (m && m->solar_offered) m->settings.solar_full_sun = std::clamp(watts, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->integer_scale_offered) m->settings.integer_scaling = !m->settings.integer_scaling;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->hdpack_offered) m->settings.hd_pack = !m->settings.hd_pack;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
    if (m) launcher_text_copy(m->settings.hd_pack_dir, dir);
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->virtual_stylus_offered; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return m && m->virtual_stylus_offered && m->virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (!launcher_model_virtual_stylus_available(m)) return;
    // Zero and above count as enabled, so a model that starts at 0 goes to -1 on the first toggle
    // and to 1 on the next.
    m->virtual_stylus = m->virtual_stylus >= 0 ? -1 : 1;
}
