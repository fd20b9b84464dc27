/* card_mode_least.S — the least form of the kernel's card search mode (C0 0x1A sets it, C0 0x1D
   answers it; non-zero makes the card directory search look for deleted files), standing in until
   the kernel has its own. The mode lives in RAM word 0xB15C, cleared with the kernel's RAM at
   reset (live files). */
#include "vb_asm.h"

#define CARD_SEARCH_MODE 0xB15C

/* a0 = the new mode; v0 = the previous one. */
FUNC(rom_card_mode_set_least)
    ori     $t0, $zero, CARD_SEARCH_MODE
    lw      $v0, 0($t0)
    sw      $a0, 0($t0)
    jr      $ra
    nop
END(rom_card_mode_set_least)

FUNC(rom_card_mode_get_least)
    ori     $t0, $zero, CARD_SEARCH_MODE
    lw      $v0, 0($t0)
    jr      $ra
    nop
END(rom_card_mode_get_least)
