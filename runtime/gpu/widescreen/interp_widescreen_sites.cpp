// interp_widescreen_sites.cpp — the interpreter's widescreen site rules (see interp_widescreen_sites.h).
//
// Index:
//   1. state: flags, bounds and the three scan caches
//   2. instruction fields and code windows
//   3. the backdrop classifier
//   4. the rules: backdrop value sites, ALU results, branches, loads, stores
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"

#include <cstring>

#include "psx_ws_site_math.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/widescreen.h"

int g_psx_ws_backdrop_from_interp = 0;
uint32_t g_psx_ws_backdrop_bound_lo = 0;
uint32_t g_psx_ws_backdrop_bound_hi = 0;

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Scan caches: valid while PC, code generation and the word at PC are unchanged.

constexpr int kCacheEntries = 8192;

struct ScanEntry {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
    int8_t result;
    int16_t value;
};

ScanEntry s_cull_cache[kCacheEntries];
ScanEntry s_bltz_cache[kCacheEntries];
ScanEntry s_backdrop_cache[kCacheEntries];

// ---------------------------------------------------------------------------------------------
// 2. Instruction fields and code windows

uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
uint32_t fn_of(uint32_t w) { return w & 63; }
uint32_t sa_of(uint32_t w) { return (w >> 6) & 31; }
int32_t simm_of(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

// RAM offset of a guest address, as the interpreter fetches: RAM folds its mirrors.
uint32_t ram_offset_of(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    return (pc & 0x1F800000) ? phys : (phys & g_psx_ram_mask);
}

uint32_t ram_word(uint32_t off) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + off, 4);
    return w;
}

// Words around PC: from max(PC, 512) - 512 up to PC + `after` (bounded by RAM). Returns the count
// and writes the index of PC and the offset of the first word; 0 when PC is not in RAM.
constexpr int kWindowMax = 258;

int read_window(uint32_t pc, uint32_t after, uint32_t* words, int* index, uint32_t* start) {
    const uint32_t off = ram_offset_of(pc) & ~3u;
    if ((pc & 0x1F800000) != 0 || g_psx_ram == nullptr || off + 4 > g_psx_ram_size) return 0;
    const uint32_t first = (off < 512 ? 512 : off) - 512;
    const uint32_t end = off + after < g_psx_ram_size ? off + after : g_psx_ram_size - 4;
    int n = 0;
    for (uint32_t a = first; a <= end && n < kWindowMax; a += 4) words[n++] = ram_word(a);
    *index = static_cast<int>((off - first) / 4);
    *start = first;
    return n;
}

// The cache entry for PC, or null when it must be (re)scanned; `slot` is where to store.
ScanEntry* cache_probe(ScanEntry* cache, uint32_t pc, uint32_t word, ScanEntry** slot) {
    ScanEntry& e = cache[(pc >> 2) & (kCacheEntries - 1)];
    *slot = &e;
    return (e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) ? &e : nullptr;
}

uint32_t word_at_pc(uint32_t pc) {
    const uint32_t off = ram_offset_of(pc) & ~3u;
    if ((pc & 0x1F800000) != 0 || g_psx_ram == nullptr || off + 4 > g_psx_ram_size) return 0xFFFFFFFFu;
    return ram_word(off);
}

// The BLTZ cull scan: the function has a screen cull and this BLTZ is one of its cull branches.
bool bltz_cull_scan(uint32_t pc) {
    const uint32_t word = word_at_pc(pc);
    ScanEntry* slot;
    if (const ScanEntry* hit = cache_probe(s_bltz_cache, pc, word, &slot)) return hit->result != 0;
    uint32_t window[kWindowMax], start;
    int index = 0;
    const int n = read_window(pc, 512, window, &index, &start);
    const bool result = n > 0 && psx_ws_func_has_screen_cull(window, n) && psx_ws_cull_bltz_at(window, n, index);
    *slot = {pc, g_dirty_ram_code_gen, word, static_cast<int8_t>(result), 0};
    return result;
}

// ---------------------------------------------------------------------------------------------
// 3. The backdrop classifier: it finds the game's backdrop scroll computation (a division by 5
//    through the multiply by 0x66666667, of a camera X loaded from the scratchpad), and the two
//    offset adds after it whose difference is the backdrop's parallax step.

constexpr uint32_t kDivBy5Magic = 0x66666667u;
constexpr uint32_t kCameraXAddress = 0x1F800176u;
constexpr int kBackdropMaxSites = 32;

// The general register an instruction writes, 0 when none.
uint32_t dest_of(uint32_t w) {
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

bool is_cond_branch(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 1) {
        const uint32_t rt = rt_of(w);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return op >= 4 && op <= 7;
}

bool is_addi(uint32_t w) { return op_of(w) == 8 || op_of(w) == 9; }
bool is_addu(uint32_t w) { return op_of(w) == 0 && fn_of(w) == 0x21; }
bool is_or(uint32_t w) { return op_of(w) == 0 && fn_of(w) == 0x25; }
bool is_subu(uint32_t w) { return op_of(w) == 0 && fn_of(w) == 0x23; }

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
int last_writer(const Window& win, int at, uint32_t reg) {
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
bool psx_ws_bd_constant(const Window& win, int at, uint32_t reg, int depth, uint32_t* value) {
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
bool psx_ws_bd_camera(const Window& win, int at, uint32_t reg, int steps) {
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
bool is_copy(uint32_t w, uint32_t* source) {
    if (!(is_addu(w) || is_or(w)) || ((rs_of(w) == 0) == (rt_of(w) == 0))) return false;
    *source = rs_of(w) == 0 ? rt_of(w) : rs_of(w);
    return true;
}

// The sign fix-up some builds put after the copy of the quotient:
//   sll q, q, 16; bgez q, +3; addiu q, copy, imm; addu copy, $zero, $zero; addiu q, copy, imm
bool is_sign_fixup(const Window& win, int copy_at, uint32_t q, uint32_t copy) {
    if (copy_at + 5 >= win.count) return false;
    const uint32_t* w = win.words + copy_at + 1;
    const bool sll = op_of(w[0]) == 0 && fn_of(w[0]) == 0 && rt_of(w[0]) == q && rd_of(w[0]) == q && sa_of(w[0]) == 16;
    const bool bgez = op_of(w[1]) == 1 && rt_of(w[1]) == 1 && rs_of(w[1]) == q && (w[1] & 0xFFFF) == 3;
    const bool addiu = op_of(w[2]) == 9 && rs_of(w[2]) == copy && rt_of(w[2]) == q;
    const bool clear = is_addu(w[3]) && rd_of(w[3]) == copy && rs_of(w[3]) == 0 && rt_of(w[3]) == 0;
    return sll && bgez && addiu && clear && w[4] == w[2];
}

// The two offset adds after the SRA by 5 at index `sra` with quotient register `q`.
void offset_search(const Window& win, int sra, uint32_t q, BackdropSites& sites) {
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

}  // namespace

extern "C" {

int psx_ws_backdrop_kind_at(const uint32_t* window, int count, uint32_t window_start, uint32_t pc,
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

int ws_cull_site(uint32_t pc) {
    const uint32_t word = word_at_pc(pc);
    ScanEntry* slot;
    if (const ScanEntry* hit = cache_probe(s_cull_cache, pc, word, &slot)) return hit->result;
    uint32_t window[kWindowMax], start;
    int index = 0;
    const int n = read_window(pc, 512, window, &index, &start);
    const int result = n > 0 && psx_ws_func_has_screen_cull(window, n) ? 1 : 0;
    *slot = {pc, g_dirty_ram_code_gen, word, static_cast<int8_t>(result), 0};
    return result;
}

uint32_t sxy_fold_word(uint32_t physical) {
    if (physical > 0x7FFFFF || g_psx_ram == nullptr) return 0xFFFFFFFFu;
    return ram_word(physical & g_psx_ram_mask & ~3u);
}

// ---------------------------------------------------------------------------------------------
// 4. The rules

int interp_ws_backdrop_site(CPUState* c, uint32_t pc, uint32_t word) {
    const uint32_t op = op_of(word);
    const bool special = op == 0 && (fn_of(word) == 0x21 || fn_of(word) == 0x25);
    if ((!is_addi(word) && !special) || !psx_ws_backdrop_preload()) return 0;

    ScanEntry* slot;
    const ScanEntry* hit = cache_probe(s_backdrop_cache, pc, word_at_pc(pc), &slot);
    int kind = 0;
    int32_t value = 0;
    if (hit != nullptr) {
        kind = hit->result;
        value = hit->value;
    } else {
        uint32_t window[kWindowMax], start;
        int index = 0;
        const int n = read_window(pc, 516, window, &index, &start);
        if (n > 0) kind = psx_ws_backdrop_kind_at(window, n, start, ram_offset_of(pc) & ~3u, &value);
        *slot = {pc, g_dirty_ram_code_gen, word_at_pc(pc), static_cast<int8_t>(kind), static_cast<int16_t>(value)};
    }
    if (kind == 0) return 0;

    uint32_t* r = c->gpr;
    uint32_t input, dest;
    if (!special) {
        input = r[rs_of(word)] + static_cast<uint32_t>(simm_of(word));
        dest = rt_of(word);
    } else {
        input = rt_of(word) == 0 ? r[rs_of(word)] : r[rt_of(word)];
        dest = rd_of(word);
    }
    g_psx_ws_backdrop_from_interp = 1;
    const uint32_t result = psx_ws_backdrop_value(input, kind == 2, value);
    r[dest] = result;
    r[0] = 0;

    const int32_t r23 = static_cast<int16_t>(r[23] & 0xFFFF);
    const uint32_t scratch_half = c->read_word(0x1F800174) >> 16;
    const uint32_t byte_addr = r[16] + 3;
    const uint32_t byte = (c->read_word(byte_addr & ~3u) >> (8 * (byte_addr & 3))) & 0xFF;
    psx_ws_backdrop_ring_note(pc, kind, value, input, result, r23, scratch_half, byte, r[20], r[16]);
    if (r23 >= 1 && r23 <= 256) {
        g_psx_ws_backdrop_bound_lo = r[20];
        g_psx_ws_backdrop_bound_hi = r[20] + 0x400 + c->read_word(r[20] + 4 + static_cast<uint32_t>(r23 - 1) * 4);
    }
    return 1;
}

uint32_t interp_ws_alu(CPUState* c, uint32_t pc, uint32_t word, uint32_t t) {
    const uint32_t* r = c->gpr;
    const uint32_t op = op_of(word), rs = rs_of(word), rt = rt_of(word);
    const uint32_t a = r[rs], b = r[rt];
    const uint32_t imm = word & 0xFFFF;
    const uint32_t simm = static_cast<uint32_t>(simm_of(word));
    uint32_t out = 0;
    // The tables listing this PC, found once; each rule below is tried only where its table lists it.
    const uint32_t k = psx_ws_site_kinds(pc);
    const auto auto_cull = [&] { return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc); };

    switch (op) {
    case 8: // ADDI
    case 9: // ADDIU
        if (op == 9 && rs == 0 && rt != 0 && (k & kWsSiteSignedBound) && psx_ws_is_signed_x_bound_site(pc, word)) {
            return static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(simm)));
        }
        if ((k & kWsSiteAngle) && psx_ws_angle_site(pc, word, &out)) return out;
        if (k & kWsSiteBiasLower) return a + simm - static_cast<uint32_t>(psx_ws_activation_margin());
        if (k & kWsSiteBias) return a + simm + static_cast<uint32_t>(psx_ws_activation_margin());
        return t;
    case 13: // ORI
        if (rs == 0 && rt != 0 && (k & kWsSiteSignedBound) && psx_ws_is_signed_x_bound_site(pc, word)) {
            return static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(imm)));
        }
        return t;
    case 15: // LUI
        if ((k & kWsSiteSignedBound) && psx_ws_is_signed_x_bound_site(pc, word)) return psx_ws_player_x_bound(imm << 16);
        if (k & kWsSiteScreenX) return psx_ws_cull_lui_hi(imm);
        return t;
    case 10: // SLTI
        if ((k & kWsSiteAspectCone) && psx_ws_aspect_cone_site(c, pc, word, t, &out)) return out;
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        if (k & kWsSiteDepth) return static_cast<int32_t>(a) < psx_ws_depth_bound(static_cast<int32_t>(simm));
        if (imm == 0 && (k & kWsSiteScreenX)) return static_cast<uint32_t>(psx_ws_cull_bltz_hi(a));
        if (k & kWsSiteSltiLower) return psx_ws_cull_slti_lower(a, imm);
        if ((k & kWsSiteSlti) || auto_cull()) return psx_ws_cull_slti(a, imm);
        return t;
    case 11: // SLTIU
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        if (k & kWsSiteDepth) return a < static_cast<uint32_t>(psx_ws_depth_bound(static_cast<int32_t>(simm)));
        if (k & kWsSiteVxrange) return psx_ws_cull_vxrange(a, imm);
        if (k & kWsSiteRange) return a < simm + 2 * static_cast<uint32_t>(psx_ws_activation_margin());
        if ((k & kWsSiteScreenX) || auto_cull()) return psx_ws_cull_sltiu(a, imm);
        return t;
    case 0:
        break;
    default:
        return t;
    }

    switch (fn_of(word)) {
    case 0x22: // SUB
    case 0x23: // SUBU
        if (rs == 0 && (k & kWsSiteNegsub)) return psx_ws_math::negsub(b, psx_ws_x_margin());
        return t;
    case 0x24: { // AND
        if (g_psx_ws_sxy_cull_n == 0) return t;
        const uint32_t v = psx_ws_sxy_cull_vertex_reg(pc, word, sxy_fold_word);
        if (v == 0) return t;
        return psx_ws_cull_sxy_and(v == rs ? b : a, r[v]);
    }
    case 0x2A: // SLT
        if ((k & kWsSiteCullScale) && psx_ws_cull_scale_site(pc, word, a, b, &out)) return out;
        if ((k & kWsSiteAspectCone) && psx_ws_aspect_cone_site(c, pc, word, t, &out)) return out;
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        return t;
    case 0x2B: // SLTU
        if ((k & kWsSitePackedX) && psx_ws_cull_packed_x_site(pc, word, a, b, &out)) return out;
        if ((k & kWsSiteCullScale) && psx_ws_cull_scale_site(pc, word, a, b, &out)) return out;
        if ((k & kWsSiteAspectCone) && psx_ws_aspect_cone_site(c, pc, word, t, &out)) return out;
        if ((k & kWsSiteCullKeep) && psx_ws_cull_keep_site(pc, word, t, &out)) return out;
        if (k & kWsSiteScreenX) return psx_ws_cull_sltu_band(a, b);
        return t;
    default:
        return t;
    }
}

int interp_ws_branch(CPUState* c, uint32_t pc, uint32_t word, int taken) {
    const uint32_t rs_value = c->gpr[rs_of(word)];
    // A branch at a keep site whose condition holds is not taken while the picture is widened.
    const auto keep = [&](int decision) {
        return decision && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0 ? 0 : decision;
    };
    switch (op_of(word)) {
    case 4: return keep(taken); // BEQ
    case 5: return psx_ws_masked_reject_site(pc, word, rs_value, keep(taken)); // BNE
    case 6: // BLEZ
    case 7: // BGTZ
        return psx_ws_nclip_branch(pc, word, rs_value, keep(taken));
    case 1: break;
    default: return taken;
    }
    int decision = taken;
    switch (rt_of(word)) {
    case 0: // BLTZ
        if (psx_ws_is_cull_bltz_site(pc)) {
            decision = psx_ws_cull_bltz(rs_value);
        } else if (psx_ws_is_cull_screen_x_site(pc)) {
            decision = psx_ws_cull_bltz_hi(rs_value);
        } else if (psx_ws_auto_cull_on() && bltz_cull_scan(pc)) {
            decision = psx_ws_cull_bltz(rs_value);
        }
        break;
    case 1: // BGEZ
        if (psx_ws_is_cull_bgez_site(pc)) {
            decision = psx_ws_cull_bgez(rs_value);
        } else if (psx_ws_is_cull_screen_x_site(pc)) {
            decision = psx_ws_cull_bgez_hi(rs_value);
        }
        break;
    default: break; // BLTZAL, BGEZAL: the instruction's own condition
    }
    decision = keep(decision != 0);
    decision = psx_ws_masked_reject_site(pc, word, rs_value, decision);
    return psx_ws_nclip_branch(pc, word, rs_value, decision);
}

uint32_t interp_ws_load(uint32_t pc, uint32_t word, uint32_t value) {
    switch (op_of(word)) {
    case 0x12: { // MFC2 of SXY0..SXYP
        const uint32_t rd = rd_of(word);
        if (rs_of(word) == 0 && rd >= 12 && rd <= 15 && psx_ws_is_cull_sxy_read_site(pc)) {
            return psx_ws_sxy_read_x(value, psx_ws_sxy_read_width());
        }
        return value;
    }
    case 0x23: // LW
        if (psx_ws_is_local_viewport_width_site(pc)) return psx_ws_local_viewport_width(value);
        if (psx_ws_is_cull_plane_nx_site(pc)) return psx_ws_plane_nx(value);
        if (psx_ws_is_cull_xclip_load_site(pc)) return psx_ws_xclip_bound(value);
        [[fallthrough]];
    case 0x21: // LH
    case 0x25: // LHU
        if (psx_ws_is_cull_clip_edge_x_load_site(pc)) return psx_ws_clip_edge_x(value, psx_ws_clip_edge_width());
        return value;
    default:
        return value;
    }
}

uint16_t interp_ws_store_half(uint32_t pc, uint32_t word, uint16_t value) {
    if (op_of(word) != 0x29 || !psx_ws_is_backdrop_site(pc)) return value;
    return static_cast<uint16_t>(psx_ws_backdrop_x(static_cast<int16_t>(value)));
}

}  // extern "C"
