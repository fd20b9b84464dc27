// mod_resident_query.cpp — what modules do with resident packs besides querying them: the guest
// range check, the event ring, the two JSON reports and the hand-over of held sectors to the CD-ROM
// controller.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/gpu/dma.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_resident_internal.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/psx_sha256.h"

using namespace VessikV4::resident;

namespace {

// Gives modules a digest check over guest memory, a fixed ring of read events, JSON reports on
// packs and events, and two calls that pass held sectors to the CD-ROM controller.
// psx_resident_record fills the ring and psx_resident_events_json reads it back, while the status
// report walks the registry that the preparation fills. The sector calls refuse to run inside a
// host output scope.
constexpr uint32_t kEventCapacity = 8192;
// 2097151 * 2048 is 4294965248, which still fits; one sector more gives exactly 2^32 and would
// wrap to 0.
constexpr uint32_t kMostSectors = 2097151;  // the byte count of a read must fit 32 bits

struct PSXResidentEvent {
    uint64_t seq, frame, cycle;
    // Only the pointer is stored, so the text must stay alive as long as the ring may be read;
    // string literals do.
    const char* op;
    int32_t file;
    uint32_t lba, bytes, served;
};
PSXResidentEvent g_events[kEventCapacity];
// Counts events ever recorded, not those held. Event 8192 lands in slot 0 again and replaces event
// 0.
uint64_t g_event_total;

void json_string(std::string& out, const std::string& text) {
    out += '"';
    // The unsigned type matters: as signed char, bytes from 0x80 up would be negative and be
    // escaped as control characters. They pass through unchanged.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// All or nothing: the closing zero needs room too, so a text of 10 bytes needs a capacity of 11.
// On 0 the buffer is untouched.
int copy_out(const std::string& text, char* dst, uint32_t capacity) {
    if (!dst || text.size() >= capacity) return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

// Lives on the stack of psx_mod_resident_cd_read, so the pointer must not be used once that call
// has returned.
struct CdReadJob {
    uint32_t guest_address, bytes, lba;
    const uint8_t* data;
};

int resident_cd_copy(void* user) {
    if (psx_mod_host_output_scope()) return 0;
    const CdReadJob& job = *static_cast<const CdReadJob*>(user);
    return dma_host_cdrom_write(job.guest_address, job.data, job.bytes, int32_t(job.lba));
}

}  // namespace

extern "C" {

// Hashes the ranges as one stream in the given order, so their order matters but the borders
// between them do not. `end` is exclusive, and an empty range adds nothing. A range of 600 bytes
// is read as 256, 256 and 88.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected) {
    if (count == 0 || !ranges || !expected) return 0;
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t piece[256];
    for (uint32_t r = 0; r < count; ++r) {
        const PSXResidentGuestRange& range = ranges[r];
        if (range.end < range.begin) return 0;
        for (uint32_t at = range.begin; at < range.end;) {
            const uint32_t n = std::min<uint32_t>(range.end - at, sizeof piece);
            for (uint32_t i = 0; i < n; ++i) piece[i] = uint8_t(psx_mod_read_byte(at + i));
            psx_sha256_update(&ctx, piece, n);
            at += n;
        }
    }
    ResidentDigest digest{};
    psx_sha256_final(&ctx, digest.data());
    return hex(digest) == expected ? 1 : 0;
}

// Returns `served` unchanged, so a caller can record and return its result in one statement.
int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served) {
    const uint64_t seq = g_event_total++;
    g_events[seq % kEventCapacity] = {seq,  s_frame_count, psx_get_cycle_count(), op && *op ? op : "?",
                                      file, lba,           bytes,                 served ? 1u : 0u};
    return served;
}

int psx_resident_status_json(char* dst, uint32_t capacity) {
    std::string out = "[";
    bool first = true;
    for (const Record& r : records()) {
        if (!first) out += ',';
        first = false;
        out += "{\"title\":";
        json_string(out, r.title);
        out += ",\"format\":";
        json_string(out, r.format);
        out += ",\"state\":";
        json_string(out, r.state);
        out += ",\"error\":";
        json_string(out, r.error);
        out += ",\"path\":";
        json_string(out, r.path);
        // A failed preparation has no pack; its record is still listed, with zero counts.
        const PSXResidentPack* p = r.pack.get();
        char tail[200];
        std::snprintf(tail, sizeof tail,
                      ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
                      p ? unsigned(p->files.size()) : 0u, p ? p->modified : 0u, p ? unsigned(p->derived.size()) : 0u,
                      p ? unsigned(p->blobs.size()) : 0u, p ? static_cast<unsigned long long>(data_size(*p)) : 0ull,
                      r.ms);
        out += tail;
    }
    out += ']';
    return copy_out(out, dst, capacity);
}

int psx_resident_events_json(char* dst, uint32_t capacity, uint64_t first_frame, uint64_t last_frame, uint32_t most) {
    std::vector<const PSXResidentEvent*> kept;  // newest first
    const uint64_t held = std::min<uint64_t>(g_event_total, kEventCapacity);
    // Walks back from the newest event so that `most` keeps the latest matches. With 10000
    // recorded, it starts at event 9999 in slot 1807 and can go back to event 1808.
    for (uint64_t k = 0; k < held && kept.size() < most; ++k) {
        const PSXResidentEvent& e = g_events[(g_event_total - 1 - k) % kEventCapacity];
        if (e.frame >= first_frame && e.frame <= last_frame) kept.push_back(&e);
    }
    char text[200];
    std::snprintf(text, sizeof text, "{\"total\":%llu,\"capacity\":%u,\"entries\":[",
                  static_cast<unsigned long long>(g_event_total), kEventCapacity);
    std::string out = text;
    // Reverses the list so the report runs oldest first; index 0 is the newest event and so the
    // one without a comma.
    for (size_t i = kept.size(); i-- > 0;) {
        const PSXResidentEvent& e = *kept[i];
        std::snprintf(text, sizeof text, "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":",
                      static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.frame),
                      static_cast<unsigned long long>(e.cycle));
        out += text;
        json_string(out, e.op);
        std::snprintf(text, sizeof text, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba,
                      e.bytes, e.served, i > 0 ? "," : "");
        out += text;
    }
    out += "]}";
    return copy_out(out, dst, capacity);
}

int psx_mod_resident_cd_read(uint32_t guest_address, const uint8_t* data, uint32_t lba, uint32_t sectors) {
    if (psx_mod_host_output_scope() || sectors == 0 || sectors > kMostSectors || !data || guest_address % 4 != 0)
        return 0;
    CdReadJob job{guest_address, sectors * kSectorBytes, lba, data};
    // Besides the copy callback, the controller gets the last sector's data. The offset is
    // computed in 64 bits.
    return cdrom_resident_complete_read(int32_t(lba), int32_t(sectors), data + uint64_t(sectors - 1) * kSectorBytes,
                                        resident_cd_copy, &job);
}

int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* data) {
    if (psx_mod_host_output_scope() || !data) return 0;
    return cdrom_resident_feed_sector(int32_t(lba), data);
}

}  // extern "C"
