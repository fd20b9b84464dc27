// codegen_setup_least.cpp — LEAST FORM of the code-generation host's launcher setup, until that
// host exists: it offers no toolchain, no generate or rebuild job, and only marks the first-run
// setup (the launcher's wizard then asks for the BIOS and the disc) when WHIRLKART_FORCE_SETUP
// forces it (set, not empty, not starting with "0") or the setup checks found no usable disc.
#include "runtime/host/codegen_setup.h"

#include <cstdlib>

void psx_game_codegen_setup_apply(HolvanLauncherCGameInfo* info, bool no_usable_disc) {
    if (!info) return;
    const char* force = std::getenv("WHIRLKART_FORCE_SETUP");
    const bool forced = force && *force && *force != '0';
    if (forced || no_usable_disc) {
        info->setup_offered = 1;
        info->force_setup = 1;
        info->toolchain_required = 0;
        info->generate_available = 0;
    }
}
