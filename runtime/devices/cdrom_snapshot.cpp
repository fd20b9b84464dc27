// cdrom_snapshot.cpp — the CD-ROM controller's machine-state section: a 4,935-byte base layout and
// five tagged extensions ("CDF2", "CDF4", "CDF5", "CDF6", "CDF7"); the writer always writes all of
// them (23,773 bytes), the reader accepts every level. Cycle deadlines are stored relative to the
// cycle counter, so a section restored at another cycle keeps every delay. The mounted image is not
// stored: the roster restore chooses it before the section is read.
//
// The reader refuses counts that would index past the 16-byte FIFOs, a last-sector size past 2,340,
// and positions whose LBA arithmetic could overflow; it masks the register index and clamps the
// instant rate and the XA history to their ranges. Sections the writer produces always pass.
#include <algorithm>
#include <cstring>

#include "runtime/devices/cdrom_internal.h"
#include "runtime/state/section_cursor.h"
#include "vessik_byte_order.h"

namespace cdrom_internal {

namespace {

// Turns the controller's state into a flat byte section and back through a SectionCursor.
// write_section is the single definition of the layout: one pass counts its bytes, another fills
// the buffer. No length is stored, so the total size picks the level, and cdrom_snapshot_read must
// take the fields in exactly the written order. It calls validate before it changes any field,
// then rebuilds the deadlines last from one reading of now(). The lid has no fields of its own and
// is derived from stat_reg.
constexpr uint32_t kLevelSizes[6] = {4935, 23739, 23745, 23757, 23765, 23773};
// Longest distance stored: it fits an int32_t, and with one added it still fits a uint32_t.
constexpr uint32_t kMaxRel = 0x7FFFFFFF;

// The extension tags: "CDF" and the level's digit.
void put_tag(SectionCursor& c, char digit) {
    const uint8_t t[4] = {'C', 'D', 'F', uint8_t(digit)};
    c.put_bytes(t, 4);
}
bool read_tag(SectionCursor& c, char digit) {
    uint8_t t[4] = {};
    return c.get_bytes(t, 4) && t[0] == 'C' && t[1] == 'D' && t[2] == 'F' && t[3] == uint8_t(digit);
}

// Gives 0 both for no deadline and for one already reached. Where that difference matters, a
// separate flag must carry it, as pending.active does.
uint32_t rel_plain(uint64_t due) {
    const uint64_t t = now();
    return due == 0 || due <= t ? 0 : uint32_t(std::min<uint64_t>(due - t, kMaxRel));
}
// Keeps "none" (0) apart from "due now" (1). At cycle 1000 a due of 1500 is stored as 501, and a
// due of 900 as 1.
uint32_t rel_plus_one(uint64_t due) {
    if (due == 0) return 0;
    const uint64_t t = now();
    return 1 + uint32_t(due > t ? std::min<uint64_t>(due - t, kMaxRel) : 0);
}
// Inverse of rel_plus_one at the current cycle: 501 gives now() + 500, 1 gives now(), and 0 stays
// no deadline.
uint64_t from_plus_one(uint32_t v) { return v > 0 ? now() + v - 1 : 0; }

int32_t clamp_hist(int32_t v) { return std::clamp(v, -32768, 32767); }

// Base fields that would index past a FIFO or overflow the position arithmetic.
bool base_fields_sane(const uint8_t* d) {
    // The offsets are byte positions in write_section's base layout. Adding, removing or resizing
    // a base field moves them, so they must change with it. For example, param_count follows 5
    // single bytes, four 32-bit values and the 16 FIFO bytes: 5 + 16 + 16 = 37.
    auto i32_at = [d](uint32_t off) { return int32_t(vessik_le32(d + off)); };
    const int32_t param_count = i32_at(37), response_read = i32_at(57), response_count = i32_at(61);
    const int32_t queued_count = i32_at(4925), last_size = i32_at(4761);
    if (param_count < 0 || param_count > 16 || response_count < 0 || response_count > 16) return false;
    if (queued_count < 0 || queued_count > 16) return false;
    // Reading may have caught up with the count but not passed it; equal means that the response
    // is used up.
    if (response_read < 0 || response_read > response_count) return false;
    if (last_size > 2340) return false;
    // seek_min, seek_sec and seek_sect, compared as plain binary numbers.
    if (d[4792] > 99 || d[4793] > 59 || d[4794] > 74) return false;
    const int32_t rm = i32_at(4807), rs = i32_at(4811), rf = i32_at(4815);
    // With these limits the largest position is (9999 * 60 + 59) * 75 + 74 = 44,999,999 frames,
    // far inside an int32_t.
    return rm >= 0 && rm <= 9999 && rs >= 0 && rs <= 59 && rf >= 0 && rf <= 74;
}

}  // namespace

}  // namespace cdrom_internal

using namespace cdrom_internal;

namespace {

// The order and width of these calls are the format. A change here needs the same change in
// cdrom_snapshot_read, in kLevelSizes and in the offsets of base_fields_sane.
void write_section(SectionCursor& c) {
    c.put_u8(g.index_reg);
    c.put_u8(g.stat_reg);
    c.put_u8(g.request_reg);
    c.put_u8(g.irq_enable);
    c.put_u8(g.irq_flag);
    c.put_i32(g.intc_request_latched);
    c.put_i32(g.irq_generation);
    c.put_i32(g.intc_latched_generation);
    c.put_u32(rel_plain(g.irq_present_due));
    c.put_bytes(g.param_fifo, 16);
    c.put_i32(g.param_count);
    c.put_bytes(g.response_fifo, 16);
    c.put_i32(g.response_read);
    c.put_i32(g.response_count);
    c.put_bytes(g.data_fifo.bytes, kSlotBytes);
    c.put_i32(g.data_fifo.pos);
    // Derived from pos and size; the reader skips it and works it out again through unread().
    c.put_i32(g.data_fifo.unread() ? 1 : 0);
    c.put_i32(g.data_fifo.size);
    c.put_bytes(g.last_sector_buffer, kSlotBytes);
    c.put_i32(g.last_sector_lba);
    c.put_i32(g.last_sector_size);
    // Filler that keeps the later offsets in place; the reader skips the same 16 bytes.
    c.put_zeros(16);
    c.put_i32(0);  // the last sector's frame: stored as 0 so every machine's section is the same
    c.put_u8(g.last_sector_mode);
    c.put_u8(g.last_sector_have_raw);
    c.put_u8(g.last_sector_raw_mode);
    c.put_u8(g.last_sector_xa_file);
    c.put_u8(g.last_sector_xa_channel);
    c.put_u8(g.last_sector_xa_submode);
    c.put_u8(g.last_sector_xa_coding);
    c.put_u8(g.seek_min);
    c.put_u8(g.seek_sec);
    c.put_u8(g.seek_sect);
    c.put_i32(g.setloc_lba);
    c.put_i32(g.setloc_seek_far);
    c.put_i32(g.reading);
    c.put_i32(g.read_min);
    c.put_i32(g.read_sec);
    c.put_i32(g.read_sect);
    c.put_u8(g.mode_reg);
    c.put_u8(g.read_cmd);
    c.put_i32(g.read_delay);
    c.put_u8(g.filter_file);
    c.put_u8(g.filter_channel);
    c.put_u8(g.cd_muted);
    c.put_i32(g.cdda_playing);
    c.put_i32(g.cdda_track);
    c.put_i32(g.cdda_lba);
    c.put_i32(g.cdda_delay);
    c.put_i32(g.cdda_data_end_pending);
    c.put_i32(g.xa_data_end_pending);
    c.put_u64(g.cdda_sectors_played);
    c.put_i32(g.xa_hist_l[0]);
    c.put_i32(g.xa_hist_l[1]);
    c.put_i32(g.xa_hist_r[0]);
    c.put_i32(g.xa_hist_r[1]);
    c.put_u8(g.xa_stream_file);
    c.put_u8(g.xa_stream_channel);
    c.put_u8(g.xa_stream_coding);
    c.put_i32(g.xa_stream_active);
    c.put_i32(g.disc_speed_divisor);
    c.put_i32(g.game_divisor);
    c.put_i32(g.instant_max_per_frame);
    c.put_u8(g.pending.cmd);
    c.put_i32(g.pending.active);
    // An inactive answer stores 0, so a leftover due value does not reach the section.
    c.put_u32(g.pending.active ? rel_plain(g.pending.due) : 0);
    c.put_i32(g.pending.armed);
    c.put_u8(g.queued_cmd.cmd);
    c.put_bytes(g.queued_cmd.params, 16);
    c.put_i32(g.queued_cmd.count);
    c.put_i32(g.queued_cmd.busy);
    c.put_u8(g.pending_dataready);
    c.put_u8(g.pending_dataready_stat);
    // Level 1: the ring.
    put_tag(c, '2');
    c.put_i32(g.ring_read);
    c.put_i32(g.ring_write);
    c.put_i32(g.pending_dataready_slot);
    // Stored plus one because 0 has to mean that no presentation is waiting, while one due now
    // must survive the restore.
    c.put_u32(rel_plus_one(g.pending_present_due));
    // Each slot is written as bytes, pos, size, although the struct holds size before pos. Eight
    // slots of 2,348 bytes, the tag and four 32-bit values make 18,804 bytes, the step from 4,935
    // to 23,739.
    for (const Slot& s : g.ring) {
        c.put_bytes(s.bytes, kSlotBytes);
        c.put_i32(s.pos);
        c.put_i32(s.size);
    }
    // Level 2: the Setloc flags.
    put_tag(c, '4');
    // One byte each, and validate accepts just 0 or 1 for both.
    c.put_u8(uint8_t(g.setloc_pending));
    c.put_u8(g.last_sector_header_stale);
    // Level 3: the volume matrices.
    put_tag(c, '5');
    c.put_bytes(g.cd_pending_vol, 4);
    c.put_bytes(g.cd_decode_vol, 4);
    // Level 4 and 5: the queued command's dues.
    put_tag(c, '6');
    c.put_u32(rel_plus_one(g.queued_release_due));
    put_tag(c, '7');
    // Without a busy command the due has no meaning, so it is stored as none.
    c.put_u32(g.queued_cmd.busy ? rel_plus_one(g.queued_due_cyc) : 0);
}

// Matches the exact size, since each level has its own; returns -1 for every other size, which
// validate refuses.
int level_of(uint32_t size) {
    for (int i = 0; i < 6; ++i)
        if (kLevelSizes[i] == size) return i;
    return -1;
}

// Checks a section without touching the controller, so a caller can test one before it commits to
// a restore.
bool validate(const uint8_t* data, uint32_t size) {
    if (!data) return false;
    const int level = level_of(size);
    if (level < 0 || !base_fields_sane(data)) return false;
    // A base section has no tags to walk; its size and field checks are enough.
    if (level == 0) return true;
    SectionCursor c = SectionCursor::reader(data, size);
    c.skip(kLevelSizes[0]);
    if (!read_tag(c, '2')) return false;
    // ring_read, ring_write and pending_dataready_slot must index the eight slots. Read as
    // unsigned, a negative value becomes huge and fails the same test.
    for (int i = 0; i < 3; ++i)
        if (c.get_u32() > 7) return false;
    // In the plus-one form, 501 allows a presentation at most 500 cycles ahead.
    if (c.get_u32() > 501) return false;
    for (int i = 0; i < kRingSlots; ++i) {
        c.skip(kSlotBytes);
        const int32_t pos = c.get_i32();
        const uint32_t sz = c.get_u32();
        // The size is tested unsigned, which also refuses negative sizes; pos may equal the size,
        // which marks a slot read to its end.
        if (pos < 0 || sz > uint32_t(kSlotBytes) || sz < uint32_t(pos)) return false;
    }
    // Each later extension is checked only while bytes remain. A 23,739-byte section ends after
    // the ring, so this block and the following ones are passed over.
    if (c.ok() && c.offset() < size) {
        if (!read_tag(c, '4') || c.get_u8() > 1 || c.get_u8() > 1) return false;
    }
    if (c.ok() && c.offset() < size) {
        if (!read_tag(c, '5')) return false;
        c.skip(8);
    }
    if (c.ok() && c.offset() < size) {
        // Plus-one form again: the release may lie up to 5,000 cycles ahead.
        if (!read_tag(c, '6') || c.get_u32() > 5001) return false;
    }
    if (c.ok() && c.offset() < size) {
        // The queued command itself may be due up to 51,355 cycles ahead.
        if (!read_tag(c, '7') || c.get_u32() > 51356) return false;
    }
    // The walk has to end exactly at the section's end, with no read past it.
    return c.ok() && c.offset() == size;
}

}  // namespace

extern "C" {

// Runs the real writer on a counting cursor, so the answer follows the layout without a second sum
// to maintain.
uint32_t cdrom_snapshot_bytes(void) {
    SectionCursor c = SectionCursor::counter();
    write_section(c);
    return c.offset();
}

uint32_t cdrom_snapshot_write(uint8_t* buffer, uint32_t capacity) {
    // Checked before anything is written: the section is stored whole or not at all.
    if (!buffer || capacity < kLevelSizes[5]) return 0;
    SectionCursor c = SectionCursor::writer(buffer, kLevelSizes[5]);
    write_section(c);
    return c.written(kLevelSizes[5]);
}

int cdrom_snapshot_validate(const uint8_t* data, uint32_t size) { return validate(data, size) ? 1 : 0; }

int cdrom_snapshot_read(const uint8_t* data, uint32_t size) {
    // A refused section returns here with the running controller unchanged.
    if (!validate(data, size)) return 0;
    const int level = level_of(size);
    SectionCursor c = SectionCursor::reader(data, size);
    g.index_reg = c.get_u8() & 3;
    g.stat_reg = c.get_u8();
    g.request_reg = c.get_u8();
    g.irq_enable = c.get_u8();
    g.irq_flag = c.get_u8();
    g.intc_request_latched = c.get_i32();
    g.irq_generation = c.get_i32();
    g.intc_latched_generation = c.get_i32();
    // Kept as a distance until the end, where all deadlines are set from the same cycle value.
    const uint32_t present = c.get_u32();
    c.get_bytes(g.param_fifo, 16);
    g.param_count = c.get_i32();
    c.get_bytes(g.response_fifo, 16);
    g.response_read = c.get_i32();
    g.response_count = c.get_i32();
    c.get_bytes(g.data_fifo.bytes, kSlotBytes);
    g.data_fifo.pos = c.get_i32();
    c.skip(4);  // data available: derived
    g.data_fifo.size = c.get_i32();
    // validate does not test the data FIFO's size and pos, so they are repaired here. The size
    // comes first because pos is measured against it: size 5000 with pos 100 becomes 0 and 0.
    if (g.data_fifo.size < 0 || g.data_fifo.size > kSlotBytes) g.data_fifo.size = 0;
    if (g.data_fifo.pos < 0 || g.data_fifo.pos > g.data_fifo.size) g.data_fifo.pos = 0;
    // A base section resumes with the FIFO's sector in ring slot 0.
    for (Slot& s : g.ring) std::memset(&s, 0, sizeof s);
    g.ring[0] = g.data_fifo;
    // These are the values for sections that lack the extensions; the level blocks below overwrite
    // them when the data is there.
    g.ring_read = g.ring_write = 0;
    g.pending_dataready_slot = 0;
    g.pending_present_due = 0;
    g.queued_due_cyc = g.queued_release_due = 0;
    c.get_bytes(g.last_sector_buffer, kSlotBytes);
    g.last_sector_lba = c.get_i32();
    g.last_sector_size = c.get_i32();
    g.last_sector_header_stale = 0;
    c.skip(16);
    g.last_sector_frame = c.get_i32();
    g.last_sector_mode = c.get_u8();
    g.last_sector_have_raw = c.get_u8();
    g.last_sector_raw_mode = c.get_u8();
    g.last_sector_xa_file = c.get_u8();
    g.last_sector_xa_channel = c.get_u8();
    g.last_sector_xa_submode = c.get_u8();
    g.last_sector_xa_coding = c.get_u8();
    g.seek_min = c.get_u8();
    g.seek_sec = c.get_u8();
    g.seek_sect = c.get_u8();
    g.setloc_lba = c.get_i32();
    g.setloc_seek_far = c.get_i32();
    // Absent from the base layout, so it starts at 0 and level 2 fills it in.
    g.setloc_pending = 0;
    g.reading = c.get_i32();
    g.read_min = c.get_i32();
    g.read_sec = c.get_i32();
    g.read_sect = c.get_i32();
    g.mode_reg = c.get_u8();
    g.read_cmd = c.get_u8();
    g.read_delay = c.get_i32();
    g.filter_file = c.get_u8();
    g.filter_channel = c.get_u8();
    g.cd_muted = c.get_u8();
    g.cdda_playing = c.get_i32();
    g.cdda_track = c.get_i32();
    g.cdda_lba = c.get_i32();
    g.cdda_delay = c.get_i32();
    g.cdda_data_end_pending = c.get_i32();
    g.xa_data_end_pending = c.get_i32();
    g.cdda_sectors_played = c.get_u64();
    g.xa_hist_l[0] = clamp_hist(c.get_i32());
    g.xa_hist_l[1] = clamp_hist(c.get_i32());
    g.xa_hist_r[0] = clamp_hist(c.get_i32());
    g.xa_hist_r[1] = clamp_hist(c.get_i32());
    g.xa_stream_file = c.get_u8();
    g.xa_stream_channel = c.get_u8();
    g.xa_stream_coding = c.get_u8();
    g.xa_stream_active = c.get_i32();
    g.disc_speed_divisor = c.get_i32();
    g.game_divisor = c.get_i32();
    g.instant_max_per_frame = std::clamp(c.get_i32(), 1, 4096);  // it divides the frame's cycles
    g.pending.cmd = c.get_u8();
    g.pending.active = c.get_i32();
    // Converted to an absolute cycle after the last field is read, and only if the answer is
    // active.
    const int32_t pending_due = c.get_i32();
    g.pending.armed = c.get_i32();
    g.queued_cmd.cmd = c.get_u8();
    c.get_bytes(g.queued_cmd.params, 16);
    g.queued_cmd.count = c.get_i32();
    g.queued_cmd.busy = c.get_i32();
    g.pending_dataready = c.get_u8();
    g.pending_dataready_stat = c.get_u8();
    if (level >= 1) {
        // Steps over the tag, which validate has already compared; the later blocks do the same.
        c.skip(4);
        g.ring_read = c.get_i32();
        g.ring_write = c.get_i32();
        g.pending_dataready_slot = c.get_i32();
        g.pending_present_due = from_plus_one(c.get_u32());
        // Replaces all eight slots, including the copy of the data FIFO put in slot 0 above.
        for (Slot& s : g.ring) {
            c.get_bytes(s.bytes, kSlotBytes);
            s.pos = c.get_i32();
            s.size = c.get_i32();
        }
    }
    if (level >= 2) {
        c.skip(4);
        g.setloc_pending = c.get_u8();
        g.last_sector_header_stale = c.get_u8();
    }
    if (level >= 3) {
        c.skip(4);
        c.get_bytes(g.cd_pending_vol, 4);
        c.get_bytes(g.cd_decode_vol, 4);
    }
    if (level >= 4) {
        c.skip(4);
        g.queued_release_due = from_plus_one(c.get_u32());
    }
    if (level >= 5) {
        c.skip(4);
        // Read even when no command is busy, so that the cursor still reaches the end of the
        // section.
        const uint32_t due = c.get_u32();
        if (g.queued_cmd.busy) g.queued_due_cyc = from_plus_one(due);
    }
    if (!c.ok()) return 0;

    const uint64_t t = now();
    g.irq_present_due = present > 0 ? t + present : 0;
    // An active answer whose stored distance is 0 falls due at once; max keeps a negative distance
    // from wrapping into a far-off cycle.
    g.pending.due = g.pending.active ? t + uint64_t(std::max(pending_due, 0)) : 0;
    // The mark is not stored but follows from the read delay: a running read with 2,000 cycles
    // left is next due at t + 2000.
    s_next_due_mark = g.reading && g.read_delay > 0 ? t + uint64_t(g.read_delay) : 0;
    // Drops the lid state and any waiting lid interrupt from before the restore, which do not
    // belong to the restored machine.
    lid_reset();
    // Both bits are what open_tray leaves in stat_reg, so the tray counts as open. Its remaining
    // time is not stored, so the full two seconds start again. This needs the image mounted before
    // the section is read.
    if (g.iso_handle && (g.stat_reg & 0x11) == 0x11) {
        g.lid = {t + kLidCycles, 1, 1};
    } else if (g.stat_reg & 0x10) {
        // Bit 4 without an open tray, as in the 0x12 that lid_step leaves after closing with an
        // image: the lid stays closed, but its latch is set.
        g.lid.shell_latch = 1;
    }
    return 1;
}

// Restarts a running read's whole read_delay from the cycle counter as it stands at the call, so
// the counter must already hold its restored value. Unlike cdrom_snapshot_read, it leaves the lid
// closed without consulting stat_reg.
void cdrom_resync_deadlines_after_restore(void) {
    s_next_due_mark = g.reading && g.read_delay > 0 ? now() + uint64_t(g.read_delay) : 0;
    lid_reset();
}

}  // extern "C"
