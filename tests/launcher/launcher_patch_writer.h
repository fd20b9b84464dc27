// launcher_patch_writer.h — test-side writers of IPS, IPS32 and BPS patches (the BPS checksums
// come from the launcher's CRC-32), for the patch tests and the patch benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/model/holvanui_checksum.h"

using Bytes = std::vector<uint8_t>;

// Builds IPS and IPS32 patches record by record.
struct IpsWriter {
    bool wide = false;
    Bytes out;
    // Both magics are five bytes long, so one assign serves either format.
    explicit IpsWriter(bool w = false) : wide(w) {
        const char* magic = w ? "IPS32" : "PATCH";
        out.assign(magic, magic + 5);
    }
    // Writes the low n bytes, highest first: 0x0102 with n = 2 gives 01 02. Higher bits are
    // dropped without notice.
    void be(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    }
    // bytes must hold 1 to 65535 entries: the length field has two bytes, and a length of zero
    // marks a run instead.
    IpsWriter& data(uint64_t offset, const Bytes& bytes) {
        be(offset, wide ? 4 : 3);
        be(bytes.size(), 2);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    IpsWriter& run(uint64_t offset, uint16_t length, uint8_t fill) {
        be(offset, wide ? 4 : 3);
        be(0, 2);
        be(length, 2);
        out.push_back(fill);
        return *this;
    }
    // Appends the terminator to a copy, so out stays open for more records and can serve as a
    // patch without an EOF.
    Bytes end() {
        const char* term = wide ? "EEOF" : "EOF";
        Bytes b = out;
        b.insert(b.end(), term, term + std::strlen(term));
        return b;
    }
};

// Encodes BPS patches action by action.
struct BpsWriter {
    Bytes body;
    // Seven bits per byte, lowest first, with the high bit on the last byte: 127 gives FF, 128
    // gives 00 80.
    static void num(Bytes& o, uint64_t v) {
        for (;;) {
            const uint8_t x = v & 0x7f;
            v >>= 7;
            if (!v) {
                o.push_back(uint8_t(0x80 | x));
                return;
            }
            o.push_back(x);
            // Taking one off for each further byte gives every value a single encoding; the reader
            // adds it back.
            --v;
        }
    }
    // length must be at least 1, since zero would wrap around. Reading 4 source bytes is (3 << 2)
    // | 0 = 12, written as 8C.
    void action(int mode, size_t length) { num(body, (uint64_t(length - 1) << 2) | uint64_t(mode)); }
    // The sign sits in the lowest bit: -14 becomes 14 * 2 + 1 = 29.
    void offset(int64_t rel) { num(body, (uint64_t(rel < 0 ? -rel : rel) << 1) | (rel < 0 ? 1u : 0u)); }
    BpsWriter& source_read(size_t n) { return action(0, n), *this; }
    BpsWriter& target_read(const Bytes& b) {
        action(1, b.size());
        body.insert(body.end(), b.begin(), b.end());
        return *this;
    }
    BpsWriter& source_copy(int64_t rel, size_t n) { return action(2, n), offset(rel), *this; }
    BpsWriter& target_copy(int64_t rel, size_t n) { return action(3, n), offset(rel), *this; }
    // The whole patch; checksums of the given source and target unless overridden.
    Bytes finish(const Bytes& source, const Bytes& target, uint64_t target_size = UINT64_MAX) const {
        Bytes p = {'B', 'P', 'S', '1'};
        num(p, source.size());
        num(p, target_size == UINT64_MAX ? target.size() : target_size);
        // Three bytes of metadata make the applier prove that it skips them before the first
        // action.
        num(p, 3);
        p.insert(p.end(), {'m', 'e', 't'});
        p.insert(p.end(), body.begin(), body.end());
        auto le = [&p](uint32_t v) {
            for (int i = 0; i < 4; ++i) p.push_back(uint8_t(v >> (8 * i)));
        };
        le(holvanui_crc32_compute(source.data(), source.size()));
        le(holvanui_crc32_compute(target.data(), target.size()));
        // This must come last: it covers everything before it, the other two checksums included.
        le(holvanui_crc32_compute(p.data(), p.size()));
        return p;
    }
};

