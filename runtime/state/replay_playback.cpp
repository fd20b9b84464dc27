// replay_playback.cpp — the replay session's playback half and its verdict (see replay_session.h).
//
//   1. Playback state
//   2. The verdict JSON
//   3. The code log
//   4. Ending playback
//   5. Starting playback
//   6. Each frame while playing
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/state/replay_file.h"
#include "runtime/state/replay_session_internal.h"
#include "vessik_byte_order.h"

using namespace replay_session_detail;

namespace {

// =================================================================================================
// 1. Playback state
// =================================================================================================

constexpr uint32_t kMaxSteps = 65536;
constexpr size_t kPathBytes = 1024;

// One line of the code log. `unit` is empty for events written with "-", which name no unit.
struct CodeEvent {
    uint32_t frame;
    char letter;
    std::string unit;
};

// Everything known about one playback. `start_playback` replaces it whole and fills it,
// `playback_boundary` moves its cursors frame by frame, and `end_playback` writes the verdict from
// it. Only the steps, digests and events are released at the end; the counts and the first
// divergence stay readable until the next start.
struct Playback {
    std::unique_ptr<ReplayStep[]> steps;
    // `step` is the current entry of `steps`, and `left` is how many more frames its input is
    // held.
    uint32_t step_count, step, left;
    // `played` counts the frames handed out so far. It is also the frame number that code events
    // and state digests are matched against.
    uint32_t played, total;
    std::vector<ReplayStateDigest> digests;
    uint32_t next_digest, checked;
    ReplayCheckpoint end;
    bool takeover_armed;
    bool diverged;
    // Bit masks of the four digest parts: `first_parts` holds those that differed at the first
    // divergence, `parts_seen` collects those of all checks.
    uint32_t first_frame, first_parts, parts_seen;
    bool end_reached;
    uint64_t player_cycle, recorded_cycle;
    uint32_t differing_pages;
    std::vector<CodeEvent> events;
    size_t next_event;
    // `admitting` is set when there is a code log, `paced` when the log has an A event, and
    // `autocapture_input` when it has a K event. `rebuild` is set for a power-on recording with C
    // events, whose captures are made again during playback.
    bool admitting, rebuild, paced, autocapture_input;
    uint32_t missing_at_start;
    std::string unavailable;
    bool unavailable_set;
    // -1 unknown, 0 different, 1 equal.
    int code_set_match;
    long code_log_events;
    std::string rec_build, player_build, rec_exe, player_exe, rec_platform, player_platform, rec_codegen,
        player_codegen, rec_units, player_units, rec_digest, player_digest;
    bool cross_platform, power_on, settings_switched, cards_installed;
    std::string path;
};

Playback s_play;
char s_verdict_path[kPathBytes];

// The parts text of a mask: the set parts in order joined by "+", or "none".
std::string parts_text(uint32_t mask) {
    // Bit i stands for name i, in the order `check_digest` compares the parts: mask 5 gives
    // "core+aux".
    static const char* const kNames[4] = {"core", "av", "aux", "ext"};
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) s += (s.empty() ? "" : "+") + std::string(kNames[i]);
    return s.empty() ? "none" : s;
}

// =================================================================================================
// 2. The verdict JSON
// =================================================================================================

// The length of the well-formed UTF-8 sequence at `p` (no overlong forms, no surrogates, nothing above
// U+10FFFF), or 0.
size_t utf8_sequence(const uint8_t* p, size_t left) {
    const uint8_t b = p[0];
    size_t n;
    uint32_t cp;
    // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong two-byte forms.
    // Bytes above 0xF4 would pass U+10FFFF and fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // These cases show only after decoding: E0 80 80 gives 0, an overlong form, and ED A0 80 gives
    // the surrogate 0xD800.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

// A JSON string: quotes and backslashes escaped, control characters as \u00XX, well-formed UTF-8
// unchanged and every byte that is not part of one as U+FFFD, so that paths and reasons in any
// encoding still give a valid file.
std::string replay_verdict_json_string(const char* text) {
    std::string s = "\"";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    const size_t n = std::strlen(reinterpret_cast<const char*>(p));
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            s += u;
            ++i;
        } else if (c < 0x80) {
            s += char(c);
            ++i;
        } else if (const size_t len = utf8_sequence(p + i, n - i)) {
            s.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        } else {
            // Moves on by one byte only, so a valid character right after a broken one is still
            // found. A text that ends in E2 82 gives two replacement marks.
            s += "\\ufffd";
            ++i;
        }
    }
    return s + "\"";
}

namespace {

std::string json_or_null(bool present, const std::string& text) {
    return present ? replay_verdict_json_string(text.c_str()) : "null";
}

void write_verdict(int result, const char* reason) {
    // Without a verdict path nothing is written. A file that cannot be opened is passed over
    // silently; the result itself is kept in `s_result` by the callers.
    if (!s_verdict_path[0]) return;
    std::FILE* f = std::fopen(s_verdict_path, "wb");
    if (!f) return;
    const Playback& p = s_play;
    auto str = [](const std::string& v) { return replay_verdict_json_string(v.c_str()); };
    std::string j = "{\n";
    j += "  \"schema\": \"vessik-replay-verdict/1\",\n";
    j += "  \"result\": \"" + std::string(replay_result_name(result)) + "\",\n";
    j += "  \"frames_played\": " + std::to_string(p.played) + ",\n";
    j += "  \"frames_total\": " + std::to_string(p.total) + ",\n";
    j += "  \"first_divergence_frame\": " + (p.diverged ? std::to_string(p.first_frame) : "null") + ",\n";
    j += "  \"divergence_parts\": " + (p.diverged ? str(parts_text(p.first_parts)) : "null") + ",\n";
    j += "  \"divergence_parts_seen\": " + str(parts_text(p.parts_seen)) + ",\n";
    j += "  \"digests_checked\": " + std::to_string(p.checked) + ",\n";
    // These values exist only after `finish_at_end` has compared the final state; a playback that
    // ended earlier leaves the three keys out.
    if (p.end_reached) {
        j += "  \"end_cycle\": " + std::to_string(p.player_cycle) + ",\n";
        j += "  \"recorded_end_cycle\": " + std::to_string(p.recorded_cycle) + ",\n";
        j += "  \"differing_ram_pages\": " + std::to_string(p.differing_pages) + ",\n";
    }
    j += "  \"recorded_build\": " + str(p.rec_build) + ",\n";
    j += "  \"player_build\": " + str(p.player_build) + ",\n";
    j += "  \"recorded_exe_sha256\": " + str(p.rec_exe) + ",\n";
    j += "  \"player_exe_sha256\": " + str(p.player_exe) + ",\n";
    j += "  \"recorded_platform\": " + str(p.rec_platform) + ",\n";
    j += "  \"player_platform\": " + str(p.player_platform) + ",\n";
    j += "  \"recorded_codegen\": " + str(p.rec_codegen) + ",\n";
    j += "  \"player_codegen\": " + str(p.player_codegen) + ",\n";
    j += std::string("  \"cross_platform\": ") + (p.cross_platform ? "true" : "false") + ",\n";
    j += std::string("  \"power_on\": ") + (p.power_on ? "true" : "false") + ",\n";
    j += "  \"recorded_code_units\": " + (p.rec_units.empty() ? "null" : p.rec_units) + ",\n";
    j += "  \"recorded_code_digest\": " + json_or_null(!p.rec_digest.empty(), p.rec_digest) + ",\n";
    j += "  \"player_code_units\": " + (p.player_units.empty() ? "null" : p.player_units) + ",\n";
    j += "  \"player_code_digest\": " + json_or_null(!p.player_digest.empty(), p.player_digest) + ",\n";
    j += std::string("  \"code_set_match\": ") +
         (p.code_set_match < 0 ? "null" : p.code_set_match ? "true" : "false") + ",\n";
    j += "  \"code_log_events\": " + (p.code_log_events < 0 ? "null" : std::to_string(p.code_log_events)) + ",\n";
    j += "  \"code_units_missing_at_start\": " + std::to_string(p.missing_at_start) + ",\n";
    j += "  \"native_unit_unavailable\": " + json_or_null(p.unavailable_set, p.unavailable) + ",\n";
    j += "  \"replay\": " + str(p.path) + ",\n";
    j += "  \"reason\": " + replay_verdict_json_string(reason ? reason : "") + "\n";
    j += "}\n";
    std::fwrite(j.data(), 1, j.size(), f);
    std::fclose(f);
}

// =================================================================================================
// 3. The code log
// =================================================================================================

// Every line of the log into events; false for any breach of the log's grammar.
bool parse_code_log(const std::string& text, uint32_t frames, std::vector<CodeEvent>* events) {
    // The final newline guarantees that each search for a line end below succeeds. A NUL is
    // refused because unit names are later passed on as C strings.
    if (text.empty() || text.back() != '\n' || text.find('\0') != std::string::npos) return false;
    bool other_seen = false, a_seen = false, last_was_a = false;
    uint32_t previous = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t nl = text.find('\n', pos);
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        size_t i = 0;
        uint64_t frame = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 10) frame = frame * 10 + uint64_t(line[i++] - '0');
        // At most ten digits are read, which cannot overflow 64 bits, and an eleventh fails the
        // test for a space below. Frames may repeat but not go back, so playback can walk the
        // events with one cursor.
        if (i == 0 || frame > frames || frame < previous) return false;
        // In "12 L name" `i` is 2: spaces stand at 2 and 4, the letter at 3, and the unit starts
        // at 5. The length test asks for at least one character of unit.
        if (line.size() < i + 4 || line[i] != ' ' || line[i + 2] != ' ') return false;
        const char letter = line[i + 1];
        const std::string unit = line.substr(i + 3);
        if (unit.empty()) return false;
        const bool dash = unit == "-";
        const bool path = replay_code_unit_name_ok(unit.c_str());
        bool ok;
        // S lines come first, at frame 0. One A may follow, also at frame 0, and K only directly
        // after it. C needs an earlier A, and R may stand anywhere. The remaining letters up to R
        // must name a valid unit. So "0 S x", "0 A -", "0 K -", "5 C -" is accepted for a valid
        // unit x.
        switch (letter) {
        case 'S': ok = frame == 0 && !other_seen && !a_seen && path; break;
        case 'A': ok = frame == 0 && !a_seen && !other_seen && dash; break;
        case 'K': ok = frame == 0 && last_was_a && dash; break;
        case 'R': ok = dash; break;
        case 'C': ok = dash && a_seen; break;
        default: ok = letter >= 'A' && letter <= 'R' && path; break;
        }
        if (!ok) return false;
        if (letter != 'S' && letter != 'A') other_seen = true;
        a_seen = a_seen || letter == 'A';
        last_was_a = letter == 'A';
        previous = uint32_t(frame);
        events->push_back(CodeEvent{uint32_t(frame), letter, dash ? std::string() : unit});
    }
    return true;
}

// Takes back what a code log switched on in the host and drops its events. Runs before each new
// start as well as on a refusal and at the end, so no playback inherits the schedule of the one
// before.
void code_off() {
    if (host().code_admit) host().code_admit(0);
    if (host().code_capture_schedule) host().code_capture_schedule(0);
    s_play.events.clear();
    s_play.next_event = 0;
    s_play.admitting = false;
}

// =================================================================================================
// 4. Ending playback
// =================================================================================================

void end_playback(int result, const char* message) {
    // The verdict reads `s_play`, so it is written before the clean-up. An incomplete run gets an
    // empty reason.
    write_verdict(result, message && result != REPLAY_INCOMPLETE ? message : "");
    code_off();
    if (s_play.settings_switched && host().settings_restore) host().settings_restore();
    if (s_play.cards_installed && host().cards_restore) host().cards_restore();
    s_play.steps.reset();
    s_play.digests.clear();
    // Cleared so that a second end, such as a shutdown after a finished playback, does not restore
    // the settings or cards twice.
    s_play.settings_switched = s_play.cards_installed = false;
    s_result = result;
    // State 0 is what the front end watches for to end the run.
    s_state = 0;
    if (message && *message) osd(2400, "%s", message);
}

// A refusal at the start: told, verdict "failed", nothing left switched on.
int refuse_play(const char* reason) {
    char text[1200];
    std::snprintf(text, sizeof text, "Replay not played: %s", reason);
    err("replay: %s\n", text);
    osd(2600, "%s", text);
    code_off();
    // A refusal can come after the settings were switched or the cards inserted, for example when
    // the anchor does not load, so both are undone here.
    if (s_play.settings_switched && host().settings_restore) host().settings_restore();
    if (s_play.cards_installed && host().cards_restore) host().cards_restore();
    s_play.settings_switched = s_play.cards_installed = false;
    s_result = REPLAY_FAILED;
    write_verdict(REPLAY_FAILED, text);
    s_play.steps.reset();
    // Always 0, so that `start_playback` can return the refusal directly. `s_state` needs no
    // change: it is still 0 until a start has succeeded.
    return 0;
}

bool read_at(std::FILE* f, uint32_t offset, void* out, size_t n) {
    // A length of 0 succeeds once the seek does, without a read.
    return std::fseek(f, long(offset), SEEK_SET) == 0 && (n == 0 || std::fread(out, 1, n, f) == n);
}

// Closes the file on each early return of `start_playback`.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// =================================================================================================
// 5. Starting playback
// =================================================================================================

int start_playback(const char* path) {
    if (s_state != 0) {
        // Another replay owns the session: its state is left alone, only this start is refused.
        char text[256];
        std::snprintf(text, sizeof text, "Replay not played: %s", "a replay is already playing or recording");
        err("replay: %s\n", text);
        osd(2600, "%s", text);
        return 0;
    }
    s_play = Playback{};
    s_play.path = path ? path : "";
    // A fresh `Playback` holds 0 here, which would say that the code sets differ; -1 says unknown.
    s_play.code_set_match = -1;
    s_play.code_log_events = -1;
    code_off();

    // Only a regular file is opened: a pipe would hold the start for ever, a device never end.
    errno = ENOENT;
    // The preset `errno` covers a null or empty path, where no open is tried: it is reported as a
    // file that cannot be opened.
    std::unique_ptr<std::FILE, FileCloser> f(path && *path ? platform_file_open_read_stream(path) : nullptr);
    if (!f) {
        const int why = errno;
        if (why == ENOENT) return refuse_play("cannot open the file");
        const std::string text = std::string("cannot open the file (") + platform_file_read_error_text(why) + ")";
        return refuse_play(text.c_str());
    }
    // Allocation without exceptions turns a lack of memory into an ordinary refusal with a
    // verdict.
    std::unique_ptr<ReplayFileInfo> info(new (std::nothrow) ReplayFileInfo());
    std::unique_ptr<ReplayStep[]> steps(new (std::nothrow) ReplayStep[kMaxSteps]);
    if (!info || !steps) return refuse_play("out of memory");
    if (const char* bad = replay_file_read(f.get(), info.get(), steps.get(), kMaxSteps)) return refuse_play(bad);
    const ReplayFileInfo& I = *info;
    s_play.power_on = I.power_on != 0;
    s_play.total = I.frame_count;

    // A host without the hook counts as not being at power-on, so the replay is refused.
    if (I.power_on && !(host().at_power_on && host().at_power_on()))
        return refuse_play("it starts at power-on: play it from startup");
    // A power-on replay sets the cards even when it holds no images: the buffer is then zeros and
    // the mask tells which slots count. An anchored replay without images leaves the inserted
    // cards alone.
    const bool has_cards = I.power_on || I.cards_offset != 0;
    std::vector<uint8_t> cards;
    if (has_cards) {
        if (!I.cards_offset && !I.power_on) return refuse_play("its memory card images are missing");
        cards.assign(2 * size_t(kReplayCardBytes), 0);
        uint32_t at = I.cards_offset;
        for (int slot = 0; slot < 2; ++slot) {
            // Images are stored packed, but the buffer has a fixed place per slot. With mask 2,
            // the first image in the file belongs to slot 1 and goes to the second half of the
            // buffer.
            if (!(I.card_mask & (1u << slot))) continue;
            if (!read_at(f.get(), at, cards.data() + size_t(slot) * kReplayCardBytes, kReplayCardBytes))
                return refuse_play("cannot read the memory cards");
            at += kReplayCardBytes;
        }
    }
    std::vector<uint8_t> anchor;
    if (I.anchor_present) {
        anchor.resize(I.anchor_length);
        if (!read_at(f.get(), I.anchor_offset, anchor.data(), anchor.size())) return refuse_play("cannot read the anchor");
    }
    if (I.digest_count) {
        // Each record is 20 bytes: five little-endian 32-bit words, the frame and then the four
        // parts.
        std::vector<uint8_t> raw(20 * size_t(I.digest_count));
        if (!read_at(f.get(), I.digest_offset, raw.data(), raw.size()))
            return refuse_play("cannot read the state digests");
        for (uint32_t i = 0; i < I.digest_count; ++i) {
            const uint8_t* d = &raw[20 * size_t(i)];
            const ReplayStateDigest s{vessik_le32(d), vessik_le32(d + 4), vessik_le32(d + 8),
                                      vessik_le32(d + 12), vessik_le32(d + 16)};
            // Frames must rise strictly and stay within the recording, because `check_digest`
            // waits at one record until its exact frame comes.
            if (s.frame > I.frame_count || (i && s.frame <= s_play.digests.back().frame))
                return refuse_play("state digest order");
            s_play.digests.push_back(s);
        }
    }
    std::vector<CodeEvent> events;
    const bool has_log = I.code_log_length != 0;
    if (has_log) {
        std::string log(I.code_log_length, '\0');
        if (!read_at(f.get(), I.code_log_offset, log.data(), log.size())) return refuse_play("cannot read the code log");
        if (!parse_code_log(log, I.frame_count, &events)) return refuse_play("its code log is damaged");
    }
    // All file data is in memory by now. The checks that follow and the changes to the host no
    // longer depend on the file.
    f.reset();

    ReplayIdentity recorded{}, player{};
    copy_text(recorded.build, sizeof recorded.build, I.build);
    copy_text(recorded.serial, sizeof recorded.serial, I.serial);
    copy_text(recorded.bios, sizeof recorded.bios, I.bios);
    copy_text(recorded.boot_mode, sizeof recorded.boot_mode, I.boot_mode);
    recorded.disc_digest_kind = I.disc_digest_kind;
    std::memcpy(recorded.disc_digest, I.disc_digest, 32);
    char reason[512] = {};
    if (!host().identity || !host().identity(&player, reason, sizeof reason))
        return refuse_play(reason[0] ? reason : "the identity is not available");
    char product[kReplayMaxProduct + 1] = {};
    if (host().product) host().product(product, sizeof product);
    const int check = replay_identity_check(&recorded, I.product, &player, product, reason, sizeof reason);
    // Only 0 refuses. A 2 plays on with a warning, and its message comes last, once the playback
    // has started.
    if (check == 0) return refuse_play(reason);
    const bool other_build = check == 2;

    // Units the recording had before its first capture must be here already.
    bool has_a = false, has_c = false;
    for (const CodeEvent& e : events) {
        has_a = has_a || e.letter == 'A';
        has_c = has_c || e.letter == 'C';
    }
    s_play.paced = has_a;
    for (const CodeEvent& e : events) s_play.autocapture_input = s_play.autocapture_input || e.letter == 'K';
    s_play.rebuild = I.power_on && has_c;
    // Only a log with an A event is held to this check; a log without one plays on even when units
    // are absent.
    if (has_a) {
        uint32_t missing = 0;
        bool c_before = false;
        for (const CodeEvent& e : events) {
            if (e.letter == 'C') c_before = true;
            if (e.letter != 'S' && e.letter != 'L' && e.letter != 'I') continue;
            if (host().code_unit && host().code_unit(e.unit.c_str(), 0, 0) > 0) continue;
            if (c_before && I.power_on) continue;  // the local compiler makes it during playback
            // The verdict names the first absent unit; the error log lists them all.
            if (!missing++) s_play.unavailable = e.unit;
            err("replay: native code unit %s (frame %u) is missing from the cache\n", e.unit.c_str(), e.frame);
        }
        if (missing) {
            s_play.unavailable_set = true;
            return refuse_play(I.power_on ? "a native unit from before the first capture is missing from the cache"
                                          : "this anchored replay needs its recorded native units in the cache");
        }
    }

    // The code sets of the recording and of this player.
    char rc[16], rd[72], pc[16], pd[72], player_set[kReplayMaxCodeSet + 1];
    replay_code_set_values(I.code_set, rc, rd);
    int unit_count = 0;
    char* lines = host().code_set ? host().code_set(&unit_count) : nullptr;
    replay_code_set_text(lines, player_set, sizeof player_set);
    // The host's text is owned here and must be freed; freeing null does nothing.
    std::free(lines);
    replay_code_set_values(player_set, pc, pd);
    // Compared only when both digests are known. A difference does not refuse the replay; it is
    // logged and written to the verdict.
    s_play.code_set_match = rd[0] && pd[0] ? (std::strcmp(rd, pd) == 0 ? 1 : 0) : -1;
    s_play.rec_units = rc;
    s_play.rec_digest = rd;
    s_play.player_units = pc;
    s_play.player_digest = pd;
    out("replay_code_set: recorded=%s:%s player=%s:%s match=%s\n", rc[0] ? rc : "-", rd[0] ? rd : "-",
        pc[0] ? pc : "-", pd[0] ? pd : "-", s_play.code_set_match < 0 ? "-" : s_play.code_set_match ? "1" : "0");
    if (s_play.code_set_match == 0)
        err("replay: compiled code differs from the recording: recorded %s units (digest %s), this player %s units "
            "(digest %s); playing on, it may go out of sync\n",
            rc, rd, pc, pd);

    if (has_log) {
        s_play.code_log_events = long(events.size());
        // Admission goes on before the first unit is admitted below.
        if (host().code_admit) host().code_admit(1);
        s_play.admitting = true;
        if (s_play.paced && host().code_capture_schedule)
            host().code_capture_schedule(s_play.autocapture_input ? 2 : 1);
        size_t next = 0;
        uint32_t start_units = 0, missing = 0;
        // The parser has made sure that S events stand at the head, so this loop takes them all.
        // The frame loop starts at the first event after them.
        for (; next < events.size() && events[next].letter == 'S'; ++next) {
            ++start_units;
            const char* unit = events[next].unit.c_str();
            const bool admitted = host().code_admit_unit && host().code_admit_unit(unit);
            // Counted and reported, not refused. For a log with an A event the check above has
            // already refused the replay if such a unit was absent.
            if (!admitted || !host().code_unit || host().code_unit(unit, 0, 0) <= 0) ++missing;
        }
        s_play.missing_at_start = missing;
        s_play.events = std::move(events);
        s_play.next_event = next;
        out("replay_code_log: events=%u start_units=%u missing=%u\n", unsigned(s_play.events.size()), start_units,
            missing);
        if (s_play.paced) out("replay_capture_input: %s\n", s_play.autocapture_input ? "autocapture" : "latest");
        if (missing)
            err("replay: %u native code units the recording started with are not in this cache; playing on, it may "
                "go out of sync\n",
                missing);
    } else {
        err("replay: the file has no code log: native code may start at other frames\n");
    }

    char value[80];
    s_play.rec_build = I.build;
    s_play.player_build = player.build;
    replay_identity_line_value(I.product, "exe_sha256", value, sizeof value);
    s_play.rec_exe = value;
    replay_identity_line_value(product, "exe_sha256", value, sizeof value);
    s_play.player_exe = value;
    replay_identity_line_value(I.product, "platform", value, 32);
    s_play.rec_platform = value;
    replay_identity_line_value(product, "platform", value, 32);
    s_play.player_platform = value;
    replay_identity_line_value(I.product, "codegen", value, 16);
    s_play.rec_codegen = value;
    replay_identity_line_value(product, "codegen", value, 16);
    s_play.player_codegen = value;
    // Needs equal build texts and two known platforms that differ. An unknown platform on either
    // side gives false.
    s_play.cross_platform = s_play.rec_build == s_play.player_build && !s_play.rec_platform.empty() &&
                            !s_play.player_platform.empty() && s_play.rec_platform != s_play.player_platform;

    char unswitched[512] = {};
    if (host().settings_apply) host().settings_apply(I.settings, unswitched, sizeof unswitched);
    // Set before the steps that can still refuse, so that `refuse_play` puts the settings back.
    s_play.settings_switched = true;
    if (has_cards) {
        if (!host().cards_install || !host().cards_install(cards.data(), I.card_mask))
            return refuse_play("its memory cards cannot be inserted");
        s_play.cards_installed = true;
    }
    // This only hands the anchor over. State 3 then waits for the outcome, which
    // `playback_boundary` polls.
    if (I.anchor_present && !(host().load_anchor && host().load_anchor(anchor.data(), anchor.size())))
        return refuse_play("the anchor state cannot be loaded");

    // Taken over only after the last possible refusal, together with the change of `s_state`.
    s_play.steps = std::move(steps);
    s_play.step_count = I.step_count;
    s_play.step = 0;
    s_play.left = s_play.steps[0].run;
    s_play.end = I.end;
    s_play.takeover_armed = false;
    s_state = I.anchor_present ? 3 : 4;

    // Only one message is shown, by priority: another platform, another build, other compiled
    // code, then settings that could not be switched. The last are still logged in any case.
    if (s_play.cross_platform) {
        osd(2600, "Replay from the same build on another platform (%s)", s_play.rec_platform.c_str());
    } else if (other_build) {
        osd(2600, "Replay from a different build: it may go out of sync");
        err("replay: recorded on build %s (exe %s), this is %s (exe %s)\n", s_play.rec_build.c_str(),
            s_play.rec_exe.empty() ? "?" : s_play.rec_exe.c_str(), s_play.player_build.c_str(),
            s_play.player_exe.empty() ? "?" : s_play.player_exe.c_str());
    } else if (s_play.code_set_match == 0) {
        osd(2600, "Replay recorded with other compiled code: it may go out of sync");
    } else if (unswitched[0]) {
        osd(2600, "Replay may go out of sync: different %s", unswitched);
    } else {
        osd(1200, "Replay playing");
    }
    if (unswitched[0]) err("replay: settings this build cannot switch: %s\n", unswitched);
    out("replay_playing: path=%s frames=%u other_build=%d power_on=%d cross_platform=%d\n", s_play.path.c_str(),
        s_play.total, other_build ? 1 : 0, s_play.power_on ? 1 : 0, s_play.cross_platform ? 1 : 0);
    return 1;
}

// =================================================================================================
// 6. Each frame while playing
// =================================================================================================

// The code events due by this frame; false when playback ended on one.
bool run_code_events() {
    // Collected over all events that are due, so several in one frame cause a single rescan after
    // the units are in.
    bool rescan = false;
    while (s_play.admitting && s_play.next_event < s_play.events.size() &&
           s_play.events[s_play.next_event].frame <= s_play.played) {
        // A copy, because `end_playback` clears the event list while the unit name is still in
        // use.
        const CodeEvent e = s_play.events[s_play.next_event++];
        switch (e.letter) {
        // Already taken into account at the start, when the capture schedule was chosen.
        case 'A':
        case 'K': break;
        case 'C':
            // Only a power-on replay repeats the captures; for an anchored one the event passes
            // without effect.
            if (s_play.rebuild && !(host().code_capture && host().code_capture())) {
                end_playback(REPLAY_FAILED, "Replay stopped: the local compiler could not capture the recorded boundary");
                return false;
            }
            break;
        case 'R': rescan = true; break;
        default: {
            if (!host().code_admit_unit || !host().code_admit_unit(e.unit.c_str())) {
                end_playback(REPLAY_FAILED, "out of memory");
                return false;
            }
            // Above 0 the unit is ready, 0 means it is not available and below 0 that it does not
            // load. Both failures end playback, since going on would run other code than the
            // recording did.
            const int got = host().code_unit ? host().code_unit(e.unit.c_str(), e.letter == 'L', 1) : 0;
            if (got > 0) {
                rescan = rescan || e.letter == 'I';
                break;
            }
            s_play.unavailable = e.unit;
            s_play.unavailable_set = true;
            err("replay: native code unit %s (frame %u) %s\n", e.unit.c_str(), e.frame,
                got < 0 ? "does not load" : "is unavailable after local compilation");
            end_playback(REPLAY_FAILED, got < 0 ? "Replay stopped: a native code unit does not load"
                                                : "Replay stopped: a native code unit is unavailable after local compilation");
            return false;
        }
        }
    }
    if (rescan && host().code_rescan) host().code_rescan();
    return true;
}

void check_digest() {
    // Runs once for each value of `played`, and the frames rise strictly, so waiting for an exact
    // match skips no record.
    if (s_play.next_digest >= s_play.digests.size() || s_play.digests[s_play.next_digest].frame != s_play.played) return;
    const ReplayStateDigest& rec = s_play.digests[s_play.next_digest++];
    uint32_t now[4];
    // The record is used up even when the host gives no digest, but it is not counted as checked.
    if (!host().state_digest || !host().state_digest(now)) return;
    ++s_play.checked;
    const uint32_t want[4] = {rec.core, rec.av, rec.aux, rec.ext};
    uint32_t differ = 0;
    for (int i = 0; i < 4; ++i)
        if (now[i] != want[i]) differ |= 1u << i;
    // Collected on later checks too, since `finish_at_end` judges by all parts ever seen. The
    // first divergence is stored and logged once.
    s_play.parts_seen |= differ;
    if (!differ || s_play.diverged) return;
    s_play.diverged = true;
    s_play.first_frame = s_play.played;
    s_play.first_parts = differ;
    out("replay_diverged: frame=%u parts=%s core=%08x/%08x av=%08x/%08x aux=%08x/%08x ext=%08x/%08x\n", s_play.played,
        parts_text(differ).c_str(), now[0], want[0], now[1], want[1], now[2], want[2], now[3], want[3]);
}

void finish_at_end() {
    std::unique_ptr<ReplayCheckpoint> now(new (std::nothrow) ReplayCheckpoint());
    const uint8_t* ram = host().ram ? host().ram() : nullptr;
    if (!now || !ram) {
        end_playback(REPLAY_FAILED, "Replay stopped: out of memory");
        return;
    }
    replay_file_checkpoint(s_play.played, ram, host().cycle ? host().cycle() : 0, now.get());
    uint32_t pages = 0;
    // The page count is only reported; whether RAM is equal is decided by the digest over all of
    // it.
    for (size_t i = 0; i < kReplayCheckpointPages; ++i) pages += now->page_hash[i] != s_play.end.page_hash[i];
    s_play.end_reached = true;
    s_play.player_cycle = now->cycle;
    s_play.recorded_cycle = s_play.end.cycle;
    s_play.differing_pages = pages;
    // Audio and video may differ in ways the game never sees; any other part means the run went its
    // own way even when the RAM came out equal.
    const bool in_sync = std::memcmp(now->ram_sha256, s_play.end.ram_sha256, 32) == 0 &&
                         now->cycle == s_play.end.cycle && (s_play.parts_seen & ~2u) == 0;
    out("replay_end: frames=%u result=%s cycle=%" PRIu64 " recorded_cycle=%" PRIu64
        " differing_pages=%u digests_checked=%u first_divergence=%d divergence_parts=%s\n",
        s_play.played, in_sync ? "in_sync" : "out_of_sync", now->cycle, s_play.end.cycle, pages, s_play.checked,
        s_play.diverged ? int(s_play.first_frame) : -1, parts_text(s_play.diverged ? s_play.first_parts : 0).c_str());
    // Only the av bit is forgiven: `parts_seen` 2 can still be in sync, while 1 or 6 cannot, even
    // with equal RAM and cycle.
    if (in_sync) {
        end_playback(REPLAY_IN_SYNC, "Replay finished (in sync)");
        return;
    }
    char text[160];
    // The unsigned difference is shown as signed: 990 cycles against a recorded 1000 prints -10.
    std::snprintf(text, sizeof text, "Replay finished (out of sync: %u RAM pages, cycle %+lld)", pages,
                  (long long)(now->cycle - s_play.end.cycle));
    end_playback(REPLAY_DIVERGED, text);
}

}  // namespace

namespace replay_session_detail {

// The null message means that nothing is shown on screen; an active playback is reported as
// incomplete.
void playback_shutdown() { end_playback(REPLAY_INCOMPLETE, nullptr); }

// One step of playback: wait for the anchor, run the code events, check the digest, test for the
// end, test for a takeover, then hand out the input. Returns 1 when the outputs hold recorded
// input, and 0 when playback has not begun yet or has just ended.
int playback_boundary(uint16_t live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                      uint8_t out_sticks[4]) {
    if (s_state == 3) {
        // 0 means the load is still pending, so the frame is not counted and the next call asks
        // again. A host without the hook gives -1 and ends the playback as failed.
        const int loaded = host().take_load_result ? host().take_load_result() : -1;
        if (loaded == 0) return 0;
        if (loaded < 0) {
            end_playback(REPLAY_FAILED, "Replay not played: its anchor state does not load in this build");
            return 0;
        }
        s_state = 4;
    }
    // Comes before the digest check, so units due at this frame are in place. The digest in turn
    // comes before the end test, so one recorded at the last frame is still compared.
    if (!run_code_events()) return 0;
    check_digest();
    // With 600 frames, 600 calls hand out input, with `played` from 0 to 599; the next call ends
    // the playback.
    if (s_play.played >= s_play.total) {
        finish_at_end();
        return 0;
    }
    // The player takes over only once everything was let go after the start: a button still held
    // from before does not end the replay.
    static const uint8_t kCentred[4] = {0x80, 0x80, 0x80, 0x80};
    const uint8_t* sticks = live_sticks ? live_sticks : kCentred;
    // All bits set means no button is held. A stick may rest within 48 of its centre, 128, and
    // still count as idle, so slight drift does not take over.
    bool idle = live_buttons == 0xFFFF;
    for (int i = 0; i < 4; ++i) idle = idle && sticks[i] >= 80 && sticks[i] <= 176;
    if (idle) {
        s_play.takeover_armed = true;
    } else if (s_play.takeover_armed) {
        // Returns 0 in the same call, so the input that took over is not replaced by recorded
        // input.
        end_playback(REPLAY_STOPPED_BY_INPUT, "Playback stopped: you have control");
        return 0;
    }
    const ReplayStep& st = s_play.steps[s_play.step];
    if (out_buttons) *out_buttons = st.buttons;
    // The low half comes first: a word of 0x33445566 gives the bytes 55 66 33 44.
    if (out_sticks) {
        // Each pair of stick bytes is a big-endian half of the word, as recording stored it.
        vessik_put_be16(out_sticks, uint16_t(st.sticks));
        vessik_put_be16(out_sticks + 2, uint16_t(st.sticks >> 16));
    }
    ++s_play.played;
    // Moves to the next step when the current one is used up: runs of 3 and 2 give frames 0 to 2
    // the first input and 3 to 4 the second. The last step is never left, which keeps the index in
    // range until the end test.
    if (--s_play.left == 0 && s_play.step + 1 < s_play.step_count) s_play.left = s_play.steps[++s_play.step].run;
    return 1;
}

}  // namespace replay_session_detail

extern "C" {

int replay_session_play_file(const char* path) { return start_playback(path); }

void replay_session_set_verdict_path(const char* path) { copy_text(s_verdict_path, sizeof s_verdict_path, path); }

int replay_session_digests_checked(void) { return int(s_play.checked); }

// Returns 0 and leaves the outputs untouched when no digest differed; either pointer may be null.
// The answer stays available after the playback has ended, until the next start.
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts) {
    if (!s_play.diverged) return 0;
    if (frame) *frame = s_play.first_frame;
    if (parts) *parts = s_play.first_parts;
    return 1;
}

}  // extern "C"
