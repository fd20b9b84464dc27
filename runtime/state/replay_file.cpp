// replay_file.cpp — the replay file writer and reader (see replay_file.h).
//
//   1. Byte helpers and the text rules
//   2. Writer
//   3. Reader
#include "runtime/state/replay_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "vessik_byte_order.h"

namespace {

// =================================================================================================
// 1. Byte helpers and the text rules
// =================================================================================================

constexpr char kMagic[8] = {'V', 'S', 'S', 'K', 'T', 'I', '3', 0};
// The header's 28 bytes are the 8-byte magic and five 32-bit words: version, record size, frame
// count, flags and extension size. A record's 12 bytes are a frame number (4), buttons (2), sticks
// (4), the flag byte and a zero byte.
constexpr uint32_t kVersion = 3, kRecordSize = 12, kHeaderSize = 28;

// Bit 31 decides what the reader does with a tag it does not know. With the bit clear the file is
// refused; with it set the entry is skipped, except in 0x80000100 to 0x800001FF, where an unknown
// tag is refused too.
enum : uint32_t {
    kTagBuild = 0x80000101,
    kTagSerial = 0x80000102,
    kTagDisc = 0x80000103,
    kTagBios = 0x80000104,
    kTagBootMode = 0x80000105,
    kTagMarker = 0x80000110,
    kTagCheckpoint = 0x80000111,
    kTagAnchor = 0x301,
    kTagSettings = 0x302,
    kTagDigests = 0x303,
    kTagPowerOn = 0x306,
    kTagCards = 0x307,
    kTagThumbnail = 0x80000304,
    kTagName = 0x80000305,
    kTagProduct = 0x80000308,
    kTagCodeSet = 0x80000309,
    kTagCodeLog = 0x8000030A,
};
// The reader takes marker kinds 1 to 3, but the last marker in a file must be of this kind and
// stand at the last frame.
constexpr uint32_t kMarkerEnd = 3;
constexpr uint32_t kMaxMarkers = 256, kMaxCheckpoints = 256;
// Both directions use fixed byte offsets for this image, so a change to the struct needs matching
// changes in checkpoint_bytes, checkpoint_from and the 4152 in check_record.
constexpr uint32_t kCheckpointBytes = sizeof(ReplayCheckpoint);

// The outer mask turns the 4 of an already aligned length into 0: n = 8 gives 0, n = 5 gives 3.
inline uint32_t pad4(uint64_t n) { return uint32_t((4 - (n & 3)) & 3); }

size_t text_length(const char* s) { return s ? std::strlen(s) : 0; }

// The rule of the settings, product, code set and code log texts: printable ASCII or newline.
bool text_bytes_ok(const char* s, size_t n) {
    // With n = 0 the pointer is not touched, so a null text passes. The cast to uint8_t keeps
    // bytes from 0x80 up from looking negative where char is signed.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = uint8_t(s[i]);
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}
// Stricter than text_bytes_ok: a newline is refused as well.
bool identity_bytes_ok(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (uint8_t(s[i]) < 0x20 || uint8_t(s[i]) > 0x7E) return false;
    return true;
}
// Uppercase digits fail, so one digest has just one accepted spelling.
bool lower_hex(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}
// Needs a terminated string. read_identity_text provides it by reading at most 127 bytes into a
// zeroed 128-byte buffer.
bool is_boot_mode(const char* s) {
    return !std::strcmp(s, "hle") || !std::strcmp(s, "lle") || !std::strcmp(s, "hle-calls") ||
           !std::strcmp(s, "hle-boot");
}

// The checkpoint's file image.
void checkpoint_bytes(const ReplayCheckpoint& c, uint8_t* out) {
    // Clears bytes 4 to 7, the reserved word, which is not copied from the struct. Whatever the
    // holder left there, the file gets the 0 that the reader insists on.
    std::memset(out, 0, kCheckpointBytes);
    vessik_put_le32(out, c.frame);
    vessik_put_le64(out + 8, c.cycle);
    std::memcpy(out + 16, c.ram_sha256, 32);
    // Hashes go out one by one as little-endian, so the file does not depend on the host's byte
    // order. Page 511 lands at 48 + 8 * 511 = 4136 and ends the 4144 bytes.
    for (size_t i = 0; i < kReplayCheckpointPages; ++i) vessik_put_le64(out + 48 + 8 * i, c.page_hash[i]);
}
void checkpoint_from(const uint8_t* in, ReplayCheckpoint* c) {
    c->frame = vessik_le32(in);
    // Unlike the writing side, this keeps the reserved word as found, so that the reader can
    // refuse a non-zero one.
    c->reserved = vessik_le32(in + 4);
    c->cycle = vessik_le64(in + 8);
    std::memcpy(c->ram_sha256, in + 16, 32);
    for (size_t i = 0; i < kReplayCheckpointPages; ++i) c->page_hash[i] = vessik_le64(in + 48 + 8 * i);
}

// =================================================================================================
// 2. Writer
// =================================================================================================

class Writer {
public:
    // Each constructor sets one target and leaves the other null; bytes() picks the vector when
    // there is one and the stream otherwise.
    explicit Writer(std::FILE* f) : f_(f) {}
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    bool bytes(const void* p, size_t n) {
        // Returning early lets callers pass a null pointer with length 0, as the power-on entry
        // does, and covers entries that need no padding.
        if (n == 0) return true;
        if (out_) {
            const auto* b = static_cast<const uint8_t*>(p);
            out_->insert(out_->end(), b, b + n);
            return true;
        }
        return std::fwrite(p, 1, n, f_) == n;
    }
    // Concerns a stream alone. A vector target reports trouble by throwing std::bad_alloc, which
    // replay_file_write_bytes turns into a message.
    bool failed() const { return f_ && std::ferror(f_); }
    bool u32(uint32_t v) {
        uint8_t b[4];
        vessik_put_le32(b, v);
        return bytes(b, 4);
    }
    bool pad(uint64_t n) {
        static const uint8_t zero[4] = {};
        return bytes(zero, pad4(n));
    }
    // 8-byte head, payload, zero padding to 4.
    bool put_entry(uint32_t tag, const void* payload, uint32_t length) {
        // The stored length leaves out the padding; the reader works the padding out again with
        // pad4. The chain stops at the first write that fails.
        return u32(tag) && u32(length) && bytes(payload, length) && pad(length);
    }
    // 8-byte head counting the value word, the value, the data, padding.
    bool put_entry32(uint32_t tag, uint32_t value, const void* data, uint32_t length) {
        // The value word counts towards the stored length, so an entry without data has length 4.
        // It does not alter the padding, which is why pad() can take the data length alone.
        return u32(tag) && u32(length + 4) && u32(value) && bytes(data, length) && pad(length);
    }

private:
    std::FILE* f_ = nullptr;
    std::vector<uint8_t>* out_ = nullptr;
};

// Whole size in the file of an entry with this payload: 40 bytes give 48, 5 bytes give 8 + 5 + 3 =
// 16. The 64-bit sum cannot wrap for a 32-bit payload length.
uint64_t entry_size(uint64_t payload) { return 8 + payload + pad4(payload); }

// Validates the record and adds up the exact extension size, which the header needs before any
// entry is written. Each term must match an entry in write_record under the same condition;
// otherwise the reader's file size test fails.
const char* check_record(const ReplayFileRecord* r, uint64_t* extension) {
    if (!r->identity || !r->frames || !r->end_checkpoint) return "missing replay parts";
    if (r->frame_count < 1 || r->frame_count > kReplayMaxFrames) return "frame count";
    if (r->end_checkpoint->frame != r->frame_count) return "END checkpoint frame";
    const bool anchored = r->anchor != nullptr;
    // Both sides are equal when the record has both starts or neither. An anchor with power_on 0
    // compares true with false and passes.
    if (anchored == (r->power_on != 0)) return "replay needs exactly one of an anchor and a power-on start";
    if (anchored && r->anchor_length == 0) return "replay anchor length";
    // The mask has two card bits, so 3 means both cards. Mask 0 is valid and needs no image
    // pointer.
    if (r->card_mask > 3 || (r->card_mask && !r->cards)) return "replay cards";
    const size_t settings = text_length(r->settings), product = text_length(r->product);
    const size_t code_set = text_length(r->code_set), code_log = text_length(r->code_log);
    const size_t name = text_length(r->name);
    if (settings > kReplayMaxSettings || !text_bytes_ok(r->settings, settings)) return "replay settings";
    if (product > kReplayMaxProduct || !text_bytes_ok(r->product, product)) return "replay product";
    if (code_set > kReplayMaxCodeSet || !text_bytes_ok(r->code_set, code_set)) return "replay code set";
    if (code_log > kReplayMaxCodeLog || !text_bytes_ok(r->code_log, code_log)) return "replay code log";
    // The length is cut to one above the limit before it is narrowed to 32 bits, so a huge length
    // cannot wrap to a small one that would pass.
    if (name && !replay_file_name_ok(r->name, uint32_t(name > kReplayMaxName ? kReplayMaxName + 1 : name)))
        return "replay name";
    // 65536 pixels of 4 bytes plus the size word make 262148 bytes, the largest thumbnail entry
    // the reader takes.
    const uint64_t pixels = uint64_t(r->thumbnail_width) * r->thumbnail_height;
    // A thumbnail without pixels would make a file that no reader takes.
    if (r->thumbnail && (pixels == 0 || pixels > 65536)) return "replay thumbnail size";
    // Frames 0 to frame_count can each have one digest, hence the + 1. It is added in 64 bits so
    // that it cannot wrap.
    if (r->digest_count > uint64_t(r->frame_count) + 1 || (r->digest_count && !r->digests)) return "replay digests";
    // Frames must rise strictly, so duplicates fail; the test on i keeps the first digest from
    // looking at the one before it.
    for (uint32_t i = 0; i < r->digest_count; ++i)
        if (r->digests[i].frame > r->frame_count || (i && r->digests[i].frame <= r->digests[i - 1].frame))
            return "replay digest order";
    const ReplayIdentity& id = *r->identity;
    const char* texts[4] = {id.build, id.serial, id.bios, id.boot_mode};
    for (const char* t : texts) {
        // A bounded scan, so a text without a terminator gives a length above 127 and is refused.
        // The plain strlen calls below and in write_record rely on this having passed.
        const size_t n = strnlen(t, sizeof id.build);
        if (n == 0 || n > 127) return "identity text";
    }
    if (std::strlen(id.build) != 40) return "build length";

    uint64_t ext = 0;
    for (const char* t : texts) ext += entry_size(std::strlen(t));
    // The disc digest entry: 8 bytes of head and 36 of payload.
    ext += 44;
    if (anchored) ext += entry_size(r->anchor_length);
    const uint32_t cards = uint32_t(__builtin_popcount(r->card_mask));
    // The power-on entry: 8 bytes of head and the value word.
    if (r->power_on) ext += 12;
    // A power-on start gets a cards entry even with mask 0, since the reader refuses such a file
    // without one. Mask 3 adds 12 + 2 * 131072 = 262156 bytes.
    if (r->power_on || r->card_mask) ext += 12 + uint64_t(kReplayCardBytes) * cards;
    for (size_t n : {product, code_set, code_log, settings})
        if (n) ext += entry_size(n);
    // Head and count word, then 20 bytes per digest: three digests take 72 bytes.
    if (r->digest_count) ext += 12 + 20ull * r->digest_count;
    if (r->thumbnail) ext += 12 + 4 * pixels;
    if (name) ext += entry_size(name);
    // The END marker takes 8 + 8 bytes, the checkpoint 8 + 4144.
    ext += 16 + 4152;
    // This limit also makes the cast to the header's 32-bit size word lossless. Every term is a
    // multiple of 4, as the reader demands of the sum.
    if (ext > kReplayMaxExtension) return "extension size";
    *extension = ext;
    return nullptr;
}

// =================================================================================================
// 3. Reader
// =================================================================================================

class Reader {
public:
    explicit Reader(std::FILE* f) : f_(f) {}
    bool bytes(void* p, size_t n) { return n == 0 || std::fread(p, 1, n, f_) == n; }
    // A replay file is at most about 29 MB, so a long offset holds any position in it.
    bool skip(uint64_t n) { return n == 0 || std::fseek(f_, long(n), SEEK_CUR) == 0; }
    // Gives -1 when the stream has no position, for example a pipe; replay_file_read reports that
    // as unseekable.
    long long tell() { return (long long)std::ftell(f_); }

private:
    std::FILE* f_;
};

// The identity texts share their rules; `id` is 0 build, 1 serial, 2 BIOS, 3 boot mode.
const char* read_identity_text(Reader& in, uint32_t length, int id, char out[128]) {
    if (length < 1 || length > 127) return "identity text length";
    // Zeroed so that the text is terminated at any accepted length.
    char text[128] = {};
    if (!in.bytes(text, length)) return "short identity text";
    if (!identity_bytes_ok(text, length)) return "identity text byte";
    if (id == 0 && length != 40) return "build length";
    if (id == 0 && !lower_hex(text, length)) return "build hex";
    if (id == 3 && !is_boot_mode(text)) return "boot mode";
    // The destination is written after all checks have passed, with the zeros behind the text
    // included.
    std::memcpy(out, text, 128);
    return nullptr;
}

// A printable text entry (settings, product, code set) read into `out`.
bool read_text(Reader& in, uint32_t length, uint32_t max, char* out) {
    // `out` must have room for max + 1 bytes, because the terminator goes behind the text. A text
    // that fails the byte rule has already been stored; the caller then drops the whole local
    // record.
    if (length < 1 || length > max || !in.bytes(out, length)) return false;
    out[length] = 0;
    return text_bytes_ok(out, length);
}

}  // namespace

bool replay_file_name_ok(const char* bytes, uint32_t length) {
    if (!bytes || length < 1 || length > kReplayMaxName) return false;
    // Bytes from 0x80 up pass, so UTF-8 names are possible, but their encoding is not checked.
    for (uint32_t i = 0; i < length; ++i)
        if (uint8_t(bytes[i]) < 0x20 || uint8_t(bytes[i]) == 0x7F) return false;
    return true;
}

namespace {

// A record that fails the check produces no output at all. From then on the function returns early
// for output or memory trouble, and what was already written stays in the target.
const char* write_record(Writer& w, const ReplayFileRecord* r) {
    uint64_t extension = 0;
    if (const char* bad = check_record(r, &extension)) return bad;
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 8);
    vessik_put_le32(header + 8, kVersion);
    vessik_put_le32(header + 12, kRecordSize);
    vessik_put_le32(header + 16, r->frame_count);
    // The flags word; the reader refuses anything but 0.
    vessik_put_le32(header + 20, 0);
    vessik_put_le32(header + 24, uint32_t(extension));
    if (!w.bytes(header, sizeof header)) return "write header";

    const ReplayIdentity& id = *r->identity;
    // Byte 0 is the digest kind, bytes 1 to 3 stay zero because the reader checks them, and the
    // digest starts at byte 4.
    uint8_t disc[36] = {};
    disc[0] = uint8_t(id.disc_digest_kind);
    std::memcpy(disc + 4, id.disc_digest, 32);
    if (!w.put_entry(kTagBuild, id.build, uint32_t(std::strlen(id.build))) ||
        !w.put_entry(kTagSerial, id.serial, uint32_t(std::strlen(id.serial))) ||
        !w.put_entry(kTagBios, id.bios, uint32_t(std::strlen(id.bios))) ||
        !w.put_entry(kTagBootMode, id.boot_mode, uint32_t(std::strlen(id.boot_mode))) ||
        !w.put_entry(kTagDisc, disc, sizeof disc))
        return "write identity";
    if (r->anchor && !w.put_entry(kTagAnchor, r->anchor, r->anchor_length)) return "write replay anchor";
    if (r->power_on && !w.put_entry32(kTagPowerOn, 0, nullptr, 0)) return "write replay power-on";
    // Must stay the same condition as in check_record, which has already counted this entry in the
    // header's size.
    if ((r->power_on || r->card_mask) &&
        !w.put_entry32(kTagCards, r->card_mask, r->cards,
                       kReplayCardBytes * uint32_t(__builtin_popcount(r->card_mask))))
        return "write replay cards";
    struct Text {
        uint32_t tag;
        const char* text;
        const char* failure;
    };
    const Text texts[] = {{kTagProduct, r->product, "write replay product"},
                          {kTagCodeSet, r->code_set, "write replay code set"},
                          {kTagCodeLog, r->code_log, "write replay code log"},
                          {kTagSettings, r->settings, "write replay settings"}};
    // An empty text gets no entry, since the reader refuses these tags with length 0.
    for (const Text& t : texts)
        if (const size_t n = text_length(t.text); n && !w.put_entry(t.tag, t.text, uint32_t(n))) return t.failure;
    if (r->digest_count) {
        std::vector<uint8_t> d(20 * size_t(r->digest_count));
        for (uint32_t i = 0; i < r->digest_count; ++i) {
            const ReplayStateDigest& s = r->digests[i];
            const uint32_t words[5] = {s.frame, s.core, s.av, s.aux, s.ext};
            // Written word by word for a fixed byte order. Digest 2's `core` word (k = 1) goes to
            // byte 44.
            for (int k = 0; k < 5; ++k) vessik_put_le32(&d[20 * i + 4 * k], words[k]);
        }
        if (!w.put_entry32(kTagDigests, r->digest_count, d.data(), uint32_t(d.size()))) return "write replay digests";
    }
    if (r->thumbnail) {
        const size_t pixels = size_t(r->thumbnail_width) * r->thumbnail_height;
        std::vector<uint8_t> px(4 * pixels);
        for (size_t i = 0; i < pixels; ++i) vessik_put_le32(&px[4 * i], r->thumbnail[i]);
        // Width in the low half, height in the high half: 128 by 96 becomes 0x00600080. The reader
        // takes it apart as two 16-bit values.
        const uint32_t size_word = uint32_t(r->thumbnail_width) | (uint32_t(r->thumbnail_height) << 16);
        if (!w.put_entry32(kTagThumbnail, size_word, px.data(), uint32_t(px.size()))) return "write replay thumbnail";
    }
    if (const size_t n = text_length(r->name); n && !w.put_entry(kTagName, r->name, uint32_t(n)))
        return "write replay name";
    // The frame fills bytes 0 to 3 and the kind byte 4; the last three stay zero, which the reader
    // checks.
    uint8_t marker[8] = {};
    vessik_put_le32(marker, r->frame_count);
    marker[4] = kMarkerEnd;
    // The marker has to come before the checkpoint: the reader accepts a checkpoint just when its
    // frame equals that of the latest marker.
    if (!w.put_entry(kTagMarker, marker, sizeof marker)) return "write marker";
    uint8_t* checkpoint = static_cast<uint8_t*>(std::malloc(kCheckpointBytes));
    if (!checkpoint) return "out of memory";
    checkpoint_bytes(*r->end_checkpoint, checkpoint);
    const bool checkpoint_ok = w.put_entry(kTagCheckpoint, checkpoint, kCheckpointBytes);
    std::free(checkpoint);
    if (!checkpoint_ok) return "write checkpoint";

    // Records in blocks, so that a long run costs a few large writes.
    constexpr uint32_t kBlock = 4096;
    std::vector<uint8_t> block(size_t(kBlock) * kRecordSize);
    for (uint32_t base = 0; base < r->frame_count; base += kBlock) {
        // The last block may be short: 5000 frames are written as 4096 and then 904 records.
        const uint32_t n = std::min(kBlock, r->frame_count - base);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* rec = &block[size_t(i) * kRecordSize];
            const ReplayFrameInput& in = r->frames[base + i];
            // Frame numbers start at 1 and run on across blocks; the reader uses them to check the
            // sequence.
            vessik_put_le32(rec, base + i + 1);
            vessik_put_le16(rec + 4, in.buttons);
            vessik_put_le32(rec + 6, in.sticks);
            // All 12 bytes are set for each record, because the buffer still holds the previous
            // block. Byte 10 is the flag that the reader carries into its steps.
            rec[10] = 0;
            rec[11] = 0;
        }
        if (!w.bytes(block.data(), size_t(n) * kRecordSize)) return "write record";
    }
    if (w.failed()) return "write error";
    return nullptr;
}

}  // namespace

const char* replay_file_write(std::FILE* stream, const ReplayFileRecord* r) {
    if (!r || !stream) return "missing replay parts";
    Writer w(stream);
    return write_record(w, r);
}

const char* replay_file_write_bytes(std::vector<uint8_t>* out, const ReplayFileRecord* r) {
    if (!r || !out) return "missing replay parts";
    // Cleared before the check, so a refused record leaves an empty vector and not the old
    // contents.
    out->clear();
    // Catches a failed growth of `out` as well as of the scratch buffers in write_record, so
    // running out of memory gives a message here.
    try {
        Writer w(out);
        return write_record(w, r);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

// Works in three passes: header and exact size, then the extension entries, then the records.
// `out` is untouched on failure, but `steps` is filled during the last pass and can hold some runs
// when an error is returned.
const char* replay_file_read(std::FILE* stream, ReplayFileInfo* out, ReplayStep* steps, uint32_t capacity) {
    if (!stream || !out || !steps) return "unseekable replay";
    Reader in(stream);
    // Offsets count from here, so the replay need not begin at byte 0 of the stream, though it
    // must reach to the stream's end.
    const long long start = in.tell();
    if (start < 0) return "unseekable replay";

    uint8_t header[kHeaderSize];
    if (!in.bytes(header, sizeof header)) return "short header";
    if (std::memcmp(header, kMagic, 8) != 0 || vessik_le32(header + 8) != kVersion) return "not a replay file";
    if (vessik_le32(header + 12) != kRecordSize) return "record size";
    const uint32_t frames = vessik_le32(header + 16);
    if (frames < 1 || frames > kReplayMaxFrames) return "frame count";
    if (vessik_le32(header + 20) != 0) return "flags";
    const uint32_t extension = vessik_le32(header + 24);
    // Entries are padded to 4 bytes, so any other total cannot be a run of whole entries.
    if ((extension & 3) || extension > kReplayMaxExtension) return "extension size";
    if (std::fseek(stream, 0, SEEK_END) != 0) return "unseekable replay";
    const long long end = in.tell();
    if (end < 0 || std::fseek(stream, long(start + kHeaderSize), SEEK_SET) != 0) return "unseekable replay";
    // The size must match exactly: 100 frames with a 6000-byte extension need 28 + 6000 + 1200 =
    // 7228 bytes. With this settled, the later skips stay inside the file, which matters because
    // fseek can move past the end without failing.
    if (uint64_t(end - start) != kHeaderSize + uint64_t(extension) + uint64_t(kRecordSize) * frames)
        return "file size";
    if (extension == 0) return "replay identity missing";

    // Everything goes into a local record first: the caller's is written only when all is well.
    std::unique_ptr<ReplayFileInfo> info(new (std::nothrow) ReplayFileInfo());
    if (!info) return "out of memory";
    ReplayFileInfo& I = *info;
    I.frame_count = frames;
    // Bits 0 to 4 in that order, so 31 means that all five entries were seen.
    unsigned identity_seen = 0;  // bits: build, serial, BIOS, boot mode, disc digest
    bool anchor = false, settings = false, digests = false, power_on = false, cards = false, thumbnail = false;
    bool name = false, product = false, code_set = false, code_log = false;
    uint32_t markers = 0, checkpoints = 0, last_marker_frame = 0, last_marker_kind = 0;
    uint32_t last_checkpoint_frame = 0;
    const char* error = nullptr;

    // Extension bytes not yet consumed. The loop has to bring it to exactly 0, which leaves the
    // stream at the first record.
    uint32_t left = extension;
    while (left > 0 && !error) {
        uint8_t head[8];
        if (left < 8 || !in.bytes(head, 8)) {
            error = "short extension entry";
            break;
        }
        left -= 8;
        const uint32_t tag = vessik_le32(head), length = vessik_le32(head + 4);
        // The padding has to fit too: with 7 bytes left, a length of 5 passes the first test but
        // needs 8. The sum is made in 64 bits so that it cannot wrap.
        if (length > left || uint64_t(length) + pad4(length) > left) {
            error = "extension length";
            break;
        }
        // Taken right after the head, so this is the payload's offset from the start of the
        // replay. Entries that begin with a count, mask or size word add 4 to it.
        const long long payload = in.tell() - start;
        switch (tag) {
        case kTagBuild:
        case kTagSerial:
        case kTagBios:
        case kTagBootMode: {
            const int id = tag == kTagBuild ? 0 : tag == kTagSerial ? 1 : tag == kTagBios ? 2 : 3;
            char* const dest[4] = {I.build, I.serial, I.bios, I.boot_mode};
            if (identity_seen & (1u << id))
                error = "duplicate identity tag";
            else
                error = read_identity_text(in, length, id, dest[id]);
            // Set even after an error; that does no harm, because an error ends the loop and the
            // record is dropped.
            identity_seen |= 1u << id;
            break;
        }
        case kTagDisc: {
            uint8_t d[36];
            if (identity_seen & 16)
                error = "duplicate identity tag";
            else if (length != 36)
                error = "disc digest length";
            else if (!in.bytes(d, 36))
                error = "short extension payload";
            else if ((d[0] != 1 && d[0] != 2) || d[1] || d[2] || d[3])
                error = "disc digest kind";
            else {
                I.disc_digest_kind = d[0];
                std::memcpy(I.disc_digest, d + 4, 32);
            }
            identity_seen |= 16;
            break;
        }
        case kTagMarker: {
            // Frames must rise strictly from marker to marker. The first one has nothing to be
            // compared with, so it may stand at frame 0.
            uint8_t m[8];
            if (length != 8)
                error = "marker length";
            else if (!in.bytes(m, 8))
                error = "short extension payload";
            else if (m[4] < 1 || m[4] > 3 || m[5] || m[6] || m[7])
                error = "marker kind";
            else if (vessik_le32(m) > frames)
                error = "marker frame";
            else if (markers && vessik_le32(m) <= last_marker_frame)
                error = "marker order";
            else if (markers >= kMaxMarkers)
                error = "marker capacity";
            else {
                last_marker_frame = vessik_le32(m);
                last_marker_kind = m[4];
                ++markers;
            }
            break;
        }
        case kTagCheckpoint: {
            // The length is checked before the read because the buffer below has a fixed size.
            if (length != kCheckpointBytes) {
                error = "checkpoint length";
                break;
            }
            if (checkpoints >= kMaxCheckpoints) {
                error = "checkpoint capacity";
                break;
            }
            uint8_t c[kCheckpointBytes];
            ReplayCheckpoint cp;
            if (!in.bytes(c, sizeof c)) {
                error = "short checkpoint";
                break;
            }
            checkpoint_from(c, &cp);
            if (cp.reserved != 0)
                error = "checkpoint reserved";
            else if (cp.frame > frames)
                error = "checkpoint frame";
            else if (checkpoints && cp.frame <= last_checkpoint_frame)
                error = "checkpoint order";
            else if (!markers || cp.frame != last_marker_frame)
                error = "checkpoint without marker";
            else {
                // Each good checkpoint replaces the one before. The last one stays, and the test
                // after the loop makes sure that it belongs to the final frame.
                I.end = cp;
                last_checkpoint_frame = cp.frame;
                ++checkpoints;
            }
            break;
        }
        // The image is skipped, and just its place and size are noted, for the caller to load.
        case kTagAnchor:
            if (anchor)
                error = "duplicate replay anchor";
            else if (length < 1)
                error = "replay anchor length";
            else if (!in.skip(length))
                error = "short replay anchor";
            I.anchor_present = 1;
            I.anchor_offset = uint32_t(payload);
            I.anchor_length = length;
            anchor = true;
            break;
        case kTagSettings:
            if (settings)
                error = "duplicate replay settings";
            else if (!read_text(in, length, kReplayMaxSettings, I.settings))
                error = "replay settings";
            settings = true;
            break;
        case kTagDigests: {
            // The count word must agree with the entry length, so two digests need 44 bytes. The
            // digests themselves are skipped without being read.
            uint8_t count[4];
            if (digests)
                error = "duplicate replay digests";
            else if (length < 4 || !in.bytes(count, 4) || vessik_le32(count) > uint64_t(frames) + 1 ||
                     length != 4 + 20ull * vessik_le32(count))
                error = "replay digests length";
            else if (!in.skip(length - 4))
                error = "short replay digests";
            else {
                I.digest_count = vessik_le32(count);
                I.digest_offset = uint32_t(payload + 4);
            }
            digests = true;
            break;
        }
        case kTagPowerOn: {
            uint8_t v[4];
            if (power_on)
                error = "duplicate replay power-on";
            else if (length != 4 || !in.bytes(v, 4))
                error = "replay power-on length";
            else if (vessik_le32(v) != 0)
                error = "replay power-on vblank";
            I.power_on = 1;
            power_on = true;
            break;
        }
        case kTagCards: {
            // The length test comes first, so the mask is not read from a shorter entry. Mask 1
            // needs 4 + 131072 = 131076 bytes; mask 0 needs just the word.
            uint8_t v[4];
            if (cards)
                error = "duplicate replay cards";
            else if (length < 4 || !in.bytes(v, 4) || vessik_le32(v) > 3 ||
                     length != 4 + kReplayCardBytes * uint32_t(__builtin_popcount(vessik_le32(v))))
                error = "replay cards length";
            else if (!in.skip(length - 4))
                error = "short replay cards";
            else {
                I.card_mask = vessik_le32(v);
                I.cards_offset = uint32_t(payload + 4);
            }
            cards = true;
            break;
        }
        case kTagThumbnail: {
            uint8_t v[4];
            if (thumbnail) {
                error = "duplicate replay thumbnail";
                break;
            }
            thumbnail = true;
            if (length < 4 || length > 262148 || !in.bytes(v, 4)) {
                error = "replay thumbnail length";
                break;
            }
            // The product is made in 64 bits, so large sides cannot wrap to a matching length.
            // Together with the limit above it, this holds the image to 65536 pixels.
            const uint32_t w = vessik_le16(v), h = vessik_le16(v + 2);
            if (!w || !h || length != 4 + 4ull * w * h)
                error = "replay thumbnail length";
            else if (!in.skip(length - 4))
                error = "short replay thumbnail";
            else {
                I.thumbnail_width = w;
                I.thumbnail_height = h;
                I.thumbnail_offset = uint32_t(payload + 4);
            }
            break;
        }
        // No terminator is stored: the buffer is one byte longer than the longest name and was
        // zeroed with the record.
        case kTagName:
            if (name)
                error = "duplicate replay name";
            else if (length < 1 || length > kReplayMaxName || !in.bytes(I.name, length))
                error = "replay name length";
            else if (!replay_file_name_ok(I.name, length))
                error = "replay name byte";
            name = true;
            break;
        // A second entry and a bad text give the same message here and for the code set.
        case kTagProduct:
            if (product || !read_text(in, length, kReplayMaxProduct, I.product)) error = "replay product";
            product = true;
            break;
        case kTagCodeSet:
            if (code_set || !read_text(in, length, kReplayMaxCodeSet, I.code_set)) error = "replay code set";
            code_set = true;
            break;
        // The log can be 4 MiB, so it is located like the anchor and its text is not examined
        // here.
        case kTagCodeLog:
            if (code_log)
                error = "duplicate replay code log";
            else if (length < 1 || length > kReplayMaxCodeLog)
                error = "replay code log length";
            else if (!in.skip(length))
                error = "short replay code log";
            I.code_log_offset = uint32_t(payload);
            I.code_log_length = length;
            code_log = true;
            break;
        default:
            // As examples, an unknown 0x400 is refused, 0x80000120 is refused as part of the
            // identity and marker range, and 0x80000400 is skipped.
            if (!(tag & 0x80000000u))
                error = "unsupported mandatory extension tag";
            else if (tag >= 0x80000100u && tag <= 0x800001FFu)
                error = "unsupported identity or marker tag";
            else if (!in.skip(length))
                error = "short extension payload";
            break;
        }
        if (error) break;
        // The payload was consumed whole by every branch above; the padding must be zeros.
        const uint32_t p = pad4(length);
        // Starts as zeros, so the bytes that a shorter padding does not fill pass the test below.
        uint8_t zero[3] = {};
        if (!in.bytes(zero, p)) {
            error = "short extension entry";
            break;
        }
        if (zero[0] || zero[1] || zero[2]) {
            error = "extension padding";
            break;
        }
        // Cannot go below 0, since length and padding were compared with `left` before the payload
        // was read.
        left -= length + p;
    }
    if (!error && identity_seen != 31) error = identity_seen ? "partial identity" : "replay identity missing";
    if (error) return error;

    // Rules between entries wait until the loop is over, because most entries may come in any
    // order.
    if (anchor && power_on) return "replay has an anchor and a power-on start";
    if (!anchor && !power_on) return "replay anchor missing";
    // A power-on start must say which cards were present, even if none were; a cards entry with
    // mask 0 says so.
    if (power_on && !cards) return "replay cards missing";
    if (!markers || last_marker_kind != kMarkerEnd || last_marker_frame != frames) return "replay END marker missing";
    // The marker test above has tied the last marker to the final frame, so this ties the
    // checkpoint kept in I.end to it as well.
    if (!checkpoints || last_checkpoint_frame != last_marker_frame) return "replay END checkpoint missing";

    // Records, read in blocks and folded into steps.
    constexpr uint32_t kBlock = 8192;
    std::vector<uint8_t> block(size_t(kBlock) * kRecordSize);
    uint32_t count = 0;
    for (uint32_t base = 0; base < frames; base += kBlock) {
        const uint32_t n = std::min(kBlock, frames - base);
        if (!in.bytes(block.data(), size_t(n) * kRecordSize)) return "short record";
        const uint8_t* rec = block.data();
        for (uint32_t i = 0; i < n; ++i, rec += kRecordSize) {
            // Record numbers must run from 1 without a gap, so missing, repeated or swapped
            // records are found. The flag byte may be 0 or 1.
            if (vessik_le32(rec) != base + i + 1 || rec[10] > 1 || rec[11] != 0)
                return "record sequence/button/reserved";
            const uint16_t buttons = vessik_le16(rec + 4);
            const uint32_t sticks = vessik_le32(rec + 6);
            // Three records A, one B and one A become runs of 3, 1 and 1. The flag is compared
            // too, so a change in it alone starts a new step. The runs add up to the frame count.
            if (count && steps[count - 1].buttons == buttons && steps[count - 1].sticks == sticks &&
                steps[count - 1].flag == rec[10]) {
                ++steps[count - 1].run;
                continue;
            }
            // Tested when a new run starts, so `capacity` counts runs and not frames; room for as
            // many steps as there are frames is enough for any file.
            if (count >= capacity) return "step capacity";
            steps[count++] = ReplayStep{1, buttons, sticks, rec[10]};
        }
    }
    uint8_t extra;
    // fread gives 0 both at the end and on an error, so ferror tells the two apart. The size was
    // measured before, and this also notices a stream that has grown since.
    if (std::fread(&extra, 1, 1, stream) != 0 || std::ferror(stream)) return "trailing bytes or read error";
    I.step_count = count;
    // The one place that writes the caller's record, after the last check that can fail.
    std::memcpy(out, &I, sizeof I);
    return nullptr;
}
