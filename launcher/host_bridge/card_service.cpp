// card_service.cpp — the PlayStation host's memory-card service (see card_service.h).
#include "launcher/host_bridge/card_service.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "vessik_byte_order.h"

namespace {

namespace fs = std::filesystem;

// Paths cross the service, the file writer and the messages as UTF-8.
std::string utf8(const fs::path& path) { return platform_path_to_utf8(path); }

// A card is 16 blocks of 8192 bytes. Block 0 holds the directory in 128-byte frames and the other
// 15 hold save data, so save block b (0 to 14) starts at kBlock * (b + 1).
constexpr size_t kCard = 131072, kBlock = 8192, kFrame = 128;
// States of a directory entry: a save is one kFirst entry, then kMiddle entries, then a kLast one,
// and a one-block save is a lone kFirst. Deleting writes kFree, but the readers take any state
// whose low byte lies in 0xA0 to 0xAF as free.
constexpr uint32_t kFirst = 0x51, kMiddle = 0x52, kLast = 0x53, kFree = 0xA0;

// XOR of bytes 0 to 126; byte 127 stores the result. It has to be computed after the last change
// to a frame, or parse() rejects the entry.
uint8_t frame_sum(const uint8_t* f) {
    uint8_t x = 0;
    for (int k = 0; k < 127; ++k) x ^= f[k];
    return x;
}

// Converts piecewise through a 256-byte buffer: E2BIG just means the buffer filled up, so the loop
// goes round again with the remaining input. Without a Shift-JIS converter the result is empty,
// which leaves a save with no title but does not fail the card.
std::string sjis_to_utf8(const std::string& raw) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == iconv_t(-1)) return out;
    std::string in = raw;
    char* ip = in.data();
    size_t il = in.size();
    while (il > 0) {
        char buf[256];
        char* op = buf;
        size_t ol = sizeof buf;
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf, size_t(op - buf));
        if (r == size_t(-1) && errno != E2BIG) {
            // A byte that is no Shift-JIS: skipped, the rest still decodes.
            ++ip;
            --il;
            // Puts the converter back in its initial state before decoding resumes after the
            // skipped byte.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// One save as found by walking its chain. `blocks` holds zero-based block numbers in chain order,
// not in ascending order, and blocks[0] is the one whose directory entry carries the name and
// size.
struct Save {
    std::vector<int> blocks;
    std::string file, title, raw_title, region, game_id;
    uint32_t frames = 0;
    uint32_t icon[3][HOLVAN_CARD_ICON_PIXELS] = {};
};

// What a card image holds, as far as its directory can be trusted.
struct Parsed {
    // `formatted` needs just the right size and the "MC" mark; `supported` also needs a directory
    // without a single error. Editing and saving are refused unless `supported` is set, while a
    // formatted card with errors can still be listed.
    bool formatted = false, supported = false;
    std::string error;
    // Bit b is set when entry b is in one of the three in-use states, whether or not its chain
    // turns out to be sound.
    uint16_t used = 0;
    std::vector<Save> saves;
};

// Frame 0 of the directory is the card's own header, so the entry of block b is frame b + 1: block
// 0 at byte 128, block 14 at byte 1920.
uint8_t* entry(std::vector<uint8_t>& img, int block) { return img.data() + kFrame * size_t(block + 1); }
const uint8_t* entry(const std::vector<uint8_t>& img, int block) { return img.data() + kFrame * size_t(block + 1); }

// Fills title and icon from the save's first data block, so `blocks` must not be empty. A block
// without the "SC" mark leaves them blank and is no error: the save can still be copied, exported
// or deleted.
void read_header(const std::vector<uint8_t>& img, Save& s) {
    const uint8_t* b = img.data() + kBlock * size_t(s.blocks[0] + 1);
    if (b[0] != 'S' || b[1] != 'C') return;
    // The title field is 64 bytes and has no terminator when full, hence the bound.
    size_t n = 0;
    while (n < 64 && b[4 + n]) ++n;
    s.raw_title.assign(reinterpret_cast<const char*>(b + 4), n);
    s.title = sjis_to_utf8(s.raw_title);
    // 0x11, 0x12 and 0x13 mean one, two and three icon frames; another value gives zero, which
    // also keeps the loop below inside icon[3].
    s.frames = b[2] >= 0x11 && b[2] <= 0x13 ? uint32_t(b[2] - 0x10) : 0;
    uint32_t palette[16];
    for (int i = 0; i < 16; ++i) {
        const uint16_t c = vessik_le16(b + 0x60 + 2 * i);
        // Widens 5-bit channels to 8 bits, red in the lowest byte: 0x7FFF gives 248 for each
        // channel and becomes 0xFFF8F8F8. The value 0 is the transparent colour, whereas 0x8000
        // comes out as opaque black, 0xFF000000.
        const uint32_t r = (c & 31u) << 3, g = ((c >> 5) & 31u) << 3, bl = ((c >> 10) & 31u) << 3;
        palette[i] = c == 0 ? 0 : r | g << 8 | bl << 16 | 0xFFu << 24;
    }
    for (uint32_t f = 0; f < s.frames; ++f)
        for (int p = 0; p < 128; ++p) {
            // Frames follow the palette at 0x80, 128 bytes apiece with two pixels per byte. The
            // low nibble is the left pixel, so 0x21 draws colour 1 and then colour 2.
            const uint8_t v = b[0x80 + 128 * f + size_t(p)];
            s.icon[f][2 * p] = palette[v & 15];
            s.icon[f][2 * p + 1] = palette[v >> 4];
        }
}

// Checks the directory in three passes: entry checksums and states, then the chain from each first
// block, then blocks that no chain reached. An error does not stop the passes, so intact saves on
// a damaged card are still returned, with `supported` false.
Parsed parse(const std::vector<uint8_t>& img) {
    Parsed p;
    if (img.size() != kCard) {
        p.error = "The file holds " + std::to_string(img.size()) + " bytes; a memory card holds 131072.";
        return p;
    }
    if (img[0] != 'M' || img[1] != 'C') {
        p.error = "The file does not start like a memory card (\"MC\").";
        return p;
    }
    p.formatted = true;
    bool ok = true;
    // Keeps the first message, since later errors are often consequences of it.
    auto fail = [&](const std::string& why) {
        if (ok) p.error = why;
        ok = false;
    };
    // For each block, the first block of the chain that claimed it, or -1. It is shared by all
    // chains, so it catches both a chain that returns to itself and two chains that meet.
    int owner[15];
    for (int& o : owner) o = -1;
    for (int b = 0; b < 15; ++b) {
        const uint8_t* e = entry(img, b);
        const uint32_t state = vessik_le32(e);
        if (frame_sum(e) != e[127]) fail("Directory entry " + std::to_string(b + 1) + " fails its checksum.");
        if (state == kFirst || state == kMiddle || state == kLast) p.used = uint16_t(p.used | 1u << b);
        else if ((state & 0xF0) != 0xA0) fail("Directory entry " + std::to_string(b + 1) + " has an unknown state.");
    }
    for (int b = 0; b < 15; ++b) {
        const uint8_t* e = entry(img, b);
        if (vessik_le32(e) != kFirst) continue;
        Save s;
        int at = b;
        bool chain_ok = true;
        // Ends after 15 steps at the latest, because each step claims a block not claimed before.
        // With links 0 to 1 and 1 to 1, the third step finds block 1 taken and reports it.
        for (;;) {
            if (owner[at] != -1) {
                fail("Block " + std::to_string(at + 1) + " is linked twice (a loop or a shared block).");
                chain_ok = false;
                break;
            }
            owner[at] = b;
            s.blocks.push_back(at);
            // The link is a zero-based block number, not a frame number: 2 means entry(img, 2) and
            // data at byte 24576. 0xFFFF ends the chain.
            const uint16_t next = vessik_le16(entry(img, at) + 8);
            const uint32_t state = vessik_le32(entry(img, at));
            if (next == 0xFFFF) {
                // A chain may end on a kLast entry, or on its kFirst entry when that is the whole
                // save.
                if (state != kLast && !(state == kFirst && s.blocks.size() == 1)) {
                    fail("The save in block " + std::to_string(b + 1) + " ends without its last block.");
                    chain_ok = false;
                }
                break;
            }
            // The range test must come first, since entry() does no check of its own. A link to a
            // free block or to another save's first block is broken, and so is a link out of a
            // kLast entry.
            if (next > 14 || (vessik_le32(entry(img, next)) != kMiddle && vessik_le32(entry(img, next)) != kLast) ||
                state == kLast) {
                fail("The save in block " + std::to_string(b + 1) + " has a broken chain.");
                chain_ok = false;
                break;
            }
            at = next;
        }
        // Bytes 4 to 7 of the first entry hold the save's size in bytes, which must be whole
        // blocks: 16384 for a chain of two.
        if (chain_ok && vessik_le32(e + 4) != kBlock * s.blocks.size()) {
            fail("The save in block " + std::to_string(b + 1) + " does not match its size.");
            chain_ok = false;
        }
        // A save with a broken chain is left out of the list, but the blocks it claimed stay in
        // `owner`, so the last pass does not report those a second time.
        if (!chain_ok) continue;
        // The name starts at byte 10 and takes up to 20 bytes; a full-length name has no
        // terminator.
        size_t n = 0;
        while (n < 20 && e[10 + n]) ++n;
        s.file.assign(reinterpret_cast<const char*>(e + 10), n);
        // The name begins with a two-letter region code and a ten-character game id:
        // "BASLUS-01234GAME" gives North America and "SLUS-01234". Other names leave the id empty,
        // and an unlisted second letter leaves the region empty.
        if (s.file.size() >= 12 && s.file[0] == 'B') {
            const std::string r = s.file.substr(0, 2);
            s.region = r == "BI" ? "Japan" : r == "BA" ? "North America" : r == "BE" ? "Europe" : "";
            s.game_id = s.file.substr(2, 10);
        }
        read_header(img, s);
        p.saves.push_back(std::move(s));
    }
    for (int b = 0; b < 15; ++b) {
        const uint32_t state = vessik_le32(entry(img, b));
        if ((state == kMiddle || state == kLast) && owner[b] == -1)
            fail("Block " + std::to_string(b + 1) + " belongs to no save.");
    }
    p.supported = ok;
    return p;
}

// `out` is replaced only on success and `why` is written only on failure. Callers that test
// why.empty() afterwards rely on this.
bool read_file(const fs::path& path, std::vector<uint8_t>& out, std::string& why) {
    std::string data;
    if (!platform_file_read_all(path, data)) {
        why = "Cannot read " + utf8(path) + ": " + std::strerror(errno);
        return false;
    }
    out.assign(data.begin(), data.end());
    return true;
}

// `disk` is the card file as last read or successfully saved, and `draft` is the edited image.
// Edits go to `draft` alone, and `parsed` must describe `draft` at all times, which is what
// touched() is for.
struct Slot {
    bool loaded = false, writable = false, dirty = false;
    fs::path path;
    std::string unavailable;
    std::vector<uint8_t> disk, draft;
    Parsed parsed;
    uint64_t revision = 0;
    // The snapshot's storage, valid until the next call.
    std::string path_text;
    std::vector<HolvanCardEntry> entries;
    HolvanCardSnapshot snap{};
};

struct Service {
    Slot slots[2];
    fs::path backup[2];
    std::string backup_text[2];
    // Shared by both slots, so a revision number is not used twice. It starts at 1, leaving 0 for
    // a slot that has not had a card.
    uint64_t next_revision = 1;
};

std::string card_name(int slot) { return "Memory Card " + std::to_string(slot + 1); }

// Cuts the message to the buffer and terminates it; a size of zero or less writes nothing. The
// constant false lets svc_run return it as its 0.
bool fail(char* error, int size, const std::string& why) {
    std::snprintf(error, size_t(size > 0 ? size : 0), "%s", why.c_str());
    return false;
}

// Must follow each change to `draft`. It rebuilds the save list, which ends the life of Save
// pointers into the old one, and the new revision makes requests based on the old list fail in
// find_save().
void touched(Service& s, Slot& slot) {
    slot.parsed = parse(slot.draft);
    slot.revision = s.next_revision++;
}

// Reads the file before touching the slot, so a failed read leaves the open card as it was. A file
// that reads but does not parse still opens, and the reason shows up in the snapshot's `error`.
bool open_card(Service& s, int n, const fs::path& path, std::string& why) {
    if (path.empty()) {
        why = "No card file is set for " + card_name(n) + ".";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, why)) return false;
    Slot& slot = s.slots[n];
    slot.loaded = true;
    slot.unavailable.clear();
    slot.path = path;
    slot.writable = !platform_file_is_read_only(utf8(path).c_str());
    slot.disk = bytes;
    slot.draft = std::move(bytes);
    slot.dirty = false;
    touched(s, slot);
    return true;
}

// Places a save's blocks (the directory frame of its first block and its data) into a draft.
bool place(Service& s, int n, const uint8_t* head, const std::vector<const uint8_t*>& data, std::string& why) {
    // Every check comes before the first write, so a refusal leaves the draft unchanged. `head`
    // and `data` must not point into this slot's draft, which is overwritten below, and the size
    // in `head` must match the number of blocks, as it is copied unchecked.
    Slot& slot = s.slots[n];
    if (!slot.loaded || !slot.parsed.supported) {
        why = card_name(n) + " cannot be edited: open a valid card first.";
        return false;
    }
    size_t len = 0;
    while (len < 20 && head[10 + len]) ++len;
    const std::string name(reinterpret_cast<const char*>(head + 10), len);
    // Names are unique on a card. Copying a save onto its own card therefore ends here.
    for (const Save& sv : slot.parsed.saves)
        if (sv.file == name) {
            why = card_name(n) + " already holds a save named " + name + ".";
            return false;
        }
    // Collected in ascending order and not necessarily adjacent. With blocks 2 and 5 free, a
    // two-block save gets entry 2 as kFirst linking to 5, and entry 5 as kLast with 0xFFFF.
    std::vector<int> free;
    for (int b = 0; b < 15; ++b)
        if ((vessik_le32(entry(slot.draft, b)) & 0xF0) == 0xA0) free.push_back(b);
    if (free.size() < data.size()) {
        why = "Not enough free blocks on " + card_name(n) + ": " + std::to_string(data.size()) + " needed, " +
              std::to_string(free.size()) + " free.";
        return false;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        const int b = free[i];
        uint8_t* e = entry(slot.draft, b);
        std::memset(e, 0, kFrame);
        const bool first = i == 0, last = i + 1 == data.size();
        if (first) std::memcpy(e, head, kFrame);
        // `first` is tested before `last`, so a one-block save becomes kFirst, the form parse()
        // expects. The state and link from `head` are overwritten because they belong to the card
        // it came from.
        vessik_put_le32(e, first ? kFirst : last ? kLast : kMiddle);
        if (!first) vessik_put_le32(e + 4, 0);
        vessik_put_le16(e + 8, last ? 0xFFFF : uint16_t(free[i + 1]));
        e[127] = frame_sum(e);
        std::memcpy(slot.draft.data() + kBlock * size_t(b + 1), data[i], kBlock);
    }
    slot.dirty = true;
    touched(s, slot);
    return true;
}

// Resolves a request's index to a save. The revision is checked before the index, because an index
// into an older list could name a different save. The pointer is valid until touched() runs on
// this slot.
const Save* find_save(Service& s, const HolvanCardRequest& r, std::string& why) {
    Slot& slot = s.slots[r.slot];
    if (!slot.loaded || !slot.parsed.supported) {
        why = card_name(r.slot) + " cannot be edited: open a valid card first.";
        return nullptr;
    }
    if (r.revision != slot.revision) {
        why = card_name(r.slot) + " changed since the save was chosen; select it again.";
        return nullptr;
    }
    if (r.index >= slot.parsed.saves.size()) {
        why = "No such save on " + card_name(r.slot) + ".";
        return nullptr;
    }
    return &slot.parsed.saves[r.index];
}

// One backup folder holds the card file as it is on disk: an existing copy is verified and reused,
// a missing one is written and read back.
bool back_up(const fs::path& folder, const Slot& slot, std::string& why) {
    char tag[16];
    uint32_t h = 2166136261u;
    // FNV-1a hash of the card's bytes, used in the file name: "card.mcr" becomes "card-" plus
    // eight hex digits plus ".mcr". Saving again from the same contents finds the same copy, and
    // changed contents get a new one beside it.
    for (uint8_t b : slot.disk) h = (h ^ b) * 16777619u;
    std::snprintf(tag, sizeof tag, "%08x", h);
    const fs::path copy = folder / (utf8(slot.path.stem()) + "-" + tag + utf8(slot.path.extension()));
    std::vector<uint8_t> found;
    std::string ignored;
    std::error_code ec;
    if (fs::exists(copy, ec)) {
        // The bytes are compared in full, since an equal name shows no more than an equal hash.
        if (read_file(copy, found, ignored) && found == slot.disk) return true;
        why = "The backup " + utf8(copy) + " does not match the card; choose another backup folder.";
        return false;
    }
    if (!holvan_atomic_file_create(utf8(copy).c_str(), slot.disk.data(), slot.disk.size())) {
        why = "Cannot write the backup " + utf8(copy) + ": " + std::strerror(errno);
        return false;
    }
    if (!read_file(copy, found, why) || found != slot.disk) {
        if (why.empty()) why = "The backup " + utf8(copy) + " did not read back whole.";
        return false;
    }
    return true;
}

// The order matters: checks first, then both backups, then the write, then the read-back. The
// slot's fields change only after the read-back matches, so a failure at an earlier step keeps the
// draft and its dirty flag.
bool save(Service& s, int n, const fs::path& target, bool save_as, std::string& why) {
    Slot& slot = s.slots[n];
    if (!slot.loaded || !slot.parsed.supported) {
        why = card_name(n) + " cannot be saved: it has errors or unsupported features.";
        return false;
    }
    if (!save_as && !slot.writable) {
        why = "The card file is read-only: use Save Card As.";
        return false;
    }
    if (s.backup[0].empty() || s.backup[1].empty()) {
        why = "Choose both backup locations before saving.";
        return false;
    }
    if (s.backup[0] == s.backup[1]) {
        why = "The two backup locations must be different folders.";
        return false;
    }
    if (parse(slot.draft).supported == false) {
        why = "The draft of " + card_name(n) + " failed validation; nothing was written.";
        return false;
    }
    // The draft replaces the file only while the file is still what the draft started from (or
    // already the draft, after a save whose read-back failed): a card written by someone else since
    // it was opened is neither overwritten nor left without a backup.
    if (!save_as) {
        std::vector<uint8_t> now;
        if (!read_file(slot.path, now, why)) return false;
        if (now != slot.disk && now != slot.draft) {
            why = "The card file changed on disk since it was opened; use Refresh, or Save Card As.";
            return false;
        }
    }
    // The backups hold `disk`, the contents before the edits, and both must succeed before the
    // card is written. Save As makes them too.
    for (const fs::path& folder : s.backup)
        if (!back_up(folder, slot, why)) return false;
    if (save_as) {
        if (!holvan_atomic_file_create(utf8(target).c_str(), slot.draft.data(), slot.draft.size())) {
            why = errno == EEXIST ? "A file already exists at " + utf8(target) + "; Save As never replaces one."
                                  : "Cannot write " + utf8(target) + ": " + std::strerror(errno);
            return false;
        }
    } else if (!holvan_atomic_file_update(utf8(slot.path).c_str(), slot.draft.data(), slot.draft.size())) {
        why = "Cannot write " + utf8(slot.path) + ": " + std::strerror(errno) + ". The card file is unchanged.";
        return false;
    }
    const fs::path written = save_as ? target : slot.path;
    std::vector<uint8_t> back;
    if (!read_file(written, back, why) || back != slot.draft) {
        if (why.empty()) why = "The written card did not read back whole.";
        return false;
    }
    // After Save As the slot carries on with the new file, so later saves go there and a read-only
    // original no longer matters.
    slot.path = written;
    slot.writable = true;
    slot.disk = slot.draft;
    slot.dirty = false;
    // The contents are the same, but the revision still moves on, so a save chosen before saving
    // has to be chosen again.
    touched(s, slot);
    return true;
}

bool import_save(Service& s, int n, const fs::path& path, std::string& why) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, why)) return false;
    // The size test avoids unsigned wrap-around for files shorter than a frame. A single save is
    // one directory frame plus 1 to 15 blocks: 8320 bytes for one block, 16512 for two.
    const size_t blocks = bytes.size() >= kFrame ? (bytes.size() - kFrame) / kBlock : 0;
    if (bytes.size() < kFrame + kBlock || (bytes.size() - kFrame) % kBlock != 0 || blocks > 15) {
        why = utf8(path.filename()) + " is not a single save: its size is " + std::to_string(bytes.size()) +
              " bytes.";
        return false;
    }
    const uint8_t* head = bytes.data();
    // The frame must be a first entry with a size that fits the file, a right checksum and a name.
    // place() depends on the size having been checked here.
    if (vessik_le32(head) != kFirst || vessik_le32(head + 4) != kBlock * blocks || frame_sum(head) != head[127] ||
        head[10] == 0) {
        why = utf8(path.filename()) + " has a bad directory frame.";
        return false;
    }
    std::vector<const uint8_t*> data;
    for (size_t i = 0; i < blocks; ++i) data.push_back(bytes.data() + kFrame + kBlock * i);
    return place(s, n, head, data, why);
}

// The slot is checked before the operation is looked at, so even the two backup operations need a
// slot of 0 or 1. A null path is treated as empty.
bool run(Service& s, const HolvanCardRequest& r, std::string& why) {
    if (r.slot < 0 || r.slot > 1) {
        why = "No such card slot.";
        return false;
    }
    const fs::path path = platform_path_from_utf8(r.path ? r.path : "");
    Slot& slot = s.slots[r.slot];
    switch (r.op) {
        case HOLVAN_CARD_OPEN: {
            // A successful open replaces the draft, unsaved edits included; a failed one keeps the
            // earlier card and its draft.
            Slot keep = slot;
            if (open_card(s, r.slot, path, why)) return true;
            slot = keep;
            return false;
        }
        // Reads the file again instead of copying `disk` back, so it also picks up changes made to
        // the file by others.
        case HOLVAN_CARD_DISCARD: {
            if (!slot.loaded) {
                why = card_name(r.slot) + " has no card open.";
                return false;
            }
            std::vector<uint8_t> bytes;
            if (!read_file(slot.path, bytes, why)) return false;
            slot.disk = bytes;
            slot.draft = std::move(bytes);
            slot.dirty = false;
            touched(s, slot);
            return true;
        }
        case HOLVAN_CARD_COPY: {
            if (r.target < 0 || r.target > 1) {
                why = "No such card slot.";
                return false;
            }
            const Save* sv = find_save(s, r, why);
            if (!sv) return false;
            // The source blocks are copied out first: the target may be the same draft.
            const std::vector<uint8_t> source = slot.draft;
            std::vector<const uint8_t*> data;
            for (int b : sv->blocks) data.push_back(source.data() + kBlock * size_t(b + 1));
            return place(s, r.target, entry(source, sv->blocks[0]), data, why);
        }
        // Frees the directory entries and leaves the data blocks as they are. The checksum of a
        // free entry is 0xA0 ^ 0xFF ^ 0xFF = 0xA0.
        case HOLVAN_CARD_DELETE: {
            const Save* sv = find_save(s, r, why);
            if (!sv) return false;
            for (int b : sv->blocks) {
                uint8_t* e = entry(slot.draft, b);
                std::memset(e, 0, kFrame);
                vessik_put_le32(e, kFree);
                vessik_put_le16(e + 8, 0xFFFF);
                e[127] = frame_sum(e);
            }
            slot.dirty = true;
            touched(s, slot);
            return true;
        }
        case HOLVAN_CARD_IMPORT:
            return import_save(s, r.slot, path, why);
        case HOLVAN_CARD_EXPORT: {
            const Save* sv = find_save(s, r, why);
            if (!sv) return false;
            std::vector<uint8_t> out(kFrame);
            // Built from the draft, so unsaved edits are included. The link is a block number on
            // this card and means nothing in a file, so it becomes 0xFFFF and the checksum is
            // redone; the blocks follow in chain order, the layout import_save() reads.
            std::memcpy(out.data(), entry(slot.draft, sv->blocks[0]), kFrame);
            vessik_put_le16(out.data() + 8, 0xFFFF);
            out[127] = frame_sum(out.data());
            for (int b : sv->blocks)
                out.insert(out.end(), slot.draft.begin() + long(kBlock * size_t(b + 1)),
                           slot.draft.begin() + long(kBlock * size_t(b + 2)));
            if (!holvan_atomic_file_store(utf8(path).c_str(), out.data(), out.size())) {
                why = "Cannot write " + utf8(path) + ": " + std::strerror(errno);
                return false;
            }
            return true;
        }
        case HOLVAN_CARD_SAVE:
            return save(s, r.slot, {}, false, why);
        case HOLVAN_CARD_SAVE_AS:
            if (path.empty()) {
                why = "Choose a file to save the card as.";
                return false;
            }
            return save(s, r.slot, path, true, why);
        case HOLVAN_CARD_SET_PRIMARY_BACKUP:
        case HOLVAN_CARD_SET_SECONDARY_BACKUP: {
            std::error_code ec;
            if (!fs::is_directory(path, ec)) {
                why = "The backup location " + utf8(path) + " is not a folder.";
                return false;
            }
            const int which = r.op == HOLVAN_CARD_SET_PRIMARY_BACKUP ? 0 : 1;
            s.backup[which] = path;
            s.backup_text[which] = utf8(path);
            return true;
        }
        default:
            why = "Unknown card operation " + std::to_string(r.op) + ".";
            return false;
    }
}

void* svc_create() { return new Service; }
void svc_destroy(void* h) { delete static_cast<Service*>(h); }

// Rebuilds the slot's snapshot from `parsed`. A slot without a card still gets one, with `loaded`
// false; null is returned only for a null handle or a bad slot number. The two slots have separate
// storage, so asking for one leaves the other's snapshot alone.
const HolvanCardSnapshot* svc_card(void* h, int n) {
    if (!h || n < 0 || n > 1) return nullptr;
    Slot& slot = static_cast<Service*>(h)->slots[n];
    slot.path_text = utf8(slot.path);
    slot.entries.assign(slot.parsed.saves.size(), HolvanCardEntry{});
    for (size_t i = 0; i < slot.parsed.saves.size(); ++i) {
        const Save& sv = slot.parsed.saves[i];
        HolvanCardEntry& e = slot.entries[i];
        // The strings are borrowed from `parsed`, so an operation that calls touched() on this
        // slot leaves them dangling.
        e.file = sv.file.c_str();
        e.title = sv.title.c_str();
        e.region = sv.region.c_str();
        e.game_id = sv.game_id.c_str();
        e.raw_title = sv.raw_title.c_str();
        e.bytes = kBlock * sv.blocks.size();
        e.block_count = uint32_t(sv.blocks.size());
        e.frame_count = sv.frames;
        std::memcpy(e.icon, sv.icon, sizeof e.icon);
    }
    HolvanCardSnapshot& s = slot.snap;
    s = HolvanCardSnapshot{};
    s.path = slot.path_text.c_str();
    s.unavailable = slot.unavailable.c_str();
    s.error = slot.parsed.error.c_str();
    s.loaded = slot.loaded;
    s.formatted = slot.loaded && slot.parsed.formatted;
    s.supported = slot.loaded && slot.parsed.supported;
    s.writable = slot.loaded && slot.writable;
    s.dirty = slot.dirty;
    s.used_mask = slot.loaded ? slot.parsed.used : 0;
    int used = 0;
    for (int b = 0; b < 15; ++b) used += (s.used_mask >> b) & 1;
    // A used mask of 0x0007 gives 12 free blocks. An unformatted card reports 0, not 15, as
    // nothing can be placed on it.
    s.free_blocks = slot.loaded && slot.parsed.formatted ? uint32_t(15 - used) : 0;
    s.revision = slot.revision;
    s.entry_count = slot.entries.size();
    s.entries = slot.entries.empty() ? nullptr : slot.entries.data();
    return &s;
}

// Returns 1 and leaves `error` alone on success, or 0 with a message. `why` starts empty for each
// request, which the read-back checks in save() and back_up() need in order to tell a read error
// from a mismatch.
int svc_run(void* h, const HolvanCardRequest* r, char* error, int size) {
    if (!h || !r) return fail(error, size, "No card request.");
    std::string why;
    if (run(*static_cast<Service*>(h), *r, why)) return 1;
    if (why.empty()) why = "The card operation failed.";
    return fail(error, size, why);
}

// "" until a folder has been set. The pointer is into the service and holds until that location is
// set again or the service is destroyed.
const char* svc_backup(void* h, int which) {
    if (!h || which < 0 || which > 1) return nullptr;
    return static_cast<Service*>(h)->backup_text[which].c_str();
}

const HolvanCardService kService = {1, svc_create, svc_destroy, svc_card, svc_run, svc_backup};

}  // namespace

// The table is static and constant: callers share it and must not free it. The handles from its
// create function are separate and go back through its destroy function.
const HolvanCardService* psx_card_service() { return &kService; }
