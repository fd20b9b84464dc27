/* A disc program that keeps the CPU busy the way a game's own code does, for the boot executable
 * compiled ahead of time: every frame it runs rounds of work through many small functions (calls
 * through a table of function pointers, a switch that compiles to a jump table, a recursive tree
 * walk and a recursive sort), turns a cube with the GTE (RTPS per vertex) and draws its faces as
 * flat triangles into the back one of two buffers, then, until the next VBlank (a counter the
 * kernel's event handler raises), runs more of the same work on state of its own, and shows that
 * buffer. The CPU never idles, yet each frame's picture and numbers depend on the frame number
 * only, so an interpreted run and a native run show the same frames as long as the frame's own
 * work fits in a frame. Every 50 frames a line goes to the debug port. `signature` answers a
 * constant that a test changes on the disc. */
#include "debug_port.h"
#include "gpu_port.h"

unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(void));
unsigned bios_enable_event(unsigned event);
unsigned bios_enable_timer_irq(unsigned counter);
void bios_enter_critical(void);
void bios_exit_critical(void);

#define NOINLINE __attribute__((noipa))

enum { ROUNDS = 60, SORTED = 24 };

static volatile unsigned vblanks;
static unsigned state[16];
static unsigned sorted[SORTED];
static unsigned spare[16];  /* the work between frames: never shown */

/* ---- Work: operations reached through pointers, a switch, recursion ---- */
/* Each operation runs over a whole row of words, as a game's code runs over its vertices. */
enum { ROW = 16 };
typedef void (*RowOp)(unsigned* a, unsigned b);
static void op_add(unsigned* a, unsigned b) { for (unsigned i = 0; i < ROW; ++i) a[i] += b + i; }
static void op_xor(unsigned* a, unsigned b) { for (unsigned i = 0; i < ROW; ++i) a[i] ^= (b << 3) + a[(i + 1) % ROW]; }
static void op_mul(unsigned* a, unsigned b) { for (unsigned i = 0; i < ROW; ++i) a[i] = a[i] * (b | 1) + i; }
static void op_rot(unsigned* a, unsigned b) {
    for (unsigned i = 0; i < ROW; ++i) a[i] = (a[i] << ((b + i) & 31)) | (a[i] >> ((32 - b - i) & 31));
}
static void op_sub(unsigned* a, unsigned b) { for (unsigned i = 0; i < ROW; ++i) a[i] -= b * 5 + a[ROW - 1 - i]; }
static void op_div(unsigned* a, unsigned b) { for (unsigned i = 0; i < ROW; ++i) a[i] = a[i] / ((b & 255) + i + 1) + b; }
static void op_mix(unsigned* a, unsigned b) { for (unsigned i = 0; i < ROW; ++i) a[i] = (a[i] ^ 0x9E3779B9u) + (b >> 2) + i; }
static void op_neg(unsigned* a, unsigned b) { for (unsigned i = 0; i < ROW; ++i) a[i] = ~a[i] + (b & 0xFF00FF); }
static const RowOp ops[8] = {op_add, op_xor, op_mul, op_rot, op_sub, op_div, op_mix, op_neg};

NOINLINE static void shape(unsigned kind, unsigned* a) {
    for (unsigned i = 0; i < ROW; ++i) {
        const unsigned v = a[i];
        switch ((kind + i) & 15) {
        case 0: a[i] = v * 3 + 1; break;
        case 1: a[i] = v >> 1; break;
        case 2: a[i] = v ^ (v >> 7); break;
        case 3: a[i] = v + (v << 5); break;
        case 4: a[i] = v - 0x1234567; break;
        case 5: a[i] = (v & 0xFFFF) * (v >> 16); break;
        case 6: a[i] = v | 0x80000001u; break;
        case 7: a[i] = v & ~(v >> 3); break;
        case 8: a[i] = v * v; break;
        case 9: a[i] = (v << 9) ^ (v >> 23); break;
        case 10: a[i] = v + 0x55AA55AAu; break;
        case 11: a[i] = (v >> 4) | (v << 28); break;
        default: a[i] = v ^ kind; break;
        }
    }
}

NOINLINE static unsigned tree(unsigned depth, unsigned seed) {
    if (depth == 0) return seed * 2654435761u;
    return tree(depth - 1, seed * 3 + 1) ^ (tree(depth - 1, seed + 7) >> 1);
}

NOINLINE static void quicksort(unsigned* a, int lo, int hi) {
    if (lo >= hi) return;
    const unsigned pivot = a[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
        while (a[i] < pivot) ++i;
        while (a[j] > pivot) --j;
        if (i <= j) {
            const unsigned t = a[i];
            a[i] = a[j];
            a[j] = t;
            ++i;
            --j;
        }
    }
    quicksort(a, lo, j);
    quicksort(a, i, hi);
}

NOINLINE static unsigned signature(void) { return 0x1234u; }

/* `rounds` rounds of work on the row `st`, from `acc`. */
NOINLINE static unsigned rounds_of(unsigned* st, unsigned acc, unsigned rounds, unsigned salt) {
    for (unsigned r = 0; r < rounds; ++r) {
        ops[(acc ^ r) & 7](st, acc);
        shape(acc >> 3, st);
        for (unsigned i = 0; i < ROW; ++i) acc = acc * 31 + st[i];
        if ((r & 15) == 0) acc += tree(4, acc ^ salt);
    }
    return acc;
}

NOINLINE static unsigned work(unsigned frame) {
    unsigned acc = rounds_of(state, frame * 0x01000193u + 1, ROUNDS, frame);
    for (int k = 0; k < SORTED; ++k) sorted[k] = acc ^ ((unsigned)k + frame) * 0x45D9F3Bu;
    quicksort(sorted, 0, SORTED - 1);
    for (int k = 0; k < SORTED; ++k) acc = acc * 31 + sorted[k];
    return acc;
}

/* ---- The GTE: a cube turned about y, projected vertex by vertex ---- */
/* sin of k * 2 pi / 64 in 4.12 fixed point, k = 0..16 (the rest by symmetry). */
static const short kSin[17] = {0, 402, 799, 1189, 1567, 1931, 2276, 2598, 2896, 3166, 3406, 3612, 3784, 3920, 4017, 4076, 4096};
static int fsin(unsigned k) {
    k &= 63;
    if (k < 16) return kSin[k];
    if (k < 32) return kSin[32 - k];
    if (k < 48) return -kSin[k - 32];
    return -kSin[64 - k];
}
static int fcos(unsigned k) { return fsin(k + 16); }

NOINLINE static void gte_setup(unsigned angle) {
    const int c = fcos(angle), s = fsin(angle);
    /* Rotation about y: [c 0 s; 0 1 0; -s 0 c], 600 along z, screen distance 300, centre (160, 120). */
    const unsigned r11r12 = (unsigned)c & 0xFFFF, r13r21 = (unsigned)s & 0xFFFF, r22r23 = 0x1000;
    const unsigned r31r32 = (unsigned)(-s) & 0xFFFF, r33 = (unsigned)c & 0xFFFF;
    __asm__ volatile("ctc2 %0, $0\n\tctc2 %1, $1\n\tctc2 %2, $2\n\tctc2 %3, $3\n\tctc2 %4, $4"
                     :
                     : "r"(r11r12), "r"(r13r21), "r"(r22r23), "r"(r31r32), "r"(r33));
    __asm__ volatile("ctc2 $zero, $5\n\tctc2 $zero, $6\n\tctc2 %0, $7\n\tctc2 %1, $24\n\tctc2 %2, $25\n\tctc2 %3, $26"
                     :
                     : "r"(600), "r"(160 << 16), "r"(120 << 16), "r"(300));
}

NOINLINE static unsigned gte_project(int x, int y, int z) {
    const unsigned xy = ((unsigned)x & 0xFFFF) | ((unsigned)y << 16);
    unsigned sxy;
    __asm__ volatile("mtc2 %1, $0\n\tmtc2 %2, $1\n\tnop\n\tnop\n\tcop2 0x0180001\n\tmfc2 %0, $14\n\tnop"
                     : "=r"(sxy)
                     : "r"(xy), "r"(z));
    return sxy;
}

static const signed char kCube[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
static const unsigned char kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                                            {3, 2, 6}, {3, 6, 7}, {1, 5, 6}, {1, 6, 2}, {0, 3, 7}, {0, 7, 4}};

/* ---- The GPU: two buffers at VRAM lines 0 and 256 ---- */
static void draw_frame(unsigned frame, unsigned sum) {
    const unsigned y0 = (frame & 1) ? 256 : 0;
    gpu_command(0xE3000000 | (y0 << 10));
    gpu_command(0xE4000000 | 319 | ((y0 + 239) << 10));
    gpu_command(0xE5000000 | (y0 << 11));
    gpu_fill(0x200000 | ((frame * 3) & 0x3F), 96, (int)y0 + 72, 128, 96);
    unsigned sxy[8];
    gte_setup(frame);
    for (int v = 0; v < 8; ++v) sxy[v] = gte_project(kCube[v][0] * 40, kCube[v][1] * 40, kCube[v][2] * 40);
    for (int f = 0; f < 12; ++f) {
        const unsigned colour = (sum >> (f & 7)) & 0xFFFFFF;
        gpu_command(0x20000000 | colour);
        GP0 = sxy[kFaces[f][0]];
        GP0 = sxy[kFaces[f][1]];
        GP0 = sxy[kFaces[f][2]];
    }
}

static void on_vblank(void) { vblanks = vblanks + 1; }

int main(void) {
    gpu_display_320x240();
    bios_enter_critical();
    bios_enable_timer_irq(3);
    bios_enable_event(bios_open_event(0xF2000003u, 2, 0x1000, on_vblank));
    bios_exit_critical();
    dp_text("native game: signature ");
    dp_hex(signature(), 8);
    dp_text("\n");
    unsigned seen = vblanks, late = 0;
    while (vblanks == seen) {
    }
    seen = vblanks;
    for (unsigned frame = 0;; ++frame) {
        const unsigned sum = work(frame);
        draw_frame(frame, sum);
        if (frame % 50 == 0) {
            dp_text("native game: frame ");
            dp_dec(frame);
            dp_text(" sum ");
            dp_hex(sum, 8);
            dp_text(late ? " late\n" : "\n");
        }
        unsigned idle = frame;
        while (vblanks == seen) idle = rounds_of(spare, idle, 2, idle);
        late += vblanks - seen > 1;
        seen = vblanks;
        GP1 = 0x05000000 | ((frame & 1) ? 256u << 10 : 0u);
    }
}
