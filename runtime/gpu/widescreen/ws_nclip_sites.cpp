// ws_nclip_sites.cpp — the NCLIP rescue site tables of native-wide drawing (see ws_native_wide.h),
// apart from the drawing itself: the execution core's branch evaluator reads them without the GPU.
#include <algorithm>
#include <cstdio>

#include "runtime/gpu/widescreen/ws_native_wide.h"

extern "C" {

// The branch evaluator and the drawing side share this counter through the header. Accepting a
// sign site list zeroes it; accepting a zero site list leaves it alone.
uint64_t ws_nclip_rescues = 0;

}  // extern "C"

namespace {

// The address is kept masked and the instruction word whole, and a lookup needs both to match, so
// other code loaded at the same address does not trigger the site.
struct NclipSite {
    uint32_t pc, insn;
};
constexpr uint32_t kNclipSiteCap = 256;
NclipSite s_zero_sites[kNclipSiteCap];
uint32_t s_zero_count = 0;
NclipSite s_sign_sites[kNclipSiteCap];
// Runs parallel to s_sign_sites: entry i belongs to site i.
uint8_t s_sign_previous[kNclipSiteCap];
uint32_t s_sign_count = 0;

// Accepts BLEZ (opcode 6) with rt 0 and a source register other than $zero. 0x18400003 passes with
// rs 2; 0x18000003 is refused because its rs is 0.
bool zero_site_form(uint32_t insn) { return insn >> 26 == 6 && ((insn >> 16) & 0x1F) == 0 && ((insn >> 21) & 0x1F) != 0; }
bool sign_site_form(uint32_t insn) {
    const uint32_t op = insn >> 26;
    // The shift drops the low bit of rt, so rt 0 (BLTZ) and rt 1 (BGEZ) both pass, while the
    // linking form BLTZAL, rt 16, leaves 8 and is refused.
    if (op == 1) return ((insn >> 17) & 0xF) == 0;
    return (op == 6 || op == 7) && ((insn >> 16) & 0x1F) == 0;
}

// A list is taken whole or not at all.
bool valid_list(const uint32_t* pcs, const uint32_t* insns, uint32_t count, bool (*form)(uint32_t), const char* what) {
    const char* why = nullptr;
    if (count > kNclipSiteCap) {
        why = "more than 256 sites";
    } else if (count != 0 && (pcs == nullptr || insns == nullptr)) {
        // Null arrays are fine with a count of 0, which is how a caller empties a table.
        why = "missing site array";
    } else {
        for (uint32_t i = 0; i < count && why == nullptr; ++i) {
            if (pcs[i] & 3) why = "misaligned pc";
            else if (!form(insns[i])) why = "not a branch of the listed form";
        }
    }
    if (why == nullptr) return true;
    std::fprintf(stderr, "vessik: [widescreen] nclip sites refused: %s (%s)\n", why, what);
    return false;
}

void store(NclipSite* table, const uint32_t* pcs, const uint32_t* insns, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) table[i] = {pcs[i] & 0x1FFFFFFFu, insns[i]};
}

}  // namespace

extern "C" {

int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* pcs, const uint32_t* insns, uint32_t count) {
    // Validation finishes before the first write, so a refused list leaves both the sites and
    // their count as they were.
    if (!valid_list(pcs, insns, count, zero_site_form, "zero sites")) return 0;
    store(s_zero_sites, pcs, insns, count);
    s_zero_count = count;
    return 1;
}

int psx_mod_set_native_wide_nclip_sites(const uint32_t* pcs, const uint32_t* insns, uint32_t count) {
    if (!valid_list(pcs, insns, count, sign_site_form, "sign sites")) return 0;
    store(s_sign_sites, pcs, insns, count);
    // The flags go by index, so old ones would attach to unrelated new sites. Previous-sign marks
    // must therefore be set again after each accepted list.
    std::fill(s_sign_previous, s_sign_previous + kNclipSiteCap, uint8_t{0});
    s_sign_count = count;
    ws_nclip_rescues = 0;
    return 1;
}

int psx_mod_set_native_wide_nclip_previous_site(uint32_t pc, uint32_t insn) {
    const uint32_t masked = pc & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < s_sign_count; ++i) {
        // Only the first match is marked; ws_nclip_sign_site also stops at the first, so
        // duplicates still agree.
        if (s_sign_sites[i].pc == masked && s_sign_sites[i].insn == insn) {
            s_sign_previous[i] = 1;
            return 1;
        }
    }
    return 0;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_nclip_rescues; }

int ws_nclip_zero_site(uint32_t pc, uint32_t word, int* found) {
    const uint32_t masked = pc & 0x1FFFFFFFu;
    *found = 0;
    for (uint32_t i = 0; i < s_zero_count; ++i)
        if (s_zero_sites[i].pc == masked && s_zero_sites[i].insn == word) *found = 1;
    return *found;
}

int ws_nclip_sign_site(uint32_t pc, uint32_t word, int* previous) {
    const uint32_t masked = pc & 0x1FFFFFFFu;
    *previous = 0;
    for (uint32_t i = 0; i < s_sign_count; ++i) {
        if (s_sign_sites[i].pc == masked && s_sign_sites[i].insn == word) {
            *previous = s_sign_previous[i];
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
