// hd_textures_least.cpp — LEAST FORM of the texture-replacement front (see hd_textures.h), until
// texture replacement is written: never active, every note dropped, no residency blob.
#include "runtime/gpu/textures/hd_textures.h"

extern "C" {

int gpu_hd_textures_active(void) { return 0; }
int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_set_vram(uint16_t*) {}
void gpu_hd_textures_bind_vram(uint16_t*) {}
void gpu_hd_textures_restage(void) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t*) {}
void gpu_hd_textures_invalidate(int, int, int, int) {}
int gpu_hd_textures_residency_save(uint8_t** blob, uint64_t* size) {
    if (blob) *blob = nullptr;
    if (size) *size = 0;
    return 0;
}
int gpu_hd_textures_residency_load(const uint8_t*, uint64_t) { return 0; }
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const int32_t*, uint32_t, int) {}

}  // extern "C"
