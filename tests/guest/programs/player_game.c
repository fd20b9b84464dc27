/* A small racing game for the player's road to native code (tests/player_native): every frame it
 * moves six karts round an oval track (fixed-point steering towards the next of its waypoints, a
 * little speed from a per-kart table, a lap counter when a kart passes the first one), orders them
 * by race position with an insertion sort, and draws the frame into the back one of two buffers:
 * the grass, the track as flat quadrilaterals whose grey steps with the frame, each kart as a
 * rectangle in its colour,
 * and one bar per kart along the top that grows with its laps. It waits for the next VBlank (a
 * counter the kernel's event handler raises) and shows that buffer. The picture of a frame depends
 * on the frame's number only, so an interpreted run and a native one show the same frames. Every
 * 100 frames a line goes to the debug port with the leader, its lap and a checksum of the karts. */
#include "debug_port.h"
#include "gpu_port.h"

unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(void));
unsigned bios_enable_event(unsigned event);
unsigned bios_enable_timer_irq(unsigned counter);
void bios_enter_critical(void);
void bios_exit_critical(void);

#define NOINLINE __attribute__((noipa))

/* Another disc of the same game (a build of its own) may race fewer karts. */
#ifndef PLAYER_GAME_KARTS
#define PLAYER_GAME_KARTS 6
#endif
enum { KARTS = PLAYER_GAME_KARTS, WAYPOINTS = 8, FIX = 8 };

struct Kart {
    int x, y;         /* position, FIX fractional bits */
    int next;         /* waypoint it drives to */
    int laps;
    int progress;     /* waypoints passed in all */
    unsigned colour;
};

static volatile unsigned vblanks;
static struct Kart karts[KARTS];
static int order[KARTS];

/* The oval's waypoints, clockwise from the start line. */
static const short kWay[WAYPOINTS][2] = {{160, 40}, {250, 50}, {290, 120}, {250, 190},
                                         {160, 200}, {70, 190}, {30, 120}, {70, 50}};
static const unsigned char kSpeed[6] = {5, 6, 4, 7, 5, 6};
static const unsigned kColour[6] = {0x0000E0, 0x00E000, 0xE00000, 0x00E0E0, 0xE000E0, 0xE0E000};

NOINLINE static int step_towards(int from, int to, int step) {
    if (from < to) return from + step < to ? from + step : to;
    return from - step > to ? from - step : to;
}

/* One frame of a kart's driving: towards its waypoint, faster on the straights (odd frames of its
 * own rhythm); the waypoint reached, on to the next, a lap at the start line. */
NOINLINE static void drive(struct Kart* k, int index, unsigned frame) {
    const int tx = kWay[k->next][0] << FIX, ty = kWay[k->next][1] << FIX;
    int speed = kSpeed[index] << (FIX - 2);
    switch ((frame + (unsigned)index * 3) & 7) {
    case 0: speed += 1 << (FIX - 2); break;
    case 3: speed -= 1 << (FIX - 3); break;
    case 5: speed += index << (FIX - 4); break;
    default: break;
    }
    k->x = step_towards(k->x, tx, speed);
    k->y = step_towards(k->y, ty, speed);
    if (k->x == tx && k->y == ty) {
        k->next = (k->next + 1) % WAYPOINTS;
        k->progress += 1;
        if (k->next == 1) k->laps += 1;
    }
}

NOINLINE static void rank(void) {
    for (int i = 0; i < KARTS; ++i) order[i] = i;
    for (int i = 1; i < KARTS; ++i) {
        const int kart = order[i];
        int j = i - 1;
        while (j >= 0 && karts[order[j]].progress < karts[kart].progress) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = kart;
    }
}

NOINLINE static unsigned checksum(void) {
    unsigned sum = 0x811C9DC5u;
    for (int i = 0; i < KARTS; ++i) {
        const struct Kart* k = &karts[order[i]];
        sum = (sum ^ (unsigned)k->x) * 16777619u;
        sum = (sum ^ (unsigned)k->y) * 16777619u;
        sum = (sum ^ (unsigned)k->progress) * 16777619u;
    }
    return sum;
}

/* ---- The GPU: two buffers at VRAM lines 0 and 256 ---- */
static void quad(unsigned colour, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
    gpu_command(0x28000000 | colour);
    GP0 = gpu_xy((unsigned)x0, (unsigned)y0);
    GP0 = gpu_xy((unsigned)x1, (unsigned)y1);
    GP0 = gpu_xy((unsigned)x2, (unsigned)y2);
    GP0 = gpu_xy((unsigned)x3, (unsigned)y3);
}

static void rect(unsigned colour, int x, int y, int w, int h) {
    gpu_command(0x60000000 | colour);
    GP0 = gpu_xy((unsigned)x, (unsigned)y);
    GP0 = gpu_xy((unsigned)w, (unsigned)h);
}

NOINLINE static void draw_frame(unsigned frame) {
    const int y0 = (frame & 1) ? 256 : 0;
    gpu_command(0xE3000000 | ((unsigned)y0 << 10));
    gpu_command(0xE4000000 | 319 | ((unsigned)(y0 + 239) << 10));
    gpu_command(0xE5000000 | ((unsigned)y0 << 11));
    gpu_fill(0x106010, 0, y0, 320, 240);
    /* The track: a band of quadrilaterals between the waypoints, its colour stepping with the frame. */
    for (int w = 0; w < WAYPOINTS; ++w) {
        const int a = w, b = (w + 1) % WAYPOINTS;
        const unsigned grey = 0x404040 + (((frame >> 3) + (unsigned)w) & 7) * 0x040404;
        quad(grey, kWay[a][0] - 12, kWay[a][1] - 12, kWay[b][0] - 12, kWay[b][1] - 12, kWay[a][0] + 12,
             kWay[a][1] + 12, kWay[b][0] + 12, kWay[b][1] + 12);
    }
    for (int i = 0; i < KARTS; ++i) {
        const struct Kart* k = &karts[i];
        rect(k->colour, (k->x >> FIX) - 5, (k->y >> FIX) - 3, 10, 6);
    }
    for (int p = 0; p < KARTS; ++p) {
        const struct Kart* k = &karts[order[p]];
        rect(k->colour, 8 + p * 52, 4, 8 + 8 * (k->laps & 3), 4);
    }
}

static void on_vblank(void) { vblanks = vblanks + 1; }

int main(void) {
    gpu_display_320x240();
    bios_enter_critical();
    bios_enable_timer_irq(3);
    bios_enable_event(bios_open_event(0xF2000003u, 2, 0x1000, on_vblank));
    bios_exit_critical();
    for (int i = 0; i < KARTS; ++i) {
        karts[i].x = (kWay[0][0] - 20 * i) << FIX;
        karts[i].y = (kWay[0][1] + 6 * (i & 1)) << FIX;
        karts[i].next = 1;
        karts[i].colour = kColour[i];
    }
    dp_text("player game: on the grid\n");
    unsigned seen = vblanks;
    while (vblanks == seen) {
    }
    seen = vblanks;
    for (unsigned frame = 0;; ++frame) {
        for (int i = 0; i < KARTS; ++i) drive(&karts[i], i, frame);
        rank();
        draw_frame(frame);
        if (frame % 100 == 0) {
            dp_text("player game: frame ");
            dp_dec(frame);
            dp_text(" leader ");
            dp_dec((unsigned)order[0]);
            dp_text(" lap ");
            dp_dec((unsigned)karts[order[0]].laps);
            dp_text(" sum ");
            dp_hex(checksum(), 8);
            dp_text("\n");
        }
        while (vblanks == seen) {
        }
        seen = vblanks;
        GP1 = 0x05000000 | ((frame & 1) ? 256u << 10 : 0u);
    }
}
