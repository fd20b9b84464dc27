// wkrt_widescreen.cpp — the race view widening and the shutter that follows the race.
#include "games/whirlkart/wkrt_widescreen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "games/whirlkart/wkrt_guest.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/host/mod_setters.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_widescreen.h"

namespace {

constexpr const char* kPlugin = "wkrt.widescreen";

// Window sites: the instruction that loads the current viewport record through gp, the word the
// build has there, and the record's gp offset.
struct WindowSite {
    uint32_t site, word, gp_offset;
};
constexpr WindowSite k_sites[wkrt::kBuildCount] = {
    {0x8004B858, 0x8F900F3C, 0xDAC},  // ENG
    {0x8004B908, 0x8F900F40, 0xDB0},  // FRA
    {0x8004B8B0, 0x8F900F24, 0xD94},  // GER
    {0x8004BA5C, 0x8F900F04, 0xD74},  // ITA
    {0x8004BA4C, 0x8F900F08, 0xD78},  // SPA
};

// The race's decided flag and its tick, found through a word of the build's race code.
struct RaceVars {
    uint32_t guard_address, guard_word, flag, tick;
};
constexpr RaceVars k_race_vars[] = {
    {0x8004ECA4, 0x0C013BBB, 0x800BAB0A, 0x800BB2AC},  // FRA
    {0x8004EBF4, 0x0C013B8F, 0x800BAA3E, 0x800BB1E4},  // ENG
    {0x8004EC4C, 0x0C013BA5, 0x800BAA8E, 0x800BB228},  // GER
    {0x8004EDF8, 0x0C013C10, 0x800BAD72, 0x800BB4EC},  // ITA
    {0x8004EDE8, 0x0C013C0C, 0x800BAC7E, 0x800BB400},  // SPA
};

constexpr uint32_t kShutterOpen = 0x10000;
constexpr uint32_t kShutterStep = 3277;  // a twentieth of the way per VBlank
// Ticks after the race was decided during which the view stays wide, then closes over 25 ticks.
constexpr uint32_t kHoldTicks = 295, kCloseTicks = 320;

uint32_t s_vblanks;
bool s_race_seen;
uint32_t s_race_vblank;
uint32_t s_shutter;
bool s_decided;
uint16_t s_decided_tick;
uint32_t s_widened, s_declined;

bool race_on_screen() { return wkrt::race_recent(s_race_seen, s_vblanks, s_race_vblank); }

void set_shutter(uint32_t value) {
    if (value == s_shutter) return;
    s_shutter = value;
    psx_mod_set_widescreen_shutter(value);
}

int race_world_scene(void) { return race_on_screen() || s_shutter != 0 ? 1 : 0; }

void widescreen_activate() {
    char aspect[16];
    psx_mod_current_option_value("aspect", aspect, sizeof aspect);
    psx_mod_set_fixed_display_aspect(16, 9);
    psx_mod_set_world_scene_predicate(race_world_scene);
    psx_mod_set_widescreen_fixed_frame(1);
    s_shutter = 0;
    psx_mod_set_widescreen_shutter(0);
    if (std::strcmp(aspect, "fit") == 0) psx_mod_set_adaptive_display_aspect(0, 0);
    s_race_seen = false;
    s_decided = false;
    s_decided_tick = 0;
    s_widened = s_declined = 0;
}

const WindowSite* site_at(uint32_t pc) {
    for (const WindowSite& s : k_sites)
        if (wkrt::physical(s.site) == wkrt::physical(pc)) return &s;
    return nullptr;
}

void widen_root_window(CPUState* cpu, uint32_t pc) {
    s_race_seen = true;
    s_race_vblank = s_vblanks;
    const int m = psx_mod_widescreen_x_margin(reinterpret_cast<uintptr_t>(cpu), pc, 0, 0);
    if (m < 1) return;
    const WindowSite* site = site_at(pc);
    const uint32_t w = site ? wkrt::window_record(cpu, site->gp_offset) : 0;
    if (w == 0) {
        ++s_declined;
        return;
    }
    wkrt::Viewport v = wkrt::read_viewport(w);
    if (v.x0 != 0 || v.x1 != v.width || v.width < 256 || v.width > 640) {
        ++s_declined;
        return;
    }
    v.x0 = -m;
    v.x1 = v.width + m;
    v.width += 2 * m;
    wkrt::write_viewport(w, v);
    ++s_widened;
}

// The shutter's goal while a race is on screen: open, until the race has been decided for a while.
uint32_t race_shutter_target() {
    const RaceVars* vars = nullptr;
    for (const RaceVars& r : k_race_vars) {
        if (psx_mod_read_word(r.guard_address) == r.guard_word) {
            vars = &r;
            break;
        }
    }
    if (!vars) {
        s_decided = false;
        return kShutterOpen;
    }
    const uint16_t tick = static_cast<uint16_t>(psx_mod_read_half(vars->tick));
    if (psx_mod_read_half(vars->flag) == 0) {
        s_decided = false;
        return kShutterOpen;
    }
    if (!s_decided) {
        s_decided = true;
        s_decided_tick = tick;
        return kShutterOpen;
    }
    const uint32_t d = static_cast<uint16_t>(tick - s_decided_tick);
    if (d <= kHoldTicks) return kShutterOpen;
    if (d < kCloseTicks) return ((kCloseTicks - d) * kShutterOpen) / (kCloseTicks - kHoldTicks);
    return 0;
}

void widescreen_vblank() {
    ++s_vblanks;
    if (!race_on_screen()) {
        s_decided = false;
        set_shutter(s_shutter > kShutterStep ? s_shutter - kShutterStep : 0);
        return;
    }
    const uint32_t target = race_shutter_target();
    // Closing is immediate, opening gradual.
    set_shutter(target < s_shutter ? target : std::min(target, s_shutter + kShutterStep));
}

int widescreen_stats(const char*, char* reply, uint32_t capacity) {
    const int n = std::snprintf(reply, capacity, "{\"widened\":%u,\"declined\":%u,\"margin\":%d,\"race_scene\":%d,\"shutter\":%u}",
                                s_widened, s_declined, psx_mod_widescreen_x_margin(0, 0, 0, 0), race_world_scene(),
                                s_shutter);
    return n > 0 && capacity > 0 ? 1 : 0;
}

[[maybe_unused]] const bool registered = (wkrt_widescreen_register(), true);

}  // namespace

extern "C" int wkrt_widescreen_register(void) {
    int ok = psx_mod_register_activation_plugin(kPlugin, widescreen_activate);
    ok &= psx_mod_register_vblank_plugin(kPlugin, widescreen_vblank);
    for (const WindowSite& s : k_sites) ok &= psx_mod_register_instruction_plugin(kPlugin, s.site, s.word, widen_root_window);
    ok &= psx_mod_register_command("wkrt_widescreen_stats", widescreen_stats);
    return ok;
}
