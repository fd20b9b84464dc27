// launcher_setup_wizard.h — the first-run setup wizard ("First-run setup": the build toolchain, the
// BIOS, the disc image or images, and the generate step) and the progress modal ("Setup progress")
// shown instead of it while the model's background job runs. Both only read the model and call
// launcher_model_* operations; every file pick of the wizard is embedded, so the built-in browser
// is drawn inside the wizard's window (widened to 720). UI thread only.
#pragma once

#include <string>

#include "launcher/launcher_theme.h"

struct LauncherModel;

// Once per frame after the view router: the wizard, the progress modal or nothing.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* th);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* th);
// True when `needle` occurs in `haystack` ignoring ASCII case; an empty haystack never matches.
bool setup_plat_contains_ci(const char* haystack, const char* needle);
// The progress modal's status line cut to fit two lines of `wrap_width`, "…" added when cut;
// `measure` gives the wrapped height of a text (ImGui's by default).
std::string setup_status_fit(const char* text, float wrap_width, float max_height,
                             float (*measure)(const char* text, float wrap_width) = nullptr);

extern const char* const kDiscPatterns[6];
