// overlay_capture.cpp — the capture store (see overlay_capture.h): snapshot records, the snapshot
// file format, the commit into the latest file and the history folder, and the durable history.
//
// Sections:
//   1. Module state
//   2. Snapshot records
//   3. Snapshot file format
//   4. File steps (signature, comparison, copies, appends), each failure named by its stage
//   5. Durable history
//   6. Commit
//   7. Settings and the direct snapshot
#include "runtime/native/overlay_capture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_preserve.h"
#include "runtime/platform/file.h"
#include "runtime/platform/local_time.h"
#include "runtime/platform/process.h"

namespace {

// =================================================================================================
// 1. Module state
// =================================================================================================

constexpr size_t kPathLimit = 767;
// A bare file name, so without a configured path the latest file lands in the working directory.
constexpr const char* kDefaultLatest = "overlay_captures.json";
// Not the usual FNV-1a offset basis: history names and addendum lines already on players' disks
// were made with this one.
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
// The standard 64-bit FNV prime; only the basis differs from the usual hash. Changing either
// constant would give existing content a new signature and so a second history file.
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr size_t kIoBlock = 64 * 1024;
// The buffer is written out once it holds this much. FileOut reserves one I/O block more, so text
// that passes the mark by a little does not force a new allocation.
constexpr size_t kOutFlush = 1024 * 1024;

// Written at start-up before any commit; the writers read them.
std::string s_capture_path;
std::atomic<int> s_enabled{0};

// Holds the last number handed out. The first is 1, so the 0 in s_latest_commit_seq stands below
// every real snapshot.
std::atomic<uint64_t> s_snapshot_seq{0};
std::mutex s_commit_mutex;
// Sequence of the snapshot now in the latest file. A lower number arriving later went through a
// slower writer and must not replace newer content.
uint64_t s_latest_commit_seq = 0;  // under the commit lock

// last_sig means something only while written is true; before the first successful append there is
// nothing to compare with, so the first snapshot is not taken for a repeat.
struct History {
    bool enabled = false;
    std::string game_id = "UNKNOWN", session_id, persist_dir, addendum_path;
    uint32_t sequence = 0;  // addendum attempts
    uint64_t last_sig = 0;
    bool written = false;
};
std::mutex s_history_mutex;
History s_history;

std::mutex s_failure_mutex;
std::string s_commit_failure;
// A snapshot file that cannot be written says so once, whichever writer meets it first.
std::atomic<int> s_write_failure_reported{0};

// Goes into temporary names, so two running processes that share a capture folder do not write the
// same temporary file.
uint64_t self_pid() { return static_cast<uint64_t>(platform_process_self_id()); }

std::string latest_path() { return s_capture_path.empty() ? std::string(kDefaultLatest) : s_capture_path; }

// "stage: errno N (text)": the stage first, so that a report names the step that failed.
std::string stage_failure(const char* stage, int error) {
    return std::string(stage) + ": errno " + std::to_string(error) + " (" +
           std::error_code(error, std::generic_category()).message() + ")";
}

// Keeps just the newest failure; an earlier text is overwritten, and a later success does not
// clear it.
void note_failure(const std::string& text) {
    std::lock_guard<std::mutex> lock(s_failure_mutex);
    s_commit_failure = text;
}

// The text is recorded on each failure, but exchange returns the old value, so only the first
// caller sees 0 and prints, even when two writers fail at once.
void note_write_failure(const std::string& path, const std::string& text) {
    note_failure(text);
    if (!s_write_failure_reported.exchange(1))
        std::fprintf(stderr,
                     "vessik: ERROR: overlay capture snapshot could not be written: %s [%s] (further failures "
                     "are not printed)\n",
                     path.c_str(), text.c_str());
}

// =================================================================================================
// 2. Snapshot records
// =================================================================================================

void snapshot_release(CaptureSnapshot* s) {
    // free accepts null, so this also releases a snapshot whose allocations succeeded only in
    // part. The arrays come from malloc and the record from new, and each must go back the same
    // way.
    std::free(s->ram);
    std::free(s->dispatch_pcs);
    std::free(s->dispatch_segs);
    std::free(s->exec_pcs);
    std::free(s->exec_pages);
    delete s;
}

// =================================================================================================
// 3. Snapshot file format
// =================================================================================================

// The maps and RAM one snapshot file is written from: a snapshot's own copies, or the live ones.
struct SnapshotView {
    // word_count counts words of the page map, 32 pages each. The dispatch and exec maps have one
    // bit per guest word, and segs holds three such maps in a row: KUSEG, KSEG0, KSEG1. The view
    // owns nothing, so its arrays must outlive the write.
    uint32_t word_count;
    const uint32_t *pages, *dispatch, *segs, *exec;
    const uint8_t* ram;
};

// A buffered writer over a descriptor; the first write error stops it and is kept.
class FileOut {
public:
    // The reserve can throw bad_alloc; write_snapshot_file catches it and still closes the
    // descriptor, which this class does not own.
    explicit FileOut(int fd) : fd_(fd) { text.reserve(kOutFlush + kIoBlock); }
    std::string text;
    void maybe_flush() {
        if (text.size() >= kOutFlush) flush();
    }
    bool flush() {
        // After an error nothing more is written, but the text is still cleared, so formatting can
        // run to its end without filling memory. EIO stands in when errno is 0, because error must
        // be nonzero for the failure to count.
        if (error == 0 && !text.empty() && !platform_file_write_all(fd_, text.data(), text.size())) error = errno ? errno : EIO;
        text.clear();
        return error == 0;
    }
    int error = 0;

private:
    int fd_;
};

constexpr char kHex[] = "0123456789ABCDEF";

// An address item: "0x%08X" in double quotes.
void put_address(std::string& o, uint32_t a) {
    // Twelve characters without a terminator: quote, 0x, eight digits, quote. The loop fills
    // places 3 to 10 from the highest digit down, so 0x80010014 gives 8 first and 4 last.
    char t[12] = {'"', '0', 'x'};
    for (int i = 0; i < 8; ++i) t[3 + i] = kHex[(a >> (28 - 4 * i)) & 15];
    t[11] = '"';
    o.append(t, 12);
}

// The words of bitmap words [w0, w1) whose bit is set in `bits` (and in `also`, when given), as
// addresses `offset | high`, ascending.
void put_list(FileOut& out, const uint32_t* bits, const uint32_t* also, uint32_t w0, uint32_t w1, uint32_t high) {
    // Word index times 32 plus the bit number is the guest word, and the shift by 2 makes it a
    // byte offset. Bit 5 of map word 512 is guest word 16389, offset 0x10014, and with the KSEG0
    // bit 0x80010014.
    out.text += '[';
    bool first = true;
    for (uint32_t w = w0; w < w1; ++w) {
        uint32_t v = bits[w] & (also ? also[w] : ~0u);
        if (!v) continue;
        // v must be nonzero for __builtin_ctz, whose result for 0 is undefined. Clearing the
        // lowest set bit in each round visits the bits in ascending order.
        while (v) {
            const uint32_t n = static_cast<uint32_t>(__builtin_ctz(v));
            v &= v - 1;
            if (!first) out.text += ", ";
            first = false;
            put_address(out.text, ((w * 32 + n) << 2) | high);
        }
        out.maybe_flush();
    }
    out.text += ']';
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard Base64 with padding, no line breaks.
void put_base64(FileOut& out, const uint8_t* p, uint32_t n) {
    // A chunk must be a multiple of 3, so that no padding appears before the end of the data:
    // 49,152 bytes become exactly 65,536 characters.
    constexpr uint32_t kChunk = 3 * 16384;
    while (n >= 3) {
        // The last round takes the whole groups that remain and leaves 0, 1 or 2 bytes: with 4
        // bytes left it takes 3 and leaves 1.
        const uint32_t take = n >= kChunk ? kChunk : n - n % 3;
        const size_t at = out.text.size();
        out.text.resize(at + take / 3 * 4);
        // Taken after the resize, which may move the buffer. Nothing may append to the text while
        // d is in use.
        char* d = out.text.data() + at;
        for (uint32_t i = 0; i < take; i += 3, d += 4) {
            const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
            d[0] = kB64[v >> 18];
            d[1] = kB64[(v >> 12) & 63];
            d[2] = kB64[(v >> 6) & 63];
            d[3] = kB64[v & 63];
        }
        p += take;
        n -= take;
        out.maybe_flush();
    }
    // One byte left gives two characters and two pads, two bytes give three and one. The single
    // byte 0x41 becomes v = 0x410000, whose top two groups are both 16, so the output is QQ==.
    if (n) {
        const uint32_t v = uint32_t(p[0]) << 16 | (n > 1 ? uint32_t(p[1]) << 8 : 0);
        out.text += kB64[v >> 18];
        out.text += kB64[(v >> 12) & 63];
        out.text += n > 1 ? kB64[(v >> 6) & 63] : '=';
        out.text += '=';
    }
}

bool any_bit(const uint32_t* bits, uint32_t w0, uint32_t w1) {
    for (uint32_t w = w0; w < w1; ++w)
        if (bits[w]) return true;
    return false;
}

// One region object: twelve lines, the last without its line break.
void put_region(FileOut& out, const SnapshotView& v, uint32_t start, uint32_t length) {
    // start and length are bytes and must be whole pages, as put_window passes them; the division
    // into bitmap words below relies on it.
    const uint32_t end = start + length;
    // One word past the region is stored too, unless the region ends at the end of RAM. A one-page
    // region thus has size 4100 and guard_bytes 4, while a last region has 0. The address lists
    // leave the guard word out.
    const uint32_t guard = g_psx_ram_size - 4 >= end ? 4 : 0;
    // Page 16 starts at byte 65,536 and so covers map words 512 up to, but not including, 544.
    const uint32_t w0 = start / 128, w1 = end / 128;  // 32 words of 4 bytes per bitmap word
    // Refers to the writer's own buffer, so the direct appends here and those of the put functions
    // stay in order. A flush clears that string but does not replace it.
    std::string& o = out.text;
    o += "  {\n    \"schema\": \"vessik overlay capture v3\",\n    \"load_addr\": ";
    put_address(o, (start & g_psx_ram_mask & 0x7FFFFFu) | 0x80000000u);
    o += ",\n    \"size\": ";
    o += std::to_string(length + guard);
    o += ",\n    \"guard_bytes\": ";
    o += std::to_string(guard);
    o += ",\n    \"bytes_b64\": \"";
    put_base64(out, v.ram + start, length + guard);
    o += "\",\n    \"executed_pcs\": ";
    put_list(out, v.exec, nullptr, w0, w1, 0x80000000u);
    o += ",\n    \"dispatch_entry_pcs\": ";
    put_list(out, v.dispatch, nullptr, w0, w1, 0x80000000u);
    o += ",\n    \"dispatch_entry_segments\": {\"kuseg\": ";
    // An entry is listed under a segment only when both its dispatch bit and that segment's bit
    // are set. KUSEG addresses get no high bits, the other two planes get their segment base, and
    // one word may appear in several lists.
    put_list(out, v.dispatch, v.segs, w0, w1, 0);
    o += ", \"kseg0\": ";
    put_list(out, v.dispatch, v.segs + kCaptureMapWords, w0, w1, 0x80000000u);
    o += ", \"kseg1\": ";
    put_list(out, v.dispatch, v.segs + 2 * kCaptureMapWords, w0, w1, 0xA0000000u);
    o += "},\n    \"function_entry_pcs\": [],\n    \"seeds\": ";
    // Seeds repeat the dispatch entries word for word, with KSEG0 addresses whatever segment they
    // were entered through.
    put_list(out, v.dispatch, nullptr, w0, w1, 0x80000000u);
    o += "\n  }";
    out.maybe_flush();
}

// A page beyond the map counts as not executed; the range test comes first, so the map is never
// read past its end.
bool page_bit(const SnapshotView& v, uint32_t page) {
    return page < v.word_count * 32 && ((v.pages[page >> 5] >> (page & 31)) & 1);
}

// Maximal runs of executed pages inside [p0, p1); a run with no executed or entered word is left out.
void put_window(FileOut& out, const SnapshotView& v, uint32_t p0, uint32_t p1, bool& first) {
    // No step in the loop header: each path moves p itself. With pages 20, 21 and 23 set, it
    // writes one region of 8192 bytes at page 20 and one of 4096 bytes at page 23.
    for (uint32_t p = p0; p < p1;) {
        if (!page_bit(v, p)) {
            ++p;
            continue;
        }
        uint32_t q = p;
        while (q < p1 && page_bit(v, q)) ++q;
        // A page has 1024 guest words, which is 32 words of the map.
        const uint32_t w0 = p * 32, w1 = q * 32;
        // The page map comes from the caller and need not agree with the word maps, so a run is
        // checked against them before its bytes are written.
        if (any_bit(v.exec, w0, w1) || any_bit(v.dispatch, w0, w1)) {
            if (!first) out.text += ",\n";
            first = false;
            put_region(out, v, p * 4096, (q - p) * 4096);
        }
        p = q;
    }
}

// The whole file: regions never cross the windows of low memory (pages 0-15), the game's own
// executable (up to the overlay region floor) and the overlay region.
void put_snapshot(FileOut& out, const SnapshotView& v) {
    const uint32_t pages = std::min<uint32_t>(v.word_count * 32, g_psx_ram_size / 4096);
    // The three bounds are forced into ascending order: a region floor inside low memory empties
    // the middle window, and a floor past the end of RAM empties the last one. A floor inside a
    // page is rounded down to that page's start.
    const uint32_t low_end = std::min<uint32_t>(16, pages);
    const uint32_t floor_page = std::min(std::max(g_overlay_region_floor / 4096, low_end), pages);
    out.text += "[\n";
    // Shared by all three windows, so a comma is placed between regions of different windows as
    // well. With no region at all the file is still a valid empty array.
    bool first = true;
    put_window(out, v, 0, low_end, first);
    put_window(out, v, low_end, floor_page, first);
    put_window(out, v, floor_page, pages, first);
    out.text += "\n]\n";
}

// Forces a written file to disk and closes it (always), naming the first step that fails unless
// `*stage` already names an earlier one.
void sync_and_close(int fd, const char* sync_stage, const char* close_stage, const char** stage, int* error) {
    // After an earlier failure the sync is skipped, since the file will be thrown away, and the
    // first failure stays the one reported.
    if (!*stage && !platform_file_sync(fd)) {
        *stage = sync_stage;
        *error = errno;
    }
    if (!platform_file_close(fd) && !*stage) {
        *stage = close_stage;
        *error = errno;
    }
}

// Writes the snapshot file at `path` and forces it to disk; false with the failure noted.
bool write_snapshot_file(const std::string& path, const SnapshotView& v) {
    platform_file_remove(path.c_str());  // a leftover of a crashed run that had this process id
    const int fd = platform_file_create_new(path.c_str());
    if (fd < 0) {
        note_write_failure(path, stage_failure("create the snapshot temp file", errno));
        return false;
    }
    // Null means that no step has failed yet; sync_and_close and the test after it both go by this
    // pointer.
    const char* stage = nullptr;
    int error = 0;
    // Running out of memory is turned into an ordinary failed stage here, so that the descriptor
    // is still closed and the half-written file removed.
    try {
        FileOut out(fd);
        put_snapshot(out, v);
        if (!out.flush()) {
            stage = "write the snapshot temp file";
            error = out.error;
        }
    } catch (const std::bad_alloc&) {
        stage = "write the snapshot temp file";
        error = ENOMEM;
    }
    sync_and_close(fd, "flush the snapshot temp file", "close the snapshot temp file", &stage, &error);
    if (stage) {
        note_write_failure(path, stage_failure(stage, error));
        platform_file_remove(path.c_str());
        return false;
    }
    return true;
}

// =================================================================================================
// 4. File steps
// =================================================================================================

// Closes a descriptor that was only read: its close cannot lose data, so its result is moot.
void close_read(int fd) { (void)platform_file_close(fd); }

// FNV-1a order: exclusive-or the byte in, then multiply. The answer 0 stands for failure, with the
// errno in error; callers treat it as no signature. An empty file yields the basis itself.
uint64_t file_sig(const char* path, int* error) {
    const int fd = platform_file_open_read(path);
    if (fd < 0) {
        *error = errno;
        return 0;
    }
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kIoBlock]);
    if (!buf) {
        close_read(fd);
        *error = ENOMEM;
        return 0;
    }
    uint64_t h = kFnvBasis;
    for (;;) {
        const int64_t n = platform_file_read(fd, buf.get(), kIoBlock);
        if (n < 0) {
            *error = errno;
            close_read(fd);
            return 0;
        }
        if (n == 0) break;
        for (int64_t i = 0; i < n; ++i) h = (h ^ buf[size_t(i)]) * kFnvPrime;
    }
    close_read(fd);
    return h;
}

// Fills `buf` from the descriptor until it is full or the file ends: the count, or -1.
int64_t read_full(int fd, uint8_t* buf, uint64_t size) {
    // One read may return fewer bytes than asked for. files_equal needs full blocks from both
    // files, or two equal files read in different portions would look different.
    uint64_t got = 0;
    while (got < size) {
        const int64_t n = platform_file_read(fd, buf + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += uint64_t(n);
    }
    return int64_t(got);
}

// Both files open, of one length and with the same bytes.
bool files_equal(const char* a, const char* b) {
    // A failure to open, read or allocate answers false. history_name then moves on to another
    // name, so a doubtful comparison costs an extra copy and not a lost snapshot.
    const int fa = platform_file_open_read(a);
    if (fa < 0) return false;
    const int fb = platform_file_open_read(b);
    if (fb < 0) {
        close_read(fa);
        return false;
    }
    bool equal = false;
    uint64_t la = 0, lb = 0;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[2 * kIoBlock]);
    // Comparing the lengths first settles most differing pairs without reading their contents.
    if (buf && platform_file_size(fa, &la) && platform_file_size(fb, &lb) && la == lb) {
        equal = true;
        for (;;) {
            // Each file fills its own half of the one buffer. Equal counts of 0 mean both files
            // ended together, with every earlier block the same.
            const int64_t na = read_full(fa, buf.get(), kIoBlock), nb = read_full(fb, buf.get() + kIoBlock, kIoBlock);
            if (na < 0 || na != nb || std::memcmp(buf.get(), buf.get() + kIoBlock, size_t(na)) != 0) {
                equal = false;
                break;
            }
            if (na == 0) break;
        }
    }
    close_read(fa);
    close_read(fb);
    return equal;
}

// Copies `from` into the new file `temp` and forces it to disk; false with `failure` naming the
// stage (the temporary copy is removed then).
bool copy_to_temp(const char* from, const char* temp, std::string* failure) {
    // The source is opened before the temporary file is touched, so a missing source leaves
    // nothing behind.
    const int in = platform_file_open_read(from);
    if (in < 0) {
        *failure = stage_failure("open the snapshot to copy it", errno);
        return false;
    }
    platform_file_remove(temp);
    const int out = platform_file_create_new(temp);
    if (out < 0) {
        *failure = stage_failure("create the history temp file", errno);
        close_read(in);
        return false;
    }
    const char* stage = nullptr;
    int error = 0;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kIoBlock]);
    if (!buf) {
        stage = "write the history temp file";
        error = ENOMEM;
    }
    // Not entered when the buffer could not be allocated; the new file then goes straight to the
    // close and removal below.
    while (!stage) {
        const int64_t n = platform_file_read(in, buf.get(), kIoBlock);
        if (n < 0) {
            stage = "read the snapshot to copy it";
            error = errno;
        } else if (n == 0) {
            break;
        } else if (!platform_file_write_all(out, buf.get(), uint64_t(n))) {
            stage = "write the history temp file";
            error = errno;
        }
    }
    // The sync has to succeed before the caller renames the copy, otherwise a crash could leave
    // the final name on a file whose bytes never reached the disk.
    sync_and_close(out, "flush the history temp file", "close the history temp file", &stage, &error);
    close_read(in);
    if (stage) {
        *failure = stage_failure(stage, error);
        platform_file_remove(temp);
        return false;
    }
    return true;
}

// A copy of `from` at `to` that appears whole or not at all: written to `temp`, then renamed.
bool copy_through_temp(const char* from, const std::string& temp, const std::string& to, std::string* failure) {
    if (!copy_to_temp(from, temp.c_str(), failure)) return false;
    if (!platform_file_rename(temp.c_str(), to.c_str())) {
        *failure = stage_failure("rename the history temp file into place", errno);
        platform_file_remove(temp.c_str());
        return false;
    }
    // Asks for the rename itself to be made durable. Its result is not used: the file is already
    // complete under its final name.
    platform_folder_sync(to.c_str());
    return true;
}

// The whole file read as text; false on any failure.
bool read_text(const char* path, std::string* text) {
    // On failure the text may already hold the part that was read, so a caller must go by the
    // answer and not by the text.
    const int fd = platform_file_open_read(path);
    if (fd < 0) return false;
    char buf[8192];
    bool ok = true;
    try {
        for (;;) {
            const int64_t n = platform_file_read(fd, buf, sizeof buf);
            if (n < 0) ok = false;
            if (n <= 0) break;
            text->append(buf, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    close_read(fd);
    return ok;
}

// JSON text without the whitespace outside strings; false for a text that ends inside a string.
bool compact_json(std::string_view in, std::string* out) {
    // Appends to what out already holds, which lets the history writer compact straight into its
    // half-built line. A space between a key and its value goes, while a space inside a quoted
    // value stays.
    out->reserve(out->size() + in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '"') {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') *out += c;
            continue;
        }
        *out += c;
        for (++i;; ++i) {
            if (i >= in.size()) return false;
            *out += in[i];
            if (in[i] == '"') break;
            // The character after a backslash is copied without a look at it, so an escaped quote
            // does not end the string and an escaped backslash does not escape the quote after it.
            if (in[i] == '\\') {
                if (++i >= in.size()) return false;
                *out += in[i];
            }
        }
    }
    return true;
}

// Appends `line` to the file, on a line of its own, and forces it to disk.
bool append_line(const char* path, const std::string& line) {
    const int fd = platform_file_open_append(path);
    if (fd < 0) return false;
    uint64_t size = 0;
    bool ok = platform_file_size(fd, &size);
    // A run that died while appending may have left its last line without a line break. Adding one
    // first keeps the new record apart from that remnant; an empty file needs none.
    if (ok && size > 0) {
        char last = 0;
        ok = platform_file_read_at(fd, size - 1, &last, 1) == 1;
        if (ok && last != '\n') ok = platform_file_write_all(fd, "\n", 1);
    }
    ok = ok && platform_file_write_all(fd, line.data(), line.size()) && platform_file_sync(fd);
    // The close stands first in the expression, so it runs even when an earlier step failed.
    return platform_file_close(fd) && ok;
}

// A path as a JSON string body: quote and backslash escaped, control bytes as \u00XX.
void put_json_path(std::string& o, const std::string& path) {
    for (const char ch : path) {
        // Plain char may be signed, and a byte of 0x80 or more would then be negative and fall
        // under the control-byte test. As unsigned it passes through unchanged, which keeps UTF-8
        // paths whole.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            o += '\\';
            o += ch;
        } else if (c < 0x20) {
            char t[8];
            std::snprintf(t, sizeof t, "\\u%04X", c);
            o += t;
        } else {
            o += ch;
        }
    }
}

// Padded to 16 digits, so all signatures have one width in names and lines; the array has one
// place more for the terminator.
std::string hex16(uint64_t v) {
    char t[17];
    std::snprintf(t, sizeof t, "%016llX", static_cast<unsigned long long>(v));
    return t;
}

// =================================================================================================
// 5. Durable history
// =================================================================================================

// One addendum line for a committed snapshot (a repeat of the last one adds none).
void append_durable_history(const std::string& history_file, const char* reason, uint64_t sig) {
    // Held through the copy and the append, so lines reach the addendum in sequence order and the
    // repeat test sees the outcome of the line before.
    std::lock_guard<std::mutex> lock(s_history_mutex);
    History& h = s_history;
    if (!h.enabled || (h.written && h.last_sig == sig)) return;
    // Counts attempts: a failed copy or append still uses up its number, so gaps in the addendum
    // are possible.
    const uint32_t sequence = ++h.sequence;
    std::string persisted;
    if (!h.persist_dir.empty()) {
        char seq[16];
        std::snprintf(seq, sizeof seq, "%04u", sequence);
        const std::string dest = h.persist_dir + "/" + h.game_id + "_" + h.session_id + "_" + seq + "_" + hex16(sig) + ".json";
        std::string failure;
        // When the copy fails, persisted stays empty and the line falls back to version 1, which
        // carries the captures inside itself. The record then survives without the separate file.
        if (copy_through_temp(history_file.c_str(), dest + ".tmp-p" + std::to_string(self_pid()), dest, &failure))
            persisted = dest;
        else
            std::fprintf(stderr, "vessik: failed to persist overlay capture snapshot %s\n", dest.c_str());
    }
    bool ok = true;
    std::string line;
    try {
        line = std::string("{\"schema\":\"vessik overlay capture addendum v") + (persisted.empty() ? "1" : "2") +
               "\",\"game\":\"" + h.game_id + "\",\"session\":\"" + h.session_id + "\",\"sequence\":" +
               std::to_string(sequence) + ",\"reason\":\"" + reason + "\",\"fnv64\":\"" + hex16(sig) + "\",";
        if (persisted.empty()) {
            std::string text;
            line += "\"captures\":";
            // The snapshot file spans many lines, but an addendum record must be a single one,
            // hence the compaction.
            ok = read_text(history_file.c_str(), &text) && compact_json(text, &line);
        } else {
            line += "\"snapshot\":\"";
            put_json_path(line, persisted);
            line += '"';
        }
        line += "}\n";
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok && append_line(h.addendum_path.c_str(), line)) {
        // Recorded only after the append succeeded, so content whose line was lost is tried again
        // when it is next committed.
        h.last_sig = sig;
        h.written = true;
    } else {
        std::fprintf(stderr, "vessik: failed to append overlay capture history %s\n", h.addendum_path.c_str());
    }
}

// =================================================================================================
// 6. Commit
// =================================================================================================

// The history file for this content: "<sig>.json", else "<sig>-1.json", "-2" …: the first name free
// or holding the same bytes (`*same` tells which).
std::string history_name(const std::string& folder, uint64_t sig, const std::string& temp, bool* same) {
    *same = false;
    // The signature alone does not prove equality, so an occupied name is accepted only after a
    // byte comparison. If the plain name holds other bytes and the name with -1 is free, the
    // latter is returned with same false.
    for (uint32_t n = 0;; ++n) {
        std::string name = folder + "/" + hex16(sig) + (n ? "-" + std::to_string(n) : std::string()) + ".json";
        std::error_code ec;
        if (!std::filesystem::exists(name, ec) || n == UINT32_MAX) return name;
        if (files_equal(name.c_str(), temp.c_str())) {
            *same = true;
            return name;
        }
    }
}

// Takes over the temporary file: on a normal return it has been removed or renamed. The steps are
// signature, history copy, latest file, addendum. The result is the signature, or 0 when the file
// could not be signed or its history copy failed.
uint64_t capture_commit_temp(const std::string& temp, const char* reason, uint64_t sequence) {
    int error = 0;
    const uint64_t sig = file_sig(temp.c_str(), &error);
    if (sig == 0) {
        note_write_failure(temp, stage_failure("read the snapshot to sign it", error));
        platform_file_remove(temp.c_str());
        return 0;
    }
    const std::string latest = latest_path();
    bool history_ok = true;
    std::string name;
    {
        // Covers both the choice of a history name and the rename onto it; otherwise two threads
        // could find the same name free and one would replace the other's file.
        std::lock_guard<std::mutex> lock(s_commit_mutex);
        const std::string folder = latest + ".d";
        std::error_code ec;
        // An existing folder is the normal case and a failure is not examined here: it shows when
        // the copy into the folder cannot be created.
        std::filesystem::create_directory(folder, ec);
        bool same = false;
        name = history_name(folder, sig, temp, &same);
        if (!same) {
            std::string failure;
            // Lies in the history folder itself, so the final rename stays within one file system
            // and can happen in a single step.
            const std::string copy = name + "." + std::to_string(self_pid()) + "." + std::to_string(sequence) + ".tmp";
            if (!copy_through_temp(temp.c_str(), copy, name, &failure)) {
                // A lost history copy does not stop the commit: the latest file is still updated
                // below, and the caller gets 0 at the end.
                history_ok = false;
                note_failure(failure);
                std::fprintf(stderr, "vessik: ERROR: additive capture history write failed: %s [%s]\n", name.c_str(),
                             failure.c_str());
            }
        }
        // An older snapshot, or a preserve snapshot while only automatic ones may, keeps the latest.
        if (sequence < s_latest_commit_seq ||
            (overlay_autocapture_latest_only() && std::strncmp(reason, "preserve", 8) == 0)) {
            // Not a failure: the content is kept under its history name, so only the temporary
            // file goes, and the signature is still returned.
            platform_file_remove(temp.c_str());
        } else if (!platform_file_rename(temp.c_str(), latest.c_str())) {
            const std::string failure = stage_failure("replace the latest file", errno);
            note_failure(failure);
            platform_file_remove(temp.c_str());
            std::fprintf(stderr, "vessik: ERROR: latest capture write failed: %s [%s]\n", latest.c_str(), failure.c_str());
        } else {
            // The sequence is moved on only after the rename succeeded, so a failed replacement
            // does not bar an older snapshot still on its way.
            platform_folder_sync(latest.c_str());
            s_latest_commit_seq = sequence;
        }
    }
    if (!history_ok) return 0;
    // Runs after the commit lock is released, so slow history writes do not hold up other commits.
    // It reads the history copy, because the temporary file is gone by now.
    append_durable_history(name, reason, sig);
    return sig;
}

}  // namespace

extern "C" {

// The range is in bytes with end excluded. A page is marked only if an executed word lies in it;
// widening adds the page on either side as a candidate, and those must pass the same test.
void capture_executed_pages(uint32_t* pages, uint32_t word_count, const uint32_t* exec_pcs, uint32_t first,
                            uint32_t end, int widen) {
    std::memset(pages, 0, size_t(word_count) * 4);
    end = std::min(end, g_psx_ram_size);
    // Also keeps end - 1 below from wrapping round when end is 0; the map then stays clear.
    if (first >= end) return;
    // end - 1 because end is excluded: an end of 0x20000 makes page 31 the last one, not page 32.
    uint32_t first_page = first / 4096, last_page = (end - 1) / 4096;
    if (widen) {
        if (first_page > 0) --first_page;
        if (last_page + 1 < g_psx_ram_size / 4096) ++last_page;
    }
    for (uint32_t page = first_page; page <= last_page; ++page) {
        // The first test guards the write into pages, which has room for word_count times 32 pages
        // only.
        if (page >= word_count * 32 || !any_bit(exec_pcs, page * 32, page * 32 + 32)) continue;
        pages[page >> 5] |= 1u << (page & 31);
    }
}

// Copies RAM and all maps, so the file can be written later while the game runs on. The caller
// owns the result and gives it back through capture_snapshot_free; null means that memory ran out.
CaptureSnapshot* capture_snapshot_create(uint32_t first, uint32_t end) {
    auto* s = new (std::nothrow) CaptureSnapshot{};
    if (!s) return nullptr;
    const uint32_t wc = dirty_ram_get_bitmap_word_count();
    constexpr size_t kMap = size_t(kCaptureMapWords) * 4;
    s->ram = static_cast<uint8_t*>(std::malloc(g_psx_ram_size));
    s->dispatch_pcs = static_cast<uint32_t*>(std::malloc(kMap));
    s->dispatch_segs = static_cast<uint32_t*>(std::malloc(3 * kMap));
    s->exec_pcs = static_cast<uint32_t*>(std::malloc(kMap));
    s->exec_pages = static_cast<uint32_t*>(std::malloc(size_t(wc) * 4));
    // Checked together after all five attempts; the zeroed record and the null-tolerant release
    // make any mix of successes and failures fine to undo.
    if (!s->ram || !s->dispatch_pcs || !s->dispatch_segs || !s->exec_pcs || !s->exec_pages) {
        snapshot_release(s);
        return nullptr;
    }
    std::memcpy(s->ram, memory_get_ram_ptr(), g_psx_ram_size);
    std::memcpy(s->dispatch_pcs, g_dirty_ram_dispatch_pc_bitmap, kMap);
    std::memcpy(s->dispatch_segs, g_dirty_ram_dispatch_seg_bitmap, 3 * kMap);
    std::memcpy(s->exec_pcs, g_dirty_ram_exec_pc_bitmap, kMap);
    // Worked out from the copied map, not the live one, so pages and words in the snapshot agree.
    capture_executed_pages(s->exec_pages, wc, s->exec_pcs, first, end, 1);
    s->word_count = wc;
    // Numbered when taken, not when written: if a later snapshot is committed first, this one has
    // the lower number and leaves the latest file alone.
    s->sequence = capture_next_sequence();
    return s;
}

void capture_snapshot_free(CaptureSnapshot* snapshot) {
    if (snapshot) snapshot_release(snapshot);
}

// fetch_add returns the value before the addition, hence the + 1. The atomic step gives two
// threads different numbers.
uint64_t capture_next_sequence(void) { return s_snapshot_seq.fetch_add(1) + 1; }

uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* pages, const uint32_t* dispatch_pcs,
                                   const uint32_t* dispatch_segs, const uint32_t* exec_pcs, const uint8_t* ram,
                                   const char* reason, uint64_t sequence) {
    std::string temp;
    try {
        // Placed beside the latest file, so the commit can rename it into place. Process id and
        // sequence together keep concurrent writers apart.
        temp = latest_path() + "." + std::to_string(self_pid()) + "." + std::to_string(sequence) + ".tmp";
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const SnapshotView view{word_count, pages, dispatch_pcs, dispatch_segs, exec_pcs, ram};
    if (!write_snapshot_file(temp, view)) return 0;
    // The functions below may throw when memory runs out, and no exception may leave this C
    // interface; the temporary file is removed so that none is left behind.
    try {
        return capture_commit_temp(temp, reason, sequence);
    } catch (const std::bad_alloc&) {
        platform_file_remove(temp.c_str());
        return 0;
    }
}

// Leaves the snapshot with its caller, who still has to free it. The number given at creation is
// passed on, so a late write keeps its place in the order.
uint64_t capture_write_snapshot(const CaptureSnapshot* s, const char* reason) {
    return write_and_commit_snapshot(s->word_count, s->exec_pages, s->dispatch_pcs, s->dispatch_segs, s->exec_pcs,
                                     s->ram, reason, s->sequence);
}

uint64_t capture_file_sig(const char* path) {
    int error = 0;
    return file_sig(path, &error);
}

// =================================================================================================
// 7. Settings and the direct snapshot
// =================================================================================================

int overlay_capture_set_path(const char* path) {
    const char* p = path && *path ? path : kDefaultLatest;
    const size_t n = std::strlen(p);
    // Exactly 767 bytes are still accepted. A longer path is refused and the path set before stays
    // in force.
    if (n > kPathLimit) {
        std::fprintf(stderr, "vessik: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    // Set before the writer is started, because the writers read this string without a lock.
    s_capture_path = p;
    preserve_writer_start();
    return 1;
}

void overlay_capture_set_out_dir(const char* folder) {
    // The joined string lives until the call returns, and the path is copied inside it. A null
    // folder means the current one.
    overlay_capture_set_path((std::string(folder ? folder : ".") + "/" + kDefaultLatest).c_str());
}

void overlay_capture_init(const char* folder) { overlay_capture_set_out_dir(folder); }

void overlay_capture_set_enabled(int enabled) { s_enabled.store(enabled ? 1 : 0); }
int overlay_capture_is_enabled(void) { return s_enabled.load(); }

// Call it after the capture path is set: the addendum's folder is taken from that path at this
// moment and does not follow a later change.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    std::string addendum, persist;
    {
        std::lock_guard<std::mutex> lock(s_history_mutex);
        History& h = s_history;
        // A fresh record restarts the numbering at 1 and forgets the last signature, so the next
        // commit adds a line even for unchanged content.
        h = History{};
        h.enabled = enabled != 0;
        h.game_id = game_id && *game_id ? std::string(game_id).substr(0, 63) : "UNKNOWN";
        // The id goes unescaped into file names and JSON lines, so anything but letters, digits,
        // hyphen and underscore becomes an underscore: A B/1 turns into A_B_1. A multi-byte
        // character gives one underscore per byte.
        for (char& c : h.game_id) {
            const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!keep) c = '_';
        }
        if (persist_dir && *persist_dir) h.persist_dir = persist_dir;
        // Both kinds of separator count. A path of caps/a.json puts the addendum into caps, and a
        // bare file name puts it into the current folder.
        const size_t cut = s_capture_path.find_last_of("/\\");
        const std::string folder = s_capture_path.empty() || cut == std::string::npos ? "." : s_capture_path.substr(0, cut);
        h.addendum_path = folder + "/overlay_captures.addendum.jsonl";
        char stamp[32] = "";
        const std::time_t now = std::time(nullptr);
        // If the time cannot be converted the stamp stays empty and the session id is only the
        // process part.
        if (std::tm utc{}; platform_utc_time(now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        h.session_id = std::string(stamp) + "-p" + std::to_string(self_pid());
        // Returns only after the paths and the session id are filled in, so the getters answer
        // with them even while history is off.
        if (!h.enabled) return;
        // Copied out so that the message can be printed after the lock is released.
        addendum = h.addendum_path;
        persist = h.persist_dir;
    }
    std::printf("vessik: durable overlay capture history enabled (%s%s%s)\n", addendum.c_str(),
                persist.empty() ? "" : "; immutable dir=", persist.c_str());
}

// Points into the stored string, so it holds only until the path is next set or reset; a caller
// that needs it longer copies it.
const char* overlay_capture_path(void) { return s_capture_path.c_str(); }
const char* overlay_capture_addendum_path(void) { return s_history.addendum_path.c_str(); }
const char* overlay_capture_session_id(void) { return s_history.session_id.c_str(); }
const char* overlay_capture_game_id(void) { return s_history.game_id.c_str(); }

void overlay_capture_last_failure(char* out, uint32_t size) {
    if (!out || size == 0) return;
    std::lock_guard<std::mutex> lock(s_failure_mutex);
    // A text longer than the buffer is cut, but the result is terminated. With no failure noted it
    // is an empty string.
    std::snprintf(out, size, "%s", s_commit_failure.c_str());
}

// Writes from the live RAM and maps without copying them, so nothing may change guest memory until
// it returns. Does nothing while capture is inactive.
void overlay_capture_write_json(void) {
    if (!overlay_capture_is_active()) return;
    uint32_t pages[kDirtyRamPageBitmapWords];
    // Capped to the local array, so a larger bitmap count cannot write past it.
    const uint32_t wc = std::min<uint32_t>(dirty_ram_get_bitmap_word_count(), kDirtyRamPageBitmapWords);
    // No widening: the range already covers all of RAM.
    capture_executed_pages(pages, wc, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
    write_and_commit_snapshot(wc, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_seg_bitmap,
                              g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), "shutdown-or-manual",
                              capture_next_sequence());
}

// Goes round the commit: no history copy, no addendum line, no sequence number, and the configured
// latest file is untouched. Answers 1 only once the file has its final name.
int overlay_capture_write_file(const char* path) {
    if (!path || !*path) return 0;
    uint32_t pages[kDirtyRamPageBitmapWords];
    const uint32_t wc = std::min<uint32_t>(dirty_ram_get_bitmap_word_count(), kDirtyRamPageBitmapWords);
    capture_executed_pages(pages, wc, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
    try {
        // The entries are the words the run called, in any segment.
        std::vector<uint32_t> called(kDirtyRamWordBitmapWords);
        // put_list shows a segment's entry only if the combined map has it too, so the three
        // planes are merged first. A word called through KSEG1 alone thus appears in the general
        // list and under kseg1.
        for (uint32_t plane = 0; plane < 3; ++plane)
            for (uint32_t w = 0; w < kDirtyRamWordBitmapWords; ++w)
                called[w] |= g_dirty_ram_call_target_seg_bitmap[plane * kDirtyRamWordBitmapWords + w];
        const SnapshotView view{wc, pages, called.data(), g_dirty_ram_call_target_seg_bitmap, g_dirty_ram_exec_pc_bitmap,
                                memory_get_ram_ptr()};
        const std::string temp = std::string(path) + ".tmp-p" + std::to_string(self_pid());
        if (!write_snapshot_file(temp, view)) return 0;
        // The target gets its name only after the bytes are on disk, so a failed write leaves an
        // earlier file at this path as it was.
        if (platform_file_rename(temp.c_str(), path)) return 1;
        platform_file_remove(temp.c_str());
        std::fprintf(stderr, "vessik: the training capture could not be moved into place: %s\n", path);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

// The locks are taken one after another, never nested. The snapshot counter is not reset: its
// numbers keep rising, and with the latest sequence back at 0 the next commit is accepted.
void overlay_capture_reset_for_test(void) {
    s_capture_path.clear();
    s_enabled.store(0);
    {
        std::lock_guard<std::mutex> lock(s_commit_mutex);
        s_latest_commit_seq = 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_history_mutex);
        s_history = History{};
    }
    note_failure("");
    s_write_failure_reported.store(0);
}

}  // extern "C"
