// codegen_setup.cpp — Whirlkart's binding of the code-generation host: its configuration record
// registered with the host for the three forwarders the process entry calls.
#include "runtime/host/codegen_setup.h"

#include "runtime/host/codegen_host_launcher.h"

namespace {

// The checkout is the game's project: the game's description (games/whirlkart/game.toml) and the
// generator script mark it, and generate describes the player's disc in generated/game.toml.
// Its build folder is "build", where scripts/run.sh builds, and the rebuilt game
// (cmake/GameProduct.cmake) is published beside this program, with that description: its place
// below the build folder stands for the executable's name.
constexpr CodegenHostConfig kCodegenConfig = {
    "Whirlkart",
    "WHIRLKART_PROJECT_ROOT",
    "WHIRLKART_BUILD_DIR",
    "WHIRLKART_FORCE_SETUP",
    "vessik/vessik_cli.py",
    "games/whirlkart/game.toml",
    "games/whirlkart/game.toml",
    "generated/SKTW_402.17_dispatch.c",
    "build",
    "whirlkart_native",
    "runtime/host/whirlkart-native",
    "Uses your legal disc with the local vessik SDK to generate the game's C++, then builds the game with it. The "
    "game lives in build/runtime/host/; reopening this program forwards there.",
    "Uses your legal disc with the local vessik SDK to generate the game's C++, then quits and rebuilds the game "
    "with it (under a minute). Afterward this program forwards every start to the rebuilt game "
    "(build/runtime/host/whirlkart-native), with the same BIOS, mods and settings.",
    "Uses your legal disc with the local vessik SDK to generate the game's C++. Rebuild the game "
    "(build/runtime/host/whirlkart-native), then relaunch this program (it forwards to the rebuilt game).",
};

void setup_apply(HolvanLauncherCGameInfo* info) { vessik_codegen_host_apply(info, &kCodegenConfig); }

void forward_if_built(int argc, char** argv) { vessik_codegen_host_forward_if_built(&kCodegenConfig, argc, argv); }

constexpr GameCodegenBinding kBinding = {setup_apply, forward_if_built, vessik_codegen_host_relaunch_or_exit};

[[maybe_unused]] const bool registered = (psx_game_codegen_register(&kBinding), true);

}  // namespace
