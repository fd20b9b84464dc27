// sio.h — the controller port (SIO0): registers, byte timing, the pads, the memory-card exchange,
// its machine-state section and its diagnostics.
//
// The guest reaches the port through the I/O dispatch (0x1F801040..0x1F80105F); the device service
// advances it (sio_advance) and asks for its next event (sio_cycles_to_irq, interrupt line 7); the
// bus steps it before a read of I_STAT (sio_tick with 0) and tells it when I_MASK changes. The host
// frame callback feeds the pads through the setters below, the input and launcher code choose pad
// types and devices, netplay canonicalises the pads, the GPU's present step asks
// sio_hold_present_for_card, the interrupt controller watches sio_card_protocol_active and
// sio_get_seq, the machine-state image stores the section (tag 13), the debug server reads the
// diagnostics. Sectors go to and from the card images of memcard.h. Main (emulation) thread only.
//
// Port arguments of the host operations are logical pads 0 and 1 (the port swap maps a physical
// port to a logical pad at the start of each exchange); a port outside 0..1 does nothing, and a
// getter then answers 0 unless its line says otherwise.
#pragma once

#include <cstdint>

extern "C" {

// ---- Port: registers and timing ------------------------------------------------------------------

// Power-on state of the port, the pads and the card exchange (the card images are not touched).
void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
// Catches the transfer engine up by `cycles`; nothing happens for 0 or while no transfer runs.
void sio_advance(uint32_t cycles);
// Runs the engine for `cycles` (0: fires what is already due), then steps the restored-interrupt
// countdown once. sio_tick_quantum does the same for 64 cycles.
void sio_tick(int cycles);
void sio_tick_quantum(void);
// Cycles to the port's next event when interrupt line 7 is in `interrupt_mask`, else 0xFFFFFFFF.
uint32_t sio_cycles_to_irq(uint32_t interrupt_mask);
// Side-effect-free views of the registers, for diagnostics.
// True when a status read or a zero-cycle tick now leaves the next-event distance unchanged: no
// restored countdown runs, no transfer step is due and the access does not poll the debug server.
int sio_status_read_keeps_horizon(void);
// Commits the memory of the port's trace rings (see runtime/platform/memory.h).
void sio_diag_commit(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
uint32_t sio_peek_ack_visible_reads(void);

// ---- Pads: host operations -----------------------------------------------------------------------

// Press statistics of one logical pad, read by the mod interface.
struct PadPortState {
    uint32_t pressed_mask;     // NOT of the button word
    uint32_t generation;       // changes whenever the record is reset (never 0)
    uint32_t press_count[16];  // presses per button bit
};

// Pad types, port devices.
enum : uint32_t {
    SIO_PAD_DIGITAL = 0,
    SIO_PAD_ANALOG = 1,
    SIO_PAD_JOGCON = 2,
    SIO_PAD_NEGCON = 3,
    SIO_DEVICE_PAD = 0,
    SIO_DEVICE_MOUSE = 1,
    SIO_DEVICE_GUNCON = 3,
};

void sio_connect_pad(int port);
void sio_set_pad_connected(int port, int on);
void sio_set_pad_config_capable(int port, int on);
void sio_set_pad_state(uint16_t buttons);  // port 0
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l);
void sio_get_pad_negcon(int port, uint8_t out[3]);
// Type 4 or more means digital.
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
// A type applied at the next exchange start.
void sio_request_pad_type(int port, int type);
// The ANALOG button of a DualShock: 1 when the toggle was posted (or a pending one cancelled).
int sio_toggle_pad_mode(int port);
void sio_reset_dualshock(int port);
void sio_set_port_device(int port, int kind);
void sio_set_guncon_state(int port, uint16_t buttons, uint16_t x, uint16_t y);
void sio_mouse_add_motion(int port, int dx, int dy);
void sio_set_mouse_buttons(int port, int left, int right);
void sio_mouse_latch_press(int port, int left, int right);
void sio_mouse_clear_motion(int port);
void sio_mouse_clear_input(int port);
void sio_set_pads_swapped(int on);
int sio_get_pads_swapped(void);
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
// Both pads in the state every netplay peer starts from.
void sio_netplay_canonicalize_session_pads(void);

int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
int sio_get_pad_config_mode(int port);
int sio_get_pad_config_capable(int port);
int sio_get_pad_mode_locked(int port);
int sio_get_port_device(int port);
uint32_t sio_get_pad_buttons(void);              // port 0
uint32_t sio_get_pad_buttons_slot(int port);     // 0xFFFFFFFF for a bad port
void sio_get_pad_sticks(int port, uint8_t out[4]);  // four 0x80 for a bad port
uint32_t sio_pad_host_type_generation(void);
void sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large);
void sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength);
// 1 with the record copied only for a connected digital pad.
int sio_get_resolved_digital_pad(int port, PadPortState* out);

// The multitap is not emulated: these are accepted and ignored (the getters answer 0); the analog
// flag is stored for whoever asks.
void sio_set_multitap(int on);
void sio_set_multitap_port(int port, int on);
int sio_get_multitap(void);
int sio_get_multitap_port(int port);
int sio_pad_on_multitap(int port);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);

// ---- Memory-card exchange ------------------------------------------------------------------------

// Marks the live and every parked card exchange as interrupted by a card change.
void sio_cards_replaced(void);
// A live or parked card exchange is in progress.
int sio_card_protocol_active(void);
// Netplay's present step: true while card bytes keep flowing (or for 1/6 s after they stopped).
int sio_hold_present_for_card(void);

// ---- Machine-state section -----------------------------------------------------------------------

uint32_t sio_snapshot_bytes(void);
// Writes the sio_snapshot_bytes() bytes; returns them, 0 for a null buffer or one too small.
uint32_t sio_snapshot_write(uint8_t* buffer, uint32_t capacity);
// 1 when sio_snapshot_read would take the section (a known length, stored indices inside the
// exchange's buffers); changes nothing.
int sio_snapshot_validate(const uint8_t* data, uint32_t length);
// 1 on success; 0 (nothing changed) when the length or a stored index is refused.
int sio_snapshot_read(const uint8_t* data, uint32_t length);
// End offsets of the registers, pad exchange, card exchange, transfer engine and whole section.
void sio_snapshot_section_ends(uint32_t out[5]);

// ---- Diagnostics ---------------------------------------------------------------------------------

// One entry per byte the port exchanged.
struct SioTraceEntry {
    uint32_t seq;
    uint8_t tx, rx;
    uint8_t card_state_before, card_state_after;
    uint8_t device_before, device_after;
    uint16_t ctrl;
    uint32_t guest_func;
    uint8_t card_aborted;
    uint8_t irq_countdown;  // capped at 255
    uint8_t in_exception;
    uint8_t ram_7514;
    uint32_t guest_sr;
    uint8_t parked_state[2];
};

// One entry per interrupt 7 the port raised.
struct SioIrqEntry {
    uint32_t seq, byte_seq, i_stat_before, i_stat_after, card_state, active_device, ctrl, guest_func, ram_7514;
    uint8_t source;  // 1 card, 2 pad
    uint8_t port;
    uint8_t delay;
};

// One record per memory-card command.
struct SioCardTxn {
    uint32_t seq;
    uint32_t byte_seq_open, byte_seq_last;
    uint32_t func_open, func_close;
    uint8_t port;
    uint8_t command;
    int16_t sector;  // -1 until the address is complete
    uint16_t acked;
    uint8_t card_state;
    uint8_t end_reason;  // see SIO_TXN_* below
    uint16_t bytes;
    uint8_t tx[256];
    uint8_t rx[256];
};

enum : uint8_t {
    SIO_TXN_COMPLETED = 1,  // 0x47 end byte, or identify completed
    SIO_TXN_CUT_BY_ACCESS = 2,
    SIO_TXN_PORT_RESET = 3,
    SIO_TXN_RESUMED_ELSEWHERE = 4,
    SIO_TXN_COMMAND_REFUSED = 5,
    SIO_TXN_OTHER_END = 6,  // deselect or another end
    SIO_TXN_BAD_END_BYTE = 7,
};

// One entry of the hand-off ring between the guest's card driver and the port.
struct SioCardHandoff {
    uint8_t kind;  // 1 read command closed after three bytes, 2/3 IRQ 7 unmasked/masked, 4 card byte, 5 ack IRQ
    uint8_t byte;
    uint16_t imask;
    uint32_t last_store_pc;
    uint32_t guest_func;
    uint32_t ctrl;
    uint16_t stat;
    uint16_t zero;
    uint32_t card_state;
    uint64_t cycle;
};

uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* index);
uint32_t sio_get_seq(void);
uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* index);
// Closed transactions so far (the one still open not counted); each pointer may be null.
uint32_t sio_get_card_txns(const SioCardTxn** records, uint32_t* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);
const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
// device: 2 card, 1 pad, anything else none.
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown);
// Three records (card, pad, none) of seven words: count, armed, not acknowledged, acknowledged
// without enable, control, status before, status after.
void sio_get_card_arm_audit(uint32_t out[21]);
uint32_t sio_get_card_arm_countdown_after(void);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_freeze_diag(uint32_t* irq_pending, uint32_t* countdown, uint32_t* stat, uint32_t* ctrl,
                         uint32_t* card_busy);
void sio_get_pace_state(int64_t out[16]);
// Statistics of a burst loop that advances the port several bytes at once. This port has no such
// loop and keeps none: the record is zeroed. last_break_reason: 1 idle, 2 mode clear, 3 capped.
struct SioBurstStats {
    uint64_t calls, iters_total, iter_max, break_idle, break_mode_clear, break_capped, fires_in_burst, last_iters,
        last_break_reason;
};
void sio_get_burst_stats(SioBurstStats* out);

// g_sio_timing_active: nonzero while the port's byte timing is being paced.
uint32_t sio_get_timing_active(void);

}  // extern "C"
