// debug_server_video.cpp — commands that read and change the video configuration and the
// renderer's switches while the game runs: resolution and supersampling, dynamic resolution,
// window size and display aspect, texture replacement, post-processing (scanlines, antialiasing,
// shader chains, bloom), texture filtering and level of detail, blending and dithering, frame
// interpolation and generation, and a few OpenGL batching switches.
//
// The host's video functions come through the registered host services; the renderer's settings
// and diagnostics through the drawing front (options, counters, texts and the table's own slots),
// and the renderer keeps each value in its own range. A request without the value a switch command
// takes only reads.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/textures/hd_textures.h"

namespace {

// The host services every video command needs, or null after answering "no video host".
const DebugHostServices* video_host(int id) {
    // The table is tested whole, before a handler calls through it, so handlers use its pointers
    // without null checks of their own. One absent function refuses every command that asks here,
    // even a command that would not have called it.
    const DebugHostServices* h = debug_server_host_services();
    if (h->video_current && h->video_apply_live && h->video_resolution_applied && h->video_resolution_info &&
        h->display_timing_json && h->dynres_status_json && h->dynres_summary && h->dynres_force &&
        h->set_scanlines && h->get_scanlines && h->window_size && h->display_aspect)
        return h;
    // The error reply goes out here, so a caller that gets null must just return; sending again
    // would answer the same id twice.
    debug_server_send_error(id, "no video host");
    return nullptr;
}

// {"id":N,"ok":true, + fragment + } with the fragment written into `size` bytes; `fallback` when the
// writer left it empty (an empty fallback leaves the reply at its id and ok, still one object).
template <typename Writer>
void send_fragment(int id, int size, const char* fallback, Writer write) {
    // The buffer starts zeroed, so a writer that returns without writing leaves an empty string
    // for the buf[0] test below.
    char* buf = static_cast<char*>(std::calloc(size_t(size), 1));
    if (!buf) return debug_server_send_error(id, "alloc failed");
    const int n = write(buf, size);
    // Both tests count: a writer may report failure with 0 or less after writing part of its text,
    // or return a positive number with nothing in the buffer. Either way the fallback is sent.
    const char* fragment = n > 0 && buf[0] ? buf : fallback;
    // The comma depends on the fragment, which keeps the object well formed. With id 7, an empty
    // fragment gives {"id":7,"ok":true} and "active":0 gives {"id":7,"ok":true,"active":0}.
    // Fragments are therefore bare fields without braces or a leading comma.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, fragment[0] ? "," : "", fragment);
    std::free(buf);
}

// The first decimal number after the quoted key anywhere in the line, else `fallback`.
double bloom_arg(const char* line, const char* key, double fallback) {
    // Room for a key of 29 characters besides its two quotes and the terminator; a longer one
    // would be cut and would no longer match.
    char quoted[32];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char* p = std::strstr(line, quoted);
    if (!p) return fallback;
    // The search for the colon starts behind the closing quote, so spaces between key and colon do
    // no harm, and strtod skips those after it.
    p = std::strchr(p + std::strlen(quoted), ':');
    if (!p) return fallback;
    char* end = nullptr;
    const double v = std::strtod(p + 1, &end);
    // strtod leaves end where it began when it finds no number, so a value such as "0.5" in quotes
    // or null counts as absent.
    return end == p + 1 ? fallback : v;
}

// FNV-1a 64 over the CPU copy of VRAM, row by row, each halfword low byte first.
uint64_t vram_hash(void) {
    uint64_t h = 0x14650fb0739d0383ull;
    // 1024 by 512 halfwords make 1 MiB, so one call takes 1,048,576 byte steps. The row order is
    // part of the result: two hashes compare only if both walk the same way.
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const uint16_t v = gpu_vram_peek(x, y);
            h = (h ^ (v & 0xFFu)) * 0x100000001b3ull;
            h = (h ^ (v >> 8)) * 0x100000001b3ull;
        }
    return h;
}

// The shared shape of the renderer switches: an argument whose absence reads -1; 0 or more goes to
// the renderer's option (the texture filter is the drawing front's own); the reply carries its value.
struct RendererSwitch {
    const char* command;
    const char* key;
    // Zero doubles as the marker for the texture filter, so a row for a real option needs a
    // nonzero option number.
    int option;  // GPU_OPTION_*, 0 for the texture filter
};
// The command functions below pick their row by position. A row inserted in the middle shifts the
// later ones and makes those commands drive the wrong switch, so add at the end or renumber the
// calls.
const RendererSwitch kSwitches[] = {
    {"gl_texwin_batch", "on", GPU_OPTION_TEXTURE_WINDOW_BATCHING},
    {"gl_wide_fast", "on", GPU_OPTION_WIDE_FAST},
    {"gl_ws_ablate", "mode", GPU_OPTION_WS_ABLATE},
    {"dithering", "mode", GPU_OPTION_DITHERING},
    {"texture_filter", "mode", 0},
    {"accurate_blending", "on", GPU_OPTION_ACCURATE_BLENDING},
};

void run_switch(int index, int id, const char* line) {
    const RendererSwitch& s = kSwitches[index];
    // Since -1 means absent, any negative value reads instead of setting; a switch cannot be given
    // a negative value this way.
    const int v = json_get_int(line, s.key, -1);
    if (v >= 0) {
        if (s.option) gr_set_option(s.option, v);
        else gr_set_texture_filter(v);
    }
    // The value is read back after the set, not echoed, so a request the renderer limited or
    // declined shows what is really in force.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, s.key,
                          s.option ? gr_option(s.option, 0) : gr_texture_filter());
}

}  // namespace

// The first argument of these calls is the row index in kSwitches: 0 is gl_texwin_batch and 5 is
// accurate_blending.
void debug_cmd_gl_texwin_batch(int id, const char* line) { run_switch(0, id, line); }
void debug_cmd_gl_wide_fast(int id, const char* line) { run_switch(1, id, line); }
void debug_cmd_gl_ws_ablate(int id, const char* line) { run_switch(2, id, line); }
void debug_cmd_dithering(int id, const char* line) { run_switch(3, id, line); }
void debug_cmd_texture_filter(int id, const char* line) { run_switch(4, id, line); }
void debug_cmd_accurate_blending(int id, const char* line) { run_switch(5, id, line); }

// Follows the same read-or-set rule as run_switch but stands apart from the table because its
// reply also carries the pass counter and the GPU time.
void debug_cmd_post_aa(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gr_set_option(GPU_OPTION_POST_AA, mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gr_option(GPU_OPTION_POST_AA, 0), (unsigned long long)gr_counter(GPU_COUNTER_POST_AA_PASSES),
                          gr_post_aa_gpu_us());
}

void debug_cmd_video_info(int id, const char*) {
    const DebugHostServices* h = video_host(id);
    if (!h) return;
    int dynamic = 0, level = 0, floor = 0, alloc = 0;
    h->dynres_summary(&dynamic, &level, &floor, &alloc);
    int preset = 0, ref_lines = 0, requested = 0, hidpi = 0, ww = 0, wh = 0, dw = 0, dh = 0;
    h->video_resolution_info(&preset, &ref_lines, &requested, &hidpi, &ww, &wh, &dw, &dh);
    // Zeroed first, since the reply prints these fields whether or not gr_scale_info reports
    // success; "gl" in the reply tells a reader whether they mean anything.
    GlScaleInfo gl{};
    const int have_gl = gr_scale_info(&gl);
    // The renderer the player chose, beside the one drawing ("backend"), which may be a fallback.
    PsxHostVideoSettings chosen{};
    h->video_current(&chosen);
    GpuDisplayInfo disp{};
    gpu_get_display_info(&disp);
    const int scale = gr_scale();
    // A scale below 1 counts as 1. At scale 4 a display 240 lines high gives 960 internal lines;
    // at scale 0 it gives 240.
    const unsigned internal_lines = unsigned(scale > 1 ? scale : 1) * unsigned(disp.height);
    // Format and arguments match by position alone. A field added to the text needs its argument
    // at the same place in the list, with a type that fits its conversion.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"renderer\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
        "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
        "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dynamic, level, floor, have_gl ? gl.alloc_scale : 0, gr_backend_name(),
        chosen.renderer == 2 ? "vulkan" : chosen.renderer == 1 ? "opengl" : "software", preset, ref_lines,
        requested, scale, gr_texture_filter(), internal_lines, have_gl ? 1 : 0, gl.gl_max_dim, gl.gl_max_scale,
        gr_option(GPU_OPTION_SWAP_INTERVAL, -2), gl.gl_clamp_reason, gl.gl_alloc_retries, gl.gl_budget_mib, gl.fbo_w,
        gl.fbo_h, hidpi, ww, wh, dw, dh, unsigned(disp.display_x), unsigned(disp.display_y), unsigned(disp.width),
        unsigned(disp.height), gl.hr_scale, gl.windowed, gl.hires_window_x, gl.hires_window_w, gl.hires_fbo_w,
        gl.hires_fbo_h, gl.hires_window_grows, gl.hires_window_tiles, gl.hires_window_mib);
}

void debug_cmd_video_set(int id, const char* line) {
    // The usual -1 cannot mark a missing argument here, because -1 and -2 are valid resolutions.
    // This value lies outside both accepted ranges.
    constexpr int kAbsent = -1000000;
    const int ir = json_get_int(line, "internal_resolution", kAbsent);
    const int ss = json_get_int(line, "supersample", kAbsent);
    if (ir == kAbsent && ss == kAbsent)
        return debug_server_send_error(id, "video_set needs internal_resolution and/or supersample");
    // Zero and anything below -2 are refused, as is anything above 8640. Both arguments are
    // checked before the host is touched, so a bad one cannot leave the other half applied.
    if (ir != kAbsent && !((ir >= 1 && ir <= 8640) || ir == -1 || ir == -2))
        return debug_server_send_error(
            id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    // Supersampling travels in thousandths to stay an integer: 1500 means 1.5 times, and the range
    // runs from 1 to 4 times.
    if (ss != kAbsent && (ss < 1000 || ss > 4000))
        return debug_server_send_error(id, "invalid supersample (1000..4000 thousandths)");
    const DebugHostServices* h = video_host(id);
    if (!h) return;
    PsxHostVideoSettings wanted{};
    // Starting from the current settings keeps every field the request does not name. Without this
    // call video_apply_live would receive zeros for the renderer choice and the rest.
    h->video_current(&wanted);
    if (ir != kAbsent) wanted.internal_resolution = ir;
    if (ss != kAbsent) wanted.supersampling = ss;
    const unsigned restart = unsigned(h->video_apply_live(&wanted));
    int applied_ir = 0, applied_ss = 0, live_capable = 0, live_failed = 0;
    // Asked after the apply, so the numbers describe its outcome. The reply gives the wanted
    // values first and the applied ones under their own names; the two can differ, for instance
    // when -1 or -2 leaves the choice to the host.
    h->video_resolution_applied(&applied_ir, &applied_ss, &live_capable, &live_failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
                          "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
                          "\"restart_pending\":%d}\n",
                          id, restart, wanted.internal_resolution, wanted.supersampling, applied_ir, applied_ss,
                          live_capable, live_failed);
}

void debug_cmd_display_timing(int id, const char*) {
    const DebugHostServices* h = video_host(id);
    // The host function itself is the writer: it gets the buffer and its size and must return a
    // positive length for its fields to be used.
    if (h) send_fragment(id, 4096, "", h->display_timing_json);
}

void debug_cmd_dynres(int id, const char*) {
    const DebugHostServices* h = video_host(id);
    // Same path as the display timing, with a 2048-byte buffer for the fragment.
    if (h) send_fragment(id, 2048, "", h->dynres_status_json);
}

void debug_cmd_dynres_force(int id, const char* line) {
    // Zero is a real value that releases the forced scale, so only a missing or negative one is
    // refused.
    const int scale = json_get_int(line, "scale", -1);
    if (scale < 0) return debug_server_send_error(id, "need scale (0 releases)");
    const DebugHostServices* h = video_host(id);
    if (!h) return;
    const int level = h->dynres_force(scale);
    if (level < 0) return debug_server_send_error(id, "dynamic resolution is not on");
    // "forced" follows the request, not a state read back: scale 0 answers 0 and any positive
    // scale answers 1. The level is the host's answer.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// Walks the internal scale through a comma-separated list such as "4,2,1" and hashes VRAM after
// each step. A scale change must not alter the picture data, so each hash is compared with the one
// taken before the first step. At the end it returns to the starting level.
void debug_cmd_dynres_check(int id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq)) return debug_server_send_error(id, "need seq");
    DynresStats st{};
    gr_dynres_stats(&st);
    // With a ceiling of 1 there is no second scale to step to, so a run would prove nothing.
    if (st.ceiling <= 1) return debug_server_send_error(id, "runtime scale steps are not available");
    const int start_level = st.level;
    // vram_hash reads the CPU copy, so the copy has to be brought up to date before every hash;
    // otherwise a change made on the renderer's side would go unnoticed.
    gr_sync_cpu_vram();
    const uint64_t hash0 = vram_hash();
    int mismatches = 0;
    char steps[4096] = "[";
    size_t len = 1;
    int listed = 0;
    // Stops while 160 bytes are left, enough for an ordinary entry, the bracket and the
    // terminator. Levels beyond that point are neither run nor counted, so a very long list is
    // checked only in part.
    for (const char* p = seq; *p && len < 3936;) {
        char* end = nullptr;
        const long level = std::strtol(p, &end, 10);
        if (end != p) {
            // A step that reports failure does not end the run; its result is recorded and the
            // next level is tried.
            const int ok = gr_step_internal_scale_now(int(level));
            // Refreshed right after the step, so the level, time and rectangle count in the entry
            // belong to it.
            gr_dynres_stats(&st);
            gr_sync_cpu_vram();
            const bool same = vram_hash() == hash0;
            if (!same) ++mismatches;
            const int n = std::snprintf(steps + len, sizeof steps - len,
                                        "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                                        listed++ ? "," : "", int(level), ok, st.level, same ? 1 : 0, st.last_ms,
                                        int(st.rects));
            // snprintf returns the length it wanted, not what it stored. The clamp holds len at
            // 4094 at most, which leaves index 4094 for the bracket and 4095 for the terminator.
            if (n > 0) len = len + size_t(n) < sizeof steps - 2 ? len + size_t(n) : sizeof steps - 2;
        }
        // Moves on to the next comma from wherever parsing stopped, so "3x,2" runs 3 and then 2,
        // and an empty or unreadable item, as in "4,,1", is skipped without repeating.
        p = std::strchr(end != p ? end : p, ',');
        if (!p) break;
        ++p;
    }
    steps[len++] = ']';
    steps[len] = '\0';
    // The way back is a step like the others and is hashed too. "mismatches" can therefore be one
    // higher than the number of entries with "same" 0.
    gr_step_internal_scale_now(start_level);
    gr_dynres_stats(&st);
    gr_sync_cpu_vram();
    if (vram_hash() != hash0) ++mismatches;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,"
                          "\"steps\":%s}",
                          id, (unsigned long long)hash0, mismatches, st.level, steps);
}

void debug_cmd_hd_textures(int id, const char* line) {
    GpuHdTextureDiag d{};
    // Read before the arguments are acted on, because the change below needs the present root and
    // dump state.
    gpu_hd_textures_get_diag(&d);
    const int replacements = json_get_int(line, "replacements", -1), dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    // Any one of the three arguments makes this a change request; with none the command goes
    // straight to the report.
    if (replacements != -1 || dump != -1 || reload != 0) {
        if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
            return debug_server_send_error(id, "replacements and dump must be 0 or 1");
        if (!d.root || !d.root[0])
            return debug_server_send_error(id, "no texture pack is configured; enable the mod and click Play");
        char message[512] = "";
        // Without "replacements" the pack stays configured: the dump switch is set first, then the
        // reload runs. A failed reload returns an error but leaves the dump switch changed.
        if (replacements == -1) {
            if (dump >= 0) gpu_hd_textures_set_dump_enabled(dump);
            if (reload && !gpu_hd_textures_reload(message, sizeof message))
                return debug_server_send_error(id, message[0] ? message : "reload failed");
        } else {
            // d.root is a borrowed pointer. The copy keeps the path intact should configuring
            // replace the storage behind it.
            const std::string root = d.root;
            // Configuring sets both switches at once, so a missing "dump" is filled from the
            // current state. "reload" is not looked at on this path.
            if (!gpu_hd_textures_configure(root.c_str(), replacements, dump >= 0 ? dump : int(d.dump), message,
                                           sizeof message))
                return debug_server_send_error(id, message[0] ? message : "configure failed");
        }
        // Fetched again so the reply shows the state after the change, not the one read at the
        // start.
        gpu_hd_textures_get_diag(&d);
    }
    char root[1024], diagnostic[1024];
    // Both texts go inside JSON quotes, and a path may hold backslashes or quotes that would end
    // the string early. Null becomes an empty string.
    json_escape_string(root, sizeof root, d.root ? d.root : "");
    json_escape_string(diagnostic, sizeof diagnostic, d.diagnostic ? d.diagnostic : "");
    auto tf = [](uint32_t v) { return v ? "true" : "false"; };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
        "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
        "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
        "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
        "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
        "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, root, tf(d.active), tf(d.replacements), tf(d.dump), int(d.format), gr_backend_name(),
        tf((gr_caps() & GPU_CAP_REPLACES_TEXTURES) != 0), (unsigned long long)d.replacement_count,
        (unsigned long long)d.draw_queries, (unsigned long long)d.matched_draws, (unsigned long long)d.ready_draws,
        (unsigned long long)d.applied_draws, (unsigned long long)d.dumped_textures,
        (unsigned long long)d.pending_dump_sources, (unsigned long long)d.composition_hits,
        (unsigned long long)d.composition_builds, (unsigned long long)d.composition_pixels,
        (unsigned long long)d.gl_uploads, (unsigned long long)d.gl_evictions, (unsigned long long)d.decoded_images,
        (unsigned long long)d.decode_evictions, (unsigned long long)d.decoded_bytes, diagnostic);
}

void debug_cmd_hd_uploads(int id, const char* line) {
    // Holds the full element list plus 128 bytes for the id, the count and the brackets around it.
    DumpText t(16384 + 128);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    // Static to keep 16 KB off the stack. All calls share it, so two of these commands must not
    // run at the same time.
    static char elements[16384];
    // Cleared because the buffer still holds the previous reply; if nothing is written, the list
    // must come out empty.
    elements[0] = '\0';
    const unsigned n =
        gpu_hd_textures_debug_uploads_at(json_get_int(line, "x", 0), json_get_int(line, "y", 0), elements,
                                         sizeof elements);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"uploads\":[%s]}", id, n, elements);
    t.send();
}

void debug_cmd_fmv_hd(int id, const char*) {
    send_fragment(id, 512, "", [](char* buf, int size) {
        gr_debug_json(GPU_JSON_FMV_HD, buf, size, 0);
        // Reports the length of the text found in the buffer instead of the call's own result;
        // send_fragment's zeroed buffer makes that 0 when nothing was written.
        return int(std::strlen(buf));
    });
}

void debug_cmd_scanline(int id, const char* line) {
    const DebugHostServices* h = video_host(id);
    if (!h) return;
    float strength = 0.5f;
    // set_scanlines takes switch and strength together, so both are read first and whichever the
    // request omits is passed back unchanged.
    const int current = h->get_scanlines(&strength);
    const int on_arg = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    const int on = on_arg < 0 ? current : on_arg != 0;
    // A percentage outside 0 to 100 raises no error; it keeps the strength as if it were missing.
    h->set_scanlines(on, pct >= 0 && pct <= 100 ? float(pct) / 100.0f : strength);
    const int now = h->get_scanlines(&strength);
    // Rounds to the nearest percent. 0.35 held as a float is slightly less than 0.35, so plain
    // truncation would report 34 after a request for 35.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now ? 1 : 0,
                          int(std::floor(double(strength) * 100.0 + 0.5)));
}

void debug_cmd_post_shader(int id, const char* line) {
    char path[512];
    if (json_get_str(line, "path", path)) {
        // The check comes before the renderer sees the path, and a refusal leaves the present
        // shader in place.
        if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
        gr_set_post_shader(path);
    }
    char diag[1536] = "";
    const int n = gr_debug_json(GPU_JSON_POST_SHADER, diag, int(sizeof diag), 0);
    // By now a given path has already been handed over, so this error does not mean that the
    // shader is unchanged.
    if (n <= 0) return debug_server_send_error(id, "post shader diagnostics exceed response capacity");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gr_option(GPU_OPTION_POST_SHADER_LOADED, 0), diag);
}

void debug_cmd_bloom(int id, const char* line) {
    BloomStats b{};
    // One call both sets and reports. The -1 defaults stand for missing arguments, and bloom_arg
    // is used because strength and threshold are fractions that an integer reader cannot carry.
    gr_bloom_debug(float(bloom_arg(line, "strength", -1.0)), float(bloom_arg(line, "threshold", -1.0)),
                   json_get_int(line, "time", -1), &b);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,"
                          "\"timed\":%llu,\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, double(b.strength), double(b.threshold), (unsigned long long)b.passes,
                          (unsigned long long)b.timed, b.us_mean, (unsigned long long)b.gen_timed, b.gen_us_mean,
                          (unsigned long long)b.reused);
}

void debug_cmd_texture_lod(int id, const char* line) {
    int mode = json_get_int(line, "mode", -1), aniso = json_get_int(line, "aniso", -1);
    // The renderer takes both values in one call, so the missing one is filled from its current
    // setting: {"aniso":8} changes the anisotropy and keeps the mode.
    if (mode >= 0 || aniso >= 0) {
        if (mode < 0) mode = gr_option(GPU_OPTION_TEXTURE_LOD, 0);
        if (aniso < 0) aniso = gr_option(GPU_OPTION_ANISOTROPY, 1);
        gr_set_texture_lod(mode, aniso);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gr_option(GPU_OPTION_TEXTURE_LOD, 0),
                          gr_option(GPU_OPTION_ANISOTROPY, 1));
}

void debug_cmd_gl_interp(int id, const char*) {
    uint32_t enabled = 0, suspended = 0, flip_period = 0;
    int32_t history = 0, source = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    // Two calls fill separate groups of values, first the output side, then the source the frames
    // are captured from.
    gr_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gr_interpolation_source_diag(&source, &flip_period, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, int(enabled), int(suspended), history, host_hz, target_hz, (unsigned long long)swaps,
                          source == 1 ? "flip" : "vblank", flip_period, (unsigned long long)captures,
                          (unsigned long long)duplicates);
}

void debug_cmd_render_thread(int id, const char*) {
    // When the renderer has nothing to report, the fallback still gives a client an "active" field
    // to test. The frame generation command below does the same with "enabled".
    send_fragment(id, 4096, "\"active\":0",
                  [](char* buf, int size) { return gr_debug_json(GPU_JSON_RENDER_THREAD, buf, size, 0); });
}

void debug_cmd_frame_gen(int id, const char*) {
    send_fragment(id, 4096, "\"enabled\":0",
                  [](char* buf, int size) { return gr_debug_json(GPU_JSON_FRAME_GENERATION, buf, size, 0); });
}

void debug_cmd_vk_perf(int id, const char* line) {
    constexpr int kSize = 48 * 1024;
    // The extra 64 bytes carry the wrapper around a report of up to 48 KB.
    DumpText t(kSize + 64);
    char* buf = static_cast<char*>(std::calloc(kSize, 1));
    // Either allocation can fail alone. Freeing a null pointer does nothing, so a single exit
    // covers both cases.
    if (!buf || !t.ok()) {
        std::free(buf);
        return debug_server_send_error(id, "alloc failed");
    }
    const int n = gr_debug_json(GPU_JSON_PERF, buf, kSize, json_get_int(line, "count", 60));
    t.add("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, n > 0 && buf[0] ? buf : "{}");
    std::free(buf);
    t.send();
}

void debug_cmd_window_size(int id, const char* line) {
    const DebugHostServices* h = video_host(id);
    if (!h) return;
    const int w = json_get_int(line, "w", -1), hgt = json_get_int(line, "h", -1);
    // The host judges the size, including the -1 passed for a missing side. On success the reply
    // repeats the requested numbers; it does not measure the window.
    if (!h->window_size(w, hgt)) return debug_server_send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, hgt);
}

void debug_cmd_display_aspect(int id, const char* line) {
    const DebugHostServices* h = video_host(id);
    if (!h) return;
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0);
    // Missing terms go through as -1 and are left for the host to refuse. A request for 16:9 sends
    // num 16 and den 9, with adaptive 0 unless given.
    if (!h->display_aspect(num, den, adaptive))
        return debug_server_send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den,
                          adaptive ? 1 : 0);
}
