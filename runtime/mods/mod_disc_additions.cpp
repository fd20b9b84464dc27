// mod_disc_additions.cpp — what plugins add to the effective disc during activation (appended
// sectors and audio tracks, a provider of disc change requests), and the per-frame disc request.
#include <algorithm>
#include <cstring>

#include "runtime/core/debug_services.h"
#include "runtime/devices/image_reader.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/netplay/netplay_hooks.h"

using namespace VessikV4;

namespace {

// A raw sector without its 16 bytes of sync and header: it starts at the subheader.
constexpr uint32_t kRecordBytes = 2336;
constexpr uint32_t kRawBytes = 2352;
// The audio list's lead-out plus 150 stays below 100:00:00.
constexpr uint64_t kAudioAreaEnd = 449999;
constexpr size_t kMaxTracks = 98;

// One appended audio track after the last; false at the list's or the audio area's limit.
bool append_audio_track(RuntimeMods& rt, uint32_t count, uint32_t source_lba, const uint8_t* frames) {
    if (rt.cdda_tracks.size() >= kMaxTracks) return false;
    // Tracks lie back to back in list order: the first starts at 150, and each later one where its
    // predecessor ends.
    const uint32_t first =
        rt.cdda_tracks.empty() ? 150 : rt.cdda_tracks.back().first_lba + rt.cdda_tracks.back().count;
    // Added in 64 bits so that a huge count can't wrap past the limit. On an empty list the
    // largest count accepted is 449699, as 150 + 449699 + 150 = 449999.
    if (uint64_t(first) + count + 150 > kAudioAreaEnd) return false;
    rt.cdda_tracks.push_back({first, count, source_lba, frames});
    return true;
}

// An audio track of the disc image, played from the image.
bool append_disc_audio_track(RuntimeMods& rt, uint32_t track) {
    holvan_image::ImageReader reader;
    if (!open_effective_image(rt, reader)) return false;
    const int n = reader.TrackCount();
    // Track numbers start at 1, and data tracks are refused.
    if (track < 1 || int(track) > n || !reader.TrackIsAudio(int(track))) return false;
    const uint32_t start = reader.TrackStartLBA(int(track));
    // Ends where the next track's pregap begins, so that pregap isn't played as part of this
    // track; the last track runs to the end of the image.
    const uint32_t end = int(track) < n ? reader.TrackPregapLBA(int(track) + 1) : reader.GetSectorCount();
    if (end <= start) return false;
    // Null frames with a source LBA mark a track read from the image; resource tracks have frames
    // and a source LBA of 0.
    return append_audio_track(rt, end - start, start, nullptr);
}

// An entry names either a resource range or a track of the disc. Fields belonging to the other
// form must be 0, so a mixed entry is refused rather than half used.
bool append_one_track(RuntimeMods& rt, const VUDEdeCddaTrack& t) {
    if (t.resource == nullptr) {
        if (t.byte_offset != 0 || t.sector_count != 0) return false;
        return append_disc_audio_track(rt, t.disc_track);
    }
    if (t.disc_track != 0 || t.sector_count == 0 || *t.resource == '\0') return false;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (psx_mod_current_resource_bytes(t.resource, &data, &size) == 0 || data == nullptr) return false;
    // The offset is tested before the subtraction, which would otherwise wrap, and the byte count
    // is computed in 64 bits.
    if (size < t.byte_offset || size - t.byte_offset < uint64_t(t.sector_count) * kRawBytes) return false;
    return append_audio_track(rt, t.sector_count, 0, data + t.byte_offset);
}

} // namespace

extern "C" {

// Appends records of 2336 bytes from a resource of the plugin being activated and reports their
// first LBA. The bytes are not copied, so the resource has to stay loaded as long as the extent is
// in use.
int psx_mod_append_disc_extent(const char* resource, uint64_t byte_offset, uint32_t count, uint32_t* out_lba) {
    if (out_lba) *out_lba = 0;
    RuntimeMods& rt = mod_runtime_state();
    if (out_lba == nullptr || !rt.activating || count == 0 || resource == nullptr || *resource == '\0') return 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (psx_mod_current_resource_bytes(resource, &data, &size) == 0 || data == nullptr) return 0;
    if (size < byte_offset || size - byte_offset < uint64_t(count) * kRecordBytes) return 0;
    uint32_t first = 0, stock = 0;
    if (!next_appended_lba(rt, count, first, stock)) return 0;
    const uint8_t* records = data + byte_offset;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = records + size_t(i) * kRecordBytes;
        // The subheader is stored twice in a row, and differing copies refuse the whole range.
        // Nothing has been added to the runtime state at this point.
        if (std::memcmp(r, r + 4, 4) != 0) return 0;
    }
    rt.disc_extents.push_back({first, count, records});
    rt.stock_sector_count = stock;
    *out_lba = first;
    return 1;
}

// Adds all the tracks or none: any refusal restores the list and zeroes both output arrays.
int psx_mod_append_cdda_tracks(const VUDEdeCddaTrack* tracks, uint32_t count, uint32_t* out_starts,
                               uint32_t* out_counts) {
    if (count < 1 || count > kMaxTracks || out_starts == nullptr || out_counts == nullptr) return 0;
    // Done after the range check on `count`, which bounds how much is written to the caller's
    // arrays.
    std::fill(out_starts, out_starts + count, 0u);
    std::fill(out_counts, out_counts + count, 0u);
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.activating || tracks == nullptr || rt.cdda_tracks.size() + count > kMaxTracks) return 0;
    // The length to cut back to; tracks added by earlier calls lie below it.
    const size_t before = rt.cdda_tracks.size();
    bool ok = true;
    // Growing the list can throw; caught here so that the rollback runs and nothing escapes
    // through the C interface.
    try {
        for (uint32_t i = 0; i < count && ok; ++i) {
            ok = append_one_track(rt, tracks[i]);
            if (ok) {
                out_starts[i] = rt.cdda_tracks.back().first_lba;
                out_counts[i] = rt.cdda_tracks.back().count;
            }
        }
    } catch (...) {
        ok = false;
    }
    if (ok) return 1;
    rt.cdda_tracks.resize(before);
    std::fill(out_starts, out_starts + count, 0u);
    std::fill(out_counts, out_counts + count, 0u);
    return 0;
}

void psx_mod_set_disc_request_provider(int (*provider)(int* confirm)) {
    // Clearing is accepted at any time, while setting needs a plugin in activation and no netplay.
    // A refused set leaves the earlier provider in place.
    if (provider == nullptr) {
        g_disc_request_provider = nullptr;
        g_disc_request_owner = nullptr;
        return;
    }
    const RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized || !rt.plan.ok || !rt.activating || rt.current_plugin == nullptr || rt.netplay_own_features ||
        psx_netplay_active() != 0)
        return;
    g_disc_request_provider = provider;
    // Kept so that later requests run in the context of the plugin that set the provider.
    g_disc_request_owner = rt.current_plugin;
}

int mod_runtime_disc_request(int* confirm) {
    if (confirm == nullptr) return 0;
    *confirm = 0;
    const RuntimeMods& rt = mod_runtime_state();
    // Tested again on each request because the state can differ from the one at activation, for
    // example when a netplay session has begun.
    if (g_disc_request_provider == nullptr || !rt.initialized || !rt.plan.ok || rt.netplay_own_features ||
        psx_netplay_active() != 0 || fntrace_is_game_started() == 0)
        return 0;
    // Runs as its owner; the scope restores the callback context also when the provider throws.
    ModCallbackScope scope(g_disc_request_owner, nullptr);
    return g_disc_request_provider(confirm);
}

} // extern "C"
