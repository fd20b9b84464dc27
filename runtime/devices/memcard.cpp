// memcard.cpp — the memory-card images and their files (see memcard.h).
//
// Sections:
//   1. The card table
//   2. Loading a card file
//   3. Writing a card file
//   4. Opening the session's cards
//   5. Rebinding, import and export, formatting, summaries
//   6. Replay cards and debug views
#include "runtime/devices/memcard.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"

namespace {

// =================================================================================================
// 1. The card table
// =================================================================================================

constexpr uint32_t kCardBytes = MEMCARD_BYTES;
constexpr uint32_t kMaxExtension = MEMCARD_MAX_EXTENSION;
constexpr size_t kPathCapacity = MEMCARD_PATH_CAPACITY;

// A run of failed writes: the first is told in full, the rest are counted and told at most once a
// second (a guest saving to a full disk fails at every sector), and the end of the run is told too.
struct WriteFailures {
    bool failing = false;
    uint32_t untold = 0;  // failures since the last line
    int error = 0;        // errno of the latest failure
    uint64_t told_ns = 0;
};

struct Card {
    std::vector<uint8_t> image = std::vector<uint8_t>(kCardBytes, 0);
    std::string path;  // empty: the card lives in memory only
    bool present = false;
    bool dirty = false;
    bool read_only = false;  // the file is marked read-only: the guest's writes fail, the file stays
    std::vector<uint8_t> extension;  // payload behind the image in the file
    bool extension_read_failed = false;
    bool extension_too_long = false;  // with extension_read_failed: more bytes than the limit
    bool extension_decode_failed = false;
    int last_flush_result = 0;
    WriteFailures failures;
};

std::array<Card, 2> cards;
std::array<Card, 2> player_cards;  // the player's table while replay cards are inserted
bool replay_active = false;
std::array<std::string, 2> s_slot_problem;

MemcardExtensionLoadFn s_codec_load;
MemcardExtensionSaveFn s_codec_save;

bool good_slot(int slot) { return slot == 0 || slot == 1; }
bool codec_active() { return s_codec_load && s_codec_save; }
bool path_fits(const std::string& path) { return path.size() < kPathCapacity; }

std::string slot_file(const std::string& folder, int slot) {
    return folder + "/card" + std::to_string(slot + 1) + ".mcd";
}

// Creates every folder along `path` (a two-character drive prefix excepted); existing folders and
// failures are left to the file operations that follow.
void memcard_ensure_dir(std::string path) {
    if (path.empty() || path.size() >= kPathCapacity) return;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    std::error_code ec;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' && path[i] != '\\') continue;
        if (i == 2 && path[1] == ':') continue;
        std::filesystem::create_directory(platform_path_from_utf8(path.substr(0, i)), ec);
    }
    if (!path.empty()) std::filesystem::create_directory(platform_path_from_utf8(path), ec);
}

// Creates the folder part of a card path (before its last separator, unless that is the first
// character).
void ensure_parent_dir(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos && sep > 0) memcard_ensure_dir(path.substr(0, sep));
}

// The file a card's writes go to: the bound path, or, when that is a symbolic link, the file it
// leads to (so that a rename puts the new card at the link's target and the link stays). Empty for
// a loop of links, where nothing is written.
std::string write_target(const std::string& path) { return holvan_atomic_file_link_target(path); }

void run_codec_load(int slot, Card& c, const uint8_t* payload, uint32_t length) {
    if (codec_active() && s_codec_load(slot, c.image.data(), payload, length) < 0) c.extension_decode_failed = true;
}

// =================================================================================================
// 2. Loading a card file
// =================================================================================================

enum class LoadResult { kLoaded, kShort, kReadError };

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// load_card_image: the image and any payload behind it; the card is present when the image is whole.
LoadResult load_card_image(int slot, Card& c, std::FILE* f) {
    // 1. Forget the old payload.
    c.extension.clear();
    c.extension_read_failed = c.extension_too_long = c.extension_decode_failed = false;
    // 2. The image.
    std::vector<uint8_t> image(kCardBytes);
    if (std::fread(image.data(), 1, kCardBytes, f) != kCardBytes) {
        c.present = false;
        return std::ferror(f) ? LoadResult::kReadError : LoadResult::kShort;
    }
    c.image.swap(image);
    // 3. The payload: at most 131,072 bytes, kept only when read whole.
    const int first = std::fgetc(f);
    if (first == EOF) {
        if (std::ferror(f)) c.extension_read_failed = true;
    } else {
        std::vector<uint8_t> payload(kMaxExtension + 1);
        payload[0] = uint8_t(first);
        const size_t n = 1 + std::fread(payload.data() + 1, 1, kMaxExtension, f);
        if (n > kMaxExtension || std::ferror(f)) {
            c.extension_read_failed = true;
            c.extension_too_long = n > kMaxExtension;
        } else {
            payload.resize(n);
            c.extension.swap(payload);
        }
    }
    // 4. The codec reads the payload.
    run_codec_load(slot, c, c.extension.empty() ? nullptr : c.extension.data(), uint32_t(c.extension.size()));
    // 5. The card is in, even when its payload could not be used (it is then never written).
    c.present = true;
    c.dirty = false;
    return LoadResult::kLoaded;
}

// =================================================================================================
// 3. Writing a card file
// =================================================================================================

void tell_untold(int slot, Card& c, uint64_t now) {
    WriteFailures& w = c.failures;
    std::fprintf(stderr, "vessik: memory card %d: %u more write%s of %s failed (%s); the card stays unsaved\n",
                 slot + 1, w.untold, w.untold == 1 ? "" : "s", c.path.c_str(), std::strerror(w.error));
    w.untold = 0;
    w.told_ns = now;
}

void report_failed_write(int slot, Card& c, int error) {
    WriteFailures& w = c.failures;
    const uint64_t now = platform_clock_ns();
    w.error = error;
    if (!w.failing) {
        std::fprintf(stderr, "vessik: memory card %d: could not write %s (%s); the card stays unsaved\n", slot + 1,
                     c.path.c_str(), std::strerror(error));
        w = WriteFailures{true, 0, error, now};
        return;
    }
    ++w.untold;
    if (now - w.told_ns >= 1000000000u) tell_untold(slot, c, now);
}

// Tells the failures not yet told; with `saved`, the run of failures has ended in a write.
void end_failure_report(int slot, Card& c, bool saved) {
    WriteFailures& w = c.failures;
    if (!w.failing) return;
    if (saved) {
        const std::string after = w.untold ? " (after " + std::to_string(w.untold) + " more failed write" +
                                                 (w.untold == 1 ? ")" : "s)")
                                           : "";
        std::fprintf(stderr, "vessik: memory card %d: %s saved again%s\n", slot + 1, c.path.c_str(), after.c_str());
        w = WriteFailures{};
    } else if (w.untold) {
        tell_untold(slot, c, platform_clock_ns());
    }
}

void flush_card(int slot, Card& c) {
    // 1. A payload that was not read or not understood must not be lost; a file marked read-only
    // stays as it is (told once, when the card was opened).
    if (c.extension_read_failed || c.extension_decode_failed) {
        c.last_flush_result = -2;
        return;
    }
    if (c.read_only) {
        c.last_flush_result = -1;
        return;
    }
    try {
        // 2. The payload: from the codec, or the one read with the card.
        std::vector<uint8_t> produced;
        const std::vector<uint8_t>* payload = &c.extension;
        if (codec_active()) {
            produced.resize(kMaxExtension);
            const uint32_t n = s_codec_save(slot, c.image.data(), produced.data(), kMaxExtension);
            if (n > kMaxExtension) {
                c.last_flush_result = -2;
                return;
            }
            produced.resize(n);
            payload = &produced;
        }
        // 3. Image and payload in one atomic write, beside the file a link leads to.
        std::vector<uint8_t> file(c.image);
        file.insert(file.end(), payload->begin(), payload->end());
        if (!holvan_atomic_file_update(c.path.c_str(), file.data(), file.size())) {
            report_failed_write(slot, c, errno);
            c.last_flush_result = -1;
            return;
        }
        // 4. Written: the codec's payload is the stored one from now on.
        if (payload == &produced) c.extension.swap(produced);
        c.last_flush_result = 0;
        c.dirty = false;
        end_failure_report(slot, c, true);
    } catch (const std::bad_alloc&) {
        c.last_flush_result = -1;
    }
}

// =================================================================================================
// 4. Opening the session's cards
// =================================================================================================

// Tells the player why the slot stays empty; the start-up warning repeats it.
void report_problem(int slot, const std::string& path, const std::string& why) {
    s_slot_problem[size_t(slot)] = path + ": " + why;
    std::fprintf(stderr, "vessik: memory card %d: %s: %s; the slot stays empty and the file is left as it is\n",
                 slot + 1, path.c_str(), why.c_str());
}

// What the player is told once when a card is in but its file will not be written.
void tell_kept_as_is(int slot, const Card& c) {
    const char* why = nullptr;
    std::string detail;
    if (c.extension_too_long) {
        why = "holds more data after the card image than the 131072 bytes this program keeps";
    } else if (c.extension_read_failed) {
        why = "holds data after the card image that could not be read";
    } else if (c.read_only) {
        why = "is marked read-only";
    }
    if (why)
        std::fprintf(stderr, "vessik: memory card %d: %s %s; the card is used read-only: the game's saves to it fail "
                     "and the file stays as it is\n", slot + 1, c.path.c_str(), why);
}

// Binds a card to another file: whether that file is marked read-only is its own (and told), and the
// report of failed writes starts afresh.
void bind(int slot, Card& c, const std::string& path) {
    c.path = path;
    c.read_only = !path.empty() && platform_file_is_read_only(path.c_str());
    c.failures = WriteFailures{};
    if (!path.empty()) tell_kept_as_is(slot, c);
}

// Temporary files of a save that was cut off (by a crash or a power cut) are our own and useless:
// they go at the next start, beside the bound path and beside the file a link leads to.
void remove_stale_temporaries(int slot, const std::string& path) {
    int removed = holvan_atomic_file_remove_stale(path.c_str());
    const std::string target = write_target(path);
    if (!target.empty() && target != path) removed += holvan_atomic_file_remove_stale(target.c_str());
    if (removed)
        std::fprintf(stderr, "vessik: memory card %d: removed %d temporary file%s of an interrupted save beside %s\n",
                     slot + 1, removed, removed == 1 ? "" : "s", (target.empty() ? path : target).c_str());
}

// Loads the bound file of a slot at start-up, creating a formatted card where none exists.
bool open_card(int slot, Card& c) {
    remove_stale_temporaries(slot, c.path);
    // A folder, a pipe or a device is not a card; opening a pipe would wait for a writer for ever.
    if (const int kind = platform_file_probe_read(c.path.c_str()); kind == EISDIR || kind == EINVAL) {
        const char* why = kind == EISDIR ? std::strerror(EISDIR) : "not a regular file";
        report_problem(slot, c.path, std::string("cannot be read (") + why + ")");
        return false;
    }
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(c.path.c_str(), "rb"));
    if (!f) {
        const int err = errno;
        if (err != ENOENT) {
            report_problem(slot, c.path, std::strerror(err));
            return false;
        }
        // No file yet: a new, formatted card (where a dangling link leads, when the path is one).
        memcard_format(c.image.data());
        if (!holvan_atomic_file_create(write_target(c.path).c_str(), c.image.data(), kCardBytes)) {
            report_problem(slot, c.path, std::string("could not create it (") + std::strerror(errno) + ")");
            return false;
        }
        c.present = true;
        c.dirty = false;
        run_codec_load(slot, c, nullptr, 0);
        return true;
    }
    errno = 0;
    switch (load_card_image(slot, c, f.get())) {
    case LoadResult::kLoaded:
        c.read_only = platform_file_is_read_only(c.path.c_str());
        tell_kept_as_is(slot, c);
        return true;
    case LoadResult::kShort:
        report_problem(slot, c.path, "not a memory card (shorter than 131072 bytes)");
        return false;
    case LoadResult::kReadError:
    default:
        report_problem(slot, c.path, std::string("cannot be read (") + std::strerror(errno ? errno : EIO) + ")");
        return false;
    }
}

void clear_table() {
    for (Card& c : cards) c = Card{};
}

}  // namespace

extern "C" {

int memcard_init_slots(const char* folder, const PsxMemcardSlots* slots) {
    if (replay_active) return 0;
    clear_table();
    s_slot_problem[0].clear();
    s_slot_problem[1].clear();
    const std::string dir = folder ? folder : "";
    if (!dir.empty()) memcard_ensure_dir(dir);
    int failed = 0;
    for (int slot = 0; slot < 2; ++slot) {
        const char* given = slots ? (slot == 0 ? slots->card1_path : slots->card2_path) : nullptr;
        const bool enabled = slots ? (slot == 0 ? slots->card1_inserted : slots->card2_inserted) != 0 : true;
        if (!enabled) continue;
        std::string path = given && *given ? std::string(given) : dir.empty() ? std::string() : slot_file(dir, slot);
        if (path.empty()) continue;
        Card& c = cards[size_t(slot)];
        if (!path_fits(path)) {
            report_problem(slot, path, "the path is too long");
            failed |= 1 << slot;
            continue;
        }
        c.path = path;
        if (!open_card(slot, c)) failed |= 1 << slot;
    }
    return failed;
}

int memcard_init(const char* folder) { return memcard_init_slots(folder, nullptr); }

const char* memcard_slot_problem(int slot) { return good_slot(slot) ? s_slot_problem[size_t(slot)].c_str() : ""; }

int memcard_is_present(int slot) { return good_slot(slot) && cards[size_t(slot)].present ? 1 : 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t out[128]) {
    if (!good_slot(slot) || !cards[size_t(slot)].present || sector >= MEMCARD_SECTORS || !out) return -1;
    std::memcpy(out, cards[size_t(slot)].image.data() + sector * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t data[128]) {
    if (!good_slot(slot) || !cards[size_t(slot)].present || sector >= MEMCARD_SECTORS || !data) return -1;
    Card& c = cards[size_t(slot)];
    std::memcpy(c.image.data() + sector * MEMCARD_SECTOR_BYTES, data, MEMCARD_SECTOR_BYTES);
    c.dirty = true;
    return 0;
}

void memcard_flush(int slot) {
    if (!good_slot(slot)) return;
    Card& c = cards[size_t(slot)];
    if (c.dirty && !c.path.empty()) flush_card(slot, c);
}

void memcard_flush_all(void) {
    for (int slot = 0; slot < 2; ++slot) {
        memcard_flush(slot);
        end_failure_report(slot, cards[size_t(slot)], false);
    }
}

int memcard_last_flush_result(int slot) { return good_slot(slot) ? cards[size_t(slot)].last_flush_result : -1; }

void memcard_set_extension_codec(MemcardExtensionLoadFn load, MemcardExtensionSaveFn save) {
    if (load && save) {
        s_codec_load = load;
        s_codec_save = save;
        // The payloads on disk were not decoded by this codec: their files wait for a reload.
        for (Card& c : cards)
            if (c.present) c.extension_decode_failed = true;
        return;
    }
    s_codec_load = nullptr;
    s_codec_save = nullptr;
    for (Card& c : cards) c.extension_decode_failed = false;
}

int memcard_extension_codec_active(void) { return codec_active() ? 1 : 0; }

// =================================================================================================
// 5. Rebinding, import and export, formatting, summaries
// =================================================================================================

int memcard_export_raw(int slot, uint8_t out[131072]) {
    if (!good_slot(slot) || !cards[size_t(slot)].present || !out) return -1;
    std::memcpy(out, cards[size_t(slot)].image.data(), kCardBytes);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t image[131072]) {
    if (!good_slot(slot) || !image || cards[size_t(slot)].path.empty()) return -1;
    Card& c = cards[size_t(slot)];
    std::memcpy(c.image.data(), image, kCardBytes);
    c.extension.clear();
    c.extension_read_failed = c.extension_too_long = c.extension_decode_failed = false;
    run_codec_load(slot, c, nullptr, 0);
    c.present = true;
    c.dirty = true;
    flush_card(slot, c);
    return c.last_flush_result;
}

int memcard_rebind_dir(const char* folder) {
    if (!folder || !*folder || replay_active) return -1;
    const std::string dir = folder;
    for (int slot = 0; slot < 2; ++slot)
        if (!path_fits(slot_file(dir, slot))) return -1;  // refused whole, never cut short
    memcard_ensure_dir(dir);
    for (int slot = 0; slot < 2; ++slot) {
        Card& c = cards[size_t(slot)];
        if (!c.present && c.path.empty()) continue;
        bind(slot, c, slot_file(dir, slot));
        // Only a card that is in holds an image worth writing.
        if (!c.present) continue;
        c.dirty = true;
        flush_card(slot, c);
    }
    return 0;
}

int memcard_rebind_path(int slot, const char* path) {
    if (!good_slot(slot) || replay_active) return -1;
    Card& c = cards[size_t(slot)];
    if (!path || !*path) {
        bind(slot, c, std::string());
        c.present = false;
        c.dirty = false;
        return 0;
    }
    const std::string p = path;
    if (!path_fits(p)) return -1;
    bind(slot, c, p);
    ensure_parent_dir(p);
    return 0;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    if (replay_active) return -1;
    const char* paths[2] = {path1, path2};
    for (const char* p : paths)
        if (p && *p && !path_fits(p)) return -1;
    for (int slot = 0; slot < 2; ++slot)
        if (paths[slot] && *paths[slot]) memcard_rebind_path(slot, paths[slot]);
    return 0;
}

int memcard_reload_bound(void) {
    if (replay_active) return 0;
    for (int slot = 0; slot < 2; ++slot) {
        Card& c = cards[size_t(slot)];
        std::unique_ptr<std::FILE, FileCloser> f(c.path.empty() ? nullptr : std::fopen(c.path.c_str(), "rb"));
        if (!f) {
            c.extension.clear();
            c.extension_read_failed = c.extension_too_long = c.extension_decode_failed = false;
            c.present = false;
            c.dirty = false;
            continue;
        }
        load_card_image(slot, c, f.get());
        c.read_only = platform_file_is_read_only(c.path.c_str());
        c.dirty = false;
    }
    return 0;
}

void memcard_format(uint8_t buffer[131072]) {
    if (!buffer) return;
    std::memset(buffer, 0xFF, kCardBytes);
    auto frame = [&](int n) { return buffer + n * 128; };
    auto seal = [](uint8_t* f) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= f[i];
        f[127] = x;
    };
    std::memset(frame(0), 0, 128);
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    seal(frame(0));
    for (int n = 1; n <= 15; ++n) {
        uint8_t* f = frame(n);
        std::memset(f, 0, 128);
        f[0] = 0xA0;  // free
        f[8] = f[9] = 0xFF;
        seal(f);
    }
    for (int n = 16; n <= 35; ++n) {
        uint8_t* f = frame(n);
        std::memset(f, 0, 128);
        std::memset(f, 0xFF, 4);  // no broken sector
        f[8] = f[9] = 0xFF;
        seal(f);
    }
    for (int n = 36; n <= 62; ++n) std::memset(frame(n), 0, 128);
    std::memcpy(frame(63), frame(0), 128);
}

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> image(kCardBytes);
    memcard_format(image.data());
    return holvan_atomic_file_update(path, image.data(), kCardBytes) ? 0 : -1;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    *out = MemcardSummary{};
    out->capacity = 15;
    if (!path || !*path) return 0;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) return 0;
    out->exists = 1;
    std::error_code ec;
    const std::filesystem::path p = platform_path_from_utf8(path);
    const auto size = std::filesystem::file_size(p, ec);
    if (!ec) out->size = int64_t(size);
    const auto when = std::filesystem::last_write_time(p, ec);
    if (!ec) {
        const auto sys = std::chrono::file_clock::to_sys(when);
        out->modified = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    }
    std::vector<uint8_t> image(kCardBytes);
    if (std::fread(image.data(), 1, kCardBytes, f.get()) != kCardBytes || image[0] != 'M' || image[1] != 'C') return 0;
    out->formatted = 1;
    for (int n = 1; n <= 15; ++n) {
        const bool used = (image[size_t(n) * 128] >> 4) == 5;
        out->used[n - 1] = used ? 1 : 0;
        out->used_entries += used ? 1 : 0;
    }
    return 0;
}

// =================================================================================================
// 6. Replay cards and debug views
// =================================================================================================

int memcard_replay_supported(void) {
    if (codec_active()) return 0;
    const std::array<Card, 2>& player = replay_active ? player_cards : cards;
    for (const Card& c : player)
        if (!c.extension.empty() || c.extension_read_failed) return 0;
    return 1;
}

int memcard_replay_begin(const uint8_t* images, uint32_t mask) {
    if (!images || mask > 3 || !memcard_replay_supported()) return -1;
    if (!replay_active) {
        memcard_flush_all();
        player_cards = std::move(cards);
        replay_active = true;
    }
    clear_table();
    for (int slot = 0; slot < 2; ++slot) {
        if (!(mask & (1u << slot))) continue;
        Card& c = cards[size_t(slot)];
        std::memcpy(c.image.data(), images + size_t(slot) * kCardBytes, kCardBytes);
        c.present = true;
    }
    return 0;
}

void memcard_replay_end(void) {
    if (!replay_active) return;
    cards = std::move(player_cards);
    player_cards = {};
    replay_active = false;
}

int memcard_debug_info(int slot, const char** path, uint8_t header[2], int* present, int* dirty) {
    if (!good_slot(slot)) return -1;
    const Card& c = cards[size_t(slot)];
    if (path) *path = c.path.c_str();
    if (header) {
        header[0] = c.image[0];
        header[1] = c.image[1];
    }
    if (present) *present = c.present ? 1 : 0;
    if (dirty) *dirty = c.dirty ? 1 : 0;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* out) {
    if (!good_slot(slot) || !cards[size_t(slot)].present || offset >= kCardBytes || !out) return 0;
    const uint32_t n = length < kCardBytes - offset ? length : kCardBytes - offset;
    std::memcpy(out, cards[size_t(slot)].image.data() + offset, n);
    return n;
}

}  // extern "C"
