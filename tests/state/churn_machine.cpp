// churn_machine.cpp — the real machine running state_churn (see churn_machine.h).
#include "tests/state/churn_machine.h"

#include <cstdlib>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/device_boot.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/state/machine_image.h"
#include "tests/memory/bios_image.h"

namespace churn_machine {

// The static flag lets every start() call this while the memory is set up only once. It is a plain
// bool, so calls must not overlap.
void init_memory() {
    static bool done = false;
    if (done) return;
    memory_init_with_test_bios("vessik_state_");
    done = true;
}

bool ChurnMachine::start(const std::string& program, const char* disc) {
    init_memory();
    // A new GuestMachine drops the CPU state of an earlier run, so the same object can be started
    // again.
    machine_ = guest_test::GuestMachine();
    psx_cycles_set_devices(nullptr);
    psx_video_timing_set_pal(0);
    psx_cycles_reset_for_boot();
    interrupts_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gpu_vram_dirty_set_tracking(0);
    dma_init();
    mdec_init();
    timers_init();
    sio_init();
    sio_connect_pad(0);
    spu_init();
    cdrom_init(disc);
    machine_image_host_install();
    boot_state_vram_mirror_reset();
    return machine_.load_file(program);
}

uint32_t ChurnMachine::run(uint32_t frames, uint16_t buttons) {
    // The pad state is set before the frames run, so the first of them already sees these buttons.
    sio_set_pad_state_slot(0, buttons);
    return machine_.run(kEntry, frames);
}

// The save call hands over a buffer that this method must free, so the bytes are copied into a
// vector first. An empty vector means the save failed.
std::vector<uint8_t> ChurnMachine::capture_raw() {
    uint8_t* data = nullptr;
    size_t n = 0;
    if (!boot_state_save_buffer_raw(&machine_.cpu, kBios, kEntry, &data, &n)) return {};
    std::vector<uint8_t> out(data, data + n);
    std::free(data);
    return out;
}

// Passes the same kBios and kEntry that capture_raw() saved with. The resync runs only after a
// successful load; a refused image returns before it.
bool ChurnMachine::load(const std::vector<uint8_t>& image) {
    if (!boot_state_load_buffer(image.data(), image.size(), kBios, kEntry, &machine_.cpu)) return false;
    machine_image_resync_after_load(&machine_.cpu);
    return true;
}

}  // namespace churn_machine
