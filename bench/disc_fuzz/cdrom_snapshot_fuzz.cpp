// libFuzzer target: any bytes as the CD-ROM controller's machine-state section. The reader must
// refuse the section or restore it, and the drive must then run on it: registers read, a catch-up,
// DMA words taken and the section written again, never out of range.
#include <cstddef>
#include <cstdint>

#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool reset = (cdrom_init(nullptr), true);
    (void)reset;
    if (size > 0xFFFFFFFFu) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const int valid = cdrom_snapshot_validate(data, n);
    if (cdrom_snapshot_read(data, n) != valid) __builtin_trap();  // validation and reading agree
    if (!valid) return 0;
    for (uint32_t address = 0x1F801800; address < 0x1F801804; ++address) (void)cdrom_read(address);
    cdrom_advance(600000);
    cdrom_write(0x1F801803, 0x80);  // ask for data
    for (int i = 0; i < 600 && cdrom_dma_ready(); ++i) (void)cdrom_dma_read();
    (void)cdrom_dma_sector_word_count();
    (void)cdrom_cycles_to_irq(0xFFFFFFFFu);
    (void)cdrom_cycles_to_internal_event();
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    uint8_t last[2340];
    (void)cdrom_debug_copy_last_sector(0, sizeof last, last, nullptr);
    static uint8_t out[23773];
    if (cdrom_snapshot_bytes() != sizeof out || cdrom_snapshot_write(out, sizeof out) != sizeof out) __builtin_trap();
    return 0;
}
