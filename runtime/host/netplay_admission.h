// netplay_admission.h — the start-up side of a netplay match: the checks a match must pass before
// the guest runs (an address to listen on, the canonical floating-point setup, a qualified host
// simulation profile, a disc valid online), the session start, and the admission barrier that holds the main thread
// until every seat's input of the next frame is known. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "psx_cpu.h"
#include "runtime/netplay/netplay_config.h"

struct PsxBiosBackend;

// The highest netplay simulation tick the frame loop has presented; cleared for each match.
extern uint32_t s_netplay_present_sim_watermark;

// Before the guest runs: -1 when no match is configured (go on offline), -1 also once the match is
// admitted at tick 0; otherwise the process exit code (the reason is on standard error). `disc` is
// the session's disc (empty without one); it must be valid for online play.
int netplay_session_admission(PsxNetplayConfig& cfg, CPUState* cpu, const std::filesystem::path& disc);

// The player's text for a start that failed with `code`; printed with the configuration on standard
// error. For an unusable listen address (-3) the address is tried first, so the text can say why.
std::string netplay_start_failure(int code, const PsxNetplayConfig& cfg);

// Marks the content fingerprint (64 hex digits, else a fixed placeholder takes its place) with the
// guest cycle scale and batch profile, so that peers which run the guest at other speeds differ.
void netplay_content_mark_cycle_scale(char content_hex[65], uint32_t scale, int batch);
// Replaces the content fingerprint (64 hex digits, else the same placeholder) by one that also
// holds the match's mode and `disc_fp` (the disc's track-list fingerprint; empty leaves the disc
// out), so that peers which play another mode or another disc differ.
void netplay_content_mark_match(char content_hex[65], const char* disc_fp, bool rollback);

extern "C" {
// Whether the host simulation profile settled before the guest ran: a player needs guest cycle count
// and simulation tick both 0, an observer the cycle count 0. Prints the settled profile; false with
// the reason in `reason` otherwise.
bool psx_log_required_host_profile_settled(uint64_t cycles, uint32_t sim_tick, char* reason, size_t reason_size);
// Installs the host simulation profile the match needs; 1 when the match may go on, else 0 with
// the reason in `reason`. `compiled_backends` is the mask of simulation backends this context has
// ready, `bios` the active BIOS backend when it is a built-in one (else null), `renderer` the one
// drawing the session (0 software, 1 OpenGL, 2 Vulkan) and `texture_banks` whether it offers the
// mod texture banks; the title's catalogue is asked with all of it and the session's seats, mode and
// route. A configuration that once required a profile keeps requiring one.
int psx_install_required_host_profile(PsxNetplayConfig* cfg, uint32_t compiled_backends, const PsxBiosBackend* bios,
                                      int renderer, int texture_banks, char* reason, size_t reason_size);
// Waits until the next frame is admitted (or the match ended); `override_word` >= 0 replaces the
// local pad's buttons. While it waits through a rollback tip hold, a media keyframe or a movie
// outside a replay, a window keeps showing the last picture.
void netplay_barrier_admit(int override_word);
// A capture run that ends at this frame in a match: 1 when its end now waits at the barrier, which
// admits no frame past this tick and ends the run once the match has settled through it (or after
// 15 s); 0 outside a match, where the caller ends the run at once. The side that gets there first
// keeps its part of the exchange going, so the peer can play the last ticks too.
int netplay_defer_run_end(void);
// 1 while the barrier shows the last picture again rather than leave the window stale.
int netplay_barrier_holds_last_picture(void);
// With PSX_NETPLAY_TIMING on, each barrier's performance-counter stamps at entry and return: the
// time since the previous return counts as guest time, the time inside as admission time, one
// frame each (the FPS telemetry line reports and resets the totals).
void netplay_timing_note_barrier(uint64_t enter, uint64_t leave);
// The frame callback's step: closes the emulated frame and admits the next one, staging the
// frame's port-1 override word (-1 none) as the local pad (not once a return to the lobby is
// requested); a rollback resume then due does not return.
void netplay_frame_boundary(int override_word);
// Makes the software copy of VRAM authoritative for the match.
void psx_frontend_netplay_force_sw_gpu(void);
}
