// bios_hle_plan.h — decides, from the player's and the game's requests and what the BIOS image
// offers, whether the BIOS event calls are emulated by the host and whether the BIOS shell is skipped.
// Pure. Start-up calls it (under netplay with the agreed boot mode) and hands the result to
// psx_bios_hle_configure (bios_hle.h), printing a notice for each output it cannot have.
#pragma once

extern "C" {

struct PsxBiosHlePlanIn {
    int hle_requested;    // [runtime] bios_hle or the player's override, then PSX_BIOS_HLE
    int keep_intro;       // bios_hle_keep_intro, then PSX_BIOS_HLE_KEEP_INTRO
    int fast_boot;        // fast_boot or the player's override
    int has_trampoline;   // the image has an HLE return trampoline
    int has_shell_entry;  // the image has a shell entry
    int skip_permitted;   // start-up permits the boot skip
};

struct PsxBiosHlePlanOut {
    int call_hle;
    int boot_skip;
    int call_hle_unavailable;
    int boot_skip_unavailable;
};

PsxBiosHlePlanOut* psx_bios_hle_plan(PsxBiosHlePlanOut* out, const PsxBiosHlePlanIn* in);

}  // extern "C"
