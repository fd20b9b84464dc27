// ws_diag.cpp — the census of drawing commands and its CSV dump (see ws_diag.h).
#include "runtime/gpu/widescreen/ws_diag.h"

#include <cstdio>

#include "runtime/gpu/widescreen/widescreen_gpu.h"

extern "C" {

int32_t ws_census_on = 0;
WsCensusRecord* ws_census = nullptr;
uint64_t ws_census_seq = 0;

int gpu_ws_census_set(int on) {
    ws_census_on = on != 0;
    return ws_census_on;
}

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
    if (ws_census == nullptr) return 0;
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return -1;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t kept = ws_census_seq < kWsCensusRecords ? ws_census_seq : kWsCensusRecords;
    int rows = 0;
    for (uint64_t n = ws_census_seq - kept; n < ws_census_seq; ++n) {
        const WsCensusRecord& r = ws_census[n & (kWsCensusRecords - 1)];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", unsigned(r.frame), unsigned(r.source),
                     int(int16_t(r.scratch_176)), int(int16_t(r.scratch_186)), int(r.x), int(r.y), int(r.min_x),
                     int(r.max_x), int(int16_t(r.draw_area_left)), unsigned(r.command), unsigned(r.tagged));
        ++rows;
    }
    // A file that could not be written completely (a full disk) is a failure, not a dump.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) return -1;
    return rows;
}

}  // extern "C"
