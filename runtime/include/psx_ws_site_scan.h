/* psx_ws_site_scan.h — the code scans of the widescreen engine's automatic detections.
 *
 * With automatic screen-X detection on, an SLTI or SLTIU against a screen-width immediate is a cull
 * compare when the code around it also compares with a screen-height immediate, and a BLTZ there is
 * a cull branch when a width compare follows it; with automatic backdrop detection on, the two
 * offset adds after the game's backdrop scroll computation (a camera X from the scratchpad divided
 * by 5) are backdrop value sites. The interpreter scans guest RAM the first time it reaches such an
 * instruction (and caches the answer); the game recompiler scans the captured code when it writes a
 * function, so that compiled code answers exactly the instructions the interpreter would. Both
 * include this header: the scans read only the window of code words and the immediates handed in.
 *
 * Index:
 *   1. the scan window around a PC
 *   2. the cull scans
 *   3. the backdrop classifier
 *
 * Self-contained C++; pure functions with internal linkage.
 */
#ifndef PSX_WS_SITE_SCAN_H
#define PSX_WS_SITE_SCAN_H

#include <stdint.h>

namespace psx_ws_scan {

// ---------------------------------------------------------------------------------------------
// 1. The scan window: the code words from 512 bytes before the PC (or from the start of RAM) to
//    512 bytes after it (516 for the backdrop classifier), at most 258 words; the PC is the window's
//    word `(off - first) / 4`.

inline constexpr uint32_t kWindowBefore = 512;
inline constexpr uint32_t kCullWindowAfter = 512;
inline constexpr uint32_t kBackdropWindowAfter = 516;
inline constexpr int kWindowMaxWords = 258;

// The first and last word offsets of the window around the word at RAM offset `off` (4-aligned) in
// RAM of `ram_size` bytes.
static inline void window_bounds(uint32_t off, uint32_t after, uint32_t ram_size, uint32_t* first, uint32_t* last) {
    *first = (off < kWindowBefore ? kWindowBefore : off) - kWindowBefore;
    *last = off + after < ram_size ? off + after : ram_size - 4;
}

// ---------------------------------------------------------------------------------------------
// 2. The cull scans, against the title's screen-width and screen-height immediates.

// The immediates the engine starts with, when game.toml lists none.
inline constexpr uint32_t kDefaultWidthImms[2] = {320, 321};
inline constexpr uint32_t kDefaultHeightImms[2] = {224, 241};

struct Immediates {
    const uint32_t* width;
    int width_count;
    const uint32_t* height;
    int height_count;

    bool is_width(uint32_t imm) const { return listed(width, width_count, imm); }
    bool is_height(uint32_t imm) const { return listed(height, height_count, imm); }
    static bool listed(const uint32_t* list, int n, uint32_t imm) {
        for (int i = 0; i < n; ++i)
            if (list[i] == imm) return true;
        return false;
    }
};

// SLTI or SLTIU whose zero-extended immediate is a width immediate.
static inline bool is_width_compare(uint32_t w, const Immediates& imms) {
    const uint32_t op = w >> 26;
    return (op == 10 || op == 11) && imms.is_width(w & 0xFFFF);
}

// Whether the words compare (SLTI, SLTIU) with both a width and a height immediate.
static inline bool func_has_screen_cull(const uint32_t* words, int count, const Immediates& imms) {
    bool width = false, height = false;
    for (int i = 0; i < count; ++i) {
        const uint32_t op = words[i] >> 26;
        if (op != 10 && op != 11) continue;
        const uint32_t imm = words[i] & 0xFFFF;
        if (imms.is_width(imm)) {
            width = true;
        } else if (imms.is_height(imm)) {
            height = true;
        }
        if (width && height) return true;
    }
    return false;
}

// Whether word `i` is a BLTZ that a width compare follows: at once, or after the ADDU that made its
// operand and a SUBU of the same sources (up to four words on, the compare up to two after that).
static inline bool cull_bltz_at(const uint32_t* words, int count, int i, const Immediates& imms) {
    if (i < 0 || i >= count || (words[i] & 0xFC1F0000u) != 0x04000000u) return false;
    if (i + 1 < count && is_width_compare(words[i + 1], imms)) return true;
    if (i == 0) return false;
    const uint32_t addu = words[i - 1];
    const uint32_t bltz_rs = (words[i] >> 21) & 31;
    if ((addu & 0xFC00003Fu) != 0x21 || ((addu >> 11) & 31) != bltz_rs) return false;
    for (int j = i + 1; j <= i + 4 && j < count; ++j) {
        const uint32_t subu = words[j];
        if ((subu & 0xFC00003Fu) != 0x23 || ((addu ^ subu) & 0x03FF0000u) != 0) continue;
        for (int k = j + 1; k <= j + 2 && k < count; ++k) {
            if (is_width_compare(words[k], imms)) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// 3. The backdrop classifier: it finds the game's backdrop scroll computation (a division by 5
//    through the multiply by 0x66666667, of a camera X loaded from the scratchpad), and the two
//    offset adds after it whose difference is the backdrop's parallax step.

// Instruction fields.
static inline uint32_t op_of(uint32_t w) { return w >> 26; }
static inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
static inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
static inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
static inline uint32_t fn_of(uint32_t w) { return w & 63; }
static inline uint32_t sa_of(uint32_t w) { return (w >> 6) & 31; }
static inline int32_t simm_of(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

inline constexpr uint32_t kDivBy5Magic = 0x66666667u;
inline constexpr uint32_t kCameraXAddress = 0x1F800176u;
inline constexpr int kBackdropMaxSites = 32;

// The general register an instruction writes, 0 when none.
static inline uint32_t dest_of(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 0) {
        const uint32_t fn = fn_of(w);
        if (fn == 0x08 || (fn >= 0x18 && fn <= 0x1B) || fn == 0x11 || fn == 0x13 || fn == 0x0C || fn == 0x0D) return 0;
        return rd_of(w);
    }
    if (op == 1) return (rt_of(w) & 0x10) ? 31 : 0;
    if (op == 3) return 31;
    if (op >= 8 && op <= 15) return rt_of(w);
    if (op >= 0x20 && op <= 0x26) return rt_of(w);
    if ((op == 0x10 || op == 0x12) && (rs_of(w) == 0 || rs_of(w) == 2)) return rt_of(w);
    return 0;
}

static inline bool is_cond_branch(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 1) {
        const uint32_t rt = rt_of(w);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return op >= 4 && op <= 7;
}

static inline bool is_addi(uint32_t w) { return op_of(w) == 8 || op_of(w) == 9; }
static inline bool is_addu(uint32_t w) { return op_of(w) == 0 && fn_of(w) == 0x21; }
static inline bool is_or(uint32_t w) { return op_of(w) == 0 && fn_of(w) == 0x25; }
static inline bool is_subu(uint32_t w) { return op_of(w) == 0 && fn_of(w) == 0x23; }

struct Window {
    const uint32_t* words;
    int count;
    uint32_t start; // guest address of words[0]

    uint32_t address(int i) const { return start + 4u * static_cast<uint32_t>(i); }
};

// Index of the instruction that last wrote `reg` before index `at`, walking back at most 47
// instructions. The word right after a J is its delay slot and still runs on the J's path; the one
// after that is reached only by a branch, so there the walk continues, through the branch's delay
// slot, from the single branch in the window that targets it. -1 when not found.
static inline int last_writer(const Window& win, int at, uint32_t reg) {
    int pos = at;
    for (int steps = 0; steps < 47; ++steps) {
        if (pos > 1 && op_of(win.words[pos - 2]) == 2) {
            int source = -1, sources = 0;
            for (int b = 0; b < win.count; ++b) {
                if (!is_cond_branch(win.words[b])) continue;
                const uint32_t target = win.address(b) + 4 + static_cast<uint32_t>(simm_of(win.words[b]) * 4);
                if (target == win.address(pos)) {
                    source = b;
                    ++sources;
                }
            }
            if (sources != 1) return -1;
            pos = source + 2; // the next instruction looked at is the branch's delay slot
        }
        --pos;
        if (pos < 0 || pos >= win.count) return -1;
        if (dest_of(win.words[pos]) == reg) return pos;
    }
    return -1;
}

// The value register `reg` holds at index `at`, through at most `depth` steps
// of LUI, ADDI/ADDIU, ORI and moves.
static inline bool psx_ws_bd_constant(const Window& win, int at, uint32_t reg, int depth, uint32_t* value) {
    if (reg == 0) {
        *value = 0;
        return true;
    }
    if (depth <= 0) return false;
    const int i = last_writer(win, at, reg);
    if (i < 0) return false;
    const uint32_t w = win.words[i];
    uint32_t base = 0;
    switch (op_of(w)) {
    case 15: *value = (w & 0xFFFF) << 16; return true;
    case 8:
    case 9:
        if (!psx_ws_bd_constant(win, i, rs_of(w), depth - 1, &base)) return false;
        *value = base + static_cast<uint32_t>(simm_of(w));
        return true;
    case 13:
        if (!psx_ws_bd_constant(win, i, rs_of(w), depth - 1, &base)) return false;
        *value = base | (w & 0xFFFF);
        return true;
    default: break;
    }
    if ((is_addu(w) || is_or(w)) && (rs_of(w) == 0 || rt_of(w) == 0)) {
        return psx_ws_bd_constant(win, i, rs_of(w) == 0 ? rt_of(w) : rs_of(w), depth - 1, value);
    }
    return false;
}

// Whether `reg` at index `at` derives, in at most `steps` steps, from a half-word
// load of the camera X in the scratchpad.
static inline bool psx_ws_bd_camera(const Window& win, int at, uint32_t reg, int steps) {
    if (reg == 0 || steps <= 0) return false;
    const int i = last_writer(win, at, reg);
    if (i < 0) return false;
    const uint32_t w = win.words[i];
    if (op_of(w) == 0x21 || op_of(w) == 0x25) { // LH, LHU
        uint32_t base = 0;
        return psx_ws_bd_constant(win, i, rs_of(w), 3, &base) && base + static_cast<uint32_t>(simm_of(w)) == kCameraXAddress;
    }
    if (is_addi(w)) return rs_of(w) != rt_of(w) && psx_ws_bd_camera(win, i, rs_of(w), steps - 1);
    if (is_addu(w)) return psx_ws_bd_camera(win, i, rs_of(w), steps - 1) || psx_ws_bd_camera(win, i, rt_of(w), steps - 1);
    if (is_subu(w)) return psx_ws_bd_camera(win, i, rs_of(w), steps - 1);
    if (is_or(w) && (rs_of(w) == 0 || rt_of(w) == 0)) {
        return psx_ws_bd_camera(win, i, rs_of(w) == 0 ? rt_of(w) : rs_of(w), steps - 1);
    }
    return false;
}

struct BackdropSites {
    uint32_t address[kBackdropMaxSites];
    int kind[kBackdropMaxSites];
    int32_t value[kBackdropMaxSites];
    int count = 0;

    void record(uint32_t a, int k, int32_t v) {
        for (int i = 0; i < count; ++i) {
            if (address[i] == a) return; // the first classification stays
        }
        if (count == kBackdropMaxSites) return;
        address[count] = a;
        kind[count] = k;
        value[count] = v;
        ++count;
    }
};

// ADDU or OR with exactly one zero source; *source is the other one.
static inline bool is_copy(uint32_t w, uint32_t* source) {
    if (!(is_addu(w) || is_or(w)) || ((rs_of(w) == 0) == (rt_of(w) == 0))) return false;
    *source = rs_of(w) == 0 ? rt_of(w) : rs_of(w);
    return true;
}

// The sign fix-up some builds put after the copy of the quotient:
//   sll q, q, 16; bgez q, +3; addiu q, copy, imm; addu copy, $zero, $zero; addiu q, copy, imm
static inline bool is_sign_fixup(const Window& win, int copy_at, uint32_t q, uint32_t copy) {
    if (copy_at + 5 >= win.count) return false;
    const uint32_t* w = win.words + copy_at + 1;
    const bool sll = op_of(w[0]) == 0 && fn_of(w[0]) == 0 && rt_of(w[0]) == q && rd_of(w[0]) == q && sa_of(w[0]) == 16;
    const bool bgez = op_of(w[1]) == 1 && rt_of(w[1]) == 1 && rs_of(w[1]) == q && (w[1] & 0xFFFF) == 3;
    const bool addiu = op_of(w[2]) == 9 && rs_of(w[2]) == copy && rt_of(w[2]) == q;
    const bool clear = is_addu(w[3]) && rd_of(w[3]) == copy && rs_of(w[3]) == 0 && rt_of(w[3]) == 0;
    return sll && bgez && addiu && clear && w[4] == w[2];
}

// The two offset adds after the SRA by 5 at index `sra` with quotient register `q`.
static inline void offset_search(const Window& win, int sra, uint32_t q, BackdropSites& sites) {
    int end = sra + 9 < win.count ? sra + 9 : win.count; // at most 8 instructions after the SRA
    int first_at = -1;
    int32_t first_imm = 0;
    uint32_t first_dest = 0;
    for (int i = sra + 1; i < end; ++i) {
        const uint32_t w = win.words[i];
        const uint32_t op = op_of(w);
        if (op == 2) {
            end = i + 3 < end ? i + 3 : end;
            continue;
        }
        if (op == 1 || op == 3 || (op >= 4 && op <= 7) || (op == 0 && (fn_of(w) == 0x08 || fn_of(w) == 0x09))) return;

        bool is_add = false;
        int32_t imm = 0;
        uint32_t dest = 0, source = 0;
        if (is_addi(w) && rs_of(w) == q) {
            if (rt_of(w) == q) return;
            is_add = true;
            imm = simm_of(w);
            dest = rt_of(w);
        } else if (is_copy(w, &source) && source == q) {
            if (rd_of(w) == q) return;
            if (first_at < 0 && is_sign_fixup(win, i, q, rd_of(w))) {
                end = i + 14 < win.count ? i + 14 : win.count;
                i += 5;
                continue;
            }
            is_add = true;
            dest = rd_of(w);
        }
        if (is_add && (first_at < 0 || dest != first_dest)) {
            if (first_at < 0) {
                first_at = i;
                first_imm = imm;
                first_dest = dest;
                continue;
            }
            if (imm == first_imm) return; // equal offsets: no sites
            const int32_t diff = imm - first_imm;
            const int first_kind = diff < 1 ? 2 : 1;
            const int32_t value = diff < 0 ? -diff : diff;
            sites.record(win.address(first_at), first_kind, value);
            sites.record(win.address(i), 3 - first_kind, value);
            return;
        }
        const bool moves_q = (is_addu(w) && rs_of(w) != 0 && rt_of(w) != 0 && (rs_of(w) == q || rt_of(w) == q)) ||
                             (is_subu(w) && (rs_of(w) == q || rt_of(w) == q));
        if (moves_q) {
            if (first_at >= 0) return;
            q = rd_of(w);
            continue;
        }
        const uint32_t d = dest_of(w);
        if (d != 0 && (d == q || (first_at >= 0 && d == first_dest))) return;
    }
}

// The kind (0 none, 1 lower or left bound, 2 upper or right bound) of the instruction at `pc` in a
// window of code words starting at guest address `window_start`, with its site value (the offsets'
// difference) in *site_value.
static inline int backdrop_kind_at(const uint32_t* window, int count, uint32_t window_start, uint32_t pc,
                                   int32_t* site_value) {
    const Window win{window, count, window_start};
    BackdropSites sites;
    for (int m = 0; m < count; ++m) {
        const uint32_t w = window[m];
        if (op_of(w) != 0 || fn_of(w) != 0x18 || rs_of(w) == rt_of(w)) continue;
        const uint32_t orders[2][2] = {{rs_of(w), rt_of(w)}, {rt_of(w), rs_of(w)}};
        for (const auto& order : orders) {
            uint32_t constant = 0;
            const uint32_t camera = order[1];
            if (!psx_ws_bd_constant(win, m, order[0], 3, &constant) || constant != kDivBy5Magic || camera == 0) continue;
            if (!psx_ws_bd_camera(win, m, camera, 8)) continue;
            uint32_t high = 0;
            bool searched = false;
            for (int k = m + 1; k <= m + 16 && k < count && !searched; ++k) {
                const uint32_t x = window[k];
                const uint32_t op = op_of(x);
                if (op == 0 && fn_of(x) == 0x10) {
                    high = rd_of(x);
                } else if ((op >= 1 && op <= 7) || (op == 0 && (fn_of(x) == 0x08 || fn_of(x) == 0x09))) {
                    break;
                } else if (op == 0 && fn_of(x) == 0x03 && sa_of(x) == 5 && high != 0 && rt_of(x) == high) {
                    offset_search(win, k, rd_of(x), sites);
                    searched = true;
                }
            }
            break; // a qualifying MULT is scanned once
        }
    }
    const uint32_t key = pc & 0x1FFFFFFF;
    for (int i = 0; i < sites.count; ++i) {
        if ((sites.address[i] & 0x1FFFFFFF) != key) continue;
        if (site_value != nullptr) *site_value = sites.value[i];
        return sites.kind[i];
    }
    if (site_value != nullptr) *site_value = 0;
    return 0;
}

}  // namespace psx_ws_scan

#endif
