// replay_fixtures.cpp — see replay_fixtures.h.
#include "tests/state/replay_fixtures.h"

#include <cstdio>
#include <cstring>

#include "vessik_byte_order.h"

namespace replay_fixtures {

namespace {

// Moves replay records between memory and the real writer and reader, which both work on a FILE*,
// by way of temporary files. sample() fills a RecordParts, record() lends it to the writer as raw
// pointers, and write() collects the bytes that come out; read() sends bytes the other way.
// split() and join() bypass both and work on the byte layout itself, so that an entry can be
// changed and its lengths recomputed.
std::FILE* memory_file(const Bytes& bytes) {
    std::FILE* f = std::tmpfile();
    if (f && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (f) std::rewind(f);
    return f;
}

Bytes whole(std::FILE* f) {
    Bytes out;
    std::rewind(f);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

const char* text_or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

// The result borrows from this object: its pointers go into the member vectors and strings, so the
// parts must outlive it and stay unchanged while it is in use. Empty optional parts become null.
ReplayFileRecord RecordParts::record() const {
    ReplayFileRecord r{};
    r.identity = &identity;
    r.frames = frames.data();
    r.frame_count = uint32_t(frames.size());
    r.end_checkpoint = &end;
    r.anchor = anchor.empty() ? nullptr : anchor.data();
    r.anchor_length = uint32_t(anchor.size());
    r.power_on = power_on ? 1 : 0;
    r.cards = cards.empty() ? nullptr : cards.data();
    r.card_mask = card_mask;
    r.settings = text_or_null(settings);
    r.digests = digests.data();
    r.digest_count = uint32_t(digests.size());
    r.thumbnail = thumbnail.empty() ? nullptr : thumbnail.data();
    r.thumbnail_width = thumb_w;
    r.thumbnail_height = thumb_h;
    r.name = text_or_null(name);
    r.product = text_or_null(product);
    r.code_set = text_or_null(code_set);
    r.code_log = text_or_null(code_log);
    return r;
}

ReplayIdentity sample_identity() {
    ReplayIdentity id{};
    std::strcpy(id.build, "0123456789abcdef0123456789abcdef01234567");
    std::strcpy(id.serial, "SLUS-00001");
    std::strcpy(id.bios, "vesbios");
    std::strcpy(id.boot_mode, "hle");
    id.disc_digest_kind = 2;
    for (int i = 0; i < 32; ++i) id.disc_digest[i] = uint8_t(i * 7);
    return id;
}

RecordParts sample(uint32_t frames) {
    RecordParts p;
    p.identity = sample_identity();
    p.frames.assign(frames, ReplayFrameInput{0xFFFF, 0x80808080u});
    p.end.frame = frames;
    p.end.cycle = 123456789ull;
    for (int i = 0; i < 32; ++i) p.end.ram_sha256[i] = uint8_t(0xA0 + i);
    for (size_t i = 0; i < kReplayCheckpointPages; ++i) p.end.page_hash[i] = 0x1000 + i;
    p.card_mask = 3;
    p.cards.assign(2 * kReplayCardBytes, 0);
    p.cards[0] = 'M';
    p.cards[kReplayCardBytes] = 'C';
    p.settings = "cd_speed=1\nmods=none\n";
    p.product = "exe_sha256=ab\nplatform=linux-x64\n";
    p.code_set = "count=0\ndigest=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n";
    p.code_log = "0 A -\n0 K -\n";
    p.digests = {{0, 1, 2, 3, 4}};
    // With no frames the end is frame 0, which already has its digest, so a second one is added
    // only from one frame up.
    if (frames >= 1) p.digests.push_back({frames, 5, 6, 7, 8});
    return p;
}

Bytes write(const RecordParts& parts, std::string* error) {
    std::FILE* f = std::tmpfile();
    const ReplayFileRecord r = parts.record();
    const char* bad = replay_file_write(f, &r);
    if (error) *error = bad ? bad : "";
    Bytes out = bad ? Bytes() : whole(f);
    std::fclose(f);
    return out;
}

const char* read(const Bytes& bytes, ReplayFileInfo* info, std::vector<ReplayStep>* steps, uint32_t capacity) {
    std::FILE* f = memory_file(bytes);
    // At least one element gives the reader a real pointer even at capacity 0; it is still told
    // the true capacity.
    steps->assign(capacity ? capacity : 1, ReplayStep{});
    const char* bad = replay_file_read(f, info, steps->data(), capacity);
    std::fclose(f);
    return bad;
}

Parsed split(const Bytes& file) {
    Parsed p{};
    auto le = [&](size_t at) { return vessik_le32(&file[at]); };
    p.frames = le(16);
    const uint32_t ext = le(24);
    size_t at = 28;
    while (at < 28 + ext) {
        Entry e{le(at), {}};
        const uint32_t n = le(at + 4);
        e.payload.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + n));
        p.entries.push_back(e);
        // Steps over tag, length, payload and the padding to a multiple of four: n = 5 gives 8 + 5
        // + 3 = 16, n = 8 gives 16 with no padding.
        at += 8 + n + ((4 - (n & 3)) & 3);
    }
    p.records.assign(file.begin() + long(28 + ext), file.end());
    return p;
}

Bytes Parsed::join() const {
    Bytes body;
    for (const Entry& e : entries) {
        vessik_append_le32(body, e.tag);
        // The stored length leaves out the padding, so split() gets the exact payload back.
        vessik_append_le32(body, uint32_t(e.payload.size()));
        body.insert(body.end(), e.payload.begin(), e.payload.end());
        while (body.size() & 3) body.push_back(0);
    }
    Bytes out = {'V', 'S', 'S', 'K', 'T', 'I', '3', 0};
    // Of the header words Parsed keeps just the frame count; the body length is recomputed and the
    // rest are constants. Eight bytes and five words make the 28 bytes that split() skips.
    vessik_append_le32(out, 3);
    vessik_append_le32(out, 12);
    vessik_append_le32(out, frames);
    vessik_append_le32(out, 0);
    vessik_append_le32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

}  // namespace replay_fixtures
