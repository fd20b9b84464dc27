// wkrt_zoom.cpp — the race camera distance and the viewport that follows it.
#include "games/whirlkart/wkrt_zoom.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "games/whirlkart/wkrt_guest.h"
#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_widescreen.h"
#include "runtime/netplay/netplay_hooks.h"

namespace {

constexpr const char* kPlugin = "wkrt.zoom";

// One build's projection function with the return address of the race camera's call, and the
// window site (as in the widescreen module).
struct CameraSite {
    const char* build;
    // return_address is where the call returns to, just past the delay slot: the jal sits 8 bytes
    // before it and the argument load 4 bytes before it.
    uint32_t projection, return_address, window_site, word, gp_offset;
};
constexpr CameraSite k_sites[wkrt::kBuildCount] = {
    {"eng", 0x8008613C, 0x800216AC, 0x8004B858, 0x8F900F3C, 0xDAC},
    {"fra", 0x80086200, 0x8002175C, 0x8004B908, 0x8F900F40, 0xDB0},
    {"ger", 0x80086198, 0x80021704, 0x8004B8B0, 0x8F900F24, 0xD94},
    {"ita", 0x8008647C, 0x800218B0, 0x8004BA5C, 0x8F900F04, 0xD74},
    {"spa", 0x8008638C, 0x800218A0, 0x8004BA4C, 0x8F900F08, 0xD78},
};

// ctc2 a0,$26 (H); jr ra; nop; ctc2 a0,$27
constexpr uint32_t k_geom_guard[4] = {0x48C4D000, 0x03E00008, 0x00000000, 0x48C4D800};
constexpr uint32_t kCallArgument = 0x34040100;  // ori a0,zero,0x100: the camera's stock H of 256

// Indexed by s_level, in the same order as k_level_names. A smaller H widens the field: 192 shows
// 256/192, a third more than stock.
constexpr int32_t k_level_h[3] = {256, 192, 320};
constexpr const char* k_level_names[3] = {"normal", "far", "close"};
constexpr int32_t kStockH = 256;
constexpr uint32_t kTransitionSteps = 12;
// The game's pause byte and its pad word (select is bit 0, active low).
constexpr uint32_t kPauseByte = 0x800139F8, kPadHalf = 0x800139FA;

uint32_t s_vblanks;
bool s_race_seen;
uint32_t s_race_vblank;
uint32_t s_level = 1;
int32_t s_h = kStockH;
int32_t s_from = kStockH;
// Equal to kTransitionSteps when no transition is running; a switch sets it to 0.
uint32_t s_step = kTransitionSteps;
bool s_select_held;
uint64_t s_set, s_scaled, s_declined, s_switches;

bool race_on_screen() { return wkrt::race_recent(s_race_seen, s_vblanks, s_race_vblank); }

void zoom_activate() {
    char start[16];
    psx_mod_current_option_value("start", start, sizeof start);
    s_level = std::strcmp(start, "normal") == 0 ? 0 : std::strcmp(start, "close") == 0 ? 2 : 1;
    s_step = kTransitionSteps;
    // Starting as held means a button already down at activation does not switch levels until it
    // has been seen released.
    s_select_held = true;
    s_race_seen = false;
    // Both ends start at the chosen level, so the first race frame shows it without a transition.
    s_from = s_h = k_level_h[s_level];
    s_set = s_scaled = s_declined = s_switches = 0;
}

void zoom_vblank() { ++s_vblanks; }

// Encodes the MIPS call: for target 0x8008613C the word is 0x0C02184F.
constexpr uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

// The race camera's call passes the stock H: that call alone gets the level's distance.
int wrap_geom(CPUState* cpu) {
    // Other callers may pass 256 as well, so this is only a cheap first filter; the return address
    // and the code around it decide.
    if ((cpu->gpr[4] & 0xFFFF) == static_cast<uint32_t>(kStockH) && s_h != kStockH && race_on_screen() &&
        !psx_netplay_active()) {
        const uint32_t ra = cpu->gpr[31];
        for (const CameraSite& s : k_sites) {
            if (wkrt::physical(ra) != wkrt::physical(s.return_address)) continue;
            // The two words before the return address must be this build's camera call, so other
            // code loaded at that address keeps its own H.
            if (psx_mod_read_word(ra - 4) == kCallArgument && psx_mod_read_word(ra - 8) == jal(s.projection)) {
                cpu->gpr[4] = static_cast<uint32_t>(s_h);
                ++s_set;
            }
            break;
        }
    }
    // Reached on every path, with a0 either replaced or untouched, so the game's function still
    // does the register write.
    func_override_call_original(cpu);
    return 1;
}

// Acts on the press edge: s_select_held blocks repeats until a release is seen. While paused it
// returns early and leaves that latch as it was.
void follow_select_button() {
    if (psx_mod_read_byte(kPauseByte) != 0) return;
    const bool up = (psx_mod_read_half(kPadHalf) & 1) != 0;
    if (up) {
        s_select_held = false;
        return;
    }
    if (s_select_held) return;
    s_level = (s_level + 1) % 3;
    ++s_switches;
    s_select_held = true;
    // Starting from the current distance rather than the old level's keeps a switch in
    // mid-transition from jumping.
    s_from = s_h;
    s_step = 0;
}

void advance_transition() {
    const int32_t target = k_level_h[s_level];
    if (s_step < kTransitionSteps) {
        ++s_step;
        // Multiplying before dividing makes step 12 land exactly on the target. From 192 to 320,
        // step 1 gives 192 + 128 * 1 / 12 = 202.
        s_h = s_from + (target - s_from) * static_cast<int32_t>(s_step) / static_cast<int32_t>(kTransitionSteps);
    } else {
        s_h = target;
    }
}

const CameraSite* site_at(uint32_t pc) {
    for (const CameraSite& s : k_sites)
        if (wkrt::physical(s.window_site) == wkrt::physical(pc)) return &s;
    return nullptr;
}

// Runs once per race frame. The netplay test comes before the race is marked as seen, so
// race_on_screen also lapses during a session. The button is read before the transition advances,
// so a press takes effect in the same frame.
void on_window(CPUState* cpu, uint32_t pc) {
    if (psx_netplay_active()) return;
    s_race_seen = true;
    s_race_vblank = s_vblanks;
    follow_select_button();
    advance_transition();
    // Normal and close change only the projection; far also enlarges the viewport.
    if (s_h > 255) return;
    const CameraSite* site = site_at(pc);
    const uint32_t w = site ? wkrt::window_record(cpu, site->gp_offset) : 0;
    if (w == 0) {
        ++s_declined;
        return;
    }
    wkrt::Viewport v = wkrt::read_viewport(w);
    const int32_t margin = psx_mod_widescreen_x_margin(reinterpret_cast<uintptr_t>(cpu), pc, 0, 0);
    const int32_t t = std::max(margin, 0);
    int32_t width = v.width;
    // A native view has x0 = 0 and x1 = width. A widened one must match the current margin
    // exactly: with margin 53, a 320 view reads -53, 373, 426, and removing both margins gives 320
    // again.
    if (v.x0 != 0 || v.x1 != v.width) {
        // Widened by the widescreen module: scale the native view and keep the margins.
        if (margin < 1 || v.x0 != -t || v.x1 != v.width - t) {
            ++s_declined;
            return;
        }
        width = v.width - 2 * t;
    }
    if (width < 256 || width > 640 || v.y0 != 0 || v.y1 != v.height || v.height < 200 || v.height > 512) {
        ++s_declined;
        return;
    }
    // Scales about the native centre. For 320x240 at H 192 without margin, b = 160 and half = 213,
    // giving x -53 to 373 and y -40 to 280. The margin is added to the half width before scaling,
    // whether or not the record was already widened. s_h stays between 192 and 320, so the divisor
    // is nonzero.
    const int32_t hw = width >> 1, hh = v.height >> 1;
    const int32_t b = (hh * 256) / s_h, half = ((t + hw) * 256) / s_h;
    wkrt::write_viewport(w, {hw - half, hh - b, hw + half, hh + b, 2 * half, 2 * b});
    ++s_scaled;
}

int zoom_stats(const char*, char* reply, uint32_t capacity) {
    std::snprintf(reply, capacity, "level=%s h=%d race=%d set=%llu scaled=%llu declined=%llu switches=%llu",
                  k_level_names[s_level], s_h, race_on_screen() ? 1 : 0, static_cast<unsigned long long>(s_set),
                  static_cast<unsigned long long>(s_scaled), static_cast<unsigned long long>(s_declined),
                  static_cast<unsigned long long>(s_switches));
    return 0;
}

// The comma expression yields true whatever registration returns; the variable exists to run the
// call during static initialisation.
[[maybe_unused]] const bool registered = (wkrt_zoom_register(), true);

}  // namespace

// &= does not short-circuit, so a failed registration still lets the later ones be tried, and only
// the result shows it.
extern "C" int wkrt_zoom_register(void) {
    int ok = psx_mod_register_activation_plugin(kPlugin, zoom_activate);
    ok &= psx_mod_register_vblank_plugin(kPlugin, zoom_vblank);
    char name[64];
    for (const CameraSite& s : k_sites) {
        std::snprintf(name, sizeof name, "%s:camera.%s", kPlugin, s.build);
        // Guard bytes are little-endian words, as the host stores them.
        ok &= psx_mod_register_function_override(name, s.projection, wrap_geom, k_geom_guard, 4, -1);
        ok &= psx_mod_register_instruction_plugin(kPlugin, s.window_site, s.word, on_window);
    }
    ok &= psx_mod_register_command("wkrt_zoom_stats", zoom_stats);
    return ok;
}
