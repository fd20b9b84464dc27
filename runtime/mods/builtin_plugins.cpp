// builtin_plugins.cpp — the built-in plugins but the replay plugin (see mod_plugins.h). Each
// activation callback reads its feature's options and passes them to a setting of another part of
// the runtime.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runtime/core/debug_services.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_registry.h"

namespace {

// Carries each activated plugin's options to the host. Activation callbacks are registered before
// main and read their options only when they run. The disc, loading and bezel callbacks then go
// through this table, whose entries start null and are filled by mod_builtin_set_host_setters. A
// callback that finds its entry null drops the setting and nothing here replays it, so the table
// has to be installed before activation.
ModBuiltinHostSetters s_host{};

// A switch is on only when it reads exactly "true".
bool switch_on(const char* package, const char* feature, const char* option) {
    char value[16];
    // An option that cannot be read counts as off.
    return psx_mod_option_value(package, feature, option, value, sizeof value) && std::string_view(value) == "true";
}

// A whole decimal integer above 0 (leading white space and a sign allowed), or 0.
uint32_t positive_number(const char* package, const char* feature, const char* option) {
    char value[32];
    if (!psx_mod_option_value(package, feature, option, value, sizeof value)) return 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const long long n = std::strtoll(value, &end, 10);
    // The end checks refuse text without digits and trailing characters such as "8x". The upper
    // bound keeps the cast from wrapping: 4294967297 would otherwise come back as 1.
    if (end == value || *end != 0 || errno != 0 || n <= 0 || n > 0xFFFFFFFFll) return 0;
    return uint32_t(n);
}

// Instant mode passes divisor 0 with a nonzero budget, and multiplier mode a nonzero divisor with
// budget 0. A multiplier of "8" gives (8, 0), and instant with no usable budget gives (0, 32).
void cd_speed_on() {
    constexpr const char* kPackage = "psx.enhancement.cd-speed";
    constexpr const char* kFeature = "cd-speed";
    if (!s_host.set_disc_speed) return;
    if (switch_on(kPackage, kFeature, "instant")) {
        const uint32_t budget = positive_number(kPackage, kFeature, "instant_budget");
        s_host.set_disc_speed(0, budget != 0 ? budget : 32);
        return;
    }
    const uint32_t divisor = positive_number(kPackage, kFeature, "multiplier");
    s_host.set_disc_speed(divisor != 0 ? divisor : 4, 0);
}

void fast_loading_on() {
    constexpr const char* kPackage = "psx.enhancement.fast-loading";
    constexpr const char* kFeature = "fast-loading";
    if (!s_host.set_load_acceleration) return;
    if (switch_on(kPackage, kFeature, "uncapped")) {
        s_host.set_load_acceleration(0, 0);
        return;
    }
    const uint32_t multiplier = positive_number(kPackage, kFeature, "multiplier");
    // The fallback to 4 matters because a multiplier of 0 is what the uncapped branch passes.
    s_host.set_load_acceleration(multiplier != 0 ? multiplier : 4, 0);
}

void debug_server_on() { g_debug_services.request(1); }

void bezel_on() {
    char path[1024];
    if (!psx_mod_current_resource_path("artwork", path, sizeof path) || path[0] == 0) {
        std::printf("vessik: bezel artwork enabled with no image selected\n");
        return;
    }
    // The path lives in this stack frame, so a setter that keeps it must copy the text.
    if (s_host.set_bezel_artwork) s_host.set_bezel_artwork(path);
}

void ram_8mb_on() { psx_mod_set_main_ram_8mb(1); }

void hd_textures_on() {
    char value[16];
    const bool dumping = psx_mod_current_option_value("dump", value, sizeof value) && std::string_view(value) == "true";
    // Unlike dumping, replacements default to on: an option that cannot be read enables them,
    // while one that reads as anything but "true" disables them.
    const bool replacements =
        !psx_mod_current_option_value("replacements", value, sizeof value) || std::string_view(value) == "true";
    psx_mod_set_hd_texture_pack("pack", replacements ? 1 : 0, dumping ? 1 : 0);
}

} // namespace

extern "C" {

// Runs during static initialisation, whose order across source files is unspecified, so the
// registry must accept registrations before its own dynamic initialisers have run.
void psx_register_builtin_speed_plugins(void) {
    psx_mod_register_activation_plugin("psx.fast-loading", fast_loading_on);
    psx_mod_register_activation_plugin("psx.cd-speed", cd_speed_on);
}
void psx_register_builtin_debug_plugin(void) { psx_mod_register_activation_plugin("psx.debug-server", debug_server_on); }
void psx_register_builtin_bezel_plugin(void) { psx_mod_register_activation_plugin("psx.bezel", bezel_on); }
void psx_register_builtin_ram_plugins(void) { psx_mod_register_activation_plugin("psx.8mb-ram", ram_8mb_on); }
void psx_register_builtin_hd_textures_plugin(void) {
    psx_mod_register_activation_plugin("psx.hd-textures", hd_textures_on);
}

// The table is copied, so the caller's struct need not outlive the call. Null empties every entry,
// which turns later activations that need one into no-ops.
void mod_builtin_set_host_setters(const ModBuiltinHostSetters* setters) { s_host = setters ? *setters : ModBuiltinHostSetters{}; }

} // extern "C"

namespace {

// Registered before main, so that the plugin audit and the resolver know them from the start.
[[maybe_unused]] const bool registered = (psx_register_builtin_speed_plugins(), psx_register_builtin_debug_plugin(),
                                          psx_register_builtin_bezel_plugin(), psx_register_builtin_ram_plugins(),
                                          psx_register_builtin_hd_textures_plugin(), true);

} // namespace
