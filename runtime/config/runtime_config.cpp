// Runtime option block of game.toml (see runtime_config.h).
//
// Index:
//   1. helpers (ranges, text enumerations)
//   2. [localization] and [runtime], with the warm CD routes, the capture folder and the region floor
//   3. [brellow_timing] and [timing], with the guest cycle scale gates
//   4. [video], [launcher], [audio], [controller]
//   5. parse_runtime_block
//   6. split_command_arguments
#include "runtime/config/runtime_config.h"

#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "runtime/config/config_values.h"
#include "runtime/config/toml_lookup.h"
#include "runtime/config/host_paths.h"

namespace VessikV4 {
namespace {

using namespace toml_lookup;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// 1. Helpers

[[noreturn]] void fail(std::string text) { throw std::runtime_error(std::move(text)); }

// An integer key in lo..hi; out of range throws `message`, in which a "{}" (where the text names
// the value) is the value.
bool read_int_range(const toml::value& t, const std::string& key, int64_t lo, int64_t hi, int32_t& out,
                    const char* message) {
    // A missing key leaves the output at its default, and the false result lets callers fill their
    // has_ flags. The range is tested on the 64-bit value, so the narrowing below cannot change
    // it.
    if (!has(t, key)) return false;
    const int64_t v = need_int(t, key);
    // The message is a run-time format string; one without "{}" is also valid, because fmt ignores
    // surplus arguments.
    if (v < lo || v > hi) fail(fmt::format(fmt::runtime(message), v));
    out = static_cast<int32_t>(v);
    return true;
}

// Several words may share one value, which is how synonyms such as "on" and "vsync" are expressed.
struct Word {
    const char* text;
    int32_t value;
};

// A string key compared exactly against a list of words; anything else throws `message` with the
// given text as "{}".
bool read_word(const toml::value& t, const std::string& key, std::initializer_list<Word> words, int32_t& out,
               const char* message) {
    // The comparison is case-sensitive: "FXAA" is refused where "fxaa" is accepted. A missing key
    // leaves the output untouched.
    if (!has(t, key)) return false;
    const std::string text = need<std::string>(t, key);
    for (const Word& w : words) {
        if (text == w.text) {
            out = w.value;
            return true;
        }
    }
    // Because fail never returns, no return statement is needed after it.
    fail(fmt::format(fmt::runtime(message), text));
}

// A number for bloom and supersample: an integer is converted, anything else must be a float (the
// library's cast error otherwise).
double need_cast_number(const toml::value& t, const std::string& key) {
    const toml::value& v = toml::find(t, key);
    // Lets a player write bloom = 1 as well as bloom = 1.0; TOML treats the two as different
    // types.
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return toml::get<double>(v);
}

// internal_resolution and dynamic_resolution_min: a preset name or line count as a string, or a
// line count 2..8640 as an integer.
bool read_resolution(const toml::value& t, const std::string& key, bool allow_auto, int32_t& out,
                     const char* message) {
    if (!has(t, key)) return false;
    const toml::value& v = toml::find(t, key);
    int parsed = 0;
    bool ok = false;
    // A value that is neither a string nor an integer leaves ok false and ends in the same message
    // as a bad preset.
    if (v.is_string()) {
        ok = psx_ir_parse(v.as_string().str.c_str(), &parsed);
    } else if (v.is_integer()) {
        const int64_t lines = v.as_integer();
        ok = lines >= 2 && lines <= k_psx_ir_max_lines;
        parsed = static_cast<int>(lines);
    }
    // The integer branch narrows the line count even when it is out of range, so parsed may be
    // used only after ok has been tested. Callers that pass allow_auto as false also refuse the
    // automatic preset. The message is thrown as it stands, without formatting.
    if (!ok || (!allow_auto && parsed == k_psx_ir_auto)) fail(message);
    out = parsed;
    return true;
}

// ---------------------------------------------------------------------------------------------
// 2. [localization] and [runtime]

void read_localization(const toml::value& t, RuntimeConfig& rc) {
    read(t, "language", rc.language);
    read(t, "default", rc.language); // read after language, so it wins
    const toml::value* langs = child(t, "languages");
    // A languages key that is not an array is ignored rather than refused, and so are entries that
    // are no table or lack a code.
    if (langs == nullptr || !langs->is_array()) return;
    for (const toml::value& entry : langs->as_array()) {
        if (!entry.is_table() || !has(entry, "code")) continue;
        RuntimeConfig::LanguageOption opt;
        opt.code = need<std::string>(entry, "code");
        if (opt.code.empty()) continue;
        // The code serves as the label until the optional label key replaces it, so an option
        // without one still has something to show.
        opt.label = opt.code;
        read(entry, "label", opt.label);
        rc.languages.push_back(std::move(opt));
    }
}

// The largest int32_t value, so an LBA that passes the range test can be narrowed without loss.
constexpr int64_t k_max_lba = 2147483647;

// Reads and checks one route and appends it to the list as the last step. The context text opens
// the error messages, so that a mistake can be found among several routes.
void read_warm_cd_route(const toml::value& t, const std::string& context, RuntimeConfig& rc) {
    if (!has(t, "arm_lba") || !has(t, "lbas")) fail(context + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = need_int(t, "arm_lba");
    if (arm < 0 || arm > k_max_lba) fail(fmt::format("{} arm_lba out of range: {}", context, arm));
    route.arm_lba = static_cast<int32_t>(arm);
    const auto lbas = need<std::vector<toml::integer>>(t, "lbas");
    // Every stored route therefore has at least one LBA, which the calls to front() in the
    // duplicate test below depend on.
    if (lbas.empty() || lbas.size() > 64) fail(context + " lbas must contain 1..64 entries");
    for (int64_t lba : lbas) {
        if (lba < 0 || lba > k_max_lba) fail(fmt::format("{} LBA out of range: {}", context, lba));
        route.lbas.push_back(static_cast<int32_t>(lba));
    }
    // When the key is absent, the route keeps the default of its own field, not the general
    // [runtime] value read earlier.
    if (has(t, "instant_max_per_frame")) {
        const int64_t n = need_int(t, "instant_max_per_frame");
        if (n < 1 || n > 4096) fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", context, n));
        route.instant_max_per_frame = static_cast<int32_t>(n);
    }
    for (const RuntimeConfig::WarmCdRoute& other : rc.warm_cd_routes) {
        // Only the arm LBA and the first target identify a route. Arm 100 with targets 200, 201
        // and arm 100 with targets 200, 300 count as duplicates, though their lists differ.
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front()) {
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", context, route.arm_lba, route.lbas.front()));
        }
    }
    rc.warm_cd_routes.push_back(std::move(route));
}

void read_warm_cd_routes(const toml::value& t, RuntimeConfig& rc) {
    // The single table is read before the list, so a list entry that repeats it is refused as a
    // duplicate.
    if (const toml::value* single = child(t, "warm_cd_route")) {
        std::fputs("vessik: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
        read_warm_cd_route(*single, "[runtime.warm_cd_route]", rc);
    }
    const toml::value* list = child(t, "warm_cd_routes");
    if (list == nullptr) return;
    // An absent list is fine, but one that is present must not be empty. The limit of 16 covers
    // the list alone; a route from the single table comes on top of it.
    if (!list->is_array() || list->as_array().empty() || list->as_array().size() > 16) {
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    }
    const toml::array& routes = list->as_array();
    for (size_t i = 0; i < routes.size(); ++i) {
        if (!routes[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
        read_warm_cd_route(routes[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), rc);
    }
}

// The folder must stay inside the project: no NUL, no root or drive, no ".." part.
void check_capture_dir(const std::string& dir) {
    constexpr const char* field = "runtime.overlay_capture_persist_dir";
    // An empty text is accepted, and it must leave here because the tests below look at the first
    // character.
    if (dir.empty()) return;
    if (dir.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", field));
    // Both slash styles and drive letters are tested on every host, so a game.toml gets the same
    // verdict everywhere. "C:cache" is refused too, although no slash follows the colon.
    const bool rooted = dir[0] == '/' || dir[0] == '\\';
    const bool drive = dir.size() >= 2 && dir[1] == ':' &&
                       ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
    if (rooted || drive) fail(fmt::format("{} must be project-relative", field));
    size_t start = 0;
    // Splits at either slash and compares whole parts: "a/../b" yields "a" and then "..", which is
    // refused, while "a..b" is one harmless part. The bound includes the size itself because a
    // trailing slash moves start there, leaving one empty last part.
    while (start <= dir.size()) {
        const size_t end = dir.find_first_of("/\\", start);
        const std::string_view part = std::string_view(dir).substr(start, end == std::string::npos ? end : end - start);
        if (part == "..") fail(fmt::format("{} must stay inside the project", field));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void read_region_floor(const toml::value& t, RuntimeConfig& rc) {
    if (!has(t, "overlay_region_floor")) return;
    const toml::value& v = toml::find(t, "overlay_region_floor");
    uint32_t floor = 0;
    // The floor may be written as hex text or as a plain TOML integer; both forms end in the same
    // physical range test.
    if (v.is_string()) {
        floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
    } else {
        const int64_t n = toml::get<toml::integer>(v);
        // Tested before narrowing: 0x100010000 would otherwise shrink to 0x10000 and pass the
        // check below.
        if (n < 0 || n > 0xFFFFFFFFll) {
            fail(fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
                             "prefix allowed): {}",
                             n));
        }
        floor = static_cast<uint32_t>(n);
    }
    // Only the physical part is judged, so 0x80010000 counts as 0x10000, the lowest accepted
    // floor.
    const uint32_t physical = floor & 0x1FFFFFFFu;
    if (physical < 0x10000u || physical > 0x7FFFFFu) {
        fail(fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
                         "allowed): 0x{:08X}",
                         floor));
    }
    // The value is stored as written, with its segment prefix; code that compares it with physical
    // addresses has to mask it first.
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
}

// A command text: its flag is set only when the text is not empty.
void read_command(const toml::value& t, const std::string& key, bool& has_cmd, std::string& cmd) {
    // An empty text clears the flag, so a key set to "" counts as no command. A missing key leaves
    // both the flag and the text alone.
    if (read(t, key, cmd)) has_cmd = !cmd.empty();
}

void read_runtime(const toml::value& t, const fs::path& project_dir, RuntimeConfig& rc) {
    // This runs after read_localization, so a language given in [runtime] replaces the one from
    // [localization].
    read(t, "language", rc.language);
    if (has(t, "debug_port")) {
        const int64_t port = need_int(t, "debug_port");
        if (port < 0 || port > 65535) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", port));
        rc.debug_port = static_cast<uint16_t>(port);
        // The flag records that the key was given, which the number cannot show: port 0 is inside
        // the accepted range.
        rc.has_debug_port = true;
    }
    rc.has_window_title = read(t, "window_title", rc.window_title);
    if (has(t, "controller")) {
        // Folded before the comparison, so "DualShock" is accepted and is stored as "dualshock".
        rc.controller = ascii_lower(need<std::string>(t, "controller"));
        if (rc.controller != "digital" && rc.controller != "dualshock") {
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller));
        }
        rc.has_controller = true;
    }
    if (has(t, "memcard_dir")) {
        // The text is taken as UTF-8 and resolved against the project folder, so the result does
        // not depend on the working directory.
        rc.memcard_dir = host_resolve(project_dir, psx_path::from_utf8(need<std::string>(t, "memcard_dir")));
        rc.has_memcard_dir = true;
    }
    rc.has_disc_speed = read(t, "disc_speed", rc.disc_speed);
    rc.has_instant_max_per_frame = read_int_range(t, "instant_max_per_frame", 1, 4096, rc.instant_max_per_frame,
                                                  "[runtime] instant_max_per_frame out of range (1..4096): {}");
    // Comes after the general instant_max_per_frame, but each route carries its own limit and does
    // not change the general one.
    read_warm_cd_routes(t, rc);
    read(t, "fast_boot", rc.fast_boot);
    read(t, "vesbios", rc.vesbios);
    read(t, "bios_hle", rc.bios_hle);
    read(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    read(t, "hle_scheduler", rc.hle_scheduler);
    read(t, "overlay_cache", rc.overlay_cache);
    read(t, "overlay_capture_history", rc.overlay_capture_history);
    // The text is stored first and checked second. That is sound because a refusal throws, and the
    // half-filled result never reaches the caller.
    if (read(t, "overlay_capture_persist_dir", rc.overlay_capture_persist_dir)) {
        check_capture_dir(rc.overlay_capture_persist_dir);
    }
    rc.has_turbo_loads = read(t, "turbo_loads", rc.turbo_loads);
    read(t, "fast_loading_optout", rc.fast_loading_optout);
    rc.has_offer_turbo_loads = read(t, "offer_turbo_loads", rc.offer_turbo_loads);
    read(t, "turbo_audio_sink", rc.turbo_audio_sink);
    read(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
    // Unlike the plain reads around them, the hex lists are assigned in every case, so what
    // read_hex_list returns replaces the field even without a key.
    rc.idle_skip_store_counter_sites =
        read_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites");
    rc.idle_skip_poll_sites = read_hex_list(t, "idle_skip_poll_sites", "runtime.idle_skip_poll_sites");
    read(t, "idle_skip", rc.idle_skip);
    read_command(t, "overlay_autocompile_cmd", rc.has_overlay_autocompile_cmd, rc.overlay_autocompile_cmd);
    read_command(t, "overlay_autocompile_cmd_tcc", rc.has_overlay_autocompile_cmd_tcc, rc.overlay_autocompile_cmd_tcc);
    read(t, "overlay_backend", rc.overlay_backend);
    read_region_floor(t, rc);
    rc.overlay_native_block = read_hex_list(t, "overlay_native_block", "runtime.overlay_native_block");
}

// ---------------------------------------------------------------------------------------------
// 3. [brellow_timing] and [timing]

void read_brellow_timing(const toml::value& t, RuntimeConfig& rc) {
    // The presence of the table alone sets the flag, even when it holds no keys.
    rc.has_brellow_timing = true;
    if (read(t, "mode", rc.brellow_mode)) rc.brellow_mode = ascii_lower(rc.brellow_mode);
    // Each pair joins a key with the address of its field, so both keys share one range test and
    // one message. A missing key skips only its own field.
    for (auto [key, member] : {std::pair{"extra_early", &rc.brellow_extra_early},
                               std::pair{"extra_late", &rc.brellow_extra_late}}) {
        if (!has(t, key)) continue;
        const int64_t v = need_int(t, key);
        if (v < 0 || v > 60) fail(fmt::format("[brellow_timing] {} out of range (0..60): {}", key, v));
        *member = static_cast<int32_t>(v);
    }
}

GuestCycleScaleGate read_gate(const toml::value& t) {
    // Reads one unsigned 32-bit word of the gate. TOML integers are signed 64-bit, so 0x80010000
    // arrives as a positive number and fits; negative numbers and anything above 0xFFFFFFFF are
    // refused before the cast.
    auto word = [&](const char* key, uint32_t fallback, bool required) -> uint32_t {
        if (!required && !has(t, key)) return fallback;
        const int64_t v = need_int(t, key);
        if (v < 0 || v > 0xFFFFFFFFll) fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
        return static_cast<uint32_t>(v);
    };
    GuestCycleScaleGate gate;
    // addr and value have no usable default and are required. size and mask are optional and fall
    // back to 4 bytes and all bits.
    gate.addr = word("addr", 0, true);
    gate.size = word("size", 4, false);
    gate.mask = word("mask", 0xFFFFFFFFu, false);
    gate.value = word("value", 0, true);
    const bool size_ok = gate.size == 1 || gate.size == 2 || gate.size == 4;
    // The size must be tested first, because a size of 0 would make the remainder a division by
    // zero. For address 0x80012346 the physical part is 0x12346: with size 4 the remainder is 2
    // and the gate is refused, with size 2 it is 0 and the gate is accepted.
    if (!size_ok || (gate.addr & 0x1FFFFFFFu) % gate.size != 0 || (gate.addr & 0x1F800000u) != 0) {
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    }
    return gate;
}

void read_timing(const toml::value& t, RuntimeConfig& rc) {
    read_int_range(t, "guest_cycle_scale", 1, 64, rc.guest_cycle_scale, "[timing] guest_cycle_scale must be 1..64");
    read(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    read(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    const toml::value* gates = child(t, "guest_cycle_scale_gate");
    if (gates == nullptr) return;
    // Both an array of gates and a single gate table are accepted. An empty array is allowed here
    // and adds no gate.
    if (gates->is_array()) {
        const toml::array& list = gates->as_array();
        if (list.size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
        for (const toml::value& g : list) rc.guest_cycle_scale_gates.push_back(read_gate(g));
    } else {
        // The conversion to a table throws when the key holds some other type, so a stray number
        // or text does not reach read_gate.
        rc.guest_cycle_scale_gates.push_back(read_gate(toml::get<toml::table>(*gates)));
    }
}

// ---------------------------------------------------------------------------------------------
// 4. [video], [launcher], [audio], [controller]

void read_video(const toml::value& t, const fs::path& project_dir, RuntimeConfig& rc) {
    // Most settings below follow one pattern: a missing key keeps the default, and a value outside
    // its range or word list throws. The keys are read independently of each other, so their order
    // matters little.
    read_int_range(t, "supersampling", 1, 32, rc.supersampling, "[video] supersampling out of range (1..32): {}");
    read_int_range(t, "depth24_trailing_margin", 0, 64, rc.depth24_trailing_margin,
                   "[video] depth24_trailing_margin out of range (0..64): {}");
    read_resolution(t, "internal_resolution", true, rc.internal_resolution,
                    "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                    "auto, or a number of lines");
    read(t, "dynamic_resolution", rc.dynamic_resolution);
    // "auto" is refused here, unlike for internal_resolution above: the lower limit has to be a
    // definite resolution.
    read_resolution(t, "dynamic_resolution_min", false, rc.dynamic_resolution_min,
                    "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                    "display, or a number of lines");
    read_int_range(t, "resolution_reference_lines", 120, 1024, rc.resolution_reference_lines,
                   "[video] resolution_reference_lines out of range (120..1024): {}");
    // The two line limits share a range with a gap in it, which read_int_range cannot express, so
    // they are read in a loop of their own.
    for (auto [key, member, message] :
         {std::tuple{"match_display_max_lines", &rc.match_display_max_lines,
                     "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}"},
          std::tuple{"supersample_disable_at_lines", &rc.supersample_disable_at_lines,
                     "[video] supersample_disable_at_lines must be 0 or 240..8640: {}"}}) {
        if (!has(t, key)) continue;
        const int64_t v = need_int(t, key);
        // 0 has a meaning of its own and is let through, as are 240 and 8640; 1 to 239 are
        // refused, so 100 throws.
        if (v != 0 && (v < 240 || v > 8640)) fail(fmt::format(fmt::runtime(message), v));
        *member = static_cast<int32_t>(v);
    }
    read_int_range(t, "window_width", 640, 7680, rc.window_width, "[video] window_width out of range (640..7680): {}");
    read(t, "antialiasing", rc.antialiasing);
    read_word(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}}, rc.antialiasing_mode,
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
    if (has(t, "bloom")) {
        const double bloom = need_cast_number(t, "bloom");
        // Written as a negated range test so that NaN is refused too: both comparisons are false
        // for it, whereas "bloom < 0 || bloom > 2" would let it pass.
        if (!(bloom >= 0.0 && bloom <= 2.0)) fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", bloom));
        rc.bloom = static_cast<float>(bloom);
    }
    if (has(t, "post_shader")) {
        const std::string shader = need<std::string>(t, "post_shader");
        // An empty text must stay an empty path, since resolving it would bring the project folder
        // into the value.
        rc.post_shader = shader.empty() ? fs::path() : host_resolve(project_dir, psx_path::from_utf8(shader));
    }
    if (has(t, "supersample")) {
        const double ss = need_cast_number(t, "supersample");
        if (!(ss >= 1.0 && ss <= 4.0)) fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", ss));
        // Kept in thousandths as an integer. Adding 0.5 rounds to the nearest step, because the
        // cast alone cuts off: 1.2346 gives 1235, not 1234. The range test above also keeps NaN
        // away from this cast.
        rc.supersample_milli = static_cast<int32_t>(ss * 1000.0 + 0.5);
    }
    read_word(t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"stable", 2}, {"xbr", 3}},
              rc.texture_filtering,
              "[video] texture_filtering must be \"nearest\", \"bilinear\", \"stable\" or \"xbr\": {}");
    read_word(t, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, rc.fmv_filter,
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    read_word(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, rc.renderer,
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    read(t, "offer_vulkan", rc.offer_vulkan);
    read(t, "geometry_correction", rc.geometry_correction);
    read(t, "perspective_texturing", rc.perspective_texturing);
    read(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // The tolerance is stored together with a flag, so that a value equal to the default can still
    // be told apart from a missing key.
    if (has(t, "pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = true;
    }
    rc.has_pgxp_position_fallback = read(t, "pgxp_position_fallback", rc.pgxp_position_fallback);
    read(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    read(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    read_word(t, "texture_lod", {{"off", 0}, {"mipmap", 1}}, rc.texture_lod,
              "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    read_int_range(t, "anisotropic_filtering", 1, 16, rc.anisotropic_filtering,
                   "[video] anisotropic_filtering must be 1..16: {}");
    read(t, "accurate_blending", rc.accurate_blending);
    // "scaled" is a synonym that the message does not list; it gives the same value as "on".
    read_word(t, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}}, rc.dithering,
              "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
    read(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    read(t, "pgxp_color_correction", rc.pgxp_color_correction);
    if (has(t, "pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    read_word(t, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}}, rc.pgxp_seam,
              "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    read(t, "pgxp_mod_only", rc.pgxp_mod_only);
    read_word(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, rc.crt_filter,
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    read(t, "scanlines", rc.scanlines);
    if (has(t, "scanline_strength")) {
        const double s = toml_number(t, "scanline_strength");
        // An out-of-range strength is clamped, not refused as bloom is: 1.7 becomes 1.0 and -0.2
        // becomes 0.0.
        rc.scanline_strength = (s > 0.0) ? (s > 1.0 ? 1.0 : s) : 0.0; // NaN clamps to 0 as well
    }
    read(t, "auto_skip_fmv", rc.auto_skip_fmv);
    read(t, "offer_skip_fmv", rc.offer_skip_fmv);
    for (auto [key, member] : {std::pair{"fmv_skip_total_table", &rc.fmv_skip_total_table},
                               std::pair{"fmv_skip_movie_id", &rc.fmv_skip_movie_id},
                               std::pair{"fmv_skip_end_total", &rc.fmv_skip_end_total}}) {
        if (has(t, key)) *member = static_cast<int32_t>(need_int(t, key));
    }
    read(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    read_int_range(t, "fmv_skip_no_xa_hold", 4, 3600, rc.fmv_skip_no_xa_hold,
                   "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    read(t, "low_latency_input", rc.low_latency_input);
    read(t, "texture_window_batching", rc.texture_window_batching);
    read(t, "render_thread", rc.render_thread);
    read(t, "offer_render_pipeline", rc.offer_render_pipeline);
    read(t, "present_thread", rc.present_thread);
    read(t, "frame_generation", rc.frame_generation);
    read_word(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}}, rc.frame_generation_method,
              "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // Four modes have six spellings: "on" and "vsync" give 1, "off" and "immediate" give 0. The
    // value can be negative, so it must not be treated as a plain on/off flag.
    read_word(t, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
              rc.vsync, "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
    read(t, "frame_interpolation", rc.frame_interpolation);
    if (has(t, "frame_interpolation_fps")) {
        // Range-tested on the full value so that a huge number cannot wrap into the accepted range.
        const int64_t fps = need_int(t, "frame_interpolation_fps");
        // 0 stands for the display's own rate. Any other value must be at least 90, so 60 is
        // refused and 120 is accepted.
        if (fps != 0 && (fps < 90 || fps > INT32_MAX)) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = static_cast<int32_t>(fps);
    }
    read(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    if (has(t, "aspect_ratio")) {
        const std::string text = need<std::string>(t, "aspect_ratio");
        // Parsed into locals first, so width and height are taken over as a pair and only once the
        // text has been accepted.
        int w = 0, h = 0;
        if (!parse_aspect_ratio(text, w, h)) {
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 "
                             "(e.g. \"4:3\", \"16:9\"): {}",
                             text));
        }
        rc.aspect_w = w;
        rc.aspect_h = h;
    }
}

void read_audio(const toml::value& t, RuntimeConfig& rc) {
    read_int_range(t, "buffer_ms", 30, 500, rc.buffer_ms, "[audio] buffer_ms out of range (30..500): {}");
    read(t, "spu_hq", rc.spu_hq);
}

void read_pad_modes(const toml::value& t, RuntimeConfig& rc) {
    struct Target {
        const char* suffix_key;
        bool p1, p2;
    };
    // Later keys overwrite earlier ones: a per-player key beats the default key of its kind, and a
    // mode text beats an analog flag.
    for (const Target& k : {Target{"default_analog", true, true}, Target{"p1_analog", true, false},
                            Target{"p2_analog", false, true}}) {
        // Declared inside the loop, so a value read for one key cannot carry over to the next.
        bool analog = false;
        if (!read(t, k.suffix_key, analog)) continue;
        const int mode = analog ? k_pad_mode_analog : k_pad_mode_digital;
        if (k.p1) rc.p1_pad_mode = mode;
        if (k.p2) rc.p2_pad_mode = mode;
        // Set by any of the six keys, also by one that is false, so an explicit digital choice
        // differs from no choice.
        rc.pad_modes_set = true;
    }
    for (const Target& k : {Target{"default_mode", true, true}, Target{"p1_mode", true, false},
                            Target{"p2_mode", false, true}}) {
        std::string text;
        if (!read(t, k.suffix_key, text)) continue;
        const int mode = pad_mode_from_string(text, k_pad_mode_analog);
        if (k.p1) rc.p1_pad_mode = mode;
        if (k.p2) rc.p2_pad_mode = mode;
        rc.pad_modes_set = true;
    }
}

void read_controller(const toml::value& t, RuntimeConfig& rc) {
    read_pad_modes(t, rc);
    // As with the command texts, an empty device name counts as not given and clears the flag.
    if (read(t, "p1_device", rc.p1_device)) rc.has_p1_device = !rc.p1_device.empty();
    if (read(t, "p2_device", rc.p2_device)) rc.has_p2_device = !rc.p2_device.empty();
    read(t, "lock_mode", rc.lock_mode);
    read(t, "lock_device", rc.lock_device);
    // The flag reports that the key was present, which keeps an explicit deadzone of 0 apart from
    // a missing one.
    rc.has_deadzone =
        read_int_range(t, "deadzone", 0, 32767, rc.deadzone, "[controller] deadzone out of range (0..32767): {}");
    rc.has_multitap_port =
        read_int_range(t, "multitap_port", 1, 2, rc.multitap_port, "[controller] multitap_port must be 1 or 2, got {}");
    rc.has_multitap = read(t, "multitap", rc.multitap);
    rc.has_multitap_analog = read(t, "multitap_analog", rc.multitap_analog);
    read(t, "legacy_pad_config", rc.legacy_pad_config);
    // The button is read only when a shortcut is named, so a button key on its own has no effect.
    // An empty shortcut text matches none of the four names and is refused.
    if (read(t, "direct_shortcut", rc.direct_shortcut)) {
        const std::string& s = rc.direct_shortcut;
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle") {
            fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                             "fast_forward_toggle, got '{}'",
                             s));
        }
        // A shortcut without a button is refused here, so later code does not meet one without the
        // other key having been given.
        if (!read(t, "direct_shortcut_button", rc.direct_shortcut_button)) {
            fail("[controller] direct_shortcut needs direct_shortcut_button");
        }
    }
    read(t, "select_shortcuts", rc.select_shortcuts);
    read(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    read(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
    rc.has_anti_deadzone = read_int_range(t, "anti_deadzone", 0, 32767, rc.anti_deadzone,
                                          "[controller] anti_deadzone out of range (0..32767): {}");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// 5. parse_runtime_block

RuntimeConfig parse_runtime_block(const toml::value& root, const fs::path& project_dir) {
    // Starts from the defaults of the structure; a table missing from game.toml leaves its part of
    // them in place. Any refusal throws, so the caller gets either a complete result or none.
    RuntimeConfig rc;
    // Must stay before [runtime], whose language key is meant to overwrite the one read here.
    if (const toml::value* t = child(root, "localization")) read_localization(*t, rc);
    if (const toml::value* t = child(root, "runtime")) read_runtime(*t, project_dir, rc);
    if (const toml::value* t = child(root, "brellow_timing")) read_brellow_timing(*t, rc);
    if (const toml::value* t = child(root, "timing")) read_timing(*t, rc);
    if (const toml::value* t = child(root, "video")) read_video(*t, project_dir, rc);
    // The launcher table contributes this one key, so it needs no reader of its own.
    if (const toml::value* t = child(root, "launcher")) read(*t, "quick_controls", rc.quick_controls);
    if (const toml::value* t = child(root, "audio")) read_audio(*t, rc);
    if (const toml::value* t = child(root, "controller")) read_controller(*t, rc);
    return rc;
}

// ---------------------------------------------------------------------------------------------
// 6. split_command_arguments

std::string join_command_arguments(const std::vector<std::string>& argv) {
    // Builds text that split_command_arguments takes apart into the same arguments. Each argument
    // is quoted, needed or not, so spaces and empty arguments survive. An empty list gives an
    // empty text, which the splitter refuses.
    std::string out;
    for (const std::string& arg : argv) {
        // Even an empty first argument has written its two quotes, so an empty output reliably
        // means that no argument came before.
        if (!out.empty()) out.push_back(' ');
        out.push_back('"');
        // Counts the backslashes directly before the current character. They are already in the
        // output as single characters and need doubling only if a quote follows; in C:\dir they
        // stay single.
        size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
            } else if (c == '"') {
                // For one backslash followed by a quote, one is already written and two more are
                // added. The splitter reads three backslashes and a quote as one backslash and a
                // literal quote.
                out.append(backslashes + 1, '\\');  // the run doubled, plus one for the quote
                backslashes = 0;
            } else {
                backslashes = 0;
            }
            out.push_back(c);
        }
        // Without this, an argument ending in a backslash would turn the closing quote into a
        // literal one and run on into the next argument.
        out.append(backslashes, '\\');  // a run before the closing quote is doubled
        out.push_back('"');
    }
    return out;
}

// Splits in a single pass with two states: in_arg says that an argument has begun, and quoted says
// that white space belongs to it. Quotes may open and close in mid-argument, so "a b"c gives the
// one argument a bc.
bool split_command_arguments(std::string_view command, std::vector<std::string>& argv, std::string& error) {
    std::vector<std::string> out;
    std::string current;
    bool in_arg = false;
    bool quoted = false;
    size_t i = 0;
    while (i < command.size()) {
        const char c = command[i];
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_arg) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // argument is collected.
            current.clear();
            in_arg = false;
            ++i;
            continue;
        }
        // Set before any character is stored, so that a bare pair of quotes still yields an empty
        // argument.
        in_arg = true;
        if (c == '\\') {
            // Backslashes are taken as a whole run, because their meaning depends on what follows.
            // Before a quote, each pair gives one backslash and an odd one left over makes the
            // quote literal; before anything else they all stay as written.
            size_t n = 0;
            while (i < command.size() && command[i] == '\\') ++n, ++i;
            if (i < command.size() && command[i] == '"') {
                current.append(n / 2, '\\');
                // For three backslashes and a quote, n / 2 adds one backslash, and the odd
                // remainder adds the quote and steps past it, so it does not switch the quoted
                // state.
                if (n % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
                // An even run leaves the quote to open or close a group below.
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // The quote itself is not stored. Two adjacent quotes inside a group close and reopen
            // it, so "a""b" gives ab.
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    // Tested before the last argument is stored, since an open group means that its end is
    // unknown.
    if (quoted) {
        error = "command has an unterminated double quote";
        return false;
    }
    // The loop stores an argument only when white space follows it, so one that ends with the
    // command is added here.
    if (in_arg) out.push_back(std::move(current));
    // Reached for an empty command and for one of white space alone. A pair of quotes does not end
    // here, because it counts as one empty argument.
    if (out.empty()) {
        error = "command is empty";
        return false;
    }
    // The result is handed over only after all checks, so the caller's list keeps its old content
    // when the split fails.
    argv = std::move(out);
    return true;
}

} // namespace VessikV4
