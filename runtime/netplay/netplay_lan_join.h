// netplay_lan_join.h — the build and game checks of a LAN room join.
//
// A guest's join datagram carries its build version on its seventh line and its game name on its
// eighth. The host refuses a guest whose build or game differs from its own; these helpers read the
// two lines out of untrusted text and compare them with the same tolerance on every build. The LAN
// lobby logs a refusal and answers it; it also lists only rooms of the running game through
// `netplay_lan_game_ok`. No state; any thread.
#pragma once

#include <cstdint>

// The seventh line of `message` (after its sixth line feed) into `out`: cut at a NUL, line feed or
// carriage return and to `size` - 1 bytes; every byte outside 0x20..0x7E becomes '?'. Empty when
// the message is null or has fewer lines; nothing is written for a null `out` or a size of 0.
void netplay_lan_join_version(const char* message, char* out, uint64_t size);

// The eighth line, read the same way, but keeping bytes from 0x80 up so that UTF-8 names pass; only
// the control bytes 0x01..0x1F and 0x7F become '?'.
void netplay_lan_join_game(const char* message, char* out, uint64_t size);

// The ninth line: the guest's disc, its track-list fingerprint (64 hex digits), a space and the
// label players know it by, read as the version line is; `fingerprint` gets the first word (empty
// unless it is 64 hex digits), `label` the rest. Either output may be null.
void netplay_lan_join_disc(const char* message, char* fingerprint, uint64_t fingerprint_size, char* label,
                           uint64_t label_size);
// 1 unless both fingerprints are known and differ (case aside): a joiner that names no disc (an
// older build) is left to the match's own checks.
int netplay_lan_disc_ok(const char* local, const char* remote);

// 1 when the two build versions match once trimmed; an empty (or null) version stands for "dev".
int netplay_lan_version_ok(const char* local, const char* remote);

// 1 when the two game names match once trimmed and are not empty.
int netplay_lan_game_ok(const char* local, const char* remote);
