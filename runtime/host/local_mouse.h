// local_mouse.h — the local mouse policy: a game module may let the player drive console port 1's
// right stick with the desktop mouse. The player's left click captures the mouse (relative mode);
// Escape, focus loss, a pause, a menu, a state load and many other transitions release it. Events
// reach the module only while it may use the mouse, with plausibility checks on their time stamps
// (at most 250 ms old, never before the last accepted one or before a restart). Main thread only.
#pragma once

#include <cstdint>

#include "vudede_mouse.h"

union SDL_Event;
struct SDL_Window;

namespace psx {

enum MouseControl : int {
    kMouseNone = 0,
    kMouseLeft = 1,
    kMouseMiddle = 2,
    kMouseRight = 3,
    kMouseX1 = 4,
    kMouseX2 = 5,
    kMouseEscape = 6,
    kMouseLeftAlt = 7,
};

// The host's view handed to the policy at each update.
struct LocalMouseHost {
    uint16_t buttons = 0xFFFF;  // port 1's pad word
    uint8_t active = 0, focused = 0, valid = 0, analog = 0, stick_active = 0, start_held = 0, hold_bound = 0;
};

class LocalMousePolicy {
  public:
    void* user = nullptr;
    bool (*capture)(void* user, bool on) = nullptr;
    void (*suppress)(void* user, int control) = nullptr;
    void (*notice)(void* user, const char* text) = nullptr;

    VUDEdeMousePolicy spec{};
    LocalMouseHost host{};
    uint64_t last_update_ns = 0, last_event_ns = 0, horizon_ns = 0;
    bool updated = false, has_last_event = false, captured = false, hold_down = false, hold_latched = false,
         left_down = false, click_pending = false, hold_active = false, bound_notice_shown = false,
         failed_notice_shown = false, persistent = false, across_transitions = false, suspended = false;

    bool installed() const { return spec.event != nullptr; }
    bool install(const VUDEdeMousePolicy* record);
    void clear();
    bool persistent_capture(bool on);
    bool capture_across_transitions(bool on);
    void dispatch(uint32_t kind, uint64_t t, double x, double y);
    void reset();  // release
    int hold_control() const;
    bool allowed() const;
    bool capture_allowed() const;
    void suspend();
    void update(uint64_t now, const LocalMouseHost& view);
    bool valid_time(uint64_t t, uint64_t now);
    bool control(uint64_t t, uint64_t now, int control, bool down, bool repeat);
    void sync_left(uint64_t now, bool left_physically_down);
    void motion(uint64_t t, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t* right_x, uint8_t* right_y);
    bool wheel(uint64_t t, uint64_t now, double x, double y);

  private:
    bool keep() const { return persistent && across_transitions; }
    bool fresh_no_release(uint64_t t, uint64_t now) const;
    void resume(uint64_t now);
    void fallback();
    bool gap_ = false;
};

}  // namespace psx

extern "C" {

// Mod interface: 1 accepted, 0 refused (with one "vessik: " line for a refused policy).
int psx_mod_set_local_mouse_policy(const VUDEdeMousePolicy* policy);
int psx_mod_set_local_mouse_persistent_capture(uint32_t on);
int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on);

bool psx_local_mouse_installed(void);
void psx_local_mouse_clear(void);
void psx_local_mouse_reset(void);
void psx_local_mouse_begin(SDL_Window* window, bool live);
bool psx_local_mouse_event(const SDL_Event* event);
void psx_local_mouse_pad(bool valid, bool analog, uint16_t buttons, uint8_t* right_x, uint8_t* right_y);
bool local_mouse_live(int input_override);
// The frame's start of the policy: live unless a capture runs or a player uses the console mouse.
void local_mouse_frame_begin(int input_override);

}  // extern "C"

// The process-wide policy (tests drive it on their own clock).
psx::LocalMousePolicy& local_mouse_policy(void);
