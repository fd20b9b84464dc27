// gte_light.cpp — lighting, colour and matrix commands: normal colour (NCS, NCT, NCCS, NCCT, NCDS,
// NCDT), colour (CC, CDP), depth cue (DPCS, DPCT, DPCL, INTPL), MVMVA, OP, SQR, GPF and GPL, built
// from five shared blocks. Every command starts with FLAG = 0 and ends with the summary bit.
#include <initializer_list>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_internal.h"
#include "runtime/devices/pgxp.h"

namespace Vessik::GTE {

using namespace detail;

namespace {

// The index is 1-based to match MACi and IRi, with i = 1 as the lowest byte: 0x00112233 gives
// 0x33, 0x22 and 0x11 for i = 1, 2, 3.
inline uint32_t color_byte(uint32_t rgbc, int i) { return (rgbc >> (8 * (i - 1))) & 0xFF; }

// Runs `body` as one command: FLAG cleared first, summary bit at the end.
template <typename Body>
uint32_t run(GTEState* s, Body body) {
    // FLAG is cleared once per command, not once per vertex, so the triple commands return the
    // flags of all three passes combined.
    s->FLAG = 0;
    body();
    s->FLAG = with_summary(s->FLAG);
    return s->FLAG;
}

// The colour bytes of RGBC each times IRi, << 4: the input of colour multiply and the depth cues.
void depth_cue_color_times_ir(GTEState* s, unsigned command) {
    // The three products are formed as arguments, so IR1-3 are read before depth_cue_from_mac
    // starts overwriting them.
    const uint32_t c = s->RGBC;
    depth_cue_from_mac(s, int64_t(color_byte(c, 1)) * s->IR1 * 16, int64_t(color_byte(c, 2)) * s->IR2 * 16,
                       int64_t(color_byte(c, 3)) * s->IR3 * 16, command);
}

// Depth-cues a plain colour. A byte shifted left by 16 survives the command shift of 12 and the >>
// 4 of the push: 0x80 becomes 0x800000, then 0x800, then 0x80 again when IR0 is 0.
void depth_cue_color(GTEState* s, uint32_t rgb, unsigned command) {
    depth_cue_from_mac(s, int64_t(color_byte(rgb, 1)) << 16, int64_t(color_byte(rgb, 2)) << 16,
                       int64_t(color_byte(rgb, 3)) << 16, command);
}

}  // namespace

// ---- Building blocks -----------------------------------------------------------------------------

void light_transform(GTEState* s, const int16_t* v, unsigned command) {
    // Each MACi is row i of L times v, and IRi is its saturated copy. With shift 12, 4096 acts as
    // 1.0: row {4096, 0, 0} and v[0] = 4096 give 16777216 >> 12 = 4096. The results stay in IR1-3,
    // where light_color picks them up.
    const int sh = shift_of(command);
    const bool lm = lm_of(command);
    for (int i = 1; i <= 3; ++i) {
        const int16_t* row = s->L[i - 1];
        set_mac_ir(s, i, sum44(s, i, 0, int64_t(row[0]) * v[0], int64_t(row[1]) * v[1], int64_t(row[2]) * v[2]), sh,
                   lm);
    }
}

// Multiplies IR1-3 by the LR matrix and adds the background colour, so IR1-3 must already hold
// light intensities, either from light_transform or loaded before the command.
void light_color(GTEState* s, unsigned command) {
    const int sh = shift_of(command);
    const bool lm = lm_of(command);
    // IR1-3 are copied first because set_mac_ir overwrites IR1 in the first pass, while rows 2 and
    // 3 still need the incoming value.
    const int64_t ir[3] = {s->IR1, s->IR2, s->IR3};
    const int64_t bk[3] = {s->RBK, s->GBK, s->BBK};
    for (int i = 1; i <= 3; ++i) {
        const int16_t* row = s->LR[i - 1];
        // The factor 4096 brings the background to the scale of the products, so a shift of 12
        // returns it unchanged when the intensities are zero.
        set_mac_ir(s, i, sum44(s, i, bk[i - 1] * 4096, row[0] * ir[0], row[1] * ir[1], row[2] * ir[2]), sh, lm);
    }
}

// Scales each IRi by its RGBC byte. The factor 16 matches the >> 4 in push_rgb_from_mac: byte 128
// with IRi = 4096 gives 8388608 >> 12 = 2048, which is pushed as 128.
void color_multiply(GTEState* s, unsigned command) {
    const int sh = shift_of(command);
    const bool lm = lm_of(command);
    const int64_t ir[3] = {s->IR1, s->IR2, s->IR3};
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, int64_t(color_byte(s->RGBC, i)) * ir[i - 1] * 16, sh, lm);
}

// Interpolates from the input toward the far colour by IR0, where 4096 is the whole way. With
// shift 12, input 0x800000, far colour 0 and IR0 = 2048, the difference is -2048, the sum is
// 8388608 - 4194304 = 4194304, and MAC becomes 1024, pushed as 64.
void depth_cue_from_mac(GTEState* s, int64_t in1, int64_t in2, int64_t in3, unsigned command) {
    const int sh = shift_of(command);
    const bool lm = lm_of(command);
    const int64_t in[3] = {in1, in2, in3};
    const int64_t fc[3] = {s->RFC, s->GFC, s->BFC};
    // Toward the far colour: the difference, saturated without lm, scaled by IR0 ...
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, wrap44(check44(s, i, fc[i - 1] * 4096 - in[i - 1])), sh, false);
    // ... and added back to the input.
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, in[i - 1] + int64_t(ir_ref(s, i)) * s->IR0, sh, lm);
}

// Turns MAC1-3 into a colour and pushes it on the three-entry FIFO. The top byte is taken from
// RGBC, whatever the source of the colour bytes.
void push_rgb_from_mac(GTEState* s) {
    uint32_t rgb = s->RGBC & 0xFF000000u;
    for (int i = 1; i <= 3; ++i) {
        int32_t c = mac_ref(s, i) >> 4;
        // The test runs after the >> 4, so MAC = 4095 gives 255 without a flag, while 4096 gives
        // 256, which is clamped to 255 and flagged.
        if (c < 0 || c > 255) {
            s->FLAG |= kFlagR >> (i - 1);
            c = c < 0 ? 0 : 255;
        }
        rgb |= uint32_t(c) << (8 * (i - 1));
    }
    // The oldest entry is dropped; moving from oldest to newest keeps each value from being
    // overwritten before it is copied.
    s->RGB0 = s->RGB1;
    s->RGB1 = s->RGB2;
    s->RGB2 = rgb;
}

// ---- Normal colour -------------------------------------------------------------------------------

void gte_ncs_internal(GTEState* s, const int16_t* v, unsigned command) {
    // The order matters because the steps communicate through IR1-3 and MAC1-3. FLAG is not
    // cleared here, since gte_nct runs this three times within one command.
    light_transform(s, v, command);
    light_color(s, command);
    push_rgb_from_mac(s);
}

void gte_nccs_internal(GTEState* s, const int16_t* v, unsigned command) {
    light_transform(s, v, command);
    light_color(s, command);
    // color_multiply reads the IR1-3 that light_color has just saturated, so out-of-range light is
    // clamped before it tints RGBC.
    color_multiply(s, command);
    push_rgb_from_mac(s);
}

void gte_ncds_internal(GTEState* s, const int16_t* v, unsigned command) {
    light_transform(s, v, command);
    light_color(s, command);
    // Replaces the plain colour multiply of gte_nccs_internal: the same product goes in, but is
    // blended toward the far colour before the push.
    depth_cue_color_times_ir(s, command);
    push_rgb_from_mac(s);
}

uint32_t gte_ncs(GTEState* s, unsigned command) {
    return run(s, [&] { gte_ncs_internal(s, s->V0, command); });
}
uint32_t gte_nct(GTEState* s, unsigned command) {
    return run(s, [&] {
        // The vertices run in order, so the three pushes leave the colours of V0, V1 and V2 in
        // RGB0, RGB1 and RGB2.
        for (const int16_t* v : {s->V0, s->V1, s->V2}) gte_ncs_internal(s, v, command);
    });
}
uint32_t gte_nccs(GTEState* s, unsigned command) {
    return run(s, [&] { gte_nccs_internal(s, s->V0, command); });
}
uint32_t gte_ncct(GTEState* s, unsigned command) {
    return run(s, [&] {
        for (const int16_t* v : {s->V0, s->V1, s->V2}) gte_nccs_internal(s, v, command);
    });
}
uint32_t gte_ncds(GTEState* s, unsigned command) {
    return run(s, [&] { gte_ncds_internal(s, s->V0, command); });
}
uint32_t gte_ncdt(GTEState* s, unsigned command) {
    return run(s, [&] {
        for (const int16_t* v : {s->V0, s->V1, s->V2}) gte_ncds_internal(s, v, command);
    });
}

// ---- Colour and depth cue ------------------------------------------------------------------------

uint32_t gte_cc(GTEState* s, unsigned command) {
    return run(s, [&] {
        // There is no light_transform in this command: IR1-3 as they stand on entry are taken as
        // the light intensities.
        light_color(s, command);
        color_multiply(s, command);
        push_rgb_from_mac(s);
    });
}
uint32_t gte_cdp(GTEState* s, unsigned command) {
    return run(s, [&] {
        light_color(s, command);
        depth_cue_color_times_ir(s, command);
        push_rgb_from_mac(s);
    });
}
uint32_t gte_dpcs(GTEState* s, unsigned command) {
    return run(s, [&] {
        depth_cue_color(s, s->RGBC, command);
        push_rgb_from_mac(s);
    });
}
uint32_t gte_dpct(GTEState* s, unsigned command) {
    return run(s, [&] {
        // Each pass takes the oldest FIFO colour; three pushes leave the three results in order.
        for (int n = 0; n < 3; ++n) {
            // The push shifts the FIFO, so RGB0 is a different input colour on each pass. Only its
            // colour bytes are used; the top byte of each result comes from RGBC.
            depth_cue_color(s, s->RGB0, command);
            push_rgb_from_mac(s);
        }
    });
}
uint32_t gte_dpcl(GTEState* s, unsigned command) {
    return run(s, [&] {
        depth_cue_color_times_ir(s, command);
        push_rgb_from_mac(s);
    });
}
uint32_t gte_intpl(GTEState* s, unsigned command) {
    return run(s, [&] {
        // IR1-3 themselves are the starting point of the blend; the factor 4096 cancels a shift of
        // 12, so with IR0 = 0 an IR1 of 1000 yields MAC1 = 1000.
        depth_cue_from_mac(s, int64_t(s->IR1) * 4096, int64_t(s->IR2) * 4096, int64_t(s->IR3) * 4096, command);
        push_rgb_from_mac(s);
    });
}

// ---- Matrix and vector products ------------------------------------------------------------------

uint32_t gte_mvmva(GTEState* s, unsigned command) {
    // FLAG is handled by hand instead of through run, because the record for PGXP below needs the
    // final value with its summary bit.
    s->FLAG = 0;
    const int sh = shift_of(command);
    const bool lm = lm_of(command);
    const unsigned mx = (command >> 17) & 3, vx = (command >> 15) & 3, cv = (command >> 13) & 3;

    int16_t m[3][3];
    if (mx == 3) {
        // The unassigned matrix selector reads a fixed mixture of registers.
        const int16_t r4 = int16_t((s->RGBC & 0xFF) << 4);
        const int16_t rows[3][3] = {{int16_t(-r4), r4, s->IR0},
                                    {s->RT[0][2], s->RT[0][2], s->RT[0][2]},
                                    {s->RT[1][1], s->RT[1][1], s->RT[1][1]}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = rows[i][j];
    } else {
        const int16_t(*src)[3] = mx == 0 ? s->RT : mx == 1 ? s->L : s->LR;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = src[i][j];
    }

    // The vector is copied because with selector 3 it is IR1-3, which the row loop overwrites from
    // its first pass on. The copy also lets the record report the inputs.
    int16_t v[3];
    if (vx == 3) {
        v[0] = s->IR1;
        v[1] = s->IR2;
        v[2] = s->IR3;
    } else {
        const int16_t* src = vx == 0 ? s->V0 : vx == 1 ? s->V1 : s->V2;
        for (int j = 0; j < 3; ++j) v[j] = src[j];
    }

    // Selector 3 matches none of the tests below and leaves the translation at zero.
    int64_t t[3] = {0, 0, 0};
    if (cv == 0) t[0] = s->TRX, t[1] = s->TRY, t[2] = s->TRZ;
    if (cv == 1) t[0] = s->RBK, t[1] = s->GBK, t[2] = s->BBK;
    if (cv == 2) t[0] = s->RFC, t[1] = s->GFC, t[2] = s->BFC;
    for (auto& term : t) term *= 4096;

    for (int i = 1; i <= 3; ++i) {
        const int16_t* row = m[i - 1];
        if (cv == 2) {
            // The far-colour form is broken on the console: the first column and FC only reach the
            // flags, the result is the product of the last two columns.
            const int64_t first = wrap44(check44(s, i, t[i - 1] + int64_t(row[0]) * v[0])) >> sh;
            // This check uses the signed range even when lm is set, and it only touches FLAG;
            // `first` never reaches MACi or IRi.
            if (first < -0x8000 || first > 0x7FFF) s->FLAG |= kFlagIr1 >> (i - 1);
            // Two 16-bit products add up to at most 2^31, far inside the 44-bit range, so no
            // overflow check is needed.
            set_mac_ir(s, i, int64_t(row[1]) * v[1] + int64_t(row[2]) * v[2], sh, lm);
        } else {
            set_mac_ir(s, i,
                       sum44(s, i, t[i - 1], int64_t(row[0]) * v[0], int64_t(row[1]) * v[1], int64_t(row[2]) * v[2]),
                       sh, lm);
        }
    }
    s->FLAG = with_summary(s->FLAG);

    // A sandboxed replay computes registers and flags as usual but sends no record to PGXP.
    if (s_gte_replay_sandbox == 0) {
        PGXPMvmva rec{};
        rec.matrix = mx;
        rec.vector = vx;
        rec.translation = cv;
        rec.shift = uint32_t(sh);
        for (int k = 0; k < 9; ++k) rec.m[k] = m[k / 3][k % 3];
        for (int j = 0; j < 3; ++j) {
            rec.v[j] = v[j];
            rec.t[j] = t[j];
            rec.mac[j] = mac_ref(s, j + 1);
            // Sign-extended before the cast, so an IR of -1 is recorded as 0xFFFFFFFF and not
            // 0x0000FFFF.
            rec.ir[j] = uint32_t(int32_t(ir_ref(s, j + 1)));
        }
        rec.flags = s->FLAG;
        pgxp_gte_mvmva(&rec);
    }
    return s->FLAG;
}

uint32_t gte_op(GTEState* s, unsigned command) {
    return run(s, [&] {
        const int sh = shift_of(command);
        const bool lm = lm_of(command);
        // The cross product of the RT diagonal with IR1-3. With shift 12, diagonal (4096, 0, 0)
        // and IR (0, 4096, 0) give MAC3 = 16777216 >> 12 = 4096 and zero in the other two.
        const int64_t d1 = s->RT[0][0], d2 = s->RT[1][1], d3 = s->RT[2][2];
        // Taken before the first set_mac_ir, which overwrites IR1 while the second and third
        // components still need it.
        const int64_t ir1 = s->IR1, ir2 = s->IR2, ir3 = s->IR3;
        set_mac_ir(s, 1, d2 * ir3 - d3 * ir2, sh, lm);
        set_mac_ir(s, 2, d3 * ir1 - d1 * ir3, sh, lm);
        set_mac_ir(s, 3, d1 * ir2 - d2 * ir1, sh, lm);
    });
}

uint32_t gte_sqr(GTEState* s, unsigned command) {
    return run(s, [&] {
        for (int i = 1; i <= 3; ++i) {
            const int64_t ir = ir_ref(s, i);
            // A square is never negative, so lm has no effect and only the upper limit can clamp:
            // unshifted, 181 gives 32761, but 182 gives 33124 and saturates to 32767.
            set_mac_ir(s, i, ir * ir, shift_of(command), lm_of(command));
        }
    });
}

uint32_t gte_gpf(GTEState* s, unsigned command) {
    return run(s, [&] {
        for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, int64_t(s->IR0) * ir_ref(s, i), shift_of(command), lm_of(command));
        push_rgb_from_mac(s);
    });
}

uint32_t gte_gpl(GTEState* s, unsigned command) {
    return run(s, [&] {
        for (int i = 1; i <= 3; ++i) {
            // A 32-bit wrapping sum: no MAC overflow is reported.
            const int32_t add = int32_t((int64_t(s->IR0) * ir_ref(s, i)) >> shift_of(command));
            const int32_t mac = int32_t(uint32_t(mac_ref(s, i)) + uint32_t(add));
            // The shift is 0 because only the new product was shifted; the old MAC is added as it
            // stands. MAC1 = 1000, IR0 = 2048 and IR1 = 4096 with shift 12 give 1000 + 2048 =
            // 3048.
            set_mac_ir(s, i, mac, 0, lm_of(command));
        }
        push_rgb_from_mac(s);
    });
}

}  // namespace Vessik::GTE
