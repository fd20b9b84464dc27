// launcher_media.cpp — the launcher's disc, BIOS and memory-card callbacks (see launcher_media.h).
#include "runtime/host/launcher_media.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

#include "runtime/config/host_paths.h"
#include "runtime/config/start_refusal.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/disc_identity.h"
#include "runtime/devices/memcard.h"
#include "runtime/host/bios_resolution.h"
#include "runtime/devices/disc_content.h"
#include "runtime/host/disc_launch.h"
#include "runtime/host/disc_roster.h"
#include "runtime/host/regional.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/native/bios_module.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"
#include "runtime/state/crc32.h"

namespace fs = std::filesystem;

// Checks the discs, BIOS images and memory cards picked in the launcher and runs the two jobs that
// prepare them, answering through caller-owned records and text buffers. Disc and BIOS checks
// clear their record, fill in a verdict with a text for the player, and, unless a disc is settled
// early by the regional test, leave a start-up note. The disc check also publishes what netplay
// needs, in the session globals and to the lobby client. Expected serial, CRC, capability flags
// and argv0 are read from globals, so start-up has to fill those before the first callback runs.
fs::path g_launcher_disc_path;
std::string g_session_disc_fp;
// Becomes true only when netplay is available, the disc yields a fingerprint and its netplay check
// passes; a failed required-disc check puts it back to false.
bool g_session_netplay_disc_ok = false;
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
// Kept apart from the CRC value because 0 is itself a possible CRC-32 and cannot stand for "none
// given".
bool g_lnch_has_crc = false;
bool g_lnch_netplay_available = false;
bool g_lnch_can_regen = false;
std::string g_lnch_argv0;

namespace {

// 512 KiB, the one size accepted: a file a single byte longer or shorter is refused before its CRC
// is computed.
constexpr uint32_t kBiosBytes = 524288;

// Takes the field by reference so its size comes from the type. Text longer than N - 1 bytes is
// cut and the result is still terminated.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// The same bounded copy for buffers passed in by the caller. A null buffer or a size of 0 or less
// is skipped, so callers may leave out a text they do not want.
void put_buffer(char* buf, int size, const std::string& text) {
    if (buf && size > 0) std::snprintf(buf, size_t(size), "%s", text.c_str());
}

// The serial list can refuse a disc only when it covers the whole roster. With three roster
// entries and two serials, or one serial left blank, a good disc could be missing from the list,
// so the answer is false and no membership test is made.
bool roster_complete() {
    if (g_disc_serials.empty() || g_disc_serials.size() < g_disc_metadata_roster.size()) return false;
    for (const std::string& s : g_disc_serials)
        if (s.empty()) return false;
    return true;
}

// Writes one line about the verdict, with a single reason chosen by priority: required-disc text,
// identification error, refused serial, then netplay message. A state 3 disc with one track and
// only a serial refusal gives "verdict=refused ... tracks=1; the disc does not carry the expected
// serial".
void note_disc(const HolvanLauncherCDiscVerify& r, const VessikV4::DiscIdentity& id, const std::string& expected,
               const std::string& required_reason, bool serial_refused) {
    std::string tail = required_reason;
    if (tail.empty()) tail = id.error;
    if (tail.empty() && serial_refused) tail = "the disc does not carry the expected serial";
    if (tail.empty()) tail = id.netplay_message;
    static const char* const kVerdicts[] = {"", "ok", "warning", "refused"};
    char note[320];
    std::snprintf(note, sizeof note, "verdict=%s serial=%s expected=%s tracks=%d%s%s",
                  r.state <= 3 ? kVerdicts[r.state] : "", id.serial.c_str(), expected.c_str(), int(id.track_count),
                  tail.empty() ? "" : "; ", tail.c_str());
    psx_start_note_launcher("disc", note);
}

}  // namespace

extern "C" int ae_disc_verify(const char* path, HolvanLauncherCDiscVerify* out) {
    if (!path || !*path || !out) return 0;
    const fs::path disc = platform_path_from_utf8(path);
    // Remembered before any check, so the path is kept even for a disc that ends up refused.
    g_launcher_disc_path = disc;
    std::memset(out, 0, sizeof *out);
    // Asked only while the game has not started. Answer 1 accepts the disc as a hand-off to
    // another program, any other non-zero answer refuses it, and both return before the image is
    // identified here.
    if (!fntrace_is_game_started()) {
        const int regional = VessikV4::regional::picked(path);
        if (regional == 1) {
            out->state = 1;
            out->regional_handoff = 1;
            return 1;
        }
        if (regional != 0) {
            out->state = 3;
            return 1;
        }
    }
    // An empty result means no particular serial is demanded of this disc; the serial list below
    // may then decide instead.
    const std::string demanded = VessikV4::disc_roster_expected_serial(g_disc_metadata_roster, g_disc_serials,
                                                                       g_program_discs, disc, g_lnch_expected_serial);
    const VessikV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
    const VessikV4::DiscIdentity id = VessikV4::identify_disc(disc, demanded, g_lnch_expected_crc, g_lnch_has_crc,
                                                              g_lnch_has_crc, g_lnch_netplay_available ? &expect : nullptr);
    // Shows the demanded serial when none was read. The mismatch branch below overwrites it with
    // the disc's own serial, even an empty one, so a refused disc is not shown under the serial it
    // lacks.
    put(out->serial, id.serial.empty() ? demanded : id.serial);
    put(out->region, id.region);
    out->has_filesystem = id.iso_found ? 1 : 0;

    std::string expected_text;
    bool demanded_mismatch = false;
    if (!demanded.empty()) {
        expected_text = demanded;
        if (!id.serial_matches) {
            put(out->serial, id.serial);
            demanded_mismatch = true;
        }
        // Without a readable file system the roster status keeps the 0 from the memset, meaning
        // not judged, rather than reporting a wrong disc.
        if (id.image_opened && id.iso_found) {
            out->roster_status = id.serial_matches ? 1 : 2;
            put(out->expected_serials, demanded);
        }
    } else if (id.image_opened && id.iso_found && VessikV4::disc_roster_index(g_disc_metadata_roster, disc) < 0 &&
               roster_complete()) {
        const std::string key = VessikV4::disc_roster_serial_key(id.serial);
        bool member = false;
        // Both sides are compared as keys made by the same function. A disc without a serial is
        // never a member, whatever key an empty string gives.
        for (const std::string& s : g_disc_serials) member = member || (!id.serial.empty() && VessikV4::disc_roster_serial_key(s) == key);
        out->roster_status = member ? 1 : 2;
        expected_text = VessikV4::disc_roster_serial_list(g_disc_serials);
        put(out->expected_serials, expected_text);
    }
    const bool list_refused = demanded.empty() && out->roster_status == 2;

    if (g_lnch_netplay_available) {
        out->track_count = uint32_t(id.track_count);
        out->netplay_ok = id.netplay_ok ? 1 : 0;
        put(out->toc_fingerprint, id.toc_fingerprint);
        put(out->detail, id.netplay_message);
        g_session_disc_fp = id.toc_fingerprint;
        g_session_netplay_disc_ok = !id.toc_fingerprint.empty() && id.netplay_ok;
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
        psx_lobby_set_disc_label(!id.serial.empty() ? id.serial.c_str() : psx_path::utf8(disc.filename()).c_str());
    } else {
        // With netplay unavailable the launcher is given nothing to complain about, while the
        // session flag stays false and the fingerprint is emptied so no earlier disc's value
        // lingers.
        out->netplay_ok = 1;
        g_session_netplay_disc_ok = false;
        g_session_disc_fp.clear();
    }

    // The order sets the severity: refusals first, then warnings. A disc with the right serial but
    // a differing CRC gets 2 even if its netplay check passes; a CRC that was not computed does
    // not warn.
    if (!id.image_opened || !id.iso_found || demanded_mismatch || list_refused)
        out->state = 3;
    else if (id.check_crc && id.crc_computed && !id.crc_matches)
        out->state = 2;
    else if (g_lnch_netplay_available)
        out->state = id.netplay_ok ? 1 : 2;
    else
        out->state = 1;

    // Runs last because it overrides every verdict above, turning even a 1 into 3. The reason is
    // cleared on a match because note_disc puts that text ahead of all others.
    std::string reason;
    if (!VessikV4::required_original_disc_matches(disc, &reason)) {
        out->state = 3;
        out->netplay_ok = 0;
        g_session_netplay_disc_ok = false;
        put(out->detail, reason);
    } else {
        reason.clear();
    }
    note_disc(*out, id, expected_text, reason, demanded_mismatch || list_refused);
    return 1;
}

namespace {

// Expects a zeroed record: paths that only write a message and return rely on ok already being 0.
void bios_verify_body(const char* path, HolvanLauncherCBiosVerify* out) {
    char* msg = out->message;
    const size_t cap = sizeof out->message;
    const char* label = psx_expected_bios_label();
    // An empty path means the built-in BIOS. It is accepted when bundled, or when the registry has
    // no seeded entry and a rebuild would emit it; if it is not allowed, or entries exist without
    // a bundled one, a retail image is demanded.
    if (!path || !*path) {
        if (!s_vesbios_allowed) {
            std::snprintf(msg, cap, "PlayStation BIOS required (%s).", label);
        } else if (psx_bios_bundled()) {
            out->ok = 1;
            std::snprintf(msg, cap, "Using bundled VesBIOS.");
        } else if (psx_bios_registry_seeded_count() > 0) {
            std::snprintf(msg, cap, "PlayStation BIOS required (%s).", label);
        } else {
            out->ok = 1;
            std::snprintf(msg, cap,
                          "VesBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ "
                          "after rebuild.",
                          label);
        }
        return;
    }
    const bool modules = !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str());
    // Settled before the file is touched: with no rebuild, no module support and nothing
    // selectable in the registry, no retail image could be used, however good it is.
    if (!g_lnch_can_regen && !modules && psx_bios_registry_seeded_count() > 0 && !psx_bios_has_selectable()) {
        std::snprintf(msg, cap,
                      "This build runs its bundled VesBIOS only; a retail BIOS cannot be selected. Clear the BIOS "
                      "field to play.");
        return;
    }
    const fs::path resolved = resolve_bios_path(path, g_lnch_argv0.c_str());
    std::error_code ec;
    std::ifstream in;
    // A FIFO or device is not opened: it could block the launcher's thread.
    if (fs::is_regular_file(fs::status(resolved, ec))) in.open(resolved, std::ios::binary | std::ios::ate);
    if (!in.is_open() || !in) {
        std::snprintf(msg, cap, "BIOS file not found.");
        return;
    }
    // The stream was opened at its end, so the position is the file size; the seek back to 0 below
    // is needed before reading.
    const long long size = (long long)std::streamoff(in.tellg());
    if (size != kBiosBytes) {
        std::snprintf(msg, cap, "BIOS must be exactly %lld bytes (got %lld). Use %s.", (long long)kBiosBytes, size, label);
        return;
    }
    std::vector<char> bytes(kBiosBytes);
    in.seekg(0);
    if (!in.read(bytes.data(), kBiosBytes)) {
        std::snprintf(msg, cap, "Failed to read BIOS file.");
        return;
    }
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    const uint32_t want = psx_known_bios_images[0].crc32;
    // This comparison picks a message and a flag but does not decide acceptance. An image with
    // another CRC can still end with ok = 1 and crc_mismatch = 1 when a backend exists for it.
    if (crc == want) {
        std::snprintf(msg, cap, "%s (CRC OK).", label);
    } else {
        out->crc_mismatch = 1;
        std::snprintf(msg, cap, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001", want);
    }
    if (psx_bios_registry_seeded_count() == 0 || bios_backend_for_file(resolved)) {
        out->ok = 1;
        return;
    }
    out->ok = 0;
    // Reached only when no compiled-in backend takes the file. A recognised model clears the
    // mismatch flag, since differing from the default image is then no warning; a cached module
    // makes it ready, otherwise ok stays 0 and preparation is requested.
    const char* model = modules ? psx_bios_module_known_id(crc, kBiosBytes) : nullptr;
    if (model) {
        out->crc_mismatch = 0;
        if (psx_bios_module_is_cached(psx_path::utf8(resolved).c_str(), s_bios_exe_dir.c_str())) {
            out->ok = 1;
            out->needs_prepare = 0;
            std::snprintf(msg, cap, "%s (CRC OK, ready).", model);
        } else {
            out->needs_prepare = 1;
            std::snprintf(msg, cap, "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                          model);
        }
    } else if (g_lnch_can_regen) {
        out->needs_prepare = 1;
        std::snprintf(msg, cap, "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use VesBIOS).");
    } else {
        out->needs_prepare = 0;
        std::snprintf(msg, cap,
                      "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, "
                      "or clear the field for VesBIOS.");
    }
}

}  // namespace

extern "C" int ae_bios_verify(const char* path, HolvanLauncherCBiosVerify* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    // Allocation and path handling can throw, and an exception must not leave through this C
    // interface; it becomes the message instead. The return value 1 only says the record was
    // filled, the verdict is in ok.
    try {
        bios_verify_body(path, out);
    } catch (const std::exception& e) {
        std::snprintf(out->message, sizeof out->message, "BIOS check failed: %s", e.what());
    } catch (...) {
        std::snprintf(out->message, sizeof out->message, "BIOS check failed.");
    }
    psx_start_note_launcher("bios", out->message);
    return 1;
}

void ae_bios_prepare_progress(void* pair, float fraction, const char* text) {
    const AeBiosPrepareProgress* p = static_cast<const AeBiosPrepareProgress*>(pair);
    if (p && p->fn) p->fn(p->user, fraction, text);
}

extern "C" int ae_bios_prepare(const char* path, char* error, int error_size, HolvanLauncherProgressFn progress,
                               void* user) {
    put_buffer(error, error_size, "");
    if (!path || !*path) {
        put_buffer(error, error_size, "No BIOS selected.");
        return 0;
    }
    const std::string resolved = psx_path::utf8(resolve_bios_path(path, g_lnch_argv0.c_str()));
    // Lives on this stack frame while the builder holds its address, so the registration has to be
    // removed before the function returns, on failure as well as success.
    AeBiosPrepareProgress pair{progress, user};
    psx_bios_module_set_progress(ae_bios_prepare_progress, &pair);
    char reason[256] = {};
    const std::string exe_dir = psx_path::utf8(exe_dir_from_argv(g_lnch_argv0.c_str()));
    const PsxBiosBackend* b = psx_bios_module_acquire(resolved.c_str(), exe_dir.c_str(), 1, reason, sizeof reason);
    psx_bios_module_set_progress(nullptr, nullptr);
    if (!b) {
        put_buffer(error, error_size, reason);
        return 0;
    }
    // Sent directly, after the callback was unregistered, and only on success, so a failed job
    // does not report completion.
    ae_bios_prepare_progress(&pair, 1.0f, "BIOS ready.");
    return 1;
}

extern "C" int ae_memcard_inspect(const char* path, HolvanLauncherCMemcard* out) {
    if (!path || !*path || !out) return 0;
    MemcardSummary summary{};
    memcard_summary_path(path, &summary);
    std::memset(out, 0, sizeof *out);
    // Counts as formatted only if the card exists, carries the format and is exactly 131072 bytes
    // (128 KiB).
    out->formatted = summary.exists && summary.formatted && summary.size == 131072 ? 1 : 0;
    out->used_blocks = int32_t(summary.used_entries);
    std::memcpy(out->block_used, summary.used, sizeof out->block_used);
    return 1;
}

fs::path launcher_prepare_disc_root(const fs::path& exe_dir) { return find_upward(exe_dir, "tools/prepare_disc.py"); }

// Clears both texts, checks the dump and the script, runs the script and waits for it, then hands
// back the path of the disc it finds. Each failure returns 0 with a message and leaves the output
// path empty.
int launcher_prepare_disc_in(const fs::path& exe_dir, const char* source, char* out_path, int out_size, char* error,
                             int error_size) {
    put_buffer(out_path, out_size, "");
    put_buffer(error, error_size, "");
    std::error_code ec;
    if (!source || !*source || !fs::is_regular_file(fs::status(platform_path_from_utf8(source), ec))) {
        put_buffer(error, error_size, "Source dump not found.");
        return 0;
    }
    const fs::path root = launcher_prepare_disc_root(exe_dir);
    if (root.empty()) {
        put_buffer(error, error_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const fs::path out_dir = root / "zentar";
    fs::create_directories(out_dir, ec);
    // An argument vector, never a command line: whatever the file names hold reaches the script
    // as text and nothing else runs.
    PlatformSpawnOptions opt;
    opt.argv = {"python3", psx_path::utf8(root / "tools" / "prepare_disc.py"), source, "--out-dir",
                psx_path::utf8(out_dir)};
    std::string why;
    PlatformProcess* child = platform_process_spawn(opt, &why);
    // A child that could not be started counts as -1, so it takes the same failure path as a
    // script that exits with an error.
    const int status = child ? platform_process_wait(child) : -1;
    platform_process_destroy(child);
    if (status != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.", status);
        put_buffer(error, error_size, text);
        return 0;
    }
    // The cue sheet is preferred and the bare bin is the fallback. Exit status 0 alone is not
    // enough: one of the two has to exist.
    fs::path chosen = out_dir / "Zentar (USA).cue";
    if (!fs::exists(fs::status(chosen, ec))) chosen = out_dir / "Zentar (USA).bin";
    if (!fs::exists(fs::status(chosen, ec))) {
        put_buffer(error, error_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    put_buffer(out_path, out_size, psx_path::utf8(normalize_disc_path_for_launch(chosen)));
    return 1;
}

extern "C" int ae_prepare_disc(const char* source, char* out_path, int out_size, char* error, int error_size) {
    return launcher_prepare_disc_in(exe_dir_from_argv(g_lnch_argv0.c_str()), source, out_path, out_size, error,
                                    error_size);
}
