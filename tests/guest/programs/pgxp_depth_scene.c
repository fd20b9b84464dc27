/* The PGXP depth scene for the whole program: a 320 x 240 NTSC display on a grey background and two
 * overlapping 3D triangles drawn as a game draws them (pgxp_depth_scene.S), the nearer one first.
 * The scene is drawn again right after every VBlank, so each presented frame shows it whole. */
#include "gpu_port.h"
#include "pad_vblank.h"

void depth_scene_draw(void);

int main(void) {
    gpu_display_320x240();
    gpu_command(0xE3000000);                /* drawing area from (0, 0) */
    GP0 = 0xE4000000 | (239 << 10) | 319;   /* to (319, 239) */
    GP0 = 0xE5000000;                       /* drawing offset (0, 0) */
    const unsigned vblank = pad_vblank_open();
    for (;;) {
        gpu_fill(0x808080, 0, 0, 320, 240);
        depth_scene_draw();
        pad_vblank_wait(vblank);
    }
}
