// The launcher's checksums against the published check values, the one- and two-block padding
// lengths, and 1 MiB of seeded bytes against zlib's CRC-32 and the tree's incremental SHA-256.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "launcher/model/holvanui_checksum.h"
#include "libs/mod/hvmod_sha256.h"

namespace {

// Each byte becomes two lower-case digits, high nibble first, so 0xBA gives "ba", the spelling the
// expected SHA-256 strings use. A length of 0 gives an empty string.
std::string hex(const uint8_t* d, size_t n) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}
std::string sha1_of(const std::string& s) {
    uint8_t d[20];
    holvanui_sha1_compute(s.data(), s.size(), d);
    char text[41];
    holvanui_sha1_hex(d, text);
    return text;
}
std::string sha256_of(const std::string& s) {
    uint8_t d[32];
    holvanui_sha256_compute(s.data(), s.size(), d);
    return hex(d, 32);
}

TEST(LauncherChecksum, PublishedCheckValues) {
    EXPECT_EQ(holvanui_crc32_compute("123456789", 9), 0xCBF43926u);
    // With no input, the all-ones start value of CRC-32 and its final inversion cancel and leave
    // 0. The null pointer in the next line must not be read when the length is 0.
    EXPECT_EQ(holvanui_crc32_compute("", 0), 0u);
    EXPECT_EQ(holvanui_crc32_compute(nullptr, 0), 0u);
    // These 56 bytes, the 0x80 byte and the 8-byte bit length make 65, one more than a 64-byte
    // block holds, so both hashes need a second block.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha1_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_of(two_blocks), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha256_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_of(two_blocks), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Bytes (i * 7 + 1) mod 256: 55 bytes fit one padded block, 56 and more need a second one.
TEST(LauncherChecksum, PaddingLengths) {
    // Each length meets the block edge differently: 55 + 1 + 8 is exactly 64, 56 leaves no room
    // for the length, 63 leaves one byte for the 0x80, 64 pushes all padding into a block of its
    // own, and 65 puts one data byte there too.
    struct Case {
        size_t n;
        const char* sha1;
        const char* sha256;
    };
    const Case cases[] = {
        {55, "04bb34aef4880b625e6b1564a014abd25fc02bfe", "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {56, "83b9fcb6d3e3b20f376ab989a1b6353bcc6c0f44", "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {63, "ab15090e8dbe512f3733350f9623ab11f9b5165b", "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
        {64, "54305ee7e4c7bc5a96afc6d1994fc52d9bcb665f", "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        {65, "5985422a25357371ebd2a7f6ecd7eebed43db42c", "9f7dc47107b750a1f3d35db5d9547f24ef40da5b731b9540d4f43710a154f6c9"},
    };
    for (const Case& c : cases) {
        std::string data(c.n, '\0');
        // The bytes pass 127 at i = 19 (134) and wrap at i = 37 (260 becomes 4), so a hash that
        // sign-extended them would give another digest.
        for (size_t i = 0; i < c.n; ++i) data[i] = char((i * 7 + 1) & 0xff);
        EXPECT_EQ(sha1_of(data), c.sha1) << c.n << " bytes";
        EXPECT_EQ(sha256_of(data), c.sha256) << c.n << " bytes";
    }
    std::string data65(65, '\0');
    for (size_t i = 0; i < 65; ++i) data65[i] = char((i * 7 + 1) & 0xff);
    EXPECT_EQ(holvanui_crc32_compute(data65.data(), 65), 0x0cc177c9u);
}

TEST(LauncherChecksum, HexIsFortyLowerCaseDigits) {
    uint8_t d[20];
    for (int i = 0; i < 20; ++i) d[i] = uint8_t(0xF0 + i % 16);
    char text[42];
    // The buffer is one byte longer than forty digits and a terminator. Reading it back as a
    // string checks the terminator at index 40, and an X still at index 41 shows that nothing was
    // written behind it.
    std::memset(text, 'X', sizeof text);
    holvanui_sha1_hex(d, text);
    EXPECT_EQ(std::string(text), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff" "f0f1f2f3");
    EXPECT_EQ(text[41], 'X');
}

TEST(LauncherChecksum, MebibyteMatchesZlibAndTheTreeSha256) {
    // The standard fixes the output of mt19937, so this seed gives the same bytes on every run and
    // platform.
    std::mt19937 rng(20261228);
    std::vector<uint8_t> data(1 << 20);
    for (uint8_t& b : data) b = uint8_t(rng());
    EXPECT_EQ(holvanui_crc32_compute(data.data(), data.size()),
              uint32_t(crc32(0L, data.data(), uInt(data.size()))));
    hvmod_sha256_ctx ctx;
    hvmod_sha256_init(&ctx);
    for (size_t at = 0; at < data.size();) {
        // Pieces run from 1000 to 1076 bytes (1000, then 1076, then 1074), so their ends shift
        // against the 64-byte blocks and the context has to carry partial blocks between updates.
        // The minimum cuts the last piece to what remains.
        const size_t n = std::min<size_t>(data.size() - at, 1000 + at % 77);
        hvmod_sha256_update(&ctx, data.data() + at, n);
        at += n;
    }
    uint8_t tree[32], ours[32];
    hvmod_sha256_final(&ctx, tree);
    holvanui_sha256_compute(data.data(), data.size(), ours);
    EXPECT_EQ(hex(ours, 32), hex(tree, 32));
}

// Two threads whose first CRC runs at the same time (clean under the thread sanitizer).
TEST(LauncherChecksum, ConcurrentFirstCrc) {
    uint32_t a = 0, b = 0;
    // Each thread writes its own result, which is read only after both joins, so the test adds no
    // race of its own.
    std::thread t1([&] { a = holvanui_crc32_compute("123456789", 9); });
    std::thread t2([&] { b = holvanui_crc32_compute("123456789", 9); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, 0xCBF43926u);
    EXPECT_EQ(b, 0xCBF43926u);
}

}  // namespace
