// fake_replay_host.cpp — see fake_replay_host.h.
#include "tests/state/fake_replay_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/state/replay_frontend.h"

namespace fake_replay {

namespace {

// Answers a replay session's host calls from one shared Host record through a table of lambdas,
// and notes there what the session asked for. A test sets the answers through host() before it
// drives the session, then reads the counters and lists. install() has to come first, since it
// registers the table and puts the record back to its defaults.
Host s_host;

// Cuts the text to size - 1 bytes and terminates it, so a 4-byte buffer given "vesbios" holds
// "ves". Size 0 has to leave early, because size - 1 would wrap to the largest size_t.
void copy(char* out, size_t size, const std::string& s) {
    if (!out || !size) return;
    const size_t n = std::min(size - 1, s.size());
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

const ReplayHost kRecord = {
    [](const char* text, int) { s_host.osd.push_back(text); },
    [](ReplayIdentity* id, char* msg, size_t size) {
        if (!s_host.identity_ok) {
            copy(msg, size, "no identity here");
            return 0;
        }
        *id = s_host.identity;
        return 1;
    },
    [] { return s_host.at_power_on; },
    [](const uint8_t* image, size_t size) {
        s_host.loads.emplace_back(image, image + size);
        return 1;
    },
    [] { return s_host.load_result; },
    [] {
        ++s_host.anchor_requests;
        return 1;
    },
    [](uint8_t** image, size_t* size, uint8_t* cards, uint32_t* mask) {
        // Pending and failed answers go back as they are, with no output written.
        if (s_host.anchor_result <= 0) return s_host.anchor_result;
        *image = static_cast<uint8_t*>(std::malloc(s_host.anchor.size()));
        std::memcpy(*image, s_host.anchor.data(), s_host.anchor.size());
        *size = s_host.anchor.size();
        std::memset(cards, 0x11, 131072);
        *mask = 1;
        return 1;
    },
    [](uint8_t* cards, uint32_t* mask) {
        std::memset(cards, 0x22, 262144);
        *mask = 3;
        return 1;
    },
    [](const uint8_t*, uint32_t) {
        ++s_host.cards_installed;
        return s_host.cards_install_ok;
    },
    [] { ++s_host.cards_restored; },
    [](char* out, size_t size) { copy(out, size, s_host.settings); },
    [](const char*, char* list, size_t size) {
        ++s_host.settings_applied;
        copy(list, size, s_host.unswitched);
    },
    [] { ++s_host.settings_restored; },
    [](char* out, size_t size) { copy(out, size, s_host.product); },
    [](char* reason, size_t size) {
        // The reason is written on both outcomes, so a caller's buffer holds an empty string when
        // recording is allowed.
        copy(reason, size, s_host.can_record ? "" : "a multitap is attached");
        return s_host.can_record;
    },
    [](uint64_t* profile, char* reason, size_t size) {
        copy(reason, size, s_host.contract_reason);
        *profile = s_host.profile;
        return s_host.contract_reason.empty() ? 1 : 0;
    },
    []() -> const uint8_t* {
        // ram_reads counts only calls that handed out RAM, so it stands still while ram_present is
        // false.
        if (!s_host.ram_present) return nullptr;
        ++s_host.ram_reads;
        return s_host.ram.data();
    },
    [] { return s_host.cycle; },
    [](uint32_t parts[4]) {
        std::memcpy(parts, s_host.digest, sizeof s_host.digest);
        return s_host.digest_ok;
    },
    [](ReplayCodeObserver o) { s_host.observer = o; },
    [](int on) { s_host.admitting = on; },
    [](const char*) { return 1; },
    [](int mode) { s_host.schedule = mode; },
    [] { return 1; },
    [](const char* unit, int, int) {
        // A unit missing from the map answers 0, the same as one mapped to 0.
        const auto it = s_host.units.find(unit);
        return it == s_host.units.end() ? 0 : it->second;
    },
    [] { return 1; },
    [](int* count) -> char* {
        *count = int(std::count(s_host.code_set.begin(), s_host.code_set.end(), '\n'));
        // strdup allocates with malloc, so the text stays valid when the record changes.
        return s_host.code_set.empty() ? nullptr : strdup(s_host.code_set.c_str());
    },
    [] { return s_host.fast_forward; },
    [](int on) { s_host.fast_forward = on; },
    [](char* out, size_t size) { copy(out, size, s_host.boot_path); },
    [](int code, const char* name) { s_host.exits.push_back({code, name}); },
};

}  // namespace

bool Host::shown(const std::string& text) const { return std::find(osd.begin(), osd.end(), text) != osd.end(); }

Host& host() { return s_host; }

void install() {
    // The session and the front end are reset before the record is replaced, so anything they note
    // in it on the way is wiped too.
    replay_session_set_host(&kRecord);
    replay_frontend_reset();
    replay_session_set_verdict_path(nullptr);
    // The RAM vector is replaced with the rest, so a RAM pointer handed out earlier must not be
    // used again. The identity is filled in below because this assignment clears it.
    s_host = Host{};
    std::strcpy(s_host.identity.build, "0123456789abcdef0123456789abcdef01234567");
    std::strcpy(s_host.identity.serial, "SLUS-00001");
    std::strcpy(s_host.identity.bios, "vesbios");
    std::strcpy(s_host.identity.boot_mode, "hle");
    s_host.identity.disc_digest_kind = 2;
}

}  // namespace fake_replay
