// mod_derived_disc.cpp — a derived disc built from the stock disc by an xdelta3 patch of a mod,
// cached below the mods root by plan fingerprint; and the stock-disc helpers of plan installation
// (the file behind a disc path, the digest of a stock byte range).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "runtime/config/env/env_record.h"
#include "runtime/devices/disc_content.h"
#include "runtime/devices/image_reader.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"
#include "runtime/state/psx_sha256.h"

namespace VessikV4 {
namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from reaching std::tolower as
    // negative values, which is undefined behaviour.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// High nibble first, 64 lower-case digits in all: the byte 0x3A becomes "3a".
std::string hex(const uint8_t digest[32]) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

bool regular_file_of_size(const fs::path& p, uint64_t size) {
    std::error_code ec;
    // `ec` is tested last because file_size reports its failure there; the size it returns on
    // failure is not meaningful.
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) == size && !ec;
}

// The decoder: VESSIK_XDELTA3, else the one beside the mods root, else xdelta3 from PATH.
fs::path decoder_path(const fs::path& mods_root) {
    // Taken without looking at the file; the caller checks that the chosen decoder exists.
    if (const char* env = vessik_env_record().mods.vessik_xdelta3.value_or(nullptr)) return platform_path_from_utf8(env);
    std::error_code ec;
    fs::path beside;
    for (const char* name : {"xdelta3.exe", "xdelta3"}) {
        beside = mods_root.parent_path() / name;
        if (fs::is_regular_file(beside, ec)) return beside;
    }
    const std::string found = platform_process_find_program("xdelta3", {});
    // With nothing found, `beside` still holds the last name tried, so the caller's "missing"
    // message can show a concrete path.
    return found.empty() ? beside : platform_path_from_utf8(found);
}

}  // namespace

// Quotes one argument the way the usual Windows argument parsing undoes it: backslashes are
// literal except in a run that ends at a double quote, where they pair up. An argument with no
// blank and no quote is returned as it is, backslashes included.
std::wstring quote_windows_argument(const std::wstring& argument) {
    // An empty argument is quoted too: left bare it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // The run of backslashes is written once the next character is known. Before a quote it is
        // doubled, plus one to escape the quote: two backslashes and a quote become five
        // backslashes and a quote. Before other characters it stays unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// Resolves a CUE sheet to the first file it names; other paths come back unchanged and unopened.
// An empty path means failure, with the reason in `error` when that is given.
fs::path raw_image_path(const fs::path& disc, std::string* error) {
    if (lower(disc.extension().string()) != ".cue") return disc;
    std::ifstream in(disc, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open disc CUE: " + platform_path_to_utf8(disc);
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        // Lines too short for the keyword are skipped here, as are blank ones, so the substr below
        // gets four characters.
        if (i == std::string::npos || line.size() - i < 4) continue;
        if (lower(line.substr(i, 4)) != "file") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        // A quoted name may contain blanks: FILE "My Game.bin" BINARY gives My Game.bin. A line
        // without the closing quote is skipped and the search goes on.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            // The CR counts as an end because the file is opened in binary mode, where getline
            // leaves it on the line.
            const size_t end = line.find_first_of(" \t\r", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        if (name.empty()) continue;
        // Relative names are taken from the CUE's own folder; joining an absolute name yields that
        // name alone.
        return (disc.parent_path() / platform_path_from_utf8(name)).lexically_normal();
    }
    if (error) *error = "disc CUE has no source file: " + platform_path_to_utf8(disc);
    return {};
}

// Hashes `length` bytes from `offset`, counted in 2352-byte sectors for disc_raw and in 2048-byte
// user data otherwise, whatever way the image stores them. `digest` is written on success alone; a
// length of 0 gives the digest of no data.
bool sha256_disc_range(const fs::path& disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& digest, std::string* error) {
    auto failed = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    const bool raw_target = target == ModPatchTarget::disc_raw;
    const uint64_t unit = raw_target ? 2352 : 2048;
    std::vector<uint8_t> sector(2352);
    if (lower(disc.extension().string()) == ".chd") {
        holvan_image::ImageReader reader;
        if (!reader.Open(platform_path_to_utf8(disc))) return failed("cannot open stock CHD range: " + platform_path_to_utf8(disc));
        while (length > 0) {
            // Splits the range at sector borders. For user data at offset 5000 with length 3000:
            // lba 2, at 904, n 1144; the next round starts at the beginning of sector 3.
            const uint64_t lba = offset / unit, at = offset % unit, n = std::min<uint64_t>(unit - at, length);
            // Compared in 64 bits, before the casts below narrow the sector number to 32.
            if (lba >= reader.GetSectorCount()) return failed("overlay expected range exceeds stock CHD");
            const bool ok = raw_target ? reader.ReadRawSector(static_cast<uint32_t>(lba), sector.data())
                                       : reader.ReadSector(static_cast<uint32_t>(lba), sector.data());
            if (!ok) return failed("cannot decode stock CHD overlay range");
            psx_sha256_update(&ctx, sector.data() + at, n);
            offset += n;
            length -= n;
        }
    } else {
        std::string why;
        const fs::path file = raw_image_path(disc, &why);
        if (file.empty()) return failed(why);
        std::ifstream in(file, std::ios::binary);
        if (!in) return failed("cannot open stock image range: " + platform_path_to_utf8(file));
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0) return failed("cannot size stock image: " + platform_path_to_utf8(file));
        bool raw_sectors = false;
        // The layout matters for user-data offsets alone; a raw offset is already a position in
        // the file.
        if (target == ModPatchTarget::disc_user &&
            !holvan_image::ImageReader::FirstFileIsRaw(platform_path_to_utf8(disc), &raw_sectors))
            return failed("cannot determine stock image sector geometry: " + platform_path_to_utf8(disc));
        while (length > 0) {
            // This position stands as it is for raw targets and for images that store 2048-byte
            // sectors.
            uint64_t position = offset, n = std::min<uint64_t>(length, 2048);
            if (target == ModPatchTarget::disc_user && raw_sectors) {
                // Skips the 24 bytes ahead of the user data in each 2352-byte sector. Offset 5000
                // gives 904 + 2 * 2352 + 24 = 5632, and n is cut to 1144 so that the read stops
                // before the bytes that follow the user data.
                position = offset % 2048 + offset / 2048 * 2352 + 24; // Mode 2 Form 1 user data
                n = std::min<uint64_t>(n, 2048 - offset % 2048);
            }
            // The position is tested first, so the subtraction can't wrap below zero.
            if (position > static_cast<uint64_t>(size) || n > static_cast<uint64_t>(size) - position)
                return failed("overlay expected range exceeds stock image");
            in.seekg(static_cast<std::streamoff>(position));
            if (!in.read(reinterpret_cast<char*>(sector.data()), static_cast<std::streamsize>(n)))
                return failed("cannot read stock image overlay range");
            psx_sha256_update(&ctx, sector.data(), n);
            offset += n;
            length -= n;
        }
    }
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    digest = hex(out);
    return true;
}

// Leaves `out` empty and answers true when the plan has no derived disc, so callers must look at
// `out` as well as the result. Otherwise the first derived disc of the plan is taken from the
// cache or built.
bool materialize_derived_disc(RuntimeMods& rt, const ModResolution& resolution, fs::path& out, std::string* error) {
    out.clear();
    if (resolution.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = resolution.derived_discs.front();
    const std::string& name = d.package; // the plan names a derived disc by its package
    auto failed = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    std::string digest;
    // Checked ahead of the cache lookup, so a changed patch file is refused even when a built disc
    // exists.
    if (!disc_content_sha256(d.patch, digest, nullptr) || digest != d.patch_sha256)
        return failed(name + ": derived-disc patch checksum failed");
    const uint64_t size = static_cast<uint64_t>(d.output_size);
    const fs::path cache_dir = rt.manager.root / "cache";
    const fs::path cache = cache_dir / (resolution.fingerprint + ".bin");
    // The code below gives a file this name after its size and digest have passed, so a hit
    // compares just the size.
    if (regular_file_of_size(cache, size)) {
        out = cache;
        return true;
    }
    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    if (ec) return failed("cannot create derived-disc cache: " + ec.message());
    const fs::path decoder = decoder_path(rt.manager.root);
    if (!fs::is_regular_file(decoder, ec))
        return failed("this mod needs the trusted xdelta3 decoder, but it is missing: " + platform_path_to_utf8(decoder));
    std::string why;
    // The patch applies to the image data, so a CUE path is first resolved to the file it names.
    const fs::path source = raw_image_path(rt.stock_disc_path, &why);
    if (source.empty()) return failed(why);
    // The process id keeps two running instances from writing the same file. It lies in the cache
    // folder so that the final rename stays within one directory.
    const fs::path temp =
        cache_dir / (resolution.fingerprint + ".tmp." + std::to_string(platform_process_self_id()));
    fs::remove(temp, ec);
    std::printf("vessik: building derived disc for %s...\n", name.c_str());
    std::fflush(stdout);

    // Started straight from an argument vector: no shell ever reads these paths.
    PlatformSpawnOptions options;
    // -d decodes against the source given by -s, and -f overwrites an existing output. -n turns
    // off xdelta3's own checksums; the result is judged by the size and SHA-256 tests below.
    options.argv = {platform_path_to_utf8(decoder), "-f", "-n", "-d", "-s", platform_path_to_utf8(source),
                    platform_path_to_utf8(d.patch), platform_path_to_utf8(temp)};
    options.in = PlatformStdio::null;
    PlatformProcess* child = platform_process_spawn(options, &why);
    if (!child) {
        fs::remove(temp, ec);
        return failed("cannot start trusted xdelta3 decoder (" + why + ")");
    }
    // The exit status has to be collected before the process object is destroyed.
    const int status = platform_process_wait(child);
    platform_process_destroy(child);
    if (status != 0) {
        fs::remove(temp, ec);
        return failed("trusted xdelta3 decoder failed with exit code " +
                      std::to_string(status < 0 ? 1u : static_cast<unsigned>(status)));
    }
    // The cheap size test comes first and spares hashing a truncated output.
    if (!regular_file_of_size(temp, size)) {
        fs::remove(temp, ec);
        return failed(name + ": derived disc has the wrong output size");
    }
    if (!disc_content_sha256(temp, digest, nullptr) || digest != d.output_sha256) {
        fs::remove(temp, ec);
        return failed(name + ": derived disc checksum failed");
    }
    // Published by rename, so an unfinished build does not appear under the cache name. If the
    // rename fails, the target is removed and the rename tried once more.
    fs::rename(temp, cache, ec);
    if (ec) {
        fs::remove(cache, ec);
        fs::rename(temp, cache, ec);
        if (ec) {
            // Saved first because the remove below overwrites `ec`.
            const std::string message = ec.message();
            fs::remove(temp, ec);
            return failed("cannot publish derived-disc cache: " + message);
        }
    }
    std::printf("vessik: cached derived disc %s\n", platform_path_to_utf8(cache).c_str());
    out = cache;
    return true;
}

}  // namespace VessikV4
