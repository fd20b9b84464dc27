// user_protect.h — small secrets protected for the current user.
//
// The account's stored secret and the LAN room's password must never sit on disk in the clear, yet
// every process of the same user on this machine must be able to read them back. Windows keeps such
// data with its user-scoped data protection; here a random 256-bit key in a file only the user can
// read, "$XDG_CONFIG_HOME/vessik/protect.key" (or "~/.config/vessik/protect.key"), made on first use,
// plays that part. A sealed text is one line of printable ASCII: the version prefix "vskp1:" and the
// hexadecimal digits of a fresh 16-byte nonce, the ciphertext (the plain bytes XOR an HMAC-SHA256
// keystream) and a 32-byte HMAC-SHA256 tag over prefix, nonce and ciphertext, with encryption and
// tag keys derived apart from the key file. Opening checks the tag before anything is decrypted.
//
// Used by the account (its secret file) and the LAN lobby (its password line). Any thread: the key
// file is made with an exclusive create and a rename that never replaces, so processes racing to
// make it agree on one key.
#pragma once

#include <string>
#include <string_view>

// The prefix that marks a sealed text.
inline constexpr std::string_view kHvntProtectPrefix = "vskp1:";

// Whether `text` carries the sealed form's prefix (it may still fail to open).
bool hvnt_protect_is_sealed(std::string_view text);

// Seals `plain` for the current user into `sealed` (one line, no line break). False with a reason
// in `error` (when not null) when the key file cannot be read or made, or no random bytes came.
bool hvnt_protect_seal(std::string_view plain, std::string* sealed, std::string* error);

// Opens a sealed text: 1 with the plain bytes in `plain`; 0 when `text` is not in the sealed form
// (nothing is written, so a caller may take it as an older clear-text value); -1 with a reason when
// it is sealed but cannot be opened (another user's or a lost key, a damaged or altered text).
int hvnt_protect_open(std::string_view text, std::string* plain, std::string* error);

// Writes `content` to `path` as a file only its owner may read and write: a temporary file beside
// it, forced to the disk and renamed over the target, so a reader sees the old file or the new one.
// False with a reason; the old file is then untouched.
bool hvnt_protect_write_private_file(const std::string& path, std::string_view content, std::string* error);

// The key file's path, from the environment at the time of the call; empty when neither
// XDG_CONFIG_HOME (an absolute path) nor HOME is set.
std::string hvnt_protect_key_path();
