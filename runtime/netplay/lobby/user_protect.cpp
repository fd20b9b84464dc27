// user_protect.cpp — sealing small secrets under the user's key file (see user_protect.h).
#include "runtime/netplay/lobby/user_protect.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/config/env/env_record.h"
#include "runtime/netplay/lobby/hvnt_sha256.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"
#include "runtime/platform/random.h"

namespace {

namespace fs = std::filesystem;

// Seals and opens short texts with keys derived from a per-user key file, and replaces private
// files whole. Sealing and opening both begin by loading the key, which makes the file when it is
// missing, then derive two working keys, one for the keystream and one for the tag. Sealing
// encrypts first and tags the result; opening checks the tag first and runs the same XOR to get
// the plain bytes back. Key creation and private file writes share one path: a uniquely named
// temporary file, synced and closed, then renamed into place. The only state kept between calls is
// the serial number in temporary names.
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 16;
constexpr size_t kTagBytes = 32;
constexpr const char* kKeyFileName = "protect.key";
// Two processes may race to make the key file; the loser reads the winner's.
constexpr int kKeyAttempts = 4;

// Atomic, so two threads writing beside the same path at once still draw different numbers.
std::atomic<uint32_t> s_temporary_serial{0};

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string errno_text(int code) { return std::strerror(code); }

// Decodes an even run of hexadecimal digits; false for any other character.
bool hex_decode(std::string_view text, std::string* out) {
    // An odd length would leave half a byte and make the last pair read past the end.
    if (text.size() % 2 != 0) return false;
    // The output is resized before the digits are checked, so after a false return it holds
    // partial data and must not be used.
    out->assign(text.size() / 2, '\0');
    for (size_t i = 0; i < out->size(); ++i) {
        const int hi = hvnt_hex_value(text[2 * i]);
        const int lo = hvnt_hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        (*out)[i] = static_cast<char>(hi << 4 | lo);
    }
    return true;
}

std::string hex_encode(std::string_view bytes) {
    return hvnt_hex_lower(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A temporary name beside `path` that no other writer of this process or another one shares.
std::string temporary_beside(const std::string& path) {
    // Process 4321 making its first temporary for /a/protect.key gets /a/protect.key.tmp-4321-0.
    // Staying in the target's folder keeps the later rename within one directory.
    return path + ".tmp-" + std::to_string(platform_process_self_id()) + "-" +
           std::to_string(s_temporary_serial.fetch_add(1));
}

// Writes `content` into a new private file at `temporary`, forced to the disk. False with errno.
bool write_new_private(const std::string& temporary, std::string_view content) {
    const int fd = platform_file_create_new_private(temporary.c_str());
    if (fd < 0) return false;
    if (!platform_file_write_all(fd, content.data(), content.size()) || !platform_file_sync(fd)) {
        // Closing and removing can change errno, so the cause of the failed write is kept for the
        // caller's message.
        const int saved = errno;
        platform_file_close(fd);
        platform_file_remove(temporary.c_str());
        errno = saved;
        return false;
    }
    // A failed close counts as a failed write, since some systems report a write error only then;
    // the temporary is removed so it is never renamed into place.
    if (!platform_file_close(fd)) {
        const int saved = errno;
        platform_file_remove(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

// Owner-only access for a file or folder that the protection relies on; an existing key file that
// others could read (copied in by hand, say) is tightened rather than refused.
void keep_private(const fs::path& path, bool folder) {
    std::error_code ec;
    const fs::perms wanted = folder ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write);
    const fs::perms now = fs::status(path, ec).permissions();
    // Permissions are replaced only when group or others hold some access bit, so a mode that is
    // already private is left as it stands.
    if (!ec && (now & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        fs::permissions(path, wanted, fs::perm_options::replace, ec);
    }
}

// Accepts exactly 64 hexadecimal digits with at most one line feed after them; the key array is
// written only on success. A file ending in a carriage return and line feed leaves 65 characters
// and is refused.
bool parse_key(const std::string& text, uint8_t key[kKeyBytes]) {
    std::string_view digits(text);
    if (!digits.empty() && digits.back() == '\n') digits.remove_suffix(1);
    std::string bytes;
    if (digits.size() != 2 * kKeyBytes || !hex_decode(digits, &bytes)) return false;
    std::memcpy(key, bytes.data(), kKeyBytes);
    return true;
}

// Reads the user's key, making the key file (and its folder) on first use.
bool load_key(uint8_t key[kKeyBytes], std::string* error) {
    const std::string path = hvnt_protect_key_path();
    if (path.empty()) {
        set_error(error, "no folder for the protection key (neither XDG_CONFIG_HOME nor HOME is set)");
        return false;
    }
    // A further round is taken only after losing the rename to another writer; every other outcome
    // returns from within the loop.
    for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
        std::string text;
        if (platform_file_read_all(platform_path_from_utf8(path), text)) {
            // A damaged file is reported and not replaced, because a new key would make everything
            // sealed under the old one unreadable.
            if (!parse_key(text, key)) {
                set_error(error, "the protection key file " + path + " is damaged; remove it to make a new one "
                                 "(what it protected must then be entered again)");
                return false;
            }
            keep_private(platform_path_from_utf8(path), false);
            return true;
        }
        // Only a missing file leads on to making a key. Any other read error stops here, as a key
        // may exist that just cannot be read now.
        if (errno != ENOENT) {
            set_error(error, "cannot read the protection key file " + path + ": " + errno_text(errno));
            return false;
        }
        const fs::path folder = platform_path_from_utf8(path).parent_path();
        std::error_code ec;
        // True only when a folder was really created, so the permissions of a folder that already
        // existed are not touched.
        if (fs::create_directories(folder, ec)) keep_private(folder, true);
        if (ec) {
            set_error(error, "cannot make the folder " + platform_path_to_utf8(folder) + ": " + ec.message());
            return false;
        }
        uint8_t fresh[kKeyBytes];
        if (!platform_random_bytes(fresh, sizeof fresh)) {
            set_error(error, "the system gave no random bytes for a protection key");
            return false;
        }
        const std::string temporary = temporary_beside(path);
        const std::string line = hvnt_hex_lower(fresh, sizeof fresh) + "\n";
        if (!write_new_private(temporary, line)) {
            set_error(error, "cannot write the protection key file " + path + ": " + errno_text(errno));
            return false;
        }
        // Refusing to replace is what makes racing processes agree: the first rename wins, and a
        // later one fails with EEXIST instead of swapping out a key that may already have sealed
        // something.
        if (platform_file_rename_no_replace(temporary.c_str(), path.c_str())) {
            std::memcpy(key, fresh, kKeyBytes);
            return true;
        }
        // Kept before the cleanup, which may change errno and so hide the EEXIST that decides
        // between retrying and failing.
        const int reason = errno;
        platform_file_remove(temporary.c_str());
        if (reason != EEXIST) {
            set_error(error, "cannot put the protection key file " + path + " in place: " + errno_text(reason));
            return false;
        }
        // Another process made it first: read that one.
    }
    // Reached when each round found no file and yet lost the rename, which means the file was
    // being removed again in between.
    set_error(error, "the protection key file " + path + " keeps changing; try again");
    return false;
}

struct DerivedKeys {
    uint8_t cipher[32];
    uint8_t tag[32];
};

DerivedKeys derive(const uint8_t key[kKeyBytes]) {
    // The labels are part of the sealed format: changing either one gives other keys, and texts
    // sealed earlier no longer open.
    static const char kCipherLabel[] = "vessik protect 1 cipher";
    static const char kTagLabel[] = "vessik protect 1 tag";
    DerivedKeys keys;
    // The length leaves out the string's terminating zero byte.
    hvnt_hmac_sha256(key, kKeyBytes, kCipherLabel, sizeof kCipherLabel - 1, keys.cipher);
    hvnt_hmac_sha256(key, kKeyBytes, kTagLabel, sizeof kTagLabel - 1, keys.tag);
    return keys;
}

// XORs `data` with the keystream HMAC(cipher key, nonce | block number, big-endian) in place.
void apply_keystream(const DerivedKeys& keys, const uint8_t nonce[kNonceBytes], std::string& data) {
    uint8_t counter_block[kNonceBytes + 4];
    std::memcpy(counter_block, nonce, kNonceBytes);
    uint8_t stream[32];
    // Each block yields 32 bytes of stream. For 40 bytes of data, block 0 covers offsets 0 to 31
    // and block 1 covers 32 to 39, its last 24 stream bytes unused. Empty data runs no block.
    // Applying the same keys and nonce twice restores the input.
    for (size_t offset = 0, block = 0; offset < data.size(); offset += sizeof stream, ++block) {
        counter_block[kNonceBytes + 0] = static_cast<uint8_t>(block >> 24);
        counter_block[kNonceBytes + 1] = static_cast<uint8_t>(block >> 16);
        counter_block[kNonceBytes + 2] = static_cast<uint8_t>(block >> 8);
        counter_block[kNonceBytes + 3] = static_cast<uint8_t>(block);
        hvnt_hmac_sha256(keys.cipher, sizeof keys.cipher, counter_block, sizeof counter_block, stream);
        for (size_t i = 0; i < sizeof stream && offset + i < data.size(); ++i) data[offset + i] ^= static_cast<char>(stream[i]);
    }
}

// The tag covers the prefix too, so a text of another version can never pass as this one.
void compute_tag(const DerivedKeys& keys, std::string_view nonce_and_cipher, uint8_t out[kTagBytes]) {
    std::string message(kHvntProtectPrefix);
    message.append(nonce_and_cipher);
    hvnt_hmac_sha256(keys.tag, sizeof keys.tag, message.data(), message.size(), out);
}

// Collects the differences of all bytes instead of stopping at the first, so the loop's length
// does not tell where a mismatch lies.
bool same_bytes(const uint8_t* a, const uint8_t* b, size_t length) {
    uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

}  // namespace

std::string hvnt_protect_key_path() {
    fs::path base;
    const EnvSystemSwitches& env = vessik_env_record().system;
    const char* config = env.xdg_config_home.text;
    // A relative value is passed over as if unset, and the HOME folder is used instead.
    if (config && config[0] == '/') {
        base = platform_path_from_utf8(config);
    } else {
        const char* home = env.home.value_or(nullptr);
        if (!home) return {};
        base = platform_path_from_utf8(home) / ".config";
    }
    return platform_path_to_utf8(base / "vessik" / kKeyFileName);
}

// A text shorter than the prefix is cut to its own length and simply compares unequal.
bool hvnt_protect_is_sealed(std::string_view text) { return text.substr(0, kHvntProtectPrefix.size()) == kHvntProtectPrefix; }

bool hvnt_protect_seal(std::string_view plain, std::string* sealed, std::string* error) {
    uint8_t key[kKeyBytes];
    if (!load_key(key, error)) return false;
    uint8_t nonce[kNonceBytes];
    // A fresh nonce for every call is essential: two texts under the same key and nonce would
    // share a keystream, and XORing them would cancel it out.
    if (!platform_random_bytes(nonce, sizeof nonce)) {
        set_error(error, "the system gave no random bytes to seal with");
        return false;
    }
    const DerivedKeys keys = derive(key);
    std::string body(reinterpret_cast<const char*>(nonce), sizeof nonce);
    std::string cipher(plain);
    apply_keystream(keys, nonce, cipher);
    body += cipher;
    uint8_t tag[kTagBytes];
    compute_tag(keys, body, tag);
    body.append(reinterpret_cast<const char*>(tag), sizeof tag);
    // The body is nonce, ciphertext, tag. A 5-byte secret gives 16 + 5 + 32 = 53 bytes, so 106
    // digits and 112 characters with the prefix.
    if (sealed) *sealed = std::string(kHvntProtectPrefix) + hex_encode(body);
    return true;
}

int hvnt_protect_open(std::string_view text, std::string* plain, std::string* error) {
    if (!hvnt_protect_is_sealed(text)) return 0;
    std::string body;
    // The 48-byte minimum, which an empty secret meets exactly, keeps the tag and nonce cuts below
    // within the body.
    if (!hex_decode(text.substr(kHvntProtectPrefix.size()), &body) || body.size() < kNonceBytes + kTagBytes) {
        set_error(error, "the protected text is damaged");
        return -1;
    }
    uint8_t key[kKeyBytes];
    if (!load_key(key, error)) return -1;
    const DerivedKeys keys = derive(key);
    const std::string_view signed_part = std::string_view(body).substr(0, body.size() - kTagBytes);
    uint8_t tag[kTagBytes];
    compute_tag(keys, signed_part, tag);
    // The tag is recomputed over nonce and ciphertext and compared with the last 32 bytes of the
    // body.
    if (!same_bytes(tag, reinterpret_cast<const uint8_t*>(body.data() + signed_part.size()), kTagBytes)) {
        set_error(error, "the protected text was sealed with another key or has been altered");
        return -1;
    }
    std::string data(signed_part.substr(kNonceBytes));
    apply_keystream(keys, reinterpret_cast<const uint8_t*>(body.data()), data);
    // The output is written only here, so a caller's string is unchanged after 0 or -1.
    if (plain) *plain = std::move(data);
    return 1;
}

bool hvnt_protect_write_private_file(const std::string& path, std::string_view content, std::string* error) {
    if (path.empty()) {
        set_error(error, "no file name to write");
        return false;
    }
    const std::string temporary = temporary_beside(path);
    if (!write_new_private(temporary, content)) {
        set_error(error, "cannot write " + path + ": " + errno_text(errno));
        return false;
    }
    // Unlike the key file's rename, this one replaces an existing target. It comes after the sync
    // and close, so the name never points to half-written content.
    if (!platform_file_rename(temporary.c_str(), path.c_str())) {
        const int reason = errno;
        platform_file_remove(temporary.c_str());
        set_error(error, "cannot replace " + path + ": " + errno_text(reason));
        return false;
    }
    return true;
}
