// netplay_admission.cpp — netplay checks, start and the admission barrier (see netplay_admission.h).
#include "runtime/host/netplay_admission.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>

#include "libs/netplay/hvnt_platform.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/host_overlay.h"
#include "runtime/core/host_time.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/mod_pad_transform.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/pad_external_input.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_handlers.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/freeze_heartbeat.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/devices/disc_identity.h"
#include "runtime/host/menu_loops.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/host/capture_frame.h"
#include "runtime/host/command_line.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/host/disc_launch.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/game_window.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/disc_roster.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/netplay_launch.h"
#include "runtime/host/netplay_match_end.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/startup.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/code_provider.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_cards.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/netplay/host_executable_identity.h"
#include "runtime/netplay/host_fp_environment.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_diag.h"
#include "runtime/netplay/netplay_exit_text.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_host_cpu.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/config/host_paths.h"
#include "runtime/state/crc32.h"
#include "runtime/state/psx_sha256.h"
#include "runtime/ui/capture.h"

namespace {

// After a rollback snapshot load: code the loader missed may exist now, and the front end restages.
void on_rb_snap_loaded() {
    overlay_loader_clear_lazy_miss();
    psx_frontend_on_rb_snap_loaded();
    psx_netplay_on_rb_snap_loaded();
}

// Simulation-testing switches that change how the guest runs; a host profile cannot vouch for
// a machine run with any of them set to a value that is not empty.
bool simulation_override_set() {
    const EnvCoreSwitches& c = vessik_env_record().core;
    const char* const texts[] = {
        c.force_interp.text,    c.load_delay.text,       c.mmio_wait.text,
        c.poll_proof.text,      c.idle_skip.text,        c.shellwin_interp.text,
        c.kernel_bless.text,    c.kernel_patch_ranges.text, c.vorn_card_evcb_protect.text,
        c.event_step_conservative.text, vessik_env_record().netplay.rb_cd_bisect.text, c.qv_sib_ot_batch.text,
        c.qv_sib_ot_avsz.text,  c.qv_sib_ot_bias.text,   c.qv_sib_ot_idx.text,
        c.fiber_stack_kb.text,  c.fail_fast_unknown_dispatch.text,
    };
    for (const char* t : texts)
        if (t && *t) return true;
    return false;
}

bool s_match_ended;
std::string s_disc_label;  // how the player knows the session's disc: its serial, else its file name
char s_host_reason[256];  // the last refusal, as the lobby shows it

void set_reason(char* reason, size_t n, const char* text) {
    if (reason && n) std::snprintf(reason, n, "%s", text);
}

uint32_t admit_stall_limit_ms() {
    static const uint32_t ms = [] {
        const long long n = vessik_env_record().netplay.net_admit_stall_ms.value_or(0);
        return n >= 2000 && n <= 600000 ? uint32_t(n) : 20000u;
    }();
    return ms;
}

// `digest` as 64 lower-case hex digits in `out`.
const char* hex_sha256(const uint8_t digest[32], char out[65]) {
    for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return out;
}

// The first 8 bytes of the image's SHA-256 (its leading 16 hex digits) as a big-endian number;
// 0 when the image names no digest.
uint64_t bios_image_hash64(const PsxBiosImage* image) {
    const char* hex = image ? image->sha256 : nullptr;
    if (!hex || std::strlen(hex) < 16) return 0;
    uint64_t h = 0;
    const auto [end, ec] = std::from_chars(hex, hex + 16, h, 16);
    return ec == std::errc() && end == hex + 16 ? h : 0;
}

// The active BIOS backend when it is one compiled into this program (with its image), else null.
const PsxBiosBackend* active_builtin_bios() {
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i)
        if (const PsxBiosBackend* b = psx_bios_registry_at(i); b && b == psx_bios_active && b->image) return b;
    return nullptr;
}

void end_match(const char* key) {
    s_match_ended = true;
    netplay_soft_exit(key);
}

// Ends the match with the key's text followed by the disc this side plays: when the peers differ in
// what they run, the disc is what a player can check first.
void end_match_naming_disc(const char* key) {
    s_match_ended = true;
    const char* text = netplay_exit_reason_text(key);
    const std::string full = std::string(text ? text : key) +
                             (s_disc_label.empty() ? "" : " This computer's disc: " + s_disc_label + ".");
    netplay_soft_exit_with_text(key, full.c_str());
}

// A pad from a bare button word: digital, sticks centred.
PsxNetPad pad_from_word(uint16_t w) { return PsxNetPad{w, {0x80, 0x80, 0x80, 0x80}, 0, 1}; }

// The local pad of this frame: the frame's override word (a debug client's or a script's; an analog
// first pad has its left stick follow the d-pad), else the
// debug server's host pad in a headless run, else the player's own devices (the controller that
// feeds the local seat, then the other one), else a released pad.
PsxNetPad local_pad(int override_word) {
    int p1 = -1, p2 = -1;
    PsxNetPad p{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    if (override_word >= 0) {
        p = override_word_pad(uint16_t(override_word), nullptr);
    } else if (psx_capture_input(&p1, &p2) && p1 >= 0) {
        p = pad_from_word(uint16_t(p1));
    } else {
        const int first = psx_netplay_input_player() ? 1 : 0;
        PsxNetPad captured{};
        if (capture_pad_slot_exclusive(first, &captured, false) ||
            capture_pad_slot_exclusive(1 - first, &captured, false)) {
            p = captured;
            p.valid = 1;
        }
    }
    // A mod that owns netplay input rewrites the pad of a local player seat.
    const int seat = psx_netplay_local_slot();
    if (VessikV4::mod_runtime_netplay_input_active() && (seat == 0 || seat == 1)) {
        VUDEdePadFrame frame;
        VUDEdePadOutput previous;
        pad_ext_transform_records(uint32_t(seat), &p, &frame, &previous);
        VUDEdePadOutput out = previous;
        if (mod_pad_transform_run(uint32_t(seat), &frame, &previous, &out)) pad_ext_take_output(&out, &p);
    }
    psx_netplay_normalize_pad(&p);
    return p;
}

// A quit left over from before the wait (a window closed while loading) would end the match at
// the barrier's first look; the wait starts from the events that arrive during it.
void pump_and_flush_quit() {
    if (g_headless || !sdl_window) return;
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
}

// A windowed barrier keeps the window answering: closing it or pressing Escape ends the match, and
// gamepads that come and go re-open the player devices. False when the match ended.
bool drain_barrier_events() {
    if (g_headless || !sdl_window) return true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (psx_host_input_sink_dispatch(&e)) continue;
        switch (e.type) {
        case SDL_QUIT:
            end_match("sdl_window_close");
            return false;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_ESCAPE) {
                end_match("netplay_barrier_escape");
                return false;
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            close_player(g_players[0]);
            close_player(g_players[1]);
            refresh_player_devices();
            break;
        default:
            break;
        }
    }
    SDL_GameControllerUpdate();
    return true;
}

constexpr const char* kDiscRefusedTitle = "Disc not valid for online play";

// The session disc must be one this build can play online: a readable table of contents that meets
// the game's netplay disc expectation. Without a disc the launcher's earlier verification must hold.
// -1 when the disc may be used, else the refusal's exit code.
int check_netplay_disc(const std::filesystem::path& disc) {
    const int seq = s_player_message_seq;
    if (disc.empty()) {
        if (g_session_netplay_disc_ok && !g_session_disc_fp.empty()) return -1;
        std::fprintf(stderr, "vessik: netplay refused — no verified disc TOC fingerprint (mount the supported .cue "
                             "dump)\n");
        return refuse_start("netplay_disc", kDiscRefusedTitle,
                            "Online play needs a verified disc image and none is selected, so the match cannot start. "
                            "Select the disc image this build needs, with its .cue file.",
                            seq);
    }
    const std::string serial = VessikV4::disc_roster_expected_serial(g_disc_metadata_roster, g_disc_serials,
                                                                     g_program_discs, disc, g_lnch_expected_serial);
    const VessikV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
    const VessikV4::DiscIdentity id = VessikV4::identify_disc(disc, serial, 0, false, false, &expect);
    g_session_disc_fp = id.toc_fingerprint;
    s_disc_label = !id.serial.empty() ? id.serial : psx_path::utf8(disc.filename());
    psx_lobby_set_disc_label(s_disc_label.c_str());
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    if (g_session_netplay_disc_ok) return -1;
    const std::string why = !id.netplay_message.empty() ? id.netplay_message : std::string();
    std::fprintf(stderr, "vessik: netplay refused — disc mount not valid for online (%s)\n",
                 why.empty() ? "TOC fingerprint missing or policy failed" : why.c_str());
    return refuse_start("netplay_disc", kDiscRefusedTitle,
                        "This disc image cannot be used for online play, so the match cannot start.\n\n" +
                            (why.empty() ? std::string("Its track list could not be read or does not match the disc "
                                                       "this build needs.")
                                         : why),
                        seq);
}

// The outcome of trying the listen address of a start that failed with "address unusable".
struct BindProbe {
    int kind = 0;  // 0 bound, 1 bind failed, 2 unparsable, 3 no socket, 4 peer unparsable
    int sys_error = 0;
    std::string sys_text;  // the system's message for sys_error, without trailing punctuation
    std::string bind;      // the address as parsed, "host:port"
};

std::string system_message(int code) {
    std::string m = std::strerror(code);
    while (!m.empty() && (m.back() == ' ' || m.back() == '.' || m.back() == '\r' || m.back() == '\n')) m.pop_back();
    return m;
}

BindProbe probe_bind(const PsxNetplayConfig& cfg) {
    BindProbe p;
    char host[128] = "";
    uint16_t port = 0;
    HvntSockAddr addr{};
    if (hvnt_os_parse_hostport(cfg.bind, host, sizeof host, &port) != 0 ||
        hvnt_os_resolve_sockaddr(host, port, &addr) != 0) {
        p.kind = 2;
        return p;
    }
    p.bind = std::string(host) + ":" + std::to_string(port);
    HvntSocket sock = hvnt_os_socket_create_dgram();
    if (!hvnt_os_socket_valid(sock)) {
        p.kind = 3;
    } else if (hvnt_os_bind(sock, &addr) != 0) {
        p.kind = 1;
    }
    if (p.kind) {
        p.sys_error = hvnt_os_last_error();
        p.sys_text = system_message(p.sys_error);
    }
    if (hvnt_os_socket_valid(sock)) hvnt_os_socket_destroy(&sock);
    uint16_t peer_port = 0;
    if (!p.kind && cfg.peer[0] &&
        (hvnt_os_parse_hostport(cfg.peer, nullptr, 0, &peer_port) != 0 || peer_port == 0))
        p.kind = 4;
    return p;
}

}  // namespace

extern "C" {

bool psx_log_required_host_profile_settled(uint64_t cycles, uint32_t sim_tick, char* reason, size_t reason_size) {
    set_reason(reason, reason_size, "");
    PsxHostMatch sel{};
    if (psx_netplay_host_profile_failed() || !psx_netplay_host_profile_ready() ||
        !psx_netplay_host_profile_selection(&sel)) {
        set_reason(reason, reason_size, "The host simulation agreement did not settle before gameplay.");
        return false;
    }
    const bool spectator = psx_netplay_is_spectator() != 0;
    if (spectator && cycles != 0) {
        set_reason(reason, reason_size, "The observer did not settle its host profile before local guest execution.");
        return false;
    }
    if (!spectator && (cycles != 0 || sim_tick != 0)) {
        set_reason(reason, reason_size, "The host simulation agreement was reached after guest execution.");
        return false;
    }
    char sha[65];
    std::fprintf(stderr,
                 "vessik: host profile settled profile=%.32s revision=%u selected_sha256=%s cycles=%llu sim_tick=%u "
                 "before-enter-guest=1\n",
                 sel.profile_id, sel.revision, hex_sha256(sel.qualification_sha256, sha), 0ull,
                 spectator ? sim_tick : 0u);
    return true;
}

int psx_install_required_host_profile(PsxNetplayConfig* cfg, uint32_t compiled_backends, const PsxBiosBackend* bios,
                                      int renderer, int texture_banks, char* reason, size_t reason_size) {
    set_reason(reason, reason_size, "");
    if (!cfg || (!cfg->enabled && !cfg->host_profile_required)) return 1;
    // Once a match asked for a profile, every later call checks again rather than waving it through.
    cfg->host_profile_required = 1;
    psx_netplay_host_profile_register(nullptr, nullptr);
    bool sealed = false;
    // Every refusal leaves the overlay session as it was before the gate.
    const auto refuse = [&](const char* text) {
        set_reason(reason, reason_size, text);
        if (sealed) code_provider_session_end_interpreted();
        return 0;
    };
    const VUDEdeHostProfilesFn catalogue = psx_mod_netplay_host_profiles();
    if (!catalogue) return refuse("This title has no qualified host simulation catalog.");
    if (simulation_override_set()) return refuse("Simulation testing overrides are not qualified for netplay host profiles.");
    if (!psx_host_fp_environment_is_default()) return refuse("The host floating-point environment is not canonical.");
    PsxHostCpuInfo cpu;
    psx_host_cpu_detect_sdl3(&cpu);
    const int contract = psx_host_fp_environment_contract();
    if (!cpu.arch || contract != (cpu.arch == 2 ? 2 : 1))
        return refuse("This host floating-point and CPU contract is not supported.");
    const int backend = psx_host_compiled_backend();
    if (!backend || (uint32_t(backend) & compiled_backends) != uint32_t(backend))
        return refuse("The simulation backend has not initialized.");
    // Only a BIOS translated into this program is qualified: a loaded module could be anything.
    if (!bios || !bios->image) return refuse("Native BIOS modules are not qualified for this host profile.");
    // Both peers must run the same guest code: no compiled overlay may appear once the match runs.
    autocompile_shutdown();
    if (!code_provider_session_interpreted_sealed()) {
        if (!code_provider_session_seal_interpreted())
            return refuse("The interpreted overlay session could not be sealed before gameplay.");
        sealed = true;
    }
    uint8_t exe[32];
    if (!psx_running_executable_sha256(exe)) return refuse("The running executable could not be identified safely.");
    PsxHostCaps caps{};
    if (!psx_host_caps_init(&caps, &cpu, backend, backend, exe)) return refuse("Host simulation capabilities are invalid.");
    const bool direct = psx_netplay_direct_loopback_scope(cfg) != 0;
    VUDEdeHostProfileQuery query{};
    query.struct_size = sizeof query;
    query.cpu = cpu;
    query.compiled_backend = query.available_backend = uint32_t(backend);
    query.fp_contract = uint32_t(contract);
    query.interpreted_overlays = query.overlay_session_sealed = 1;
    query.direct_loopback = direct ? 1 : 0;
    std::memcpy(query.executable_sha256, exe, sizeof exe);
    query.bios_image_crc32 = bios->image->crc32;
    query.bios_image_hash = bios_image_hash64(bios->image);
    query.seats = cfg->slots;
    query.occupied_mask = cfg->occupied_mask;
    query.input_player = cfg->input_player;
    query.rollback = cfg->rollback;
    query.loading = psx_mod_netplay_loading();
    query.aspect = psx_mod_netplay_aspect();
    query.renderer = renderer;
    query.texture_banks = texture_banks ? 1 : 0;
    query.spectator = cfg->spectator ? 1 : 0;
    PsxHostRuleList rules{};
    if (!catalogue(&query, &rules) || rules.count < 1 || rules.count > 8)
        return refuse("No qualified simulation profile is available for this host.");
    uint32_t offers = 0;
    for (uint32_t i = 0; i < rules.count; ++i) {
        const PsxHostProfileRule& r = rules.rules[i];
        if (cfg->spectator && !(r.flags & 4u)) continue;
        if (!(r.flags & 1u) && !cpu.features_known) continue;
        if ((r.flags & PSX_HOST_RULE_LOOPBACK) && !direct) continue;
        if (psx_host_caps_offer(&caps, &r, backend)) ++offers;
    }
    if (!offers || !psx_host_caps_validate(&caps, &rules))
        return refuse("No qualified simulation profile matches this CPU, backend and session route.");
    if (!psx_netplay_host_profile_register(&caps, &rules))
        return refuse("Host simulation policy could not be installed before transport.");
    char sha[65];
    std::fprintf(stderr,
                 "vessik: actual-image-sha256=%s cpu-arch=%u features=%llx backend=%u fp=%u overlays=interpreted "
                 "offers=%u features-known=%u compiled-backends=%u available-backends=%u\n",
                 hex_sha256(caps.executable_sha256, sha), unsigned(cpu.arch), (unsigned long long)cpu.features,
                 unsigned(backend), unsigned(contract), unsigned(caps.offer_count), unsigned(cpu.features_known),
                 unsigned(caps.compiled_backends), unsigned(caps.available_backends));
    for (uint32_t i = 0; i < caps.offer_count; ++i) {
        const PsxHostOffer& o = caps.offers[i];
        std::fprintf(stderr, "vessik: host offer profile=%.32s revision=%u backend=%u qualification_sha256=%s\n",
                     o.profile_id, unsigned(o.revision), unsigned(o.backend), hex_sha256(o.qualification_sha256, sha));
    }
    std::fflush(stderr);
    cfg->host_profile_started = 1;
    return 1;
}

namespace {

// A capture run's end in a match. The peer may still need this side after the last frame: in a
// rollback match an episode replays frames on both sides and the peer confirms the last frames with
// this side's commits; in a delay-sync match the peer admits the last tick only with this side's
// confirmation of it, which a lost datagram leaves unsent unless it is repeated. So the run ends only
// once the match has settled through its last tick, and meanwhile no frame past that tick runs, so
// that both sides' pictures and logs end at the same frame.
struct RunEnd {
    bool pending;
    uint32_t tick;  // the last tick the run shows
    uint64_t t0_ms;
    uint64_t settled_ms;  // since when the match has stayed settled (0 = not settled)
};
RunEnd s_run_end;
constexpr uint64_t kRunEndSettleMs = 15000;
// A settled side stays this long before it leaves: the peer may begin one more episode right after
// its commit (an ownership chain goes on at once), and this side must follow it.
constexpr uint64_t kRunEndLingerMs = 1000;

// Ends the run when the match has settled (or waited long enough); otherwise true while the next
// frame would run past the run's last tick.
bool run_end_holds(uint64_t now) {
    if (!psx_netplay_match_settled_through(s_run_end.tick)) {
        s_run_end.settled_ms = 0;
    } else if (!s_run_end.settled_ms) {
        s_run_end.settled_ms = now;
    } else if (now - s_run_end.settled_ms >= kRunEndLingerMs) {
        std::fprintf(stderr, "vessik: netplay run end: match settled through tick %u\n", s_run_end.tick);
        host_capture_end_run(nullptr);
    }
    if (now - s_run_end.t0_ms >= kRunEndSettleMs) {
        std::fprintf(stderr, "vessik: netplay run end: match not settled through tick %u after %llu ms — ending anyway\n",
                     s_run_end.tick, (unsigned long long)(now - s_run_end.t0_ms));
        host_capture_end_run(nullptr);
    }
    return !psx_netplay_rb_active() && !psx_netplay_rb_load_pending() && !psx_netplay_is_resimulating() &&
           psx_netplay_sim_tick() >= s_run_end.tick;
}

// Longest stretch one pass of the wait below counts toward the peer's lack of progress. A pass
// takes a few milliseconds; a longer gap is time this side itself did not run (a host starved of
// the CPU or of memory stops both programs at once), and what the peer sent meanwhile is taken in
// only now: judged on that gap, a side would end a match its peer is still playing.
constexpr uint64_t kMaxCountedPassMs = 1000;

void barrier_wait(int override_word) {
    const uint64_t start = psx_host_mono_ms();
    uint64_t last_report = start, last_progress = start, last_pass = start;
    int last_lead = psx_netplay_remote_lead();
    bool touched = false, desync_said = false;
    for (;;) {
        // Ctrl+C or a termination ends the run here as in play: a start may wait long for its peer.
        if (psx_crash_trace_interrupt_pending()) psx_crash_trace_finish_interrupt(shutdown_runtime);
        // The debug server answers while the match waits, as in the pause loops (its netplay_status
        // says what the match waits for).
        debug_server_poll();
        const uint64_t now = psx_host_mono_ms();
        if (now - last_pass > kMaxCountedPassMs) last_progress += now - last_pass - kMaxCountedPassMs;
        last_pass = now;
        const bool running = psx_netplay_is_running() != 0;
        int lead = last_lead;
        // A shared save or load may keep the peers apart for long: only its own time-out applies.
        const bool in_load = psx_netplay_in_load_barrier() != 0;
        if (running) {
            lead = psx_netplay_remote_lead();
            if (lead > last_lead) last_progress = now;
            last_lead = lead;
            // Take in what arrived while the guest ran before judging the peer's silence: a side
            // that was starved of the CPU would otherwise call a live peer gone.
            psx_netplay_pump();
            if (!touched) {
                psx_netplay_touch_peer_liveness();
                touched = true;
                last_progress = now;
            }
            const uint32_t timeout = in_load ? 0 : psx_netplay_running_liveness_timeout_ms();
            // The peers found that they cannot play together (another build, another mode or other
            // mods): no wait makes them agree, so the match ends now rather than at the stall limit, and as
            // refused even when the peer, having found it too, already left.
            if (psx_netplay_host_profile_failed()) return end_match("netplay_host_refused");
            if (np_content_mismatch()) return end_match_naming_disc("netplay_content_mismatch");
            // A time-out of 0 only suspends the silence check: a peer that said goodbye is gone all the same.
            if (psx_netplay_peer_disconnected(timeout)) {
                // A peer that left while the boot digests differ left because the consoles started
                // apart (its own hold ran out first): this side says so too, with its disc.
                if (psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
                    return end_match_naming_disc("netplay_boot_mismatch");
                return end_match("netplay_peer_disconnect");
            }
            const uint32_t since = psx_netplay_rb_boot_dig0_mismatch_since_ms();
            if (netplay_boot_mismatch_final(since, uint32_t(now), 3000)) {
                std::fprintf(stderr, "vessik: netplay boot digest mismatch held %u ms — returning to lobby\n",
                             unsigned(uint32_t(now) - since));
                return end_match_naming_disc("netplay_boot_mismatch");
            }
        }
        if (psx_netplay_consume_load_apply_failed()) return end_match("netplay_load_failed");
        if (psx_netplay_consume_cards_sync_failed()) return end_match("netplay_cards_failed");
        const char* stall = *psx_netplay_admit_stall_tag() ? psx_netplay_admit_stall_tag() : "?";
        if (in_load) {
            last_progress = now;  // the frames a barrier holds back are no lack of progress
            if (now - start >= 90000) {
                std::fprintf(stderr, "vessik: netplay state barrier timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                             psx_netplay_sim_tick(), stall, lead);
                return end_match("netplay_load_stall");
            }
        } else if (!running) {
            if (now - start >= 90000) {
                std::fprintf(stderr, "vessik: netplay link stall timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                             psx_netplay_sim_tick(), stall, lead);
                return end_match("netplay_link_stall");
            }
        } else if (now - last_progress >= admit_stall_limit_ms()) {
            std::fprintf(stderr, "vessik: netplay admit stall timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                         psx_netplay_sim_tick(), stall, lead);
            return end_match("netplay_admit_stall");
        }
        if (now - last_report >= 2000) {
            last_report = now;
            std::fprintf(stderr, "vessik: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n",
                         psx_netplay_sim_tick(), stall, last_lead, (unsigned long long)(now - start),
                         running && !in_load ? "" : ", linking");
            if (!running) {
                char link[256];
                psx_netplay_link_diag(link, sizeof link);
                std::fprintf(stderr, "vessik: netplay link not up: %s\n", link);
            }
            std::fflush(stderr);
        }
        uint32_t desync_tick = 0, local_sum = 0, remote_sum = 0;
        if (psx_netplay_input_desync(&desync_tick, &local_sum, &remote_sum)) {
            // The peers disagree on an input both confirmed: nothing can be admitted, so say it once
            // and keep the window and the link alive until the liveness or stall rules end the match.
            if (!desync_said) {
                desync_said = true;
                std::fprintf(stderr, "vessik: netplay INPUT desync tick=%u local=%08x remote=%08x — stalled\n",
                             unsigned(desync_tick), unsigned(local_sum), unsigned(remote_sum));
                std::fflush(stderr);
            }
            psx_netplay_pump();
            if (!drain_barrier_events()) return;
            psx_host_sleep_ms(16);
            continue;
        }
        if (s_run_end.pending && run_end_holds(now)) {
            if (!drain_barrier_events()) return;
            psx_netplay_wait_recv(1);
            starvation_watchdog_heartbeat();
            continue;
        }
        // A held tip keeps sampling: the player's live pad is what the tip resumes with.
        if (psx_netplay_needs_local_sample() || psx_netplay_rb_tip_holding()) {
            const PsxNetPad p = local_pad(override_word);
            psx_netplay_stage_local(&p);
        }
        if (psx_netplay_poll_admit()) return;
        // A rollback load waits here for its resume: the guest restarts at the snapshot's resume
        // PC by a long jump, so nothing with a destructor may be live in this loop, and the
        // heartbeat runs again for it (the jump never comes back to resume it).
        freeze_heartbeat_set_paused(0);
        psx_netplay_rb_flush_resume();
        freeze_heartbeat_set_paused(1);
        if (!drain_barrier_events()) return;
        if (psx_return_to_lobby_requested()) return;
        if (!g_headless && sdl_window && netplay_barrier_holds_last_picture()) netplay_hold_last_present_tick();
        psx_netplay_wait_recv(1);
        starvation_watchdog_heartbeat();  // waiting for the peer is progress, not a starved host
    }
}

// With PSX_NETPLAY_TIMING on, the performance counter at the barrier's last return: the guest ran
// from there to the next entry.
uint64_t s_timing_last_leave;

}  // namespace

int netplay_defer_run_end(void) {
    if (!psx_netplay_active()) return 0;
    if (!s_run_end.pending) {
        s_run_end = RunEnd{true, psx_netplay_sim_tick(), psx_host_mono_ms(), 0};
        std::fprintf(stderr, "vessik: netplay run end at tick %u waits for the match to settle\n", s_run_end.tick);
    }
    return 1;
}

int netplay_barrier_holds_last_picture(void) {
    return psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
                   (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating())
               ? 1
               : 0;
}

void netplay_timing_note_barrier(uint64_t enter, uint64_t leave) {
    if (s_timing_last_leave != 0 && enter >= s_timing_last_leave) s_np_guest_ticks += enter - s_timing_last_leave;
    if (leave >= enter) s_np_admit_ticks += leave - enter;
    ++s_np_timing_frames;
    s_timing_last_leave = leave ? leave : 1;
}

void netplay_barrier_admit(int override_word) {
    if (!psx_netplay_active()) return;
    // Waiting for the peer is not a frozen game: the heartbeat's classification rests meanwhile.
    pump_and_flush_quit();
    const bool timing = netplay_timing_on();
    const uint64_t enter = timing ? SDL_GetPerformanceCounter() : 0;
    freeze_heartbeat_set_paused(1);
    barrier_wait(override_word);
    freeze_heartbeat_set_paused(0);
    if (timing) netplay_timing_note_barrier(enter, SDL_GetPerformanceCounter());
}

void netplay_frame_boundary(int override_word) {
    if (!psx_netplay_active()) return;
    psx_netplay_finish_frame();
    if (psx_return_to_lobby_requested() || !psx_netplay_active()) return;
    netplay_barrier_admit(override_word);
    // A load the controller performed at the frame's end resumes here once its frame is admitted.
    psx_netplay_rb_flush_resume();
}

}  // extern "C"

namespace {
// The content fingerprint of a match without one: a fixed value every peer shares.
constexpr const char* kNoContent = "00000000000000000000000000000000000000000000000000000000c0de5ca1";
}  // namespace

void netplay_content_mark_cycle_scale(char content_hex[65], uint32_t scale, int batch) {
    // Fixed values every peer shares; they only need to differ from each other.
    constexpr uint32_t kScaleMarker = 0x5c41e000u, kBatchScaleMarker = 0xb47c3000u;
    const uint32_t tag = scale < 2 ? 0 : scale ^ (batch ? kBatchScaleMarker : kScaleMarker);
    if (std::strlen(content_hex) != 64) std::memcpy(content_hex, kNoContent, 65);
    static constexpr char kHex[] = "0123456789abcdef";
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (int i = 0; i < 8; ++i) {
        const int digit = value(content_hex[56 + i]) ^ int((tag >> (28 - 4 * i)) & 0xF);
        content_hex[56 + i] = kHex[digit & 0xF];
    }
}

void netplay_content_mark_match(char content_hex[65], const char* disc_fp, bool rollback) {
    if (std::strlen(content_hex) != 64) std::memcpy(content_hex, kNoContent, 65);
    const std::string text = std::string("match-v1|") + content_hex + "|" + (rollback ? "rollback" : "delay-sync") + "|" +
                             (disc_fp ? disc_fp : "");
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    char hex[65];
    std::memcpy(content_hex, hex_sha256(digest, hex), 65);
}

std::string netplay_start_failure(int code, const PsxNetplayConfig& cfg) {
    BindProbe probe;
    if (code == -3) probe = probe_bind(cfg);
    const std::string bind = probe.bind.empty() ? std::string(cfg.bind) : probe.bind;
    char text[512];
    netplay_start_failure_text(code, 1, bind.c_str(), cfg.peer, probe.kind, probe.sys_error, probe.sys_text.c_str(),
                               text, sizeof text);
    const bool sys = !probe.sys_text.empty();
    std::fprintf(stderr, "vessik: netplay start failed (%d) — %s%s%s%s (slot=%d bind=%s peer=%s)\n", code, text,
                 sys ? " [system: " : "", sys ? probe.sys_text.c_str() : "", sys ? "]" : "", cfg.slot, bind.c_str(),
                 cfg.peer);
    return text;
}

int netplay_session_admission(PsxNetplayConfig& cfg, CPUState* cpu, const std::filesystem::path& disc) {
    if (!cfg.enabled) return -1;
    s_match_ended = false;
    s_timing_last_leave = 0;
    if (const int rc = check_netplay_disc(disc); rc >= 0) return rc;
    psx_netplay_bind_cpu(cpu);
    psx_netplay_bind_force_sw_gpu(psx_frontend_netplay_force_sw_gpu);
    psx_netplay_rb_bind_snap_loaded(on_rb_snap_loaded);
    if (!cfg.bind[0]) {
        std::fprintf(stderr, "vessik: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", cfg.bind,
                     cfg.peer, cfg.session_id);
        return refuse_start("netplay_address", "Match could not start",
                            "No address to listen on was given for this match, so it cannot start.",
                            s_player_message_seq);
    }
    // The local controller that feeds the seat, when the configuration leaves the choice open: the
    // second one only when it alone has a device.
    if (cfg.input_player != 0 && cfg.input_player != 1)
        cfg.input_player = g_players[0].device == 0 && g_players[1].device != 0 ? 1 : 0;
    // A match seats two players: fewer asked for means the game's count (at least two), more means two.
    if (cfg.slots <= 1) cfg.slots = std::max(2, g_offline_pad_count);
    if (cfg.slots > 2) cfg.slots = 2;
    // The content both peers must share: the agreed mod plan (unless the lobby's match capabilities
    // carry it), marked with a guest cycle scale other than 1.
    cfg.content_hex[0] = '\0';
    s_netplay_present_sim_watermark = 0;
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (VessikV4::mod_runtime_netplay_content_negotiation() && (cfg.transport == 2 || !caps || !caps->valid))
        std::snprintf(cfg.content_hex, sizeof cfg.content_hex, "%s", VessikV4::mod_runtime_session_plan_fp().c_str());
    if (const uint32_t scale = psx_guest_cycle_scale_config(); scale != 1) {
        netplay_content_mark_cycle_scale(cfg.content_hex, scale, g_psx_gcs_batch);
        std::printf("vessik: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n", scale,
                    g_psx_gcs_batch);
        std::fflush(stdout);
    }
    // The peers must also play the same disc in the same mode. A rollback match compares the disc at
    // its boot digest gate (the disc's identity is part of tick 0); a delay-sync match has no such
    // gate and compares it with the content.
    netplay_content_mark_match(cfg.content_hex, cfg.rollback ? "" : g_session_disc_fp.c_str(), cfg.rollback != 0);
    psx_netplay_set_boot_identity(cfg.rollback ? crc32_compute(g_session_disc_fp.data(), g_session_disc_fp.size()) : 0);
    if (!psx_host_fp_environment_set_default()) {
        std::fprintf(stderr, "vessik: canonical simulation FP setup failed\n");
        return 1;
    }
    char reason[256];
    int rc = 0;
    // A context with a bus callback missing has not finished initialising its compiled backend.
    const bool bus = cpu && cpu->read_word && cpu->write_word && cpu->read_half && cpu->write_half && cpu->read_byte &&
                     cpu->write_byte;
    const uint32_t compiled = bus ? uint32_t(psx_host_compiled_backend()) : 0u;
    // The renderer presenting in the window, as the catalogue numbers it (0 the software presentation).
    const uintptr_t presenter = game_window_presenter();
    const int renderer = (presenter & GPU_CAP_WINDOW_OPENGL) ? 1 : (presenter & GPU_CAP_WINDOW_VULKAN) ? 2 : 0;
    if (!psx_install_required_host_profile(&cfg, compiled, active_builtin_bios(), renderer,
                                           psx_mod_texture_banks_supported(), reason, sizeof reason)) {
        rc = 1;
    } else if (const int code = psx_netplay_start(&cfg); code != 0) {
        std::snprintf(reason, sizeof reason, "%s", netplay_start_failure(code, cfg).c_str());
        if (*psx_netplay_last_error()) {
            const size_t n = std::strlen(reason);
            std::snprintf(reason + n, sizeof reason - n, " (%s)", psx_netplay_last_error());
        }
        rc = 1;
    } else {
        // The session now knows which port is local, so the widened half is the right one.
        apply_netplay_local_viewport_aspect(1);
    }
    if (rc) {
        std::snprintf(s_host_reason, sizeof s_host_reason, "%s", reason);
        psx_lobby_set_last_error(s_host_reason);
        std::fprintf(stderr, "vessik: netplay refused: %s\n", reason);
        std::fflush(stderr);
        if (!g_netplay_from_lobby) return 1;
        // A lobby match goes back to the lobby with the reason as the player's text.
        netplay_soft_exit_with_text("netplay_host_profile_start_failed", s_host_reason);
        return 0;
    }
    // Save states and cards were configured for the session: a guest's go to the match's sandbox.
    psx_netplay_bind_guest_saves();
    pump_and_flush_quit();
    std::fprintf(stderr, "vessik: netplay waiting for peer START + tick-0 admit…\n");
    std::fflush(stderr);
    netplay_barrier_admit(-1);
    if (s_match_ended) return netplay_match_end_exit_code();
    if (!psx_log_required_host_profile_settled(psx_get_cycle_count(), psx_netplay_sim_tick(), reason, sizeof reason)) {
        std::fprintf(stderr, "vessik: netplay refused: %s\n", reason);
        std::fflush(stderr);
        if (g_netplay_from_lobby) {
            netplay_soft_exit("netplay_host_profile_unsettled");
            return 0;
        }
        psx_netplay_shutdown();
        return 1;
    }
    // Lockstep paces by admission, not by the display: vsync would stall both peers behind it, and
    // an automatic movie skip would run only on the side that skipped.
    g_netplay_vsync_forced_off = 1;
    if (sdl_window) apply_present_cadence();
    g_auto_skip_fmv = 0;
    if (g_idle_skip_enabled) {
        g_idle_skip_enabled = 0;
        std::fprintf(stderr, "vessik: netplay — idle_skip forced off\n");
    }
    std::fprintf(stderr, "vessik: netplay lockstep armed (sim_tick=%u, vsync off)\n", psx_netplay_sim_tick());
    std::fflush(stderr);
    return -1;
}
