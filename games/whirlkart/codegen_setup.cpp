// codegen_setup.cpp — Whirlkart's binding of the code-generation host: its configuration record
// registered with the host for the three forwarders the process entry calls.
#include "runtime/host/codegen_setup.h"

#include "runtime/host/codegen_host_launcher.h"

namespace {

constexpr CodegenHostConfig kCodegenConfig = {
    "Whirlkart",
    "WHIRLKART_PROJECT_ROOT",
    "WHIRLKART_BUILD_DIR",
    "WHIRLKART_FORCE_SETUP",
    "vessik/vessik_cli.py",
    "game.toml",
    "game.toml",
    "generated/SKTW_402.17_dispatch.c",
    "build-release",
    "whirlkart",
    "whirlkart",
    "Uses your legal disc with the local vessik SDK to generate BIOS + game C, then cmake --build. The product lives "
    "under build-release/; reopening this setup exe forwards there.",
    "Uses your legal disc with the local vessik SDK to generate BIOS + game C, then quits and rebuilds via a helper. "
    "Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
    "Uses your legal disc with the local vessik SDK to generate BIOS + game C. Rebuild into build-release/, then "
    "relaunch this setup exe (it forwards to the product build).",
};

void setup_apply(HolvanLauncherCGameInfo* info) { vessik_codegen_host_apply(info, &kCodegenConfig); }

void forward_if_built(int argc, char** argv) { vessik_codegen_host_forward_if_built(&kCodegenConfig, argc, argv); }

constexpr GameCodegenBinding kBinding = {setup_apply, forward_if_built, vessik_codegen_host_relaunch_or_exit};

[[maybe_unused]] const bool registered = (psx_game_codegen_register(&kBinding), true);

}  // namespace
