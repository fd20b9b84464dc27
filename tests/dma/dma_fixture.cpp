/*
 * Brings RAM, the interrupt controller, the GPU and the DMA to a known state before each test, and
 * answers the DMA's device calls from one shared script. Memory is initialised once per suite with
 * a generated BIOS; SetUp then clears what an earlier test left behind. A test fills g_script,
 * starts a channel through the registers, and afterwards reads RAM, the interrupt status or the
 * words the script collected.
 */
#include "tests/dma/dma_fixture.h"

#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "tests/memory/bios_image.h"
#include "tests/support/test_files.h"

namespace dma_test {

Script g_script;

namespace {
int mdec_write_ready() { return g_script.mdec_in_ready; }
void mdec_write_word(uint32_t w) { g_script.mdec_in.push_back(w); }
uint32_t mdec_write_words(const uint32_t* words, uint32_t n) {
    g_script.mdec_in.insert(g_script.mdec_in.end(), words, words + n);
    return n;
}
// Needs a queued word as well as the flag, since mdec_read_word takes front(), which is undefined
// on an empty deque.
int mdec_read_ready() { return g_script.mdec_out_ready && !g_script.mdec_out.empty(); }
uint32_t mdec_read_word() {
    const uint32_t w = g_script.mdec_out.front();
    g_script.mdec_out.pop_front();
    return w;
}
void spu_write(uint32_t w) { g_script.spu_in.push_back(w); }
uint32_t spu_read() { return g_script.spu_next++; }
int cdrom_ready() { return !g_script.cdrom_fifo.empty(); }
uint32_t cdrom_read() {
    const uint32_t w = g_script.cdrom_fifo.front();
    g_script.cdrom_fifo.pop_front();
    return w;
}
int cdrom_sector_word_count() { return g_script.sector_words; }
int32_t cdrom_setloc_lba() { return g_script.setloc_lba; }

// Filled by position, so the order must follow the members of DmaDevices.
const DmaDevices kScripted = {mdec_write_ready, mdec_write_word, mdec_write_words, mdec_read_ready,
                              mdec_read_word,   spu_write,       spu_read,         cdrom_ready,
                              cdrom_read,       cdrom_sector_word_count,           cdrom_setloc_lba};
}  // namespace

void Dma::SetUpTestSuite() {
    TempDir d;
    write_test_bios(d / "bios.bin", PSX_BIOS_ROM_SIZE);
    memory_init((d / "bios.bin").c_str());
}

void Dma::SetUp() {
    g_script = Script{};
    // memory_init runs once per suite, so without this a test expecting untouched RAM to read 0
    // could see an earlier test's words.
    std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
    psx_cycles_set_devices(nullptr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    dma_init();
    dma_set_devices(&kScripted);
    gpu_ws_list_notes_reset();
    i_stat = 0;
    dma_write(kDpcr, kDpcrAll);
}

void Dma::TearDown() { dma_set_devices(nullptr); }

void Dma::start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(madr_reg(ch), madr);
    dma_write(bcr_reg(ch), bcr);
    // CHCR goes last because this store can start the transfer at once, using the MADR and BCR
    // already in place.
    dma_write(chcr_reg(ch), chcr);
}

uint32_t Dma::ram(uint32_t address) { return psx_read_word(address); }
void Dma::poke(uint32_t address, uint32_t value) { psx_write_word(address, value); }
uint64_t Dma::now() { return psx_get_cycle_count(); }
// Bit 3 of the interrupt status is the DMA interrupt, hence the mask 8.
bool Dma::irq3_seen() { return (i_stat & 8) != 0; }
void Dma::clear_irq() { i_stat = 0; }

}  // namespace dma_test
