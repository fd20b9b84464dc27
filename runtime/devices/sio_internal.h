// sio_internal.h — state and routines that the controller port's own files share (sio.cpp,
// sio_pad.cpp, sio_card.cpp, sio_snapshot.cpp, sio_diagnostics.cpp). Nothing outside the port
// includes it.
//
// Each file owns the state it declares here: the registers, the transfer engine and the dispatch
// state live in sio.cpp, the pads in sio_pad.cpp, the card exchange in sio_card.cpp. The snapshot
// section reads and writes all of it.
#pragma once

#include <cstdint>

#include "runtime/devices/sio.h"

namespace sio_internal {

// ---- Status and control bits ---------------------------------------------------------------------
inline constexpr uint16_t kStatTxReady = 0x0001;   // bits 0 and 2: transmitter idle
inline constexpr uint16_t kStatRxPresent = 0x0002;
inline constexpr uint16_t kStatTxDone = 0x0004;
inline constexpr uint16_t kStatAck = 0x0080;       // /ACK level
inline constexpr uint16_t kStatIrq = 0x0200;
inline constexpr uint16_t kStatIdle = kStatTxReady | kStatTxDone;
inline constexpr uint16_t kStatReplied = kStatTxReady | kStatRxPresent | kStatTxDone;
inline constexpr uint16_t kCtrlTxEnable = 0x0001;
inline constexpr uint16_t kCtrlSelect = 0x0002;
inline constexpr uint16_t kCtrlAcknowledge = 0x0010;
inline constexpr uint16_t kCtrlReset = 0x0040;
inline constexpr uint16_t kCtrlAckIrqEnable = 0x1000;
inline constexpr uint16_t kCtrlPort = 0x2000;

// Active device of the exchange.
inline constexpr uint32_t kDeviceNone = 0, kDevicePad = 1, kDeviceCard = 2;

// ---- Port state (sio.cpp) ------------------------------------------------------------------------
extern uint8_t sio_tx_data, sio_rx_data;
extern uint16_t sio_stat, sio_mode, sio_ctrl, sio_baud;
extern uint16_t sio1_mode, sio1_ctrl, sio1_baud;

extern uint32_t g_sio_timing_active;
extern uint32_t sio_shift_active;
extern int32_t sio_shift_remaining;
extern uint8_t sio_shift_byte;
extern uint32_t sio_shift_ack_irq_en;
extern uint32_t sio_tx_buffered;
extern uint8_t sio_tx_buffer;
extern uint32_t sio_tx_buffer_ack_irq_en;
extern uint32_t sio_pending_ack;
extern int32_t sio_ack_remaining;
extern uint32_t sio_pending_ack_irq_en;
extern uint32_t sio_ack_visible_reads;
extern uint32_t sio_bus_owner;       // 0 none, 1 memory card, 2 pad, 3 other
extern uint32_t sio_bus_byte_index;  // bytes transmitted since selection
extern uint32_t sio_irq_pending;     // restored-interrupt countdown (set only by a restore)
extern uint32_t sio_irq_countdown;

extern uint32_t active_device;  // kDevice*
extern uint32_t selected_slot;  // port of the current exchange

// A device's answer to the byte it was handed: the reply byte, status bits 0-2, and bit 7 when it
// acknowledges the byte. Returns `ack` for the caller's convenience.
bool sio_device_reply(uint8_t reply, bool ack);

// ---- Pads (sio_pad.cpp) --------------------------------------------------------------------------
inline constexpr uint32_t kPadResponseBytes = 34;

struct GunconReport {
    uint16_t buttons, x, y;
};

extern uint8_t pad_connected;  // bit n: a device in port n
extern uint8_t pad_device_kind[2];
extern uint8_t pad_analog[2];  // pad type
extern uint8_t pad_analog_device[2];
extern uint8_t pad_supports_config[2];
extern uint8_t pad_in_config[2];
extern uint8_t analog_mode_locked[2];
extern int8_t pad_type_req[2];  // -1 none, -2 toggle analog, 0..3 requested type
extern uint16_t pad_buttons[2];
extern uint8_t pad_stick[2][4];
extern uint8_t pad_negcon_analog[2][3];
extern uint8_t pad_rumble_map[2][6];
extern uint8_t pad_rumble_small[2], pad_rumble_large[2];
extern uint8_t pad_jogcon_motor_command[2], pad_jogcon_motor_strength[2];
extern int8_t pad_jogcon_last_steering[2];
extern uint8_t mouse_buttons[2];
extern uint8_t mouse_pressed[2];
extern uint64_t mouse_press_cycle[2][2];
extern int16_t mouse_motion[2][2];
extern GunconReport guncon_data[2];
extern int sio_pads_swapped;

extern uint32_t pad_state;  // 0 idle, 1 addressed, 2 replying
extern int32_t pad_active_logical;
extern uint8_t pad_current_cmd;
extern uint8_t pad_response[kPadResponseBytes];
extern uint8_t pad_response_len, pad_response_idx;

void pad_init(void);
// Hands the pad one byte of its exchange; returns whether it acknowledged the byte.
bool pad_process_byte(uint8_t byte);
// Ends the pad exchange (state, length, index and command 0).
void pad_exchange_reset(void);
// The logical pad that a physical port serves under the current swap.
inline int32_t pad_logical_for(uint32_t port) { return port > 1 ? -1 : int32_t(port ^ (sio_pads_swapped ? 1u : 0u)); }
// PadPortState of both pads back to counts 0 with a new generation.
void pad_reset_port_states(void);
// Mouse and light-gun state that a restored machine state does not carry.
void pad_clear_host_pointer_state(void);

// ---- Memory-card exchange (sio_card.cpp) ---------------------------------------------------------
inline constexpr uint32_t kCardStateCount = 23;  // states 0..22; 0 = no exchange in progress

// One card exchange: the live one, and the parked one of each port.
struct McContext {
    uint32_t state;
    uint8_t cmd;  // low 7 bits the command, bit 7: the card was replaced during the exchange
    uint16_t sector;
    uint8_t sector_msb, sector_lsb;
    uint8_t data[128];
    uint32_t data_idx;
    uint8_t checksum;  // also carries the end byte of a write
    uint8_t flag;      // the card's FLAG byte
};

extern McContext mc;
extern uint32_t mc_slot;  // port of the live (or most recent) card exchange
extern McContext mc_slots[2];

void mc_init(void);
// Hands the card one byte; returns whether it acknowledged the byte.
bool mc_process_byte(uint8_t byte);
// The live exchange moves into the parked context of its port.
void mc_park_live(void);
// The parked context of `port` becomes the live exchange.
void mc_load_parked(uint32_t port);
// Clears the state, command, sector, data index and checksum of an exchange (data and FLAG stay).
void mc_clear_exchange(McContext& c);
// Ends the live and both parked exchanges, as a deselect or a reset does.
void mc_end_all_exchanges(void);

// ---- Diagnostics (sio_diagnostics.cpp) -----------------------------------------------------------
void sio_diag_init(void);
void sio_diag_note_tx(uint8_t byte, uint16_t ctrl, int gated);
void sio_diag_note_advance(int with_work);
void sio_diag_note_buffered(void);
void sio_diag_note_dropped_busy(void);
void sio_diag_note_promoted(void);
void sio_diag_note_ack_fired(void);
void sio_diag_note_completed(void);
// Brackets the handling of one byte with sio_diag_note_byte: card records closed in between take
// that byte in first.
void sio_diag_byte_begin(void);
// One exchanged byte: the trace entry, and the card command record when the card took part.
void sio_diag_note_byte(uint8_t tx, uint8_t rx, bool ack, uint32_t card_state_before, uint32_t device_before,
                        bool card_aborted);
// A card exchange in progress was dropped (reason: an SIO_TXN_* value).
void sio_diag_card_aborted(uint8_t reason);
// The card command record opens (at an access byte) or closes.
void sio_diag_card_open(void);
void sio_diag_card_close(uint8_t reason);
void sio_diag_card_sector(uint16_t sector);
void sio_diag_card_command(uint8_t command);
void sio_diag_card_read_done(void);
// The pending-interrupt fields noted at a byte that will be acknowledged.
void sio_diag_note_pending_irq(uint8_t source, uint8_t port, uint8_t delay);
// Interrupt 7 raised by the port (after the raise).
void sio_diag_note_irq(uint32_t i_stat_before);
// The hand-off ring.
void sio_diag_handoff(uint8_t kind, uint8_t byte);
void sio_diag_handoff_arm(void);

struct SioPendingIrqNote {
    uint8_t source, port, delay, card_state;
    uint32_t byte_seq;
};
extern SioPendingIrqNote sio_pending_irq_note;
extern uint32_t sio_trace_seq;

}  // namespace sio_internal
