/* console_least: the least form of the console print (the file layer's formatted output to the
   console) until the console layer is written: the same arguments, printed straight onto the
   debug port by the debug printf. The services and messages that print through it (A0 function
   0x3F, the boot messages, the kernel tables' reports) work meanwhile. */
#include "vb_asm.h"

FUNC(rom_console_print_least)
    j       VB_F_1FC091EC
    nop
END(rom_console_print_least)
