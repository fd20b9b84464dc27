// display_controls.cpp — the display rows of display_controls.h.
#include "launcher/ui/display_controls.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/shader_presets.h"

namespace {

// Looks a caption up by its English text, so rewording a caption in this code also changes the key
// its translation is found under.
const char* tr(const char* t) { return launcher_i18n_text(t); }

// Pairs a stored setting value with its English caption; table order is menu order. The window
// scale and run-ahead tables are also indexed by arithmetic on the value, so they must stay
// ascending without gaps. The VSync table begins with value 2 and is searched by value instead.
struct Choice {
    int value;
    const char* label;
};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
constexpr Choice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

// Gives the pixel width of the longest caption, so a combo box sized from it keeps its width
// whichever entry is selected. The translate flag has to match the way the caller draws the
// entries, or the wrong strings are measured.
template <size_t N>
float widest(const Choice (&list)[N], bool translate) {
    float w = 0;
    for (const Choice& c : list) w = std::max(w, ImGui::CalcTextSize(translate ? tr(c.label) : c.label).x);
    return w;
}

// Acts on the last submitted item, so it must directly follow the control it explains. The lines
// are drawn as given, which leaves translation to the caller, and an empty string makes a blank
// line. Greyed-out controls need AllowWhenDisabled in the flags, because ImGui otherwise reports
// them as not hovered.
void tooltip_lines(std::initializer_list<const char*> lines, ImGuiHoveredFlags flags = 0) {
    if (!ImGui::IsItemHovered(flags)) return;
    ImGui::BeginTooltip();
    for (const char* l : lines) ImGui::TextUnformatted(l);
    ImGui::EndTooltip();
}

// The text goes through a "%s" format, so a percent sign in a note or a mod name is printed and
// not read as a format specifier.
void muted_wrapped(const LauncherTheme& th, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// A label and a button that steps the value through the model's cycle.
bool cycle_row(LauncherModel* m, const LauncherTheme& th, const char* label, LauncherCycleFn cycle,
               LauncherLabelFn caption, bool translate = true) {
    // Measured over the captions of the whole cycle, not just the current one, so the button keeps
    // its size while the user steps through the values.
    const float w = settings_cycle_w(m, label, th, cycle, caption);
    row_label_right(label, th, w);
    // ImGui derives a button's ID from its text, and here the text is the current value. Scoping
    // by the row label keeps two rows that both read "Off" from sharing an ID.
    ImGui::PushID(label);
    const char* text = caption(m);
    const bool pressed = ImGui::Button(translate ? tr(text) : text, ImVec2(w, 30));
    launcher_debug_note_item(label);
    ImGui::PopID();
    // The caption was fetched before the step, so the button shows the new value from the next
    // frame on.
    if (pressed) cycle(m);
    return pressed;
}

// The checkbox flips a by-value copy of the state. The return value means "clicked", not "now on",
// and the caller has to change the setting itself; otherwise the box falls back to its old state
// on the next frame.
bool check_row(const LauncherTheme& th, const char* label, bool on, const char* id = nullptr) {
    row_label_right(label, th, ImGui::GetFrameHeight());
    ImGui::PushID(label);
    const bool pressed = ImGui::Checkbox(id ? id : "##on", &on);
    launcher_debug_note_item(label);
    ImGui::PopID();
    return pressed;
}

// Chooses between full_layout and short_layout. The listed offers have rows in full_layout alone,
// while VSync, run-ahead, HD textures and the others missing here are drawn by both. A new row
// added just to full_layout needs its flag here, or a host offering nothing else would never show
// it.
bool anything_offered(const LauncherModel* m) {
    return m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
           m->automatic_quality_offered || m->antialias_offered || m->texture_filter_offered ||
           m->screen_kind_offered || m->scanlines_offered || m->fmv_filter_offered || m->frame_interp_offered ||
           m->skip_fmv_offered || m->rewind_offered;
}

void row_renderer(LauncherModel* m, const LauncherTheme& th) {
    // A content width of 0 asks for the standard minimum instead of measuring the renderer names.
    // A long name can therefore be cut off in the closed box, which is why the tooltip below
    // repeats it in full.
    const float w = settings_fit_w("Renderer", th, 0, true);
    row_label_right("Renderer", th, w);
    ImGui::SetNextItemWidth(w);
    const bool open = ImGui::BeginCombo("##renderer", tr(launcher_model_renderer_label(m)));
    launcher_debug_note_item("Renderer");
    if (!open) tooltip_lines({tr(launcher_model_renderer_label(m))});
    if (open) {
        for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
            const char* l = launcher_model_renderer_label_at(m, i);
            // Entries without a name are skipped but keep their index. The loop index is the value
            // stored in settings.renderer, so the list must not be renumbered to close the gap.
            if (!l || !*l) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(tr(l), m->settings.renderer == i)) launcher_model_set_renderer(m, i);
            launcher_debug_note_item(l);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Fetched after the list has had its chance to change the renderer, so the note is asked for
    // with the choice made in this frame.
    const char* note = launcher_model_renderer_note(m);
    if (note && *note) muted_wrapped(th, tr(note));
}

void row_internal_resolution(LauncherModel* m, const LauncherTheme& th) {
    const float w = settings_fit_w("Internal resolution", th, 0, true);
    row_label_right("Internal resolution", th, w);
    ImGui::SetNextItemWidth(w);
    const int at = launcher_model_internal_resolution_index(m);
    const bool open = ImGui::BeginCombo("##internal_resolution", tr(launcher_model_internal_resolution_label(m)));
    launcher_debug_note_item("Internal resolution");
    // While the list is open, the code between BeginCombo and EndCombo runs inside the popup, so
    // the help text is limited to the closed box.
    if (!open)
        tooltip_lines({tr("Renders the game at this height, not an upscale."),
                       tr("Cost grows with the square of the scale."),
                       tr("Match display uses your monitor's full resolution."), tr("Applies when the game starts."),
                       tr("Auto renders at your monitor's resolution and steps down"),
                       tr("when the game would miss frames, then back up."),
                       tr("Netplay: your view only; other players are unaffected.")});
    if (open) {
        for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i) {
            const char* l = launcher_model_internal_resolution_label_at(m, i);
            ImGui::PushID(i);
            // Unlike the renderer list, an entry with a null label stays in the menu as a blank
            // line. The PushID above still gives it an ID of its own.
            if (ImGui::Selectable(tr(l ? l : ""), i == at)) launcher_model_set_internal_resolution(m, i);
            launcher_debug_note_item(l ? l : "");
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    const char* note = launcher_model_internal_resolution_note(m);
    if (note && *note) muted_wrapped(th, tr(note));
}

void row_vsync(LauncherModel* m, const LauncherTheme& th) {
    const bool vrr = m->vrr_offered != 0;
    const float w = settings_fit_w("VSync", th, widest(kVsyncChoices, true), true);
    row_label_right("VSync", th, w);
    ImGui::SetNextItemWidth(w);
    // Found by search because the values do not follow table order: a stored 2 gives "Off" and 3
    // gives "Adaptive". A value outside the table leaves the box blank.
    const char* caption = "";
    for (const Choice& c : kVsyncChoices)
        if (c.value == m->settings.vsync) caption = c.label;
    const bool open = ImGui::BeginCombo("##vsync", tr(caption));
    launcher_debug_note_item("VSync");
    if (!open)
        tooltip_lines({"VRR: software-paced presentation for variable-refresh displays.",
                       "On: the swap waits for the panel \u2014 no tearing.",
                       "Off: swap immediately \u2014 lowest display latency, may tear.",
                       "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.", "",
                       "The runtime still paces frames to the console's own rate either way, so Off does not run "
                       "the game fast."});
    if (open) {
        for (const Choice& c : kVsyncChoices) {
            // VRR is left out of the menu when the host does not offer it. A stored 4 still shows
            // "VRR" in the closed box, since the caption search above covers the full table.
            if (c.value == 4 && !vrr) continue;
            if (ImGui::Selectable(tr(c.label), m->settings.vsync == c.value)) launcher_model_set_vsync(m, c.value);
            launcher_debug_note_item(c.label);
        }
        ImGui::EndCombo();
    }
}

void row_rewind(LauncherModel* m, const LauncherTheme& th) {
    if (check_row(th, "Rewind", m->settings.rewind_enabled != 0)) launcher_model_toggle_rewind_enabled(m);
    tooltip_lines({"Preview earlier moments and continue from one (F8, or Select+R3).",
                   "Turning rewind off clears the stored history."});
    // Read after the checkbox, so the two rows below follow a click in the same frame. Holding it
    // in a constant also keeps BeginDisabled and EndDisabled paired, whatever the rows in between
    // do to the model.
    const bool off = !m->settings.rewind_enabled;
    if (off) ImGui::BeginDisabled();
    cycle_row(m, th, "Rewind buffer", launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label, false);
    tooltip_lines({"How many local rewind snapshots to keep (50 / 100 / 150 / 200).",
                   "Keeping more history uses more memory.", "Takes effect on the next launch."});
    cycle_row(m, th, "Rewind interval", launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label,
              false);
    tooltip_lines({"Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).",
                   "Smaller intervals give finer control when choosing a moment.", "Takes effect on the next launch."});
    if (off) ImGui::EndDisabled();
}

void row_hd_textures(LauncherModel* m, const LauncherTheme& th) {
    if (check_row(th, "HD textures", m->settings.hd_pack != 0)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hd_pack_dir;
    const char* name = display_hdpack_name(dir);
    char shown[512];
    // The row shows just the folder name, shortened to the space left beside the checkbox. The
    // width is held at 1 pixel or more for very narrow panels, and the hover text below gives the
    // full path.
    elide_left(*name ? name : tr("(none selected)"), std::max(1.0f, ImGui::GetContentRegionAvail().x), shown,
               sizeof shown);
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", shown);
    if (*name && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void row_scanlines(LauncherModel* m, const LauncherTheme& th) {
    if (check_row(th, "Scanlines", m->settings.scanlines != 0)) launcher_model_toggle_scanlines(m);
    tooltip_lines({"Darkens the gaps between display lines for a CRT look.",
                   "Applied at the console's own scanline pitch; cleanest when the",
                   "window is at least twice the console's line count tall."});
    // The strength slider exists only while scanlines are on. The setting is tested after the
    // checkbox, so the slider can appear or vanish in the frame of the click.
    if (!m->settings.scanlines) return;
    row_label_right("Scanline strength", th, 150);
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150);
    // AlwaysClamp also holds values typed with Ctrl+click to 1..100. Zero cannot be reached with
    // the slider; switching the effect off is the checkbox's job.
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_scanline_strength_pct(m, pct);
    launcher_debug_note_item("Scanline strength");
}

// Draws at most one filter row, in order of preference: the scaling filter, then texture
// filtering, then the plain linear checkbox. The hides_linear_filter flag matters only when
// neither of the first two is offered.
void row_filters(LauncherModel* m, const LauncherTheme& th) {
    if (m->sharp_scaling_offered)
        cycle_row(m, th, "Scaling filter", launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label);
    else if (m->texture_filter_offered)
        cycle_row(m, th, "Texture filtering", launcher_model_toggle_texture_filter,
                  launcher_model_texture_filter_label);
    else if (!m->hides_linear_filter && check_row(th, "Linear filtering", m->settings.linear_filtering != 0))
        launcher_model_toggle_filter(m);
}

void row_fmv(LauncherModel* m, const LauncherTheme& th) {
    // With antialiasing offered but set to 0, the row turns into a greyed button with a fixed
    // caption. The stored FMV filter is not touched, so the user's choice returns once
    // antialiasing is on. display_fmv_caption tests the same condition and has to change together
    // with this one.
    const bool locked = m->antialias_offered && m->settings.anti_aliasing == 0;
    if (!locked) {
        cycle_row(m, th, "FMV filtering", launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label);
        return;
    }
    // Uses the same measurement as the unlocked row, so the button does not change size when
    // antialiasing is switched.
    const float w = settings_cycle_w(m, "FMV filtering", th, launcher_model_cycle_fmv_filter,
                                     launcher_model_fmv_filter_label);
    row_label_right("FMV filtering", th, w);
    ImGui::BeginDisabled();
    ImGui::Button(display_fmv_caption(m), ImVec2(w, 30));
    launcher_debug_note_item("FMV filtering");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Antialiasing is off, so video is presented with hard pixels.");
}

void row_interp(LauncherModel* m, const LauncherTheme& th) {
    if (check_row(th, "Frame interpolation", m->settings.frame_interpolation != 0))
        launcher_model_toggle_frame_interp(m);
    // Tested after the toggle above, so the target row can appear in the same frame in which
    // interpolation is switched on.
    if (m->settings.frame_interpolation)
        cycle_row(m, th, "Presentation target", launcher_model_cycle_interp_fps, launcher_model_interp_fps_label);
}

// These four give model calls the plain form that cycle_row takes as its LauncherCycleFn argument.
void cycle_window_size(LauncherModel* m) { launcher_model_cycle_window_size(m); }
void cycle_supersampling(LauncherModel* m) { launcher_model_cycle_supersampling(m); }
void cycle_aa(LauncherModel* m) { launcher_model_cycle_aa(m); }
void cycle_screen_kind(LauncherModel* m) { launcher_model_cycle_screen_kind(m); }

void full_layout(LauncherModel* m, const LauncherTheme& th) {
    // A reference to the live settings, not a copy: a row further down sees what a row above
    // changed in this frame.
    const HolvanLauncherCSettings& s = m->settings;
    if (m->window_size_offered)
        cycle_row(m, th, "Window size", cycle_window_size, launcher_model_window_size_label, false);
    else
        row_window_scale(m, th);
    // check_row draws the row as a side effect, so the offer has to be tested first. Swapping the
    // operands would show the checkbox on hosts that do not offer the setting. The other one-line
    // rows rely on the same short circuit.
    if (m->integer_scale_offered && check_row(th, "Integer scaling", s.integer_scaling != 0))
        launcher_model_toggle_integer_scale(m);
    if (launcher_model_renderer_offered(m)) row_renderer(m, th);
    draw_render_pipeline_controls(m, th);
    if (m->automatic_quality_offered) {
        if (check_row(th, "Automatic quality", s.automatic_quality != 0)) launcher_model_toggle_automatic_quality(m);
        muted_wrapped(th, tr("When enabled, resolution and SSAA are targets. The game may lower them to keep up. "
                             "Gameplay Graphics settings show the current quality."));
    }
    // A host with a list of resolutions gets the combo box. If that list is empty, or there is
    // none, the internal_resolution_offered flag brings up the supersampling cycle instead, so the
    // two rows never appear together.
    if (launcher_model_internal_resolution_offered(m) && launcher_model_internal_resolution_count(m) > 0) {
        row_internal_resolution(m, th);
    } else if (m->internal_resolution_offered) {
        cycle_row(m, th, "Supersampling", cycle_supersampling, launcher_model_supersampling_label);
        tooltip_lines({"Internal-resolution SSAA.", "Offline: full software/GL supersampling.",
                       "Netplay (OpenGL): present quality via GPU FBO;",
                       "CPU VRAM authority stays at 1x for snaps/digests."});
    }
    row_fullscreen(m, th);
    if (m->display_layout_count > 0)
        cycle_row(m, th, "Screen layout", launcher_model_cycle_display_layout, launcher_model_display_layout_label);
    draw_aspect_row(m, th);
    row_filters(m, th);
    if (m->frame_blend_offered) {
        if (check_row(th, "Frame blending", s.frame_blend != 0)) launcher_model_toggle_frame_blend(m);
        tooltip_lines({"Average each frame with the previous one.", "Steadies alternate-frame flicker transparency",
                       "(thrusters, explosions) as a CRT would; costs a", "little motion ghosting."});
    }
    if (m->antialias_offered) cycle_row(m, th, "Antialiasing", cycle_aa, launcher_model_aa_label);
    if (m->fmv_filter_offered) row_fmv(m, th);
    if (m->affine_filter_offered && check_row(th, "Affine background smoothing", s.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
    draw_shader_row(m, th);
    if (m->screen_kind_offered)
        cycle_row(m, th, "Screen model", cycle_screen_kind, launcher_model_screen_kind_label);
    if (m->scanlines_offered) row_scanlines(m, th);
    // Where a renderer can be chosen, renderer 0 hides interpolation. Where there is no choice,
    // the renderer value is not consulted and the offer alone decides.
    if (m->frame_interp_offered && (!launcher_model_renderer_offered(m) || s.renderer != 0)) row_interp(m, th);
    // The override row reports whether it drew itself, so exactly one VSync row appears when VSync
    // is offered. The normal combo box stays out of reach while a mod forces VSync off.
    if (m->vsync_offered && !draw_vsync_overridden_row(m, th)) row_vsync(m, th);
    if (m->skip_fmv_offered && check_row(th, "Skip FMVs", s.skip_fmv != 0)) launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered) row_rewind(m, th);
    if (m->run_ahead_offered) row_run_ahead(m, th);
    if (m->hdpack_offered) row_hd_textures(m, th);
}

// The layout for hosts that offer nothing listed in anything_offered. Its VSync and HD pack rows
// differ from the full layout: VSync is a checkbox, and the pack folder can be picked in the row.
void short_layout(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCSettings& s = m->settings;
    row_window_scale(m, th);
    draw_render_pipeline_controls(m, th);
    row_fullscreen(m, th);
    if (m->display_layout_count > 0)
        cycle_row(m, th, "Screen layout", launcher_model_cycle_display_layout, launcher_model_display_layout_label);
    draw_aspect_row(m, th);
    if (m->integer_scale_offered && check_row(th, "Integer scaling", s.integer_scaling != 0))
        launcher_model_toggle_integer_scale(m);
    if (m->sharp_scaling_offered)
        cycle_row(m, th, "Scaling filter", launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label);
    else if (!m->hides_linear_filter && check_row(th, "Linear filtering", s.linear_filtering != 0))
        launcher_model_toggle_filter(m);
    if (m->affine_filter_offered && check_row(th, "Affine background smoothing", s.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
    if (m->frame_blend_offered && check_row(th, "Frame blending", s.frame_blend != 0))
        launcher_model_toggle_frame_blend(m);
    if (m->run_ahead_offered) row_run_ahead(m, th);
    if (m->vsync_offered && !draw_vsync_overridden_row(m, th)) {
        // Here VSync has two states, and only 2 counts as off. A stored 3 or 4 therefore shows a
        // ticked box.
        if (check_row(th, "VSync", s.vsync != 2, "##vsync")) launcher_model_toggle_vsync(m);
        tooltip_lines({"On: the swap waits for the panel \u2014 no tearing.",
                       "Off: swap immediately \u2014 lowest display latency, may tear.", "",
                       "The runtime still paces frames to the console's own rate either way, so Off does not run "
                       "the game fast."});
    }
    draw_shader_row(m, th);
    if (m->hdpack_offered) {
        // The reference s is const but views the same settings, so the write goes through m. Any
        // nonzero value becomes 0, and 0 becomes 1.
        if (check_row(th, "HD texture pack", s.hd_pack != 0)) m->settings.hd_pack = s.hd_pack ? 0 : 1;
        ImGui::SameLine();
        // Reserves 78 pixels for the Browse button and 8 for the gap: with 300 pixels left, the
        // path gets 214. The path keeps at least 50 pixels in a narrow window.
        const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - 8);
        char shown[512];
        elide_left(s.hd_pack_dir[0] ? s.hd_pack_dir : tr("(not set)"), room, shown, sizeof shown);
        ImGui::TextColored(hvui_vec4(th.text_muted), "%s", shown);
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78));
        // The callback holds a bare model pointer, so the model has to outlive the folder dialog.
        // A null or empty path leaves the current folder alone, and a path longer than the
        // settings buffer is cut to fit.
        if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
            ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* path) {
                if (path && *path) std::snprintf(m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, "%s", path);
            });
    }
}

}  // namespace

// The forced caption mirrors the lock in row_fmv and ignores the stored filter. Both results are
// already translated, so callers must not translate them again.
const char* display_fmv_caption(const LauncherModel* m) {
    if (m->antialias_offered && m->settings.anti_aliasing == 0) return tr("Nearest");
    return tr(launcher_model_fmv_filter_label(m));
}

const char* display_hdpack_name(const char* dir) {
    if (!dir) return "";
    // The later of the two separators wins, which handles mixed paths: "C:\packs/hd" gives "hd".
    // The result points into dir and lives only as long as that string.
    const char* last = std::max(std::strrchr(dir, '/'), std::strrchr(dir, '\\'));
    return last ? last + 1 : dir;
}

void row_window_scale(LauncherModel* m, const LauncherTheme& th) {
    const bool full = m->settings.fullscreen != 0;
    const int scale = m->settings.window_scale;
    // Values below 2 read as "1x", 2 to 6 index the table at scale - 1 (3 picks the entry at index
    // 2, "3x"), and larger values leave the box blank.
    const char* caption = scale < 2 ? "1x" : scale <= 6 ? kScaleChoices[scale - 1].label : "";
    const float w = settings_fit_w("Window scale", th, widest(kScaleChoices, false), true);
    row_label_right("Window scale", th, w);
    if (full) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(w);
    // The setter at the end of this function runs on every draw, not just after a pick. An unset
    // scale of 0 is therefore written back as 1, while a stored 9 is passed on unchanged.
    int chosen = std::max(1, scale);
    if (ImGui::BeginCombo("##window_scale", caption)) {
        for (const Choice& c : kScaleChoices) {
            if (ImGui::Selectable(c.label, c.value == scale)) chosen = c.value;
            launcher_debug_note_item(c.label);
        }
        ImGui::EndCombo();
    }
    launcher_debug_note_item("Window scale");
    if (full) ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Window scale applies to windowed mode only."));
    launcher_model_set_scale(m, chosen);
}

// Also the single built-in row drawn for PS2 hosts. Unlike window scale and run-ahead, it calls
// the model only when an entry is clicked.
void row_fullscreen(LauncherModel* m, const LauncherTheme& th) {
    const float w = settings_fit_w("Fullscreen", th, widest(kFullscreenChoices, true), true);
    row_label_right("Fullscreen", th, w);
    ImGui::SetNextItemWidth(w);
    const bool open = ImGui::BeginCombo("##fullscreen", tr(launcher_model_fullscreen_label(m)));
    launcher_debug_note_item("Fullscreen");
    if (open) {
        for (const Choice& c : kFullscreenChoices) {
            if (ImGui::Selectable(tr(c.label), m->settings.fullscreen == c.value))
                launcher_model_set_fullscreen(m, c.value);
            launcher_debug_note_item(c.label);
        }
        ImGui::EndCombo();
    }
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& th) {
    const int n = m->settings.run_ahead;
    // The depth indexes the table directly, so 2 gives "2 frames". The range test keeps a stray
    // value from a settings file out of the array and shows a blank box instead.
    const char* caption = n >= 0 && n <= 4 ? kRunAheadChoices[n].label : "";
    const float w = settings_fit_w("Run-ahead", th, widest(kRunAheadChoices, false), true);
    row_label_right("Run-ahead", th, w);
    ImGui::SetNextItemWidth(w);
    int chosen = n;
    const bool open = ImGui::BeginCombo("##run_ahead", caption);
    launcher_debug_note_item("Run-ahead");
    if (!open)
        tooltip_lines({"Emulate ahead and show a frame from the future, so",
                       "the game's own input lag is hidden. Each frame of depth",
                       "costs one extra emulated frame -- start at 1.", "",
                       "Local only: the runtime turns it off during netplay,",
                       "where a peer's input cannot be predicted."});
    if (open) {
        for (const Choice& c : kRunAheadChoices) {
            if (ImGui::Selectable(c.label, c.value == n)) chosen = c.value;
            launcher_debug_note_item(c.label);
        }
        ImGui::EndCombo();
    }
    // Runs on every draw; without a pick it passes back the depth that was read at the top.
    launcher_model_set_run_ahead(m, chosen);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& th) {
    // The row needs either named view modes, meaning both labels and a positive count, or at least
    // one aspect flag. With neither there is nothing to cycle through.
    if (!(m->view_mode_labels && m->view_mode_count > 0) && !m->aspect_flags) return;
    const char* label = "Aspect ratio";
    const float w = settings_cycle_w(m, label, th, launcher_model_cycle_aspect, launcher_model_aspect_label);
    row_label_right(label, th, w);
    // The part after "###" alone forms the button's ID, so the ID stays the same while the caption
    // changes with each step. The caption goes into a std::string and must not be null.
    if (ImGui::Button((std::string(launcher_model_aspect_label(m)) + "###aspect_ratio").c_str(), ImVec2(w, 30)))
        launcher_model_cycle_aspect(m);
    launcher_debug_note_item(label);
}

void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme& th) {
    if (!launcher_model_render_pipeline_offered(m)) return;
    // Three switches held as 0 or 1: index 0 is the render thread, 1 the present thread and 2
    // smooth motion. They are written directly into the settings, with no model setter in between.
    int32_t* rp = m->settings.render_pipeline;
    if (check_row(th, "Render thread", rp[0] != 0)) rp[0] = rp[0] ? 0 : 1;
    tooltip_lines({"Draws on a separate thread so the game keeps running while a frame renders.",
                   "Turn off if you see stutter or glitches. Applies at next launch."});
    // Asked after the render thread checkbox, so a click there can already affect the two
    // dependent rows below. Greying them out keeps their stored values, and their tooltips pass
    // AllowWhenDisabled so the reason can still be read.
    const bool children = launcher_model_render_pipeline_children_enabled(m) != 0;
    if (!children) ImGui::BeginDisabled();
    if (check_row(th, "Present thread", rp[1] != 0)) rp[1] = rp[1] ? 0 : 1;
    tooltip_lines({"Shows finished frames from another thread so waiting for the display never stalls drawing.",
                   "Needs Render thread. Applies at next launch."},
                  ImGuiHoveredFlags_AllowWhenDisabled);
    if (!m->hides_smooth_motion) {
        if (check_row(th, "Smooth motion", rp[2] != 0, "##frame_generation")) rp[2] = rp[2] ? 0 : 1;
        tooltip_lines({"Adds extra in-between frames up to your display's refresh rate, made from the camera.",
                       "Adds up to one frame of delay. Needs Render thread. Applies at next launch."},
                      ImGuiHoveredFlags_AllowWhenDisabled);
    }
    if (!children) ImGui::EndDisabled();
}

// Leaves the stored VSync choice alone and only displays "Off", so the user's setting is back once
// no mod forces it. The box is as wide as the one in row_vsync, which keeps the row from jumping
// between the two forms.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& th) {
    const char* by = launcher_model_vsync_forced_off_by(m);
    if (!by || !*by) return false;
    const float w = settings_fit_w("VSync", th, widest(kVsyncChoices, true), true);
    row_label_right("VSync", th, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    // A disabled combo box does not open by clicking, but ImGui requires EndCombo whenever
    // BeginCombo returns true.
    if (ImGui::BeginCombo("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    std::string why = std::string(tr("Off while this mod is on:")) + " " + by;
    muted_wrapped(th, why.c_str());
    return true;
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    eyebrow_tracked(tr("DISPLAY"));
    if (g_psx_compact_settings) {
        // The packaged resolution group stands in only when the model has no resolution list of
        // its own, so the setting is not shown twice.
        if (launcher_model_internal_resolution_count(m) <= 0)
            psx_package_group(m, "psx.enhancement.internal-resolution");
        psx_runtime_rows(m, "display", "Picture", nullptr, true);
        HolvanLauncherCModFeature pgxp;
        // Only the found-or-not result of the lookup counts here; the feature it fills in is not
        // read. The separate group is drawn when the settings package has no such entry.
        if (!psx_feature(m, kPsxSettingsPackage, "pgxp", pgxp)) psx_package_group(m, "psx.enhancement.pgxp");
    }
    // PS2 hosts stop after the fullscreen row, so none of the offer flags are looked at for them.
    if (is_ps2_host(m)) {
        row_fullscreen(m, th);
        return;
    }
    if (anything_offered(m)) full_layout(m, th);
    else short_layout(m, th);
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    if (begin_container("disp", ImVec2(0, 0), true, 0)) draw_display_controls(m, *th);
    // Stands outside the if on purpose: begin_container has to be matched by end_container even
    // when it returns false.
    end_container();
}
