// debug_server_pgxp.cpp — commands that switch PGXP and the precision corrections live and read
// back what the machinery did: option state and the OpenGL renderer's PGXP depth statistics, the
// geometry and texture correction counters, the hook counters, the precise-triangle, shadowed-store
// and word-miss rings, shadow slots of memory words and registers, and the precise NCLIP report.
// "pgxp" and "nclip_stats" change options; the rest only read.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/widescreen/ws_config.h"

namespace {

// "tolerance" as a number or a quoted number; false (tolerance kept) for anything else.
bool pgxp_arg_tolerance(const char* line, double* out) {
    // A plain text search, not a JSON parse: the first quoted "tolerance" in the line is the one
    // used, wherever it stands.
    const char* p = std::strstr(line, "\"tolerance\"");
    if (!p) return false;
    // The loop after this steps over blanks, the colon and an opening quote, so "tolerance":0.5
    // and "tolerance": "0.5" both arrive at the digit 0.
    p += std::strlen("\"tolerance\"");
    while (*p == ' ' || *p == '\t' || *p == '"' || *p == ':') ++p;
    // strtod would also take words such as inf and nan; requiring a digit, a minus or a point
    // first keeps them out. The cast is needed because isdigit is undefined for negative char
    // values.
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.')) return false;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // A lone "-" or "." passes the first test but holds no number. strtod then consumes nothing,
    // and the caller's value stays as it was.
    if (end == p) return false;
    *out = v;
    return true;
}

// The six option switches of the tracker, as "pgxp" and "geom_correction" both print them.
void add_pgxp_options(ReplyText& t) {
    // Prints bare fields without braces or outer commas, so each caller supplies whatever goes
    // around them.
    t.add("\"enabled\":%u,\"cpu_mode\":%u,\"tolerance\":%.3f,\"position_fallback\":%d,\"preserve_projection\":%d,"
          "\"culling\":%d",
          unsigned(pgxp_enabled()), unsigned(pgxp_cpu_mode()), double(pgxp_tolerance()), pgxp_position_fallback(),
          pgxp_preserve_projection(), pgxp_culling());
}

// The newest records of a ring that `keep` accepts, newest first, at most `count` of them (record
// n sits in slot n modulo the capacity).
template <typename Record, typename Keep>
std::vector<const Record*> newest_kept(const Record* ring, uint32_t capacity, uint64_t total, int count, Keep keep) {
    // Holds pointers into the ring, not copies, so the result is good only until those slots are
    // written again. The callers print it before they return.
    std::vector<const Record*> kept;
    // Before the ring has wrapped, only total records exist; after that, capacity of them do. A
    // missing ring or zero capacity gives 0, which also keeps the modulo below from dividing by
    // zero.
    const uint64_t held = ring && capacity ? (total < capacity ? total : capacity) : 0;
    // The limit applies to records accepted, not records looked at, so a narrow filter reaches
    // back through the whole ring to find its matches.
    for (uint64_t i = 0; i < held && kept.size() < size_t(count); ++i) {
        // With a total of 10 and a capacity of 4 this visits records 9, 8, 7 and 6, in slots 1, 0,
        // 3 and 2.
        const Record& r = ring[(total - 1 - i) % capacity];
        if (keep(r)) kept.push_back(&r);
    }
    return kept;
}

// Turns the reason code of a word miss into the text sent by pgxp_miss_ring; a code outside 1 to 4
// becomes "?" so the field is still a valid string.
const char* miss_reason(uint8_t code) {
    switch (code) {
        case 1: return "untracked";
        case 2: return "mismatch";
        case 3: return "partial";
        case 4: return "no_z";
        default: return "?";
    }
}

}  // namespace

void debug_cmd_pgxp(int id, const char* line) {
    // The default of -1 stands for a missing key. Options that the request does not name keep
    // their state, and a request without options is a plain query.
    const int geometry = json_get_int(line, "geometry", -1), texture = json_get_int(line, "texture", -1);
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry > 0);
        // When "geometry" is given, the texture setter runs in either case. Without "texture" it
        // is handed its own present state, read after the geometry change above.
        gpu_texture_correction_set(texture >= 0 ? texture > 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture > 0);
    }
    struct Switch {
        const char* key;
        int (*set)(int);
    };
    // Key and setter share a row, so a further on/off option needs one more row and no change to
    // the loop.
    static const Switch kSwitches[] = {{"cpu_mode", pgxp_set_cpu_mode},
                                       {"position_fallback", pgxp_set_position_fallback},
                                       {"preserve_projection", pgxp_set_preserve_projection},
                                       {"culling", pgxp_set_culling}};
    for (const Switch& s : kSwitches) {
        const int v = json_get_int(line, s.key, -1);
        // Zero switches off and a positive number switches on; the comparison turns any positive
        // number into 1 for the setter.
        if (v >= 0) s.set(v > 0);
    }
    double tolerance = 0;
    if (pgxp_arg_tolerance(line, &tolerance)) pgxp_set_tolerance(float(tolerance));

    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0, reasons[5] = {};
    // Statistics and options are read after the changes above, so the reply shows the new
    // settings. nclip_stats works the other way round and replies first.
    gr_pgxp_render_stats(&depth_tris, &depth_clears, &seam_tris);
    // The five slots are matched by position to config, area, fill, threshold and present in the
    // reply.
    gr_pgxp_depth_clear_reasons(reasons);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,", id);
    add_pgxp_options(t);
    t.add(",\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,\"depth_tris\":%llu,\"depth_clears\":%llu,"
          "\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,\"area\":%llu,\"fill\":%llu,"
          "\"threshold\":%llu,\"present\":%llu}}",
          unsigned(pgxp_test_suppress_depth()), pgxp_test_active(), gr_option(GPU_OPTION_PGXP_DEPTH, 0),
          (unsigned long long)depth_tris, (unsigned long long)depth_clears, (unsigned long long)seam_tris,
          (unsigned long long)reasons[0], (unsigned long long)reasons[1], (unsigned long long)reasons[2],
          (unsigned long long)reasons[3], (unsigned long long)reasons[4]);
    t.send();
}

void debug_cmd_pgxp_hook_stats(int id, const char*) {
    PgxpHookStats h{};
    pgxp_get_hook_stats(&h);
    // "active_only" is fixed text in the reply and not a state that was read.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active_only\":true,\"alu\":%llu,\"load\":%llu,\"store\":%llu,\"cop2\":%llu,"
        "\"muldiv\":%llu,\"plain_batches\":%llu,\"plain_registers\":%llu,\"native_words_captured\":%llu,"
        "\"native_words_published\":%llu,\"native_sxy_imports\":%llu,\"native_clobbers\":%llu,"
        "\"native_gpr_imports\":%llu,\"operations\":%llu,\"operation_refusals\":%llu,\"operation_alu\":%llu,"
        "\"operation_loads\":%llu,\"operation_stores\":%llu}",
        id, (unsigned long long)h.alu, (unsigned long long)h.load, (unsigned long long)h.store,
        (unsigned long long)h.cop2, (unsigned long long)h.muldiv, (unsigned long long)h.plain_batches,
        (unsigned long long)h.plain_registers, (unsigned long long)h.native_words_captured,
        (unsigned long long)h.native_words_published, (unsigned long long)h.native_sxy_imports,
        (unsigned long long)h.native_clobbers, (unsigned long long)h.native_gpr_imports,
        (unsigned long long)h.operations, (unsigned long long)h.operation_refusals,
        (unsigned long long)h.operation_alu, (unsigned long long)h.operation_loads,
        (unsigned long long)h.operation_stores);
}

void debug_cmd_geom_correction(int id, const char*) {
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    // Of these four, hits is sent as geometry_vertex_hits near the front, while the lookups and
    // both miss counts follow the texture figures.
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t attempts = 0, armed = 0, no_correction = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&attempts, &armed, &no_correction, &no_source, &no_depth);
    PgxpStats s{};
    pgxp_get_stats(&s);
    ReplyText t;
    t.add("{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
          "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
          "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,"
          "\"pgxp\":{",
          id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
          gpu_texture_correction_hits(), (unsigned long long)attempts, (unsigned long long)armed,
          (unsigned long long)no_correction, (unsigned long long)no_source, (unsigned long long)no_depth, lookups,
          unrecorded, ambiguous);
    add_pgxp_options(t);
    // Walks the statistics as a row of 64-bit counters starting at the lookups member. The 21
    // names below must follow the member order exactly: c[3], for example, is printed as "native".
    // A member inserted or moved in that stretch shifts the labels after it.
    const uint64_t* c = &s.lookups;
    static const char* const kNames[21] = {
        "lookups",      "dataflow_hit",    "fallback_hit",        "native",      "value_mismatch", "trunc_reject",
        "tolerance_reject", "depth_only",  "w_valid",             "produced",    "swc2_stores",    "ppp_produced",
        "ppp_window_fallback", "tri_precise", "tri_mixed",        "tri_native",  "rect_bypass",    "rect_partial",
        "nclip_precise", "nclip_disagree", "nclip_corrected"};
    for (int i = 0; i < 21; ++i) t.add(",\"%s\":%llu", kNames[i], (unsigned long long)c[i]);
    // The three closing braces end "word", "pgxp" and the whole reply, in that order.
    t.add(",\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,"
          "\"no_z\":%llu}}}",
          (unsigned long long)s.word_lookups, (unsigned long long)s.word_hit, (unsigned long long)s.word_untracked,
          (unsigned long long)s.word_mismatch, (unsigned long long)s.word_partial, (unsigned long long)s.word_no_z);
    t.send();
}

void debug_cmd_pgxp_tri_ring(int id, const char* line) {
    const PgxpTriangleDetail* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &capacity);
    const int frame = json_get_int(line, "frame", -1), pass = json_get_int(line, "pass", -1);
    // The box filter is switched on by the presence of "x0" alone; the other three corners are
    // ignored without it. Once it is on, missing corners take the widest values, so "x0":100 by
    // itself means x from 100 to 2047 and y from -2048 to 2047.
    const bool box = std::strstr(line, "\"x0\"") != nullptr;
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    const int count = dump_clamp(json_get_int(line, "count", 4096), 1, 16384);
    const std::vector<const PgxpTriangleDetail*> kept =
        newest_kept(ring, capacity, total, count, [&](const PgxpTriangleDetail& r) {
            if (frame >= 0 && r.frame != uint32_t(frame)) return false;
            if (pass >= 0 && r.mark != uint32_t(pass)) return false;
            if (!box) return true;
            // One corner inside the box, edges included, is enough to keep the triangle. A large
            // triangle that covers the box with all its corners outside is not kept.
            for (int v = 0; v < 3; ++v)
                if (r.x[v] >= x0 && r.x[v] <= x1 && r.y[v] >= y0 && r.y[v] <= y1) return true;
            return false;
        });
    // Allows 400 bytes a triangle plus 256 for the frame of the reply, so the default limit of
    // 4096 triangles asks for at most 1,638,656 bytes.
    DumpText t(kept.size() * 400 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, (unsigned long long)total,
          int(kept.size()));
    // The list is newest first, so walking it backwards sends the oldest first. Testing before the
    // decrement lets the unsigned index stop cleanly at 0 and skips an empty list. The first row
    // printed has k + 1 equal to the size and so gets no comma.
    for (size_t k = kept.size(); k-- > 0;) {
        const PgxpTriangleDetail& r = *kept[k];
        t.add("%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
              k + 1 == kept.size() ? "" : ",", (unsigned long long)r.sequence, r.frame, r.source, r.command,
              unsigned(r.mark));
        // Each corner is an unnamed array, so clients depend on the order: precise flag, word, x,
        // y, precise x, precise y, word index, depth.
        for (int v = 0; v < 3; ++v)
            t.add("%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", unsigned(r.precise[v]), r.word[v], r.x[v],
                  r.y[v], r.precise_x[v], r.precise_y[v], unsigned(r.word_index[v]), unsigned(r.depth[v]));
        t.add("]}");
    }
    t.add("]}");
    t.send();
}

void debug_cmd_pgxp_store_ring(int id, const char* line) {
    const PgxpStoreRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    // A ring that does not exist is an error here, whereas pgxp_tri_ring and pgxp_miss_ring answer
    // with an empty list.
    if (!ring || capacity == 0) return debug_server_send_error(id, "pgxp store ring not allocated (engine never armed)");
    // The address range includes its lower end and excludes its upper one: addr_lo 0x1000 with
    // addr_hi 0x1004 selects the four bytes from 0x1000 to 0x1003.
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    dump_arg_hex(line, "addr_lo", &lo);
    dump_arg_hex(line, "addr_hi", &hi);
    // Whether "pc" was given is kept apart from its value, so that 0 can be searched for like any
    // other address.
    const bool want_pc = dump_arg_hex(line, "pc", &pc);
    const int frame = json_get_int(line, "frame", -1);
    const int count = dump_clamp(json_get_int(line, "count", 1024), 1, 65536);
    const std::vector<const PgxpStoreRecord*> kept =
        newest_kept(ring, capacity, total, count, [&](const PgxpStoreRecord& r) {
            return r.address >= lo && r.address < hi && (!want_pc || r.pc == pc) &&
                   (frame < 0 || r.frame == uint32_t(frame));
        });
    // At 200 bytes a record, the highest permitted count of 65,536 needs about 13 MB, so the
    // allocation is checked before anything is added.
    DumpText t(kept.size() * 200 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, (unsigned long long)total,
          int(kept.size()));
    for (size_t k = kept.size(); k-- > 0;) {
        const PgxpStoreRecord& r = *kept[k];
        t.add("%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
              "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
              k + 1 == kept.size() ? "" : ",", (unsigned long long)r.sequence, r.frame, r.pc, r.address, r.value,
              r.opcode, unsigned(r.reg), unsigned(r.reg_valid), unsigned(r.reg_flags), unsigned(r.word_flags), r.x,
              r.y);
    }
    t.add("]}");
    t.send();
}

void debug_cmd_pgxp_shadow(int id, const char* line) {
    char space[16] = "";
    json_get_str(line, "space", space);
    // Any space other than "gpr" or "gte", a missing one included, means memory. Memory takes its
    // start from the hexadecimal "addr", registers from the number "index".
    const int kind = !std::strcmp(space, "gpr") ? 1 : (!std::strcmp(space, "gte") ? 2 : 0);
    uint32_t key = 0;
    if (kind == 0) dump_arg_hex(line, "addr", &key);
    else key = uint32_t(json_get_int(line, "index", 0));
    const int count = dump_clamp(json_get_int(line, "count", 1), 1, 256);
    DumpText t(28800 + 64);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"slots\":[", id);
    // The size is tested before a row is added. From 28,671 bytes, one more row of at most 121
    // characters and the closing text still fit in the 28,864 allocated.
    for (int i = 0; i < count && t.size() <= 28671; ++i) {
        // Memory advances by a word and registers by one: the third slot from address 0x1000 is
        // 0x1008, and from index 5 it is 7.
        const uint32_t k = kind == 0 ? key + uint32_t(i) * 4 : key + uint32_t(i);
        int live = 0;
        uint32_t value = 0;
        uint16_t flags = 0, z = 0;
        int32_t x = 0, y = 0;
        // A refusal ends the list instead of leaving a gap, so fewer slots than requested may come
        // back.
        if (!pgxp_debug_shadow(kind, k, &live, &value, &flags, &x, &y, &z)) break;
        t.add("%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
              i ? "," : "", k, live, value, unsigned(flags), x, y, unsigned(z));
    }
    t.add("]}");
    t.send();
}

void debug_cmd_pgxp_miss_ring(int id, const char* line) {
    const PgxpWordMiss* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &capacity);
    const int count = json_get_int(line, "count", 256);
    // Stays 0 for a count of zero or less and for a missing ring. The reply then has an empty list
    // but still gives the total, and the loop never touches the ring.
    uint64_t n = 0;
    if (count > 0 && ring && capacity) {
        n = total < capacity ? total : capacity;
        if (n > uint64_t(count)) n = uint64_t(count);
    }
    DumpText t(size_t(n) * 160 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t i = 0; i < n; ++i) {
        // Nothing is filtered here, so the slots can be worked out directly, oldest first: with a
        // total of 10, a capacity of 4 and n of 3, records 7, 8 and 9 are in slots 3, 0 and 1.
        const PgxpWordMiss& r = ring[(total - n + i) % capacity];
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
              "\"live\":%u,\"reason\":\"%s\"}",
              i ? "," : "", (unsigned long long)r.sequence, r.address, r.wanted, r.shadow_word, unsigned(r.flags),
              unsigned(r.valid), miss_reason(r.reason));
    }
    t.add("]}");
    t.send();
}

void debug_cmd_nclip_stats(int id, const char* line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    constexpr int kMax = 256;
    std::vector<GteNclipStat> funcs(kMax), sites(kMax);
    // Both calls receive the table size as their limit, and the counts they return size the reply
    // buffer and bound the loops below.
    const int nf = gte_nclip_func_stats(funcs.data(), kMax), ns = gte_nclip_site_stats(sites.data(), kMax);
    // A row is at most 59 characters long, with its comma and four ten-digit numbers, so 72 bytes
    // each leaves some room.
    DumpText t(size_t(nf + ns) * 72 + 256);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
          "\"disagreements\":%llu",
          id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), (unsigned long long)hits,
          (unsigned long long)fallbacks, (unsigned long long)disagreements);
    const char* const names[2] = {"funcs", "sites"};
    const GteNclipStat* const tables[2] = {funcs.data(), sites.data()};
    const int counts[2] = {nf, ns};
    for (int k = 0; k < 2; ++k) {
        t.add(",\"%s\":[", names[k]);
        for (int i = 0; i < counts[k]; ++i) {
            const GteNclipStat& e = tables[k][i];
            // Rows are unnamed arrays to keep the reply small; the order of key, count, a, b and
            // last_frame is what clients rely on.
            t.add("%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", e.key, e.count, e.a, e.b, e.last_frame);
        }
        t.add("]");
    }
    t.add("}");
    t.send();
    // The reply above shows the state before these changes.
    if (json_get_int(line, "reset", 0)) gte_nclip_stats_reset();
    // A missing "exact" leaves the mode alone, while 0 is passed on and so can switch it off.
    const int exact = json_get_int(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact);
}
