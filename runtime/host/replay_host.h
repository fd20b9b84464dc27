// replay_host.h — the replay session's way into the runtime, and the frame callback's replay steps.
//
// `replay_host_session_start` (start-up, every game session) keeps the boot serial, the BIOS file and
// the CPU context, sets the replay identity's source, resets the replay front end and installs the
// `ReplayHost` record (runtime/state/replay_session.h) whose operations adapt the session to the
// save-state requests, memory cards, controller ports, CD-ROM settings, native code loader, netplay
// digests, on-screen display and process exit. The frame callback runs `replay_frame_prepare`
// before the pads are applied and `replay_frame_observe` after; the pad sampling puts the replay's
// player-1 input on the ports (`apply_replay_p1_to_sio`) while the session owns player 1. Also the
// host's texts for a replay (settings with their parser, product, default file name). Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/state/replay_frontend.h"

extern "C" {

// Player one's active-low buttons and four stick bytes from the replay for this frame.
extern uint16_t g_replay_p1_buttons;
extern uint8_t g_replay_p1_sticks[4];

void replay_host_session_start(const char* serial, const char* disc_path, const char* bios_path, CPUState* cpu);
// A save state was restored: no longer at power-on, and a running recording ends.
void replay_host_note_state_restored(void);

// The front end's configuration on the first frame, then its prepare step with player 1's live
// input (`override_word` >= 0: that word); the observe step with port 0 as the guest sees it.
void replay_frame_prepare(int override_word);
void replay_frame_observe(void);
void apply_replay_p1_to_sio(void);

// Finishes a capture, records the exit origin and ends the process (0 becomes 2 when the capture's
// output failed).
[[noreturn]] void replay_exit(int code, const char* name);

}  // extern "C"

// The front end's configuration from the replay options of the command line and `PSX_REPLAY_*`
// (the texts point into the environment and the command line).
ReplayFrontendConfig replay_frontend_config_from_startup();
// The settings text ("cd_speed=…\n" … "p2_analog=…\n") of the running session.
void replay_settings_text(char* out, size_t size);
// Applies known keys; with a list, names every key that cannot be switched (unknown keys, "enabled
// mods" for another mod set), separated by ", ".
void replay_settings_apply_text(const char* text, char* list, size_t size);
// The mod runtime's fingerprint cut to printable bytes and 200 characters; "none" when empty.
void replay_mods_fingerprint(char* out, size_t size);
// The product text: exe_sha256, codegen, bios_crc32, renderer and platform lines.
void replay_product_text(char* out, size_t size);
// The default path of a recording from boot (root/replays/<serial>-boot-<UTC stamp>[-N].psxrpl);
// empty when there is none.
void replay_boot_path(char* out, size_t size);
// 1 with the input profile, or 0 with the reason.
int replay_sio_input_contract(uint64_t* profile, char* reason, size_t size);
