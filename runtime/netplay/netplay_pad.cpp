// netplay_pad.cpp — pad normalisation, pad frames into the controller ports, and history frames
// (see netplay_pad.h).
#include "runtime/netplay/netplay_pad.h"

#include <cstring>

#include "runtime/devices/sio.h"

namespace {

// Turns raw pad samples into one canonical form, writes pads to controller ports 0 and 1, and
// converts them to and from history frames. Both conversions run the same normaliser, so a pad
// that makes the round trip keeps its normalised bytes. The port writers do not normalise; they
// pass the axes on as given.
constexpr uint8_t kCentre = 128;
uint8_t snap(uint8_t v) { return v >= kCentre - 23 && v <= kCentre + 23 ? kCentre : v; }

}  // namespace

extern "C" {

void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->valid = 1;
    if (pad->pad_type > 3) pad->pad_type = 0;
    if (pad->pad_type == 0) {
        // A digital pad has no stick data, so leftover axis bytes would make equal input differ
        // between peers.
        std::memset(pad->axes, kCentre, sizeof pad->axes);
        return;
    }
    pad->axes[0] = snap(pad->axes[0]);
    if (pad->pad_type == 3) return;  // the twist controller's analog buttons keep their exact values
    for (int i = 1; i < 4; ++i) pad->axes[i] = snap(pad->axes[i]);
}

void psx_pad_update_input(int port, const PsxNetPad* pad) {
    if (!pad || port < 0 || port > 1) return;
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->pad_type == 3) {
        // NeGcon axes: twist, I, II, L.
        sio_set_pad_sticks(port, pad->axes[0], kCentre, kCentre, kCentre);
        sio_set_pad_negcon(port, pad->axes[2], pad->axes[3], pad->axes[1]);
    } else {
        sio_set_pad_sticks(port, pad->axes[0], pad->axes[1], pad->axes[2], pad->axes[3]);
        // The zeroes clear NeGcon values that an earlier type 3 pad may have left on this port.
        sio_set_pad_negcon(port, 0, 0, 0);
    }
}

void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
    if (!pad || port < 0 || port > 1) return;
    if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) sio_set_pad_config_capable(port, 0);
    psx_pad_update_input(port, pad);
    sio_request_pad_type(port, pad->pad_type > 3 ? 0 : pad->pad_type);
}

void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int predicted, HvntInputFrame* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->tick = tick;
    out->present = 1;
    out->predicted = predicted ? 1 : 0;
    if (!pad) {
        out->buttons = 0xFFFF;
        // lx and ly hold signed offsets, so the memset already centred them; rx and ry hold raw
        // bytes and need 128.
        out->rx = out->ry = kCentre;
        return;
    }
    PsxNetPad p = *pad;
    psx_netplay_normalize_pad(&p);
    out->buttons = p.buttons;
    // Raw 0, 128 and 255 become -128, 0 and 127, so no axis value is lost.
    out->lx = int8_t(int(p.axes[0]) - 128);
    out->ly = int8_t(int(p.axes[1]) - 128);
    out->rx = p.axes[2];
    out->ry = p.axes[3];
    out->mode = p.pad_type;
}

void netplay_ih_frame_to_pad(const HvntInputFrame* frame, PsxNetPad* out) {
    if (!out) return;
    *out = PsxNetPad{0xFFFF, {kCentre, kCentre, kCentre, kCentre}, 0, 1};
    if (!frame || !frame->present) return;
    out->buttons = frame->buttons;
    out->axes[0] = uint8_t(int(frame->lx) + 128);
    out->axes[1] = uint8_t(int(frame->ly) + 128);
    out->axes[2] = frame->rx;
    out->axes[3] = frame->ry;
    out->pad_type = frame->mode > 3 ? 0 : frame->mode;
    // A mode above 3 has become type 0 by now, so its axes end up centred here.
    psx_netplay_normalize_pad(out);
}

}  // extern "C"
