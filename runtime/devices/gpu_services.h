// gpu_services.h — what the GTE and the CD-ROM drive ask of the GPU library above them.
//
// The GPU, its DMA controller and the widescreen engine stand above the devices, so the devices
// never call them by name: they call this record, whose entries the GPU's modules fill before main
// runs, each its own. An entry nobody filled answers as the GPU library does in its first state (no
// CD-ROM transfer running, no widescreen, no projective pass) and the notes and switches go
// nowhere.
#pragma once

#include <cstdint>

extern "C" {

struct DeviceGpuServices {
    // 1 while DMA channel 3 moves CD-ROM data (dma_cdrom_transfer_active).
    int (*dma_cdrom_transfer_active)(void);
    // PGXP on or off again after GTE geometry correction changed (gpu_pgxp_rederive_enable).
    void (*pgxp_rederive_enable)(void);
    // The texture-correction switch (gpu_texture_correction_set).
    void (*texture_correction_set)(int on);
    // 1 while a render pass draws projectively (gpu_render_projective_enabled).
    int (*render_projective_enabled)(void);
    // The widescreen engine's notes of GTE projections and projected points, and its questions:
    // precise NCLIP in use, the frame presented at 4:3 (psx_ws_note_gte_project,
    // gpu_ws_note_gte_sxy, gpu_ws_precise_nclip_enabled, gpu_ws_present_native_43).
    void (*ws_note_gte_project)(uint32_t count);
    void (*ws_note_gte_sxy)(int x, int y);
    int (*ws_precise_nclip_enabled)(void);
    int (*ws_present_native_43)(void);
};

// The record in use; its entries are never null.
extern DeviceGpuServices g_device_gpu_services;
// Takes over the non-null entries of `services`.
void device_gpu_services_register(const DeviceGpuServices* services);

}  // extern "C"
