// debug_server_present.cpp — commands that read the presentation recorders back: present cadence
// ("perf"), input-to-present latency ("latency"), the GPU timeline ("gpu_timeline") and the frame
// trace ("frame_trace").
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/frame_trace.h"
#include "runtime/debug/gpu_timeline.h"
#include "runtime/debug/latency_ring.h"
#include "runtime/debug/video_telemetry.h"

void debug_cmd_perf(int id, const char* line) {
    char cadence[512];
    psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), cadence,
                                     sizeof cadence);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, cadence);
}

void debug_cmd_latency(int id, const char* line) {
    static char summary[2048];
    latency_ring_summary_json(summary, sizeof summary, json_get_int(line, "window", 240));
    if (!json_get_int(line, "raw", 0)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
        return;
    }
    static char frames[16384];
    latency_ring_dump_json(frames, sizeof frames, json_get_int(line, "count", 120));
    DumpText t(sizeof summary + sizeof frames + 64);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames);
    t.send();
}

void debug_cmd_gpu_timeline(int id, const char* line) {
    constexpr uint64_t kRing = 32768;
    constexpr size_t kBuffer = 327936, kLimit = 327807;
    constexpr int kMaxEvents = 4096;
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEvent e{};
    const uint32_t newest = total && gpu_timeline_get(total - 1, &e) ? e.frame : 0;
    const int64_t to = json_get_int(line, "to", int(newest));
    int64_t from = json_get_int(line, "from", int(to - 7));
    if (from < 0) from = 0;
    if (from > to) return debug_server_send_error(id, "to < from");
    DumpText t(kBuffer);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    const uint64_t oldest = dump_oldest(total, kRing);
    const uint32_t oldest_frame = gpu_timeline_get(oldest, &e) ? e.frame : 0;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, (unsigned long long)total,
          oldest_frame, newest);
    int listed = 0;
    for (uint64_t s = oldest; s < total && listed < kMaxEvents && t.size() <= kLimit; ++s) {
        if (!gpu_timeline_get(s, &e) || int64_t(e.frame) < from || int64_t(e.frame) > to) continue;
        t.add("%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "", (unsigned long long)s, (unsigned long long)e.cycle,
              e.frame, gpu_timeline_kind_name(e.kind), uint32_t(e.a), uint32_t(e.b));
        ++listed;
    }
    t.add("],\"truncated\":%s}", listed == kMaxEvents ? "true" : "false");
    t.send();
}

void debug_cmd_frame_trace(int id, const char* line) {
    int max = json_get_int(line, "max", 240);
    if (max < 0) max = 0;
    char format[32] = "json";
    json_get_str(line, "format", format);
    const bool chrome = std::strcmp(format, "chrome") == 0;
    const auto writer = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    const int length = writer(nullptr, 0, unsigned(max));
    if (length <= 0) return debug_server_send_error(id, "frame trace export failed");
    char* trace = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (!trace) return debug_server_send_error(id, "out of memory");
    writer(trace, length + 1, unsigned(max));
    char escaped_format[80];
    json_escape_string(escaped_format, sizeof escaped_format, format);
    DumpText t(size_t(length) + 512);
    if (t.ok())
        t.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,"
              "\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
              id, psx_frame_trace_enabled(), psx_frame_trace_capacity(),
              (unsigned long long)psx_frame_trace_committed(), (unsigned long long)psx_frame_trace_dropped(),
              (unsigned long long)psx_frame_trace_missing(), escaped_format, max, trace);
    std::free(trace);
    if (!t.ok()) return debug_server_send_error(id, "out of memory");
    t.send();
}
