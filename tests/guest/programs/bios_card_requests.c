/* The kernel's memory-card engine as the card file code uses it, on the built-in BIOS after its
 * boot set-up: main(0) sets up and starts the pad and card service (pads off); main(1) writes the
 * sector at 0x80007C00 to frame 0x123 of port 0's card (new-card checks skipped, as after a
 * card change) and reads it back into 0x80007D00, each request followed by the ROM's failure-code
 * wait; main(2) reads frame 7 only. Results at 0x80007E00: +0 the write request's result, +4 its
 * wait's code, +8 the read request's result, +12 its wait's code, +16 port 0's status byte. */
unsigned bios_card_setup(unsigned pad_polling);
unsigned bios_card_start(void);
unsigned bios_card_write(unsigned device, unsigned sector, volatile unsigned char* buffer);
unsigned bios_card_read(unsigned device, unsigned sector, volatile unsigned char* buffer);
unsigned bios_card_skip_flag_checks(void);
unsigned bios_card_status(unsigned port);

#define OUT ((volatile unsigned*)0x80007E00)
#define SECTOR_OUT ((volatile unsigned char*)0x80007C00)
#define SECTOR_IN ((volatile unsigned char*)0x80007D00)

/* The ROM's wait: 0 when the request finished, else the failure word's number. */
static unsigned wait_code(void) { return ((unsigned (*)(void))0xBFC0767C)(); }

int main(unsigned phase) {
    if (phase == 0) {
        bios_card_setup(0);
        return (int)bios_card_start();
    }
    if (phase == 1) {
        bios_card_skip_flag_checks();
        OUT[0] = bios_card_write(0x00, 0x123, SECTOR_OUT);
        OUT[1] = wait_code();
        OUT[2] = bios_card_read(0x00, 0x123, SECTOR_IN);
        OUT[3] = wait_code();
    } else {
        OUT[2] = bios_card_read(0x00, 7, SECTOR_IN);
        OUT[3] = wait_code();
    }
    OUT[4] = bios_card_status(0);
    return 0;
}
