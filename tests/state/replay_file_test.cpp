// The replay file: what the writer writes reads back whole; the writer refuses a bad record before
// writing; every reader check gives its own message and leaves the caller's record untouched; equal
// records fold into one step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/state/replay_file.h"
#include "tests/state/replay_fixtures.h"
#include "vessik_byte_order.h"

namespace {

using namespace replay_fixtures;

// Lays the words out low byte first, as the file stores them: u32s({5, 1}) gives 05 00 00 00 01 00
// 00 00.
Bytes u32s(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

// Gives the first entry with the tag, or null when there is none. The pointer leads into
// p.entries, so it holds only until an entry is added or removed; the cases below dereference it
// at once and rely on the sample having that tag.
Entry* find(Parsed& p, uint32_t tag) {
    for (Entry& e : p.entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

// Writes one power-on replay with both cards, then one that starts from an anchor, and compares
// what the reader reports, and the bytes at its offsets, with the parts that went in.
TEST(ReplayFile, EveryEntryReadsBackWhatWasWritten) {
    RecordParts parts = sample(5);
    // Frame 2 gets input unlike its neighbours, so the five frames fold into runs of 2, 1 and 2
    // (frames 0-1, 2, 3-4), which the step checks below expect.
    parts.frames[2] = ReplayFrameInput{0xFFF7, 0x11223344u};
    parts.thumbnail = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u, 0xFF000006u};
    parts.thumb_w = 3;
    parts.thumb_h = 2;
    parts.name = "r\xC3\xA9play";  // UTF-8 in a name is allowed
    std::string error;
    const Bytes file = write(parts, &error);
    ASSERT_EQ(error, "");

    ReplayFileInfo info{};
    std::vector<ReplayStep> steps;
    // A null result means the file was read; otherwise it is the message, which the failed
    // assertion prints.
    ASSERT_EQ(read(file, &info, &steps), nullptr);
    EXPECT_EQ(info.frame_count, 5u);
    // Has to stop the test on a mismatch, since steps[0] to steps[2] are indexed next.
    ASSERT_EQ(info.step_count, 3u);
    // The steps are packed: their fields are compared as copies (a reference may be misaligned).
    EXPECT_EQ(uint32_t{steps[0].run}, 2u);
    EXPECT_EQ(uint32_t{steps[1].run}, 1u);
    EXPECT_EQ(uint16_t{steps[1].buttons}, 0xFFF7);
    EXPECT_EQ(uint32_t{steps[1].sticks}, 0x11223344u);
    EXPECT_EQ(uint32_t{steps[2].run}, 2u);
    EXPECT_STREQ(info.build, parts.identity.build);
    EXPECT_STREQ(info.serial, "SLUS-00001");
    EXPECT_STREQ(info.bios, "vesbios");
    EXPECT_STREQ(info.boot_mode, "hle");
    EXPECT_EQ(info.disc_digest_kind, 2u);
    EXPECT_EQ(std::memcmp(info.disc_digest, parts.identity.disc_digest, 32), 0);
    EXPECT_EQ(info.end.frame, 5u);
    EXPECT_EQ(info.end.cycle, 123456789ull);
    // Compares the whole checkpoint byte for byte, so fields not named above are covered too.
    EXPECT_EQ(std::memcmp(&info.end, &parts.end, sizeof info.end), 0);
    EXPECT_STREQ(info.settings, parts.settings.c_str());
    EXPECT_STREQ(info.product, parts.product.c_str());
    EXPECT_STREQ(info.code_set, parts.code_set.c_str());
    EXPECT_STREQ(info.name, parts.name.c_str());
    EXPECT_EQ(info.power_on, 1u);
    EXPECT_EQ(info.anchor_present, 0u);
    // The located payloads are where the offsets say.
    EXPECT_EQ(info.card_mask, 3u);
    // With mask 3 the two card images lie back to back, so the second begins kReplayCardBytes
    // after the first.
    EXPECT_EQ(file[info.cards_offset], 'M');
    EXPECT_EQ(file[info.cards_offset + kReplayCardBytes], 'C');
    ASSERT_EQ(info.digest_count, 2u);
    // Digest records are 20 bytes, so +20 reaches the second one: its first word is frame 5, and
    // the word 16 bytes further on, its last, is 8.
    EXPECT_EQ(vessik_le32(&file[info.digest_offset + 20]), 5u);
    EXPECT_EQ(vessik_le32(&file[info.digest_offset + 20 + 16]), 8u);
    EXPECT_EQ(info.thumbnail_width, 3u);
    EXPECT_EQ(info.thumbnail_height, 2u);
    // The thumbnail is 3 x 2 pixels of 4 bytes, so the last pixel has index 5 and starts 20 bytes
    // in.
    EXPECT_EQ(vessik_le32(&file[info.thumbnail_offset + 4 * 5]), 0xFF000006u);
    // The log is located by offset and length, so the string is built from both instead of relying
    // on a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[info.code_log_offset]), info.code_log_length),
              parts.code_log);

    // An anchored replay with only card 2.
    RecordParts anchored = sample(1);
    // Power-on must be switched off here, because the writer takes exactly one of the two starts.
    anchored.power_on = false;
    anchored.anchor = {1, 2, 3, 4, 5};
    anchored.card_mask = 2;
    // Only one card image is supplied for mask 2, so cards_offset leads straight to card 2, with
    // no gap left for card 1.
    anchored.cards.assign(kReplayCardBytes, 0x5A);
    const Bytes a = write(anchored, &error);
    ASSERT_EQ(error, "");
    // The same info and steps are filled again, so a value left over from the first file would
    // show: anchor_present has to go from 0 to 1 and power_on from 1 to 0.
    ASSERT_EQ(read(a, &info, &steps), nullptr);
    EXPECT_EQ(info.anchor_present, 1u);
    EXPECT_EQ(info.anchor_length, 5u);
    EXPECT_EQ(a[info.anchor_offset + 4], 5);
    EXPECT_EQ(info.card_mask, 2u);
    EXPECT_EQ(a[info.cards_offset], 0x5A);
    EXPECT_EQ(info.power_on, 0u);
}

TEST(ReplayFile, TheWriterRefusesABadRecordBeforeWritingAnything) {
    struct Case {
        const char* what;
        std::function<void(RecordParts&)> change;
        const char* message;
    };
    // Each change spoils a valid five-frame record in one respect. Clearing the frames also moves
    // END to 0, so that END still agrees with the frame count and only the count is at fault.
    // Digest frames must rise strictly, which 3, 3 does not, and may not pass END, which 6 does
    // when END is 5.
    const Case cases[] = {
        {"no frames", [](RecordParts& p) { p.frames.clear(); p.end.frame = 0; }, "frame count"},
        {"END elsewhere", [](RecordParts& p) { p.end.frame = 3; }, "END checkpoint frame"},
        {"both starts", [](RecordParts& p) { p.anchor = {1}; }, "replay needs exactly one of an anchor and a power-on start"},
        {"no start", [](RecordParts& p) { p.power_on = false; }, "replay needs exactly one of an anchor and a power-on start"},
        {"card mask", [](RecordParts& p) { p.card_mask = 4; }, "replay cards"},
        {"settings byte", [](RecordParts& p) { p.settings = "a=\t1\n"; }, "replay settings"},
        {"product length", [](RecordParts& p) { p.product.assign(1025, 'x'); }, "replay product"},
        {"name byte", [](RecordParts& p) { p.name = "a\x7F"; }, "replay name"},
        {"thumbnail without pixels", [](RecordParts& p) { p.thumbnail = {1}; p.thumb_w = 0; p.thumb_h = 1; }, "replay thumbnail size"},
        {"digest order", [](RecordParts& p) { p.digests = {{3, 0, 0, 0, 0}, {3, 0, 0, 0, 0}}; }, "replay digest order"},
        {"digest past end", [](RecordParts& p) { p.digests = {{6, 0, 0, 0, 0}}; }, "replay digest order"},
        {"empty serial", [](RecordParts& p) { p.identity.serial[0] = 0; }, "identity text"},
        {"short build", [](RecordParts& p) { p.identity.build[39] = 0; }, "build length"},
    };
    for (const Case& c : cases) {
        // A fresh sample for each case keeps one change from leaking into the next.
        RecordParts parts = sample(5);
        c.change(parts);
        std::FILE* f = std::tmpfile();
        const ReplayFileRecord r = parts.record();
        const char* bad = replay_file_write(f, &r);
        // A null result, meaning the record was accepted, is turned into an empty string, which
        // matches none of the expected messages and so fails the case.
        EXPECT_STREQ(bad ? bad : "", c.message) << c.what;
        // The temporary file starts at position 0, and bytes written to it would have moved the
        // position.
        EXPECT_EQ(std::ftell(f), 0) << c.what << ": nothing may be written";
        std::fclose(f);
    }
}

TEST(ReplayFile, EachReaderCheckHasItsMessageAndLeavesTheRecordAlone) {
    const Bytes good = write(sample(5));
    // The cases index into these bytes and take end() - 1, which an empty file would not allow.
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;  // null: the file is read
    };
    // Turns an edit of the parsed entries into a maker of file bytes. `change` is captured by
    // value because the returned lambda outlives this call. Faults in the framing itself are made
    // by editing raw bytes instead.
    auto mutated = [&](std::function<void(Parsed&)> change) {
        return [good, change] {
            Parsed p = split(good);
            change(p);
            return p.join();
        };
    };
    // A null message means the file must still be read. An unknown tag with the top bit set is
    // skipped (0x80000306), one without it is refused (0x304), and 0x80000106 is refused despite
    // the bit because it falls among the identity tags. Retagging an entry as 0x80000399 therefore
    // hides it from the reader while the others stay in place.
    const Case cases[] = {
        {"as written", [&] { return good; }, nullptr},
        {"one byte short", [&] { return Bytes(good.begin(), good.end() - 1); }, "file size"},
        {"one byte more", [&] { Bytes b = good; b.push_back(0); return b; }, "file size"},
        {"not a replay", [&] { Bytes b = good; b[6] = '2'; return b; }, "not a replay file"},
        {"short header", [&] { return Bytes(good.begin(), good.begin() + 20); }, "short header"},
        {"padding byte", [&] { Bytes b = good; const Parsed p = split(good);
             // The settings text of 21 bytes has 3 padding bytes after it.
             size_t at = 28;
             // Walks the entries from the end of the 28-byte header, keeping `at` on the start of
             // the current one.
             for (const Entry& e : p.entries) {
                 const size_t n = e.payload.size();
                 // Tag and length take 8 bytes; with n = 21 the padding sits at n to n + 2, so
                 // this sets its last byte.
                 if (e.tag == 0x302) { b[at + 8 + n + 2] = 1; break; }
                 // Padding rounds the payload up to a multiple of 4: n = 21 adds 3, and the outer
                 // mask turns the 4 that n = 24 would give into 0.
                 at += 8 + n + ((4 - (n & 3)) & 3);
             }
             return b; }, "extension padding"},
        {"unknown optional tag skipped", mutated([](Parsed& p) { p.entries.insert(p.entries.begin() + 2, Entry{0x80000306, {9, 9, 9}}); }), nullptr},
        {"unknown mandatory tag", mutated([](Parsed& p) { p.entries.insert(p.entries.begin() + 2, Entry{0x304, {0, 0, 0, 0}}); }),
         "unsupported mandatory extension tag"},
        {"unknown identity tag", mutated([](Parsed& p) { p.entries.insert(p.entries.begin() + 2, Entry{0x80000106, {1}}); }),
         "unsupported identity or marker tag"},
        {"second END marker", mutated([](Parsed& p) { p.entries.push_back(*find(p, 0x80000110)); }), "marker order"},
        {"build hex", mutated([](Parsed& p) { find(p, 0x80000101)->payload[0] = 'A'; }), "build hex"},
        {"boot mode", mutated([](Parsed& p) { find(p, 0x80000105)->payload = {'h', 'l'}; }), "boot mode"},
        {"duplicate serial", mutated([](Parsed& p) { p.entries.insert(p.entries.begin(), *find(p, 0x80000102)); }),
         "duplicate identity tag"},
        {"no disc digest", mutated([](Parsed& p) { p.entries.erase(p.entries.begin() + 4); }), "partial identity"},
        {"disc digest kind", mutated([](Parsed& p) { find(p, 0x80000103)->payload[0] = 3; }), "disc digest kind"},
        {"settings with UTF-8", mutated([](Parsed& p) { find(p, 0x302)->payload = {'a', '=', 0xC3, 0xA9, '\n'}; }),
         "replay settings"},
        {"second settings", mutated([](Parsed& p) { p.entries.push_back(*find(p, 0x302)); }), "duplicate replay settings"},
        {"name with UTF-8", mutated([](Parsed& p) { p.entries.insert(p.entries.begin() + 5, Entry{0x80000305, {'a', 0xC3, 0xA9}}); }), nullptr},
        {"name with a control byte", mutated([](Parsed& p) { p.entries.insert(p.entries.begin() + 5, Entry{0x80000305, {'a', 0x09}}); }),
         "replay name byte"},
        {"digests length", mutated([](Parsed& p) { find(p, 0x303)->payload.resize(4 + 20 * 2 - 1); }), "replay digests length"},
        {"cards without power-on", mutated([](Parsed& p) { find(p, 0x306)->tag = 0x80000399; }), "replay anchor missing"},
        {"power-on without cards", mutated([](Parsed& p) { find(p, 0x307)->tag = 0x80000399; }), "replay cards missing"},
        {"power-on vblank", mutated([](Parsed& p) { find(p, 0x306)->payload = u32s({1}); }), "replay power-on vblank"},
        {"marker not END", mutated([](Parsed& p) { find(p, 0x80000110)->payload = u32s({5, 1}); }), "replay END marker missing"},
        {"checkpoint without marker", mutated([](Parsed& p) {
             Entry* m = find(p, 0x80000110);
             // The second word 3 gets past the END check that refuses 1 in the case above, so what
             // remains wrong is the frame: the marker says 4 while the checkpoint is at 5.
             m->payload = u32s({4, 3});
         }), "checkpoint without marker"},
        {"checkpoint reserved", mutated([](Parsed& p) { find(p, 0x80000111)->payload[4] = 1; }), "checkpoint reserved"},
        {"record sequence", [&] { Bytes b = good; b[b.size() - 12] = 9; return b; }, "record sequence/button/reserved"},
        {"record flag 1 allowed", [&] { Bytes b = good; b[b.size() - 2] = 1; return b; }, nullptr},
    };
    for (const Case& c : cases) {
        ReplayFileInfo info;
        // Fills the record with a known pattern, so a write by a failing read can be noticed
        // afterwards.
        std::memset(&info, 0x5C, sizeof info);
        std::vector<ReplayStep> steps;
        const char* bad = read(c.make(), &info, &steps);
        // "(read)" stands for null on both sides, since a null message is a valid expectation
        // here.
        EXPECT_STREQ(bad ? bad : "(read)", c.message ? c.message : "(read)") << c.what;
        if (bad) {
            EXPECT_EQ(info.frame_count, 0x5C5C5C5Cu) << c.what << ": the record was written on a failure";
        }
    }

    // An entry whose length runs past the extension.
    Bytes b = good;
    // The first entry starts at 28 with its 4-byte tag, so these are the low three bytes of its
    // length, which becomes at least 16,777,215.
    b[28 + 4] = 0xFF;
    b[28 + 5] = 0xFF;
    b[28 + 6] = 0xFF;
    ReplayFileInfo info{};
    std::vector<ReplayStep> steps;
    EXPECT_STREQ(read(b, &info, &steps), "extension length");
    // More runs than the steps can hold.
    RecordParts parts = sample(4);
    // Only neighbouring equal frames fold, so changing frames 1 and 3 makes four runs out of four
    // frames, one more than the capacity of 3 passed below.
    parts.frames[1].buttons = 0xFFFE;
    parts.frames[3].buttons = 0xFFFE;
    EXPECT_STREQ(read(write(parts), &info, &steps, 3), "step capacity");
}

TEST(ReplayFile, AMillionEqualFramesReadAsOneStep) {
    const Bytes file = write(sample(kReplayMaxFrames));
    // The word at 24 is the length of the extension between the 28-byte header and the records,
    // which take 12 bytes for each frame.
    ASSERT_EQ(file.size(), 28 + vessik_le32(&file[24]) + 12ull * kReplayMaxFrames);
    ReplayFileInfo info{};
    std::vector<ReplayStep> steps;
    // Room for a single step is enough, because the capacity counts runs and not frames.
    ASSERT_EQ(read(file, &info, &steps, 1), nullptr);
    EXPECT_EQ(info.step_count, 1u);
    EXPECT_EQ(uint32_t{steps[0].run}, kReplayMaxFrames);
    EXPECT_EQ(uint16_t{steps[0].buttons}, 0xFFFF);
}

// Damages one byte at a time, once in its lowest bit and once in all eight, and reads the result.
// Either outcome is accepted for a single byte; only the total of refusals is checked.
TEST(ReplayFile, EveryByteOfADamagedFileGivesAMessageOrTheFile) {
    RecordParts parts = sample(3);
    parts.power_on = false;
    // An anchored replay may go without cards, which a power-on start may not. Leaving them out
    // keeps the file short, and the loop copies the whole file twice for each of its bytes.
    parts.card_mask = 0;
    parts.cards.clear();
    parts.anchor = {1, 2, 3};
    const Bytes good = write(parts);
    ASSERT_FALSE(good.empty());
    int refused = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0xFF)}) {
            Bytes b = good;
            b[i] ^= flip;
            ReplayFileInfo info{};
            std::vector<ReplayStep> steps;
            // Three frames make at most three steps, so a capacity of 4 does not itself refuse a
            // file whose inputs were changed.
            if (read(b, &info, &steps, 4)) ++refused;
        }
    }
    // The checkpoint (4,152 of the file's bytes), the digest values, the disc digest and the anchor
    // are data; the framing, texts and records around them are checked.
    EXPECT_GT(refused, 500);
}

// The length is counted in bytes, from 1 to 96, so the two-byte UTF-8 letter is passed as 2.
// Control bytes such as 0x1F and 0x7F are refused.
TEST(ReplayFile, NameRule) {
    EXPECT_TRUE(replay_file_name_ok("a", 1));
    EXPECT_TRUE(replay_file_name_ok("\xC3\xA9", 2));
    EXPECT_FALSE(replay_file_name_ok("", 0));
    EXPECT_FALSE(replay_file_name_ok("a\x1F", 2));
    EXPECT_FALSE(replay_file_name_ok("\x7F", 1));
    // One 97-byte string serves both sides of the limit: the length argument decides, not the
    // terminator.
    const std::string long_name(97, 'n');
    EXPECT_TRUE(replay_file_name_ok(long_name.c_str(), 96));
    EXPECT_FALSE(replay_file_name_ok(long_name.c_str(), 97));
}

}  // namespace
