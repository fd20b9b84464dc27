// bios_hle_plan.cpp — the BIOS HLE plan (see bios_hle_plan.h).
#include "runtime/core/bios_hle_plan.h"

extern "C" PsxBiosHlePlanOut* psx_bios_hle_plan(PsxBiosHlePlanOut* out, const PsxBiosHlePlanIn* in) {
    if (!out) return out;
    *out = PsxBiosHlePlanOut{};
    if (!in) return out;
    out->call_hle = in->hle_requested && in->has_trampoline;
    out->call_hle_unavailable = in->hle_requested && !in->has_trampoline;
    // The shell is skipped only for a fast boot, or for HLE without the intro.
    const bool consider_skip = in->fast_boot || (in->hle_requested && !in->keep_intro);
    if (consider_skip) {
        out->boot_skip = in->skip_permitted && in->has_shell_entry;
        out->boot_skip_unavailable = in->skip_permitted && !in->has_shell_entry;
    }
    return out;
}
