// resolution.h — the session's internal render scale: the game's [video] defaults and the player's
// requests turned into the resolution in force, the render-scale rule (how many times the console's
// native resolution the renderer draws at), the field-of-view scale parser, and the dynamic
// resolution set-up. Resolution values are those of config_values.h. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/gpu/gl/gpu_gl_renderer.h"

// The game's [video] resolution defaults.
struct TitleResolution {
    int internal_res;   // resolution value, 0 none
    int dynres;         // dynamic resolution on by default
    int dynres_min;     // resolution value of the dynamic floor
    int ss_milli;       // supersampling in thousandths (1000 off)
};

extern "C" {

extern int g_video_internal_res, g_video_internal_res_env;
extern int g_video_dynres, g_video_dynres_min, g_video_dynres_min_env;
extern int g_video_ss_milli;
// PSX_AA_MODE: the post antialiasing mode over the player's (0 off, 1 FXAA, 2 high-quality FXAA),
// -1 when unset.
extern int g_video_post_aa_env;
extern bool g_video_mod_supersample_chosen;
extern TitleResolution g_title_resolution;
extern int g_title_scale, g_video_ref_lines, g_video_match_max_lines, g_video_ss_disable_at_lines;
// A mod's internal-resolution request (0: none).
extern int g_mod_internal_resolution_request;

// The render-scale rule: `requested` (a resolution value), reference lines, display lines, the
// maximum scale, supersampling in thousandths, the display-match line cap, the title scale and
// whether a supersample was chosen by the player.
int psx_host_enh_render_scale(int requested, int ref_lines, int display_lines, int max_scale, int ss_milli,
                              int match_max_lines, int title_scale, int ss_chosen);
// The request in force: the environment's, else the mod's, else the session's; "auto" as "display".
int effective_internal_resolution(void);
// Sets the session's resolution state from the game's values and the player's requests.
void session_internal_resolution(void);
// Resolves the request against a display of `display_lines` and stores the scale in g_video_scale.
// `max_scale` is 32 with the OpenGL renderer and 4 with the others; `physical_lines` is the primary
// display's height in physical pixels (0 unknown), for the supersample cut-off.
void apply_internal_resolution(int display_lines, int max_scale, int physical_lines);
// PSX_INTERNAL_RESOLUTION, when set, overrides the session's request (g_video_internal_res_env); a
// value that does not parse is reported on standard error and ignored.
void env_internal_resolution(void);
// PSX_SUPERSAMPLE ("1" to "4", a point and three fraction digits at most counted, an "x" allowed
// after it) into g_video_ss_milli, and PSX_AA_MODE ("off", "fxaa", "fxaa_hq") into
// g_video_post_aa_env; a value that does not parse is reported on standard output and ignored.
void env_supersample_and_post_aa(void);
// PSX_DYNRES_MIN, a resolution name or line count, into g_video_dynres_min_env (reported on
// standard output and ignored when it does not parse, as the other renderer switches of the boot).
void env_dynamic_resolution_min(void);
// The PSX_SUPERSAMPLE rule: true with the factor in thousandths (1000..4000).
bool psx_supersample_parse(const char* text, int* milli);
// The session's render scale once the backend is chosen: the request resolved for the primary
// display (see apply_internal_resolution), limited to the backend's maximum (32x OpenGL, 4x the
// others) and, in netplay, to 1x; the drawing front takes it and g_video_scale becomes the scale
// the front reports, which is the scale its pictures come at.
void apply_session_render_scale(bool netplay);
// The field-of-view scale: a finite number above 0 and at most 8, nothing but space after it.
bool psx_projection_scale_parse(const char* text, double* out);
// Dynamic resolution for the session (dynamic_resolution_host.cpp), set up once the OpenGL context
// exists and again after a live change of the video settings: `gl_active` the OpenGL renderer
// draws, `ceiling` its dynamic-resolution ceiling (gl_renderer_dynamic_resolution_ceiling; 0 or 1
// when the scale is fixed, which is said when dynamic resolution was asked for). Makes both
// controllers with the floor from the settings and prints "vessik: dynamic resolution ...".
void dynres_setup(int gl_active, int ceiling);
// Once per guest VBlank at the end of the frame callback: one sample to the controller in charge
// (frame time, or the render thread's cost while it runs) and its level applied.
void dynres_tick(void);
// Steps the OpenGL renderer to `level` at once and records what the step cost.
void dynres_apply_level(int level);
// The pacer's wait of a frame, in clock ticks, left out of the frame's measured work.
void dynres_note_pacer_wait(uint64_t ticks);
// A hold asked from outside (a state load, the end of a pause or menu): seconds.
void dynres_request_hold(double seconds);
// Whether dynamic resolution is asked for: PSX_DYNRES when set (on unless empty or starting with
// 0), else the session's setting.
int dynres_wanted(void);
// Dynamic resolution's session state.
struct HostDynresState {
    bool active;  // the controllers may move the scale (floor below ceiling, or a forced level)
    bool gl;      // set up on the OpenGL renderer
    int floor, ceiling, forced;
    DynresController frame_controller;
    DynrtController thread_controller;
    uint64_t last_tick;  // clock ticks at the previous tick, 0 before the first
    uint64_t pacer_wait_ticks, pacer_wait_seen, step_ticks;
    HostLedger ledger_seen;
    int window_w, window_h;  // 0 until seen
    bool game_started_seen;
    double pending_hold_s;
    const char* reason;  // why the scale is held, null for none
    int last_step_from, last_step_to;
    double last_step_ms, step_interval_ms;
    bool step_pending;
    std::FILE* trace;  // PSX_DYNRES_TRACE, when open
    bool trace_thread_header;
    double t0;
    bool render_thread_seen;
    uint64_t rt_frames_seen, rt_cost_seen, rt_cpu_seen, rt_gpu_seen, rt_gpu_frames_seen, rt_wait_ns_seen;
    double cpu_ms_sum, gpu_ms_sum;
    uint64_t cpu_n, gpu_n, decisions_seen;
};
extern HostDynresState g_dynres;
// What the tick reads of the world; tests replace it.
struct HostDynresSeam {
    uint64_t (*ticks)(void);
    uint64_t (*freq)(void);
    int (*game_started)(void);
    double (*frame_period_s)(void);
    void (*window_size)(int* w, int* h);
    int (*render_thread_active)(void);
};
extern HostDynresSeam g_dynres_seam;
// The label of a resolution value's preset, or null for a line count that is no preset.
const char* psx_ir_label(int value);

}  // extern "C"
