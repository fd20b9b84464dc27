// hvnt_ws.h — the lobby client's WebSocket framing (RFC 6455) over a plain TCP socket, with the
// SHA-1 the accept key needs.
//
// Plain functions, no state. The lobby client builds frames with `hvnt_ws_frame` and writes them
// itself (it keeps a frame's unsent tail across pumps); `hvnt_ws_write_text` and `hvnt_ws_read_text`
// serve simple blocking users of one socket. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Frames never carry more than this (no 64-bit length form is ever written).
constexpr size_t HVNT_WS_MAX_PAYLOAD = 65535;
// Header bytes of the longest frame this module writes: 2, 2 for the 16-bit length, 4 for the mask.
constexpr size_t HVNT_WS_MAX_HEADER = 8;

// Builds one final frame (opcode 1 text, 8 close, ...) of `len` payload bytes into `out`, masked with
// a fresh key when `mask` is non-zero. Returns the frame's size, or 0 when the payload is longer than
// HVNT_WS_MAX_PAYLOAD or `out` cannot hold the frame.
size_t hvnt_ws_frame(int opcode, const void* payload, size_t len, int mask, uint8_t* out, size_t out_size);

// Writes `text` (strlen) as one final text frame, masked when `mask` is non-zero, looping over partial
// sends. 0 on success, -1 for a null or over-long text or a failed send (what was sent stays sent).
int hvnt_ws_write_text(int sock, const char* text, int mask);

// Reads one frame: the payload length of a text frame (NUL-terminated in `buf`), 0 when no frame is
// available or a ping was skipped, -1 on error or close. `closed` (optional) is 1 when the peer closed
// the connection or sent a close frame.
int hvnt_ws_read_text(int sock, char* buf, size_t buf_size, int* closed);

// The Sec-WebSocket-Accept value for a client key: 28 characters and a NUL into `out` (29 bytes).
// 0, or -1 for a null argument or a key longer than 91 characters.
int hvnt_ws_accept_key(const char* key, char* out);

// SHA-1 (FIPS 180) of `len` bytes into `digest` (20 bytes).
void hvnt_sha1(const void* data, size_t len, uint8_t digest[20]);

// Standard Base64 of `len` bytes into `out` (4 * ceil(len / 3) characters and a NUL); returns the
// number of characters written, or 0 when `out` is too small.
size_t hvnt_ws_base64(const uint8_t* data, size_t len, char* out, size_t out_size);
