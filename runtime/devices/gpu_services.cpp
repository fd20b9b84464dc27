// gpu_services.cpp — the devices' record of GPU services and its stand-ins (gpu_services.h).
#include "runtime/devices/gpu_services.h"

namespace {

int answer_no(void) { return 0; }
void nothing(void) {}
void switch_nothing(int) {}
void note_nothing(uint32_t) {}
void point_nothing(int, int) {}

}  // namespace

extern "C" {

DeviceGpuServices g_device_gpu_services = {answer_no,    nothing,       switch_nothing, answer_no,
                                           note_nothing, point_nothing, answer_no,      answer_no};

void device_gpu_services_register(const DeviceGpuServices* s) {
    if (!s) return;
    DeviceGpuServices& g = g_device_gpu_services;
    if (s->dma_cdrom_transfer_active) g.dma_cdrom_transfer_active = s->dma_cdrom_transfer_active;
    if (s->pgxp_rederive_enable) g.pgxp_rederive_enable = s->pgxp_rederive_enable;
    if (s->texture_correction_set) g.texture_correction_set = s->texture_correction_set;
    if (s->render_projective_enabled) g.render_projective_enabled = s->render_projective_enabled;
    if (s->ws_note_gte_project) g.ws_note_gte_project = s->ws_note_gte_project;
    if (s->ws_note_gte_sxy) g.ws_note_gte_sxy = s->ws_note_gte_sxy;
    if (s->ws_precise_nclip_enabled) g.ws_precise_nclip_enabled = s->ws_precise_nclip_enabled;
    if (s->ws_present_native_43) g.ws_present_native_43 = s->ws_present_native_43;
}

}  // extern "C"
