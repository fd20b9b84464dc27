// gte.h — the geometry coprocessor (COP2) as the rest of the runtime reaches it.
//
// The registers live in CPUState (gte_data, gte_ctrl), kept in the form a read gives back. Guest
// code reaches them through the entry points below (MFC2/CFC2/MTC2/CTC2, LWC2/SWC2 and the command
// instruction); each command unpacks the registers into a GTEState, runs, and packs them back.
//
// Sections:
//   1. registers, transfers and command dispatch
//   2. the working record and the commands (namespace Vessik::GTE)
//   3. exact NCLIP memory and its statistics
//   4. projection settings: widescreen squeeze, field of view, far geometry and the sky dome
//   5. render pose, presentation FIFO and post-effects projection record
//   6. diagnostic rings (none are kept: dumps are empty)
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/device_slots.h"

namespace Vessik::GTE {
struct GTEState;
}

// =================================================================================================
// 1. Registers, transfers and command dispatch
// =================================================================================================
extern "C" {

// Runs one command (the 25-bit immediate of the COP2 instruction) and charges its latency.
void gte_execute(CPUState* ctx, uint32_t command);
// The same without charging latency (high-level code that runs the command itself).
void psx_hle_gte_execute(CPUState* ctx, uint32_t command);
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
// After a machine state was loaded: canonical register form, precision timeline invalidated.
void gte_canonicalize_cpu_state(CPUState* ctx);
// Always 0: no command counter is kept.
uint64_t gte_get_exec_count(void);

// g_gte_command_pc (runtime/core/device_slots.h): guest PC of the command being issued. Whoever
// issues a command may set it first (the interpreter and compiled overlays, through the memory
// view, do); each command clears it; 0 when unknown.

// Replay sandbox: while open, commands give the same registers but leave no trace outside them
// (no PGXP notes, statistics, probes or records). Begin answers 0 when already open.
int gte_replay_side_effects_begin(void);
int gte_replay_side_effects_end(void);

// SWC2 stored data register `reg` at `address` (precision tracker).
void gte_precision_store_word(uint32_t address, uint32_t reg);

}  // extern "C"

// Packet path: a series of simple commands on one unpacked record (no projections reported, no
// latency). The command answers false, leaving the record untouched, for every opcode other than
// NCLIP, DPCS, MVMVA, DPCT, AVSZ3 and AVSZ4.
void psx_hle_gte_packet_load(Vessik::GTE::GTEState& st, const CPUState& ctx);
bool psx_hle_gte_packet_command(Vessik::GTE::GTEState& st, unsigned command);
void psx_hle_gte_packet_store(CPUState& ctx, const Vessik::GTE::GTEState& st);

// =================================================================================================
// 2. The working record and the commands
// =================================================================================================
namespace Vessik::GTE {

// FLAG bits.
inline constexpr uint32_t kFlagMac1Pos = 1u << 30;
inline constexpr uint32_t kFlagMac2Pos = 1u << 29;
inline constexpr uint32_t kFlagMac3Pos = 1u << 28;
inline constexpr uint32_t kFlagMac1Neg = 1u << 27;
inline constexpr uint32_t kFlagMac2Neg = 1u << 26;
inline constexpr uint32_t kFlagMac3Neg = 1u << 25;
inline constexpr uint32_t kFlagIr1 = 1u << 24;
inline constexpr uint32_t kFlagIr2 = 1u << 23;
inline constexpr uint32_t kFlagIr3 = 1u << 22;
inline constexpr uint32_t kFlagR = 1u << 21;
inline constexpr uint32_t kFlagG = 1u << 20;
inline constexpr uint32_t kFlagB = 1u << 19;
inline constexpr uint32_t kFlagSz = 1u << 18;
inline constexpr uint32_t kFlagDiv = 1u << 17;
inline constexpr uint32_t kFlagMac0Pos = 1u << 16;
inline constexpr uint32_t kFlagMac0Neg = 1u << 15;
inline constexpr uint32_t kFlagSx2 = 1u << 14;
inline constexpr uint32_t kFlagSy2 = 1u << 13;
inline constexpr uint32_t kFlagIr0 = 1u << 12;
inline constexpr uint32_t kFlagSummary = 1u << 31;
inline constexpr uint32_t kFlagSummaryMask = 0x7F87E000u;  // bits that raise the summary bit
inline constexpr uint32_t kFlagWritable = 0x7FFFF000u;

// Unpacked registers. Matrices are row-major [row][column].
struct GTEState {
    int16_t V0[3], V1[3], V2[3];
    uint32_t SXY0, SXY1, SXY2, SXYP;
    uint16_t SZ0, SZ1, SZ2, SZ3;
    uint32_t RGBC;
    uint32_t RGB0, RGB1, RGB2, RES1;
    int16_t RT[3][3];
    int32_t TRX, TRY, TRZ;
    int16_t L[3][3];
    int32_t RBK, GBK, BBK;
    int16_t LR[3][3];
    int32_t RFC, GFC, BFC;
    int32_t OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR0, IR1, IR2, IR3;
    int32_t MAC0, MAC1, MAC2, MAC3;
    uint16_t OTZ;
    uint32_t LZCS, LZCR;
    uint32_t FLAG;
};

// Transfers on the record (no PGXP notes).
void gte_mtc2(GTEState* s, unsigned char reg, uint32_t value);
uint32_t gte_mfc2(GTEState* s, unsigned char reg);
void gte_ctc2(GTEState* s, unsigned char reg, uint32_t value);
uint32_t gte_cfc2(GTEState* s, unsigned char reg);

// Leading bits equal to the sign bit, 1..32.
uint32_t gte_lzcr(uint32_t value);
// The 15-bit colour of IR1-IR3 that IRGB and ORGB read back.
uint32_t gte_irgb(const GTEState* s);

// One command on the record; an unassigned opcode changes nothing.
void gte_run_command(GTEState* s, unsigned command);

// Perspective projection.
uint32_t gte_rtps(GTEState* s, unsigned command);
uint32_t gte_rtpt(GTEState* s, unsigned command);
void gte_rtps_internal(GTEState* s, const int16_t* v, bool last, unsigned command);
// Reciprocal table entry i (0..256) and the projection quotient of h over sz3 (0x1FFFF with the
// division flag ORed into *flag when h is not below 2 * sz3).
uint8_t gte_div_table(unsigned i);
uint32_t gte_divide(uint32_t h, uint16_t sz3, uint32_t* flag);
// H scaled by the field-of-view setting (the projection's Hs); the scale gives way while a netplay
// session runs (gte_scaled_h asks psx_netplay_active), saying so once per process.
uint32_t gte_scaled_h(uint16_t h);
uint32_t gte_scaled_h_in_session(uint16_t h, bool netplay_active);

// Normal clipping and average Z. The AVSZ forms answer OTZ when nothing saturated, else FLAG.
uint32_t gte_nclip(GTEState* s, unsigned command);
uint32_t gte_avsz3(GTEState* s, unsigned command);
uint32_t gte_avsz4(GTEState* s, unsigned command);

// Lighting, colour and matrix commands; each answers FLAG.
void light_transform(GTEState* s, const int16_t* v, unsigned command);
void light_color(GTEState* s, unsigned command);
void color_multiply(GTEState* s, unsigned command);
void depth_cue_from_mac(GTEState* s, int64_t in1, int64_t in2, int64_t in3, unsigned command);
void push_rgb_from_mac(GTEState* s);
uint32_t gte_ncs(GTEState* s, unsigned command);
void gte_ncs_internal(GTEState* s, const int16_t* v, unsigned command);
uint32_t gte_nct(GTEState* s, unsigned command);
uint32_t gte_nccs(GTEState* s, unsigned command);
void gte_nccs_internal(GTEState* s, const int16_t* v, unsigned command);
uint32_t gte_ncct(GTEState* s, unsigned command);
uint32_t gte_ncds(GTEState* s, unsigned command);
void gte_ncds_internal(GTEState* s, const int16_t* v, unsigned command);
uint32_t gte_ncdt(GTEState* s, unsigned command);
uint32_t gte_cc(GTEState* s, unsigned command);
uint32_t gte_cdp(GTEState* s, unsigned command);
uint32_t gte_dpcs(GTEState* s, unsigned command);
uint32_t gte_dpct(GTEState* s, unsigned command);
uint32_t gte_dpcl(GTEState* s, unsigned command);
uint32_t gte_intpl(GTEState* s, unsigned command);
uint32_t gte_mvmva(GTEState* s, unsigned command);
uint32_t gte_op(GTEState* s, unsigned command);
uint32_t gte_sqr(GTEState* s, unsigned command);
uint32_t gte_gpf(GTEState* s, unsigned command);
uint32_t gte_gpl(GTEState* s, unsigned command);

}  // namespace Vessik::GTE

// =================================================================================================
// 3. Exact NCLIP memory and its statistics
// =================================================================================================
extern "C" {

// Statistics entry of a guest function or a sign-test site.
struct GteNclipStat {
    uint32_t key, count, a, b, last_frame;
};

int gte_nclip_exact_sign(int value, uint32_t site_pc);
bool gte_nclip_zero_positive(int value, uint32_t site_pc);
bool gte_nclip_native_wide_sign(int value, int* out_sign);
bool gte_nclip_native_wide_previous_sign(int value, int* out_sign);
void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipStat* out, int capacity);
int gte_nclip_site_stats(GteNclipStat* out, int capacity);
// Entries that found no free slot since the last reset (for tests).
uint32_t gte_nclip_func_dropped(void);
uint32_t gte_nclip_site_dropped(void);
void gte_nclip_stats_reset(void);
// The MAC0 results remembered of the last NCLIP and of the one before (for tests).
void gte_nclip_remembered(int32_t* last, int32_t* previous);

// =================================================================================================
// 4. Projection settings
// =================================================================================================

void gte_set_display_aspect(int num, int den);
void gte_set_fov_scale(int num, int den);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int threshold);
int gte_ws_get_far_threshold(void);
// Stores the far-test statistics and resets them.
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far);
void gte_ws_set_dome_expand(int on, int num, int den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int count);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(int* return_addresses, int* hits, int* largest_sz3, int capacity);

// The current settings, for diagnostics and tests.
struct GteProjectionSettings {
    int ws_xnum, ws_xden, h_scale_num, h_scale_den;
    int ws_suppress, ws_far_threshold;
    int ws_dome_on, ws_dome_num, ws_dome_den;
    int dome_sites_n;
    uint32_t dome_sites[32];
    uint32_t caller_ra;
};
void gte_projection_settings_get(GteProjectionSettings* out);  // for tests

// =================================================================================================
// 5. Render pose, presentation FIFO and post-effects projection record
// =================================================================================================

struct GteRenderPose {
    uint32_t size;  // 0 turns the rotation off
    int32_t m00, m01, m02, m10, m11, m12, m20, m21, m22;  // Q12 rotation, row-major
    int32_t view_x, view_y, view_z;
    int32_t projective;
    uint32_t reference_h;
    int32_t focal_x, focal_y;
    int32_t offset_x, offset_y;  // 16.16, added to OFX and OFY
    int32_t use_matrix;
    double matrix[9];
    double translation[3];
};

void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* pose);
void gte_render_view_set(const int32_t* view);
void gte_render_view_get(int32_t* view);

void gte_presentation_capture(int on);
// out: focal X, Hs, OFX / 65536, OFY / 65536, near plane.
bool gte_presentation_projection(uint32_t index, uint32_t sxy, uint32_t sz, double* out);

struct GtePostfxProjection {
    int32_t h, ofx, ofy;
};
void gte_postfx_projection_enable(int on);
// Any thread: the last publication, read consistently; false while disabled or torn three times.
bool gte_postfx_projection_read(GtePostfxProjection* out);
uint32_t gte_postfx_projection_control(void);  // the epoch and enable bit, for tests

// =================================================================================================
// 6. Diagnostic rings: none are kept
// =================================================================================================

uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buf, int size, ...);
int gte_latch_dump_json(char* buf, int size, ...);
int gte_intpl_ring_dump_json(char* buf, int size, ...);
int gte_fstat_dump_json(char* buf, int size, ...);

}  // extern "C"
