// launcher_debug.h — the launcher's script driver: LNG_SCRIPT holds commands separated by ';',
// run one per frame by the loop (views, media, Play through the normal button, device choices,
// mod options and resources, binding captures, a save import, custom content, synthetic keys,
// text, clicks and pad input pushed as SDL events, window size, PNG screenshots). Reports go to
// standard error with "[dbg] ". Two additions for tests: "click-item:LABEL" clicks the centre of
// the item of that ImGui label drawn last frame, "wait-item:LABEL" waits until one is drawn at the
// same place two frames running.
//
// At most 64 commands of at most 2,047 characters in all are kept; malformed arguments make a
// command do nothing. After the last command the launcher quits. UI thread only.
#pragma once

struct LauncherModel;
struct LauncherPlatform;

void launcher_debug_init_script(const char* script);
// Keeps the position after a Play (the launcher shown again continues), else reads LNG_SCRIPT.
void launcher_debug_init();
void launcher_debug_set_play_handler(int (*handler)(LauncherModel*));
void launcher_debug_set_netplay_handler(int (*handler)(LauncherModel*, const char*));
bool launcher_debug_active();
void launcher_debug_note_launch();
// While a mod preparation runs, the script goes on over its window (Cancel can be clicked)
// instead of waiting for the announced launch.
void launcher_debug_set_preparing(bool preparing);
// One step after a frame was drawn, before it is presented (the setup wizard not showing).
void launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
// One step without the model (window-only commands); 1 when the launcher must stop.
int launcher_debug_step_pending(LauncherPlatform* p);
// The frame buffer bound for reading as an RGB PNG; 1 written, 0 failed or empty size.
int launcher_capture_png(const char* path, int width, int height);
void synth_key(LauncherPlatform* p, int key);

// Records the last ImGui item under `label` for "click-item:"/"wait-item:" (only while a script
// runs); the loop forgets last frame's items with `launcher_debug_begin_frame`.
void launcher_debug_note_item(const char* label);
void launcher_debug_begin_frame();
// The centre of the last frame's item under `label`; false when none was drawn.
bool launcher_debug_item_center(const char* label, float* x, float* y);
// Its width and height; false when none was drawn.
bool launcher_debug_item_size(const char* label, float* w, float* h);
