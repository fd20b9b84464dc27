/* A disc program that plays the way a 3-D game's kart-select screen does, for the speed of a
 * player's session. Every frame it
 *   - runs the race behind the screen: eight karts steer round a closed track of waypoints
 *     (headings by CORDIC, speeds, walls, collisions, laps, the running order), in substeps;
 *   - turns the chosen kart on a turntable and draws one frame through channel 2's linked list
 *     into the back one of two 640 x 240 buffers: the full-screen clear first (the last slot of a
 *     256-slot ordering table that channel 6 clears), the turntable as Gouraud triangles, the kart
 *     (seven boxes) as shaded textured quads whose vertices the GTE turns and projects (RTPT and
 *     RTPS, NCLIP drops the faces turned away), and the race as a minimap (lines and dots) and a
 *     row of sprites;
 *   - waits for the VBlank (a counter the kernel's event handler raises) in a plain loop, as a
 *     game's vertical sync does, and shows the buffer.
 * The game's own work takes about half of each frame. Every 50 frames a line with a checksum of
 * the race goes to the debug port; the race depends on the frame number only. */
#include "debug_port.h"
#include "gpu_port.h"
#include "gte_regs.h"

unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(void));
unsigned bios_enable_event(unsigned event);
unsigned bios_enable_timer_irq(unsigned counter);
void bios_enter_critical(void);
void bios_exit_critical(void);

#define NOINLINE __attribute__((noipa))

#define DPCR REG(0x1F8010F0)
#define MADR(ch) REG(0x1F801080 + 0x10 * (ch))
#define BCR(ch) REG(0x1F801084 + 0x10 * (ch))
#define CHCR(ch) REG(0x1F801088 + 0x10 * (ch))

#define GTE_OP(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word "\n\tnop\n\tnop" ::: "memory")
#define RTPS() GTE_OP(0x0180001)
#define RTPT() GTE_OP(0x0280030)
#define NCLIP() GTE_OP(0x1400006)

enum {
    BUSY = 1u << 24,
    OT_SLOTS = 256,
    POOL_WORDS = 2048,
    KARTS = 8,
    SUBSTEPS = 12,
    WAYPOINTS = 16,
    KART_TEX_X = 704, /* texture page 11: 32 x 32 8-bit texels */
    CLUT_Y = 500,     /* the karts' CLUT, below both buffers */
};

#define XY(x, y) (((unsigned)(x) & 0xFFFF) | ((unsigned)(y) << 16))
#define UV(u, v, rest) (((unsigned)(u) & 0xFF) | (((unsigned)(v) & 0xFF) << 8) | ((unsigned)(rest) << 16))
#define CLUT_AT(x) (((unsigned)(x) >> 4) | (CLUT_Y << 6))
#define TPAGE(x, depth) (((x) / 64) | ((depth) << 7))

static volatile unsigned vblanks;

/* ---- Fixed-point trigonometry: sin of k * 2 pi / 256 in 4.12 ---- */
static const short kSin[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};
static int fsin(unsigned k) {
    k &= 255;
    if (k <= 64) return kSin[k];
    if (k <= 128) return kSin[128 - k];
    if (k <= 192) return -kSin[k - 128];
    return -kSin[256 - k];
}
static int fcos(unsigned k) { return fsin(k + 64); }

/* The heading of (x, y) in 1/256 turns by CORDIC: the vector is turned towards the x axis by
 * angles atan(2^-i), summing the turns. */
static const unsigned short kAtan[12] = {8192, 4836, 2555, 1297, 651, 326, 163, 81, 41, 20, 10, 5}; /* 1/65536 turns */
NOINLINE static unsigned heading_of(int x, int y) {
    unsigned angle = 0;
    if (x < 0) {
        x = -x;
        y = -y;
        angle = 32768;
    }
    for (int i = 0; i < 12; ++i) {
        const int nx = y > 0 ? x + (y >> i) : x - (y >> i);
        const int ny = y > 0 ? y - (x >> i) : y + (x >> i);
        angle += y > 0 ? kAtan[i] : (unsigned)-kAtan[i];
        x = nx;
        y = ny;
    }
    return (angle >> 8) & 255;
}

/* ---- The race: eight karts round a closed track ---- */
/* Waypoints of a rounded rectangle; walls are the segments between them, offset inwards and
 * outwards by the track's half width. */
static const short kWay[WAYPOINTS][2] = {
    {-1600, -1200}, {-800, -1400}, {0, -1450}, {800, -1400}, {1600, -1200}, {2000, -600}, {2100, 0},
    {2000, 600},    {1600, 1200},  {800, 1400}, {0, 1450},   {-800, 1400}, {-1600, 1200}, {-2000, 600},
    {-2100, 0},     {-2000, -600}};
enum { HALF_WIDTH = 260 };

struct Kart {
    int x, y;          /* world position, 1/16 units */
    int speed;         /* 1/16 units a substep */
    unsigned heading;  /* 0..255 */
    unsigned target;   /* next waypoint */
    unsigned laps, passed, place;
    int skill;
};
static struct Kart karts[KARTS];
static unsigned order[KARTS];
static unsigned rng = 0x2545F491u;

static unsigned next_random(void) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

NOINLINE static void race_start(void) {
    for (int i = 0; i < KARTS; ++i) {
        struct Kart* k = &karts[i];
        k->x = (kWay[0][0] + (i & 1) * 120 - 60 - (i >> 1) * 160) * 16;
        k->y = (kWay[0][1] + (i & 1) * 80) * 16;
        k->speed = 0;
        k->heading = heading_of(kWay[1][0] - kWay[0][0], kWay[1][1] - kWay[0][1]);
        k->target = 1;
        k->laps = k->passed = 0;
        k->skill = 200 + i * 9;
    }
}

/* Distance of the kart from the centre line of segment a -> b (in world units), signed: positive
 * outside the loop. */
static int off_line(const struct Kart* k, unsigned a, unsigned b) {
    const int ax = kWay[a][0], ay = kWay[a][1], bx = kWay[b][0], by = kWay[b][1];
    const int dx = bx - ax, dy = by - ay;
    const int px = (k->x >> 4) - ax, py = (k->y >> 4) - ay;
    const int len2 = dx * dx + dy * dy;
    int t = (px * dx + py * dy) / (len2 / 256 + 1); /* 0..256 along the segment */
    if (t < 0) t = 0;
    if (t > 256) t = 256;
    const int cx = px - (dx * t >> 8), cy = py - (dy * t >> 8);
    /* The loop runs clockwise on screen: outside is to the left of the direction. */
    const int side = dx * cy - dy * cx;
    int d = (cx < 0 ? -cx : cx) + (cy < 0 ? -cy : cy);
    return side > 0 ? d : -d;
}

NOINLINE static void kart_drive(struct Kart* k) {
    const int tx = kWay[k->target][0] * 16, ty = kWay[k->target][1] * 16;
    const int dx = tx - k->x, dy = ty - k->y;
    const unsigned want = heading_of(dx >> 4, dy >> 4);
    const int turn = (int)((want - k->heading + 128) & 255) - 128;
    k->heading = (k->heading + (unsigned)(turn > 3 ? 3 : turn < -3 ? -3 : turn)) & 255;
    /* Full throttle when pointing the right way, braking into sharp turns. */
    const int limit = k->skill - (turn < 0 ? -turn : turn) * 3;
    k->speed += k->speed < limit ? 6 : -10;
    if (k->speed < 16) k->speed = 16;
    k->x += (fcos(k->heading) * k->speed) >> 12;
    k->y += (fsin(k->heading) * k->speed) >> 12;
    /* The walls of the nearest segments push back and cost speed. */
    for (unsigned w = 0; w < WAYPOINTS; ++w) {
        const int d = off_line(k, w, (w + 1) % WAYPOINTS);
        if (d > HALF_WIDTH || d < -HALF_WIDTH) continue;
        if (d > HALF_WIDTH - 40 || d < -(HALF_WIDTH - 40)) {
            k->speed -= k->speed >> 3;
            k->heading = (k->heading + (d > 0 ? 2u : -2u)) & 255;
        }
    }
    if ((dx >> 4) * (dx >> 4) + (dy >> 4) * (dy >> 4) < 300 * 300) {
        k->target = (k->target + 1) % WAYPOINTS;
        ++k->passed;
        if (k->target == 1) ++k->laps;
        k->skill += (int)(next_random() & 7) - 3;
    }
}

NOINLINE static void race_collide(void) {
    for (int i = 0; i < KARTS; ++i)
        for (int j = i + 1; j < KARTS; ++j) {
            struct Kart* a = &karts[i];
            struct Kart* b = &karts[j];
            const int dx = (a->x - b->x) >> 4, dy = (a->y - b->y) >> 4;
            const int d2 = dx * dx + dy * dy;
            if (d2 >= 90 * 90 || d2 == 0) continue;
            /* Pushed apart along the line between them; both lose a little speed. */
            const int push = (90 * 90 - d2) / 64 + 1;
            const int n = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            a->x += dx * push * 16 / n;
            a->y += dy * push * 16 / n;
            b->x -= dx * push * 16 / n;
            b->y -= dy * push * 16 / n;
            a->speed -= a->speed >> 4;
            b->speed -= b->speed >> 4;
        }
}

static int progress(const struct Kart* k) {
    const int tx = kWay[k->target][0] - (k->x >> 4), ty = kWay[k->target][1] - (k->y >> 4);
    return (int)k->passed * 4096 - ((tx < 0 ? -tx : tx) + (ty < 0 ? -ty : ty));
}

NOINLINE static void race_rank(void) {
    for (unsigned i = 0; i < KARTS; ++i) order[i] = i;
    for (unsigned i = 1; i < KARTS; ++i) {
        const unsigned k = order[i];
        const int pk = progress(&karts[k]);
        unsigned j = i;
        while (j > 0 && progress(&karts[order[j - 1]]) < pk) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = k;
    }
    for (unsigned i = 0; i < KARTS; ++i) karts[order[i]].place = i + 1;
}

NOINLINE static unsigned race_step(void) {
    for (int s = 0; s < SUBSTEPS; ++s) {
        for (int i = 0; i < KARTS; ++i) kart_drive(&karts[i]);
        race_collide();
    }
    race_rank();
    unsigned sum = rng;
    for (int i = 0; i < KARTS; ++i)
        sum = sum * 31 + (unsigned)karts[i].x * 7 + (unsigned)karts[i].y + karts[i].heading + karts[i].laps;
    return sum;
}

/* ---- Drawing: an ordering table and a pool of packets, two of each ---- */
static unsigned ot[2][OT_SLOTS];
static unsigned pool[2][POOL_WORDS];
static unsigned used;
static unsigned* cur_pool;
static unsigned* cur_ot;

/* A packet of n words linked into `slot` (slot OT_SLOTS - 1 is drawn first; packets linked into
 * one slot are drawn newest first). */
static unsigned* packet(unsigned slot, unsigned n) {
    if (used + n + 1 > POOL_WORDS) return 0;
    unsigned* p = &cur_pool[used];
    used += n + 1;
    p[0] = (n << 24) | (cur_ot[slot] & 0x00FFFFFF);
    cur_ot[slot] = (unsigned)p & 0x00FFFFFF;
    return p + 1;
}

static unsigned slot_of_depth(unsigned sz) {
    const unsigned s = sz >> 3;
    return s >= OT_SLOTS - 4 ? OT_SLOTS - 4 : s;
}

static unsigned vxy(int x, int y) { return ((unsigned)x & 0xFFFF) | ((unsigned)y << 16); }

/* The view: the turntable turned by `yaw` about y, the camera pitched down by `pitch`, the whole
 * 1100 units in front of the camera; 4.12 products of the two rotations. */
NOINLINE static void gte_view(unsigned yaw, unsigned pitch) {
    const int cy = fcos(yaw), sy = fsin(yaw), cp = fcos(pitch), sp = fsin(pitch);
    /* Rx(pitch) * Ry(yaw) */
    const int r11 = cy, r12 = 0, r13 = sy;
    const int r21 = (sp * sy) >> 12, r22 = cp, r23 = (-sp * cy) >> 12;
    const int r31 = (-cp * sy) >> 12, r32 = sp, r33 = (cp * cy) >> 12;
    CTC2(0, ((unsigned)r11 & 0xFFFF) | ((unsigned)r12 << 16));
    CTC2(1, ((unsigned)r13 & 0xFFFF) | ((unsigned)r21 << 16));
    CTC2(2, ((unsigned)r22 & 0xFFFF) | ((unsigned)r23 << 16));
    CTC2(3, ((unsigned)r31 & 0xFFFF) | ((unsigned)r32 << 16));
    CTC2(4, (unsigned)r33 & 0xFFFF);
    CTC2(5, 0);
    CTC2(6, 40);
    CTC2(7, 1100);
    CTC2(24, 320u << 16);
    CTC2(25, 120u << 16);
    CTC2(26, 420);
}

/* The turntable: a 16-sided disc under the kart, Gouraud from its centre to the rim. */
NOINLINE static void draw_turntable(void) {
    unsigned rim[17];
    unsigned centre;
    MTC2(0, vxy(0, 42));
    MTC2(1, 0);
    RTPS();
    centre = MFC2(14);
    for (int i = 0; i < 16; i += 2) {
        MTC2(0, vxy((fcos((unsigned)i * 16) * 260) >> 12, 42));
        MTC2(1, (unsigned)((fsin((unsigned)i * 16) * 260) >> 12));
        MTC2(2, vxy((fcos((unsigned)(i + 1) * 16) * 260) >> 12, 42));
        MTC2(3, (unsigned)((fsin((unsigned)(i + 1) * 16) * 260) >> 12));
        MTC2(4, vxy(0, 42));
        MTC2(5, 0);
        RTPT();
        rim[i] = MFC2(12);
        rim[i + 1] = MFC2(13);
    }
    rim[16] = rim[0];
    for (int i = 0; i < 16; ++i) {
        unsigned* p = packet(OT_SLOTS - 6, 6);
        if (!p) return;
        p[0] = 0x30606870;
        p[1] = centre;
        p[2] = (i & 1) ? 0x00303438 : 0x00404850;
        p[3] = rim[i];
        p[4] = (i & 1) ? 0x00404850 : 0x00303438;
        p[5] = rim[i + 1];
    }
}

/* The kart: seven boxes (centre, half sizes), each face a shaded textured quad. */
struct Box {
    short x, y, z, hx, hy, hz;
};
static const struct Box kKart[7] = {
    {0, 0, 0, 66, 17, 108},     /* body */
    {0, -31, -12, 33, 14, 36},  /* cockpit */
    {0, -24, 102, 75, 4, 14},   /* spoiler */
    {-78, 6, -72, 13, 20, 20},  /* wheels */
    {78, 6, -72, 13, 20, 20},   {-78, 6, 72, 14, 23, 23}, {78, 6, 72, 14, 23, 23}};
static const unsigned char kQuads[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2},
                                           {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7}};
static const unsigned kShade[6] = {0x00A0A0A0, 0x00606060, 0x00808080, 0x00808080, 0x00C0C0C0, 0x00404040};

static void corner(const struct Box* b, int i, unsigned* xy, unsigned* z) {
    *xy = vxy(b->x + (i & 1 ? b->hx : -b->hx), b->y + (i & 2 ? b->hy : -b->hy));
    *z = (unsigned)(b->z + (i & 4 ? b->hz : -b->hz));
}

NOINLINE static void draw_box(const struct Box* b, unsigned tint) {
    unsigned sxy[8], sz[8], xy, z;
    for (int i = 0; i < 6; i += 3) {
        corner(b, i, &xy, &z);
        MTC2(0, xy);
        MTC2(1, z);
        corner(b, i + 1, &xy, &z);
        MTC2(2, xy);
        MTC2(3, z);
        corner(b, i + 2, &xy, &z);
        MTC2(4, xy);
        MTC2(5, z);
        RTPT();
        sxy[i] = MFC2(12);
        sxy[i + 1] = MFC2(13);
        sxy[i + 2] = MFC2(14);
        sz[i] = MFC2(17);
        sz[i + 1] = MFC2(18);
        sz[i + 2] = MFC2(19);
    }
    for (int i = 6; i < 8; ++i) {
        corner(b, i, &xy, &z);
        MTC2(0, xy);
        MTC2(1, z);
        RTPS();
        sxy[i] = MFC2(14);
        sz[i] = MFC2(19);
    }
    const unsigned clut = CLUT_AT(0), tpage = TPAGE(KART_TEX_X, 1);
    for (int f = 0; f < 6; ++f) {
        const unsigned char* q = kQuads[f];
        MTC2(12, sxy[q[0]]);
        MTC2(13, sxy[q[1]]);
        MTC2(14, sxy[q[2]]);
        NCLIP();
        if ((int)MFC2(24) <= 0) continue; /* turned away */
        const unsigned depth = (sz[q[0]] + sz[q[1]] + sz[q[2]] + sz[q[3]]) >> 2;
        unsigned* p = packet(slot_of_depth(depth), 12);
        if (!p) return;
        const unsigned c = kShade[f] + tint;
        p[0] = 0x3C000000 | c;
        p[1] = sxy[q[0]];
        p[2] = UV(0, 0, clut);
        p[3] = c;
        p[4] = sxy[q[1]];
        p[5] = UV(31, 0, tpage);
        p[6] = c + 0x101010;
        p[7] = sxy[q[2]];
        p[8] = UV(0, 31, 0);
        p[9] = c + 0x101010;
        p[10] = sxy[q[3]];
        p[11] = UV(31, 31, 0);
    }
}

/* The race as the player sees it beside the kart: the track's outline and a dot per kart, and
 * the running order as a row of sprites (one texture column per kart). */
NOINLINE static void draw_race(void) {
    for (unsigned w = 0; w < WAYPOINTS; ++w) {
        const unsigned n = (w + 1) % WAYPOINTS;
        unsigned* p = packet(1, 3);
        if (!p) return;
        p[0] = 0x40A0A0A0;
        p[1] = XY(560 + kWay[w][0] / 40, 190 + kWay[w][1] / 40);
        p[2] = XY(560 + kWay[n][0] / 40, 190 + kWay[n][1] / 40);
    }
    for (unsigned i = 0; i < KARTS; ++i) {
        unsigned* p = packet(0, 3);
        if (!p) return;
        p[0] = 0x60000000 | (0x2020F0 + i * 0x1C0010);
        p[1] = XY(558 + (karts[i].x >> 4) / 40, 188 + (karts[i].y >> 4) / 40);
        p[2] = XY(5, 5);
    }
    for (unsigned i = 0; i < KARTS; ++i) {
        unsigned* p = packet(0, 3);
        if (!p) return;
        p[0] = 0x7C808080;
        p[1] = XY(16 + 20 * i, 12);
        p[2] = UV(order[i] * 2, 0, CLUT_AT(0));
    }
    unsigned* p = packet(0, 1);
    if (p) p[0] = 0xE1000000 | 0x200 | TPAGE(KART_TEX_X, 1);
}

NOINLINE static void build_frame(unsigned frame, unsigned buffer) {
    const unsigned y0 = buffer ? 256 : 0;
    cur_ot = ot[buffer];
    cur_pool = pool[buffer];
    used = 0;
    /* Channel 6 links the table's slots from the last to the first. */
    MADR(6) = (unsigned)&cur_ot[OT_SLOTS - 1];
    BCR(6) = OT_SLOTS;
    CHCR(6) = 0x11000002;
    while (CHCR(6) & BUSY) {
    }
    /* The drawing area and offset of the back buffer, then the clear (a fill takes VRAM
     * coordinates). */
    unsigned* p = packet(OT_SLOTS - 1, 5);
    if (!p) return;
    p[0] = 0xE1000000 | 0x200 | TPAGE(KART_TEX_X, 1);
    p[1] = 0xE3000000 | (y0 << 10);
    p[2] = 0xE4000000 | 639 | ((y0 + 239) << 10);
    p[3] = 0xE5000000 | (y0 << 11);
    p[4] = 0xE6000000;
    p = packet(OT_SLOTS - 2, 3);
    if (!p) return;
    p[0] = 0x02000000 | 0x302018;
    p[1] = XY(0, y0);
    p[2] = XY(640, 240);
    gte_view(frame, 20 + (fsin(frame * 3) >> 10));
    draw_turntable();
    /* The chosen kart: the race's leader, tinted by its number. */
    const unsigned chosen = order[0];
    for (int i = 0; i < 7; ++i) draw_box(&kKart[i], chosen * 0x040208);
    draw_race();
}

static void send_frame(unsigned buffer) {
    while (CHCR(2) & BUSY) {
    }
    GP1 = 0x04000002; /* DMA: CPU to GP0 */
    MADR(2) = (unsigned)&ot[buffer][OT_SLOTS - 1];
    BCR(2) = 0;
    CHCR(2) = 0x01000401;
}

/* ---- The karts' texture: 32 x 32 8-bit texels and 16 colours ---- */
static unsigned kart_tex[32 * 32 / 4];
static unsigned clut[8];

static void upload(const unsigned* words, unsigned count, int x, int y, int w, int h) {
    gpu_command(0xA0000000);
    GP0 = XY(x, y);
    GP0 = XY(w, h);
    GP1 = 0x04000002;
    MADR(2) = (unsigned)words;
    BCR(2) = (1u << 16) | count;
    CHCR(2) = 0x01000201;
    while (CHCR(2) & BUSY) {
    }
}

static unsigned rgb15(unsigned r, unsigned g, unsigned b) { return (r & 31) | (g & 31) << 5 | (b & 31) << 10; }

NOINLINE static void make_texture(void) {
    /* A gradient with a band for the number; index 0 (transparent) at the corners. */
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; x += 4) {
            unsigned word = 0;
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned u = x + k;
                unsigned idx = 1 + (u + y) % 13;
                if ((u < 2 || u > 29) && (y < 2 || y > 29)) idx = 0;
                if (y >= 12 && y < 20) idx = 14 + (u >> 2 & 1);
                word |= idx << (8 * k);
            }
            kart_tex[(y * 32 + x) / 4] = word;
        }
    unsigned short* c = (unsigned short*)clut;
    for (unsigned i = 0; i < 16; ++i) c[i] = (unsigned short)(rgb15(28 - i, 4 + i * 2, 6 + i) | (i == 15 ? 0x8000 : 0));
    c[0] = 0;
    upload(kart_tex, sizeof kart_tex / 4, KART_TEX_X, 0, 16, 32);
    upload(clut, sizeof clut / 4, 0, CLUT_Y, 16, 1);
}

static void on_vblank(void) { vblanks = vblanks + 1; }

/* 640 x 240 NTSC 15-bit, showing VRAM (0, 0). */
static void display_640x240(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000003;
    GP1 = 0x06000000 | 0x260 | (0xC60 << 12);
    GP1 = 0x07000000 | 16 | (256 << 10);
    GP1 = 0x05000000;
    GP1 = 0x03000000;
}

int main(void) {
    display_640x240();
    DPCR |= 0x08000800; /* channels 2 and 6 on */
    bios_enter_critical();
    bios_enable_timer_irq(3);
    bios_enable_event(bios_open_event(0xF2000003u, 2, 0x1000, on_vblank));
    bios_exit_critical();
    make_texture();
    race_start();
    unsigned seen = vblanks;
    while (vblanks == seen) {
    }
    seen = vblanks;
    for (unsigned frame = 0;; ++frame) {
        const unsigned buffer = frame & 1;
        const unsigned sum = race_step();
        build_frame(frame, buffer);
        send_frame(buffer);
        /* Vertical sync, then the finished buffer is shown. */
        unsigned spins = 0;
        while (vblanks == seen) ++spins;
        seen = vblanks;
        GP1 = 0x05000000 | (buffer ? 256u << 10 : 0u);
        if (frame % 50 == 0) {
            dp_text("scene game: frame ");
            dp_dec(frame);
            dp_text(" sum ");
            dp_hex(sum, 8);
            dp_text(" idle ");
            dp_dec(spins);
            dp_line();
        }
    }
}
