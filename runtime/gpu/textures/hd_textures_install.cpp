// hd_textures_install.cpp — the installation check of a Hashed-layout texture pack (see
// hd_textures.h): finds the pack folder for a game below the folder the player chose, opens it as a
// temporary pack and decodes every replacement image once. Reads only; keeps nothing.
//
// Each search and read is bounded (entries visited, depth, file sizes and count, decoded size), and
// every failure becomes the verdict text rather than an exception across the C interface.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <toml.hpp>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/gpu/textures/texture_image.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

// Counts files as well as folders over the whole search, so a wrongly chosen large folder ends in
// a message and not a long scan.
constexpr int kMaxSearchEntries = 4096;
// Direct children of the chosen folder have depth 0, so folders up to four levels below it are
// tested.
constexpr int kMaxSearchDepth = 3;
constexpr uint64_t kMaxImageBytes = 64ull << 20;
constexpr uint64_t kMaxTotalBytes = 4ull << 30;
constexpr uint64_t kMaxImages = 65536;

// A verdict that ends the check: "Not installed - " and the reason.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lets differently written ids compare equal by keeping only ASCII letters, in upper case, and
// digits: "abcd_123.45" becomes "ABCD12345". Both sides of a comparison must go through it.
std::string normalized(std::string_view id) {
    std::string out;
    for (const char c : id) {
        if (c >= 'a' && c <= 'z')
            out += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
    }
    return out;
}

std::string utf8_name(const fs::path& p) { return platform_path_to_utf8(p.filename()); }

// Expects `game` already normalized. A manifest, when present, decides alone: a folder named after
// the game is still rejected if its game_ids do not list it.
bool is_pack_folder(const fs::path& folder, const std::string& game) {
    std::error_code ec;
    if (!fs::is_directory(folder / "replacements", ec)) return false;
    const fs::path manifest = folder / "texture-pack.toml";
    if (fs::is_regular_file(manifest, ec)) {
        // A malformed manifest, or one without game_ids, throws and so ends the whole check with
        // that message, even if another folder would have matched.
        const toml::value root = toml::parse(manifest);
        if (!root.is_table()) throw Refusal("texture-pack.toml: the document is not a table");
        for (const std::string& id : toml::find<std::vector<std::string>>(root, "game_ids"))
            if (normalized(id) == game) return true;
        return false;
    }
    return normalized(utf8_name(folder)) == game;
}

fs::path find_pack(const fs::path& chosen, const std::string& game, const std::string& given) {
    // A match on the chosen folder itself ends the search at once, so packs nested below it cannot
    // make the choice ambiguous.
    if (is_pack_folder(chosen, game)) return chosen;
    std::vector<fs::path> found;
    int visited = 0;
    fs::recursive_directory_iterator it(chosen), end;
    for (; it != end; ++it) {
        if (++visited > kMaxSearchEntries) throw Refusal("Folder scan limit reached; select the pack folder itself.");
        const fs::directory_entry& e = *it;
        if (e.is_symlink()) continue;  // the iterator does not follow links
        if (!e.is_directory()) continue;
        const std::string name = utf8_name(e.path());
        // Image folders can hold thousands of files, which would use up the entry limit, so they
        // are not entered.
        if (it.depth() > kMaxSearchDepth || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        // The search goes on after a match, because a second match must be reported and not
        // settled by directory order.
        if (is_pack_folder(e.path(), game)) found.push_back(e.path());
    }
    if (found.empty())
        throw Refusal("Incompatible or unidentified pack: no target for " + given +
                      ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    if (found.size() > 1) throw Refusal("Several compatible packs found; select the desired pack folder.");
    return found[0];
}

// Reads and decodes every image below replacements; the number of images.
uint64_t check_images(const fs::path& replacements) {
    uint64_t count = 0, total = 0;
    for (fs::recursive_directory_iterator it(replacements), end; it != end; ++it) {
        const fs::directory_entry& e = *it;
        // Unlike the folder search, which passes over links, a link here refuses the pack,
        // whatever it points to.
        if (e.is_symlink()) throw Refusal("Linked replacement files are not supported.");
        if (!e.is_regular_file()) continue;
        const std::string name = utf8_name(e.path());
        // Files of other types are ignored, but an image whose name cannot be parsed refuses the
        // pack.
        if (!hashed_pack::image_extension(name)) continue;
        HashedTextureKey key{};
        if (!hashed_texture_parse_name(name.c_str(), &key)) throw Refusal("Invalid replacement filename: " + name);
        const uint64_t size = e.file_size();
        // Checked from the file size before anything is read. The single-file limit comes first,
        // which also keeps the sum from overflowing.
        if (size == 0 || size > kMaxImageBytes || total + size > kMaxTotalBytes || count + 1 > kMaxImages)
            throw Refusal("Replacement image exceeds installer limits.");
        total += size;
        ++count;
        std::vector<uint8_t> bytes;
        // Declared inside the loop, so only one decoded image is in memory at a time.
        DecodedTextureImage image;
        std::string error;
        if (!texture_image_read_file(platform_path_to_utf8(e.path()), bytes) ||
            !texture_image_decode(bytes.data(), bytes.size(), kTextureImageMaxDecoded, &image, &error))
            throw Refusal("Invalid image " + name + ": " + error);
        // Both sides must be the same whole multiple of the size in the name. For 32 x 64, an
        // image of 128 x 256 passes with 4 and 4, 128 x 128 fails with 4 and 2, and 16 x 32 fails
        // because 16 is not a multiple of 32.
        const bool whole = image.width % key.width == 0 && image.height % key.height == 0 &&
                           image.width / key.width == image.height / key.height;
        if (!whole) throw Refusal("Replacement image has an incompatible scale: " + name);
    }
    return count;
}

// Destroys the temporary pack on each way out of the check, including the refusals thrown while it
// is open.
struct TempPack {
    HashedTexturePack* pack = nullptr;
    ~TempPack() { hashed_texture_pack_destroy(pack); }
};

// Text that does not fit is cut to the buffer and still terminated.
void put(char* buf, size_t size, const std::string& text) {
    if (buf && size) std::snprintf(buf, size, "%s", text.c_str());
}

// The verdict: 1 installed, 0 not, with the message and (on success) the pack path.
int validate(const char* folder, const std::string& given, char* path, size_t path_size, std::string& message) {
    if (!folder || !*folder) {
        message = "No texture pack installed";
        return 0;
    }
    fs::path chosen = platform_path_from_utf8(folder);
    std::error_code ec;
    if (!fs::is_directory(chosen, ec)) {
        message = "No texture pack installed - selected folder is missing.";
        return 0;
    }
    // A path with a trailing separator has an empty last component; removing it is needed for the
    // name comparisons here and in is_pack_folder.
    if (!chosen.has_filename()) chosen = chosen.parent_path();
    // Accepts the player picking the image folder itself by going up to the pack that contains it.
    if (utf8_name(chosen) == "replacements") chosen = chosen.parent_path();
    try {
        const fs::path pack_folder = find_pack(chosen, normalized(given), given);
        TempPack temp;
        char err[1024] = {};
        if (!hashed_texture_pack_create(platform_path_to_utf8(pack_folder).c_str(), &temp.pack, err, sizeof err))
            throw Refusal(err);
        HashedTexturePackInfo info;
        hashed_texture_pack_get_info(temp.pack, &info);
        const std::string diagnostic = info.diagnostic ? info.diagnostic : "";
        // Stricter than merely opening the pack: any diagnostic or ambiguous name refuses the
        // installation, and this is settled before the slow decoding of all images.
        if (info.ambiguous_count || !diagnostic.empty())
            throw Refusal(diagnostic.empty() ? "Ambiguous replacement names." : diagnostic);
        const uint64_t count = check_images(pack_folder / "replacements");
        if (count == 0) {
            message = "No texture pack installed";
            return 0;
        }
        // The pack's own count is compared with the files found on disk, so a file that did not
        // become a replacement of its own shows up as a difference.
        if (count != info.replacement_count)
            throw Refusal("Incomplete or aliased pack: replacement/image counts differ.");
        const std::string absolute = platform_path_to_utf8(fs::absolute(pack_folder));
        // Tested first because snprintf would silently cut the path, and a shortened path could
        // name another folder. The extra byte is for the terminator.
        if (!path || path_size < absolute.size() + 1) throw Refusal("Selected path is too long.");
        std::snprintf(path, path_size, "%s", absolute.c_str());
        message = "Installed - " + std::to_string(count) + " validated images; target " + given +
                  ". Asset coverage depends on the pack.";
        return 1;
    } catch (const std::exception& e) {
        if (path && path_size) path[0] = 0;
        message = std::string("Not installed - ") + e.what();
        return 0;
    }
}

}  // namespace

extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* path, size_t path_size,
                                                char* message, size_t message_size) {
    // Cleared before any work and again after a failure, so the caller never finds an old or
    // unconfirmed path beside a result of 0.
    if (path && path_size) path[0] = 0;
    std::string text;
    int result = 0;
    try {
        result = validate(folder, game_id ? game_id : "", path, path_size, text);
    } catch (...) {
        // Catches what validate does not turn into a verdict itself: exceptions raised before its
        // own try block, and those not derived from std::exception.
        text = "Not installed - texture pack check failed";
        result = 0;
    }
    if (!result && path && path_size) path[0] = 0;
    put(message, message_size, text);
    return result;
}
