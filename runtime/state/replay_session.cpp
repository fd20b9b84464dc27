// replay_session.cpp — the replay session's states and its recording half (see replay_session.h).
//
//   1. Shared state and helpers
//   2. Code units, the code set text and the code log
//   3. Starting and arming a recording
//   4. Frame boundaries while recording
//   5. Saving a recording
//   6. Entry points
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/path.h"
#include "runtime/state/psx_sha256.h"
#include "runtime/state/replay_file.h"
#include "runtime/state/replay_session_internal.h"
#include "vessik_byte_order.h"

namespace replay_session_detail {

// =================================================================================================
// 1. Shared state and helpers
// =================================================================================================

int s_state = 0;
int s_result = REPLAY_INCOMPLETE;

// Null until replay_session_set_host installs a table. Code here goes through host(), which turns
// null into an empty table.
const ReplayHost* s_host = nullptr;
namespace {
const ReplayHost kNoHost{};
}  // namespace

// With no host set, this yields a table whose entries are all null, so callers test just the entry
// they want to call and never the table itself.
const ReplayHost& host() { return s_host ? *s_host : kNoHost; }

void osd(int ms, const char* format, ...) {
    // Longer messages are cut to 1399 characters; vsnprintf still terminates them.
    char text[1400];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (host().osd) host().osd(text, ms);
}

void out(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stdout, format, ap);
    va_end(ap);
    std::fflush(stdout);
}

void err(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fflush(stderr);
}

// Copies at most size - 1 bytes and always terminates, so an overlong text is cut. A null text
// gives an empty string, and a null or zero-sized target is left alone.
void copy_text(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace replay_session_detail

using namespace replay_session_detail;

namespace {

constexpr size_t kPathBytes = 1024;
// Counts runs of identical input, not frames: holding one button for 600 frames costs a single
// step.
constexpr uint32_t kMaxSteps = 65536;
// With one digest every 60 frames starting at frame 0, the last slot belongs to frame 16667 * 60 =
// 1,000,020.
constexpr uint32_t kMaxDigests = 16668;
// Spacing in frames of both the RAM checkpoints and the state digests.
constexpr uint32_t kCheckpointEvery = 60;
constexpr size_t kMaxAnchor = 8388608;

// Reset with memset and released with free, so it must stay plain data: a member with a
// constructor, such as std::string, would be corrupted. The pointers are owned by this struct and
// go away in free_recording.
struct Recording {
    char path[kPathBytes];
    ReplayIdentity identity;
    // Input contract value taken at the start. record_boundary compares it at every frame, since
    // the recording is valid for one controller configuration.
    uint64_t profile;
    ReplayFrameInput* frames;
    // Number of stored inputs, which is also the index of the next one and the frame number given
    // to code events.
    uint32_t frames_recorded;
    uint32_t steps;
    // The latest checkpoint decides where the saved file ends; inputs stored after end.frame are
    // dropped.
    ReplayCheckpoint end;
    bool has_checkpoint;
    uint8_t* anchor;
    size_t anchor_size;
    uint32_t power_on;
    uint8_t* cards;  // 2 x 131,072 bytes
    // Tells which cards were captured. The value 2 means the second card alone, whose data sits in
    // the second half of cards.
    uint32_t card_mask;
    char settings[kReplayMaxSettings + 1];
    char product[kReplayMaxProduct + 1];
    ReplayStateDigest* digests;
    uint32_t digest_count;
    char code_set[kReplayMaxCodeSet + 1];
    char* log;
    // log_committed is the length at the last checkpoint. Just that part is saved, so the log
    // cannot run past the frame where the file ends.
    size_t log_length, log_committed, log_capacity;
    // Once set it stays set: later events are dropped, and the next prepare_boundary ends the
    // recording.
    bool log_full;
    bool stop_requested;
    // Set when the work for the current boundary is done and cleared when its input is stored, so
    // preparing twice for one frame has no effect.
    bool prepared;
};

Recording s_rec;

// Clears the path and counters as well as the buffers, so messages that use them must be printed
// first. It leaves s_state alone; the caller sets that. Null pointers are fine for free.
void free_recording() {
    std::free(s_rec.frames);
    std::free(s_rec.digests);
    std::free(s_rec.cards);
    std::free(s_rec.anchor);
    std::free(s_rec.log);
    std::memset(&s_rec, 0, sizeof s_rec);
}

// =================================================================================================
// 2. Code units, the code set text and the code log
// =================================================================================================

void log_append_line(uint32_t frame, int letter, const char* unit) {
    Recording& r = s_rec;
    if (r.log_full) return;
    char line[800];
    const int n = std::snprintf(line, sizeof line, "%u %c %s\n", frame, letter, unit);
    // snprintf returns the length it wanted to write, so n >= sizeof line means the line was cut.
    // A cut line is not stored; the log is closed instead.
    if (n <= 0 || size_t(n) >= sizeof line || r.log_length + size_t(n) > kReplayMaxCodeLog) {
        r.log_full = true;
        err("replay: cannot represent another native code event\n");
        return;
    }
    // The extra byte holds the terminator. Capacity doubles from 4096: with 4090 bytes used, a
    // 10-byte line needs 4101 and the buffer grows to 8192.
    if (r.log_length + size_t(n) + 1 > r.log_capacity) {
        size_t cap = r.log_capacity ? r.log_capacity : 4096;
        while (cap < r.log_length + size_t(n) + 1) cap *= 2;
        char* grown = static_cast<char*>(std::realloc(r.log, cap));
        if (!grown) {
            r.log_full = true;  // silently: the memory is gone, not the event's form
            return;
        }
        r.log = grown;
        r.log_capacity = cap;
    }
    // The terminator is copied too but not counted in log_length, so the next line overwrites it
    // and the text stays a valid C string throughout.
    std::memcpy(r.log + r.log_length, line, size_t(n) + 1);
    r.log_length += size_t(n);
}

// Called by the host while a recording runs. The event is stamped with the number of inputs stored
// so far. An event that cannot be written closes the log, because a log with a gap would not
// describe the run.
void on_code_event(int letter, const char* unit) {
    if (s_state != 2 || s_rec.log_full) return;
    const bool dash_letter = letter == 'A' || letter == 'C' || letter == 'K' || letter == 'R';
    const bool unit_ok = unit && replay_code_unit_name_ok(unit);
    // A letter outside A to R, or a letter that needs a unit but has no acceptable name, is
    // refused. S lies outside the range, so S lines come from start_code_log alone.
    if (!(letter >= 'A' && letter <= 'R' && unit_ok) && !dash_letter) {
        s_rec.log_full = true;
        err("replay: cannot represent another native code event\n");
        return;
    }
    // A, C, K and R stand alone in the log's grammar: a unit named with one would make a log that
    // playback refuses as damaged.
    log_append_line(s_rec.frames_recorded, letter, unit_ok && !dash_letter ? unit : "-");
}

// Writes the units already loaded as S lines at frame 0, then A and K, and installs the watcher
// last so that live events follow this opening block. s_state must already be 2, or on_code_event
// would drop what the watcher reports.
void start_code_log() {
    int count = 0;
    char* lines = host().code_set ? host().code_set(&count) : nullptr;
    replay_code_set_text(lines, s_rec.code_set, sizeof s_rec.code_set);
    char c[16], d[72];
    replay_code_set_values(s_rec.code_set, c, d);
    out("replay_code_set: recorded=%s:%s\n", c[0] ? c : "-", d[0] ? d : "-");
    for (const char* p = lines; p && *p;) {
        const char* nl = std::strchr(p, '\n');
        if (!nl) break;  // a line without its newline is not a whole unit
        log_append_line(0, 'S', std::string(p, size_t(nl - p)).c_str());
        p = nl + 1;
    }
    // The host hands over ownership of this text, so it must come from malloc or be null.
    std::free(lines);
    log_append_line(0, 'A', "-");
    log_append_line(0, 'K', "-");
    if (host().code_watch) host().code_watch(on_code_event);
}

// =================================================================================================
// 3. Starting and arming a recording
// =================================================================================================

int refuse_record(const char* reason) {
    // Returns 0 so that begin_recording can report the reason and fail in one statement.
    osd(2200, "Replay not recorded: %s", reason);
    err("replay: %s\n", reason);
    return 0;
}

// Anything at the name (a file, a folder, a pipe, a dangling link): opening it to find out could
// block.
bool file_exists(const char* path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(platform_path_from_utf8(path), ec));
}

// Temporaries of recordings whose program was killed while saving them, in the folder of `path`.
void remove_orphaned_temporaries(const char* path) {
    // A bare file name has an empty parent path, which stands for the current folder.
    const std::filesystem::path folder = platform_path_from_utf8(path).parent_path();
    holvan_atomic_file_remove_orphans(folder.empty() ? "." : platform_path_to_utf8(folder).c_str());
}

// Returns 1 when accepted. From power-on, recording starts at once (state 2); otherwise state 1
// waits until arm receives the anchor. The checks come before the allocations, so a refusal up to
// that point has nothing to release.
int begin_recording(const char* path, bool power_on) {
    // 1023 bytes plus the terminator fill kPathBytes exactly, so the later copy cannot cut the
    // name and save to a different file.
    if (!path || !*path || std::strlen(path) > 1023) return refuse_record("no file name");
    if (s_state != 0) return refuse_record("a replay is playing or recording");
    // An early check to spare the user a wasted recording. The name can still be taken before the
    // save, which is why write_and_verify creates the file without replacing one.
    if (file_exists(path)) return refuse_record("the file already exists");
    remove_orphaned_temporaries(path);
    if (power_on && !(host().at_power_on && host().at_power_on()))
        return refuse_record("a replay from power-on must start at boot");
    char reason[512] = {};
    if (!host().can_record || !host().can_record(reason, sizeof reason))
        return refuse_record(reason[0] ? reason : "recording is not available");
    uint64_t profile = 0;
    if (!host().recording_input_contract || !host().recording_input_contract(&profile, reason, sizeof reason))
        return refuse_record(reason[0] ? reason : "recording is not available");
    ReplayIdentity identity;
    if (!host().identity || !host().identity(&identity, reason, sizeof reason))
        return refuse_record(reason[0] ? reason : "the identity is not available");

    std::memset(&s_rec, 0, sizeof s_rec);
    // Room for the longest recording is reserved here, so storing an input at a boundary needs no
    // allocation that could fail midway. The cards are zeroed because a card that is not captured
    // leaves its half untouched.
    s_rec.frames = static_cast<ReplayFrameInput*>(std::malloc(sizeof(ReplayFrameInput) * kReplayMaxFrames));
    s_rec.digests = static_cast<ReplayStateDigest*>(std::malloc(sizeof(ReplayStateDigest) * kMaxDigests));
    s_rec.cards = static_cast<uint8_t*>(std::calloc(2, kReplayCardBytes));
    if (!s_rec.frames || !s_rec.digests || !s_rec.cards) {
        free_recording();
        return refuse_record("out of memory");
    }
    s_rec.identity = identity;
    s_rec.profile = profile;
    // From power-on the cards are read now. With an anchor this is just a request; take_anchor
    // later delivers the image and the cards together.
    if (power_on) {
        if (!host().cards_capture || !host().cards_capture(s_rec.cards, &s_rec.card_mask)) {
            free_recording();
            return refuse_record("the memory cards cannot be read");
        }
    } else if (!host().request_anchor || !host().request_anchor()) {
        free_recording();
        return refuse_record("the anchor state cannot be saved now");
    }
    if (host().settings_capture) host().settings_capture(s_rec.settings, sizeof s_rec.settings);
    if (host().product) host().product(s_rec.product, sizeof s_rec.product);
    copy_text(s_rec.path, sizeof s_rec.path, path);
    // Reset after the last possible refusal, so a refused start keeps the previous result.
    s_result = REPLAY_INCOMPLETE;
    if (!power_on) {
        s_state = 1;
        return 1;
    }
    s_rec.power_on = 1;
    // Must precede start_code_log, whose watcher ignores events outside state 2.
    s_state = 2;
    start_code_log();
    osd(1600, "Recording replay from power-on");
    out("replay_recording: path=%s power_on=1 cards=%u\n", s_rec.path, s_rec.card_mask);
    return 1;
}

// State 1: the anchor, once the save-state poll has taken it.
void arm() {
    if (s_state != 1 || !host().take_anchor) return;
    uint8_t* image = nullptr;
    size_t size = 0;
    const int got = host().take_anchor(&image, &size, s_rec.cards, &s_rec.card_mask);
    // Zero means the image is not ready yet; state 1 stays and the next boundary asks again.
    if (got == 0) return;
    // A negative answer, an empty image or one above 8 MiB abandons the recording. The image is
    // freed here because s_rec does not own it yet.
    if (got < 0 || !image || size < 1 || size > kMaxAnchor) {
        std::free(image);
        osd(2400, "Replay not recorded: the anchor state could not be saved");
        free_recording();
        s_state = 0;
        return;
    }
    // A stop requested while waiting cancels without a file, since no frame has been recorded.
    if (s_rec.stop_requested) {
        std::free(image);
        osd(1200, "Replay cancelled");
        free_recording();
        s_state = 0;
        return;
    }
    // From here free_recording releases the image.
    s_rec.anchor = image;
    s_rec.anchor_size = size;
    s_state = 2;
    start_code_log();
    osd(1200, "Recording replay");
    out("replay_recording: path=%s power_on=0\n", s_rec.path);
}

// =================================================================================================
// 4. Frame boundaries while recording
// =================================================================================================

void take_checkpoint(uint32_t frame) {
    const uint8_t* ram = host().ram ? host().ram() : nullptr;
    // Without RAM the earlier checkpoint stays in force, together with its committed log length.
    if (!ram) return;
    replay_file_checkpoint(frame, ram, host().cycle ? host().cycle() : 0, &s_rec.end);
    s_rec.end.reserved = 0;
    s_rec.has_checkpoint = true;
    // Moves together with the checkpoint: the saved log and the saved inputs must end at the same
    // frame.
    s_rec.log_committed = s_rec.log_length;
}

// The final checkpoint of a recording that ends at a frame boundary.
void final_checkpoint() {
    const uint32_t f = s_rec.frames_recorded;
    // With a full log no newer checkpoint is taken, since it would cover frames whose events were
    // lost. Otherwise a stop after 130 frames moves the end from 120 to 130, and nothing is redone
    // if it is already there.
    if (f > 0 && !s_rec.log_full && !(s_rec.has_checkpoint && s_rec.end.frame == f)) take_checkpoint(f);
}

void save_recording();

// Leaves state 2 and keeps what the last checkpoint covers.
void end_recording() {
    // The watcher goes first so that no event reaches a recording being torn down. Callers that
    // stop at a clean frame boundary run final_checkpoint beforehand; the others lose the frames
    // after the last checkpoint. Saving must come before free_recording, which clears the data.
    if (host().code_watch) host().code_watch(nullptr);
    s_state = 0;
    if (s_rec.has_checkpoint)
        save_recording();
    else
        osd(2000, "Replay not saved: nothing was recorded");
    free_recording();
}

// May run ahead of record_boundary, for the same frame. It can also end the recording, so callers
// must look at s_state again afterwards.
void prepare_boundary() {
    if (s_state == 1) arm();
    if (s_state != 2 || s_rec.prepared) return;
    // Tested before the checkpoint below, so the saved file ends at a checkpoint taken before the
    // log closed.
    if (s_rec.log_full) {
        end_recording();
        osd(3000, "Replay recording stopped: native code log is full");
        return;
    }
    const uint32_t f = s_rec.frames_recorded;
    // Checkpoints fall on frames 1, 60, 120 and so on. The one at frame 1 makes even a very short
    // recording worth saving.
    if ((f == 1 || (f > 0 && f % kCheckpointEvery == 0)) && !(s_rec.has_checkpoint && s_rec.end.frame == f))
        take_checkpoint(f);
    uint32_t parts[4];
    // Unlike checkpoints, digests include frame 0. When the table is full, recording goes on
    // without further digests.
    if (f % kCheckpointEvery == 0 && s_rec.digest_count < kMaxDigests && host().state_digest &&
        host().state_digest(parts))
        s_rec.digests[s_rec.digest_count++] = ReplayStateDigest{f, parts[0], parts[1], parts[2], parts[3]};
    s_rec.prepared = true;
}

// Stores one frame of input, after the checks that may end the recording. In those cases the
// current input is not stored, and the checkpoint covers the frames before it.
void record_boundary(uint16_t buttons, const uint8_t sticks[4]) {
    // When the anchor arrives at this boundary, the same call goes on to record the first frame.
    if (s_state == 1) {
        arm();
        if (s_state != 2) return;
    }
    if (!s_rec.prepared) prepare_boundary();
    if (s_state != 2) return;

    char reason[512] = {};
    uint64_t profile = 0;
    const bool kept = host().recording_input_contract && host().recording_input_contract(&profile, reason, sizeof reason);
    if (!kept || profile != s_rec.profile) {
        // If the contract still holds but its value differs, the host gave no failure reason, so a
        // general one is used.
        if (kept || !reason[0]) copy_text(reason, sizeof reason, "the controller configuration changed");
        final_checkpoint();
        // Printed before end_recording, which zeroes the frame number shown here.
        err("replay_recording_stopped: %s; valid_frames=%u\n", reason, s_rec.has_checkpoint ? s_rec.end.frame : 0);
        end_recording();
        osd(3000, "Replay recording stopped: %s", reason);
        return;
    }
    if (s_rec.stop_requested) {
        final_checkpoint();
        end_recording();
        return;
    }
    // The stick word keeps each pair of stick bytes big-endian: s1 s0 s3 s2 in the file.
    const uint32_t word = vessik_be16(sticks) | uint32_t(vessik_be16(sticks + 2)) << 16;
    const uint32_t f = s_rec.frames_recorded;
    const bool same = f > 0 && s_rec.frames[f - 1].buttons == buttons && s_rec.frames[f - 1].sticks == word;
    // The step limit matters just when the input changes; repeating the previous input adds no
    // step and may continue up to the frame limit.
    if (f >= kReplayMaxFrames || (!same && s_rec.steps >= kMaxSteps)) {
        osd(2200, "Replay stopped: length limit reached");
        final_checkpoint();
        end_recording();
        return;
    }
    s_rec.frames[f] = ReplayFrameInput{buttons, word};
    if (!same) ++s_rec.steps;
    s_rec.frames_recorded = f + 1;
    // The next boundary needs its own checkpoint and digest decision.
    s_rec.prepared = false;
}

// =================================================================================================
// 5. Saving a recording
// =================================================================================================

// `created` tells whether the file at `path` is this recording's own (and may be deleted).
const char* write_and_verify(const char* path, bool* created) {
    // The file ends at the last checkpoint, not at the last stored input. With 130 inputs and a
    // checkpoint at 120, it keeps 120 frames and the digests of frames 0, 60 and 120.
    const uint32_t frames = s_rec.end.frame;
    // Digests past the END checkpoint describe frames the file does not keep.
    uint32_t digests = 0;
    while (digests < s_rec.digest_count && s_rec.digests[digests].frame <= frames) ++digests;
    std::string log;
    if (s_rec.log_committed) log.assign(s_rec.log, s_rec.log_committed);
    ReplayFileRecord rec{};
    rec.identity = &s_rec.identity;
    rec.frames = s_rec.frames;
    rec.frame_count = frames;
    rec.end_checkpoint = &s_rec.end;
    rec.anchor = s_rec.power_on ? nullptr : s_rec.anchor;
    rec.anchor_length = s_rec.power_on ? 0 : uint32_t(s_rec.anchor_size);
    rec.power_on = s_rec.power_on;
    // For the second card alone the writer is pointed at its half; otherwise the data starts with
    // the first card.
    rec.cards = s_rec.card_mask == 2 ? s_rec.cards + kReplayCardBytes : s_rec.cards;
    rec.card_mask = s_rec.card_mask;
    rec.settings = s_rec.settings;
    rec.digests = s_rec.digests;
    rec.digest_count = digests;
    rec.product = s_rec.product;
    rec.code_set = s_rec.code_set;
    // rec borrows its pointers, so log and s_rec must stay alive and unchanged until the
    // comparison below is done.
    rec.code_log = log.empty() ? nullptr : log.c_str();
    std::vector<uint8_t> bytes;
    const char* bad = replay_file_write_bytes(&bytes, &rec);
    if (bad) return bad;
    // The file appears whole or not at all: a kill mid-write leaves only a temporary beside the name
    // (swept at the next recording), and a file someone made in the meantime is never replaced.
    errno = 0;
    if (!holvan_atomic_file_create(path, bytes.data(), bytes.size()))
        return errno == EEXIST ? "the file already exists" : errno ? std::strerror(errno) : "the file cannot be created";
    *created = true;

    // Reads the file back through the normal reader, so a replay that the reader refuses is
    // reported now rather than at playback.
    std::FILE* back = std::fopen(path, "rb");
    std::unique_ptr<ReplayFileInfo> info(new (std::nothrow) ReplayFileInfo());
    std::unique_ptr<ReplayStep[]> steps(new (std::nothrow) ReplayStep[kMaxSteps]);
    if (!back || !info || !steps) {
        if (back) std::fclose(back);
        return "cannot reopen the replay";
    }
    bad = replay_file_read(back, info.get(), steps.get(), kMaxSteps);
    std::fclose(back);
    if (bad) return bad;
    const ReplayFileInfo& I = *info;
    // The frame, anchor, digest, card and log figures and the code set text must match what was
    // handed to the writer.
    if (I.frame_count != frames || I.anchor_length != rec.anchor_length || I.digest_count != digests ||
        I.power_on != rec.power_on || I.card_mask != rec.card_mask || std::strcmp(I.code_set, s_rec.code_set) != 0 ||
        I.code_log_length != log.size())
        return "the replay does not read back identically";
    return nullptr;
}

void save_recording() {
    bool created = false;
    if (const char* bad = write_and_verify(s_rec.path, &created)) {
        // A file someone else made in the meantime is theirs: only this recording's own goes.
        if (created) std::remove(s_rec.path);
        osd(2200, "Replay not saved: %s", bad);
        err("replay: %s (%s)\n", bad, s_rec.path);
        return;
    }
    out("replay_recorded: path=%s frames=%u\n", s_rec.path, s_rec.end.frame);
    osd(2200, "Replay saved");
}

}  // namespace

// =================================================================================================
// 6. Entry points
// =================================================================================================

void replay_session_set_host(const ReplayHost* h) { replay_session_detail::s_host = h; }
const ReplayHost* replay_session_host(void) { return replay_session_detail::s_host; }

// REPLAY_INCOMPLETE and unknown values both give "incomplete".
const char* replay_result_name(int result) {
    switch (result) {
    case REPLAY_IN_SYNC: return "in_sync";
    case REPLAY_DIVERGED: return "diverged";
    case REPLAY_STOPPED_BY_INPUT: return "stopped_by_input";
    case REPLAY_FAILED: return "failed";
    default: return "incomplete";
    }
}

// Accepts relative names with forward slashes that end in .dll or .so, in lower case. "mods/a.so"
// passes; "/a.so", "./a.so" and "mods/../a.so" do not.
bool replay_code_unit_name_ok(const char* unit) {
    if (!unit) return false;
    const size_t n = std::strlen(unit);
    // At 767 characters, a name with a ten-digit frame number, its letter, the spaces and the
    // newline takes 781 bytes, which fits the 800-byte line in log_append_line.
    if (n >= 768) return false;
    const bool dll = n >= 4 && std::strcmp(unit + n - 4, ".dll") == 0;
    const bool so = n >= 3 && std::strcmp(unit + n - 3, ".so") == 0;
    if (!dll && !so) return false;
    if (unit[0] == '/' || std::strncmp(unit, "./", 2) == 0) return false;
    // Two dots are refused anywhere, so "a..b.so" fails as well.
    if (std::strstr(unit, "..") || std::strstr(unit, "/./") || std::strstr(unit, "//")) return false;
    for (const char* p = unit; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '/' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Describes a set of units as a count, a SHA-256 digest and, if possible, the names. Empty lines
// are skipped and duplicates are counted. Null input gives count=0 with the digest of no data.
void replay_code_set_text(const char* lines, char* out, size_t size) {
    std::vector<std::string> units;
    for (const char* p = lines; p && *p;) {
        const char* nl = std::strchr(p, '\n');
        const size_t n = nl ? size_t(nl - p) : std::strlen(p);
        if (n) units.emplace_back(p, n);
        if (!nl) break;
        p = nl + 1;
    }
    // Sorting makes the digest independent of the order in which the host lists the units.
    std::sort(units.begin(), units.end());
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    bool printable = true;
    for (const std::string& u : units) {
        psx_sha256_update(&ctx, u.data(), u.size());
        // The newline separates names in the hash: "ab" and "c" must not hash like "a" and "bc".
        psx_sha256_update(&ctx, "\n", 1);
        for (char c : u) printable = printable && uint8_t(c) >= 0x20 && uint8_t(c) <= 0x7E;
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    std::string text = "count=" + std::to_string(units.size()) + "\ndigest=";
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t b : d) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    text += '\n';
    std::string with_units = text;
    for (const std::string& u : units) with_units += "unit=" + u + "\n";
    // Names are listed just when every byte is printable ASCII and the whole text fits. Otherwise
    // the count and digest stand alone, still covering every unit, rather than a list cut short.
    if (printable && with_units.size() <= kReplayMaxCodeSet) text = with_units;
    copy_text(out, size, text.c_str());
}

// Gives both values or two empty strings. The count needs 1 to 9 digits and the digest exactly 64
// lower-case hex digits; if either fails, neither is returned.
void replay_code_set_values(const char* text, char count[16], char digest[72]) {
    count[0] = digest[0] = 0;
    char c[16], d[72];
    replay_identity_line_value(text, "count", c, sizeof c);
    replay_identity_line_value(text, "digest", d, sizeof d);
    const size_t cn = std::strlen(c), dn = std::strlen(d);
    const bool count_ok = cn >= 1 && cn <= 9 && std::strspn(c, "0123456789") == cn;
    const bool digest_ok = dn == 64 && std::strspn(d, "0123456789abcdef") == dn;
    if (!count_ok || !digest_ok) return;
    std::memcpy(count, c, cn + 1);
    std::memcpy(digest, d, dn + 1);
}

extern "C" {

// A return of 1 means the anchor was requested; inputs are stored once a later boundary has
// received it.
int replay_session_record_to(const char* path) { return begin_recording(path, false); }
int replay_session_record_power_on(const char* path) { return begin_recording(path, true); }

void replay_session_stop_record(void) {
    // Only marks the request. The next boundary acts on it, because a final checkpoint is valid
    // just between frames.
    if (s_state == 1 || s_state == 2) s_rec.stop_requested = true;
}

void replay_session_prepare_record_boundary(void) { prepare_boundary(); }

void replay_session_checkpoint_at_boundary(void) {
    // Brings the checkpoint up to the current frame while recording goes on. Called right before a
    // shutdown, it keeps the frames that would otherwise be lost since the last regular
    // checkpoint.
    if (s_state == 2) final_checkpoint();
}

// No final checkpoint is taken: memory now holds the restored state, which the recorded inputs did
// not produce. The file keeps the frames up to the last checkpoint.
void replay_session_on_state_restore(void) {
    if (s_state != 2) return;
    err("replay_recording_stopped: a save state was restored; valid_frames=%u\n",
        s_rec.has_checkpoint ? s_rec.end.frame : 0);
    end_recording();
    osd(3000, "Replay recording stopped: a save state was restored");
}

// While recording or idle it returns 0 and leaves the outputs unwritten. Null sticks are recorded
// as centred, 0x80 on each axis. States 3 and 4 go to playback.
int replay_session_boundary(uint16_t live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                            uint8_t out_sticks[4]) {
    if (s_state == 1 || s_state == 2) {
        static const uint8_t kCentred[4] = {0x80, 0x80, 0x80, 0x80};
        record_boundary(live_buttons, live_sticks ? live_sticks : kCentred);
        return 0;
    }
    if (s_state == 3 || s_state == 4) return playback_boundary(live_buttons, live_sticks, out_buttons, out_sticks);
    return 0;
}

void replay_session_shutdown(void) {
    // Shutdown may come in the middle of a frame, so the recording is saved up to its last
    // checkpoint without taking a new one. In state 1 there is nothing to save yet.
    if (s_state == 2) {
        end_recording();
    } else if (s_state == 1) {
        free_recording();
        s_state = 0;
    } else if (s_state == 3 || s_state == 4) {
        playback_shutdown();
    }
}

// 0 is idle, 1 waits for the anchor, 2 records, and 3 and 4 belong to playback.
int replay_session_state(void) { return s_state; }
int replay_session_last_result(void) { return s_result; }
int replay_session_owns_p1(void) { return s_state == 4; }

}  // extern "C"
