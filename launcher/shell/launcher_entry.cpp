// launcher_entry.cpp — the netplay hand-off, the status text and the small C functions of
// launcher_entry.h.
#include "launcher/shell/launcher_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_i18n.h"
#include "launcher/shell/launcher_platform.h"
#include "runtime/platform/environment.h"

namespace {

// Starts an already negotiated netplay match from a launch record on disk and tells the front end
// how it went through a status file; the rest handles launcher arguments and small settings. The
// hand-off reads the record, lets the game ingest it, fetches the settled launch, commits the
// mods, and only then fills the caller's outputs. Each failure goes through one helper that logs,
// writes the status and returns 1. Records above this limit of 4,194,304 bytes are refused.
constexpr long kRecordLimit = 4L * 1024 * 1024;

// Length of the valid UTF-8 sequence at `s` (0 when it is not one).
size_t utf8_sequence(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    size_t n;
    unsigned min;
    unsigned cp;
    if (c < 0x80) return 1;
    // Lead bytes C0 and C1 are left out because they could only encode values below 0x80 in two
    // bytes.
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates: ED A0 80 decodes to 0xD800 and
    // gives 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Writes the status file next to the record through a temporary name, so the front end never
// reads half a file; a failure is reported, never silent.
void write_status(const char* record_path, bool ok, const char* why) {
    // Room for the longest record path, 1,023 characters, plus ".status".
    char path[1100];
    std::snprintf(path, sizeof path, "%s.status", record_path);
    const std::string tmp = std::string(path) + ".tmp";
    const std::string text = launcher_netplay_status_text(ok, why);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only at close, so a failing close counts as a failed
    // write. The rename must come after it.
    if (f && std::fclose(f) != 0) written = false;
    if (written && std::rename(tmp.c_str(), path) == 0) return;
    std::remove(tmp.c_str());
    std::fprintf(stderr, "netplay handoff: cannot write the status file %s\n", path);
}

}  // namespace

int launcher_netplay_handoff(const char* value, HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info,
                             const char* media_path, char* out, size_t out_size) {
    // Copied before the variable is cleared, since a value read straight from the environment may
    // not outlive the change.
    char record[1024];
    std::snprintf(record, sizeof record, "%s", value);
    platform_environment_set("HOLVAN_NETPLAY_LAUNCH", "");  // child processes must not inherit it
    char why[512] = {};
    char reason[1200];
    auto fail = [&](const char* reason) {
        std::fprintf(stderr, "netplay handoff: %s\n", reason);
        write_status(record, false, reason);
        return 1;
    };
    // Both callbacks are required. Past this check info is known to be non-null, which the mod
    // step below relies on.
    const HolvanLauncherCNetplayCallbacks* np = info ? info->netplay : nullptr;
    if (!np || !np->ingest_launch || !np->fill_launch)
        return fail("this build of the game cannot start a match it did not negotiate itself; update the game");
    FILE* f = std::fopen(record, "rb");
    if (!f) {
        std::snprintf(reason, sizeof reason, "cannot read the launch record %s", record);
        return fail(reason);
    }
    // Stays -1 when seeking fails, which then counts as unreadable.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::string text;
    bool read_ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    // An empty or oversized record is not read but leaves read_ok true, so it gets its own message
    // further down.
    if (read_ok && size > 0 && size <= kRecordLimit) {
        text.resize(size_t(size));
        read_ok = std::fread(text.data(), 1, text.size(), f) == text.size();
    }
    std::fclose(f);
    if (!read_ok) {
        std::snprintf(reason, sizeof reason, "cannot read the launch record %s", record);
        return fail(reason);
    }
    if (size == 0 || size > kRecordLimit) {
        std::snprintf(reason, sizeof reason, "the launch record %s is empty or too large", record);
        return fail(reason);
    }
    // Zero means accepted here, unlike fill_launch and commit_netplay, where zero means failure.
    if (np->ingest_launch(np->user_data, text.c_str(), why, sizeof why) != 0) {
        // Ends the text whatever the callback wrote, before it is used as a string.
        why[sizeof why - 1] = 0;
        return fail(why[0] ? why : "the game refused the launch record");
    }
    HolvanLauncherCNetplayLaunch launch{};
    // Success alone is not enough; the launch must also be marked enabled.
    if (!np->fill_launch(np->user_data, &launch) || !launch.enabled) {
        const char* last = np->last_error ? np->last_error(np->user_data) : nullptr;
        const bool has = last && *last;
        std::snprintf(reason, sizeof reason, "the game could not settle the match%s%s", has ? ": " : "", has ? last : "");
        return fail(reason);
    }
    const HolvanLauncherCModProvider* mods = info->mod_provider;
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user_data, media_path ? media_path : ""))
        return fail("the game's mods could not be cleared for the match");
    if (np->clear_launch_pending) np->clear_launch_pending(np->user_data);
    // Reached only after the steps that can refuse the match, so on failure settings and out keep
    // their old contents.
    if (settings) settings->netplay_launch = launch;
    if (out && out_size) std::snprintf(out, out_size, "%s", media_path ? media_path : "");
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record, unsigned(launch.session_id),
                 int(launch.local_slot));
    write_status(record, true, nullptr);
    return 0;
}

// Builds one line of JSON. The reason may hold arbitrary bytes, so it is checked sequence by
// sequence to keep the output valid UTF-8.
std::string launcher_netplay_status_text(bool ok, const char* why) {
    if (ok) return "{\"ok\":true}\n";
    std::string s = "{\"ok\":false,\"why\":\"";
    const auto* p = reinterpret_cast<const unsigned char*>(why ? why : "");
    size_t left = std::strlen(reinterpret_cast<const char*>(p));
    while (left) {
        const size_t n = utf8_sequence(p, left);
        if (n == 0) {
            // Each bad byte becomes one U+FFFD, and checking resumes at the next byte.
            s += "\xEF\xBF\xBD";
            ++p;
            --left;
            continue;
        }
        if (n == 1) {
            // JSON strings may not hold raw control characters, so a newline or tab becomes a
            // space.
            if (*p < 0x20) s += ' ';
            else {
                if (*p == '"' || *p == '\\') s += '\\';
                s += char(*p);
            }
        } else {
            s.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
        left -= n;
    }
    return s + "\"}\n";
}

extern "C" {

// The launcher's text lookup: this build has no catalogue, so every text is shown as it is, in
// English.
const char* launcher_i18n_text(const char* key) { return key ? key : ""; }
const char* launcher_i18n_language(void) { return "en"; }

// The flag is inverted: preserving SDL means the platform must not quit it.
void holvan_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }
void holvan_launcher_set_window_hidden(int hidden) { launcher_platform_set_hidden_window(hidden); }

// Removes the launcher's own flags from argv in place. Returns 0 for no flag, 1 for show, 2 for
// skip; the last flag wins. "game --launcher x --no-launcher" leaves "game x" and returns 2.
int holvan_launcher_parse_cli_args(int* argc, char** argv) {
    if (!argc || !argv || *argc < 1) return 0;
    // Checked before anything moves, so a null entry leaves argc and argv unchanged.
    for (int i = 1; i < *argc; ++i)
        if (!argv[i]) return 0;
    int result = 0, kept = 1, i = 1;
    for (; i < *argc; ++i) {
        const char* a = argv[i];
        // The "--" and what follows are kept by the loop below, even where they look like launcher
        // flags.
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "--launcher") == 0) result = 1;
        else if (std::strcmp(a, "--no-launcher") == 0 || std::strcmp(a, "--skip-launcher") == 0) result = 2;
        else argv[kept++] = argv[i];
    }
    for (; i < *argc; ++i) argv[kept++] = argv[i];
    // Needs a slot at argv[argc] when nothing was removed, as the argv of main has.
    argv[kept] = nullptr;
    *argc = kept;
    return result;
}

// An explicit flag beats the host's wish: with host_skip set, parsed 1 still shows the launcher
// and parsed 0 skips it.
int holvan_launcher_cli_should_skip(int parsed, int host_skip) { return parsed == 2 || (host_skip && parsed != 1); }

}  // extern "C"
