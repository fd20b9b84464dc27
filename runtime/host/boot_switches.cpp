// boot_switches.cpp — start-up's hand-over to the idle-skip detector, the host pause stack and the
// BIOS HLE (see boot_switches.h).
#include "runtime/host/boot_switches.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_hle_plan.h"
#include "runtime/core/frame_pacing.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/netplay_exit_text.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/ui/osd.h"

namespace {

// The idle-skip switches' rule: the first character "1" is on, anything else off.
int idle_switch(const EnvFlag& env, bool configured) { return env.value_or(configured) ? 1 : 0; }

int site_count(const std::vector<uint32_t>& sites) { return int(std::min<size_t>(sites.size(), INT_MAX)); }


// The active BIOS image's label, "?" when it has none.
const char* bios_image_label() {
    return psx_bios_image.image_id && *psx_bios_image.image_id ? psx_bios_image.image_id : "?";
}

}  // namespace

void configure_idle_skip(const VessikV4::RuntimeConfig& rt) {
    const EnvCoreSwitches& env = vessik_env_record().core;
    const bool idle_env = env.idle_skip.set(), ext_env = env.idle_skip_ext.set();
    g_idle_skip_enabled = idle_switch(env.idle_skip, rt.idle_skip);
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    g_idle_skip_ext = idle_switch(env.idle_skip_ext, rt.idle_skip_store_counters);
    psx_idle_skip_set_store_counter_sites(rt.idle_skip_store_counter_sites.data(),
                                          site_count(rt.idle_skip_store_counter_sites));
    psx_idle_skip_set_pure_mmio_read_counter(&g_mmio_pure_read_count);
    psx_idle_skip_set_poll_sites(rt.idle_skip_poll_sites.data(), site_count(rt.idle_skip_poll_sites));

    const int wait_family = psx_build_idle_wait_configure();
    const bool enabled = g_idle_skip_enabled == 1;
    std::printf("vessik: idle_skip %s%s\n", enabled ? "enabled" : "disabled",
                wait_family >= 0 ? " (build-selected wait family)" : idle_env ? " (environment override)" : "");
    if (enabled && g_idle_skip_ext == 1) {
        const size_t sites = rt.idle_skip_store_counter_sites.size();
        const size_t count = wait_family > 0 ? size_t(wait_family) : sites;
        const bool none = wait_family == 0 || (wait_family < 0 && sites == 0);
        std::printf("vessik: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    ext_env ? " (environment override)" : "", count,
                    none ? " -- none listed, so nothing is skipped" : "");
    }
    if (enabled && !rt.idle_skip_poll_sites.empty())
        std::printf("vessik: idle_skip poll waits on, %zu audited site(s)\n", rt.idle_skip_poll_sites.size());
}

int host_pause_refuse_netplay(const char* reason) {
    (void)reason;
    return psx_netplay_active() ? 1 : 0;
}

bool settle_netplay_boot_switches(BiosBootSwitches& sw, const BiosBootSwitches& game) {
    const NetplayBootMode ours{game.hle, game.keep_intro, game.fast_boot};
    NetplayBootMode player{sw.hle, sw.keep_intro, sw.fast_boot};
    if (!netplay_boot_mode_settle(&ours, &player)) return false;
    sw = {player.kernel_hle != 0, player.keep_intro != 0, player.third != 0};
    static const char kText[] = "Netplay: this match uses the game's own BIOS setting.";
    std::printf("vessik: %s\n", kText);
    host_osd_push(kText, 8000);
    return true;
}

void configure_bios_hle_for_boot(BiosBootSwitches sw, bool game_has_entry) {
    // Only a value that is set and not empty overrides; on unless it begins with "0".
    sw.hle = vessik_env_record().core.bios_hle.value_or(sw.hle);
    sw.keep_intro = vessik_env_record().core.bios_hle_keep_intro.value_or(sw.keep_intro);

    const PsxBiosHlePlanIn in = {sw.hle ? 1 : 0,
                                 sw.keep_intro ? 1 : 0,
                                 sw.fast_boot ? 1 : 0,
                                 psx_bios_image.deliver_event_ret != 0 ? 1 : 0,
                                 psx_bios_image.shell_entry_phys != 0 ? 1 : 0,
                                 game_has_entry ? 1 : 0};
    PsxBiosHlePlanOut plan;
    psx_bios_hle_plan(&plan, &in);
    const char* label = bios_image_label();
    if (plan.call_hle_unavailable)
        std::printf("vessik: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay "
                    "LLE\n",
                    label);
    if (plan.boot_skip_unavailable)
        std::printf("vessik: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                    label);
    psx_bios_hle_configure(plan.call_hle, plan.boot_skip);
    std::printf("vessik: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", label);
}
