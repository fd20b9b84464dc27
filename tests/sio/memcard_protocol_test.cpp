// The memory card through the port: the reply sequences of read, write and identify, the FLAG
// byte, bad checksums and sectors, a card changed during a command, and a write cut by a deselect.
// The card lives in memory here (inserted as a replay card); its files are tested in
// memcard_files_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/sio/sio_fixture.h"

namespace {

using namespace sio_test;
using Bytes = std::vector<uint8_t>;

Bytes read_command(uint16_t sector) {
    Bytes tx = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    tx.resize(140, 0x00);
    return tx;
}

uint8_t checksum_of(uint16_t sector, const Bytes& data) {
    uint8_t x = uint8_t(sector >> 8) ^ uint8_t(sector);
    for (uint8_t b : data) x ^= b;
    return x;
}

Bytes write_command(uint16_t sector, const Bytes& data, uint8_t checksum) {
    Bytes tx(138, 0x00);
    const uint8_t head[6] = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    std::copy(head, head + 6, tx.begin());
    std::copy(data.begin(), data.end(), tx.begin() + 6);
    tx[134] = checksum;
    return tx;
}

Bytes pattern(uint8_t seed) {
    Bytes d(128);
    for (int i = 0; i < 128; ++i) d[size_t(i)] = uint8_t(seed + 7 * i);
    return d;
}

class MemcardProtocol : public SioFixture {
  protected:
    void SetUp() override {
        SioFixture::SetUp();
        std::vector<uint8_t> images(2 * MEMCARD_BYTES);
        memcard_format(images.data());
        ASSERT_EQ(memcard_replay_begin(images.data(), 1), 0);  // slot 0: a formatted card in memory
    }
    void TearDown() override { memcard_replay_end(); }

    Bytes sector(uint16_t n) {
        Bytes out(128);
        EXPECT_EQ(memcard_read_sector(0, n, out.data()), 0);
        return out;
    }
};

TEST_F(MemcardProtocol, ReadOfSectorZeroOnAFormattedCard) {
    int acks = 0;
    const Bytes rx = exchange(read_command(0), &acks);
    ASSERT_EQ(rx.size(), 140u);
    const Bytes head(rx.begin(), rx.begin() + 10);
    EXPECT_EQ(head, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    const Bytes data(rx.begin() + 10, rx.begin() + 138);
    EXPECT_EQ(data, sector(0));
    EXPECT_EQ(data[0], 'M');
    EXPECT_EQ(data[1], 'C');
    EXPECT_EQ(rx[138], checksum_of(0, data));
    EXPECT_EQ(rx[139], 0x47);
    EXPECT_EQ(acks, 139) << "every byte but the end byte";
    EXPECT_EQ(sio_card_protocol_active(), 0);
}

TEST_F(MemcardProtocol, WriteTakes138BytesAndStoresTheSector) {
    const Bytes data = pattern(3);
    int acks = 0;
    const Bytes rx = exchange(write_command(0x123, data, checksum_of(0x123, data)), &acks);
    ASSERT_EQ(rx.size(), 138u);
    Bytes expected = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01, 0x23};
    expected.resize(135, 0x00);
    expected.insert(expected.end(), {0x5C, 0x5D, 0x47});
    EXPECT_EQ(rx, expected);
    EXPECT_EQ(acks, 137);
    EXPECT_EQ(sector(0x123), data) << "the first data byte is not taken twice";
}

// The end byte of writes and reads that cannot succeed, and what the card keeps.
TEST_F(MemcardProtocol, BadWritesAndReadsEndWithTheirBytes) {
    struct Case {
        const char* name;
        std::function<Bytes()> command;
        uint8_t end_byte;
    };
    const Bytes data = pattern(9);
    const Case cases[] = {
        {"wrong checksum", [&] { return write_command(7, data, uint8_t(checksum_of(7, data) ^ 1)); }, 0x4E},
        {"write to sector 0x400", [&] { return write_command(0x400, data, checksum_of(0x400, data)); }, 0xFF},
        {"read of sector 0x400", [] { return read_command(0x400); }, 0xFF},
    };
    for (const Case& c : cases) {
        SetUp();
        const Bytes before = sector(7);
        const Bytes rx = exchange(c.command());
        EXPECT_EQ(rx.back(), c.end_byte) << c.name;
        EXPECT_EQ(sector(7), before) << c.name << ": the card is unchanged";
        if (c.command()[1] == 0x52) {
            EXPECT_EQ(Bytes(rx.begin() + 10, rx.begin() + 138), Bytes(128, 0xFF)) << c.name;
        }
        TearDown();
    }
}

// FLAG answers 0x08 until a write command has completed (whatever its end byte), 0x00 from then on.
TEST_F(MemcardProtocol, FlagIsClearedByTheFirstCompletedWrite) {
    const Bytes data = pattern(1);
    EXPECT_EQ(exchange(read_command(1))[1], 0x08);
    EXPECT_EQ(exchange({0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})[1], 0x08);
    const Bytes bad = exchange(write_command(1, data, uint8_t(checksum_of(1, data) + 1)));
    EXPECT_EQ(bad[1], 0x08);
    EXPECT_EQ(bad.back(), 0x4E);
    EXPECT_EQ(exchange(read_command(1))[1], 0x00);
    EXPECT_EQ(exchange(write_command(1, data, checksum_of(1, data)))[1], 0x00);
}

// The FLAG a write cleared stays cleared however the selection that held the write ends: a port
// reset with select still held, or a pad poll or a stray byte after the write's end byte.
TEST_F(MemcardProtocol, FlagSurvivesResetsAndWhatFollowsTheWrite) {
    struct Case {
        const char* name;
        Bytes after_write;  // sent in the same selection, after the end byte
        bool reset;         // the selection ends with a port reset instead of a deselect
    };
    const Case cases[] = {
        {"deselect", {}, false},
        {"port reset with select held", {}, true},
        {"pad poll after the write", {0x01, 0x42, 0x00}, false},
        {"unclaimed byte after the write", {0x00}, false},
        {"pad poll, then a port reset", {0x01, 0x42}, true},
    };
    const Bytes data = pattern(4);
    for (const Case& c : cases) {
        SetUp();
        sio_connect_pad(0);
        select();
        for (uint8_t b : write_command(6, data, checksum_of(6, data))) send(b);
        for (uint8_t b : c.after_write) send(b);
        sio_write(kCtrl, c.reset ? 0x0040 : 0x0000);
        if (c.reset) deselect();
        EXPECT_EQ(exchange(read_command(6))[1], 0x00) << c.name;
        EXPECT_EQ(exchange({0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})[1], 0x00) << c.name;
        TearDown();
    }
}

TEST_F(MemcardProtocol, IdentifyAndAccessWithoutACard) {
    int acks = 0;
    EXPECT_EQ(exchange({0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, &acks),
              (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(acks, 7);
    // Port 2 holds no card: the access byte is not acknowledged and no exchange begins.
    select(1);
    const Reply r = send(0x81);
    EXPECT_EQ(r.byte, 0xFF);
    EXPECT_FALSE(r.ack);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    deselect();
    // An unknown command byte ends the exchange without acknowledge.
    EXPECT_EQ(exchange({0x81, 0x41, 0x00}, &acks), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(acks, 1);
}

// A card changed during a read: the read gives 0xFF data and end byte 0xFF; the next access clears
// the mark.
TEST_F(MemcardProtocol, CardReplacedDuringAReadEndsItBadly) {
    const Bytes tx = read_command(0);
    select();
    Bytes rx;
    for (size_t i = 0; i < tx.size(); ++i) {
        if (i == 3) sio_cards_replaced();
        rx.push_back(send(tx[i]).byte);
    }
    deselect();
    EXPECT_EQ(Bytes(rx.begin() + 10, rx.begin() + 138), Bytes(128, 0xFF));
    EXPECT_EQ(rx[139], 0xFF);
    const Bytes again = exchange(read_command(0));
    EXPECT_EQ(again[10], 'M');
    EXPECT_EQ(again[139], 0x47);
    // A write refused the same way leaves the card alone.
    const Bytes data = pattern(5);
    select();
    const Bytes wtx = write_command(2, data, checksum_of(2, data));
    uint8_t end = 0;
    for (size_t i = 0; i < wtx.size(); ++i) {
        if (i == 10) sio_cards_replaced();
        end = send(wtx[i]).byte;
    }
    deselect();
    EXPECT_EQ(end, 0x4E);
    EXPECT_NE(sector(2), data);
}

// Pulling select in the middle of a write drops the partial sector and keeps the card's FLAG.
TEST_F(MemcardProtocol, DeselectDuringAWriteDropsThePartialSector) {
    const Bytes data = pattern(2);
    exchange(write_command(4, data, checksum_of(4, data)));  // FLAG now 0x00
    const Bytes before = sector(9);
    const Bytes partial = write_command(9, pattern(77), 0);
    exchange(Bytes(partial.begin(), partial.begin() + 70));
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(sector(9), before);
    // A new exchange starts afresh, with the FLAG of the completed write.
    const Bytes rx = exchange(read_command(9));
    EXPECT_EQ(rx[1], 0x00);
    EXPECT_EQ(rx[139], 0x47);
}

}  // namespace
