// launcher_settings.h — the operations behind every row of the launcher's settings pages, the game
// page's media and disc queries, restore-defaults, the view switch and two UI services.
//
// The screens never touch the settings record themselves: each setting has a small family of
// operations (cycle to the next value, toggle, set with a clamp, read a label) that work on the
// model's working copy `settings` and respect the host's offer flags. UI thread only. A null model
// makes a query give its neutral answer (0, -1, the empty text or the stated default label) and a
// command do nothing. Formatted labels live in buffers owned by the model or by this module and
// stay valid until the next call of the same operation.
#pragma once

#include <cstddef>

#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"

const char* launcher_model_user_dir(const LauncherModel* m);
int launcher_model_record_replay_available(const LauncherModel* m);
const char* launcher_model_record_replay_tooltip(const LauncherModel* m);

// ---- Restore defaults and views ----
int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_open_config(LauncherModel* m, int player);
float launcher_model_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin);

using LauncherCycleFn = void (*)(LauncherModel* m);
using LauncherLabelFn = const char* (*)(const LauncherModel* m);
using LauncherLabelEmitFn = void (*)(const char* text, void* user, int length);
// Lists every label of a cycling setting, starting with the current one, on a scratch copy of the
// model (the model itself is not changed); stops when a label comes round again or after 64.
// Returns the number emitted, 0 when an argument is missing. Process-wide scratch: not re-entrant.
int launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelEmitFn emit, void* user);

// ---- Display ----
void launcher_model_cycle_scale(LauncherModel* m);
void launcher_model_set_scale(LauncherModel* m, int n);
void launcher_model_toggle_filter(LauncherModel* m);
void launcher_model_cycle_scaling_filter(LauncherModel* m);
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
void launcher_model_toggle_affine_filter(LauncherModel* m);
void launcher_model_toggle_frame_blend(LauncherModel* m);
void launcher_model_toggle_widescreen(LauncherModel* m);
void launcher_model_toggle_adaptive_view(LauncherModel* m);
void launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);
int launcher_model_aspect_offered(const LauncherModel* m, int kind);
void launcher_model_cycle_aspect(LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
void launcher_model_cycle_display_layout(LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
int launcher_model_ws_cells_delta(LauncherModel* m, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
int launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
void launcher_model_cycle_fullscreen(LauncherModel* m);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_set_fullscreen(LauncherModel* m, int n);
void launcher_model_toggle_fullscreen(LauncherModel* m);
int launcher_model_cycle_screen_kind(LauncherModel* m);
int launcher_model_screen_kind_count(const LauncherModel* m);
const char* launcher_model_screen_kind_name(const LauncherModel* m, int i);
void launcher_model_set_screen_kind(LauncherModel* m, int n);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
void launcher_model_toggle_scanlines(LauncherModel* m);
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int n);
int launcher_model_scanline_strength_pct(const LauncherModel* m);
void launcher_model_set_shader_path(LauncherModel* m, const char* path);
void launcher_model_clear_shader_path(LauncherModel* m);

// ---- Renderer and image quality ----
int launcher_model_renderer_offered(const LauncherModel* m);
int launcher_model_renderer_count(const LauncherModel* m);
const char* launcher_model_renderer_id(const LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i);
const char* launcher_model_renderer_label(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int i);
void launcher_model_set_renderer_id(LauncherModel* m, const char* id);
void launcher_model_toggle_renderer(LauncherModel* m);
void launcher_model_apply_renderer_settings(LauncherModel* m);
int launcher_model_internal_resolution_offered(const LauncherModel* m);
int launcher_model_internal_resolution_count(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i);
int launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
void launcher_model_set_internal_resolution(LauncherModel* m, int i);
void launcher_model_apply_internal_resolution_settings(LauncherModel* m);
int launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
int launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
int launcher_model_normalize_texture_filter(const LauncherModel* m, int value);
void launcher_model_toggle_texture_filter(LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
void launcher_model_cycle_fmv_filter(LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
void launcher_model_toggle_automatic_quality(LauncherModel* m);
int launcher_model_render_pipeline_offered(const LauncherModel* m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* m);
int launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
void launcher_model_set_vsync(LauncherModel* m, int v);
void launcher_model_cycle_vsync(LauncherModel* m);
void launcher_model_toggle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m);

// ---- Audio, gameplay and input ----
int launcher_model_cycle_freq(LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int delta);
void launcher_model_toggle_spu_hq(LauncherModel* m);
int launcher_model_toggle_skip_fmv(LauncherModel* m);
int launcher_model_toggle_turbo_loads(LauncherModel* m);
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
void launcher_model_set_run_ahead(LauncherModel* m, int n);
void launcher_model_toggle_record_replay(LauncherModel* m);
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
int launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);
