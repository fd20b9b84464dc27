// debug_server_profile.cpp — the profiling commands: the host sampler ("host_profile",
// "hr_profile_dump"), host spans ("host_span_ring"), the stack and ce profiles, the phase sampler
// ("phase_profile", "phase_hot"), the headroom counters ("hr_counters"), the guest cycle profile ("gcp_ring") and the starvation ring
// ("starv_ring"). Replies are built in one heap buffer sized from the request.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runtime/core/frame_count.h"
#include "runtime/core/guest_cycle_profile.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/headroom_counters.h"
#include "runtime/debug/host_sampler.h"
#include "runtime/core/host_span_ring.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/fault.h"

namespace {

// Samples kept by the filters of a request, oldest first.
template <class Fn>
void each_kept_sample(const char* line, Fn fn) {
    // The sequence count is read once, so samples recorded while the walk runs do not extend it,
    // and every loop below works on a fixed range from first up to, but not including, count.
    const uint64_t count = host_sampler_seq();
    const int since = json_get_int(line, "since", -1);
    const int frames = json_get_int(line, "frames", -1);
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const int pass = json_get_int(line, "pass", -1);
    const uint64_t oldest = count > kHostSamplerCapacity ? count - kHostSamplerCapacity : 0;
    // A since older than the ring's reach is raised to the oldest held sequence number, and one at
    // or past count leaves the loop without a pass. A negative or absent since starts at the
    // oldest.
    uint64_t first = since < 0 ? oldest : std::max<uint64_t>(uint64_t(since), oldest);
    const uint64_t now_frame = s_frame_count;
    for (uint64_t seq = first; seq < count; ++seq) {
        HostSample s;
        // A sequence number the sampler cannot deliver is passed over without ending the walk, so
        // the callback may see fewer samples than the range suggests.
        if (!host_sampler_get(seq, &s)) continue;
        // Both terms are widened to 64 bits so the sum cannot wrap. With now_frame 1000 and frames
        // 10, a sample of frame 990 is kept (990 + 10 is not below 1000) and one of frame 989 is
        // dropped.
        if (frames > 0 && uint64_t(s.frame) + uint64_t(frames) < now_frame) continue;
        // The sign is tested before the cast: an absent bound is -1, which as an unsigned number
        // would be the largest frame and reject nearly everything. Both frame bounds are
        // inclusive.
        if (lo >= 0 && s.frame < uint32_t(lo)) continue;
        if (hi >= 0 && s.frame > uint32_t(hi)) continue;
        if (pass >= 0 && s.render_pass != uint32_t(pass)) continue;
        fn(s);
    }
}

// Names the module behind a sampled offset, cheapest test first: zero, then the text range of the
// executable, and only then two platform lookups. The result goes into a JSON string unescaped by
// the caller, so whatever is written here must already be escaped.
void module_name_of(uint64_t rva, char* out, size_t size) {
    if (rva == 0) {
        std::snprintf(out, size, "(non-image pc)");
        return;
    }
    uintptr_t lo = 0, hi = 0;
    if (platform_image_text(&lo, &hi) && rva >= lo && rva < hi) {
        std::snprintf(out, size, "(exe)");
        return;
    }
    char path[260];
    uintptr_t base = 0;
    // Samples store offsets from the image base, so the base is added back to get the process
    // address that the platform lookup expects.
    const uintptr_t address = uintptr_t(host_sampler_image_base() + rva);
    if (!platform_module_of_address(address, path, sizeof path, &base) || !path[0]) {
        std::snprintf(out, size, "(unknown)");
        return;
    }
    char exe[260];
    uintptr_t exe_base = 0;
    // An offset outside the text range can still belong to the executable. The module that holds
    // the start of the text is looked up too, and equal paths give the same "(exe)" label, so one
    // module does not appear under two names.
    if (platform_module_of_address(uintptr_t(host_sampler_image_base()) + lo, exe, sizeof exe, &exe_base) &&
        std::strcmp(exe, path) == 0) {
        std::snprintf(out, size, "(exe)");
        return;
    }
    const char* slash = std::strrchr(path, '/');
    char escaped[200];
    json_escape_string(escaped, sizeof escaped, slash ? slash + 1 : path);
    // The cut at 95 characters keeps the name inside the 100-byte buffers of
    // debug_cmd_host_profile and bounds the module part of its reply.
    std::snprintf(out, size, "%.95s", escaped);
}

}  // namespace

// Works in two stages: the kept samples are counted into one bin per address, then the bins are
// summed by module and the largest are listed. Every kept sample ends up either in a bin or in
// unbinned, so the bin counts plus unbinned equal samples.
void debug_cmd_host_profile(int id, const char* line) {
    const int top = std::clamp(json_get_int(line, "top", 60), 1, 400);
    std::vector<uint64_t> addr;
    std::vector<uint32_t> cnt;
    // The bin of each address, so that a million samples are binned without a walk over the bins.
    std::unordered_map<uint64_t, uint32_t> bin_of;
    uint64_t samples = 0, unbinned = 0;
    // The vectors and the map may throw while the callback grows them; the exception passes
    // through each_kept_sample and becomes an error reply here instead of leaving the command
    // handler.
    try {
        addr.reserve(4096);
        cnt.reserve(4096);
        bin_of.reserve(4096);
        each_kept_sample(line, [&](const HostSample& s) {
            ++samples;
            if (const auto at = bin_of.find(s.rva); at != bin_of.end()) {
                ++cnt[at->second];
                return;
            }
            // At 4096 distinct addresses no new bin is opened, but addresses already known keep
            // counting because the lookup above comes first. This bounds both the memory and the
            // selection loop further down.
            if (addr.size() >= 4096) {
                ++unbinned;
                return;
            }
            // The bin index is the size of addr before the push, so this line has to precede the
            // push_back. addr and cnt grow together and share that index.
            bin_of.emplace(s.rva, uint32_t(addr.size()));
            addr.push_back(s.rva);
            cnt.push_back(1);
        });
    } catch (...) {
        debug_server_send_error(id, "oom");
        return;
    }
    // An address entry needs at most 34 characters of its 48. A module entry needs at most 3 + 95
    // + 2 + 20 + 1 = 121, so 24 of them take 2904 of the fixed 3328 and the rest is for the
    // header.
    DumpText out(size_t(top) * 48 + 3328);
    if (!out.ok()) {
        debug_server_send_error(id, "oom");
        return;
    }
    out.add("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,\"unbinned\":%llu,\"top\":[",
            id, host_sampler_supported(), (unsigned long long)host_sampler_seq(),
            (unsigned long long)host_sampler_image_base(), (unsigned long long)samples, (unsigned long long)unbinned);
    // Modules of all bins, before the top entries clear theirs.
    char names[24][100];
    uint64_t sums[24];
    int modules = 0;
    for (size_t i = 0; i < addr.size(); ++i) {
        char name[100];
        module_name_of(addr[i], name, sizeof name);
        int m = 0;
        while (m < modules && std::strcmp(names[m], name) != 0) ++m;
        // The search ended without a match, so m is the index the new module will take. modules is
        // advanced inside the snprintf call while m stays put, which is why sums[m] then addresses
        // the new, still unset element.
        if (m == modules) {
            if (modules < 24) {
                std::snprintf(names[modules++], sizeof names[0], "%s", name);
                sums[m] = 0;
            } else {
                m = 23;  // further modules are added to the last one listed
            }
        }
        sums[m] += cnt[i];
    }
    // The selection below works on this copy and sets a bin to zero once it has been printed, so
    // the next round finds the next largest.
    std::vector<uint32_t> left = cnt;
    for (int k = 0; k < top; ++k) {
        // left.size() stands for "none found". The strict comparison keeps the earlier bin on
        // equal counts, and when nothing but zeros is left the outer loop ends before top is
        // reached. The cost is at most 400 rounds over 4096 bins.
        size_t best = left.size();
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] && (best == left.size() || left[i] > left[best])) best = i;
        if (best == left.size()) break;
        out.add("%s[\"0x%llX\",%u]", k ? "," : "", (unsigned long long)addr[best], left[best]);
        left[best] = 0;
    }
    out.add("],\"modules\":[");
    for (int m = 0; m < modules; ++m) out.add("%s[\"%s\",%llu]", m ? "," : "", names[m], (unsigned long long)sums[m]);
    out.add("]}");
    out.send();
}

// Writes the raw samples to a file as fixed 24-byte records and answers with the number written.
// Unlike debug_cmd_host_profile it does not go through each_kept_sample, so since, frames and pass
// have no effect here.
void debug_cmd_hr_profile_dump(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path) || !path[0]) {
        debug_server_send_error(id, "missing path");
        return;
    }
    // This check has to come before fopen: mode "wb" creates the file or empties an existing one,
    // so a refused path must be turned away before it is touched.
    if (!debug_path_allowed(path)) {
        debug_server_send_error(id, "path refused");
        return;
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        debug_server_send_error(id, "open failed");
        return;
    }
    // Only the frame bounds select here.
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    uint64_t written = 0;
    bool failed = false;
    const uint64_t count = host_sampler_seq();
    for (uint64_t seq = count > kHostSamplerCapacity ? count - kHostSamplerCapacity : 0; seq < count && !failed; ++seq) {
        HostSample s;
        if (!host_sampler_get(seq, &s)) continue;
        if ((lo >= 0 && s.frame < uint32_t(lo)) || (hi >= 0 && s.frame > uint32_t(hi))) continue;
        // Record layout, little-endian on any host because the bytes are made by shifts: offset 0
        // the 64-bit rva, 8 frame, 12 render_pass, 16 last_fn, 20 in_exception. A change here also
        // changes what schema and record_bytes in the reply promise.
        uint8_t rec[24];
        for (int i = 0; i < 8; ++i) rec[i] = uint8_t(s.rva >> (8 * i));
        const uint32_t words[4] = {s.frame, s.render_pass, s.last_fn, s.in_exception};
        for (int w = 0; w < 4; ++w)
            for (int i = 0; i < 4; ++i) rec[8 + 4 * w + i] = uint8_t(words[w] >> (8 * i));
        if (std::fwrite(rec, 1, sizeof rec, f) != sizeof rec) failed = true;
        else ++written;
    }
    // A short write stops the loop and ends in an error. The file is closed but not removed, so
    // the records written up to then stay on disk.
    if (failed) {
        std::fclose(f);
        debug_server_send_error(id, "write failed");
        return;
    }
    // stdio buffers its output, so a full disk may show up only when the last block is flushed at
    // close. Success is reported only after the close has worked.
    if (std::fclose(f) != 0) {
        debug_server_send_error(id, "close failed");
        return;
    }
    // seq is read afresh here and can be larger than the count the loop ran to, so it does not
    // tell how many sequence numbers were examined.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"supported\":%d,\"schema\":2,\"record_bytes\":24,"
                          "\"guest_pc_kind\":\"last_entered_function\",\"image_base\":\"0x%llX\",\"seq\":%llu,\"written\":%llu}",
                          id, host_sampler_supported(), (unsigned long long)host_sampler_image_base(),
                          (unsigned long long)host_sampler_seq(), (unsigned long long)written);
}

// Replies with the running totals and, on request, a slice of the per-record history. frames, when
// positive, takes precedence over both n and from; with none of them given, n is 0 and the history
// array is empty.
void debug_cmd_hr_counters(int id, const char* line) {
    const int n = std::clamp(json_get_int(line, "n", 0), 0, 128);
    const int frames = json_get_int(line, "frames", 0);
    const int from = json_get_int(line, "from", -1);
    const uint64_t seq = psx_headroom_sequence();
    const uint64_t oldest = seq > kHeadroomHistory ? seq - kHeadroomHistory : 0;
    uint64_t first;
    // The first test guards the unsigned subtraction: with seq 50 and frames 100 the difference
    // would wrap to a huge number, so the start falls back to oldest.
    if (frames > 0) first = seq >= uint64_t(frames) && seq - uint64_t(frames) >= oldest ? seq - uint64_t(frames) : oldest;
    else first = from < 0 ? oldest : std::max<uint64_t>(uint64_t(from), oldest);
    // A from beyond the newest record is pulled back to seq. With from 500 and seq 300, first
    // becomes 300 and seq - first below is 0 instead of wrapping.
    first = std::min(first, seq);
    const uint64_t wanted = frames > 0 ? uint64_t(frames) : uint64_t(n);
    // At most 128 records go into one reply, counted from the old end. With seq 1000, frames 200
    // and a ring that still holds them, first is 800 and history_next 928; a request with from 928
    // and n 128 fetches the rest.
    const uint64_t count = std::min<uint64_t>({wanted, 128, seq - first});
    const size_t cap = size_t(count) * 3072 + 16384;
    DumpText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    PsxHeadroomRecord totals;
    psx_headroom_totals(&totals);
    t.add("{\"id\":%d,\"ok\":true,\"schema\":1,\"enabled\":%s,\"frame\":%llu,\"cycles\":%llu,\"seq\":%llu,\"oldest\":%llu,"
          "\"capacity\":%u,\"history_from\":%llu,\"history_next\":%llu,\"history_limit\":128,",
          id, psx_headroom_enabled() ? "true" : "false", (unsigned long long)totals.frame,
          (unsigned long long)totals.cycles, (unsigned long long)seq, (unsigned long long)oldest, kHeadroomHistory,
          (unsigned long long)first, (unsigned long long)(first + count));
    // The totals become top-level keys of the reply. Each carries its own trailing comma, which is
    // valid only because another key always follows in the next add.
    for (uint32_t i = 0; i < kHeadroomCounters; ++i)
        t.add("\"%s\":%llu,", psx_headroom_field_names[i], (unsigned long long)totals.counters[i]);
    t.add("\"memory_supported\":true,\"canonical_memory_supported\":true,\"coverage\":{"
          "\"memory\":\"legacy12 generated-site totals; canonical/inline widths are disjoint value paths; callback "
          "dispatch widths are separate work\","
          "\"memory_widths\":\"native inline RAM/scratch, canonical psx_read/write helper entries, legacy runtime fast "
          "RAM; u8/u16/u32\","
          "\"callback_widths\":\"maintained CPU store macros and native-span/overlay fallback dispatches share host "
          "history; u8/u16/u32, backing region opaque; forwarding dispatch and canonical helper work are separate, not "
          "additive accesses\","
          "\"helper_sources\":\"CPU, BIOS, interpreter, host and device callers of canonical helpers; observer/replay "
          "entries count even if substituted/refused\","
          "\"callers\":\"schema2 host samples carry last-entered guest function and exception; group helper time by "
          "guest operation\","
          "\"gpu_hold\":\"explicit drains and implicit catch-up inside synchronous GPU hold; implicit count is a "
          "subset\","
          "\"deadline\":\"earliest advertised at service entry; ties keep scheduler priority\","
          "\"block_edges\":\"logical IRQ observations; native excludes frozen/replay\"},"
          "\"excluded\":[\"untraced raw peeks\",\"direct host/device buffer access\"],"
          "\"missing\":[\"private callback calls outside maintained CPU bus helpers\"],\"fields\":[");
    // The names are listed once, in the order in which each history record prints its counts
    // array, so a reader pairs name and value by position.
    for (uint32_t i = 0; i < kHeadroomCounters; ++i) t.add("%s\"%s\"", i ? "," : "", psx_headroom_field_names[i]);
    t.add("],\"history\":[");
    bool any = false;
    // A record is begun only while 3072 bytes remain, the same figure that sized the buffer per
    // record, so the array ends after a whole element rather than in the middle of one.
    for (uint64_t q = first; q < first + count && t.size() + 3072 <= cap; ++q) {
        PsxHeadroomRecord r;
        // Unavailable records are left out although history_next still counts past them. The comma
        // therefore depends on whether anything was printed, not on the position in the range.
        if (!psx_headroom_get(q, &r)) continue;
        t.add("%s{\"seq\":%llu,\"frame\":%llu,\"cycles\":%llu,\"resets\":[\"0x%llX\",\"0x%llX\"],\"counts\":[",
              any ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.frame, (unsigned long long)r.cycles,
              (unsigned long long)r.resets[0], (unsigned long long)r.resets[1]);
        for (uint32_t i = 0; i < kHeadroomCounters; ++i) t.add("%s%llu", i ? "," : "", (unsigned long long)r.counters[i]);
        t.add("]}");
        any = true;
    }
    t.add("]}");
    t.send();
}

void debug_cmd_host_span_ring(int id, const char* line) {
    int n = json_get_int(line, "n", 4096);
    n = n <= 0 ? 1 : std::min(n, 65536);
    const int from = json_get_int(line, "from", -1);
    const uint64_t total = host_span_total();
    const uint64_t oldest = total > kHostSpanCapacity ? total - kHostSpanCapacity : 0;
    // A from that has already left the ring starts at the oldest span instead, and the reply's
    // oldest field shows the gap. A from at or past total gives an empty events array.
    const uint64_t first = from >= 0 && uint64_t(from) >= oldest ? uint64_t(from) : oldest;
    const size_t cap = size_t(n) * 96 + 160;
    DumpText out(cap);
    if (!out.ok()) {
        debug_server_send_error(id, "oom");
        return;
    }
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id,
            (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)host_clock_us());
    int written = 0;
    // n limits the spans printed, not the sequence numbers visited, since unavailable ones do not
    // raise written. The size test stops the list early when fewer than 128 bytes remain, which
    // keeps room for the closing brackets.
    for (uint64_t seq = first; seq < total && written < n && out.size() + 128 <= cap; ++seq) {
        HostSpanRecord r;
        if (!host_span_get(seq, &r)) continue;
        out.add("%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", written ? "," : "", (unsigned long long)seq,
                host_span_kind_name(r.kind), (unsigned long long)r.start_us, r.duration_us, r.frame, r.on_main, r.argument);
        ++written;
    }
    out.add("]}");
    out.send();
}

void debug_cmd_phase_profile(int id, const char* line) {
    const int window = std::clamp(json_get_int(line, "window", 10), 1, 62);
    const PhaseWindow w = phase_sampler_window(platform_clock_ms() / 1000, window);
    // The four classes are taken from the sample count, with the sum capped so the result cannot
    // wrap: 100 samples against a sum of 103 give 0, not 4294967293. exc is not part of this split
    // and is reported beside it.
    const uint32_t other = w.samples - std::min(w.samples, w.interp + w.native + w.stat + w.gpu);
    // An empty window gives 0.0; dividing by zero would print a NaN, which is not valid JSON.
    auto share = [&](uint32_t c) { return w.samples ? double(c) / double(w.samples) : 0.0; };
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
                          "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
                          "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,"
                          "\"exc_samples\":%u,\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
                          id, window, w.samples, w.interp, share(w.interp), w.native, share(w.native), w.stat,
                          share(w.stat), w.gpu, share(w.gpu), other, share(other), w.exc, share(w.exc),
                          (unsigned long long)phase_sampler_samples_all(), (unsigned long long)phase_sampler_interp_all());
}

void debug_cmd_phase_hot(int id, const char* line) {
    const int top = std::clamp(json_get_int(line, "top", 20), 1, 64);
    char set[16] = "native";
    json_get_str(line, "set", set);
    // Only the first letter of set matters: an s selects table 1, reported as "static", and
    // anything else table 0, reported as "native".
    const int table = set[0] == 's' ? 1 : 0;
    const uint32_t* addrs = phase_hot_addresses(table);
    // The highest counts, highest first; equal counts keep slot order.
    std::vector<std::pair<uint64_t, uint32_t>> best;
    for (uint32_t slot = 0; slot < kPhaseHotSlots; ++slot) {
        // The atomic load yields a whole address even if another thread is filling the slot. It is
        // relaxed, so it promises nothing about how current the count read after it is.
        const uint32_t a = __atomic_load_n(&addrs[slot], __ATOMIC_RELAXED);
        if (!a) continue;
        const uint64_t c = phase_hot_count(table, slot);
        // With the list full, a count no larger than its smallest cannot enter. Rejecting equal
        // counts as well is what lets the lower slot win a tie.
        if (int(best.size()) == top && c <= best.back().first) continue;
        // The list runs from high to low, so the comparison is reversed and finds the first entry
        // smaller than c. Inserting 5 into 9, 5, 5, 2 puts it before the 2, after its equals.
        auto at = std::upper_bound(best.begin(), best.end(), c,
                                   [](uint64_t v, const std::pair<uint64_t, uint32_t>& e) { return v > e.first; });
        best.insert(at, {c, a});
        if (int(best.size()) > top) best.pop_back();
    }
    const uint64_t total = phase_hot_total(table);
    char out[4096];
    int pos = std::snprintf(out, sizeof out, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
                            id, table ? "static" : "native", (unsigned long long)total,
                            (unsigned long long)phase_hot_drops(table));
    // An entry is begun only with at least 97 bytes left, which is more than its roughly 68
    // characters at full width. A long list may therefore end before top entries are printed.
    for (size_t i = 0; i < best.size() && pos <= 3999; ++i)
        pos += std::snprintf(out + pos, sizeof out - size_t(pos), "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                             i ? "," : "", best[i].second, (unsigned long long)best[i].first,
                             total ? double(best[i].first) / double(total) : 0.0);
    // Three bytes are kept for the two closing characters and the terminator, so the reply is
    // closed even when the buffer is nearly full.
    if (pos > int(sizeof out) - 3) pos = int(sizeof out) - 3;
    std::snprintf(out + pos, sizeof out - size_t(pos), "]}");
    debug_server_send_line(out);
}

// One command with three replies: a path writes the frame range to a CSV file, a key without a
// path returns the heaviest addresses, and neither returns the summary alone. The frame bounds are
// inclusive and do not affect the summary.
void debug_cmd_gcp_ring(int id, const char* line) {
    int lo = json_get_int(line, "frame_lo", 0);
    if (lo < 0) lo = 0;
    const int hi_arg = json_get_int(line, "frame_hi", -1);
    const uint32_t hi = hi_arg < 0 ? 0xFFFFFFFFu : uint32_t(hi_arg);
    const uint64_t total = guest_cycle_profile_total();
    const uint64_t oldest = guest_cycle_profile_oldest();
    PsxGuestCycleSample first{}, last{};
    // Both ends must be readable before their frames and cycles are reported. For an empty ring
    // the first test also keeps total - 1 from wrapping.
    const bool any = total > oldest && guest_cycle_profile_get(oldest, &first) && guest_cycle_profile_get(total - 1, &last);
    char summary[512];
    // The fragment has no braces of its own, because each of the three replies below places it
    // inside its own object.
    std::snprintf(summary, sizeof summary,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,\"newest_frame\":%u,"
                  "\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, guest_cycle_profile_period(), (unsigned long long)total, guest_cycle_profile_capacity(),
                  any ? first.frame : 0, any ? last.frame : 0, (unsigned long long)(any ? first.cycle : 0),
                  (unsigned long long)(any ? last.cycle : 0));
    char path[512] = "", key[16] = "";
    json_get_str(line, "path", path);
    json_get_str(line, "key", key);
    if (path[0]) {
        if (!debug_path_allowed(path)) {
            debug_server_send_error(id, "path refused");
            return;
        }
        uint64_t rows = 0, weight = 0;
        if (!guest_cycle_profile_write_csv(path, uint32_t(lo), hi, &rows, &weight)) {
            debug_server_send_error(id, "cannot open path");
            return;
        }
        debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", summary, (unsigned long long)rows, (unsigned long long)weight);
        return;
    }
    if (!key[0]) {
        debug_server_send_fmt("{%s}", summary);
        return;
    }
    const int top = std::clamp(json_get_int(line, "top", 32), 1, 256);
    // Must stay a power of two: kSlots - 1 serves as the bit mask that keeps both the hash and the
    // probing inside the table.
    constexpr uint32_t kSlots = 16384;
    std::vector<uint32_t> keys;
    std::vector<uint64_t> weights;
    // Occupied slots are marked separately because 0 is a possible key and cannot mean "empty".
    std::vector<uint8_t> used;
    try {
        keys.assign(kSlots, 0);
        weights.assign(kSlots, 0);
        used.assign(kSlots, 0);
    } catch (...) {
        debug_server_send_error(id, "oom");
        return;
    }
    DumpText out(size_t(top) * 96 + 1024);
    if (!out.ok()) {
        debug_server_send_error(id, "oom");
        return;
    }
    uint64_t rows = 0, weight = 0, drops = 0;
    for (uint64_t seq = oldest; seq < total; ++seq) {
        PsxGuestCycleSample s;
        if (!guest_cycle_profile_get(seq, &s) || s.frame < uint32_t(lo) || s.frame > hi) continue;
        ++rows;
        weight += s.weight;
        // The first letter of key picks the field to group by: b block, r ra, n native, d disp,
        // and any other letter fn.
        const uint32_t k = key[0] == 'b' ? s.block : key[0] == 'r' ? s.ra : key[0] == 'n' ? s.native : key[0] == 'd' ? s.disp : s.fn;
        // The shift drops the two low bits, which are zero in word-aligned addresses. The
        // multiplier is odd, so addresses within one run of 16384 consecutive words start at
        // different slots.
        const uint32_t h = ((k >> 2) * 0x9E3779B1u) & (kSlots - 1);
        bool placed = false;
        for (uint32_t i = 0; i < 64 && !placed; ++i) {
            const uint32_t slot = (h + i) & (kSlots - 1);
            // A slot held by another key sends the probe on to the next, wrapping at the table's
            // end. Nothing is removed during this pass, so the first free slot proves that the key
            // has not been placed earlier.
            if (used[slot] && keys[slot] != k) continue;
            used[slot] = 1;
            keys[slot] = k;
            weights[slot] += s.weight;
            placed = true;
        }
        // After 64 occupied slots the sample's weight goes to drops. It stays in weight as well,
        // so the shares below are fractions of everything in the range, not just of what found a
        // slot.
        if (!placed) drops += s.weight;
    }
    char esc[40];
    json_escape_string(esc, sizeof esc, key);
    out.add("{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", summary, esc,
            (unsigned long long)rows, (unsigned long long)weight, (unsigned long long)drops);
    for (int n = 0; n < top; ++n) {
        // kSlots means "none found". Clearing used after printing takes the slot out of later
        // rounds, so the table is consumed by this loop and cannot be searched afterwards.
        uint32_t best = kSlots;
        for (uint32_t slot = 0; slot < kSlots; ++slot)
            if (used[slot] && (best == kSlots || weights[slot] > weights[best])) best = slot;
        if (best == kSlots) break;
        out.add("%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", n ? "," : "", keys[best],
                (unsigned long long)weights[best], weight ? double(weights[best]) / double(weight) : 0.0);
        used[best] = 0;
    }
    out.add("]}");
    out.send();
}

void debug_cmd_starv_ring(int id, const char*) {
    // The execution core keeps no starvation ring.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}", id);
}

void debug_cmd_stack_profile(int id, const char*) {
    // The static buffer keeps 24 KB off the stack but is shared by all calls, so this handler must
    // not run on two threads at once.
    static char json[24576];
    // The hook is optional and may also report nothing. The fixed text then replaces whatever an
    // earlier call left in the static buffer and keeps the sp member valid JSON.
    if (!g_psx_stack_profile_json || g_psx_stack_profile_json(json, sizeof json) <= 0)
        std::snprintf(json, sizeof json, "{\"now\":{\"f\":0,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":0,\"samples\":[]}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, json);
}

void debug_cmd_ce_profile(int id, const char*) {
    static char json[49152];
    // Zero or less from the profile becomes an empty object; otherwise the ce member would have no
    // value, or the one from an earlier request.
    if (ce_profile_json(json, sizeof json) <= 0) std::snprintf(json, sizeof json, "{}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, json);
}

void debug_cmd_host_launch_timings(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, 256);
    const size_t size = size_t(count) * 1536 + 512;
    std::vector<char> entries;
    try {
        // Zero filling makes the buffer an empty string, so if no timing hook is installed the
        // reply still closes as a valid empty entries array.
        entries.assign(size, '\0');
    } catch (...) {
        // Clearing turns a failed allocation into the empty vector tested below, so both buffers
        // share one error reply.
        entries.clear();
    }
    DumpText out(size + 256);
    if (entries.empty() || !out.ok()) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    uint64_t total = 0, overwritten = 0;
    if (g_host_launch_timings_json) g_host_launch_timings_json(count, entries.data(), size, &total, &overwritten);
    out.add("{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
            "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
            id, 256u, (unsigned long long)total, (unsigned long long)overwritten);
    out.add("%s]}", entries.data());
    out.send();
}
