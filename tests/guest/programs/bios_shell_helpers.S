# Guest routines the BIOS shell tests run the shell's routines from (the shell's entries are fixed
# RAM addresses): a loop that starts and steps the shell's CD-ROM driver, and one that steps the
# music player.
    .set noreorder
    .set noat
    .text

#define CD_START 0x80030D18
#define CD_STEP 0x80030DB0
#define CD_STATE 0x80043D8C
#define CD_DELAY 0x80044594
#define MUSIC_STEP 0x800333C4

# a0 = most steps, a1 = the steps' argument, a2 = nonzero: also stop once a retry pause is armed.
# Starts the driver, then steps it until the boot file is found (state 14), the steps are used up
# or (with a2) a pause runs. v0 = the steps left.
    .globl cd_run
    .type cd_run, @function
cd_run:
    addiu   $sp, $sp, -40
    sw      $ra, 36($sp)
    sw      $a0, 16($sp)            # steps left
    sw      $a1, 20($sp)
    sw      $a2, 24($sp)
    lui     $t0, %hi(CD_START)
    addiu   $t0, $t0, %lo(CD_START)
    jalr    $t0
    nop
1:  lw      $t0, 16($sp)
    nop
    beq     $t0, $zero, 2f
    addiu   $t0, $t0, -1
    sw      $t0, 16($sp)
    lui     $t0, %hi(CD_STEP)
    addiu   $t0, $t0, %lo(CD_STEP)
    lw      $a0, 20($sp)
    jalr    $t0
    nop
    lui     $t0, %hi(CD_STATE)
    lw      $t1, %lo(CD_STATE)($t0)
    lui     $t0, %hi(CD_DELAY)
    lw      $t3, %lo(CD_DELAY)($t0)
    lw      $t4, 24($sp)
    addiu   $t2, $zero, 14
    beq     $t1, $t2, 2f
    nop
    beq     $t4, $zero, 1b
    nop
    beq     $t3, $zero, 1b
    nop
2:  lw      $v0, 16($sp)
    lw      $ra, 36($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 40
    .size cd_run, . - cd_run

# a0 = steps: the music player's step called that many times.
    .globl music_steps
    .type music_steps, @function
music_steps:
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $a0, 16($sp)
1:  lw      $t0, 16($sp)
    nop
    beq     $t0, $zero, 2f
    addiu   $t0, $t0, -1
    sw      $t0, 16($sp)
    lui     $t0, %hi(MUSIC_STEP)
    addiu   $t0, $t0, %lo(MUSIC_STEP)
    jalr    $t0
    nop
    b       1b
    nop
2:  lw      $ra, 28($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 32
    .size music_steps, . - music_steps

    .globl main
    .type main, @function
main:
    jr      $ra
    move    $v0, $zero
    .size main, .-main
