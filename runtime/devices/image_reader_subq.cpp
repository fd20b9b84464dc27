// image_reader_subq.cpp — the subchannel Q frame a drive would read beside a sector, made from the
// track table alone, and the identity of a whole image: one SHA-256 chain over its geometry, every
// sector and every Q frame, the same for any storage (CUE/BIN, CHD, plain file) that yields the same
// sectors.
#include <cstring>

#include "runtime/devices/image_reader.h"
#include "runtime/devices/image_sha256.h"
#include "vessik_byte_order.h"

namespace holvan_image {

namespace {

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// Minutes are not wrapped past 99, as drives report them.
void put_msf(uint8_t* p, uint32_t frames) {
    p[0] = bcd(frames / 4500);
    p[1] = bcd((frames / 75) % 60);
    p[2] = bcd(frames % 75);
}

// CRC-16, polynomial 0x1021, initial value 0, most significant bit first.
uint16_t crc16_q(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// h = SHA-256(h || SHA-256(d) || le32(|d|)).
void mix(uint8_t h[32], const uint8_t* d, uint32_t n) {
    uint8_t block[68];
    std::memcpy(block, h, 32);
    image_sha256_compute(d, n, block + 32);
    for (int i = 0; i < 4; ++i) block[64 + i] = static_cast<uint8_t>(n >> (8 * i));
    image_sha256_compute(block, sizeof block, h);
}

void mix_u32(uint8_t h[32], uint32_t v) {
    uint8_t le[4];
    vessik_put_le32(le, v);
    mix(h, le, 4);
}

}  // namespace

bool ImageReader::ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* valid) const {
    if (!q || !valid || !opened) return false;
    int number = 1;
    for (const ImageTrack& t : tracks) {
        if (t.pregap_lba > lba) break;
        number = t.number;
    }
    const ImageTrack* t = find_track(number);
    uint8_t index = 1;
    uint32_t relative = lba;
    if (t) {
        if (lba >= t->start_lba) {
            relative = lba - t->start_lba;
        } else {
            index = 0;
            relative = t->start_lba - lba;
        }
    }
    q[0] = t && t->audio ? 0x01 : 0x41;
    q[1] = bcd(static_cast<uint32_t>(number));
    q[2] = index;
    put_msf(q + 3, relative);
    q[6] = 0;
    put_msf(q + 7, lba + 150);
    const uint16_t crc = static_cast<uint16_t>(~crc16_q(q, 10));
    q[10] = static_cast<uint8_t>(crc >> 8);
    q[11] = static_cast<uint8_t>(crc);
    *valid = true;
    return true;
}

bool ImageReader::Identity(uint8_t* out) {
    if (!out || !opened) return false;
    static const char kTag[] = "holvan-image-identity-v1";
    uint8_t h[32];
    image_sha256_compute(reinterpret_cast<const uint8_t*>(kTag), sizeof kTag - 1, h);
    const uint32_t sectors = GetSectorCount();
    mix_u32(h, sectors);
    mix_u32(h, static_cast<uint32_t>(TrackCount()));
    for (int i = 1; i <= TrackCount(); ++i) {
        mix_u32(h, static_cast<uint32_t>(i));
        mix_u32(h, TrackStartLBA(i));
        mix_u32(h, TrackPregapLBA(i));
        mix_u32(h, TrackIsAudio(i) ? 1 : 0);
    }
    uint8_t sector[kRawSectorBytes];
    for (uint32_t lba = 0; lba < sectors; ++lba) {
        if (ReadRawSector(lba, sector)) mix(h, sector, kRawSectorBytes);
        else if (ReadSector(lba, sector)) mix(h, sector, kUserSectorBytes);
        else return false;
        uint8_t qv[13];
        bool valid = false;
        if (!ReadSubChannelQ(lba, qv, &valid)) return false;
        qv[12] = valid ? 1 : 0;
        mix(h, qv, sizeof qv);
    }
    std::memcpy(out, h, 32);
    return true;
}

}  // namespace holvan_image
