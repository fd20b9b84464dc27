// lobby_caps_json.h — the match capabilities' JSON forms, for the lobby client's messages.
//
// The lobby client writes the fragment into "create" and "set_match_caps" messages and the package
// array into a join's mod offer, and hands every server message that may carry capabilities or a
// "need_mods" list to the readers here. Messages are parsed JSON values (members in document order);
// a key is read at its first occurrence in document order, nested values included.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

#include "runtime/netplay/lobby/lobby_caps.h"

// Buffer sizes of the writers: the fragment, and a package array.
inline constexpr size_t kLobbyCapsJsonBytes = 9615;
inline constexpr size_t kLobbyModArrayBytes = 8847;

// Writes `,"match_caps":{...}` for a valid record: its length, or 0 with `buf` empty when the
// record is invalid, a text field is not terminated, there are more than 12 mods, a package is
// invalid or the text does not fit in `size`.
size_t lobby_caps_append_json(char* buf, size_t size, const PsxLobbyMatchCaps* caps);
// Writes the JSON array of `count` packages (0..12): 1, or 0 with `buf` empty when a package is
// invalid or the array does not fit in `size`.
int lobby_caps_append_mod_pkg_array(char* buf, size_t size, const PsxLobbyModPkg* pkgs, int count);

// Reads a "match_caps" object. A malformed "mods" array leaves the record not valid (mod_count 0).
void lobby_caps_parse_object(const nlohmann::ordered_json& object, PsxLobbyMatchCaps* caps);
// Reads a package array (null: absent): the count, or -1 when it is not a well-formed array of at
// most 12 valid packages (`out` then holds nothing usable).
int lobby_caps_parse_mod_pkg_array(const nlohmann::ordered_json* array, PsxLobbyModPkg out[PSX_LOBBY_MAX_MODS]);

// A room message ("created", "joined", "lobby_update", "launch"): when it carries "match_caps",
// the room's capabilities are replaced by it.
void lobby_caps_take_from_message(const nlohmann::ordered_json& message);
// The room ended ("left", "kicked", "lobby_closed"): the capabilities go back to the defaults.
void lobby_caps_room_ended();
// A server "error": the need-mods list is refilled from a "need_mods" error and cleared by any other.
void lobby_caps_take_error(const nlohmann::ordered_json& message);

// The first member named `key` in document order, searching nested objects and arrays too; null
// when there is none.
const nlohmann::ordered_json* lobby_json_find(const nlohmann::ordered_json& value, const char* key);
