// launcher_media.cpp — media selection and identification, the disc roster, the disc verdict, the
// setup sidecars and the atomic import.
#include "launcher/model/launcher_media.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "launcher/model/holvanui_checksum.h"
#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_files.h"
#include "launcher/model/model_text.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"

namespace {

// True for rows whose media is a disc image rather than a cartridge file. read_step then only
// measures the file instead of hashing it, and lm_persist_cart_rom leaves it alone.
bool is_psx_like_disc_row(const LauncherModel* m) {
    return m->profile && (m->profile->verify_disc == 1 || std::strcmp(m->profile->id, "ps2") == 0);
}

// Folds ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters in
// a path pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Writes two lowercase digits per byte plus a terminator, so `out` needs 2 * n + 1 bytes: 65 for a
// SHA-256, 41 for a SHA-1. The byte 0xA7 becomes 'a' (0xA7 >> 4 = 10) and then '7'.
void hex(const uint8_t* d, size_t n, char* out) {
    static const char k[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = k[d[i] >> 4];
        out[2 * i + 1] = k[d[i] & 15];
    }
    out[2 * n] = '\0';
}

// Appends formatted text while at least one byte is free; the new length.
template <typename... A>
size_t appendf(char* buf, size_t cap, const char* format, A... args) {
    // The end of the text is found with strlen, so the buffer must already hold a terminated
    // string; callers set the first byte to 0 before their first append.
    size_t used = std::strlen(buf);
    if (used + 1 >= cap) return used;
    const int n = std::snprintf(buf + used, cap - used, format, args...);
    // snprintf returns the length it wanted, not what it wrote, so the sum is capped. With cap 10,
    // 6 bytes used and 8 more wanted, the result is 9 and not 14.
    if (n > 0) used = std::min(cap - 1, used + size_t(n));
    return used;
}

// Recognises an archive by its leading bytes, so a renamed file is still caught. Null means none
// of these signatures; the result is the name shown in the message to the user.
const char* archive_kind(const uint8_t* d, size_t n) {
    if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    if (n >= 6 && std::memcmp(d, k7z, 6) == 0) return "7-Zip";
    if (n >= 6 && std::memcmp(d, kRar, 6) == 0) return "RAR";
    if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    return nullptr;
}

// 1048576 bytes make one MB and 131072 bytes one Mbit, the unit cartridges are usually rated in. A
// file of 524288 bytes reads "0.50 MB (4 Mbit)"; the Mbit figure is rounded down.
void size_text(LauncherModel* m, uint64_t bytes) {
    std::snprintf(m->media_size_text, sizeof m->media_size_text, "%.2f MB (%llu Mbit)", double(bytes) / 1048576.0,
                  static_cast<unsigned long long>(bytes / 131072));
}

// Acts only while no verdict exists, so a state that was already set is not overwritten. This
// relies on clear_identity having put media_state back to 0 before the read.
void set_unreadable(LauncherModel* m, const char* message) {
    if (m->media_state != 0) return;
    m->media_state = 6;
    launcher_text_copy(m->media_message, message);
}

// Runs before each new read, so that a file which cannot be read does not keep the hashes, dump
// name or message of the previous one.
void clear_identity(LauncherModel* m) {
    m->media_size_text[0] = '\0';
    m->crc_ok = m->sha256_ok = m->sha1_ok = 0;
    m->media_state = 0;
    m->media_sha256_hex[0] = m->media_sha1_hex[0] = m->media_crc32_hex[0] = '\0';
    m->media_dump_name[0] = '\0';
    m->media_message[0] = '\0';
}

// Measures a disc image, or reads and identifies a cartridge file.
void read_step(LauncherModel* m) {
    const char* path = m->media_path;
    // A disc image is opened for its size alone. media_state stays 0 here, since the verdict on a
    // disc comes from launcher_model_run_verify, and an image that cannot be opened just shows
    // "--" as its size.
    if (is_psx_like_disc_row(m)) {
        const int fd = platform_file_open_read(path);
        uint64_t size = 0;
        if (fd >= 0) {
            if (platform_file_size(fd, &size) && size > 0) size_text(m, size);
            platform_file_close(fd);
        }
    } else if (m->read_media) {
        uint8_t* data = nullptr;
        size_t size = 0;
        char error[1024] = {};
        const int ok = m->read_media(m->media_user, path, &data, &size, error, int(sizeof error));
        // The host callback filled this buffer, so the last byte is forced to 0 before the text is
        // used as a string.
        error[sizeof error - 1] = '\0';
        if (ok && data && size > 0) {
            size_text(m, size);
            lm_identify_rom(m, data, size);
        } else {
            m->media_state = 6;
            launcher_text_copy(m->media_message, error[0] ? error : "This file could not be read.");
        }
        // The buffer came from the host and goes back through the host's own release callback,
        // also when the read reported failure but still handed out a pointer.
        if (data && m->free_media) m->free_media(m->media_user, data);
    } else {
        // This first open exists only to tell a missing or inaccessible file from one that opens
        // but fails while being read; each gets its own message.
        const int fd = platform_file_open_read(path);
        if (fd < 0) {
            set_unreadable(m, "This file could not be opened. It may have been moved or deleted.");
        } else {
            platform_file_close(fd);
            std::vector<uint8_t> data;
            if (!model_read_file(path, data)) {
                set_unreadable(m, "This file could not be read.");
            } else if (data.empty()) {
                set_unreadable(m, "This file is empty.");
            } else {
                size_text(m, data.size());
                lm_identify_rom(m, data.data(), data.size());
            }
        }
    }
    // Covers every branch above that did not get as far as a size.
    if (!m->media_size_text[0]) launcher_text_copy(m->media_size_text, "--");
}

// The pointer leads into the model's own path buffer or the roster. Copy the text before calling
// anything that writes disc_paths, such as launcher_model_set_rom.
const char* chosen_disc_path(const LauncherModel* m, int i) { return launcher_model_disc_path(m, i); }

// Tells whether the dump table sets a requirement at all. A table that lists only unsupported
// dumps can name a file but cannot demand another one.
bool has_supported_dump(const LauncherModel* m) {
    for (int i = 0; i < m->known_dump_count; ++i)
        if (m->known_dumps[i].supported) return true;
    return false;
}

// One sidecar in one folder: the value and a line feed, or removed when the value is empty.
void write_sidecar_in_dir(const std::string& folder, const char* name, const std::string& value) {
    // With no folder the bare name is used, which resolves against the working folder.
    const std::string path = folder.empty() ? std::string(name) : model_path_join(folder, name);
    if (path.size() >= 1100) return;
    // Removing the file makes a cleared choice stay cleared; otherwise the next start would read
    // the old path again.
    if (value.empty()) {
        platform_file_remove(path.c_str());
        return;
    }
    const std::string text = value + "\n";
    // The text is prepared under a .tmp name in the same folder and published from there, rather
    // than written straight over the sidecar.
    model_publish_file((path + ".tmp").c_str(), path.c_str(), text.data(), text.size());
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// ---- Identification ----

namespace {
std::string g_program_folder;  // launcher thread only
}  // namespace

// Null or an empty string returns to the default, the folder of the running executable.
void lm_set_program_folder(const char* folder) { g_program_folder = folder ? folder : ""; }

std::string lm_program_folder() {
    return g_program_folder.empty() ? platform_path_to_utf8(platform_executable_dir()) : g_program_folder;
}

// Builds the "needs ..." part of the messages. Supported dumps come first, joined as "A (SHA-1
// ...) or B (CRC32 ...)", each with the strongest hash it has; the build's own fingerprint is used
// only when the table has no supported dump. With neither, the text stays empty.
void lm_rom_requirement(const LauncherModel* m, char* out, size_t cap) {
    if (!out || !cap) return;
    out[0] = '\0';
    bool any = false;
    for (int i = 0; i < m->known_dump_count; ++i) {
        const HolvanLauncherCRomDump& d = m->known_dumps[i];
        if (!d.supported) continue;
        appendf(out, cap, "%s%s", any ? " or " : "", launcher_text_empty(d.name) ? "the supported ROM" : d.name);
        if (!launcher_text_empty(d.sha256)) appendf(out, cap, " (SHA-256 %s)", d.sha256);
        else if (!launcher_text_empty(d.sha1)) appendf(out, cap, " (SHA-1 %s)", d.sha1);
        else if (!launcher_text_empty(d.crc32)) appendf(out, cap, " (CRC32 %s)", d.crc32);
        any = true;
    }
    if (any) return;
    if (!launcher_text_empty(m->rom_sha256_hex)) {
        // Room for 64 digits and the terminator. The loop also stops at an early end of the
        // string, so a shorter value is neither overrun nor padded.
        char low[65];
        size_t n = 0;
        for (; n < 64 && m->rom_sha256_hex[n]; ++n) low[n] = lower(m->rom_sha256_hex[n]);
        low[n] = '\0';
        appendf(out, cap, "the ROM it was built from (SHA-256 %s)", low);
    } else if (!launcher_text_empty(m->rom_sha1_hex)) {
        appendf(out, cap, "the ROM it was built from (SHA-1 %s)", m->rom_sha1_hex);
    } else if (m->rom_crc32_set) {
        appendf(out, cap, "the ROM it was built from (CRC32 %08X)", m->rom_crc32);
    }
}

void lm_identify_rom(LauncherModel* m, const uint8_t* data, size_t size) {
    if (!m || !data) return;
    // The start and full size are kept because the archive signature sits at the very beginning of
    // the file, while the hashes below may skip a header.
    const uint8_t* start = data;
    const size_t whole = size;
    const bool three_ds = m->profile && std::strcmp(m->profile->id, "3ds") == 0;
    // Dump databases usually hash the contents without the header, so it is skipped first: 16
    // bytes after an iNES signature, or 512 when the size is 512 over a multiple of 1024. A file
    // of 524800 bytes (512 * 1025) is therefore hashed as 524288 bytes. 3DS files are hashed
    // whole.
    if (!three_ds && size > 16) {
        if (data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A) {
            data += 16;
            size -= 16;
        } else if (size % 1024 == 512) {
            data += 512;
            size -= 512;
        }
    }
    uint8_t sha256[32], sha1[20];
    holvanui_sha256_compute(data, size, sha256);
    holvanui_sha1_compute(data, size, sha1);
    const uint32_t crc = holvanui_crc32_compute(data, size);
    hex(sha256, 32, m->media_sha256_hex);
    hex(sha1, 20, m->media_sha1_hex);
    std::snprintf(m->media_crc32_hex, sizeof m->media_crc32_hex, "%08X", crc);

    // The separate "set" flag is needed because 0 is a possible CRC32 and cannot stand for "not
    // given".
    m->crc_ok = m->rom_crc32_set && crc == m->rom_crc32 ? 1 : 0;
    m->sha256_ok = !launcher_text_empty(m->rom_sha256_hex) && launcher_text_equal_ci(m->rom_sha256_hex, m->media_sha256_hex);
    m->sha1_ok = !launcher_text_empty(m->rom_sha1_hex) && launcher_text_equal_ci(m->rom_sha1_hex, m->media_sha1_hex);

    // Every hash a dump lists must agree, and a dump that lists none cannot match. The first match
    // is kept, except that a supported dump replaces an unsupported one found earlier, so the
    // order of the table cannot turn an accepted file into a wrong one.
    const HolvanLauncherCRomDump* match = nullptr;
    for (int i = 0; i < m->known_dump_count; ++i) {
        const HolvanLauncherCRomDump& d = m->known_dumps[i];
        const char* have[3] = {d.sha256, d.sha1, d.crc32};
        const char* mine[3] = {m->media_sha256_hex, m->media_sha1_hex, m->media_crc32_hex};
        bool any = false, all = true;
        for (int k = 0; k < 3; ++k) {
            if (launcher_text_empty(have[k])) continue;
            any = true;
            all = all && launcher_text_equal_ci(have[k], mine[k]);
        }
        if (!any || !all) continue;
        if (!match || (d.supported && !match->supported)) match = &d;
    }
    if (match) launcher_text_copy(m->media_dump_name, match->name);

    // `pass` treats each fingerprint that is not given as satisfied, so it is also true when none
    // is given. It means something only together with `given`.
    const bool given = launcher_model_rom_has_fingerprint(m);
    const bool pass = (!m->rom_crc32_set || m->crc_ok) && (launcher_text_empty(m->rom_sha256_hex) || m->sha256_ok) &&
                      (launcher_text_empty(m->rom_sha1_hex) || m->sha1_ok);
    const char* archive = archive_kind(start, whole);
    const bool table_supported = has_supported_dump(m);
    // The order decides: the build's own fingerprint outranks the table, and a known dump outranks
    // the archive check. States are 1 verified, 2 not verified, 3 wrong dump, 4 unknown, 5
    // archive. With no fingerprint and no supported dump there is nothing to compare against, so
    // an unknown file stays at 2 and is not reported as 4.
    int state = 2;
    if (given && pass) state = 1;
    else if (match) state = match->supported ? 1 : (given || table_supported ? 3 : 2);
    else if (archive) state = 5;
    else if (given || table_supported) state = 4;
    m->media_state = state;

    char need[640];
    lm_rom_requirement(m, need, sizeof need);
    const char* title = launcher_text_empty(m->title) ? "This game" : m->title;
    char* msg = m->media_message;
    const size_t cap = sizeof m->media_message;
    msg[0] = '\0';
    if (state == 5) {
        appendf(msg, cap, "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                archive, m->media_noun, m->media_noun);
    } else if (state == 3) {
        // State 3 is set only in the branch where `match` is non-null, so it can be read here
        // without a check.
        appendf(msg, cap, "This is %s. %s needs %s.", launcher_text_empty(match->name) ? "a different ROM" : match->name,
                title, need);
        if (!launcher_text_empty(match->note)) appendf(msg, cap, " %s", match->note);
    } else if (state == 4) {
        // The host may describe a file the table does not know; it receives the data after any
        // header was skipped. Its text is terminated inside the condition, before its first
        // character is tested, and an empty description falls back to the general message.
        char text[256] = {};
        if (m->describe_unknown && m->describe_unknown(m->media_user, data, size, text, int(sizeof text)) &&
            (text[sizeof text - 1] = '\0', text[0]))
            appendf(msg, cap, "This file matches no known dump. %s %s needs %s.", text, title, need);
        else
            appendf(msg, cap,
                    "This file matches no known dump: it may be another revision or region, a hack, a translation or "
                    "a bad dump. %s needs %s.",
                    title, need);
    }
    // The hint on obtaining a proper dump follows only a wrong or unknown file. An archive already
    // has its own instruction.
    if ((state == 3 || state == 4) && !launcher_text_empty(m->dump_hint)) appendf(msg, cap, " %s", m->dump_hint);
}

// ---- Sidecars ----

std::string lm_sidecar_rom(const LauncherModel* m) { return m->media_selected ? m->media_path : ""; }

// One path per line in roster order. A disc without a path still gives an empty line, so the line
// number keeps matching the disc: paths a, none, c give "a", "", "c". With fewer than two discs,
// no file that opens, or a list that is too long, the result is the single selected path.
std::string lm_sidecar_discs(const LauncherModel* m) {
    const std::string single = lm_sidecar_rom(m);
    if (m->disc_count < 2) return single;
    std::string list;
    bool any_exists = false;
    for (int i = 0; i < m->disc_count; ++i) {
        const char* p = chosen_disc_path(m, i);
        any_exists = any_exists || model_file_opens(p);
        list += p;
        list += '\n';
    }
    // The size still includes the last line feed at this point, which is dropped just below.
    if (!any_exists || list.size() > 4159) return single;
    list.pop_back();  // the writer adds the final line feed
    return list;
}

std::string lm_sidecar_bios(const LauncherModel* m) { return m->bios_applies ? m->settings.bios_path : ""; }

// Saves the whole setup: three sidecar files unless the host keeps the setup itself, then one host
// callback. All three values are computed up front, so the files and the callback agree with each
// other.
void lm_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    const std::string rom = lm_sidecar_rom(m), discs = lm_sidecar_discs(m), bios = lm_sidecar_bios(m);
    if (!m->host_persists_setup) {
        // The paths each file holds: a path with a line break could not be read back as that path.
        std::vector<std::string> disc_paths;
        // When the list is the same as the single path, that path is all the file holds. Otherwise
        // the paths are checked one by one, because the joined text contains line feeds as
        // separators and would always look broken.
        if (discs != rom)
            for (int i = 0; i < m->disc_count; ++i) disc_paths.push_back(chosen_disc_path(m, i));
        else
            disc_paths.push_back(rom);
        // `value` is the text to write, `paths` the separate paths inside it that are checked for
        // line breaks.
        struct Sidecar {
            const char* name;
            const std::string* value;
            std::vector<std::string> paths;
        } files[3] = {{"rom.cfg", &rom, {rom}}, {"disc.cfg", &discs, disc_paths}, {"bios.cfg", &bios, {bios}}};
        // Beside the program, where its start reads them (the working folder only when the
        // program's folder is unknown), and beside a rebuilt program.
        const std::string exe = lm_program_folder();
        // The same files go to each folder in this list, so a freshly rebuilt program starts with
        // the current setup too.
        std::vector<std::string> folders = {exe};
        if (m->rebuilt_program_path[0]) {
            const std::string built = model_path_folder(m->rebuilt_program_path);
            if (!built.empty() && built.size() <= 1023) folders.push_back(built);
        }
        for (const Sidecar& f : files) {
            bool broken = false;
            for (const std::string& p : f.paths) broken = broken || has_line_break(p);
            // Only the affected file is skipped, and whatever it held before stays in place; the
            // other sidecars are still written.
            if (broken) {
                std::fprintf(stderr, "launcher: %s not written: a path in it holds a line break\n", f.name);
                continue;
            }
            for (const std::string& folder : folders) write_sidecar_in_dir(folder, f.name, *f.value);
        }
    }
    // A host with the multi-disc callback gets copies of the roster rows with the chosen paths
    // filled in. The rows and the BIOS string are local to this call, so the host has to copy what
    // it wants to keep.
    if (m->disc_count >= 2 && m->persist_setup_discs) {
        HolvanLauncherCDisc rows[8] = {};
        const int n = std::min(m->disc_count, 8);
        for (int i = 0; i < n; ++i) {
            rows[i] = m->disc_roster[i];
            rows[i].path = chosen_disc_path(m, i);
        }
        m->persist_setup_discs(m->persist_setup_user, rows, n, bios.c_str());
    } else if (m->persist_setup) {
        // Also reached with several discs when the host has no multi-disc callback; it then learns
        // of the selected disc only.
        m->persist_setup(m->persist_setup_user, rom.c_str(), bios.c_str());
    }
}

// Tells whether there is anything to check a file against. Without a fingerprint or a supported
// dump, an unverified file is acceptable.
bool lm_media_must_verify(const LauncherModel* m) { return launcher_model_rom_has_fingerprint(m) || has_supported_dump(m); }

// Remembers a cartridge file for the next start, outside setup mode. Each failed condition returns
// without touching the sidecar, so a wrong or missing file does not replace the last good entry.
void lm_persist_cart_rom(LauncherModel* m) {
    if (!m || m->host_persists_setup || m->setup_mode || m->disc_count >= 2 || is_psx_like_disc_row(m)) return;
    if (!m->media_selected || !model_file_opens(m->media_path)) return;
    // State 1 is demanded only where verification is possible; otherwise state 2 would block
    // saving for builds that have nothing to compare with.
    if (lm_media_must_verify(m) && m->media_state != 1) return;
    const std::string value = m->media_path;
    // 1023 bytes is also where lm_try_cached_rom_name cuts the line, so a longer path would come
    // back as a different one.
    if (value.size() > 1023 || has_line_break(value)) return;
    const char* name = launcher_text_empty(m->setup_file_name) ? "rom.cfg" : m->setup_file_name;
    write_sidecar_in_dir(lm_program_folder(), name, value);
}

// Reads back the path of an earlier session. `out` is filled only if the named file still opens;
// on failure it is empty, never a stale path.
bool lm_try_cached_rom_name(const char* cfg_name, std::string& out) {
    out.clear();
    if (launcher_text_empty(cfg_name)) return false;
    // The sidecar beside the program, where it is written.
    const std::string exe = lm_program_folder();
    const std::string path = exe.empty() ? std::string(cfg_name) : model_path_join(exe, cfg_name);
    std::vector<uint8_t> data;
    if (!model_read_file(path.c_str(), data, 1 << 20)) return false;
    std::string line(data.begin(), data.end());
    // Only the first line counts. Without a line feed, find gives npos and substr keeps the whole
    // text; carriage returns left by an editor are removed next.
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1023) line.resize(1023);
    if (line.empty() || !model_file_opens(line.c_str())) return false;
    out = line;
    return true;
}

// ---- Atomic import ----

bool lm_copy_open_files(int in, int out) {
    // This function owns both handles from the moment it is called and closes them on every path.
    // The caller must not close them again.
    uint8_t block[8192];
    bool ok = true;
    for (;;) {
        const int64_t n = platform_file_read(in, block, sizeof block);
        // A negative count is a read error and 0 the normal end of the file; both leave the loop,
        // but only the error fails the copy.
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!platform_file_write_all(out, block, uint64_t(n))) {
            ok = false;
            break;
        }
    }
    // The data is flushed before the caller renames the file, so that the final name does not end
    // up on contents that never reached the disk.
    ok = ok && platform_file_sync(out);
    // Both closes run before their results are combined. Joined directly with &&, a failure of the
    // first would skip the second and leak its handle. A failed close counts as a failed copy, as
    // late write errors can surface there.
    const bool in_closed = platform_file_close(in);
    const bool out_closed = platform_file_close(out);
    return ok && in_closed && out_closed;
}

// Copies into a temporary file, backs up the old target, then renames the new file into place. The
// target keeps its old contents until that last rename, so each failure before it leaves the
// target as it was. Returns 1 on success, 0 otherwise.
int lm_import_file_atomic(const char* source, const char* target) {
    if (launcher_text_empty(source) || launcher_text_empty(target)) return 0;
    const std::string tmp = std::string(target) + ".import.tmp";
    if (tmp.size() >= 600) return 0;
    // Opened before any folder is created, so a missing source leaves no trace on the disk.
    const int in = platform_file_open_read(source);
    if (in < 0) return 0;
    const std::string folder = model_path_folder(target);
    if (!folder.empty()) {
        std::error_code ec;
        const std::filesystem::path dir = platform_path_from_utf8(folder);
        if (!std::filesystem::is_directory(dir, ec)) std::filesystem::create_directories(dir, ec);
        // The folder is tested again instead of trusting the error from the creation: what matters
        // is that it exists now, even if another process made it in between.
        if (!std::filesystem::is_directory(dir, ec)) {
            platform_file_close(in);
            return 0;
        }
    }
    const int out = platform_file_create_new(tmp.c_str());
    if (out < 0) {  // a leftover temporary file is another import's: leave it and the target alone
        platform_file_close(in);
        return 0;
    }
    if (!lm_copy_open_files(in, out)) {
        // lm_copy_open_files has already closed both handles, so the partial file can be removed,
        // also on Windows, where a file that is still open often cannot be.
        platform_file_remove(tmp.c_str());
        return 0;
    }
    // The old target is copied rather than renamed to .bak, so a file stays under the target's
    // name during the whole backup.
    const int old = platform_file_open_read(target);
    if (old >= 0) {
        const std::string bak = std::string(target) + ".bak";
        const std::string bak_tmp = bak + ".tmp";
        // create_new refuses an existing file, so a leftover from an interrupted backup is cleared
        // first.
        platform_file_remove(bak_tmp.c_str());
        const int b = platform_file_create_new(bak_tmp.c_str());
        bool ok = b >= 0 && lm_copy_open_files(old, b);
        // If the backup file could not be created, the copy never ran and did not close `old`, so
        // it is closed here. In the other case it is already closed.
        if (b < 0) platform_file_close(old);
        // The previous .bak is replaced only once the new backup is complete.
        ok = ok && platform_file_rename(bak_tmp.c_str(), bak.c_str());
        if (!ok) {
            platform_file_remove(bak_tmp.c_str());
            platform_file_remove(tmp.c_str());
            return 0;
        }
    } else if (errno != ENOENT) {
        // The target could not be opened for a reason other than being absent, so it may exist
        // without a backup; the import gives up instead of overwriting it. errno has to be read
        // right after the failed open, before another call changes it.
        platform_file_remove(tmp.c_str());
        return 0;
    }
    if (!platform_file_rename(tmp.c_str(), target)) {
        platform_file_remove(tmp.c_str());
        return 0;
    }
    // Flushes the folder entry as well, since a rename can otherwise be lost in a power cut even
    // though the file's data was synced.
    platform_folder_sync(target);
    return 1;
}

// ---- Path keys ----

namespace {

// Length of the path without the extension of its file name (a leading dot is no extension).
size_t without_extension(const char* path) {
    // The dot is searched in the file name only, so a dot in a folder is ignored: "a.b/game" keeps
    // its full length of 8.
    const char* name = model_path_name(path);
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name ? size_t(dot - path) : std::strlen(path);
}

}  // namespace

// Makes paths comparable across slash style, letter case and extension: "D:\Games\A.cue" and
// "d:/games/a.bin" both give "d:/games/a". An empty or overlong path gives an empty key, which
// callers must treat as matching nothing, or two such paths would count as equal.
std::string lm_path_key(const char* path) {
    if (launcher_text_empty(path) || std::strlen(path) >= 512) return {};
    std::string key(path, without_extension(path));
    for (char& c : key) c = c == '\\' ? '/' : lower(c);
    return key;
}

// The same folding for the file name alone, used when a disc image was moved to another folder.
std::string lm_path_stem(const char* path) {
    if (launcher_text_empty(path)) return {};
    const char* name = model_path_name(path);
    // without_extension counts from the start of the path, so the offset of the name is
    // subtracted: in "C:\iso\Game.CUE" it gives 11, the name starts at 7, and the stem has 4
    // characters.
    std::string stem(name, without_extension(path) - size_t(name - path));
    for (char& c : stem) c = lower(c);
    if (stem.size() > 127) stem.resize(127);
    return stem;
}

// ---- Selection ----

void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    // While the media is locked only the current path gets through, so the file can be read again
    // but not exchanged.
    if (m->media_locked && (!path || std::strcmp(path, m->media_path) != 0)) return;
    if (!path) path = "";
    m->job_error[0] = '\0';
    m->disc_note_last[0] = '\0';
    m->disc_note_reveals = 0;
    // Has to be worked out before media_path is overwritten. A refusal carries over only when the
    // same path is selected again.
    const bool refused_again = m->disc_refused && m->media_selected && std::strcmp(path, m->media_path) == 0;
    launcher_text_copy(m->media_path, path);
    m->media_selected = m->media_path[0] ? 1 : 0;
    m->media_sha1_hex[0] = '\0';
    m->patched_media_path[0] = '\0';
    m->patched_sha1[0] = '\0';
    launcher_text_copy(m->media_name, m->media_selected ? model_path_name(m->media_path) : "(none)");
    // Must come before read_step, because set_unreadable reports nothing unless the state is 0.
    clear_identity(m);
    if (m->media_selected) read_step(m);
    else launcher_text_copy(m->media_size_text, "--");

    if (m->disc_count >= 1) {
        if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
        if (m->media_selected) {
            // Finds the roster slot the file belongs to: first by full path without extension,
            // then by file name alone. A file that fits no slot is stored in the selected one.
            int found = -1;
            const std::string key = lm_path_key(m->media_path);
            for (int i = 0; i < m->disc_count && found < 0; ++i)
                if (!key.empty() && key == lm_path_key(chosen_disc_path(m, i))) found = i;
            if (found < 0) {
                const std::string stem = lm_path_stem(m->media_path);
                int equal = 0;
                for (int i = 0; i < m->disc_count; ++i)
                    if (!stem.empty() && stem == lm_path_stem(chosen_disc_path(m, i))) {
                        ++equal;
                        found = i;
                    }
                // Two slots with the same file name, such as equal names in different folders,
                // leave the choice open, so neither is taken.
                if (equal != 1) found = -1;
            }
            if (found >= 0) m->disc_selected = found;
            else launcher_text_copy(m->disc_paths[m->disc_selected], m->media_path);
        }
        m->disc_number_selected = launcher_model_disc_number(m, m->disc_selected);
    } else {
        m->disc_selected = -1;
        m->disc_number_selected = 0;
    }
    if (m->profile && m->profile->verify_disc == 1) launcher_model_run_verify(m);
    // Evaluated after the verification, since it needs the new verdict: the refusal lasts only
    // while the disc is still judged 3.
    m->disc_refused = refused_again && m->disc_verdict == 3 ? 1 : 0;

    // The host hears of a path only when the media is verified; in every other state it gets null.
    // If it rejects a verified file, the state turns to unreadable and a second call with null
    // withdraws the path.
    if (m->media_changed) {
        if (m->media_selected && m->media_state == 1) {
            if (!m->media_changed(m->media_path)) {
                m->media_state = 6;
                launcher_text_copy(m->media_message, "The selected file could not be read again.");
                m->media_changed(nullptr);
            }
        } else {
            m->media_changed(nullptr);
        }
    }
    // Offered only when the CRC32 matched, not on a verified state alone: a file accepted through
    // another known dump leaves crc_ok at 0.
    m->msu1_patch_prompt = m->msu1_offered && !launcher_text_empty(m->msu1_patch_path) && m->media_selected &&
                                   m->crc_ok && !m->msu1_patch_done
                               ? 1
                               : 0;
    // The BIOS check depends on the selected media here, so its status is refreshed after each
    // change.
    if (m->bios_applies && m->bios_verify_for_media) launcher_model_refresh_bios_status(m);
}

void launcher_model_select_disc(LauncherModel* m, int index) {
    if (!m || index < 0 || index >= m->disc_count || index == m->disc_selected) return;
    m->disc_selected = index;
    // A save state of another disc cannot start this one.
    const LauncherStartEntry* start = launcher_model_start_entry(m, launcher_model_start_selected(m));
    // A start entry with disc 0 is tied to no disc and survives the change; one tied to another
    // disc number is deselected.
    if (start && start->kind == LAUNCHER_START_KIND_STATE && start->disc > 0 &&
        start->disc != launcher_model_disc_number(m, index))
        m->start_selected = -1;
    // Copied because the pointer may lead into disc_paths, which launcher_model_set_rom can write
    // to.
    const std::string path = chosen_disc_path(m, index);
    launcher_model_set_rom(m, path.c_str());
}

// Stores the path of one slot. The file is read and identified only if that slot is the selected
// one; other discs wait until they are selected.
void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path) {
    if (!m || index < 0 || index >= m->disc_count) return;
    launcher_text_copy(m->disc_paths[index], path);
    if (index == m->disc_selected) {
        // Asked again instead of passing `path` on, because clearing the slot brings back the path
        // from the roster.
        const std::string chosen = chosen_disc_path(m, index);
        launcher_model_set_rom(m, chosen.c_str());
    }
}

namespace {

// The reference path with every "<word><sep><r>" (word in any case, not followed by a digit)
// renumbered to t; empty when nothing was replaced or the result is too long.
std::string renumber(const std::string& path, const char* word, const char* sep, int r, int t) {
    // With word "disc", separator " ", r = 1 and t = 2, "Game (Disc 1).cue" becomes "Game (Disc
    // 2).cue". `word` must be lowercase, as the path is folded before the comparison.
    const std::string tail = std::string(sep) + std::to_string(r);
    const size_t wl = std::strlen(word);
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < path.size();) {
        bool hit = i + wl + tail.size() <= path.size();
        for (size_t k = 0; hit && k < wl; ++k) hit = lower(path[i + k]) == word[k];
        hit = hit && path.compare(i + wl, tail.size(), tail) == 0;
        const size_t after = i + wl + tail.size();
        // The digit test keeps disc 1 from matching the start of "Disc 10".
        hit = hit && (after >= path.size() || path[after] < '0' || path[after] > '9');
        if (hit) {
            // The word and separator are taken from the path itself, which keeps their letter case
            // for file systems that tell them apart.
            out.append(path, i, wl + std::strlen(sep));
            out += std::to_string(t);
            i = after;
            replaced = true;
        } else {
            out += path[i++];
        }
    }
    return replaced && out.size() <= 511 ? out : std::string();
}

}  // namespace

// Derives the missing discs of a set from the first one that opens, trying "disc 2", "disc2", "cd
// 2" and "cd2" in that order. Only names that really open are stored. Returns how many slots were
// filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count < 2) return 0;
    int ref = -1;
    for (int i = 0; i < m->disc_count && ref < 0; ++i)
        if (model_file_opens(chosen_disc_path(m, i))) ref = i;
    if (ref < 0) return 0;
    const std::string ref_path = chosen_disc_path(m, ref);
    const int r = launcher_model_disc_number(m, ref);
    int filled = 0;
    for (int i = 0; i < m->disc_count; ++i) {
        if (i == ref) continue;
        const int t = launcher_model_disc_number(m, i);
        // With equal numbers the renamed path would be the reference file itself, which would then
        // stand for two discs.
        if (r == t) continue;
        bool done = false;
        for (const char* word : {"disc", "cd"}) {
            for (const char* sep : {" ", ""}) {
                // A slot whose file already opens is never replaced. The break leaves only the
                // separator loop; `done` makes the next word stop at once too.
                if (done || model_file_opens(chosen_disc_path(m, i))) {
                    done = true;
                    break;
                }
                const std::string candidate = renumber(ref_path, word, sep, r, t);
                if (!candidate.empty() && model_file_opens(candidate.c_str())) {
                    launcher_model_set_disc_path(m, i, candidate.c_str());
                    ++filled;
                    done = true;
                }
            }
        }
    }
    return filled;
}

// ---- Disc verdict ----

void launcher_model_run_verify(LauncherModel* m) {
    if (!m) return;
    // All results are cleared first, so a disc that cannot be checked does not show the serial or
    // verdict of the previous one.
    m->disc_serial[0] = m->disc_region[0] = '\0';
    m->disc_recognized = 0;
    m->disc_verdict = 0;
    m->disc_netplay_info = 0;
    m->disc_netplay_ok = 0;
    m->disc_fingerprint[0] = '\0';
    m->disc_note[0] = '\0';
    m->disc_roster_state = 0;
    m->disc_roster_serials[0] = '\0';
    if (m->disc_verify && m->media_selected) {
        HolvanLauncherCDiscVerify r;
        std::memset(&r, 0, sizeof r);
        // If the host's check returns false, its result is dropped and control goes on to the
        // profile's own hook below.
        if (m->disc_verify(m->media_path, &r)) {
            // The fields of the result are fixed arrays that the host may fill to the last byte,
            // so their length is bounded by the array size before they become strings.
            launcher_text_copy(m->disc_serial, std::string(r.serial, launcher_text_len(r.serial, sizeof r.serial)).c_str());
            launcher_text_copy(m->disc_region, std::string(r.region, launcher_text_len(r.region, sizeof r.region)).c_str());
            m->disc_recognized = r.has_filesystem ? 1 : 0;
            m->disc_verdict = int32_t(r.state);
            m->disc_netplay_info = int32_t(r.track_count);
            m->disc_netplay_ok = r.netplay_ok ? 1 : 0;
            launcher_text_copy(m->disc_fingerprint,
                               std::string(r.toc_fingerprint, launcher_text_len(r.toc_fingerprint, sizeof r.toc_fingerprint)).c_str());
            launcher_text_copy(m->disc_note, std::string(r.detail, launcher_text_len(r.detail, sizeof r.detail)).c_str());
            m->disc_roster_state = int32_t(r.roster_status);
            launcher_text_copy(m->disc_roster_serials,
                               std::string(r.expected_serials, launcher_text_len(r.expected_serials, sizeof r.expected_serials)).c_str());
            // A handoff asks the launcher to exit and also blocks the mods page through
            // launcher_model_can_open_mods.
            if (r.regional_handoff) {
                m->regional_handoff = 1;
                m->exit_request = 2;
            }
            return;
        }
    }
    if (m->profile && m->profile->verify_hook && m->profile->verify_hook(m, m->media_path)) return;
    if (!m->media_selected) return;
    launcher_text_copy(m->disc_serial, "SCUS-60817");
    launcher_text_copy(m->disc_region, launcher_text_empty(m->region_text) ? "NTSC-U" : m->region_text);
    m->disc_recognized = 1;
    m->disc_verdict = 1;
}

// Closed during a job or a regional handoff. Systems without disc verification need no disc; the
// others need a selected disc with verdict 1.
int launcher_model_can_open_mods(const LauncherModel* m) {
    if (!m || m->regional_handoff || m->job_running) return 0;
    if (!m->profile || m->profile->verify_disc != 1) return 1;
    return m->media_selected && m->media_path[0] && m->disc_verdict == 1 ? 1 : 0;
}

// Where discs are verified, verdict 1 is not enough: the disc must also be cleared for netplay and
// have a fingerprint.
int launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->netplay_offered) return 0;
    if (!m->profile || m->profile->verify_disc != 1) return 1;
    return m->media_selected && m->disc_verdict == 1 && m->disc_netplay_ok && m->disc_fingerprint[0] ? 1 : 0;
}

int launcher_model_disc_refused_by_setup(const LauncherModel* m) {
    return m && m->media_selected && m->disc_refused && m->disc_verdict == 3 ? 1 : 0;
}

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

// ---- Media and disc queries ----

int launcher_model_disc_count(const LauncherModel* m) { return m ? clampi(m->disc_count, 0, 8) : 0; }

// Returns -1 without a roster; otherwise the stored index is clamped, so the result can be used to
// index the roster.
int launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_count <= 0) return -1;
    return clampi(m->disc_selected, 0, m->disc_count - 1);
}

int launcher_model_disc_number(const LauncherModel* m, int index) {
    if (!m || !m->disc_roster || index < 0 || index >= m->disc_count) return 0;
    // A roster entry without a positive number takes its position: index 1 with number 0 is disc
    // 2. The 0 returned above therefore always means "no such disc".
    const int n = m->disc_roster[index].number;
    return n <= 0 ? index + 1 : n;
}

const char* launcher_model_disc_label(LauncherModel* m, int index) {
    if (!m || !m->disc_roster || index < 0 || index >= m->disc_count) return "";
    const char* label = m->disc_roster[index].label;
    if (!launcher_text_empty(label)) return label;
    // The made-up label is kept in the model because the caller receives a pointer; that is why
    // this query takes a model it can write to.
    std::snprintf(m->disc_labels[index], sizeof m->disc_labels[index], "Disc %d", launcher_model_disc_number(m, index));
    return m->disc_labels[index];
}

const char* launcher_model_disc_path(const LauncherModel* m, int index) {
    if (!m || index < 0 || index >= m->disc_count) return "";
    // The user's choice wins over the path the roster came with.
    if (m->disc_paths[index][0]) return m->disc_paths[index];
    return m->disc_roster ? text_or_empty(m->disc_roster[index].path) : "";
}

// Uses the roster's path and not the user's choice, so the suggestion remains the expected name.
// Both slash styles end a folder.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index) {
    if (!m || !m->disc_roster || index < 0 || index >= m->disc_count) return "";
    const char* path = text_or_empty(m->disc_roster[index].path);
    const char* base = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    return base;
}

// Tries to open the file on each call, so the answer follows files that appear or vanish, at the
// cost of disk access.
int launcher_model_disc_ready(const LauncherModel* m, int index) {
    return model_file_opens(launcher_model_disc_path(m, index)) ? 1 : 0;
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
    int n = 0;
    for (int i = 0; i < launcher_model_disc_count(m); ++i) n += launcher_model_disc_ready(m, i);
    return n;
}

int launcher_model_rom_has_fingerprint(const LauncherModel* m) {
    if (!m) return 0;
    return m->rom_crc32_set || !launcher_text_empty(m->rom_sha256_hex) || !launcher_text_empty(m->rom_sha1_hex) ? 1 : 0;
}

int launcher_model_rom_headline(const LauncherModel* m, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const char* noun = m && !launcher_text_empty(m->media_noun) ? m->media_noun : "ROM";
    // Each format in this function takes exactly one %s, the noun; a new one must do the same.
    const char* format = "No %s loaded";
    if (m) {
        switch (m->media_state) {
            case 1: format = "%s verified"; break;
            case 2: format = "%s not verified"; break;
            case 3: format = "Wrong %s"; break;
            case 4: format = "%s not recognized"; break;
            case 5: format = "Archive, not a %s"; break;
            case 6: format = "%s unreadable"; break;
            default: format = m->media_selected ? "%s not recognized" : "No %s loaded"; break;
        }
    }
    const int n = std::snprintf(buffer, size, format, noun);
    // Returns what was really stored: "ROM verified" has 12 characters, but a buffer of 8 gives 7.
    return n < 0 ? 0 : std::min(n, int(size) - 1);
}

int launcher_model_rom_report(const LauncherModel* m, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    if (!m) return 0;
    size_t used = 0;
    // Each call passes two strings, so formats with a single value end in an extra %s that
    // receives "". Once the buffer is full, further lines are dropped and the text stays
    // terminated.
    auto add = [&](const char* format, const char* a, const char* b) {
        if (used + 1 >= size) return;
        const int n = std::snprintf(buffer + used, size - used, format, a, b);
        if (n > 0) used = std::min(size - 1, used + size_t(n));
    };
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    add("%s: %s\n", text_or_empty(m->title), headline);
    add("File: %s\n%s", m->media_selected ? m->media_path : "(none)", "");
    // lm_identify_rom fills the three hashes together, so testing one is enough.
    if (m->media_sha256_hex[0]) {
        add("SHA-256: %s\n%s", m->media_sha256_hex, "");
        add("SHA-1: %s\n%s", m->media_sha1_hex, "");
        add("CRC32: %s\n%s", m->media_crc32_hex, "");
    }
    if (m->media_dump_name[0]) add("Identified as: %s\n%s", m->media_dump_name, "");
    char required[512];
    lm_rom_requirement(m, required, sizeof required);
    if (required[0]) add("Required: %s\n%s", required, "");
    if (m->media_message[0]) add("%s\n%s", m->media_message, "");
    return int(used);
}

int launcher_model_disc_serial_ok(const LauncherModel* m) {
    return m && m->disc_serial[0] && m->disc_roster_state != 2 ? 1 : 0;
}

// Narrower than a bad verdict: the disc must be refused with verdict 3 and the roster state must
// be 2, the state that makes launcher_model_disc_note name the required serial.
int launcher_model_disc_serial_refused(const LauncherModel* m) {
    return m && m->media_selected && m->disc_verdict == 3 && m->disc_roster_state == 2 ? 1 : 0;
}

// A roster mismatch takes priority and sets `refusal`. The netplay remark is information only, so
// it leaves `refusal` at 0 and appears only when netplay is offered and the disc does not qualify.
const char* launcher_model_disc_note(const LauncherModel* m, char* buffer, size_t size, int* refusal) {
    if (refusal) *refusal = 0;
    if (!buffer || size == 0) return "";
    buffer[0] = '\0';
    if (!m) return buffer;
    if (m->media_selected && m->disc_roster_state == 2) {
        const bool have = m->disc_serial[0] != 0, need = m->disc_roster_serials[0] != 0;
        if (have && need)
            std::snprintf(buffer, size, "This disc is %s. This build needs %s.", m->disc_serial, m->disc_roster_serials);
        else if (have)
            std::snprintf(buffer, size, "This disc is %s. This build is made for another disc.", m->disc_serial);
        else
            std::snprintf(buffer, size, "No serial was found on this disc. This build needs %s.", m->disc_roster_serials);
        if (refusal) *refusal = 1;
    } else if (m->netplay_offered && m->disc_note[0] && !m->disc_netplay_ok) {
        launcher_text_copy(buffer, size, m->disc_note);
    }
    return buffer;
}

// Limits how often a refusal is brought to the user's attention. It counts its own calls, so call
// it once per occasion: the same note gives 1, 1, then 0.
int launcher_model_disc_note_reveal(LauncherModel* m) {
    if (!m) return 0;
    char note[256];
    int refusal = 0;
    launcher_model_disc_note(m, note, sizeof note, &refusal);
    if (!refusal || !note[0]) {
        m->disc_note_last[0] = '\0';
        m->disc_note_reveals = 0;
        return 0;
    }
    // Another note starts a new count, as does a refusal that went away and came back.
    if (std::strcmp(note, m->disc_note_last) != 0) {
        launcher_text_copy(m->disc_note_last, note);
        m->disc_note_reveals = 0;
    }
    return m->disc_note_reveals++ < 2 ? 1 : 0;
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->media_path : ""; }

// A patched copy takes precedence. launcher_model_set_rom clears that path, so a patch made for an
// earlier selection is not used with a new one.
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    return m->patched_media_path[0] ? m->patched_media_path : m->media_path;
}

int launcher_model_rom_verified(const LauncherModel* m) { return m && m->media_selected && m->media_state == 1 ? 1 : 0; }
