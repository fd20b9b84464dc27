// mod_option_editors.h — the editors of mod options: every option the launcher shows (on the
// settings pages, in the mods screens) is drawn by one of these. An option's value is always text;
// an editor shows it in a control and, when the player commits a change, writes the new text
// (at most 127 characters) and reports the change. `draw_mod_feature_option` wraps the editors for
// a feature option and stores the change through the mod provider; a refusal goes to the notice
// line and the control shows the provider's value again the next frame.
//
// Between frames the editors keep only the integer being edited per control, the text being
// edited and the one binding capture of the whole launcher. While `g_psx_compact_settings` is set
// the label goes into a right-aligned label column. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/capi/launcher_mod_capi.h"

struct LauncherModel;
union SDL_Event;

// ---- Value rules (pure) ----
// The option text as a signed decimal: an empty text is 0, text that does not parse (trailing
// characters, out of range) is `min`; the result clamped to min..max.
int64_t mod_integer_value(const char* text, int64_t min, int64_t max);
// Clamped to min..max, then down onto the step grid anchored at `min` (a step below 1 counts as
// 1); exact for every 64-bit range.
int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step);
// The audio buffer slider: its position 0..32 for a value in ms, and the class of a value.
int audio_buffer_position(int ms);
const char* audio_buffer_class(int ms);
// "%d ms - <class>".
std::string audio_buffer_caption(int ms);
// The button text of one binding token ("Right mouse", "Wheel up", a key name, "Add...").
std::string mod_binding_token_label(const std::string& token);
// A binding value split into its three slots ("none" where missing) and joined back, trailing
// "none" slots dropped but the first always kept.
void mod_binding_split(const char* value, std::string slots[3]);
std::string mod_binding_join(const std::string slots[3]);

// ---- Editors ----
// Draws one option of a feature and stores a change through the provider's feature_set_option.
void draw_mod_feature_option(LauncherModel* m, const HolvanLauncherCModFeature& feature,
                             const HolvanLauncherCModOption& option);
// The integer editor; `audio_buffer` draws the 20..180 ms buffer slider for a matching option.
bool draw_mod_integer_option(const HolvanLauncherCModOption& option, char* out, bool audio_buffer);
bool draw_mod_binding_option(const HolvanLauncherCModOption& option, char* out);
bool draw_mod_text_option(LauncherModel* m, const char* package_id, const char* feature_id,
                          const HolvanLauncherCModOption& option, char* out);
// The file browser of a text option marked as a path (nothing when it is not marked).
void hvui_mod_text_browse(const HolvanLauncherCModProvider* provider, const char* package_id, const char* feature_id,
                          const char* option_id, const char* title, LauncherModel* m, const char* pending);
// The audio buffer slider with its reset button; true when `ms` changed (also a reset to 70).
bool draw_audio_buffer_slider(const char* id, int* ms);

// ---- Binding capture ----
// While a binding control captures, the frame loop offers it each SDL event first: a key press
// gives "key:<scancode>" (Escape cancels), a mouse button 1..5 "mouse:<n>", a wheel turn
// "wheel:up"/"wheel:down" when the option allows the wheel; releases are swallowed, and the
// window losing the keyboard focus ends the capture. True when the event was taken.
bool mod_binding_capture_event(const SDL_Event& e);
bool mod_binding_capture_active();
