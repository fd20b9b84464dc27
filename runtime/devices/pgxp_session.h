// pgxp_session.h — PGXP's session arming and its diagnostics.
//
// At the start of each game session start-up hands over the player's and the game's precision
// settings; the arming merges them with the environment switches and with what game modules asked
// for, and switches geometry correction (the GTE), texture correction (the GPU, which turns PGXP on
// when needed), the CPU mode and precise culling. The diagnostics are the rings the debug server
// reads (tracked stores, drawn triangles; the word-miss ring is in pgxp_gpu.h), the shadow of one
// value, a few test hooks, and the entry points of a retired precision method, which refuse to run.
//
// Callers: start-up (runtime/host/session.cpp), game modules, the debug server and tests. Emulation
// thread only. pgxp_session.cpp holds the arming (it reaches the GPU), pgxp_diag.cpp the rest.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/devices/pgxp_gpu.h"

extern "C" {

// What start-up hands over, in this order; the flags are 0/1.
struct PgxpSessionConfig {
    int geometry_correction;
    int perspective_texturing;
    int cpu_mode;
    float tolerance;
    int position_fallback;
    int tolerance_set;
    int position_fallback_set;
    int preserve_projection;
    int mod_only_precision;
    int netplay_session;
    int player_set_geometry;
    int player_set_texture;
    int player_set_cpu_mode;
    int player_culling;
};

// What the session runs with.
struct PgxpSessionResult {
    int geometry_correction;
    int texture_correction;
    int cpu_mode;
    int culling;
};

// The decision record's fields (ints, in this order). Environment values are -1 when unset.
enum PgxpDecisionField {
    kPgxpDecisionGeometry,  // configured geometry correction, texturing and CPU mode (0/1)
    kPgxpDecisionTexture,
    kPgxpDecisionCpuMode,
    kPgxpDecisionEnvGeometry,  // PSX_GEOMETRY_CORRECTION
    kPgxpDecisionEnvTexture,   // PSX_PERSPECTIVE_TEXTURING
    kPgxpDecisionEnvCpuMode,   // PSX_PGXP_CPU_MODE
    kPgxpDecisionEnvCulling,   // PSX_PGXP_CULLING
    kPgxpDecisionModRequest,
    kPgxpDecisionModCpu,
    kPgxpDecisionModCulling,
    kPgxpDecisionModOnly,
    kPgxpDecisionNetplay,
    kPgxpDecisionSessionRequested,  // a game module asked for corrections this session
    kPgxpDecisionSessionGeometry,
    kPgxpDecisionSessionTexture,
    kPgxpDecisionPlayerGeometry,  // the player's set flags, and the player's culling
    kPgxpDecisionPlayerTexture,
    kPgxpDecisionPlayerCpuMode,
    kPgxpDecisionPlayerCulling,
    kPgxpDecisionCount
};

// Decides and applies the session's settings (and takes the game modules' requests); writes and
// returns `result` (may be null). `decision`, when not null, receives kPgxpDecisionCount ints.
PgxpSessionResult* psx_pgxp_session_arm(PgxpSessionResult* result, const PgxpSessionConfig* config, int* decision);
// A game module asks for corrections this session; answers texture as 0/1.
int psx_pgxp_session_request_corrections(int geometry, int texture);
// Forgets the game modules' requests; start-up calls it when it applies video settings.
void psx_pgxp_session_reset(void);

// ---- Rings --------------------------------------------------------------------------------------------

// One tracked store, recorded after the word shadow was written.
struct PgxpStoreRecord {
    uint64_t sequence;
    uint32_t frame;    // through the frame pointer; 0 when none
    uint32_t pc;       // guest PC through the PC pointer; 0 when none
    uint32_t address;
    uint32_t value;
    uint8_t opcode;     // 41 halfword, 43 word, 58 SWC2, 255 words published by compiled code
    uint8_t reg;        // 255 for compiled code
    uint8_t reg_valid;  // the register shadow was current
    uint8_t zero;
    uint16_t reg_flags;   // 0 when not valid
    uint16_t word_flags;  // after the store; 0 when not valid
    int32_t x, y;         // the word shadow after the store
};
static_assert(sizeof(PgxpStoreRecord) == 40, "store records have no padding");

// What the store ring reads for each record; either may be null.
void pgxp_set_trace_sources(uint32_t* pc, int32_t* frame);
// Newest record at (sequence - 1) & (count - 1). The store ring exists from the first enable (null
// and count 0 before); the triangle ring from the first triangle noted. Sequences never reset.
uint64_t pgxp_store_ring(const PgxpStoreRecord** entries, uint32_t* count);
uint64_t pgxp_tri_ring(const PgxpTriangleDetail** records, uint32_t* count);

// ---- Diagnostics and test hooks ----------------------------------------------------------------------

// kind 0: the word shadow of the address `index`; 1: register 0..33 (32 HI, 33 LO); 2: GTE data
// register 0..31. valid = the generation is current. Null outputs are skipped. 0 for a bad kind or
// index, or an address without a shadow.
int pgxp_debug_shadow(int kind, uint32_t index, int* valid, uint32_t* value, uint16_t* flags, int32_t* x, int32_t* y,
                      uint16_t* z);
// SXY0..SXYP shadows written and read directly (indexes above 3 are ignored).
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, uint16_t z, int valid);
int pgxp_test_get_gte_sxy(uint32_t index, uint32_t* value, int32_t* x, int32_t* y, uint16_t* z, int* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
uint32_t pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

// Retired: each raises std::logic_error (VessikV4::precision::reject_legacy_operations).
void psx_pgxp_operation_begin(void);
void psx_pgxp_operation_end(void);

}  // extern "C"

namespace VessikV4::precision {

// The refusal of a retired precision switch, naming it ("PSX_PGXP_OPERATIONS is DEPRECATED ...").
std::string retired_switch_text(const char* name);
// Raises std::logic_error with the refusal of PSX_PGXP_OPERATIONS.
[[noreturn]] void reject_legacy_operations();

}  // namespace VessikV4::precision
