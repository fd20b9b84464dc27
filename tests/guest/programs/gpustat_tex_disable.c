/* GPUSTAT bit 15 (texture disable) and textured polygons. While GP1 09h allows the bit, a textured
 * polygon's texture-page word sets it (its bit 11) or clears it, as GP0 E1h does, together with the
 * page's other bits (GPUSTAT 0-8); dither and drawing to the display area (bits 9 and 10) stay
 * E1h's. Without the permission the bit stays clear. Each case is GP1 09h, an E1h word and one
 * polygon (a flat or shaded textured triangle, or a flat textured quadrilateral) drawn in the
 * display's area, and a line gives GPUSTAT's bits 0-10 and 15 after it. main(arg) returns when arg
 * is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "debug_port.h"
#include "gpu_port.h"

enum { kFlatTriangle, kShadedTriangle, kFlatQuad };
static const char* const kShapes[] = {"flat triangle", "shaded triangle", "flat quadrilateral"};

struct Case {
    unsigned gp1, e1, page, shape;
};

static const struct Case kCases[] = {
    {0x09000001u, 0xE1000000u, 0x09FF, kFlatTriangle},
    {0x09000001u, 0xE1000E00u, 0x0000, kFlatTriangle},
    {0x09000001u, 0xE1000000u, 0x0900, kShadedTriangle},
    {0x09000001u, 0xE1000800u, 0x0005, kFlatQuad},
    {0x09000000u, 0xE1000000u, 0x09FF, kFlatTriangle},
};

/* The polygon at (10, 10)-(40, 40), its texture page in the second vertex's texture word. */
static void polygon(unsigned shape, unsigned page) {
    const unsigned uv_page = page << 16 | 0x0010;
    const int shaded = shape == kShadedTriangle;
    gpu_command(shape == kFlatTriangle ? 0x24808080u : shaded ? 0x34808080u : 0x2C808080u);
    GP0 = gpu_xy(10, 10);
    GP0 = 0;
    if (shaded) GP0 = 0x808080u;
    GP0 = gpu_xy(40, 10);
    GP0 = uv_page;
    if (shaded) GP0 = 0x808080u;
    GP0 = gpu_xy(10, 40);
    GP0 = 0x1000;
    if (shape == kFlatQuad) {
        GP0 = gpu_xy(40, 40);
        GP0 = 0x1010;
    }
}

int main(unsigned arg) {
    for (unsigned i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const struct Case* c = &kCases[i];
        gpu_display_320x240();
        gpu_command(0xE3000000u);                      /* drawing area from (0, 0) */
        gpu_command(0xE4000000u | 239u << 10 | 319u); /* to (319, 239) */
        GP1 = c->gp1;
        gpu_command(c->e1);
        polygon(c->shape, c->page);
        dp_text("gp1 ");
        dp_hex(c->gp1, 8);
        dp_text(" e1 ");
        dp_hex(c->e1, 8);
        dp_text(" then a textured ");
        dp_text(kShapes[c->shape]);
        dp_text(" with page ");
        dp_hex(c->page, 4);
        dp_text(": status ");
        dp_hex(GPUSTAT & 0x87FFu, 4);
        dp_line();
    }
    return program_finish("gpustat texture disable", arg);
}
