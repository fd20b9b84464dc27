// The commit: history folder names and content, addendum lines, which snapshot may replace the
// latest file, and every step of a commit failing in turn through the file services' fault hook.
#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "tests/overlay_capture/capture_fixture.h"

namespace {

using namespace capture_test;
using nlohmann::json;
namespace fs = std::filesystem;

// Commits snapshots straight from the live RAM and evidence maps, on the calling thread, and
// checks what reaches the disk. A commit writes a temp file, signs it by hash, copies it into the
// history folder under that signature, may replace the latest file, and with history configured
// adds a line to the addendum. The tests change the content by marking one more word as executed,
// so an unchanged map means an identical snapshot. The last test fails each file step in turn and
// compares the result with a table that follows the order of the steps.
class OverlayCaptureHistory : public CaptureTest {};

// Commits the live RAM and maps as the direct snapshot does, with the reason and sequence given.
uint64_t commit_live(const char* reason, uint64_t sequence) {
    uint32_t pages[kDirtyRamPageBitmapWords];
    const uint32_t wc = dirty_ram_get_bitmap_word_count();
    // Fills `pages` from the executed-word map over the whole of RAM, so the page list and the
    // words handed to the commit agree.
    capture_executed_pages(pages, wc, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
    // The result is the content signature, or 0 when the snapshot or its history copy could not be
    // written.
    return write_and_commit_snapshot(wc, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_seg_bitmap,
                                     g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), reason, sequence);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // Only lines that end in a newline count: "a\nb" gives just "a", so a line cut short while
    // being written would not be taken for a whole one.
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    return lines;
}

std::string addendum_text() { return read_file(overlay_capture_addendum_path()); }

TEST_F(OverlayCaptureHistory, IdenticalContentAddsNoFileAndNoLine) {
    overlay_capture_configure_history(1, nullptr, "G");
    mark_executed(0x30000);
    const uint64_t a = commit_live("autocap", 1);
    ASSERT_NE(a, 0u);
    // Only the sequence number differs from the first commit. It is not part of the content, so
    // the signature stays the same.
    EXPECT_EQ(commit_live("autocap", 2), a);
    EXPECT_EQ(history_files(), std::vector<std::string>{hex16(a) + ".json"});
    EXPECT_EQ(lines_of(addendum_text()).size(), 1u);
    // The signature is the hash of the file's exact bytes, which is checked here with the
    // fixture's own fnv64.
    EXPECT_EQ(a, fnv64(read_file(latest())));
    mark_executed(0x30004);
    const uint64_t b = commit_live("autocap", 3);
    ASSERT_NE(b, a);
    EXPECT_EQ(history_files().size(), 2u);
    const std::vector<std::string> lines = lines_of(addendum_text());
    ASSERT_EQ(lines.size(), 2u);
    // This was the third commit, with sequence 3, but the second one added no line.
    EXPECT_EQ(json::parse(lines[1])["sequence"], 2) << "the history sequence counts lines, not commits";
    EXPECT_TRUE(leftover_temps().empty());
}

TEST_F(OverlayCaptureHistory, ASignatureCollisionTakesTheNextFreeName) {
    mark_executed(0x40000);
    const uint64_t sig = commit_live("autocap", 1);
    ASSERT_NE(sig, 0u);
    const std::string content = read_file(history_folder() / (hex16(sig) + ".json"));
    // Another content under the same signature, as a collision would leave it.
    dir.write(history_folder() / (hex16(sig) + ".json"), "another snapshot\n");
    // The name is taken by other content, so the commit moves on to the suffix "-1" and still
    // returns the plain signature. The file already there must not be overwritten.
    EXPECT_EQ(commit_live("autocap", 2), sig);
    // The suffixed name sorts first because '-' comes before '.' in ASCII.
    EXPECT_EQ(history_files(), (std::vector<std::string>{hex16(sig) + "-1.json", hex16(sig) + ".json"}));
    EXPECT_EQ(read_file(history_folder() / (hex16(sig) + "-1.json")), content);
    EXPECT_EQ(read_file(history_folder() / (hex16(sig) + ".json")), "another snapshot\n");
    // The search has to compare content at each taken name: the plain name differs, "-1" matches,
    // and no "-2" is made.
    EXPECT_EQ(commit_live("autocap", 3), sig);
    EXPECT_EQ(history_files().size(), 2u) << "the equal file under the suffix is found again";
}

TEST_F(OverlayCaptureHistory, AddendumLinesCarryTheSnapshotOrItsImmutableCopy) {
    overlay_capture_configure_history(1, nullptr, "GAME 1");
    // The append has to end this line first; otherwise the new record would run on from it and
    // neither could be parsed.
    dir.write("overlay_captures.addendum.jsonl", "an older line without its end");
    // Nothing has been executed yet, so this is a snapshot without captures. It is committed like
    // any other, with a signature that is not 0.
    const uint64_t empty = commit_live("shutdown-or-manual", 1);
    ASSERT_EQ(empty, fnv64("[\n\n]\n"));
    const std::string session = overlay_capture_session_id();
    // The space in "GAME 1" becomes an underscore in the record.
    EXPECT_EQ(addendum_text(), "an older line without its end\n"
                               "{\"schema\":\"vessik overlay capture addendum v1\",\"game\":\"GAME_1\",\"session\":\"" +
                                   session + "\",\"sequence\":1,\"reason\":\"shutdown-or-manual\",\"fnv64\":\"" +
                                   hex16(empty) + "\",\"captures\":[]}\n");

    // Version 1: the snapshot made compact, the spaces inside its strings kept.
    mark_executed(0x50000);
    const uint64_t sig = commit_live("autocap", 2);
    const std::string line = lines_of(addendum_text()).back();
    // Checked as raw text, because parsing would hide whether the layout spaces are gone and those
    // within the schema string are kept.
    EXPECT_NE(line.find("\"schema\":\"vessik overlay capture v3\",\"load_addr\":\"0x80050000\",\"size\":4100,"),
              std::string::npos);
    EXPECT_EQ(json::parse(line)["captures"], json::parse(read_file(history_folder() / (hex16(sig) + ".json"))));

    // Version 2: the immutable copy's path, escaped.
    const fs::path persist = dir / "per\"sist\\dir\x01";
    // The folder's name holds a quote, a backslash and a control byte, the characters JSON has to
    // escape. On POSIX systems all three are allowed in a file name.
    fs::create_directories(persist);
    overlay_capture_configure_history(1, persist.c_str(), "GAME");
    mark_executed(0x50004);
    const uint64_t v2 = commit_live("preserve-outgoing", 3);
    // The copy's name is made of the game, the session, a four-digit number and the signature. The
    // number is 0001 again in the last part of this test, after history has been configured anew.
    const std::string copy = (persist / ("GAME_" + std::string(overlay_capture_session_id()) + "_0001_" + hex16(v2) +
                                         ".json")).string();
    const std::string last = lines_of(addendum_text()).back();
    EXPECT_NE(last.find("\"reason\":\"preserve-outgoing\",\"fnv64\":\"" + hex16(v2) + "\",\"snapshot\":\""),
              std::string::npos);
    // Looks at the written escapes themselves; the parse below then shows that they lead back to
    // the real path.
    EXPECT_NE(last.find("per\\\"sist\\\\dir\\u0001/GAME_"), std::string::npos) << last;
    const json parsed = json::parse(last);
    EXPECT_EQ(parsed["schema"], "vessik overlay capture addendum v2");
    EXPECT_EQ(parsed["snapshot"], copy);
    EXPECT_EQ(read_file(copy), read_file(history_folder() / (hex16(v2) + ".json")));

    // A copy that cannot be made falls back to version 1.
    overlay_capture_configure_history(1, (dir / "missing").c_str(), "GAME");
    // The folder "missing" is not created by the commit, so the copy fails while the history file
    // and the addendum line still go through.
    mark_executed(0x50008);
    testing::internal::CaptureStderr();
    const uint64_t v1 = commit_live("autocap", 4);
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole of standard error is compared, so a failed copy may print this one line and
    // nothing else.
    EXPECT_EQ(err, "vessik: failed to persist overlay capture snapshot " + (dir / "missing").string() + "/GAME_" +
                       overlay_capture_session_id() + "_0001_" + hex16(v1) + ".json\n");
    EXPECT_EQ(json::parse(lines_of(addendum_text()).back())["schema"], "vessik overlay capture addendum v1");
    EXPECT_TRUE(leftover_temps().empty());
}

TEST_F(OverlayCaptureHistory, AnOlderOrAPreserveSnapshotKeepsTheLatestFile) {
    mark_executed(0x60000);
    ASSERT_NE(commit_live("autocap", 10), 0u);
    const std::string newest = read_file(latest());
    mark_executed(0x60004);
    // Sequence 9 comes after 10 was committed. Replacing the latest file here would put older
    // evidence over newer.
    ASSERT_NE(commit_live("preserve-outgoing", 9), 0u) << "an older snapshot still goes into the history";
    EXPECT_EQ(read_file(latest()), newest);
    EXPECT_EQ(history_files().size(), 2u);

    overlay_autocapture_watch(+[] {});  // a replay observer: only automatic snapshots replace the latest
    mark_executed(0x60008);
    // Sequence 11 is newer than the latest file's 10, so it is the reason string alone that keeps
    // the file as it is.
    ASSERT_NE(commit_live("preserve-sync-fallback", 11), 0u);
    EXPECT_EQ(read_file(latest()), newest);
    // No word was marked since the last commit, so the content is already in the history; the
    // latest file is replaced even so.
    ASSERT_NE(commit_live("autocap", 12), 0u);
    EXPECT_NE(read_file(latest()), newest);
    overlay_autocapture_watch(nullptr);
    mark_executed(0x6000C);
    ASSERT_NE(commit_live("preserve-outgoing", 13), 0u);
    // Hashing the latest file gives the name of its history copy, and both must hold the same
    // bytes.
    EXPECT_EQ(read_file(latest()), read_file(history_folder() / (hex16(fnv64(read_file(latest()))) + ".json")));
    EXPECT_TRUE(leftover_temps().empty());
}

// What a failing step leaves: the result, the line on standard error and the files in place.
enum Outcome {
    kUnharmed,     // a read-only close or a folder sync: nothing changes
    kNotWritten,   // the snapshot file itself: result 0, nothing changed
    kNoHistory,    // the history copy: result 0, the latest file replaced, no addendum line
    kNoLatest,     // the latest file: committed all the same
    kNoPersist,    // the immutable copy: a version 1 line instead
    kNoAppend,     // the addendum: committed all the same
    kAppendUnsure, // the addendum line is written but maybe not on disk: reported all the same
};

// `text` is the description the store gives for the failed step; null means that the test does not
// check a description for it.
struct Stage {
    PlatformFileOp op;
    const char* text;
    Outcome outcome;
};

// One row for each file step of a full commit, in the order the steps run: write the temp file,
// sign it, copy it to the history, replace the latest file, make the immutable copy, append the
// line. The row number is the step to fail, so a step added, removed or moved in the commit has to
// be changed here too. A step may be harmless in one place and fatal in another: closing the temp
// file after writing ends the commit, closing it after reading does not.
const Stage kStages[] = {
    {PLATFORM_FILE_OPEN, "create the snapshot temp file", kNotWritten},
    {PLATFORM_FILE_WRITE, "write the snapshot temp file", kNotWritten},
    {PLATFORM_FILE_SYNC, "flush the snapshot temp file", kNotWritten},
    {PLATFORM_FILE_CLOSE, "close the snapshot temp file", kNotWritten},
    {PLATFORM_FILE_OPEN, "read the snapshot to sign it", kNotWritten},
    {PLATFORM_FILE_READ, "read the snapshot to sign it", kNotWritten},
    {PLATFORM_FILE_READ, "read the snapshot to sign it", kNotWritten},
    {PLATFORM_FILE_CLOSE, nullptr, kUnharmed},
    {PLATFORM_FILE_OPEN, "open the snapshot to copy it", kNoHistory},
    {PLATFORM_FILE_OPEN, "create the history temp file", kNoHistory},
    {PLATFORM_FILE_READ, "read the snapshot to copy it", kNoHistory},
    {PLATFORM_FILE_WRITE, "write the history temp file", kNoHistory},
    {PLATFORM_FILE_READ, "read the snapshot to copy it", kNoHistory},
    {PLATFORM_FILE_SYNC, "flush the history temp file", kNoHistory},
    {PLATFORM_FILE_CLOSE, "close the history temp file", kNoHistory},
    {PLATFORM_FILE_CLOSE, nullptr, kUnharmed},
    {PLATFORM_FILE_RENAME, "rename the history temp file into place", kNoHistory},
    {PLATFORM_FILE_SYNC, nullptr, kUnharmed},
    {PLATFORM_FILE_RENAME, "replace the latest file", kNoLatest},
    {PLATFORM_FILE_SYNC, nullptr, kUnharmed},
    {PLATFORM_FILE_OPEN, nullptr, kNoPersist},
    {PLATFORM_FILE_OPEN, nullptr, kNoPersist},
    {PLATFORM_FILE_READ, nullptr, kNoPersist},
    {PLATFORM_FILE_WRITE, nullptr, kNoPersist},
    {PLATFORM_FILE_READ, nullptr, kNoPersist},
    {PLATFORM_FILE_SYNC, nullptr, kNoPersist},
    {PLATFORM_FILE_CLOSE, nullptr, kNoPersist},
    {PLATFORM_FILE_CLOSE, nullptr, kUnharmed},
    {PLATFORM_FILE_RENAME, nullptr, kNoPersist},
    {PLATFORM_FILE_SYNC, nullptr, kUnharmed},
    {PLATFORM_FILE_OPEN, nullptr, kNoAppend},
    {PLATFORM_FILE_READ, nullptr, kNoAppend},
    {PLATFORM_FILE_WRITE, nullptr, kNoAppend},
    {PLATFORM_FILE_SYNC, nullptr, kAppendUnsure},
    {PLATFORM_FILE_CLOSE, nullptr, kAppendUnsure},
};

TEST_F(OverlayCaptureHistory, EveryCommitStepFailsInTurn) {
    mark_executed(0x70000);
    mark_dispatched(0x70000, 1);
    const size_t count = sizeof kStages / sizeof kStages[0];
    // A fresh store per run, with history and an immutable copy folder; `fail_at` < 0 fails nothing.
    auto run = [&](int fail_at, std::vector<PlatformFileOp>* ops, std::string* err) -> uint64_t {
        // The clean run with -1 uses "run0", and failing step 0 uses "run1", so no run finds files
        // left by another.
        const fs::path folder = dir / ("run" + std::to_string(fail_at + 1));
        fs::create_directories(folder / "persist");
        // Forgets the state of the previous run before the path is set; the store would otherwise
        // carry its history from one run into the next.
        overlay_capture_reset_for_test();
        overlay_capture_set_path((folder / "overlay_captures.json").c_str());
        // Keeps whatever the configuration prints out of the test's output.
        testing::internal::CaptureStdout();
        overlay_capture_configure_history(1, (folder / "persist").c_str(), "G");
        testing::internal::GetCapturedStdout();
        int seen = 0;
        // Installed after the configuration, so that step 0 is the first file step of the commit
        // itself.
        FileFaults faults([&](PlatformFileOp op) {
            if (ops) ops->push_back(op);
            // Exactly one step fails and the later ones succeed. With `fail_at` at -1 the counter,
            // which starts at 0, does not match.
            return seen++ == fail_at ? EIO : 0;
        });
        testing::internal::CaptureStderr();
        const uint64_t sig = commit_live("autocap", 1);
        *err = testing::internal::GetCapturedStderr();
        return sig;
    };
    std::vector<PlatformFileOp> ops;
    std::string err;
    const uint64_t sig = run(-1, &ops, &err);
    ASSERT_NE(sig, 0u);
    EXPECT_EQ(err, "");
    // Fatal on a difference, because the loop below reads both lists by the same index.
    ASSERT_EQ(ops.size(), count) << "the steps of a commit";
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(ops[i], kStages[i].op) << "step " << i;

    for (size_t i = 0; i < count; ++i) {
        const Stage& s = kStages[i];
        // RAM and the maps stay the same between runs, so each run that commits must return the
        // signature of the clean one.
        const uint64_t got = run(int(i), nullptr, &err);
        const fs::path folder = dir / ("run" + std::to_string(i + 1));
        // Only a failure up to the history copy makes the commit return 0. Once that copy is in
        // place the evidence is kept, and later failures are reported without changing the result.
        const bool committed = s.outcome != kNotWritten && s.outcome != kNoHistory;
        EXPECT_EQ(got, committed ? sig : 0u) << "step " << i;
        if (s.text) {
            // EIO is 5 on Linux, and the text in brackets is its system message. Standard error
            // shows the failure in square brackets, while overlay_capture_last_failure gives it
            // without them.
            const std::string failure = std::string(s.text) + ": errno 5 (Input/output error)";
            EXPECT_NE(err.find("[" + failure + "]"), std::string::npos) << "step " << i << ": " << err;
            char last[200];
            overlay_capture_last_failure(last, sizeof last);
            EXPECT_EQ(last, failure) << "step " << i;
        }
        // A harmless step has no message, and standard error must then stay empty.
        const char* message = s.outcome == kNotWritten  ? "vessik: ERROR: overlay capture snapshot could not be written: "
                              : s.outcome == kNoHistory ? "vessik: ERROR: additive capture history write failed: "
                              : s.outcome == kNoLatest  ? "vessik: ERROR: latest capture write failed: "
                              : s.outcome == kNoPersist ? "vessik: failed to persist overlay capture snapshot "
                              : s.outcome == kNoAppend || s.outcome == kAppendUnsure
                                  ? "vessik: failed to append overlay capture history "
                                  : nullptr;
        if (message) {
            // rfind from position 0 can match only at the start, so the message has to come first.
            EXPECT_EQ(err.rfind(message, 0), 0u) << "step " << i << ": " << err;
        } else {
            EXPECT_EQ(err, "") << "step " << i;
        }
        const bool has_latest = fs::exists(folder / "overlay_captures.json");
        // A failed history copy still lets the latest file be replaced, so that outcome is not
        // excluded here.
        EXPECT_EQ(has_latest, s.outcome != kNotWritten && s.outcome != kNoLatest) << "step " << i;
        EXPECT_EQ(fs::exists(folder / "overlay_captures.json.d" / (hex16(sig) + ".json")),
                  s.outcome != kNotWritten && s.outcome != kNoHistory)
            << "step " << i;
        // A run that ends before the append has no addendum file, and its text is then expected to
        // hold no lines.
        const std::vector<std::string> lines = lines_of(read_file(folder / "overlay_captures.addendum.jsonl"));
        // A failed flush or close of the addendum still leaves its line in the file, so
        // kAppendUnsure counts as 1.
        EXPECT_EQ(lines.size(), committed && s.outcome != kNoAppend ? 1u : 0u) << "step " << i;
        if (!lines.empty()) {
            EXPECT_EQ(json::parse(lines[0])["schema"], s.outcome == kNoPersist ? "vessik overlay capture addendum v1"
                                                                               : "vessik overlay capture addendum v2")
                << "step " << i;
        }
    }
    // Searches the folders of all the runs at once, so a temp file left behind by any failed step
    // shows up here.
    EXPECT_TRUE(leftover_temps().empty());
}

}  // namespace
