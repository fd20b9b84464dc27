# BIOS calls for guest programs that run on the built-in BIOS: each routine is a C function that
# jumps to a service vector with the service number in t1 and leaves ra as the caller gave it, so
# the service returns straight to the C caller. The critical section is system call 1 (interrupts
# off) and 2 (interrupts on).
    .set noreorder
    .set noat
    .text

#define SERVICE(name, vector, n)    \
    .globl name;                    \
    .type name, @function;          \
name:                               \
    addiu   $t2, $zero, vector;     \
    jr      $t2;                    \
    addiu   $t1, $zero, n;          \
    .size name, . - name

SERVICE(bios_open, 0xA0, 0x00)
SERVICE(bios_read, 0xA0, 0x02)
SERVICE(bios_close, 0xA0, 0x04)
SERVICE(bios_flush_cache, 0xA0, 0x44)
SERVICE(bios_bu_init, 0xA0, 0x55)
SERVICE(bios_printf, 0xA0, 0x3F)
SERVICE(bios_init_timer, 0xB0, 0x02)
SERVICE(bios_enable_timer_irq, 0xB0, 0x04)
SERVICE(bios_disable_timer_irq, 0xB0, 0x05)
SERVICE(bios_open_event, 0xB0, 0x08)
SERVICE(bios_close_event, 0xB0, 0x09)
SERVICE(bios_test_event, 0xB0, 0x0B)
SERVICE(bios_enable_event, 0xB0, 0x0C)
SERVICE(bios_disable_event, 0xB0, 0x0D)
SERVICE(bios_firstfile, 0xB0, 0x42)
SERVICE(bios_nextfile, 0xB0, 0x43)
SERVICE(bios_pad_init, 0xB0, 0x12)
SERVICE(bios_pad_start, 0xB0, 0x13)
SERVICE(bios_pad_typed_start, 0xB0, 0x15)
SERVICE(bios_pad_stop, 0xB0, 0x14)
SERVICE(bios_card_setup, 0xB0, 0x4A)
SERVICE(bios_card_start, 0xB0, 0x4B)
SERVICE(bios_card_probe, 0xB0, 0x4D)
SERVICE(bios_card_write, 0xB0, 0x4E)
SERVICE(bios_card_read, 0xB0, 0x4F)
SERVICE(bios_card_skip_flag_checks, 0xB0, 0x50)
SERVICE(bios_card_status, 0xB0, 0x5C)

    .globl bios_enter_critical
    .type bios_enter_critical, @function
bios_enter_critical:
    addiu   $a0, $zero, 1
    syscall
    jr      $ra
    nop
    .size bios_enter_critical, . - bios_enter_critical

    .globl bios_exit_critical
    .type bios_exit_critical, @function
bios_exit_critical:
    addiu   $a0, $zero, 2
    syscall
    jr      $ra
    nop
    .size bios_exit_critical, . - bios_exit_critical
