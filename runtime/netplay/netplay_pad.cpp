// netplay_pad.cpp — pad frames into the controller port (see netplay_pad.h).
#include "runtime/netplay/netplay_pad.h"

#include "runtime/devices/sio.h"

extern "C" {

void psx_pad_update_input(int port, const PsxNetPad* pad) {
    if (!pad) return;
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->pad_type == 3) {
        // NeGcon axes: twist, L, I, II.
        sio_set_pad_sticks(port, pad->axes[0], 0x80, 0x80, 0x80);
        sio_set_pad_negcon(port, pad->axes[2], pad->axes[3], pad->axes[1]);
    } else {
        sio_set_pad_sticks(port, pad->axes[0], pad->axes[1], pad->axes[2], pad->axes[3]);
        sio_set_pad_negcon(port, 0, 0, 0);
    }
}

void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
    if (!pad) return;
    psx_pad_update_input(port, pad);
    sio_request_pad_type(port, pad->pad_type > 3 ? 0 : pad->pad_type);
}

}  // extern "C"
