// replay_host.cpp — the replay host operations and the frame callback's replay steps (see
// replay_host.h).
//
//   1. Host statics
//   2. Settings text
//   3. Product text, boot path and the input contract
//   4. The host record
//   5. Frame callback steps and session start
#include "runtime/host/replay_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/memory.h"
#include "runtime/core/pad_external_input.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/capture_frame.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/host_events.h"
#include "runtime/host/mod_pad_sources.h"
#include "runtime/host/session.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_publish.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/local_time.h"
#include "runtime/platform/path.h"
#include "runtime/platform/sleep.h"
#include "runtime/state/crc32.h"
#include "runtime/state/replay_frontend.h"
#include "runtime/state/replay_session.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "runtime/ui/osd.h"

namespace fs = std::filesystem;

extern "C" {
// Player 1's input for the coming frame. replay_frame_prepare writes it, apply_replay_p1_to_sio
// puts it on the port, and replay_frame_observe reads the port back for the front end. Button bits
// are active low, so 0xFFFF means nothing pressed; 0x80 is a centred stick axis.
uint16_t g_replay_p1_buttons = 0xFFFF;
uint8_t g_replay_p1_sticks[4] = {0x80, 0x80, 0x80, 0x80};
}

namespace {

// =================================================================================================
// 1. Host statics
// =================================================================================================

std::string s_replay_serial;
std::string s_replay_bios_file;
// Borrowed from the caller of replay_host_session_start and read by host_state_digest, so it must
// stay valid for the whole session.
CPUState* s_replay_cpu = nullptr;
// Set by a state restore and cleared at session start. While set, the guest no longer counts as
// freshly powered on.
bool s_replay_guest_restored = false;
// Holds one snapshot. A second host_settings_apply before a restore would replace the player's own
// settings with the replay's.
std::string s_replay_saved_settings;
std::string s_replay_exe_sha256;
uint32_t s_replay_bios_crc32 = 0;
bool s_replay_bios_crc_ok = false;
// Guards the hash results above, which replay_product_text computes once per session.
bool s_replay_product_hashed = false;
ReplayCodeObserver s_replay_code_observer = nullptr;

// Cuts text that is too long and terminates the result: with size 4, "abcdef" becomes "abc". A
// null or zero-sized buffer is left alone.
void copy_out(char* out, size_t size, const std::string& text) {
    if (!out || !size) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// =================================================================================================
// 2. Settings text
// =================================================================================================

// The port of a p1_/p2_ key.
int key_port(const std::string& key) { return key[1] - '1'; }

}  // namespace

// Spaces, line breaks and other unprintable bytes are dropped, because the result becomes one
// value in the line-based settings text. The cap of 200 characters fits the 256-byte buffers its
// users in this file pass.
void replay_mods_fingerprint(char* out, size_t size) {
    std::string kept;
    for (char c : VessikV4::mod_runtime_fingerprint())
        if (uint8_t(c) >= 0x21 && uint8_t(c) <= 0x7E && kept.size() < 200) kept += c;
    copy_out(out, size, kept.empty() ? "none" : kept);
}

// The keys form a pair with replay_settings_apply_text: a key added here without a branch there
// would be reported back as one that could not be applied.
void replay_settings_text(char* out, size_t size) {
    char mods[256];
    replay_mods_fingerprint(mods, sizeof mods);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "cd_speed=%d\ncd_instant_rate=%d\nturbo_loads=%d\nturbo_load_wall=%d\np1_connected=%d\n"
                  "p1_config_capable=%d\nmods=%s\ncd_game_speed=%d\nauto_skip_fmv=%d\nidle_skip=%d\np1_analog=%d\n"
                  "p2_connected=%d\np2_config_capable=%d\np2_analog=%d\n",
                  cdrom_get_speed(), cdrom_get_instant_rate(), g_turbo_loads_enabled, int(g_turbo_load_wall_multiplier),
                  sio_get_pad_connected(0), sio_get_pad_config_capable(0), mods, cdrom_get_game_speed(), g_auto_skip_fmv,
                  psx_idle_skip_is_enabled(), sio_get_pad_analog(0), sio_get_pad_connected(1),
                  sio_get_pad_config_capable(1), sio_get_pad_analog(1));
    copy_out(out, size, text);
}

// Applies the lines in order and collects what it could not honour as a comma-separated list, such
// as "enabled mods, foo". Lines without "=" are skipped, and a value that is not a number reads as
// 0. A null text changes nothing.
void replay_settings_apply_text(const char* text, char* list, size_t size) {
    std::string listed;
    auto note = [&](const std::string& what) { listed += (listed.empty() ? "" : ", ") + what; };
    for (const char* p = text ? text : ""; *p;) {
        const char* nl = std::strchr(p, '\n');
        const std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
        // Steps past the line break, or to the terminator when the last line has none, so the loop
        // ends in both cases.
        p = nl ? nl + 1 : p + line.size();
        const size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const int v = std::atoi(value.c_str());
        if (key == "cd_speed") {
            cdrom_set_speed(v);
        } else if (key == "cd_instant_rate") {
            // A zero or negative rate is ignored and the current one stays.
            if (v > 0) cdrom_set_instant_rate(v);
        } else if (key == "turbo_loads") {
            g_turbo_loads_enabled = v ? 1 : 0;
        } else if (key == "turbo_load_wall") {
            g_turbo_load_wall_multiplier = v;
        } else if (key == "p1_connected" || key == "p2_connected") {
            sio_set_pad_connected(key_port(key), v ? 1 : 0);
        } else if (key == "p1_config_capable" || key == "p2_config_capable") {
            sio_set_pad_config_capable(key_port(key), v ? 1 : 0);
        } else if (key == "mods") {
            char current[256];
            replay_mods_fingerprint(current, sizeof current);
            // Mods cannot be switched from here, so a different fingerprint is only reported.
            if (value != current) note("enabled mods");
        } else if (key == "cd_game_speed") {
            cdrom_set_game_speed(v);
        } else if (key == "auto_skip_fmv") {
            g_auto_skip_fmv = v ? 1 : 0;
        } else if (key == "idle_skip") {
            g_idle_skip_enabled = v ? 1 : 0;
        } else if (key == "p1_analog" || key == "p2_analog") {
            // Setting the type also passes centred sticks, so a pad already in the right mode is
            // left alone to keep its stick values.
            if (v != sio_get_pad_analog(key_port(key))) sio_set_pad_type(key_port(key), v, 128, 128, 128, 128);
        } else {
            note(key);
        }
    }
    if (list) copy_out(list, size, listed);
}

// =================================================================================================
// 3. Product text, boot path and the input contract
// =================================================================================================

namespace {

// The CRC-32 of a whole file read in 1 MiB pieces; false unless read to its end.
bool file_crc32(const std::string& path, uint32_t* crc) {
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> piece(1048576);
    // CRC-32 starts from all ones and is inverted at the end; between the pieces the raw value is
    // carried on.
    uint32_t c = 0xFFFFFFFFu;
    size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), f)) > 0) c = crc32_update(c, piece.data(), n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells a complete read
    // from a broken one.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    *crc = ~c;
    return ok;
}

// "%Y%m%d-%H%M%SZ" of a time in UTC (the civil calendar from the day count, so no time-zone call).
void utc_stamp(std::time_t t, char* out, size_t size) {
    const PlatformUtcFields f = platform_utc_fields(int64_t(t));
    // Time 0 gives "19700101-000000Z". The fixed width makes names that differ only in the stamp
    // sort by time.
    std::snprintf(out, size, "%04lld%02d%02d-%02d%02d%02dZ", (long long)f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
}

}  // namespace

void replay_product_text(char* out, size_t size) {
    // Reading and hashing whole files is slow, so it happens on first use and the results are
    // kept, failures included. replay_host_session_start clears the flag, since the next session
    // may use another BIOS file.
    if (!s_replay_product_hashed) {
        char hex[65];
        s_replay_exe_sha256 = source_stateio_exe_sha256(hex) ? hex : "";
        s_replay_bios_crc_ok = file_crc32(s_replay_bios_file, &s_replay_bios_crc32);
        s_replay_product_hashed = true;
    }
    std::string t;
    // An input that could not be hashed has its line left out, so no false value is written for
    // it.
    if (!s_replay_exe_sha256.empty()) t += "exe_sha256=" + s_replay_exe_sha256 + "\n";
    char line[64];
    std::snprintf(line, sizeof line, "codegen=%08x\n", overlay_loader_codegen_hash());
    t += line;
    if (s_replay_bios_crc_ok) {
        std::snprintf(line, sizeof line, "bios_crc32=%08x\n", s_replay_bios_crc32);
        t += line;
    }
    t += std::string("renderer=") + gr_backend_name() + "\n";
    t += "platform=linux-x64\n";
    copy_out(out, size, t);
}

void replay_boot_path(char* out, size_t size) {
    // Cleared first, so an early return, or finding all hundred names taken, leaves the caller an
    // empty path.
    copy_out(out, size, "");
    const char* root = savestate_root_dir();
    if (!root || !*root) return;
    const fs::path folder = platform_path_from_utf8(root) / "replays";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string title = s_replay_serial.empty() ? "game" : s_replay_serial;
    // Anything but ASCII letters and digits becomes "_", which stops the serial from adding
    // folders to the name: "AB_1.2" gives "AB_1_2-boot-19700101-000000Z.psxrpl".
    for (char& c : title)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    char stamp[96];
    utc_stamp(std::time(nullptr), stamp, sizeof stamp);
    // Two recordings begun in the same second get different names: the first has no suffix, the
    // next "-1", up to "-99". The file is not created here, so the name is not reserved.
    for (int i = 0; i <= 99; ++i) {
        const std::string name = title + "-boot-" + stamp + (i ? "-" + std::to_string(i) : "") + ".psxrpl";
        const fs::path candidate = folder / name;
        if (!fs::exists(candidate, ec)) {
            copy_out(out, size, platform_path_to_utf8(candidate));
            return;
        }
    }
}

// Decides whether the current controllers can be described by player 1's input alone, and packs
// their setup into one number. On refusal it returns 0 with a reason and leaves the profile
// untouched; on success the reason is emptied.
int replay_sio_input_contract(uint64_t* profile, char* reason, size_t size) {
    if (sio_get_multitap() || sio_get_pads_swapped()) {
        copy_out(reason, size, "this controller layout is not supported");
        return 0;
    }
    for (int port = 0; port < 2; ++port) {
        if (sio_get_port_device(port) != 0 || sio_get_pad_analog(port) > 1) {
            copy_out(reason, size, "special peripherals are not supported");
            return 0;
        }
    }
    if (sio_get_pad_connected(1)) {
        // Player 2 may stay connected as long as nothing is pressed. The sticks are checked only
        // when the pad is in analog or configuration mode.
        bool idle = (sio_get_pad_buttons_slot(1) & 0xFFFF) == 0xFFFF;
        if (sio_get_pad_analog(1) || sio_get_pad_config_mode(1)) {
            uint8_t sticks[4];
            sio_get_pad_sticks(1, sticks);
            for (uint8_t s : sticks) idle = idle && s == 128;
        }
        if (!idle) {
            copy_out(reason, size, "Player 2 input is not recorded");
            return 0;
        }
    }
    // Two bits per port, connected and then config-capable, sit below the generation count.
    // Generation 3 with port 0 both and port 1 only connected gives 48 + 3 + 4 = 55. A change in
    // any of these changes the number.
    uint64_t p = uint64_t(sio_pad_host_type_generation()) << 4;
    for (int port = 0; port < 2; ++port)
        p |= uint64_t((sio_get_pad_connected(port) ? 1 : 0) + 2 * (sio_get_pad_config_capable(port) ? 1 : 0))
             << (2 * port);
    if (profile) *profile = p;
    copy_out(reason, size, "");
    return 1;
}

// =================================================================================================
// 4. The host record
// =================================================================================================

namespace {

// Also written to standard output and flushed at once, so a run without a visible window can be
// followed from its log.
void host_osd(const char* text, int ms) {
    std::printf("replay_osd: %s\n", text);
    std::fflush(stdout);
    host_osd_push(text, ms);
}

int host_identity(ReplayIdentity* id, char* message, size_t size) {
    return replay_identity_current(id, psx_bios_hle_enabled(), psx_bios_hle_boot_skip_enabled(), message, size);
}

// True only at frame 0 with no start-up slot load requested and no state restored in this session.
// The environment switch is read once per process.
int host_at_power_on() {
    static const bool load_slot = vessik_env_record().state.load_slot.given();
    return replay_frontend_frame() == 0 && !load_slot && !s_replay_guest_restored;
}

int host_load_anchor(const uint8_t* image, size_t size) { return savestate_request_load_blob_quiet(image, size); }

// Polls for the outcome of a requested load: 1 completed, -1 failed, 0 neither yet.
int host_take_load_result() {
    if (savestate_take_load_completed()) return 1;
    if (savestate_take_load_failed()) return -1;
    return 0;
}

int host_request_anchor() { return savestate_request_anchor(); }

int host_take_anchor(uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask) {
    int m = 0;
    const int got = savestate_take_anchor(image, size, cards, &m);
    *mask = uint32_t(m);
    return got;
}

// The buffer must hold two images of 131072 bytes. Slot n goes to offset n × 131072 and sets bit
// n; a slot that cannot be exported leaves its bit clear and the call still succeeds, so callers
// must go by the mask.
int host_cards_capture(uint8_t* cards, uint32_t* mask) {
    *mask = 0;
    for (int slot = 0; slot < 2; ++slot)
        if (memcard_export_raw(slot, cards + size_t(slot) * 131072) == 0) *mask |= 1u << slot;
    return 1;
}

int host_cards_install(const uint8_t* images, uint32_t mask) {
    // A refusal returns before the serial port is told of new cards.
    if (memcard_replay_begin(images, mask) != 0) return 0;
    sio_cards_replaced();
    return 1;
}

// Counterpart of host_cards_install: it ends the replay's use of the cards and tells the serial
// port that they changed again.
void host_cards_restore() {
    sio_cards_replaced();
    memcard_replay_end();
}

void host_settings_capture(char* out, size_t size) { replay_settings_text(out, size); }

void host_settings_apply(const char* text, char* list, size_t size) {
    char saved[1024];
    replay_settings_text(saved, sizeof saved);
    // Taken before the first setting changes, so host_settings_restore can put back the whole
    // earlier state by applying this text.
    s_replay_saved_settings = saved;
    replay_settings_apply_text(text, list, size);
}

void host_settings_restore() { replay_settings_apply_text(s_replay_saved_settings.c_str(), nullptr, 0); }

void host_product(char* out, size_t size) { replay_product_text(out, size); }

// The first reason that applies is reported. The slot path itself is not used: being able to form
// one for slot 0 serves as the test that save states are available.
int host_can_record(char* reason, size_t size) {
    const char* refusal = nullptr;
    char slot[1024];
    if (psx_netplay_active())
        refusal = "netplay is active";
    else if (sio_get_multitap() || g_offline_pad_count > 2)
        refusal = "a multitap is attached";
    else if (psx_selfcheck_input_locked())
        refusal = "a self-check owns input";
    else if (!memcard_replay_supported())
        refusal = "these memory cards cannot be stored in a replay";
    else if (!savestate_slot_path(0, slot, sizeof slot))
        refusal = "save states are not available for this game";
    copy_out(reason, size, refusal ? refusal : "");
    return refusal ? 0 : 1;
}

int host_input_contract(uint64_t* profile, char* reason, size_t size) {
    if (psx_netplay_active()) {
        copy_out(reason, size, "netplay is active");
        return 0;
    }
    return replay_sio_input_contract(profile, reason, size);
}

const uint8_t* host_ram() { return memory_get_ram_ptr(); }
uint64_t host_cycle() { return psx_get_cycle_count(); }

// Four separate digests, so a mismatch can be narrowed to one group of state. Returns 0 with the
// array untouched when the session has no CPU.
int host_state_digest(uint32_t parts[4]) {
    if (!s_replay_cpu) return 0;
    parts[0] = netplay_core_digest(s_replay_cpu);
    parts[1] = netplay_av_digest();
    parts[2] = netplay_aux_digest();
    parts[3] = netplay_baseline_ext_digest();
    return 1;
}

// The autocapture's capture of a boundary, for the recording's code log.
void replay_code_on_capture() {
    if (s_replay_code_observer) s_replay_code_observer('C', nullptr);
}

// One observer receives both sources: the loader calls it directly, and captures reach it through
// replay_code_on_capture as the event 'C' with no unit. A null observer detaches both.
void host_code_watch(ReplayCodeObserver observer) {
    s_replay_code_observer = observer;
    overlay_loader_set_code_observer(observer);
    overlay_autocapture_watch(observer ? replay_code_on_capture : nullptr);
}

void host_code_admit(int on) {
    if (on)
        overlay_loader_admit_begin();
    else
        overlay_loader_admit_end();
}

int host_code_admit_unit(const char* unit) { return overlay_loader_admit(unit); }

// 0 and 2 pass unchanged; any other value becomes 1.
void host_code_capture_schedule(int mode) { overlay_autocapture_replay_set(mode == 2 ? 2 : mode ? 1 : 0); }

// One round of the local compiler's work; true while it still has some.
bool compiler_round() {
    // The tick and the poll come before the questions, so the answer reflects work started or
    // finished in this round. A provider may lack either function, and with none active the
    // autocapture alone decides.
    overlay_autocapture_tick();
    const CodeProvider* provider = code_provider_active();
    if (provider && provider->poll) provider->poll();
    return (provider && provider->busy && provider->busy()) || overlay_autocapture_replay_has_work();
}

// 5 ms between rounds, so waiting for the compiler does not keep a core busy.
constexpr uint64_t kPumpSleepNs = 5000000;

// Blocks until the compiler has nothing left to do and captures after that, so pending work cannot
// finish halfway through the capture.
int host_code_capture() {
    while (compiler_round()) platform_sleep_ns(kPumpSleepNs);
    return overlay_autocapture_replay_capture();
}

// Returns 0 when the unit is absent, 1 when it is present (and loaded, if asked for), -1 when
// loading fails. With wait set it blocks while the compiler still has work; without it an absent
// unit is reported at once.
int host_code_unit(const char* unit, int load, int wait) {
    if (!overlay_loader_unit_present(unit)) {
        if (!wait) return 0;
        const uint64_t t0 = platform_clock_ms();
        bool found = false;
        while (compiler_round()) {
            platform_sleep_ns(kPumpSleepNs);
            if ((found = overlay_loader_unit_present(unit) != 0)) break;
        }
        // The last round can produce the unit and report no more work at the same time, which ends
        // the loop before its own check, so the unit is looked up once more.
        if (!found && !overlay_loader_unit_present(unit)) return 0;
        std::printf("replay_code_wait: unit=%s ms=%llu\n", unit, (unsigned long long)(platform_clock_ms() - t0));
        std::fflush(stdout);
    }
    if (!load) return 1;
    return overlay_loader_load_unit(unit) < 0 ? -1 : 1;
}

int host_code_rescan() { return overlay_loader_admit_rescan(); }
char* host_code_set(int* count) { return overlay_loader_code_set_lines(count); }
int host_fast_forward() { return g_manual_turbo_latched ? 1 : 0; }
void host_set_fast_forward(int on) { g_manual_turbo_latched = on != 0; }
void host_boot_path(char* out, size_t size) { replay_boot_path(out, size); }
void host_exit(int code, const char* name) { replay_exit(code, name); }

// Filled by position, so the entries must keep the order of the fields in ReplayHost. Two
// neighbours with the same signature could be swapped without a compile error.
// replay_host_session_start hands out its address, which stays valid for the whole run.
constexpr ReplayHost kHost = {
    host_osd,
    host_identity,
    host_at_power_on,
    host_load_anchor,
    host_take_load_result,
    host_request_anchor,
    host_take_anchor,
    host_cards_capture,
    host_cards_install,
    host_cards_restore,
    host_settings_capture,
    host_settings_apply,
    host_settings_restore,
    host_product,
    host_can_record,
    host_input_contract,
    host_ram,
    host_cycle,
    host_state_digest,
    host_code_watch,
    host_code_admit,
    host_code_admit_unit,
    host_code_capture_schedule,
    host_code_capture,
    host_code_unit,
    host_code_rescan,
    host_code_set,
    host_fast_forward,
    host_set_fast_forward,
    host_boot_path,
    host_exit,
};

// =================================================================================================
// 5. Frame callback steps and session start
// =================================================================================================

}  // namespace

// The `PSX_REPLAY_*` switches: a flag is on only as the single character 1; a number that does not
// parse (as a whole decimal, blanks before it allowed) counts as absent; a path that is empty as
// none.
ReplayFrontendConfig replay_frontend_config_from_startup() {
    const EnvStateSwitches& env = vessik_env_record().state;
    // The start-up request is the default and the environment overrides it. "On" is tested last,
    // so it would win if both were set.
    int record_on = replay_recording_requested();
    if (env.replay_record_boot.off) record_on = 0;
    if (env.replay_record_boot.on) record_on = 1;
    ReplayFrontendConfig c{};
    // For the play and verdict paths the command line beats the environment; null means none was
    // given.
    c.play_path = g_replay_cli_path ? g_replay_cli_path : env.replay_file.value_or(nullptr);
    c.verdict_path = g_replay_cli_verdict ? g_replay_cli_verdict : env.replay_verdict.value_or(nullptr);
    c.record_path = env.replay_record_file.value_or(nullptr);
    c.record_on = record_on;
    c.exit_at_end = env.replay_exit_at_end.on;
    c.fast = g_replay_cli_fast || env.replay_fast.on;
    // Absent numbers become -1 for the start frame, which keeps it apart from frame 0, and 0 for
    // the frame count.
    c.record_at = env.replay_record_at.value_or(-1);
    c.record_limit = env.replay_record_frames.value_or(0);
    return c;
}

extern "C" {

void replay_host_session_start(const char* serial, const char* disc_path, const char* bios_path, CPUState* cpu) {
    s_replay_serial = serial ? serial : "";
    s_replay_bios_file = bios_path ? bios_path : "";
    s_replay_cpu = cpu;
    // Makes the next product text hash again for the BIOS file just set.
    s_replay_product_hashed = false;
    replay_identity_set_product(serial, disc_path, bios_path);
    s_replay_guest_restored = false;
    // The host table is installed before the front end is reset, so the operations are in place
    // from the reset on.
    replay_session_set_host(&kHost);
    replay_frontend_reset();
}

// Sets the flag first, so that anything asking for power-on state during the session's own
// handling already gets "no".
void replay_host_note_state_restored(void) {
    s_replay_guest_restored = true;
    replay_session_on_state_restore();
}

// Gathers the live input for player 1, offers it to the replay front end and publishes what that
// hands back. It must run before apply_replay_p1_to_sio in a frame, or the port gets the previous
// frame's input.
void replay_frame_prepare(int override_word) {
    // The switches are read on the first frame that finds the front end unconfigured, and not
    // again while it stays configured.
    if (!replay_frontend_configured()) {
        const ReplayFrontendConfig c = replay_frontend_config_from_startup();
        replay_frontend_configure(&c);
    }
    uint16_t buttons = 0xFFFF;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    const int state = replay_session_state();
    // In other states the live pad is not read at all and the front end is offered neutral input.
    if (state == 3 || state == 4) {
        DebugHostPad pad{};
        // An override word replaces the buttons and leaves the sticks centred. Without one, a
        // headless run reads the pad only when the debug server supplies one.
        if (override_word >= 0) {
            buttons = uint16_t(override_word);
        } else if (!g_headless || debug_server_get_host_pad(&pad)) {
            const PadExtOps ops = pad_ext_host_ops();
            PsxNetPad f{};
            if (pad_ext_resolve(&ops, 0, &f)) {
                buttons = f.buttons;
                std::memcpy(sticks, f.axes, 4);
            }
        }
    }
    uint16_t out_buttons = 0xFFFF;
    uint8_t out_sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // When the front end supplies nothing, the published values stay as they were and are not
    // reset to neutral.
    if (replay_frontend_prepare(buttons, sticks, &out_buttons, out_sticks)) {
        g_replay_p1_buttons = out_buttons;
        std::memcpy(g_replay_p1_sticks, out_sticks, 4);
    }
}

// Samples port 0 itself, so the front end sees what the guest's controller port really holds and
// not what was meant to be there.
void replay_frame_observe(void) {
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    replay_frontend_observe(uint16_t(sio_get_pad_buttons_slot(0)), sticks);
}

void apply_replay_p1_to_sio(void) {
    // Port 1 is set to neutral along with player 1's update, in line with the contract above,
    // which refuses input from player 2.
    sio_set_pad_state_slot(1, 0xFFFF);
    sio_set_pad_sticks(1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_state_slot(0, g_replay_p1_buttons);
    sio_set_pad_sticks(0, g_replay_p1_sticks[0], g_replay_p1_sticks[1], g_replay_p1_sticks[2], g_replay_p1_sticks[3]);
}

void replay_exit(int code, const char* name) {
    shutdown_runtime();
    const int capture = host_capture_finish();
    // A failed capture turns a successful exit into code 2, while an existing error keeps its own
    // code and name. The capture is finished after the shutdown and before the exit, because its
    // result can still change the code.
    if (code == 0 && capture != 0) {
        code = 2;
        name = "capture-output-failed";
    }
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin(name);
    std::exit(code);
}

}  // extern "C"
