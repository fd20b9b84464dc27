// display_controls.h — the launcher's own picture and presentation rows: window size or scale,
// renderer and render threads, internal resolution, fullscreen, aspect, filters, antialiasing,
// screen model and scanlines, frame interpolation, VSync, rewind, run-ahead, shader and HD
// textures. Each row shows only when the host offers what is behind it and edits the launcher
// model (saved with the other launcher settings when the launcher closes or plays). Drawn in the
// PlayStation "Display" card and in the "video" settings panel of other profiles. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_display_controls(LauncherModel* m, const LauncherTheme& th);
void panel_video_draw(LauncherModel* m, const LauncherTheme* th);

void row_window_scale(LauncherModel* m, const LauncherTheme& th);
void row_fullscreen(LauncherModel* m, const LauncherTheme& th);
void row_run_ahead(LauncherModel* m, const LauncherTheme& th);
void draw_aspect_row(LauncherModel* m, const LauncherTheme& th);
void draw_render_pipeline_controls(LauncherModel* m, const LauncherTheme& th);
// Draws the VSync explanation row when an enabled mod forces VSync off; true when drawn.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& th);

// The caption of the FMV filtering button: "Nearest" while antialiasing is offered and off.
const char* display_fmv_caption(const LauncherModel* m);
// The last path component of the HD pack folder, or empty for none (or a trailing separator).
const char* display_hdpack_name(const char* dir);
