/*
 * Checks the SHA-256 code at three levels: the hvmod functions and the psx front over the same
 * context type, the host's provider object, and the block functions underneath. Known digests
 * anchor the first two levels, in one call and in pieces of several sizes. The block functions are
 * compared with each other instead, from the same starting state and over the same data. A context
 * goes through init, updates and final in that order, and a provider hash through create, data,
 * finish and destroy.
 */
#include "libs/mod/hvmod_sha256.h"
#include "libs/mod/sha256_blocks.h"
#include "runtime/state/host_sha256.h"
#include "runtime/state/psx_sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hex.h"

namespace {

// The digest is lower-case hex, as hex() writes it. Padding adds at least 9 bytes, so a message of
// 55 fills one block exactly (55 + 9 = 64) while 56 needs a second. The provider test takes entry
// 1 by index, so abc must stay there.
struct Vector {
    std::string message;
    const char* digest;
};

// FIPS 180-4 examples, and messages whose padding takes one or two final blocks.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
     "nopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Hashes the message in pieces of the given size, the last one cut to what is left. An empty
// message makes no update at all, so final must work straight after init.
std::string streamed(const std::string& m, size_t piece) {
    hvmod_sha256_ctx ctx;
    hvmod_sha256_init(&ctx);
    for (size_t at = 0; at < m.size(); at += piece)
        hvmod_sha256_update(&ctx, m.data() + at, std::min(piece, m.size() - at));
    uint8_t out[32];
    hvmod_sha256_final(&ctx, out);
    return hex(out);
}

}  // namespace

TEST(Sha256, NistVectorsOneShotStreamedAndThroughTheFront) {
    for (const Vector& v : kVectors) {
        const std::string label = v.message.substr(0, 20) + " (" + std::to_string(v.message.size()) + ")";
        uint8_t out[32];
        hvmod_sha256_compute(v.message.data(), v.message.size(), out);
        EXPECT_EQ(hex(out), v.digest) << label;
        psx_sha256_compute(v.message.data(), v.message.size(), out);
        EXPECT_EQ(hex(out), v.digest) << label;
        // 64 matches the block size, 65 runs one byte over each time, and 1 and 7 make the context
        // gather a block from many calls.
        for (size_t piece : {1u, 7u, 64u, 65u, 4096u}) EXPECT_EQ(streamed(v.message, piece), v.digest) << label;

        hvmod_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        psx_sha256_update(&ctx, v.message.data(), v.message.size());
        psx_sha256_final(&ctx, out);
        EXPECT_EQ(hex(out), v.digest) << label;
    }
}

TEST(Sha256, UnevenPiecesMatchOneCall) {
    std::vector<uint8_t> m(200);
    // Since 7 is odd and there are fewer than 256 bytes, no value repeats, so a swapped or lost
    // byte changes the message.
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t whole[32], pieces[32];
    hvmod_sha256_compute(m.data(), m.size(), whole);
    hvmod_sha256_ctx ctx;
    hvmod_sha256_init(&ctx);
    size_t at = 0;
    // 1 + 63 fills a partial block exactly, 64 then starts on an empty buffer, and 72 leaves 8
    // bytes behind, which is the 200 % 64 checked below.
    for (size_t piece : {1u, 63u, 64u, 72u}) {
        hvmod_sha256_update(&ctx, m.data() + at, piece);
        at += piece;
        hvmod_sha256_update(&ctx, nullptr, 0);  // a zero length reads nothing
    }
    ASSERT_EQ(at, m.size());
    EXPECT_EQ(ctx.total, 200u);
    EXPECT_EQ(ctx.buffered, 200u % 64);
    hvmod_sha256_final(&ctx, pieces);
    EXPECT_EQ(hex(pieces), hex(whole));
}

TEST(HostSha256, ProviderIsUsableAndMatchesOwnSha256) {
    const VessikV4::HostSha256& provider = VessikV4::HostSha256::api();
    // The provider is one shared object, so each call to api() must return the same address.
    EXPECT_EQ(&provider, &VessikV4::HostSha256::api());
    ASSERT_TRUE(provider.usable());
    VessikV4::HostSha256Hash* hash = nullptr;
    ASSERT_EQ(provider.create_hash(&hash), 0);
    ASSERT_NE(hash, nullptr);
    // Split across two calls, the data is still abc, whose digest is known.
    EXPECT_EQ(provider.hash_data(hash, "ab", 2), 0);
    EXPECT_EQ(provider.hash_data(hash, "c", 1), 0);
    uint8_t out[32];
    ASSERT_EQ(provider.finish_hash(hash, out), 0);
    EXPECT_EQ(hex(out), kVectors[1].digest);
    // A finished object takes no more data and cannot finish twice.
    EXPECT_LT(provider.hash_data(hash, "x", 1), 0);
    EXPECT_LT(provider.finish_hash(hash, out), 0);
    // Finishing does not release the hash; it still has to be destroyed, and destroying null is
    // allowed.
    provider.destroy_hash(hash);
    provider.destroy_hash(nullptr);
    EXPECT_LT(provider.create_hash(nullptr), 0);
}

// Whichever block function the library picks, both must agree on every input; the vectors above
// already run through the one this processor gets.
TEST(Sha256, AcceleratedBlocksMatchPortable) {
    // The check has to come first, because the SHA instructions cannot run on a processor that
    // lacks them.
    if (!HolvanMod::sha256_shani_available()) GTEST_SKIP() << "no SHA extensions on this processor";
    std::vector<uint8_t> data(64 * 37);
    // A fixed non-zero seed for a xorshift generator gives the same bytes in each run; from zero
    // it would produce only zeros.
    uint32_t x = 0x9E3779B9u;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    for (uint64_t blocks : {1u, 2u, 3u, 37u}) {
        uint32_t a[8], b[8];
        // The block functions update the state in place, so each gets its own copy of the same
        // start. The start need not be SHA-256's own, as only agreement is tested.
        for (int i = 0; i < 8; ++i) a[i] = b[i] = 0x01234567u * static_cast<uint32_t>(i + 1);
        HolvanMod::sha256_blocks_portable(a, data.data(), blocks);
        HolvanMod::sha256_blocks_shani(b, data.data(), blocks);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << blocks << " blocks";
    }
}
