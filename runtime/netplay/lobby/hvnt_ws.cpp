// hvnt_ws.cpp — WebSocket framing, the accept key and SHA-1 (see hvnt_ws.h).
#include "runtime/netplay/lobby/hvnt_ws.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/platform/net.h"
#include "vessik_byte_order.h"

namespace {

// Turns text into WebSocket frames and back over a socket, and derives the handshake's accept
// value by hashing the key with SHA-1 and encoding the digest as Base64. Writing builds a whole
// frame in memory and then loops until it is sent; reading takes the header byte by byte, as its
// length depends on its own contents, and then the payload. No state is kept between calls, so a
// frame that has been started must be finished within the same call.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void sha1_process(uint32_t h[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = vessik_be32(block + 4 * i);
    // Each later word mixes four earlier ones, so the schedule must be filled in rising order
    // before the rounds start.
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// Sends everything, retrying interrupted sends; false when a send fails or sends nothing.
bool send_all(int sock, const uint8_t* p, size_t n) {
    while (n > 0) {
        const long sent = platform_socket_send(sock, p, n);
        // A retry error moves neither pointer nor count, so the same remaining range is offered
        // again.
        if (sent < 0 && platform_net_error_is_retry(platform_net_last_error())) continue;
        if (sent <= 0) return false;
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// Receives exactly `n` bytes, waiting for them; false on end of stream or error.
bool recv_all(int sock, uint8_t* p, size_t n, int* closed) {
    while (n > 0) {
        const long got = platform_socket_recv(sock, p, n);
        if (got < 0 && platform_net_error_is_retry(platform_net_last_error())) continue;
        // Only an orderly end of stream sets the flag; a socket error returns false with it
        // unchanged, which lets the caller tell the two apart.
        if (got == 0 && closed) *closed = 1;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

void hvnt_sha1(const void* data, size_t len, uint8_t digest[20]) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = len;
    for (; left >= 64; left -= 64, p += 64) sha1_process(h, p);
    uint8_t tail[128] = {0};
    std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The 0x80 marker and the 8-byte length must fit after the leftover bytes: 55 + 1 + 8 fills
    // one block exactly, while 56 leftover bytes need a second one.
    const size_t tail_len = left < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(len) * 8;
    // The length is stored in bits, big-endian, at the very end of the padding: a 3-byte input
    // puts 24 in the last byte.
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    sha1_process(h, tail);
    if (tail_len == 128) sha1_process(h, tail + 64);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
}

size_t hvnt_ws_base64(const uint8_t* data, size_t len, char* out, size_t out_size) {
    static const char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Every started group of three bytes takes four characters: a 20-byte digest gives 22 / 3 = 7
    // groups, so 28 characters and a NUL.
    const size_t need = (len + 2) / 3 * 4;
    if (!out || out_size < need + 1) return 0;
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        // Missing bytes of the last group count as zero and their characters become '='. The
        // single byte 0x4D gives the indexes 19 and 16, hence "TQ==".
        const uint32_t v = uint32_t{data[i]} << 16 | (i + 1 < len ? uint32_t{data[i + 1]} << 8 : 0) |
                           (i + 2 < len ? data[i + 2] : 0);
        out[o++] = k_alphabet[(v >> 18) & 63];
        out[o++] = k_alphabet[(v >> 12) & 63];
        out[o++] = i + 1 < len ? k_alphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < len ? k_alphabet[v & 63] : '=';
    }
    out[o] = '\0';
    return o;
}

int hvnt_ws_accept_key(const char* key, char* out) {
    static const char k_guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    if (!key || !out) return -1;
    const size_t n = std::strlen(key);
    // 91 key characters and the 36 of the GUID make 127, which fits `joined`; no NUL is needed
    // there because the hash takes a length.
    if (n > 91) return -1;
    char joined[128];
    std::memcpy(joined, key, n);
    std::memcpy(joined + n, k_guid, sizeof(k_guid) - 1);
    uint8_t digest[20];
    hvnt_sha1(joined, n + sizeof(k_guid) - 1, digest);
    hvnt_ws_base64(digest, sizeof(digest), out, 29);
    return 0;
}

size_t hvnt_ws_frame(int opcode, const void* payload, size_t len, int mask, uint8_t* out, size_t out_size) {
    if (len > HVNT_WS_MAX_PAYLOAD || (len && !payload) || !out) return 0;
    // The size is settled before anything is written, so a refused frame leaves `out` untouched. A
    // masked 5-byte text needs 2 + 4 + 5 = 11 bytes.
    const size_t head = 2 + (len > 125 ? 2 : 0) + (mask ? 4 : 0);
    if (out_size < head + len) return 0;
    size_t o = 0;
    out[o++] = static_cast<uint8_t>(0x80 | (opcode & 0x0F));
    const uint8_t mask_bit = mask ? 0x80 : 0;
    // Up to 125 the length sits in the second byte itself; above that 126 announces two big-endian
    // bytes, so 300 is written as 126, 1, 44.
    if (len > 125) {
        out[o++] = mask_bit | 126;
        out[o++] = static_cast<uint8_t>(len >> 8);
        out[o++] = static_cast<uint8_t>(len);
    } else {
        out[o++] = static_cast<uint8_t>(mask_bit | len);
    }
    const auto* src = static_cast<const uint8_t*>(payload);
    if (mask) {
        const uint32_t k = static_cast<uint32_t>(std::rand());
        const uint8_t key[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                                static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 24)};
        std::memcpy(out + o, key, 4);
        o += 4;
        // XOR with the repeating key is its own inverse, so the reader unmasks with the same
        // operation.
        for (size_t i = 0; i < len; ++i) out[o + i] = src[i] ^ key[i % 4];
    } else if (len) {
        std::memcpy(out + o, src, len);
    }
    return o + len;
}

int hvnt_ws_write_text(int sock, const char* text, int mask) {
    if (!text) return -1;
    const size_t len = std::strlen(text);
    if (len > HVNT_WS_MAX_PAYLOAD) return -1;
    std::vector<uint8_t> frame(len + HVNT_WS_MAX_HEADER);
    const size_t n = hvnt_ws_frame(1, text, len, mask, frame.data(), frame.size());
    if (n == 0) return -1;
    return send_all(sock, frame.data(), n) ? 0 : -1;
}

int hvnt_ws_read_text(int sock, char* buf, size_t buf_size, int* closed) {
    if (closed) *closed = 0;
    uint8_t head[2];
    // Only this first byte may be absent without harm: nothing has been consumed yet, so a retry
    // error can be reported as "no frame". From here on recv_all waits for the rest. After a -1
    // the remainder of a frame may still be unread, so the next call could take payload for a
    // header.
    const long got = platform_socket_recv(sock, head, 1);
    if (got == 0) {
        if (closed) *closed = 1;
        return -1;
    }
    if (got < 0) return platform_net_error_is_retry(platform_net_last_error()) ? 0 : -1;
    if (!recv_all(sock, head + 1, 1, closed)) return -1;
    const int opcode = head[0] & 0x0F;
    const bool masked = head[1] & 0x80;
    size_t len = head[1] & 0x7F;
    if (opcode == 8) {
        if (closed) *closed = 1;
        return -1;
    }
    if (len == 126) {
        uint8_t ext[2];
        if (!recv_all(sock, ext, 2, closed)) return -1;
        len = vessik_be16(ext);
    } else if (len == 127) {
        return -1;
    }
    uint8_t key[4] = {0, 0, 0, 0};
    if (masked && !recv_all(sock, key, 4, closed)) return -1;
    if (opcode == 9) {
        uint8_t skip[125];
        // The ping's payload has to be consumed, or its bytes would be read as the next frame's
        // header.
        if (len > sizeof(skip) || !recv_all(sock, skip, len, closed)) return -1;
        return 0;
    }
    // The extra byte is for the NUL. An empty text frame also returns 0, with `buf` set to an
    // empty string.
    if (opcode != 1 || !buf || buf_size < len + 1) return -1;
    if (!recv_all(sock, reinterpret_cast<uint8_t*>(buf), len, closed)) return -1;
    if (masked)
        for (size_t i = 0; i < len; ++i) buf[i] = static_cast<char>(buf[i] ^ key[i % 4]);
    buf[len] = '\0';
    return static_cast<int>(len);
}
