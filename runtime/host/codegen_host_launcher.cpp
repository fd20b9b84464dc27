// The launcher's side of the code-generation host: the setup plan as launcher fields, the
// callbacks in the launcher's forms, and the relaunch with the launcher's relaunch path.
#include "runtime/host/codegen_host_launcher.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/ui/launcher_run.h"
#include "runtime/devices/disc_boot_image.h"
#include "runtime/native/game_code.h"
#include "runtime/platform/machine.h"

namespace {

HolvanLauncherCDisc s_discs[8];

void persist_setup_cb(void* user, const char* disc, const char* bios) { host_persist_setup(user, disc, bios); }

void persist_discs_cb(void* user, const HolvanLauncherCDisc* discs, int count, const char* bios) {
    std::vector<const char*> paths;
    for (int i = 0; discs && i < count && i < 8; ++i) paths.push_back(discs[i].path);
    host_persist_setup_discs(user, discs ? paths.data() : nullptr, discs ? static_cast<int>(paths.size()) : 0, bios);
}

int ensure_toolchain_cb(int mode, const char* archive, char* err, int err_size, HolvanLauncherProgressFn progress,
                        void* user) {
    return host_ensure_toolchain_with_progress(mode, archive, err, err_size > 0 ? static_cast<size_t>(err_size) : 0,
                                               progress, user);
}

int update_available_cb(char* current, int current_size, char* latest, int latest_size) {
    return host_toolchain_update_available(current, current_size > 0 ? static_cast<size_t>(current_size) : 0, latest,
                                           latest_size > 0 ? static_cast<size_t>(latest_size) : 0);
}

// Whether this build's game code was made from the disc's boot executable: the game page offers
// Generate & rebuild for a disc whose code would play interpreted.
int32_t disc_code_native_cb(const char* disc) {
    uint32_t size = 0;
    std::string name;
    uint8_t* image = disc && *disc ? psx_read_disc_boot_image("", disc, &size, &name) : nullptr;
    const int made = psx_game_code_made_from(image, size);
    std::free(image);
    return made;
}

// The launcher of this build reads the setup under its own older names: they follow the fields set.
void mirror_for_launcher(HolvanLauncherCGameInfo* info, const CodegenHostConfig* cfg) {
    if (info->setup_required) info->setup_offered = info->force_setup = 1;
    info->generate = info->prepare_generate;
    info->generate_label = info->generate_action_label;
    info->generate_progress_text = info->generate_status_text;
    info->rebuild = info->rebuild_game;
    info->rebuild_progress_text = info->rebuild_status_text;
    info->rebuild_quits = info->relaunch_after_rebuild;
    info->pgo_progress_text = info->pgo_status_text;
    if (info->generate_available) info->setup_host = cfg;
}

}  // namespace

void vessik_codegen_host_apply(HolvanLauncherCGameInfo* info, const CodegenHostConfig* cfg) {
    if (!info) return;
    CodegenSetupPlan plan;
    codegen_host_plan_setup(cfg, &plan);
    if (!plan.linked) return;
    info->codegen_host_linked = 1;
    info->setup_required = info->generate_required = plan.setup_required;
    if (plan.generate_available) {
        info->persist_setup = persist_setup_cb;
        info->persist_setup_user = nullptr;
        if (plan.disc_count >= 2) {
            for (int i = 0; i < plan.disc_count && i < 8; ++i)
                s_discs[i] = HolvanLauncherCDisc{plan.discs[i].number, plan.discs[i].label, plan.discs[i].path};
            info->discs = s_discs;
            info->disc_count = plan.disc_count;
            info->persist_setup_discs = persist_discs_cb;
        }
        info->generate_available = 1;
        info->generate_title = "Generate BIOS + game C & rebuild";
        info->generate_status_text = "Generating BIOS + game sources\xE2\x80\xA6";
        info->generate_done_text = plan.generate_done_text;
        info->prepare_generate = host_prepare_generate;
        info->generate_uses_selected_media = 1;
        info->disc_code_native = disc_code_native_cb;
        info->generate_action_label = plan.generate_action_label;
        info->generate_action_hint = plan.generate_action_hint;
    }
    if (plan.build_dir_known) {
        info->rebuild_available = 1;
        info->rebuild_game = host_rebuild_game;
        info->rebuild_after_generate = 1;
        info->relaunch_after_rebuild = 1;
        info->rebuild_status_text = "Scheduling rebuild\xE2\x80\xA6";
        // The system that rebuilds once this program has ended, by its name.
        static const std::string rebuild_exit = "Exiting for " + std::string(platform_system_name()) +
                                                " rebuild \xE2\x80\x94 a console will finish the build\xE2\x80\xA6";
        static const std::string pgo_exit =
            "Exiting for " + std::string(platform_system_name()) + " PGO train + rebuild\xE2\x80\xA6";
        info->rebuild_exit_text = rebuild_exit.c_str();
        info->pgo_optimize = host_pgo_optimize;
        info->pgo_status_text = "Scheduling FMV PGO optimize\xE2\x80\xA6";
        info->pgo_exit_text = pgo_exit.c_str();
        info->toolchain_is_ready = host_toolchain_is_ready;
        info->ensure_toolchain = ensure_toolchain_cb;
        info->toolchain_update_available = update_available_cb;
        info->toolchain_repair_note = host_toolchain_repair_note;
    }
    mirror_for_launcher(info, cfg);
}

void vessik_codegen_host_relaunch_or_exit(const char* disc_path) {
    char relaunch[512] = "";
    holvan_launcher_relaunch_exe(relaunch, sizeof relaunch);
    vessik_codegen_host_relaunch_to(relaunch, disc_path);
}
