// Tests of the protect layer and the HMAC under it: sealing round trips with owner-only files, a
// sealed text refuses to open when altered or under another key, clear text is told apart, and the
// HMAC reproduces RFC 4231.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "runtime/netplay/lobby/hvnt_sha256.h"
#include "runtime/netplay/lobby/user_protect.h"
#include "tests/lobby/protect_home.h"

namespace {

// Returns the permission bits alone. A failed stat gives 0xFFFF, which no value masked with 0777
// can equal, so a missing file fails every mode comparison in these tests.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 0777;
}

// Turns each pair of hex digits into one byte; an odd last digit is dropped by the loop condition.
std::string hex_bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(NetplayAccount, ProtectSealsAndOpensWithOwnerOnlyKey) {
    // Must come before the first seal, because it points XDG_CONFIG_HOME at a temporary directory
    // in which the key file is then made.
    ProtectHome home;
    std::string sealed, error;
    // Longer than 32 bytes so that sealing has to go past the first keystream block, and with two
    // non-ASCII bytes to show that the text is handled as raw bytes.
    const std::string secret = "player-7 s3cr\xC3\xA9t with a much longer tail than one keystream block of 32 bytes";
    ASSERT_TRUE(hvnt_protect_seal(secret, &sealed, &error)) << error;
    EXPECT_TRUE(hvnt_protect_is_sealed(sealed));
    // The sealed text has to fit on one line, as it is stored below with a newline after it.
    EXPECT_EQ(sealed.find('\n'), std::string::npos);
    EXPECT_EQ(sealed.find("s3cr"), std::string::npos);
    EXPECT_EQ(mode_of(home.key_file()), 0600u);
    EXPECT_EQ(mode_of(home.key_file().parent_path()), 0700u);

    std::string plain;
    ASSERT_EQ(hvnt_protect_open(sealed, &plain, &error), 1) << error;
    EXPECT_EQ(plain, secret);

    // A second seal of the same text uses a fresh nonce.
    std::string again;
    ASSERT_TRUE(hvnt_protect_seal(secret, &again, &error));
    EXPECT_NE(again, sealed);

    const std::filesystem::path file = home.dir() / "netplay_secret";
    ASSERT_TRUE(hvnt_protect_write_private_file(file.string(), sealed + "\n", &error)) << error;
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(read_file(file), sealed + "\n");
}

TEST(NetplayAccount, ProtectRefusesAlteredForeignAndClearTexts) {
    ProtectHome home;
    std::string sealed, plain = "untouched", error;
    ASSERT_TRUE(hvnt_protect_seal("id secret", &sealed, &error)) << error;

    // Opening has three results: 1 for opened, 0 for clear text that was never sealed, -1 for a
    // sealed text that is refused. Only 1 may write to plain, which is why it starts with a marker
    // value.
    EXPECT_EQ(hvnt_protect_open("id secret", &plain, &error), 0);
    EXPECT_EQ(plain, "untouched");

    std::string altered = sealed;
    // Changes one character well past the prefix. A '0' becomes '1' and anything else becomes '0',
    // so the text differs whatever the random nonce produced.
    altered[kHvntProtectPrefix.size() + 40] = altered[kHvntProtectPrefix.size() + 40] == '0' ? '1' : '0';
    EXPECT_EQ(hvnt_protect_open(altered, &plain, &error), -1);
    EXPECT_EQ(hvnt_protect_open(std::string(kHvntProtectPrefix) + "zz", &plain, &error), -1);
    EXPECT_EQ(hvnt_protect_open(sealed.substr(0, sealed.size() - 2), &plain, &error), -1);
    // Checked after all three refusals, so none of them may have left partial output.
    EXPECT_EQ(plain, "untouched");

    // Another user's key (here: a new key file) cannot open it.
    std::filesystem::remove(home.key_file());
    EXPECT_EQ(hvnt_protect_open(sealed, &plain, &error), -1);
    EXPECT_FALSE(error.empty());
}

TEST(NetplayAccount, ProtectReportsADamagedKeyFileAndTightensAWideOne) {
    ProtectHome home;
    std::string sealed, error;
    ASSERT_TRUE(hvnt_protect_seal("x", &sealed, &error));
    // The seal above created the key file, so it can be widened here. Opening must still succeed
    // with that key and bring the mode back to 0600 as a side effect.
    chmod(home.key_file().c_str(), 0644);
    std::string plain;
    ASSERT_EQ(hvnt_protect_open(sealed, &plain, &error), 1);
    EXPECT_EQ(mode_of(home.key_file()), 0600u);

    home.dir().write("vessik/protect.key", "not a key\n");
    EXPECT_FALSE(hvnt_protect_seal("x", &sealed, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    // The refused seal must leave the damaged file as it was: putting a new key in its place would
    // make texts sealed under the old one impossible to open.
    EXPECT_EQ(read_file(home.key_file()), "not a key\n");
}

TEST(NetplayAccount, HmacSha256MatchesRfc4231) {
    struct Case {
        std::string key, data, mac;
    };
    // SHA-256 works on 64-byte blocks. The 20-byte keys fit in one and are padded, while the
    // 131-byte key is longer and has to be hashed first, so both paths of the HMAC are covered.
    const std::string key20(20, '\x0b'), key20aa(20, '\xaa'), key131(131, '\xaa');
    const Case cases[] = {
        {key20, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {key20aa, std::string(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {hex_bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {key131, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {key131,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        uint8_t mac[32];
        hvnt_hmac_sha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
        EXPECT_EQ(hvnt_hex_lower(mac, sizeof mac), c.mac) << c.data;
    }
    // RFC 4231 case 5: the first 128 bits.
    uint8_t mac[32];
    const std::string key5(20, '\x0c'), data5 = "Test With Truncation";
    hvnt_hmac_sha256(key5.data(), key5.size(), data5.data(), data5.size(), mac);
    // The full 32-byte MAC is computed, but the published value for this case is truncated, so
    // just 16 bytes, or 32 hex digits, are compared.
    EXPECT_EQ(hvnt_hex_lower(mac, 16), "a3b6167473100ee06e0c796c2955552b");
}

}  // namespace
