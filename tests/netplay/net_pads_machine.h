// net_pads_machine.h — the netplay test disc (net_pads) booted from reset on the built-in BIOS, its
// guest on a fiber of its own and driven as a match drives it: the session word is set, so idle skip
// is off and each VBlank's present is deferred to the interrupt check's next safe point, where the
// guest hands back to its driver until the next frame; any other test disc boots the same way.
// Header only, for the tests and benchmark that play the disc in one process. The including target defines VESBIOS_IMAGE_FILE and
// NET_PADS_ISO and links the real machine.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "runtime/core/psx_icache.h"
#include "runtime/core/scheduler.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/fiber.h"
#include "runtime/state/machine_image.h"
#include "tests/bios/boot_machine.h"
#include "tests/support/switches.h"

namespace netplay_test {

// One machine a process: the VBlank callback reaches it through `s_self`.
class NetPadsMachine {
public:
    static constexpr uint32_t kBios = 0x5EED0112, kEntry = 0x80010000;

    // Another test disc boots the same way; with `park_on_stop` a disc whose program ends leaves
    // frame() answering false instead of ending the process.
    bool start(const char* iso = NET_PADS_ISO, bool park_on_stop = false) {
        s_self = this;
        park_on_stop_ = park_on_stop;
        set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
        bios_test::bring_up_boot_machine(VESBIOS_IMAGE_FILE, iso);
        sio_connect_pad(0);
        sio_connect_pad(1);
        machine_image_host_install();
        boot_state_vram_mirror_reset();
        bios_test::reset_boot_cpu(cpu_);
        psx_icache_reset();  // as a session does once the context is zeroed: the cache model on
        cpu_.next_pc = 0xBFC00000;
        g_psx_netplay_session_active = 1;  // frames end where a match ends them
        gpu_set_vblank_callback(on_vblank);
        host_ = platform_fiber_convert_thread();
        guest_ = platform_fiber_create(size_t(8) << 20, guest_main, this);
        return host_ && guest_;
    }

    // Runs the guest to its next frame end; false once its program has ended.
    bool frame() {
        if (stopped_) return false;
        platform_fiber_switch(guest_);
        return !stopped_;
    }
    CPUState& cpu() { return cpu_; }
    // The resume a snapshot load asks for, carried out on the guest's fiber when it runs again.
    static void resume_at(uint32_t pc) { s_resume_pc = pc; }

private:
    static void guest_main(void*) {
        psx_scheduler_run(&s_self->cpu_);
        std::fprintf(stderr, "net_pads: the test disc's guest stopped\n");
        if (!s_self->park_on_stop_) std::abort();
        s_self->stopped_ = true;
        for (;;) platform_fiber_switch(s_self->host_);
    }
    static void on_vblank() {
        platform_fiber_switch(s_self->host_);
        if (const uint32_t pc = s_resume_pc) {
            s_resume_pc = 0;
            psx_scheduler_resume_at(pc);
        }
    }

    CPUState cpu_{};
    PlatformFiber* host_ = nullptr;
    PlatformFiber* guest_ = nullptr;
    bool park_on_stop_ = false, stopped_ = false;
    static inline uint32_t s_resume_pc = 0;
    static inline NetPadsMachine* s_self = nullptr;
};

}  // namespace netplay_test
