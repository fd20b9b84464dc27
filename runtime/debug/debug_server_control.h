// debug_server_control.h — the loopback debug server: what the host and the tools call, and the
// reply path and argument readers that every command handler uses. The execution core's own entry
// points (the poll at safe points, the CPU attachment, the trace hooks, the host pad) are in
// debug_server.h.
//
// A socket thread ("psx-dbg-io") accepts one connection at a time on 127.0.0.1, reads one request
// line of at most 8,191 bytes and hands it through the owner mailbox to the emulation thread, which
// runs the named command at its next safe point (`debug_server_poll`) and hands the reply text back.
// Handlers therefore read and change guest state without locks. There is no authentication: the
// server only ever listens on the loopback interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/host_overlay.h"
#include "runtime/debug/debug_server.h"

extern "C" {

// ---- Server control (main thread) ----

// Starts listening on 127.0.0.1:port (port <= 0 keeps the current port, 4370 at first; a port above
// 65535 is refused). Does nothing when already listening.
void debug_server_init(int port);
// Stops the socket thread, closes the sockets and frees the mailbox; safe when nothing started.
void debug_server_shutdown(void);
// Listening flag, port and last start-up error (errno here); each pointer may be null.
void debug_server_get_status(int* listening, unsigned* port, int* last_error);
// Whether the shared client slot holds a socket (the socket thread keeps its own: always 0).
int debug_server_is_connected(void);
// The host's orderly shutdown, run by "quit" before the process ends with code 0.
void debug_server_set_shutdown_callback(void (*fn)(void));
// Milliseconds spent inside reply sends, and replies cut short (budget, send failure or time limit).
uint64_t debug_server_get_tcp_stall_ms(void);
int debug_server_get_tcp_drops(void);

// Runs one request line on the calling thread exactly as the poll runs it, against a reply budget
// of `budget` bytes; the reply (malloc'd, the caller frees it) and its size. 0 while a command runs.
// For tests and tools that drive the command set without a socket.
int debug_server_execute_request(const char* line, uint64_t budget, char** out, size_t* out_size);

// ---- Start policy (debug_server_policy.cpp) ----

// The built-in mod "psx.debug-server" asks with 1; the host resets with 0. Returns the stored flag.
int debug_server_request(int on);
// PSX_DEBUG_SERVER "0" or "1" decides; otherwise the stored request.
int debug_server_requested(void);
// Starts or stops the server to match debug_server_requested (main calls it once the memory cards
// are open, with --debug-port or 0).
void debug_server_apply_request(int port);

// ---- The guest CPU (run control, memory and registers) ----

CPUState* debug_cpu_ptr(void);
// Registers 31 and 29 of the attached CPU, 0 without one.
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);
void debug_server_wait_if_paused(void);
int debug_server_turbo_enabled(void);
// A state load completed (the front end's load notice): a route waiting for a load starts.
void debug_server_note_savestate_loaded(void);

// ---- Input overrides (the frame callback asks each pad-word getter exactly once per frame) ----

// The pad word for this frame (active low, 0xFFFF released) or -1 for none; advances the route and
// counts "press" frames down.
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
// 1 while anything drives pad 1 (word, axes, host layer or a route on port 1).
int debug_server_input_override_active(void);
// 1 and the four axis bytes (left X in the low byte) while the axis override is on.
int debug_server_get_axis_override(uint32_t* axes);
int debug_server_get_pad_type_override(void);
int debug_server_get_pad_connected_override(int port_index);

struct PresentRingRecord;
struct LoadTransitionRecord;
// What the host program offers the input commands (events into its queue, its menu report); the
// host registers it at start-up. Unset members make the commands answer as failed.
struct DebugHostServices {
    int (*push_key)(const char* name, int down, int mods);
    int (*push_button)(const char* name, int down);
    int (*push_mouse)(float x, float y, int wheel);
    int (*toggle_key)(int key_code, char* text, int size);
    void (*menu_host_json)(char* buf, int size);
    int headless;  // no window: no presenter takes a present shot
    // The frame loop's present ring ("present_ring"); unset answers an empty ring.
    uint64_t (*present_ring_total)(void);
    bool (*present_ring_get)(uint64_t seq, PresentRingRecord* out);
    // The frame loop's turbo loads switch and its frame count, and its load-transition ring
    // ("turbo_loads", "load_transitions"); unset reads as off and empty.
    int* turbo_loads_enabled;
    const uint64_t* turbo_loads_frames;
    uint64_t (*load_transition_total)(void);
    bool (*load_transition_get)(uint64_t seq, LoadTransitionRecord* out);
    // The host's audio output ("audio_stats"; the arguments of psx_audio_out_stats) and the
    // turbo audio sink's switch, state and count ("turbo_audio_sink").
    int (*audio_out_stats)(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflow_drops,
                           double* correction, int* legacy, int* host_rate);
    int* turbo_audio_sink_enabled;
    const int* turbo_audio_sink_active;
    const uint64_t* turbo_audio_sink_frames;
    // The host's video configuration, live apply and status fragments (the video and widescreen
    // commands; the host's video_live.h and video_status.h say what each does). Unset members make
    // those commands answer "no video host".
    void (*video_current)(PsxHostVideoSettings* out);
    int (*video_apply_live)(const PsxHostVideoSettings* wanted);
    void (*video_resolution_applied)(int* internal_resolution, int* supersampling, int* live_capable,
                                     int* live_failed);
    void (*video_resolution_info)(int* preset, int* reference_lines, int* requested_scale, int* hidpi_window,
                                  int* window_w, int* window_h, int* drawable_w, int* drawable_h);
    int (*display_timing_json)(char* buf, int size);
    int (*dynres_status_json)(char* buf, int size);
    void (*dynres_summary)(int* on, int* level, int* floor, int* allocated_scale);
    int (*dynres_force)(int scale);
    void (*set_scanlines)(int on, float strength);
    int (*get_scanlines)(float* strength);
    int (*window_size)(int w, int h);
    int (*display_aspect)(int num, int den, int adaptive);
    void (*set_native_wide)(int on);
    int (*get_native_wide)(void);
};
void debug_server_set_host_services(const DebugHostServices* services);
// The cold-boot pad of PSX_DEBUG_INITIAL_PAD_TYPE: the pad type forced from the first frame and a
// neutral pad (all buttons released, the four axes at 0x80), until a client changes it.
void debug_server_force_initial_pad(int pad_type);
int debug_server_host_headless(void);
// The registered services (never null; members unset before the host registers).
const DebugHostServices* debug_server_host_services(void);

// ---- Screenshots ----

// Writes the current frame widened by native-wide to path; null on success (with its size), else
// the refusal's text. Shared with the capture marks.
const char* write_wide_png(const char* path, int* out_width, int* out_height);

// ---- Reply path and argument readers (emulation thread, inside a command) ----

// Appends one line (a line feed is added) to the reply of the running command; 1 when it fitted.
int debug_server_send_line(const char* line);
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// {"id":N,"ok":false,"error":"<text>"} with the text escaped.
void debug_server_send_error(int id, const char* text);

// The integer after "key" (base prefixes, a quoted number accepted, saturating), else `fallback`.
int json_get_int(const char* line, const char* key, int fallback);
// The value after "key" into out (raw up to the closing quote, or a bare token; a bare decimal
// becomes "0x" hex), cut to size - 1; null when the key is absent.
const char* json_get_str_n(const char* line, const char* key, char* out, size_t size);
// Writes `text` as a JSON string body (quotes, backslashes and control bytes escaped), always
// terminated, cut before an escape that would not fit.
void json_escape_string(char* out, size_t capacity, const char* text);
// Appends ["0x%08X",...] to buf at *pos, stopping 16 bytes before the end.
void append_word_array(char* buf, size_t capacity, size_t* pos, const uint32_t* words, size_t count);
// Parses hexadecimal text with an optional 0x, saturating at 0xFFFFFFFF; false without a digit or
// with other characters after the digits.
int debug_parse_hex_u32(const char* text, uint32_t* out);
// A client path is accepted when it is relative without "..", or lies under the working or the
// temporary folder (also without ".."), judged with the links along it followed (a dangling link
// is refused); else the command answers "path refused".
int debug_path_allowed(const char* path);

}  // extern "C"

// The string reader into a buffer whose size the handler chose (16 to 1,024 bytes).
template <size_t N>
inline const char* json_get_str(const char* line, const char* key, char (&out)[N]) {
    return json_get_str_n(line, key, out, N);
}
