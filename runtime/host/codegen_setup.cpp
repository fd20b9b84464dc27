// The forwarders of codegen_setup.h over the binding the game registered.
#include "runtime/host/codegen_setup.h"

#include <cstdio>
#include <cstdlib>

namespace {

const GameCodegenBinding* g_binding = nullptr;

}  // namespace

void psx_game_codegen_register(const GameCodegenBinding* binding) { g_binding = binding; }

void psx_game_codegen_setup_apply(HolvanLauncherCGameInfo* info) {
    if (g_binding != nullptr) g_binding->setup_apply(info);
}

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    if (g_binding != nullptr) g_binding->forward_if_built(argc, argv);
}

void psx_game_codegen_relaunch_or_exit(const char* disc_path) {
    if (g_binding != nullptr) g_binding->relaunch_or_exit(disc_path);
    // Only a binding offers the rebuild that leads here.
    std::fprintf(stderr, "vessik: no game binding of the code-generation host to relaunch through\n");
    std::exit(1);
}
