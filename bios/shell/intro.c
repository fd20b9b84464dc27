/* The BIOS intro: a flat-shaded cube drawn straight through the GPU's command port while the
   shell's CD-ROM driver looks at the disc and the music plays. In the first second one face turns
   and shrinks into place, then the whole cube spins in perspective with an outline pulse every five
   seconds; seven animation tracks ease the colours and speeds between scenes. Once the driver has
   found the boot file the intro fades out over four seconds and returns 0 to the boot code.
   Every variable is a fixed word of the shell's cleared area (0x80044DA4 on), every table shell
   data; the program keeps only its matrices and scratch lists on its stack. */
#include <stdint.h>

/* The program's own words (plain: calls may change them, nothing else does) and the ports. */
#define W(a) (*(int32_t *)(a))
#define B8(a) (*(uint8_t *)(a))
#define PORT(a) (*(volatile int32_t *)(a))

/* The intro's record. */
#define REPORT_DONE 0x80044DA4
#define FAILURE_SHOWN 0x80044DA8
#define EXIT_FRAMES 0x80044DAC
#define EXIT_ARMED 0x80044DB0
#define ANGLE_1 0x80044DB4
#define ANGLE_0 0x80044DB8
#define ACCEL_2 0x80044DBC
#define ACCEL_1 0x80044DC0
#define ACCEL_0 0x80044DC4
#define COLOUR_A 0x80044DC8
#define COLOUR_B 0x80044DCC
#define COLOUR_C 0x80044DD0
#define TRACK_STEP 0x80044DD4
#define RATE 0x80044DD8
#define SPIN 0x80044DDC
#define FRAME 0x80044DE0
#define PULSE_FRAME 0x80044DE4
#define PULSE_POINTS 0x80044DE8
#define FACE_VALUES 0x80044DEC
#define HULL_SET 0x80044E04
#define HULL_OUT 0x80044E44
/* Shell data. */
#define TEXT_HELLO 0x80043504
#define TEXT_FAILURE 0x8004352C
#define TEXT_FOUND 0x80043588
#define NORMALS 0x80043624
#define FACES 0x8004366C
#define CORNERS 0x800436CC
#define TRACKS 0x80043C74
#define CUBE_SCALE 0x80043D1C
#define ANGLE_2 0x80043D20
#define SPEED_2 0x80043D24
#define SPEED_1 0x80043D28
#define SPEED_0 0x80043D2C
#define REGION 0xBFC7FF52
#define GP0 0x1F801810
#define GP1 0x1F801814
#define DEBUG_WORD 0x1F802084
#define IDLE 0x80031DAC

#define ONE 0x01000000
/* The program is one guest routine: its pieces are written as functions but placed inline. */
#define INLINE inline __attribute__((always_inline))

void sh_puts(const char *text);
void sh_cos_table(void);
void sh_scene(int scene);
void sh_gpu_setup(int pal);
void sh_gpu_wait(void);
void sh_gpu_clear(int flip, uint32_t colour);
void sh_frame_wait(int method, uint32_t idle);
void sh_vertex(const int32_t *point);
void sh_rotation(int32_t *m, int32_t angle, int axis);
void sh_mat_mul(int32_t *a, const int32_t *b, int32_t *out);
void sh_mat_scale(int32_t *m, int32_t factor);
void sh_mat_vec(const int32_t *m, const int32_t *v, int32_t *out);
int32_t sh_depth(const int32_t *m, const int32_t *v);
int32_t sh_div(int32_t a, int32_t b);
void sh_blend(volatile void *out, int r0, int g0, int b0, int r1, int g1, int b1, int t);
int sh_hull(volatile void *set, int count);
void sh_cd_start(void);
void sh_cd_step(uint32_t delay);
int sh_cd_failed(void);
int sh_cd_found(void);
int sh_cd_stuck(void);
void sh_music_start(void);
void sh_music_stop(void);
void sh_music_to_chorus(void);
void sh_music_to_chorus_once(void);
void sh_music_to_outro(void);
void sh_music_to_alarm(void);

/* The divider with no zero check: the intro's divisors are its frame rate and multiples of it. */
#define UDIV(a, b) ({ uint32_t q_; __asm__ volatile("divu $zero, %1, %2\n\tmflo %0" : "=r"(q_) : "r"(a), "r"(b) : "hi", "lo"); q_; })
#define UREM(a, b) ({ uint32_t r_; __asm__ volatile("divu $zero, %1, %2\n\tmfhi %0" : "=r"(r_) : "r"(a), "r"(b) : "hi", "lo"); r_; })
/* Bits 24..55 of the signed 64-bit product. */
#define Q24(a, b) ((int32_t)(uint32_t)((uint64_t)((int64_t)(int32_t)(a) * (int64_t)(int32_t)(b)) >> 24))

#define SYSCALL(n) ({                                                                          \
    register int32_t a0_ __asm__("$4") = (n);                                                  \
    register int32_t v0_ __asm__("$2");                                                        \
    __asm__ volatile("syscall" : "=r"(v0_) : "r"(a0_)                                          \
                     : "memory", "$3", "$5", "$6", "$7", "$8", "$9", "$10", "$11", "$12", "$13",  \
                       "$14", "$15", "$24", "$25", "$31", "hi", "lo");                         \
    v0_; })

#define COLOUR_ARGS(c) B8(c), B8((c) + 1), B8((c) + 2)

static INLINE void gpu_command(uint32_t word) {
    sh_gpu_wait();
    PORT(GP0) = (int32_t)word;
}

static INLINE uint32_t colour_word(const uint8_t *c) { return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16; }

/* Each running track writes its value for the current progress, then moves on. */
static INLINE void advance_tracks(void) {
    for (uint32_t t = TRACKS; t < TRACKS + 7 * 24; t += 24) {
        int32_t step = W(t + 16);
        if (step == 0) continue;
        int32_t p = W(t + 12);
        if (p >= ONE) {
            step = 0;
            W(t + 16) = 0;
        }
        int32_t kind = W(t + 20), start = W(t), end = W(t + 4);
        uint32_t target = (uint32_t)W(t + 8);
        if (kind == 0 || kind == 1) {
            int32_t f = p >> 16;
            W(target) = (start * (256 - f) + end * f) >> 8;
        } else if (kind == 2) {
            W(target) = Q24(ONE - p, start) + Q24(p, end);
        } else if (kind == 3) {
            sh_blend((volatile void *)target, COLOUR_ARGS(t), COLOUR_ARGS(t + 4), p >> 16);
        }
        int32_t next = p + step;
        W(t + 12) = next >= ONE + 1 ? ONE : next;
    }
}

/* The angle that speed k turns: axis 2's in the shell data, axes 1 and 0 beside the accelerations. */
#define ANGLE_OF(k) ((k) ? EXIT_ARMED + 4 * (k) : ANGLE_2)
static INLINE void wrap_angle(uint32_t a, int upper) {
    int32_t v = W(a), w = v;
    if (upper) {
        while (w >= ONE) w -= ONE;
    } else {
        while (w < 0) w += ONE;
    }
    if (w != v) W(a) = w;
}

/* The first second: one face turning from 2048 units back by three quarters of a turn and easing
   from 1.58 times its size to 1.0. */
static INLINE void first_second_matrix(int32_t *m, uint32_t n, uint32_t rate) {
    int32_t p = (int32_t)UDIV(n << 24, rate);
    int32_t scale = p + Q24(ONE - p, 0x01947AE1);
    int32_t angle = 2048 - (int32_t)((3 * UDIV(n << 8, rate)) & 0xFFFFFF);
    sh_rotation(m, angle, 2);
    sh_mat_scale(m, scale);
}

/* The spin: M = scale R1.R0.R2, then every angle gains its speed and every speed its
   acceleration. */
static INLINE void spin_matrix(int32_t *m) {
    int32_t n[9];
    sh_rotation(m, W(ANGLE_2) >> 13, 2);
    sh_rotation(n, W(ANGLE_0) >> 13, 0);
    sh_mat_mul(m, n, m);
    sh_rotation(n, W(ANGLE_1) >> 13, 1);
    sh_mat_mul(m, n, m);
    sh_mat_scale(m, W(CUBE_SCALE));
    /* Speeds k = 0, 1, 2 at SPEED_2 + 4k and ACCEL_2 + 4k belong to the axes 2, 1, 0. */
    for (uint32_t k = 0; k < 3; ++k) {
        W(ANGLE_OF(k)) += W(SPEED_2 + 4 * k);
        W(SPEED_2 + 4 * k) += W(ACCEL_2 + 4 * k);
    }
    for (int upper = 1; upper >= 0; --upper)
        for (int k = 2; k >= 0; --k) wrap_angle(ANGLE_OF(k), upper);
}

/* The eight corners to the hull set's input half (in perspective while spinning), and the six
   face values. */
static INLINE void project(const int32_t *m, int spin) {
    for (int i = 0; i < 8; ++i) {
        int32_t v[3];
        sh_mat_vec(m, (const int32_t *)(CORNERS + 12 * i), v);
        int32_t x = v[0], y = v[1];
        if (spin) {
            int32_t w = sh_div(0x0C000000, 0x0D000000 - v[2]);
            x = Q24(w, v[0]);
            y = Q24(w, v[1]);
        }
        W(HULL_SET + 8 * i) = x;
        W(HULL_SET + 8 * i + 4) = y;
    }
    for (int k = 0; k < 6; ++k)
        W(FACE_VALUES + 4 * k) = spin ? sh_depth(m, (const int32_t *)(NORMALS + 12 * k)) : (k == 0 ? ONE : -ONE);
}

/* The outline around the corners swells by three quarters and fades from the lit face colour
   into the background over 41 frames. The fade's weight stops at 256: at 50 frames a second it
   would run on to 307 and overflow the colour. */
static INLINE void outline_pulse(uint32_t rate) {
    uint32_t n = (uint32_t)W(PULSE_FRAME);
    W(PULSE_FRAME) = (int32_t)(n + 1);
    uint32_t f = UDIV((3 * n) << 8, 2 * rate);
    if (f > 256) f = 256;
    uint8_t colour[4];
    sh_blend(colour, COLOUR_ARGS(COLOUR_B), COLOUR_ARGS(COLOUR_C), (int)f);
    gpu_command(0x48000000 | colour_word(colour));
    int32_t p = (int32_t)UDIV((3 * n) << 24, 2 * rate);
    int32_t s = (ONE - p) + Q24(p, 0x01C00000);
    int32_t q[8][2];
    int c = W(PULSE_POINTS);
    for (int j = 0; j < c; ++j) {
        q[j][0] = Q24(s, W(HULL_OUT + 8 * j));
        q[j][1] = Q24(s, W(HULL_OUT + 8 * j + 4));
        sh_vertex(q[j]);
    }
    sh_vertex(q[0]);
    PORT(GP0) = 0x50005000;
    if (n >= 40) W(PULSE_POINTS) = 0;
}

/* The faces that look at the viewer, the most squarely facing drawn last, shaded from colour A
   to colour B. */
static INLINE void draw_faces(void) {
    int order[6], count = 0;
    for (int k = 0; k < 6; ++k)
        if (W(FACE_VALUES + 4 * k) > 0) order[count++] = k;
    for (int i = 0; i + 1 < count; ++i)
        for (int j = 0; j + 1 < count - i; ++j)
            if (W(FACE_VALUES + 4 * order[j + 1]) < W(FACE_VALUES + 4 * order[j])) {
                int t = order[j];
                order[j] = order[j + 1];
                order[j + 1] = t;
            }
    for (int i = 0; i < count; ++i) {
        int k = order[i];
        uint8_t colour[4];
        sh_blend(colour, COLOUR_ARGS(COLOUR_A), COLOUR_ARGS(COLOUR_B), W(FACE_VALUES + 4 * k) >> 16);
        gpu_command(0x28000000 | colour_word(colour));
        /* Corners 0, 1, 3, 2: the GPU's strip order for a face listed around. */
        for (int j = 0; j < 4; ++j)
            sh_vertex((const int32_t *)(HULL_SET + 8 * W(FACES + 16 * k + 4 * (j ^ (j >> 1)))));
    }
}

static INLINE void recovery(void) {
    if (W(FAILURE_SHOWN)) {
        W(FAILURE_SHOWN) = 0;
        sh_music_to_chorus_once();
        sh_scene(0);
    }
}

static INLINE void found(int fail) {
    if (!W(REPORT_DONE)) {
        W(REPORT_DONE) = 1;
        if (!sh_cd_stuck()) {
            sh_puts((const char *)TEXT_FOUND);
            W(EXIT_ARMED) = 1;
        }
    } else if (!fail) {
        recovery();
    }
}

/* What the disc check's outcome shows: the failure scene on the first failure report, the way
   back when it clears, the exit once the boot file is there. */
static INLINE void follow_disc(uint32_t rate) {
    sh_cd_step(rate);
    int fail = sh_cd_failed();
    int is_found = sh_cd_found();
    if (fail && !W(FAILURE_SHOWN)) {
        W(FAILURE_SHOWN) = 1;
        sh_music_to_alarm();
        sh_scene(2);
        PORT(DEBUG_WORD) = (int32_t)TEXT_FAILURE;
    } else if (is_found) {
        found(fail);
    } else if (!fail) {
        recovery();
    }
}

/* Counts the closing four seconds once the exit is armed and the cube spins; true at the end. */
static INLINE int exit_countdown(uint32_t rate) {
    if (!W(EXIT_ARMED) || !W(SPIN)) return 0;
    uint32_t n = (uint32_t)W(EXIT_FRAMES);
    W(EXIT_FRAMES) = (int32_t)(n + 1);
    if (n == 0) {
        sh_scene(1);
        W(ACCEL_2) = 2503;
        W(ACCEL_1) = 2503;
        W(ACCEL_0) = 2503;
    } else if (n == rate) {
        sh_music_to_outro();
        sh_scene(3);
    } else if (n == 2 * rate) {
        sh_scene(4);
    } else if (n == 4 * rate) {
        sh_music_stop();
        return 1;
    }
    return 0;
}

/* Built for size: the program has to fit its fixed slot. */
__attribute__((optimize("Os"))) int sh_intro(int argc, char **argv) {
    (void)argc;
    (void)argv;
    sh_puts((const char *)TEXT_HELLO);
    int32_t critical = SYSCALL(1);
    int pal = *(volatile int8_t *)REGION == 0x45;
    uint32_t rate = pal ? 50 : 60;
    W(RATE) = (int32_t)rate;
    sh_cos_table();
    W(TRACK_STEP) = (int32_t)UDIV(0x04000000u, rate);
    *(volatile uint16_t *)COLOUR_A = 0;
    B8(COLOUR_A + 2) = 0;
    W(COLOUR_B) = W(COLOUR_A);
    W(COLOUR_C) = W(COLOUR_A);
    sh_scene(0);
    sh_gpu_setup(pal);
    sh_music_start();
    sh_cd_start();
    PORT(GP1) = 0x03000000;

    int32_t m[9];
    for (;;) {
        if (exit_countdown(rate)) break;
        advance_tracks();
        uint32_t f = (uint32_t)W(FRAME);
        W(FRAME) = (int32_t)(f + 1);
        if (f == rate) W(SPIN) = 1;
        if (UREM(4 * rate + f, 5 * rate) == 1) {
            W(PULSE_FRAME) = 0;
            W(PULSE_POINTS) = sh_hull((volatile void *)HULL_SET, 8);
            sh_music_to_chorus();
        }
        int spin = W(SPIN);
        if (spin)
            spin_matrix(m);
        else
            first_second_matrix(m, f, rate);
        project(m, spin);
        follow_disc(rate);
        sh_frame_wait(1, IDLE);
        sh_gpu_clear(0, (uint32_t)W(COLOUR_C));
        if (W(PULSE_POINTS)) outline_pulse(rate);
        draw_faces();
    }
    if (critical == 0) SYSCALL(2);
    return 0;
}
