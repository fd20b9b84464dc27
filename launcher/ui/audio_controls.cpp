// audio_controls.cpp — the sound rows of audio_controls.h.
#include "launcher/ui/audio_controls.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/capi/launcher_mod_visibility.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/mod_option_editors.h"

namespace {

// Draws the sound and language rows from the launcher model and turns clicks into model calls or
// mod provider writes. The main drawing function lays out the rows from top to bottom and ends
// with the audio buffer rows, which bypass the model's settings and talk to the provider; the
// panel entry point only wraps the same rows in a container. Device names come through one
// replaceable function pointer and are asked for again on each draw, so a device plugged in later
// appears without extra work. Apart from that pointer, the code keeps no state of its own between
// frames.
const char* tr(const char* t) { return launcher_i18n_text(t); }

// Argument 0 in the SDL calls selects playback rather than capture devices. The list stays empty
// while SDL's audio subsystem is not initialised, and also when SDL reports -1 for an unknown
// count, since the loop then never runs.
std::vector<std::string> sdl_devices() {
    std::vector<std::string> names;
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return names;
    const int n = SDL_GetNumAudioDevices(0);
    // A device without a name is skipped, so positions in the result can differ from SDL's
    // indices. Callers must identify a device by name.
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return names;
}

// Never null, because the setter replaces null with the SDL list; audio_output_devices therefore
// calls it without a check.
AudioDeviceSource s_source = sdl_devices;

void cycle_freq(LauncherModel* m) { launcher_model_cycle_freq(m); }

// Searches the provider's features for the low-latency one and draws at most two of its options.
// Draws nothing when any of the four callbacks used here is missing.
void audio_buffer_rows(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !p->feature_set_option) return;
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModFeature f;
        // Cleared for each feature, so a field the provider leaves unset reads as zero instead of
        // the previous feature's value.
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user_data, i, &f)) continue;
        // strcmp gives nonzero for a difference, so the feature is passed over when either id
        // differs or when the mod list would hide it.
        if (std::strcmp(f.package_id, "psx.audio.low-latency") || std::strcmp(f.id, "low-latency-audio") ||
            !launcher_mod_feature_listed(p, &f))
            continue;
        ImGui::PushID("audio_buffer_settings");
        // A locked feature keeps its rows visible but greyed out, both when mods cannot be opened
        // now and when the feature is switched off.
        const bool locked = !launcher_model_can_open_mods(m) || !f.enabled;
        if (locked) ImGui::BeginDisabled();
        for (int k = 0; k < f.option_count; ++k) {
            HolvanLauncherCModOption o;
            std::memset(&o, 0, sizeof o);
            if (!p->feature_option_get(p->user_data, f.package_id, f.id, k, &o)) continue;
            // The slider call takes no range, so the row appears only for an option that declares
            // exactly 20 to 180 in steps of 5. An option with other limits gets no row.
            if (!std::strcmp(o.id, "target_ms") && o.min == 20 && o.max == 180 && o.step == 5) {
                row_label_right("Audio Buffer", th, 150);
                if (o.disabled) ImGui::BeginDisabled();
                int ms = int(mod_integer_value(o.value, INT32_MIN, INT32_MAX));
                ImGui::SetNextItemWidth(150);
                // The provider takes option values as text: a slider at 60 is sent as "60". A
                // refused write is reported through mod_note_error.
                if (draw_audio_buffer_slider("##buffer", &ms) && !o.disabled) {
                    char text[16];
                    std::snprintf(text, sizeof text, "%d", ms);
                    if (!p->feature_set_option(p->user_data, f.package_id, f.id, o.id, text))
                        mod_note_error(m);
                }
                if (o.disabled) ImGui::EndDisabled();
            } else if (!std::strcmp(o.id, "diagnostics")) {
                draw_mod_feature_option(m, f, o);
            }
        }
        if (locked) ImGui::EndDisabled();
        ImGui::TextDisabled("%s", tr("Applies at next game start."));
        ImGui::PopID();
        // Ends the search at the first match, so a duplicate feature would not draw a second set
        // of rows.
        return;
    }
}

}  // namespace

void audio_output_devices_set_source(AudioDeviceSource source) { s_source = source ? source : sdl_devices; }

std::vector<std::string> audio_output_devices() {
    std::vector<std::string> all = s_source(), named;
    for (std::string& s : all)
        if (!s.empty()) named.push_back(std::move(s));
    return named;
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    // A reference into the model, so a setting changed by a click shows up in the rows drawn after
    // it.
    HolvanLauncherCSettings& s = m->settings;
    eyebrow_tracked(tr("AUDIO"));
    if (s.audio_freq > 0 && m->audio_controls_offered) {
        const float w = settings_cycle_w(m, "Sample rate", th, cycle_freq, launcher_model_freq_label);
        row_label_right("Sample rate", th, w);
        // ImGui takes the id only from the part after "###". The button thus stays the same item
        // while its caption changes with the rate or the language.
        if (ImGui::Button((std::string(tr(launcher_model_freq_label(m))) + "###sample_rate").c_str(), ImVec2(w, 30)))
            launcher_model_cycle_freq(m);
        launcher_debug_note_item("Sample rate");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Choose the host audio output sample rate. Game and music speed stay unchanged.");
    }
    row_label_right("Volume", th, 150);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    launcher_debug_note_item("Volume -");
    ImGui::SameLine(0, 6);
    char vol[16];
    std::snprintf(vol, sizeof vol, "%d%s", s.volume, "%");
    const float x = ImGui::GetCursorPosX();
    const float tw = ImGui::CalcTextSize(vol).x;
    // Centres the number in a slot 74 pixels wide: text 30 wide starts (74 - 30) / 2 = 22 pixels
    // in. The lower bound of 0 keeps wider text from sliding back over the minus button.
    ImGui::SetCursorPosX(x + std::max(0.0f, (74 - tw) * 0.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(vol);
    // Placed from the slot's start, not the text's end, so the plus button stays put when 95%
    // becomes 100%.
    ImGui::SameLine(x + 74 + 6);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, +5);
    launcher_debug_note_item("Volume +");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Adjust the game's output volume.");
    ImGui::PopID();

    const std::vector<std::string> devices = audio_output_devices();
    // With no named device the whole row is left out, the system default choice included.
    if (!devices.empty()) {
        row_label("Output device", th);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        const char* caption = tr(launcher_model_audio_device_label(m));
        // The result is kept so that the item is noted whether the list is open or closed;
        // EndCombo may run only after a true result.
        const bool open = ImGui::BeginCombo("##audiodev", caption);
        launcher_debug_note_item("Output device");
        if (open) {
            // An empty stored name stands for the system default, which is set by passing null.
            if (ImGui::Selectable(tr("(system default)"), !s.audio_device[0]))
                launcher_model_set_audio_device(m, nullptr);
            for (size_t i = 0; i < devices.size(); ++i) {
                // Two devices may share a name; the index keeps their ImGui ids apart.
                ImGui::PushID(int(i));
                if (ImGui::Selectable(devices[i].c_str(), devices[i] == s.audio_device))
                    launcher_model_set_audio_device(m, devices[i].c_str());
                launcher_debug_note_item(devices[i].c_str());
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (m->audio_controls_offered) {
        row_label_right("High-quality SPU", th, ImGui::GetFrameHeight());
        // The checkbox edits this local copy; the model changes only through the toggle call.
        bool hq = s.spu_high_quality != 0;
        if (ImGui::Checkbox("##spu_hq", &hq)) launcher_model_toggle_spu_hq(m);
        launcher_debug_note_item("High-quality SPU");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the "
                              "full original mix; other unsupported mixes fall back after verification. No extra "
                              "delay is added.");
    }
    if (m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked(tr("LOCALIZATION"));
        const float w =
            settings_cycle_w(m, "Language", th, launcher_model_cycle_language, launcher_model_language_label);
        row_label_right("Language", th, w);
        if (ImGui::Button((std::string(tr(launcher_model_language_label(m))) + "###language").c_str(), ImVec2(w, 30)))
            launcher_model_cycle_language(m);
        launcher_debug_note_item("Language");
    }
    audio_buffer_rows(m, th);
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    // The container is ended whether or not it was opened visibly; a false result skips only the
    // rows.
    if (begin_container("audio", ImVec2(0, 0), true, 0)) draw_audio_controls(m, *th);
    end_container();
}
