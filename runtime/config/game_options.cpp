// Persistent game options (see game_options.h).
#include "runtime/config/game_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "runtime/config/atomic_file.h"
#include "runtime/config/config_files.h"

namespace {

// 0x80010000 and 0xA0010000 both become 0x00010000, so a field is found through whichever mirror
// the store uses.
constexpr std::uint32_t kMirrorMask = 0x1FFFFFFF; // KUSEG/KSEG0/KSEG1 fold onto one address

// Reads one byte of the game's memory. While it is null, game_options_save_now does nothing.
GameOptionsRamReader g_read_byte = nullptr;
char g_path[1024];
// How many entries of the arrays below are in use. They run in parallel: index i is the same
// option in each.
int g_count = 0;
std::uint32_t g_addr[kGameOptionsMax];
std::uint8_t g_size[kGameOptionsMax];
// Names are cut to 31 characters. Saving and loading both use the cut name, so a long one still
// finds its line.
char g_name[kGameOptionsMax][32];
std::int32_t g_vmin[kGameOptionsMax];
std::int32_t g_vmax[kGameOptionsMax];
// Means something only where g_loaded_valid is true; a 0 here may be a saved 0 or no value.
std::int32_t g_loaded[kGameOptionsMax];
bool g_loaded_valid[kGameOptionsMax];
// True once at least one saved value was accepted, not merely because the file exists.
bool g_have_file = false;
bool g_dbg_fopen = false;
std::int32_t g_dbg_matched = 0;
std::int32_t g_dbg_rejected = 0;
bool g_dbg_ver_bad = false;

void copy_cut(char* dst, std::size_t capacity, const char* text) {
    std::strncpy(dst, text, capacity - 1);
    // strncpy writes no terminator when the text fills the space.
    dst[capacity - 1] = '\0';
}

// Puts the bytes together from the highest address down, so memory is read as little-endian: bytes
// 0x34, 0x12 give 0x1234. g_read_byte must be set.
std::uint32_t current_value(int i) {
    std::uint32_t v = 0;
    for (int b = g_size[i] - 1; b >= 0; --b)
        v = (v << 8) | g_read_byte(g_addr[i] + static_cast<std::uint32_t>(b));
    return v;
}

// Reads the saved values; the file is read in pieces of at most 255 characters.
void load_file() {
    std::FILE* f = std::fopen(g_path, "r");
    if (f == nullptr) return;
    g_dbg_fopen = true;
    char line[256];
    int matched = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // Blank lines and comments; a line without '=' is skipped just below.
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (eq == nullptr) continue;
        *eq = '\0';
        // Base 0 also takes hexadecimal, so a value edited to 0x10 is read as 16. The line end
        // stops the number.
        const long value = std::strtol(eq + 1, nullptr, 0);
        if (std::strcmp(line, "format_version") == 0) {
            if (value > 1) {
                g_dbg_ver_bad = true;
                // Values from lines above the version line are dropped as well, so a file of a
                // newer format has no effect wherever that line stands.
                for (int i = 0; i < g_count; ++i) g_loaded_valid[i] = false;
                matched = 0;
                break;
            }
            continue;
        }
        for (int i = 0; i < g_count; ++i) {
            if (std::strcmp(line, g_name[i]) != 0) continue;
            // A value out of range is counted and ignored; one accepted from an earlier line of
            // the same name stays.
            if (value < g_vmin[i] || value > g_vmax[i]) {
                ++g_dbg_rejected;
            } else {
                g_loaded[i] = static_cast<std::int32_t>(value);
                g_loaded_valid[i] = true;
                // Counts accepted lines, not options: a repeated name overwrites the value and is
                // counted again.
                ++matched;
            }
            break;
        }
    }
    std::fclose(f);
    g_dbg_matched = matched;
    g_have_file = matched > 0;
}

// A JSON string body: the text with backslashes turned into slashes, quotes and control characters
// escaped so that the answer stays JSON whatever the path holds.
std::string json_text(const char* text, bool slashes) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8, are not negative and mistaken for
        // control characters.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\\') out += slashes ? "/" : "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += *p;
    }
    return out;
}

} // namespace

void game_options_set_ram_reader(GameOptionsRamReader read_byte) { g_read_byte = read_byte; }

void game_options_configure(const char* path, const std::uint32_t* addrs, const int* sizes,
                            const char* const* names, const std::int32_t* mins,
                            const std::int32_t* maxs, int count) {
    // Cleared first, so that a return on bad arguments leaves no options: stores pass unchanged
    // and nothing is saved.
    g_count = 0;
    if (path == nullptr || count <= 0 || addrs == nullptr || sizes == nullptr) return;
    const int n = count < kGameOptionsMax ? count : kGameOptionsMax;
    copy_cut(g_path, sizeof g_path, path);
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        // Sizes other than 2 count as one byte.
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        copy_cut(g_name[i], sizeof g_name[i], names != nullptr && names[i] != nullptr ? names[i] : "f");
        g_vmin[i] = mins != nullptr ? mins[i] : INT32_MIN;
        g_vmax[i] = maxs != nullptr ? maxs[i] : INT32_MAX;
        g_loaded[i] = 0;
        g_loaded_valid[i] = false;
    }
    // load_file only raises these, so results of an earlier configuration must be cleared before
    // it runs.
    g_have_file = false;
    g_dbg_fopen = false;
    g_dbg_matched = 0;
    g_dbg_rejected = 0;
    g_dbg_ver_bad = false;
    // Set before load_file, which looks for names among the first g_count entries only.
    g_count = n;
    load_file();
}

// Returns what should be stored at `addr`: the loaded value where there is one, else `value`
// unchanged. Only the option's first address matches, not the second byte of a two-byte one. No
// use is recorded, so each call for that address gets the loaded value.
std::uint32_t psx_game_option_store(std::uint32_t addr, std::uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        if ((g_addr[i] & kMirrorMask) != (addr & kMirrorMask)) continue;
        return g_loaded_valid[i] ? static_cast<std::uint32_t>(g_loaded[i]) : value;
    }
    return value;
}

void game_options_save_now() {
    if (g_count <= 0 || g_read_byte == nullptr) return;
    std::uint32_t values[kGameOptionsMax];
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    // With no accepted values from a file and all options at zero there is nothing worth keeping,
    // so no file is made. Once values were loaded, zeros are written too.
    if (!any && !g_have_file) return;
    std::string text = "# Persistent game options, restored at the next start. Written by the runtime on exit.";
    text += VessikV4::kTextLineEnd;
    text += "format_version=1";
    text += VessikV4::kTextLineEnd;
    for (int i = 0; i < g_count; ++i) {
        text += fmt::format("{}={}", g_name[i], values[i]);
        text += VessikV4::kTextLineEnd;
    }
    // Replaced whole, so that a crash while writing keeps the previous values.
    holvan_atomic_file_update(g_path, text.data(), text.size());
}

// Returns the length of the text it built, without the terminator. A result of `size` or more
// means the answer was cut; it need not be the full length, since fields stop being added once the
// text reaches `size`.
std::size_t game_options_debug_json(char* buf, std::size_t size) {
    std::string text = fmt::format(
        "{{\"count\":{},\"have_file\":{},\"fopen\":{},\"matched\":{},\"rejected\":{},"
        "\"version_rejected\":{},\"format_version\":1,\"path\":\"{}\",\"fields\":[",
        g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad,
        json_text(g_path, true));
    for (int i = 0; i < g_count && text.size() < size; ++i) {
        text += fmt::format(
            "{}{{\"name\":\"{}\",\"addr\":\"0x{:08X}\",\"size\":{},\"min\":{},\"max\":{},"
            "\"loaded\":{},\"valid\":{},\"cur\":{}}}",
            i == 0 ? "" : ",", json_text(g_name[i], false), g_addr[i], g_size[i], g_vmin[i],
            g_vmax[i], static_cast<std::uint32_t>(g_loaded[i]), g_loaded_valid[i], current_value(i));
    }
    text += "]}";
    if (buf != nullptr && size > 0) {
        // Leaves room for the terminator: with a size of 10 and a text of 25, nine characters are
        // copied and buf[9] ends them.
        const std::size_t n = text.size() < size ? text.size() : size - 1;
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return text.size();
}
