/* The netplay test disc's program: both pads read every VBlank through the BIOS's pad buffers
 * (B0h:12h, B0h:13h) and folded into a RAM state; a frame drawn from that state; SPU voice 0
 * looping a tone retuned from the state and root counter 2 running free, read into the state too;
 * every 60 frames "net pads frame N state XXXXXXXX" on the BIOS's TTY. Two machines that saw the
 * same pads on the same frames print the same lines. It never returns. */
#include "gpu_port.h"
#include "pad_vblank.h"
#include "spu_square_wave.h"

#define REG16(a) (*(volatile unsigned short*)(a))
#define SPU(offset) REG16(0x1F801C00 + (offset))
#define COUNTER_VALUE(n) (*(volatile unsigned int*)(0x1F801100 + 0x10 * (n)))
#define COUNTER_MODE(n) (*(volatile unsigned int*)(0x1F801104 + 0x10 * (n)))

unsigned bios_pad_init(volatile unsigned char* buf0, unsigned size0, volatile unsigned char* buf1, unsigned size1);
unsigned bios_pad_start(void);

static volatile unsigned char s_port0[34], s_port1[34];
static unsigned s_state = 0x811C9DC5u;
enum { SOUND_ADDR = 0x1000 };

static void fold(unsigned v) {
    for (int i = 0; i < 4; ++i) s_state = (s_state ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
}

int main(void) {
    gpu_display_320x240();
    COUNTER_MODE(2) = 0x0200; /* free running on an eighth of the CPU clock */
    SPU(0x1AA) = 0x8000;
    SPU(0x180) = 0x3FFF;
    SPU(0x182) = 0x3FFF;
    SPU(0x1A6) = SOUND_ADDR / 8;
    spu_upload_square_block(0x04);
    spu_upload_square_block(0x03);
    SPU(0x0) = 0x2000;
    SPU(0x2) = 0x2000;
    SPU(0x4) = 0x1000;
    SPU(0x6) = SOUND_ADDR / 8;
    SPU(0x8) = 0x000F;
    SPU(0xA) = 0x1FC0;
    SPU(0x188) = 1;

    const unsigned vblank = pad_vblank_open();
    bios_pad_init(s_port0, sizeof s_port0, s_port1, sizeof s_port1);
    bios_pad_start();
    for (unsigned frame = 0;; ++frame) {
        if (!pad_vblank_wait(vblank)) bios_printf("net pads no vblank\n");
        const unsigned p0 = s_port0[2] | (unsigned)s_port0[3] << 8, p1 = s_port1[2] | (unsigned)s_port1[3] << 8;
        fold(frame);
        fold(p0);
        fold(p1 << 1);
        fold(COUNTER_VALUE(2));
        SPU(0x4) = (unsigned short)(0x0800 + (s_state & 0x7FF));
        gpu_fill(s_state & 0xFFFFFF, 0, 0, 320, 240);
        gpu_fill(~s_state & 0xFFFFFF, (int)((p0 & 0xF0) + 16), (int)((p1 & 0x70) + 16), 64, 64);
        if (frame % 60 == 59) bios_printf("net pads frame %u state %08x\n", frame, s_state);
    }
}
