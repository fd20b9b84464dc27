// device_slots.h — what the machine calls of its devices: the register ports the bus dispatches
// to, the interrupt controller's questions, the CPU's coprocessor 2 and the PGXP tracker it feeds,
// the DMA's and the render pass's answers to a store, and the interpreter's widescreen rules.
//
// The devices live in the libraries above (runtime/devices, runtime/gpu), which fill these records
// at start-up (devices/device_machine_hooks.cpp, gpu/gpu_machine_hooks.cpp), together with their
// entries of the clock's standard device table (`psx_cycles_register_standard_devices`). Before
// that, or in a program without them, every member is a stand-in for an absent device: a port
// reads 0 and ignores stores, no event is ever due, nothing is tracked, and a rule leaves the
// instruction's own result. The words below are the devices' state that the machine's hot paths
// read in place. Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

struct RenderPassStoreTarget;

extern "C" {

// Coprocessor 2's command word PC (the GTE sets it when a command starts).
extern uint32_t g_gte_command_pc;

// The DMA controller's run: above 0 while DMA work runs; the channel it serves (-1 when none),
// that channel's address and block words, and the guest PC of the CPU store that started it.
extern int g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

// The GPU's last answer to `gpu_status_read_keeps_horizon` (1 or 0), or -1 before it gave one.
// The answer rests on a switch the GPU reads once per process, so the bus asks through the hook
// only until the GPU has published it here, and a status poll then makes no call for it.
extern int g_psx_gpu_status_keeps_horizon;

// The devices library's entries; each member is the function of the same name (runtime/devices:
// sio.h, timers.h, cdrom.h, mdec.h, spu.h, gte.h, gte_precision.h, pgxp.h).
struct PsxDeviceHooks {
    // Register ports.
    uint32_t (*sio_read)(uint32_t address);
    void (*sio_write)(uint32_t address, uint32_t value);
    void (*sio_tick)(int cycles);
    int (*sio_status_read_keeps_horizon)(void);
    void (*sio_card_handoff_on_imask)(uint32_t old_mask, uint32_t new_mask);
    uint32_t (*timers_read)(uint32_t address);
    uint32_t (*timers_read_ahead)(uint32_t address, uint32_t cycles);
    void (*timers_write)(uint32_t address, uint32_t value);
    uint8_t (*cdrom_read)(uint32_t address);
    void (*cdrom_write)(uint32_t address, uint8_t value);
    uint32_t (*mdec_read)(uint32_t address);
    void (*mdec_write)(uint32_t address, uint32_t value);
    uint16_t (*spu_read)(uint32_t address);
    void (*spu_write)(uint32_t address, uint16_t value);
    // The interrupt controller's questions.
    uint16_t (*spu_ctrl_read)(void);
    int (*sio_card_protocol_active)(void);
    uint32_t (*sio_get_seq)(void);
    // Coprocessor 2.
    void (*gte_execute)(CPUState* ctx, uint32_t command);
    uint32_t (*gte_read_data)(CPUState* ctx, uint32_t reg);
    uint32_t (*gte_read_ctrl)(CPUState* ctx, uint32_t reg);
    void (*gte_write_data)(CPUState* ctx, uint32_t reg, uint32_t value);
    void (*gte_write_ctrl)(CPUState* ctx, uint32_t reg, uint32_t value);
    void (*gte_precision_store_word)(uint32_t address, uint32_t reg);
    // The PGXP tracker (called only while `g_pgxp_active` is set).
    void (*pgxp_load)(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
    void (*pgxp_store)(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
    void (*pgxp_alu)(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t op1, uint32_t op2);
    void (*pgxp_muldiv)(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
    void (*pgxp_cop2)(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address);
    int (*pgxp_load_delay_prepare)(uint32_t reg);
    uint32_t (*pgxp_load_delay_arm)(uint32_t reg);
    void (*pgxp_load_delay_begin)(uint32_t reg);
    void (*pgxp_load_delay_end)(uint32_t reg, int cancel);
    void (*pgxp_load_delay_discard)(void);
    void (*pgxp_invalidate_word)(uint32_t address);
};
extern PsxDeviceHooks g_psx_device_hooks;

// The GPU library's entries; each member is the function of the same name (runtime/gpu: dma.h,
// gpu.h, render_pass.h, widescreen/interp_widescreen_sites.h).
struct PsxGpuHooks {
    // Register ports.
    uint32_t (*dma_read)(uint32_t address);
    void (*dma_write)(uint32_t address, uint32_t value);
    void (*dma_write_masked)(uint32_t address, uint32_t lane_value, uint32_t lane_mask);
    uint32_t (*gpu_read_gpuread)(void);
    uint32_t (*gpu_read_gpustat_ahead)(uint32_t cycles);
    int (*gpu_status_read_keeps_horizon)(void);
    void (*gpu_set_gp0_source)(uint32_t address);
    void (*gpu_write_gp0)(uint32_t word);
    void (*gpu_write_gp1)(uint32_t word);
    // The interrupt controller and the interrupt check.
    uint32_t (*dma_cycles_to_irq)(uint32_t interrupt_mask);
    int (*dma_cdrom_transfer_active)(void);
    void (*gpu_vblank_tick)(void);
    void (*gpu_vblank_flush_present)(void);
    void (*gpu_vblank_clear_deferred_present)(void);
    // A render pass's answers to the bus (asked only while `g_psx_render_pass_active`).
    int (*render_pass_mmio_read_allowed)(uint32_t address, int width);
    int (*render_pass_store_to)(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, int width);
    // The interpreter's widescreen rules (asked only where `psx_ws_interp_may_apply` says one may answer).
    int (*interp_ws_backdrop_site)(CPUState* ctx, uint32_t pc, uint32_t word);
    uint32_t (*interp_ws_alu)(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t result);
    int (*interp_ws_branch)(CPUState* ctx, uint32_t pc, uint32_t word, int taken);
    uint32_t (*interp_ws_load)(uint32_t pc, uint32_t word, uint32_t value);
    uint16_t (*interp_ws_store_half)(uint32_t pc, uint32_t word, uint16_t value);
    // The backdrop value step at a classified site, also for compiled code (the direct memory view).
    int (*psx_ws_backdrop_site_apply)(CPUState* ctx, uint32_t pc, uint32_t word, int32_t kind, int32_t site_value);
};
extern PsxGpuHooks g_psx_gpu_hooks;

// The interpreter's gate over the widescreen site rules, kept by the widescreen engine. Nonzero
// while any site table is loaded or an automatic detection is on: the interpreter asks its site
// rules only then. Kept up to date by every setter.
extern int g_psx_ws_interp_sites;
// Where the rules can answer anything but the game's own value, kept with the flag above: the pages
// (physical address >> 12, modulo 2048) that hold a listed site of any table, and whether a rule
// that is not listed by PC is on (automatic cull detection, backdrop rewriting), which can answer
// anywhere. The interpreter asks its rules only where this says they may apply.
extern uint32_t g_psx_ws_site_pages[64];
extern int g_psx_ws_interp_everywhere;
inline bool psx_ws_interp_may_apply(uint32_t pc) {
    const uint32_t page = ((pc & 0x1FFFFFFFu) >> 12) & 2047;
    return g_psx_ws_interp_sites &&
           (g_psx_ws_interp_everywhere || ((g_psx_ws_site_pages[page >> 5] >> (page & 31)) & 1));
}

}  // extern "C"
