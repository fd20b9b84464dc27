// cdrom_lid.cpp — three services around the drive: the lid (opening the tray stops the drive,
// posts INT5 and closes two seconds of guest time later), the disc roster of a multi-disc game
// (selection with a tray cycle, the state loader's mount and its undo), and resident reads, by which
// the mod runtime delivers sectors it holds in memory while the drive is at rest in a plain read.
#include <algorithm>
#include <cstring>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/spu.h"
#include "runtime/state/savestate_store.h"

namespace cdrom_internal {

namespace {

constexpr int kRosterDiscs = 8, kRosterPathBytes = 1024;

char s_disc_roster[kRosterDiscs][kRosterPathBytes];
int s_disc_roster_count = 0;
int s_disc_selected = 0;
int32_t s_disc_scope_tokens[kRosterDiscs];
int s_disc_scope_token_count = 0;
int s_restore_open = 0;
int s_restore_index = 0;
iso_image* s_restore_previous = nullptr;
int s_restore_previous_selected = 0;

bool roster_disc_ok(int n) { return n >= 1 && n <= s_disc_roster_count && s_disc_roster[n - 1][0] != 0; }

void post_lid_open() {
    g.stat_reg = 0x11;
    post(5, {0x11, 0x08});
    try_raise();
}

}  // namespace

void lid_reset() {
    g.lid = {};
    g.lid_irq_pending = 0;
}

void lid_step() {
    if (g.lid_irq_pending && g.irq_flag == 0) {
        post_lid_open();
        g.lid_irq_pending = 0;
    }
    if (g.lid.open && g.lid.close_due <= now()) {
        g.lid.open = 0;
        g.lid.close_due = 0;
        const bool image = g.iso_handle != nullptr;
        g.stat_reg = uint8_t((g.stat_reg & 0x1E) | (image ? 0x12 : 0x10));
        trace('w', 0, image ? 1 : 0);
    }
}

// The host opens the tray, alone or to change the disc, between two device services (the in-game
// menu, a debug command): the drive's next event moves, so the service's kept horizon must not
// answer the next status poll.
void open_tray() {
    psx_devices_horizon_touch();
    end_stream();
    g.stat_reg &= 0x7F;
    stop_audio();
    xa_reset();
    spu_cd_audio_reset();
    g.stat_reg = 0x11;
    drop_held_dataready();
    g.lid = {now() + kLidCycles, 1, 1};
    if (g.irq_flag == 0)
        post_lid_open();
    else
        g.lid_irq_pending = 1;
    trace('O', 0, int32_t(kLidCycles));
}

namespace {

// The drive at rest in a plain double-speed data read, with nothing of the guest's outstanding.
bool drive_at_rest(bool check_data_ends) {
    if (!disc_ready() || !g.reading || g.read_cmd != 0x06 || (g.mode_reg & 0xDF) != 0x80) return false;
    if (g.xa_stream_active || g.cdda_playing) return false;
    if (check_data_ends && (g.xa_data_end_pending || g.cdda_data_end_pending)) return false;
    if (g.setloc_pending || g.irq_flag != 0 || g.pending_dataready || g.pending_present_due != 0) return false;
    if (g.pending.active || g.queued_cmd.busy || g.param_count != 0) return false;
    if (g.response_read < g.response_count) return false;
    return !g_device_gpu_services.dma_cdrom_transfer_active();
}

// Whether the disc's sector at `lba` is a plain data sector whose user data equal `data`. A raw image
// gives its Mode 2 sector in `raw` (*have_raw 1); an image of 2048-byte sectors holds nothing but user
// data (*have_raw 0), so there those are all that can be compared, or else no held byte could ever be
// delivered from such a disc.
bool matches_disc(int32_t lba, const void* data, uint8_t raw[2352], bool* have_raw) {
    *have_raw = iso_read_raw_sector(g.iso_handle, lba, reinterpret_cast<char*>(raw), 2352) != 0;
    if (!*have_raw) {
        if (!iso_read_sector(g.iso_handle, lba, reinterpret_cast<char*>(raw + 24), 2048)) return false;
        return std::memcmp(raw + 24, data, 2048) == 0;
    }
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0 || (raw[18] & 0x6E) != 0x08) return false;
    return std::memcmp(raw + 24, data, 2048) == 0;
}

bool fifo_taken() { return !g.data_fifo.unread(); }

}  // namespace

}  // namespace cdrom_internal

using namespace cdrom_internal;

extern "C" {

void debug_force_cd_reinsert(void) { open_tray(); }

void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (paths && count > 0) {
        for (int i = 0; i < std::min(count, kRosterDiscs); ++i) {
            const char* p = paths[i];
            if (!p || std::strlen(p) >= size_t(kRosterPathBytes)) continue;
            std::strcpy(s_disc_roster[s_disc_roster_count++], p);
        }
    }
    if (selected > 0 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return s_disc_roster_count; }

const char* cdrom_disc_roster_path(int disc) {
    return disc >= 1 && disc <= s_disc_roster_count ? s_disc_roster[disc - 1] : nullptr;
}

int cdrom_disc_selected(void) { return s_disc_selected; }

void cdrom_disc_scope_tokens_set(const int32_t* tokens, int count) {
    s_disc_scope_token_count = 0;
    if (!tokens || count <= 0) return;
    s_disc_scope_token_count = std::min(count, kRosterDiscs);
    std::memcpy(s_disc_scope_tokens, tokens, sizeof(int32_t) * size_t(s_disc_scope_token_count));
}

int cdrom_disc_select(int disc) {
    if (!roster_disc_ok(disc)) return 0;
    open_tray();
    iso_close(g.iso_handle);
    g.iso_handle = iso_open(s_disc_roster[disc - 1]);
    if (!g.iso_handle) {
        s_disc_selected = 0;
        return 0;
    }
    clear_ring_and_fifo();
    ++g.stream_generation;
    g.last_sector_lba = -1;
    g.last_sector_header_stale = 0;
    g.last_sector_size = 0;
    g.setloc_lba = -1;
    warm_route_restart();
    s_disc_selected = disc;
    int scope = s_disc_roster_count < 2 ? 0 : disc;
    if (s_disc_scope_token_count >= disc && s_disc_scope_tokens[disc - 1] >= 1) scope = s_disc_scope_tokens[disc - 1];
    savestate_set_disc_scope(scope);
    trace('M', disc, 1);
    return 1;
}

int cdrom_disc_restore_begin(int disc) {
    if (!roster_disc_ok(disc) || s_restore_open) return 0;
    iso_image* h = iso_open(s_disc_roster[disc - 1]);
    if (!h) return 0;
    s_restore_previous = g.iso_handle;
    s_restore_previous_selected = s_disc_selected;
    g.iso_handle = h;
    s_restore_open = 1;
    s_restore_index = disc;
    return 1;
}

int cdrom_disc_restore_end(int commit) {
    if (!s_restore_open) return commit;
    s_restore_open = 0;
    if (commit) {
        iso_close(s_restore_previous);
        warm_route_restart();
        s_disc_selected = s_restore_index;
        trace('M', s_restore_index, 2);
    } else {
        iso_close(g.iso_handle);
        g.iso_handle = s_restore_previous;
        s_disc_selected = s_restore_previous_selected;
    }
    s_restore_previous = nullptr;
    return 1;
}

int cdrom_resident_feed_sector(int32_t lba, const void* data) {
    if (!data || !drive_at_rest(true)) return 0;
    if (lba < 0 || lba > 0x7FFFFF00 || uint32_t(lba) >= iso_sector_count(g.iso_handle)) return 0;
    if (read_position_lba() != lba) return 0;
    uint8_t raw[2352];
    bool have_raw = false;
    if (!matches_disc(lba, data, raw, &have_raw)) return 0;
    uint8_t msf[3];
    put_abs_msf(msf, lba);
    if (have_raw && std::memcmp(raw + 12, msf, 3) != 0) return 0;
    // A whole sector whose user data the guest has taken, leaving its error codes, counts as taken.
    const bool codes_left = g.mode_reg == 0xA0 && g.data_fifo.size == 2340 && g.data_fifo.pos == 2060 &&
                            g.last_sector_mode == 0xA0 && g.last_sector_have_raw == 1 && int64_t(lba) == int64_t(g.last_sector_lba) + 1;
    if (!fifo_taken() && !codes_left) return 0;
    timing_open(lba, s_next_due_mark);
    deliver_at_position(have_raw ? raw : nullptr);  // without raw sectors, as the drive reads such an image
    g.accel_block_accum = 0;
    g.read_delay = accelerable() ? stream_rule(int32_t(native_period())) : int32_t(native_period());
    s_next_due_mark = now() + uint64_t(g.read_delay);
    trace('H', lba, 1);
    return 1;
}

int cdrom_resident_complete_read(int32_t start, int32_t count, const void* last_data, CdromResidentCallback callback,
                                 void* user) {
    if (!last_data || count <= 0 || !callback || !drive_at_rest(false)) return 0;
    const uint32_t sectors = iso_sector_count(g.iso_handle);
    if (start < 0 || start > 0x7FFFFF00 || uint32_t(start) >= sectors || uint64_t(start) + uint64_t(count) > sectors)
        return 0;
    if (start != g.setloc_lba || read_position_lba() != start || !fifo_taken()) return 0;
    const int32_t last = start + count - 1;
    uint8_t raw[2352];
    bool have_raw = false;
    if (!matches_disc(last, last_data, raw, &have_raw)) return 0;
    if (!callback(user)) return 0;

    const uint8_t request = g.request_reg;
    end_stream();
    s_next_due_mark = 0;
    clear_ring_and_fifo();
    g.ring_read = g.ring_write = count % kRingSlots;
    Slot& slot = g.ring[g.ring_read];
    std::memset(slot.bytes, 0, sizeof slot.bytes);
    const bool whole = g.mode_reg & 0x20;
    if (whole && have_raw) {
        std::memcpy(slot.bytes, raw + 12, kSlotBytes);
        slot.size = kSlotBytes;
    } else if (whole) {  // the header the drive makes up for a 2048-byte sector: mode 2, no subheader
        put_abs_msf(slot.bytes, last);
        slot.bytes[3] = 0x02;
        std::memcpy(slot.bytes + 12, raw + 24, 2048);
        slot.size = 2060;
    } else {
        std::memcpy(slot.bytes, raw + 24, 2048);
        slot.size = 2048;
    }
    slot.pos = slot.size;
    g.data_fifo = slot;
    g.data_fifo.pos = whole ? 2060 : 2048;  // the user data count as read
    g.request_reg = uint8_t(request | 0x80);

    const uint8_t no_subheader[4] = {0, 0, 0, 0};
    const uint8_t mode = have_raw ? raw[15] : 0;
    const uint8_t* sub = have_raw ? raw + 16 : no_subheader;
    std::memcpy(g.last_sector_buffer, slot.bytes, sizeof g.last_sector_buffer);
    note_last_sector(last, slot.size, have_raw ? 1 : 0, mode, sub);
    g.setloc_pending = 0;
    set_read_position(start + count);
    history_sector(last, slot.size, have_raw ? 1 : 0, mode, sub, true, false, false, slot.bytes, slot.size);
    trace('H', start, count);
    return 1;
}

}  // extern "C"
