// gte.cpp — the GTE's register file, transfers, command dispatch, packet path and replay sandbox.
//
// The backing in CPUState is kept canonical: every word reads back what the coprocessor returns
// (16-bit registers sign- or zero-extended, SXYP equal to SXY2, IRGB/ORGB made from IR1-IR3, LZCR
// counted from LZCS, H sign-extended). A command unpacks the 64 words into a GTEState, runs, and
// packs the result back in that form.
#include <bit>
#include <initializer_list>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/gte_internal.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"

namespace Vessik::GTE {

using namespace detail;

namespace detail {
int s_gte_replay_sandbox = 0;
uint32_t s_gte_caller_ra = 0;
bool s_nclip_last_zero_safe = false;
}  // namespace detail

namespace {

uint32_t s_sandbox_saved_ra = 0;

inline uint32_t sext16(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
inline uint32_t zext16(uint32_t w) { return w & 0xFFFF; }
inline uint32_t pack16(int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16); }

// IR component -> 5-bit colour: 0 for zero or negative, else IR >> 7 capped at 31.
inline uint32_t irgb_component(int32_t ir) { return ir <= 0 ? 0 : (ir >> 7 > 31 ? 31 : uint32_t(ir >> 7)); }

inline uint32_t irgb_of(int32_t ir1, int32_t ir2, int32_t ir3) {
    return irgb_component(ir1) | (irgb_component(ir2) << 5) | (irgb_component(ir3) << 10);
}

// Control registers whose word is a sign-extended 16-bit value.
inline bool ctrl_is_half(unsigned reg) {
    return reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
}

// A matrix occupies five control words from `base`: element k (row-major) in the low half (even k)
// or high half (odd k) of word base + k / 2; the last word holds element 8 alone.
void unpack_matrix(const uint32_t* c, int16_t m[3][3]) {
    m[0][0] = lo16(c[0]);
    m[0][1] = hi16(c[0]);
    m[0][2] = lo16(c[1]);
    m[1][0] = hi16(c[1]);
    m[1][1] = lo16(c[2]);
    m[1][2] = hi16(c[2]);
    m[2][0] = lo16(c[3]);
    m[2][1] = hi16(c[3]);
    m[2][2] = lo16(c[4]);
}

void pack_matrix(const int16_t m[3][3], uint32_t* c) {
    c[0] = pack16(m[0][0], m[0][1]);
    c[1] = pack16(m[0][2], m[1][0]);
    c[2] = pack16(m[1][1], m[1][2]);
    c[3] = pack16(m[2][0], m[2][1]);
    c[4] = uint32_t(int32_t(m[2][2]));
}

int16_t* vector_of(GTEState* s, unsigned n) { return n == 0 ? s->V0 : n == 1 ? s->V1 : s->V2; }

// Brings the backing into canonical form.
void gte_cpu_canonicalize_backing(CPUState* ctx) {
    uint32_t* d = ctx->gte_data;
    uint32_t* c = ctx->gte_ctrl;
    for (unsigned r : {1u, 3u, 5u, 8u, 9u, 10u, 11u}) d[r] = sext16(d[r]);
    for (unsigned r : {7u, 16u, 17u, 18u, 19u}) d[r] = zext16(d[r]);
    for (unsigned r : {4u, 12u, 20u, 26u, 27u, 29u, 30u}) c[r] = sext16(c[r]);
    d[15] = d[14];
    d[28] = d[29] = irgb_of(int16_t(d[9]), int16_t(d[10]), int16_t(d[11]));
    d[31] = gte_lzcr(d[30]);
}

void unpack(const CPUState& ctx, GTEState& s) {
    const uint32_t* d = ctx.gte_data;
    const uint32_t* c = ctx.gte_ctrl;
    for (unsigned n = 0; n < 3; ++n) {
        int16_t* v = vector_of(&s, n);
        v[0] = lo16(d[2 * n]);
        v[1] = hi16(d[2 * n]);
        v[2] = lo16(d[2 * n + 1]);
    }
    s.RGBC = d[6];
    s.OTZ = uint16_t(d[7]);
    s.IR0 = lo16(d[8]);
    s.IR1 = lo16(d[9]);
    s.IR2 = lo16(d[10]);
    s.IR3 = lo16(d[11]);
    s.SXY0 = d[12];
    s.SXY1 = d[13];
    s.SXY2 = s.SXYP = d[14];
    s.SZ0 = uint16_t(d[16]);
    s.SZ1 = uint16_t(d[17]);
    s.SZ2 = uint16_t(d[18]);
    s.SZ3 = uint16_t(d[19]);
    s.RGB0 = d[20];
    s.RGB1 = d[21];
    s.RGB2 = d[22];
    s.RES1 = d[23];
    s.MAC0 = int32_t(d[24]);
    s.MAC1 = int32_t(d[25]);
    s.MAC2 = int32_t(d[26]);
    s.MAC3 = int32_t(d[27]);
    s.LZCS = d[30];
    s.LZCR = gte_lzcr(d[30]);

    unpack_matrix(c + 0, s.RT);
    s.TRX = int32_t(c[5]);
    s.TRY = int32_t(c[6]);
    s.TRZ = int32_t(c[7]);
    unpack_matrix(c + 8, s.L);
    s.RBK = int32_t(c[13]);
    s.GBK = int32_t(c[14]);
    s.BBK = int32_t(c[15]);
    unpack_matrix(c + 16, s.LR);
    s.RFC = int32_t(c[21]);
    s.GFC = int32_t(c[22]);
    s.BFC = int32_t(c[23]);
    s.OFX = int32_t(c[24]);
    s.OFY = int32_t(c[25]);
    s.H = uint16_t(c[26]);
    s.DQA = lo16(c[27]);
    s.DQB = int32_t(c[28]);
    s.ZSF3 = lo16(c[29]);
    s.ZSF4 = lo16(c[30]);
    s.FLAG = c[31] & kFlagWritable;
}

void pack(CPUState& ctx, const GTEState& s) {
    uint32_t* d = ctx.gte_data;
    uint32_t* c = ctx.gte_ctrl;
    const GTEState* v = &s;
    for (unsigned n = 0; n < 3; ++n) {
        const int16_t* vec = n == 0 ? v->V0 : n == 1 ? v->V1 : v->V2;
        d[2 * n] = pack16(vec[0], vec[1]);
        d[2 * n + 1] = uint32_t(int32_t(vec[2]));
    }
    d[6] = s.RGBC;
    d[7] = s.OTZ;
    d[8] = uint32_t(int32_t(s.IR0));
    d[9] = uint32_t(int32_t(s.IR1));
    d[10] = uint32_t(int32_t(s.IR2));
    d[11] = uint32_t(int32_t(s.IR3));
    d[12] = s.SXY0;
    d[13] = s.SXY1;
    d[14] = d[15] = s.SXY2;
    d[16] = s.SZ0;
    d[17] = s.SZ1;
    d[18] = s.SZ2;
    d[19] = s.SZ3;
    d[20] = s.RGB0;
    d[21] = s.RGB1;
    d[22] = s.RGB2;
    d[23] = s.RES1;
    d[24] = uint32_t(s.MAC0);
    d[25] = uint32_t(s.MAC1);
    d[26] = uint32_t(s.MAC2);
    d[27] = uint32_t(s.MAC3);
    d[28] = d[29] = irgb_of(s.IR1, s.IR2, s.IR3);
    d[30] = s.LZCS;
    d[31] = gte_lzcr(s.LZCS);

    pack_matrix(s.RT, c + 0);
    c[5] = uint32_t(s.TRX);
    c[6] = uint32_t(s.TRY);
    c[7] = uint32_t(s.TRZ);
    pack_matrix(s.L, c + 8);
    c[13] = uint32_t(s.RBK);
    c[14] = uint32_t(s.GBK);
    c[15] = uint32_t(s.BBK);
    pack_matrix(s.LR, c + 16);
    c[21] = uint32_t(s.RFC);
    c[22] = uint32_t(s.GFC);
    c[23] = uint32_t(s.BFC);
    c[24] = uint32_t(s.OFX);
    c[25] = uint32_t(s.OFY);
    c[26] = sext16(s.H);
    c[27] = uint32_t(int32_t(s.DQA));
    c[28] = uint32_t(s.DQB);
    c[29] = uint32_t(int32_t(s.ZSF3));
    c[30] = uint32_t(int32_t(s.ZSF4));
    c[31] = s.FLAG;
}

inline uint32_t flag_from_write(uint32_t value) {
    return (value & kFlagWritable) | ((value & kFlagSummaryMask) ? kFlagSummary : 0);
}

bool packet_opcode(unsigned op) {
    return op == 0x06 || op == 0x10 || op == 0x12 || op == 0x2A || op == 0x2D || op == 0x2E;
}

void gte_execute_impl(CPUState* ctx, uint32_t command, bool charge_latency) {
    // The return address of the issuing code names its call site (the call is at ra - 8).
    s_gte_caller_ra = ctx->gpr[31];
    GTEState st;
    unpack(*ctx, st);
    const unsigned op = command & 0x3F;
    if ((op == 0x01 || op == 0x30) && !s_gte_replay_sandbox)
        g_device_gpu_services.ws_note_gte_project(op == 0x01 ? 1 : 3);
    gte_run_command(&st, command);
    g_gte_command_pc = 0;  // a caller that does not set it is not named with a stale PC
    pgxp_gte_op_end(op);
    pack(*ctx, st);
    if (charge_latency) psx_gte_set(ctx, psx_gte_cmd_latency(command));
}

}  // namespace

uint32_t gte_lzcr(uint32_t value) {
    const uint32_t v = (value & 0x80000000u) ? ~value : value;
    return v == 0 ? 32 : uint32_t(std::countl_zero(v));
}

uint32_t gte_irgb(const GTEState* s) { return irgb_of(s->IR1, s->IR2, s->IR3); }

// ---- Transfers on the record -------------------------------------------------------------------

void gte_mtc2(GTEState* s, unsigned char reg, uint32_t value) {
    switch (reg) {
    case 0: case 2: case 4: {
        int16_t* v = vector_of(s, reg / 2);
        v[0] = lo16(value);
        v[1] = hi16(value);
        break;
    }
    case 1: case 3: case 5: vector_of(s, reg / 2)[2] = lo16(value); break;
    case 6: s->RGBC = value; break;
    case 7: s->OTZ = uint16_t(value); break;
    case 8: s->IR0 = lo16(value); break;
    case 9: s->IR1 = lo16(value); break;
    case 10: s->IR2 = lo16(value); break;
    case 11: s->IR3 = lo16(value); break;
    case 12: s->SXY0 = value; break;
    case 13: s->SXY1 = value; break;
    case 14: s->SXY2 = s->SXYP = value; break;
    case 15:
        s->SXY0 = s->SXY1;
        s->SXY1 = s->SXY2;
        s->SXY2 = s->SXYP = value;
        break;
    case 16: s->SZ0 = uint16_t(value); break;
    case 17: s->SZ1 = uint16_t(value); break;
    case 18: s->SZ2 = uint16_t(value); break;
    case 19: s->SZ3 = uint16_t(value); break;
    case 20: s->RGB0 = value; break;
    case 21: s->RGB1 = value; break;
    case 22: s->RGB2 = value; break;
    case 23: s->RES1 = value; break;
    case 24: s->MAC0 = int32_t(value); break;
    case 25: s->MAC1 = int32_t(value); break;
    case 26: s->MAC2 = int32_t(value); break;
    case 27: s->MAC3 = int32_t(value); break;
    case 28:
        s->IR1 = int16_t((value & 0x1F) << 7);
        s->IR2 = int16_t(((value >> 5) & 0x1F) << 7);
        s->IR3 = int16_t(((value >> 10) & 0x1F) << 7);
        break;
    case 30:
        s->LZCS = value;
        s->LZCR = gte_lzcr(value);
        break;
    default: break;  // 29 (ORGB), 31 (LZCR) and out-of-range indices are read-only
    }
}

uint32_t gte_mfc2(GTEState* s, unsigned char reg) {
    switch (reg) {
    case 0: case 2: case 4: {
        const int16_t* v = vector_of(s, reg / 2);
        return pack16(v[0], v[1]);
    }
    case 1: case 3: case 5: return uint32_t(int32_t(vector_of(s, reg / 2)[2]));
    case 6: return s->RGBC;
    case 7: return s->OTZ;
    case 8: return uint32_t(int32_t(s->IR0));
    case 9: return uint32_t(int32_t(s->IR1));
    case 10: return uint32_t(int32_t(s->IR2));
    case 11: return uint32_t(int32_t(s->IR3));
    case 12: return s->SXY0;
    case 13: return s->SXY1;
    case 14: case 15: return s->SXY2;
    case 16: return s->SZ0;
    case 17: return s->SZ1;
    case 18: return s->SZ2;
    case 19: return s->SZ3;
    case 20: return s->RGB0;
    case 21: return s->RGB1;
    case 22: return s->RGB2;
    case 23: return s->RES1;
    case 24: return uint32_t(s->MAC0);
    case 25: return uint32_t(s->MAC1);
    case 26: return uint32_t(s->MAC2);
    case 27: return uint32_t(s->MAC3);
    case 28: case 29: return gte_irgb(s);
    case 30: return s->LZCS;
    case 31: return s->LZCR;
    default: return 0;
    }
}

void gte_ctc2(GTEState* s, unsigned char reg, uint32_t value) {
    if (reg > 31) return;
    int16_t(*m)[3] = reg < 5 ? s->RT : (reg >= 8 && reg < 13) ? s->L : (reg >= 16 && reg < 21) ? s->LR : nullptr;
    if (m) {
        const unsigned base = reg < 5 ? 0 : reg < 13 ? 8 : 16;
        const unsigned e = 2 * (reg - base);
        m[e / 3][e % 3] = lo16(value);
        if (e < 8) m[(e + 1) / 3][(e + 1) % 3] = hi16(value);
        return;
    }
    switch (reg) {
    case 5: s->TRX = int32_t(value); break;
    case 6: s->TRY = int32_t(value); break;
    case 7: s->TRZ = int32_t(value); break;
    case 13: s->RBK = int32_t(value); break;
    case 14: s->GBK = int32_t(value); break;
    case 15: s->BBK = int32_t(value); break;
    case 21: s->RFC = int32_t(value); break;
    case 22: s->GFC = int32_t(value); break;
    case 23: s->BFC = int32_t(value); break;
    case 24: s->OFX = int32_t(value); break;
    case 25: s->OFY = int32_t(value); break;
    case 26: s->H = uint16_t(value); break;
    case 27: s->DQA = lo16(value); break;
    case 28: s->DQB = int32_t(value); break;
    case 29: s->ZSF3 = lo16(value); break;
    case 30: s->ZSF4 = lo16(value); break;
    case 31: s->FLAG = flag_from_write(value); break;
    default: break;
    }
}

uint32_t gte_cfc2(GTEState* s, unsigned char reg) {
    if (reg > 31) return 0;
    const int16_t(*m)[3] = reg < 5 ? s->RT : (reg >= 8 && reg < 13) ? s->L : (reg >= 16 && reg < 21) ? s->LR : nullptr;
    if (m) {
        const unsigned base = reg < 5 ? 0 : reg < 13 ? 8 : 16;
        const unsigned e = 2 * (reg - base);
        if (e == 8) return uint32_t(int32_t(m[2][2]));
        return pack16(m[e / 3][e % 3], m[(e + 1) / 3][(e + 1) % 3]);
    }
    switch (reg) {
    case 5: return uint32_t(s->TRX);
    case 6: return uint32_t(s->TRY);
    case 7: return uint32_t(s->TRZ);
    case 13: return uint32_t(s->RBK);
    case 14: return uint32_t(s->GBK);
    case 15: return uint32_t(s->BBK);
    case 21: return uint32_t(s->RFC);
    case 22: return uint32_t(s->GFC);
    case 23: return uint32_t(s->BFC);
    case 24: return uint32_t(s->OFX);
    case 25: return uint32_t(s->OFY);
    case 26: return sext16(s->H);
    case 27: return uint32_t(int32_t(s->DQA));
    case 28: return uint32_t(s->DQB);
    case 29: return uint32_t(int32_t(s->ZSF3));
    case 30: return uint32_t(int32_t(s->ZSF4));
    default: return s->FLAG;  // 31
    }
}

// ---- Dispatch ------------------------------------------------------------------------------------

void gte_run_command(GTEState* s, unsigned command) {
    s_nclip_last_zero_safe = false;
    switch (command & 0x3F) {
    case 0x01: gte_rtps(s, command); break;
    case 0x06: gte_nclip(s, command); break;
    case 0x0C: gte_op(s, command); break;
    case 0x10: gte_dpcs(s, command); break;
    case 0x11: gte_intpl(s, command); break;
    case 0x12: gte_mvmva(s, command); break;
    case 0x13: gte_ncds(s, command); break;
    case 0x14: gte_cdp(s, command); break;
    case 0x16: gte_ncdt(s, command); break;
    case 0x1B: gte_nccs(s, command); break;
    case 0x1C: gte_cc(s, command); break;
    case 0x1E: gte_ncs(s, command); break;
    case 0x20: gte_nct(s, command); break;
    case 0x28: gte_sqr(s, command); break;
    case 0x29: gte_dpcl(s, command); break;
    case 0x2A: gte_dpct(s, command); break;
    case 0x2D: gte_avsz3(s, command); break;
    case 0x2E: gte_avsz4(s, command); break;
    case 0x30: gte_rtpt(s, command); break;
    case 0x3D: gte_gpf(s, command); break;
    case 0x3E: gte_gpl(s, command); break;
    case 0x3F: gte_ncct(s, command); break;
    default:  // an unassigned opcode: the GTE does nothing; FLAG keeps its bits, summary bit included
        s->FLAG = with_summary(s->FLAG);
        break;
    }
}

}  // namespace Vessik::GTE

using namespace Vessik::GTE;
using namespace Vessik::GTE::detail;

// ---- Packet path ----------------------------------------------------------------------------------

void psx_hle_gte_packet_load(GTEState& st, const CPUState& ctx) { unpack(ctx, st); }

bool psx_hle_gte_packet_command(GTEState& st, unsigned command) {
    const unsigned op = command & 0x3F;
    if (!packet_opcode(op)) return false;
    gte_run_command(&st, command);
    pgxp_gte_op_end(op);
    return true;
}

void psx_hle_gte_packet_store(CPUState& ctx, const GTEState& st) { pack(ctx, st); }

// ---- Entry points ---------------------------------------------------------------------------------

extern "C" {

void gte_execute(CPUState* ctx, uint32_t command) { gte_execute_impl(ctx, command, true); }
void psx_hle_gte_execute(CPUState* ctx, uint32_t command) { gte_execute_impl(ctx, command, false); }

uint32_t gte_read_data(CPUState* ctx, uint32_t reg) {
    reg &= 0xFF;
    if (reg >= 32) return 0;
    const uint32_t* d = ctx->gte_data;
    switch (reg) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return sext16(d[reg]);
    case 7: case 16: case 17: case 18: case 19: return zext16(d[reg]);
    case 15: return d[14];
    case 28: case 29: return irgb_of(int16_t(d[9]), int16_t(d[10]), int16_t(d[11]));
    case 31: return gte_lzcr(d[30]);
    default: return d[reg];
    }
}

uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) {
    reg &= 0xFF;
    if (reg > 31) return 0;
    return ctrl_is_half(reg) ? sext16(ctx->gte_ctrl[reg]) : ctx->gte_ctrl[reg];
}

void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg >= 32) return;
    s_nclip_last_zero_safe = false;
    gte_cpu_canonicalize_backing(ctx);
    uint32_t* d = ctx->gte_data;
    switch (reg) {
    case 1: case 3: case 5: case 8: d[reg] = sext16(value); break;
    case 9: case 10: case 11:
        d[reg] = sext16(value);
        d[28] = d[29] = irgb_of(int16_t(d[9]), int16_t(d[10]), int16_t(d[11]));
        break;
    case 7: case 16: case 17: case 18: case 19: d[reg] = zext16(value); break;
    case 12: case 13: d[reg] = value; break;
    case 14: d[14] = d[15] = value; break;
    case 15:
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = value;
        break;
    case 28:
        d[9] = (value & 0x1F) << 7;
        d[10] = ((value >> 5) & 0x1F) << 7;
        d[11] = ((value >> 10) & 0x1F) << 7;
        d[28] = d[29] = value & 0x7FFF;
        break;
    case 29: d[28] = d[29] = irgb_of(int16_t(d[9]), int16_t(d[10]), int16_t(d[11])); break;
    case 30:
        d[30] = value;
        d[31] = gte_lzcr(value);
        break;
    case 31: d[31] = gte_lzcr(d[30]); break;
    default: d[reg] = value; break;
    }
    if (reg >= 12 && reg <= 15 && !s_gte_replay_sandbox) pgxp_gte_reg_written(reg, value);
}

void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg > 31) return;
    s_nclip_last_zero_safe = false;
    gte_cpu_canonicalize_backing(ctx);
    if (reg == 31)
        ctx->gte_ctrl[31] = flag_from_write(value);
    else
        ctx->gte_ctrl[reg] = ctrl_is_half(reg) ? sext16(value) : value;
}

void gte_canonicalize_cpu_state(CPUState* ctx) {
    gte_cpu_canonicalize_backing(ctx);
    gte_precision_timeline_invalidate();
}

uint64_t gte_get_exec_count(void) { return 0; }

int gte_replay_side_effects_begin(void) {
    if (s_gte_replay_sandbox) return 0;
    s_gte_replay_sandbox = 1;
    s_sandbox_saved_ra = s_gte_caller_ra;
    pgxp_suppress_begin();
    return 1;
}

int gte_replay_side_effects_end(void) {
    if (!s_gte_replay_sandbox) return 0;
    pgxp_suppress_end();
    s_gte_replay_sandbox = 0;
    s_gte_caller_ra = s_sandbox_saved_ra;
    return 1;
}

}  // extern "C"
