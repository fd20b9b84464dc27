// mod_resident_prepare.cpp — building resident packs from the disc, their per-user cache and the
// registry of preparations.
//
// A pack is keyed by the SHA-256 of everything that decides its content (the plan's fingerprint,
// title, format, mode, size limit and every file's path, expected size and digest). A cached file
// under that key is used only after the reader accepted it and every file still has its extent on
// the current disc; anything else is rebuilt and published atomically (a temporary file moved over
// the old one). Older files of the format are pruned by last use.
#include "runtime/config/env/env_record.h"
#include "runtime/mods/mod_resident_internal.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_disc_files.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/platform/file.h"
#include "runtime/platform/process.h"
#include "runtime/state/psx_sha256.h"

namespace fs = std::filesystem;

namespace VessikV4::resident {

namespace {

// Builds a pack from the files a spec names, or takes a verified copy from the per-user cache, and
// keeps the result in a registry with one record per title and format. psx_resident_prepare drives
// it: it checks the spec, hashes it into a key, tries load_cached, and otherwise runs build and
// publish. Trouble with the cache costs only the cached copy, while a failed read, a refused file
// or a failing derive leaves the record without a pack. The registry from records() also feeds the
// status report.
constexpr uint32_t kDefaultFileLimit = 737280000;  // 360,000 sectors of 2048 bytes
constexpr uint32_t kDefaultKeep = 3;

std::string decimal(uint64_t v) { return std::to_string(v); }

// The title becomes a folder name under the cache root, so separators, colons and dots are
// refused; ".." would otherwise step out of that root.
bool valid_title(const char* title) {
    return title && *title && std::strpbrk(title, ".:/\\") == nullptr;
}
// The format starts the cache file's name. The test for 0x80 comes before isalnum, which follows
// the C locale and could accept accented bytes.
bool valid_format(const char* format) {
    if (!format || !*format) return false;
    for (const char* p = format; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || !(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
    }
    return true;
}

// The struct_size test comes first, so that no later field of a spec with a smaller struct is
// read. A file's digest may be null, else it must have 64 characters.
bool valid_spec(const PSXResidentSpec* spec) {
    if (!spec || spec->struct_size < sizeof(PSXResidentSpec)) return false;
    if (!valid_title(spec->title) || !valid_format(spec->format)) return false;
    if (!spec->files || spec->file_count == 0 || spec->mode > 1) return false;
    for (uint32_t i = 0; i < spec->file_count; ++i) {
        const PSXResidentFileSpec& f = spec->files[i];
        if (!f.path || !*f.path) return false;
        if (f.sha256 && std::strlen(f.sha256) != 64) return false;
    }
    return true;
}

// Hashes the closing zero byte as well, which keeps neighbouring fields apart: "ab" then "c" and
// "a" then "bc" would otherwise feed the same bytes.
void feed(hvmod_sha256_ctx& ctx, const std::string& text) { psx_sha256_update(&ctx, text.c_str(), text.size() + 1); }

// The order and form of these fields define the key. A change to either gives packs new keys, so
// existing cache files are no longer found.
ResidentDigest cache_key(const PSXResidentSpec& spec, const std::string& fingerprint) {
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    feed(ctx, std::string(kMagic, sizeof kMagic));
    feed(ctx, fingerprint);
    feed(ctx, spec.title);
    feed(ctx, spec.format);
    feed(ctx, decimal(spec.mode) + "/" + decimal(spec.max_file_bytes));
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFileSpec& f = spec.files[i];
        feed(ctx, f.path);
        feed(ctx, decimal(f.size));
        feed(ctx, f.sha256 ? f.sha256 : "");
    }
    ResidentDigest key{};
    psx_sha256_final(&ctx, key.data());
    return key;
}

// Empty when there is none.
fs::path cache_folder(const std::string& title) {
    const EnvSwitchRecord& env = vessik_env_record();
    // An explicit cache folder wins over the per-user one. The title is a subfolder in both, which
    // keeps prune within one title's files.
    if (const char* dir = env.mods.resident_cache.value_or(nullptr)) return fs::path(dir) / title;
    if (const char* dir = env.system.localappdata.value_or(nullptr)) return fs::path(dir) / title / "seamless";
    return {};
}

// The name carries only the first 32 of the key's 64 hex digits; load_cached still hands the whole
// key to read_pack.
std::string cache_name(const std::string& format, const ResidentDigest& key) {
    return format + "-" + hex(key).substr(0, 32) + ".pack";
}

std::unique_ptr<PSXResidentPack> load_cached(const fs::path& path, uint64_t length, const PSXResidentSpec& spec,
                                             const ResidentDigest& key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const ReadAt read_at = [&](uint64_t offset, void* dst, uint64_t n) {
        in.seekg(std::streamoff(offset));
        in.read(static_cast<char*>(dst), std::streamsize(n));
        // A short read counts as a failure, and the stream keeps its fail state, so the reads
        // after it fail as well.
        return bool(in) && uint64_t(in.gcount()) == n;
    };
    auto pack = read_pack(length, read_at, spec.file_count, key);
    if (!pack) return nullptr;
    // The disc may have changed under an unchanged plan: every file must still sit where it did.
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        uint32_t lba = 0, size = 0;
        if (psx_mod_disc_file_extent(spec.files[i].path, &lba, &size) != 1 || lba != pack->files[i].lba ||
            size != pack->files[i].size)
            return nullptr;
    }
    return pack;
}

// Marks a use, since prune sorts by write time. A failure is ignored: the file then only looks
// older than it is.
void touch(const fs::path& path) {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
           1e6;
}

}  // namespace

// Adding a record may move the others, so a Record reference must not be held across a push_back.
std::vector<Record>& records() {
    static std::vector<Record> all;
    return all;
}

// Reads the files in spec order, so a file has the same index in the spec and in the pack. Returns
// null when a read, the stock check or derive fails; add_blob may also throw at the size limit,
// which the caller catches.
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string& error) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->owns_blobs = true;
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = spec.file_count;
    const uint32_t limit = spec.max_file_bytes ? spec.max_file_bytes : kDefaultFileLimit;
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFileSpec& f = spec.files[i];
        std::vector<uint8_t> held;
        uint32_t lba = 0, size = 0;
        if (!mod_runtime_read_disc_file_sectors(f.path, limit, held, lba, size, &error)) return nullptr;
        const ResidentDigest digest = sha(held.data(), held.size());
        uint32_t stock = 0;
        if (f.sha256) {
            // A size of 0 in the spec means any size. On a difference mode 1 fails the build and
            // mode 0 keeps the file with stock 0; a file without a digest gets stock 0 in either
            // mode.
            const bool same = (f.size == 0 || f.size == size) && hex(digest) == f.sha256;
            if (same) {
                stock = 1;
            } else if (spec.mode == 1) {
                error = std::string(f.path) + ": differs from the original disc";
                return nullptr;
            }
        }
        // Taken now because add_blob may move `held` into the pack. For the same reason derive
        // gets its bytes from blob_bytes and not from `held`.
        const uint32_t held_size = uint32_t(held.size());
        const uint32_t blob = add_blob(sink, held.data(), held_size, &digest, &held);
        pack->files.push_back({lba, size, held_size, stock, blob});
        if (!spec.derive) continue;
        // Records from this index on were added while derive ran for file i, and the loop below
        // fails the build if one names another file.
        const size_t before = pack->derived.size();
        if (spec.derive(&sink, i, blob_bytes(*pack, blob), held_size, int(stock), spec.user) == 0) {
            error = !sink.error.empty() ? sink.error : std::string(f.path) + ": derive failed";
            return nullptr;
        }
        for (size_t d = before; d < pack->derived.size(); ++d) {
            if (pack->derived[d].file != i) {
                error = std::string(f.path) + ": derived blob names another file";
                return nullptr;
            }
        }
    }
    index_lba(*pack);
    return pack;
}

// Writes a temporary file beside the target and then renames it, so a reader finds the old file or
// the complete new one. Throws on failure; the caller then keeps the pack in memory only.
void publish(const fs::path& path, const PSXResidentPack& pack, const ResidentDigest& key) {
    fs::create_directories(path.parent_path());
    const std::string target = path.string();
    // The process id keeps two processes that publish the same key out of each other's temporary
    // file.
    const std::string temp = target + "." + std::to_string(platform_process_self_id()) + ".tmp";
    platform_file_remove(temp.c_str());
    const int fd = platform_file_create_new(temp.c_str());
    bool ok = fd >= 0;
    if (ok) {
        const std::vector<uint8_t> head = file_head(pack, key);
        // The sync must come before the rename, or a crash could leave the final name on data that
        // never reached the disk.
        ok = platform_file_write_all(fd, head.data(), head.size()) &&
             write_data(pack, [&](const void* data, uint64_t n) { return platform_file_write_all(fd, data, n); }) &&
             platform_file_sync(fd);
        // Close stands first in the expression so that it runs even after a failed write; its own
        // failure counts too.
        ok = platform_file_close(fd) && ok;
    }
    if (!ok) {
        platform_file_remove(temp.c_str());
        throw std::runtime_error("cannot write " + temp);
    }
    if (!platform_file_rename(temp.c_str(), target.c_str())) {
        platform_file_remove(temp.c_str());
        throw std::runtime_error("cannot publish " + target);
    }
    platform_folder_sync(target.c_str());
}

// Removes the least recently used packs. The file at `path` is not counted: with `keep` 3 and five
// others, the two oldest go and four files remain.
void prune(const fs::path& path, const std::string& format, uint32_t keep) {
    std::error_code ec;
    fs::directory_iterator it(path.parent_path(), ec);
    if (ec) return;
    struct Candidate {
        fs::path path;
        fs::file_time_type time;
    };
    std::vector<Candidate> candidates;
    const std::string prefix = format + "-";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (p.filename() == path.filename() || name.compare(0, prefix.size(), prefix) != 0 ||
            p.extension() != ".pack")
            continue;
        std::error_code tec;
        const fs::file_time_type time = fs::last_write_time(p, tec);
        // A file whose time cannot be read gets the earliest time, so it is among the first to go.
        candidates.push_back({p, tec ? fs::file_time_type::min() : time});
    }
    if (candidates.size() <= keep) return;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.time > b.time; });
    for (size_t i = keep; i < candidates.size(); ++i) {
        std::error_code rec;
        fs::remove(candidates[i].path, rec);
    }
}

}  // namespace VessikV4::resident

using namespace VessikV4::resident;

// The registry owns the returned pack. An earlier pack of the same title and format is dropped
// before the work starts, so its pointer must not be used after this call, even if the call fails.
// An invalid spec gets a counter but no record.
extern "C" PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
    if (!valid_spec(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    VessikV4::ModDiscReadSession session;  // one opened disc image for every read of this preparation
    std::vector<Record>& all = records();
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const Record& r) { return r.title == spec->title && r.format == spec->format; });
    if (found == all.end()) {
        all.push_back({spec->title, spec->format, {}, {}, {}, nullptr, 0.0});
        found = all.end() - 1;
    }
    Record& record = *found;
    record.pack.reset();
    record.error.clear();
    record.path.clear();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t keep = spec->keep ? spec->keep : kDefaultKeep;
    try {
        const std::string& fingerprint = VessikV4::mod_runtime_fingerprint();
        const ResidentDigest key = cache_key(*spec, fingerprint);
        std::string state;
        std::unique_ptr<PSXResidentPack> pack;
        // Without a fingerprint the key would say nothing about the plan, so the cache is neither
        // read nor written.
        if (fingerprint.empty()) {
            pack = build(*spec, record.error);
            state = "prepared (uncached: no mod plan)";
        } else {
            fs::path path;
            std::string memory_only;  // why the built pack cannot be cached
            try {
                const fs::path folder = cache_folder(spec->title);
                if (folder.empty()) {
                    memory_only = "no cache directory";
                } else {
                    path = folder / cache_name(spec->format, key);
                    record.path = utf8(path);
                    std::error_code ec;
                    const uint64_t length = fs::file_size(path, ec);
                    // A failed file_size returns the largest value, so the length test below
                    // refuses a missing file too. `present` separates that normal first run from a
                    // file that exists but is refused, which is counted.
                    const bool present = !ec || fs::exists(path, ec);
                    std::unique_ptr<PSXResidentPack> cached;
                    if (!ec && length >= kHeaderBytes && length <= kPackLimit)
                        cached = load_cached(path, length, *spec, key);
                    if (cached) {
                        touch(path);
                        prune(path, spec->format, keep);
                        psx_mod_counter_add("resident.verified", 1);
                        record.state = "verified";
                        record.pack = std::move(cached);
                        record.ms = elapsed_ms(start);
                        return record.pack.get();
                    }
                    if (present) psx_mod_counter_add("resident.cache_rejected", 1);
                }
            } catch (const std::exception& e) {
                memory_only = e.what();
            }
            pack = build(*spec, record.error);
            if (pack) {
                if (memory_only.empty()) {
                    // A failed write must not lose a pack that is already built, so the exception
                    // ends here and becomes part of the state text.
                    try {
                        publish(path, *pack, key);
                        prune(path, spec->format, keep);
                        state = "prepared";
                    } catch (const std::exception& e) {
                        memory_only = e.what();
                    }
                }
                if (!memory_only.empty()) {
                    state = "prepared (memory only: " + memory_only + ")";
                    psx_mod_counter_add("resident.cache_write_failed", 1);
                }
            }
        }
        // Sends a null pack down the same path as an exception; this text is used only when build
        // left no error of its own.
        if (!pack) throw std::runtime_error("build failed");
        psx_mod_counter_add("resident.prepared", 1);
        record.state = state;
        record.pack = std::move(pack);
    } catch (const std::exception& e) {
        record.pack.reset();
        record.state = "failed";
        if (record.error.empty()) record.error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
    } catch (...) {
        record.pack.reset();
        record.state = "failed";
        if (record.error.empty()) record.error = "resident preparation failed";
        psx_mod_counter_add("resident.prepare_failed", 1);
    }
    record.ms = elapsed_ms(start);
    return record.pack.get();
}
