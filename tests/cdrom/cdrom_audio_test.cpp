// The drive's sound paths: XA-ADPCM sectors built here from chosen parameters and nibbles, decoded,
// resampled and pushed into the SPU's CD input; and CD audio played from a CUE sheet with an audio
// track, with its position reports and the end-of-track interrupt. What reached the SPU is read back
// from the audio trace's CD tap.
#include <functional>
#include <string>

#include "runtime/devices/audio_trace.h"
#include "runtime/devices/spu.h"
#include "tests/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

using Nibble = std::function<int(int group, int unit, int sample)>;

constexpr uint32_t kXaLba = 20;  // the first XA sector of the test discs

// Packs a number from 0 to 99 as two decimal digits, tens in the high nibble: 20 becomes 0x20.
// From 100 on the tens no longer fit one digit.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); }

// A raw Form 2 real-time audio sector: the same eight parameter bytes in every sound group.
Bytes xa_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding, const uint8_t params[8], const Nibble& nibble,
                uint8_t submode = 0x64) {
    return disc_fixtures::xa_audio_sector(lba, file, channel, coding, params, nibble, submode);
}

// The lambda holds its own copy of n, so the nibble source stays valid after this call returns.
Nibble constant(int n) {
    return [n](int, int, int) { return n; };
}

// The raw test disc with `sectors` written from LBA 20 on.
std::filesystem::path xa_disc(const TempDir& dir, const std::vector<Bytes>& sectors) {
    // The ISO image is first spread into raw sectors of 2352 bytes, so sector kXaLba + i starts at
    // byte (20 + i) x 2352, which is 47,040 for the first. The copy checks no bounds: the image
    // must reach past the last sector written here.
    Bytes image = disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1);
    for (size_t i = 0; i < sectors.size(); ++i)
        std::copy(sectors[i].begin(), sectors[i].end(), image.begin() + (kXaLba + i) * 2352);
    return disc_fixtures::write_bytes(dir / "xa.bin", image);
}

// Frames the CD tap of the audio trace received from `since` on, interleaved left, right.
std::vector<int16_t> cd_tap_since(uint64_t since) {
    // `since` counts stereo frames while the vector holds single samples, so n frames give 2n
    // entries. The result is empty both when nothing new arrived and when the dump fails, which is
    // why the tests check its size before they index it.
    std::vector<int16_t> out;
    if (audio_trace_tap_total(1) <= since) return out;
    TempDir dir;
    const auto wav = dir / "cd.wav";
    if (audio_trace_dump_wav(1, wav.c_str(), int64_t(since), 0) < 0) return out;
    const Bytes b = disc_fixtures::read_all(wav);
    // The samples start behind the 44-byte WAV header and are joined low byte first; the cast to
    // int16_t restores the sign.
    for (size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(int16_t(b[i] | b[i + 1] << 8));
    return out;
}

// A running total of what was pushed, as opposed to cd_frame_count, which falls again when the
// input is emptied. The tests compare it with absolute numbers right after boot(), so they rely on
// a boot starting it from zero.
uint64_t spu_cd_frames_pushed() {
    SpuDebugInfo info{};
    spu_debug_info(&info);
    return info.cd_push_frames;
}

class CdromAudio : public CdromHarness {
protected:
    // Setfilter, Setmode, Setloc to the first XA sector and ReadN; then runs until `sectors` sectors
    // have been read at double speed, acknowledging whatever comes.
    void read_xa(uint8_t mode, int sectors, uint8_t filter_file = 0, uint8_t filter_channel = 0) {
        // A failed ASSERT leaves only this helper, and the calling test goes on to its own checks.
        // In the mode byte 0x80 is double speed, 0x40 is XA and 0x08 turns the filter on, so with
        // 0xC0 the filter values sent here have no effect.
        ASSERT_EQ(exchange(0x0D, {filter_file, filter_channel}).irq, 3);
        ASSERT_EQ(exchange(0x0E, {mode}).irq, 3);
        ASSERT_EQ(exchange(0x02, {0x00, 0x02, bcd(kXaLba)}).irq, 3);
        const uint64_t issued = issue_cycle(command(0x06), 0);
        ASSERT_EQ(next_answer().irq, 3);
        // The first sector comes 451,584 cycles after ReadN issues and each further one 225,792
        // cycles later. Two sectors give 451,584 + 225,792 + 1,000 = 678,376 cycles; the last
        // 1,000 are slack, far too short for another sector to arrive. The mode must have the
        // double speed bit set for this to hold.
        const uint64_t end = issued + 451584 + uint64_t(sectors - 1) * 225792 + 1000;
        while (now() < end) {
            // The wait is limited to the time left, so it stops at an interrupt or at `end`,
            // whichever comes first. The low three bits of the flag hold the interrupt number, and
            // zero there means nothing needs acknowledging.
            run_to_rise(end - now());
            if (flag() & 7) ack();
        }
    }
    // The trace count keeps growing while its records sit in a ring, hence the modulo; the result
    // is in order as long as no more than kCdromTraceRecords were written after `since`. Kinds and
    // values are pushed in step, so an index found in one fits the other.
    static std::vector<char> trace_kinds(uint64_t since, std::vector<int32_t>* values = nullptr) {
        const CdromTraceRecord* t = nullptr;
        const uint64_t n = cdrom_debug_get_trace(&t);
        std::vector<char> kinds;
        for (uint64_t i = since; i < n; ++i) {
            const CdromTraceRecord& r = t[i % kCdromTraceRecords];
            if (r.kind == 'R' || r.kind == 'W') continue;
            kinds.push_back(char(r.kind));
            if (values) values->push_back(r.value);
        }
        return kinds;
    }
    // Gives the first record with this LBA, or null when the sector was never read, so callers
    // check the pointer before using it.
    static const CdromSectorRecord* sector_record(uint32_t lba) {
        const CdromSectorRecord* h = nullptr;
        const uint64_t n = cdrom_debug_get_sector_history(&h);
        for (uint64_t i = 0; i < n; ++i)
            if (h[i].lba == int32_t(lba)) return &h[i];
        return nullptr;
    }
};

// A sector holds 18 groups of 8 units of 28 samples, 4,032 in all, or 2,016 per side in stereo.
// Going to 44,100 Hz multiplies by 7/3 from 18,900 Hz and by 7/6 from 37,800 Hz: 4,032 x 7/3 =
// 9,408 for the first case and 2,016 x 7/6 = 2,352 for the second.
TEST_F(CdromAudio, XaSectorsDecodeToTheirFrameCounts) {
    // Range 12 with filter 0 means no shift and no history, so a nibble of 3 decodes to the sample
    // 3.
    const uint8_t params[8] = {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C};
    struct Case {
        const char* name;
        uint8_t coding;
        uint64_t frames;
    };
    const Case cases[] = {
        {"mono 18,900 Hz", 0x04, 9408},
        {"stereo 37,800 Hz", 0x01, 2352},
        {"mono 37,800 Hz", 0x00, 4704},
        {"stereo 18,900 Hz", 0x05, 4704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, c.coding, params, constant(3))});
        boot(&disc);
        // The tap total is read after the boot and used as a starting point, so frames from
        // earlier cases do not count.
        const uint64_t tap0 = audio_trace_tap_total(1);
        read_xa(0xC0, 1);
        EXPECT_EQ(spu_cd_frames_pushed(), c.frames);
        const std::vector<int16_t> got = cd_tap_since(tap0);
        ASSERT_EQ(got.size(), 2 * c.frames);
        EXPECT_EQ(got[0], 3);
        EXPECT_EQ(got[1], 3) << "mono copies the sample to both sides";
        const CdromSectorRecord* r = sector_record(kXaLba);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->to_ring, 0) << "audio never reaches the data path";
        EXPECT_EQ(r->xa_consumed, 1);
        EXPECT_EQ(cdrom_xa_stream_active(), 1);
        std::vector<int32_t> values;
        const std::vector<char> kinds = trace_kinds(0, &values);
        const auto a = std::find(kinds.begin(), kinds.end(), 'A');
        ASSERT_NE(a, kinds.end());
        // The record packs file, channel, coding and the frame count divided by 32, one byte each
        // from the top. For mono 18,900 Hz, 9,408 >> 5 is 294, which keeps 38 (0x26) in its byte,
        // so the value is 0x01010426.
        EXPECT_EQ(values[size_t(a - kinds.begin())], int32_t(1u << 24 | 1u << 16 | uint32_t(c.coding) << 8 | ((c.frames >> 5) & 0xFF)));
    }
}

// The first decoded sample of a mono 18,900 Hz sector is the first frame pushed.
TEST_F(CdromAudio, RangesAndFiltersOfTheParameterByte) {
    struct Case {
        const char* name;
        uint8_t param;
        int nibble;
        int16_t first;
    };
    // The range is the low nibble of the parameter and the shift is 12 minus it: 7 << 12 = 28,672,
    // and -1 << 4 = -16. The nibbles for ranges 13 to 15 are chosen so that a shift further down
    // would show: 0x7000 >> 13 would give 3 instead of 7.
    const Case cases[] = {
        {"range 0: shift 12", 0x00, 7, 28672},
        {"range 8: shift 4", 0x08, -1, -16},
        {"range 12: shift 0", 0x0C, 7, 7},
        {"range 13 decodes with shift 0", 0x0D, 7, 7},
        {"range 14 decodes with shift 0", 0x0E, -8, -8},
        {"range 15 decodes with shift 0", 0x0F, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t params[8] = {c.param, c.param, c.param, c.param, c.param, c.param, c.param, c.param};
        TempDir dir;
        const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, 0x04, params, constant(c.nibble))});
        boot(&disc);
        const uint64_t tap0 = audio_trace_tap_total(1);
        read_xa(0xC0, 1);
        const std::vector<int16_t> got = cd_tap_since(tap0);
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0], c.first);
    }
}

// Full-scale steps between neighbouring samples: 28,672 and -32,768 alternate (shift 12, filter 0),
// so the interpolation's step times the phase passes 32 bits at the larger phases.
TEST_F(CdromAudio, ResamplerInterpolatesFullScaleSteps) {
    const uint8_t params[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Each unit has 28 samples, an even number, so the alternation also runs unbroken from one
    // unit into the next.
    const Nibble alternate = [](int, int, int sample) { return sample % 2 == 0 ? 7 : -8; };
    struct Case {
        const char* name;
        uint8_t coding;
        std::vector<int16_t> left;
    };
    // Each output frame moves 3/7 of an input sample at 18,900 Hz and 6/7 at 37,800 Hz, and the
    // interpolated step is cut toward zero. The second mono frame is 28,672 - 61,440 x 3/7 =
    // 28,672 - 26,331 = 2,341; the third, at 6/7, is 28,672 - 52,662 = -23,990.
    const Case cases[] = {
        {"mono 18,900 Hz", 0x04, {28672, 2341, -23990, -15214, 11117, 19895}},
        {"stereo 37,800 Hz", 0x01, {28672, -23990, 11117, -6436, -6437, 11118}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, c.coding, params, alternate)});
        boot(&disc);
        const uint64_t tap0 = audio_trace_tap_total(1);
        read_xa(0xC0, 1);
        const std::vector<int16_t> got = cd_tap_since(tap0);
        ASSERT_GE(got.size(), 2 * c.left.size());
        for (size_t k = 0; k < c.left.size(); ++k) {
            EXPECT_EQ(got[2 * k], c.left[k]) << k;
            // The nibbles do not depend on the unit, so in stereo the right side carries the same
            // wave as the left and shares its list.
            EXPECT_EQ(got[2 * k + 1], c.left[k]) << k;
        }
    }
}

// Sector 1 holds 28,672 throughout; sector 2 is silence through filter 1, so its first sample is
// (28,672 x 60 + 32) >> 6 = 26,880 when the history carries over, and 0 when it restarts.
TEST_F(CdromAudio, HistoryCarriesAcrossOneStreamAndRestartsOnAnother) {
    const uint8_t loud[8] = {0, 0, 0, 0, 0, 0, 0, 0}, decay[8] = {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
    struct Case {
        const char* name;
        uint8_t second_channel;
        int16_t first;
    };
    // The filter is off in mode 0xC0, so the sector of channel 2 is decoded as well; only the
    // history tells the two cases apart.
    const Case cases[] = {{"same stream", 1, 26880}, {"another channel", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, 0x04, loud, constant(7)),
                                        xa_sector(kXaLba + 1, 1, c.second_channel, 0x04, decay, constant(0))});
        boot(&disc);
        const uint64_t tap0 = audio_trace_tap_total(1);
        read_xa(0xC0, 2);
        const std::vector<int16_t> got = cd_tap_since(tap0);
        ASSERT_EQ(got.size(), 2u * 2 * 9408);
        EXPECT_EQ(got[0], 28672);
        // 9,408 output frames use up exactly 4,032 input samples, so the first frame of the second
        // sector falls on its first sample with nothing interpolated. The index is doubled because
        // the samples are interleaved.
        EXPECT_EQ(got[2 * 9408], c.first);
    }
}

// A rollback's resimulation across an XA stream: the drive, the SPU and its CD input saved a sector
// and a half into the stream and loaded back must play the rest of it as the first run did.
TEST_F(CdromAudio, AnXaStreamResimulatesFromAMidStreamSave) {
    // The eight units use filters 0 to 3 and ranges 0 to 7, so later samples depend on the
    // decoder's history, and a history lost in the save would be heard.
    const uint8_t params[8] = {0x10, 0x21, 0x32, 0x03, 0x14, 0x25, 0x36, 0x07};
    TempDir dir;
    std::vector<Bytes> sectors;
    // The nibbles vary with sector, group, unit and sample, so a stream resumed at the wrong place
    // gives a different sound.
    for (uint32_t i = 0; i < 4; ++i)
        sectors.push_back(xa_sector(kXaLba + i, 1, 1, 0x04, params, [i](int g, int u, int j) { return int(i) * 3 + g + u * j; }));
    const auto disc = xa_disc(dir, sectors);
    boot(&disc);
    ASSERT_EQ(exchange(0x0D, {1, 1}).irq, 3);
    ASSERT_EQ(exchange(0x0E, {0xC8}).irq, 3);
    ASSERT_EQ(exchange(0x02, {0x00, 0x02, bcd(kXaLba)}).irq, 3);
    command(0x06);
    ASSERT_EQ(next_answer().irq, 3);
    // The end is fixed once when the loop starts, so time spent on acknowledging counts toward
    // `cycles` and both runs cover the same span.
    auto play = [](uint64_t cycles) {
        for (const uint64_t end = now() + cycles; now() < end;) {
            run_to_rise(end - now());
            if (flag() & 7) ack();
        }
    };
    play(451584 + 225792 / 2);  // a sector and a half into the stream
    auto save = [](uint32_t (*bytes)(), uint32_t (*write)(uint8_t*, uint32_t)) {
        Bytes b(bytes());
        EXPECT_EQ(write(b.data(), uint32_t(b.size())), b.size());
        return b;
    };
    // All the snapshots are taken with no cycles run between them, so they describe one moment.
    // Running the drive in between would leave it and the SPU input out of step after loading.
    const Bytes drive = section(), spu = save(spu_snapshot_bytes, spu_snapshot_write),
                cd_input = save(spu_cd_snapshot_bytes, spu_cd_snapshot_write);
    // The interrupt registers are kept by hand next to the snapshots and put back after loading;
    // otherwise the second run would start with the interrupt state left at the end of the first.
    const uint32_t stat = i_stat, mask = i_mask;
    // Three sector periods at double speed, 677,376 cycles, cover the two and a half that the
    // stream still has to run.
    constexpr uint64_t kRest = 3 * 225792;

    const uint64_t tap0 = audio_trace_tap_total(1);
    play(kRest);
    const std::vector<int16_t> first = cd_tap_since(tap0);
    const Bytes drive_after = section(), cd_input_after = save(spu_cd_snapshot_bytes, spu_cd_snapshot_write);
    // Without this check two empty recordings would compare equal and the test would pass with no
    // sound at all.
    ASSERT_GT(first.size(), 2u * 9408) << "the stream played on past the save";

    ASSERT_EQ(cdrom_snapshot_read(drive.data(), uint32_t(drive.size())), 1);
    ASSERT_EQ(spu_snapshot_read(spu.data(), uint32_t(spu.size())), 1);
    ASSERT_EQ(spu_cd_snapshot_read(cd_input.data(), uint32_t(cd_input.size())), 1);
    i_stat = stat;
    i_mask = mask;
    // The CPU's pending bit follows from i_stat and i_mask, so it is worked out again once both
    // have been set directly.
    psx_irq_refresh_cause_ip2();
    // The first run has added to the trace, so the second recording needs a starting point of its
    // own.
    const uint64_t tap1 = audio_trace_tap_total(1);
    play(kRest);
    EXPECT_EQ(cd_tap_since(tap1), first) << "the resimulated stream sounds otherwise";
    EXPECT_EQ(section(), drive_after);
    EXPECT_EQ(save(spu_cd_snapshot_bytes, spu_cd_snapshot_write), cd_input_after) << "the SPU's CD input";
}

TEST_F(CdromAudio, FilterDropsAnotherChannel) {
    const uint8_t params[8] = {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C};
    TempDir dir;
    const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, 0x04, params, constant(3))});
    boot(&disc);
    // The filter asks for file 1, channel 5, while the sector carries file 1, channel 1. Mode 0xC8
    // is 0xC0 with the filter bit.
    read_xa(0xC8, 1, 1, 5);
    EXPECT_EQ(spu_cd_frames_pushed(), 0u);
    std::vector<int32_t> values;
    const std::vector<char> kinds = trace_kinds(0, &values);
    const auto a = std::find(kinds.begin(), kinds.end(), 'a');
    ASSERT_NE(a, kinds.end());
    // The record of a dropped sector holds the sector's own file, channel and coding, 0x010104,
    // and not the values of the filter.
    EXPECT_EQ(values[size_t(a - kinds.begin())], int32_t(1 << 16 | 1 << 8 | 0x04));
    const CdromSectorRecord* r = sector_record(kXaLba);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->to_ring, 0) << "not delivered as data either";
}

// In XA mode an audio sector that the decoder does not take stays out of the data ring, filter or no
// filter: muted, 8-bit, or at a rate the drive does not decode.
TEST_F(CdromAudio, UndecodedAudioSectorsStayOutOfTheRing) {
    const uint8_t params[8] = {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C};
    struct Case {
        const char* name;
        uint8_t coding;
        bool mute;
        char trace;
    };
    // Coding bit 4 selects 8-bit samples, and 0x08 sets a rate other than the 37,800 Hz of 0x00
    // and the 18,900 Hz of 0x04. Both leave an 'X' in the trace as well as the 's' that all three
    // cases leave.
    const Case cases[] = {
        {"muted", 0x04, true, 's'},
        {"8-bit", 0x10, false, 'X'},
        {"another rate", 0x08, false, 'X'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, c.coding, params, constant(3))});
        boot(&disc);
        if (c.mute) {
            ASSERT_EQ(exchange(0x0B).irq, 3);
        }
        read_xa(0xC0, 1);
        EXPECT_EQ(spu_cd_frames_pushed(), 0u);
        const CdromSectorRecord* r = sector_record(kXaLba);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->to_ring, 0);
        EXPECT_EQ(r->xa_consumed, 0);
        const std::vector<char> kinds = trace_kinds(0);
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), c.trace), kinds.end());
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), 's'), kinds.end());
        EXPECT_EQ(cdrom_get_dataready_fires(), 0u) << "no INT1 for the audio sector";
    }
}

TEST_F(CdromAudio, VolumeMatrixHalvesALeftOnlySignalOnBothSides) {
    // Stereo: units 0, 2, 4, 6 left at 28,672, units 1, 3, 5, 7 right at 0.
    const uint8_t params[8] = {0x00, 0x0C, 0x00, 0x0C, 0x00, 0x0C, 0x00, 0x0C};
    // Even units feed the left side and odd ones the right. The right units have nibble 0, so the
    // right output can only come from the left signal through the matrix.
    const Nibble left_only = [](int, int unit, int) { return unit % 2 == 0 ? 7 : 0; };
    TempDir dir;
    const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, 0x01, params, left_only)});
    boot(&disc);
    index(2);
    write(kReg2, 0x40);  // left -> left
    write(kReg3, 0x40);  // left -> right
    index(3);
    write(kReg1, 0x40);  // right -> right
    write(kReg2, 0x40);  // right -> left
    // The four volumes are written first and take effect with this write.
    write(kReg3, 0x20);  // apply
    // Index 0 is selected again because the command and parameter registers are reached through
    // it.
    index(0);
    const uint64_t tap0 = audio_trace_tap_total(1);
    read_xa(0xC0, 1);
    const std::vector<int16_t> got = cd_tap_since(tap0);
    ASSERT_EQ(got.size(), 2u * 2352);
    // A volume of 0x80 passes a signal unchanged, so 0x40 halves it: 28,672 x 0x40 / 0x80 =
    // 14,336. The silent right input adds nothing.
    EXPECT_EQ(got[0], 14336);
    EXPECT_EQ(got[1], 14336);
}

TEST_F(CdromAudio, SetmodeWithoutXaEmptiesTheSpuInput) {
    const uint8_t params[8] = {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C};
    TempDir dir;
    const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, 0x04, params, constant(3))});
    boot(&disc);
    read_xa(0xC0, 1);
    ASSERT_EQ(exchange(0x09).irq, 3);  // Pause: the SPU's input is emptied with the stream
    ASSERT_EQ(next_answer().irq, 2);
    SpuDebugInfo info{};
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frame_count, 0u);
    // Pushed again, then emptied by Setmode without XA.
    boot(&disc);
    read_xa(0xC0, 1);
    spu_debug_info(&info);
    // The input must still hold frames here, or the zero expected after Setmode would prove
    // nothing.
    ASSERT_GT(info.cd_frame_count, 0u);
    // 0x80 keeps double speed and drops the XA bit, so the change of mode alone has to end the
    // stream.
    ASSERT_EQ(exchange(0x0E, {0x80}).irq, 3);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frame_count, 0u);
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
}

// A silent sector: one run of zero frames reported on the decoded frames (4,032) and once more on
// the resampled ones (9,408, with bit 28 set).
TEST_F(CdromAudio, SilentRunsReachTheAudioTrace) {
    const uint8_t params[8] = {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C};
    TempDir dir;
    const auto disc = xa_disc(dir, {xa_sector(kXaLba, 1, 1, 0x04, params, constant(0))});
    boot(&disc);
    const uint64_t events0 = audio_trace_events_total();
    read_xa(0xC0, 1);
    // The buffer is sized by the events added since events0, then cut to the number that the call
    // really returned.
    std::vector<AudioTraceEvent> events(size_t(audio_trace_events_total() - events0));
    events.resize(audio_trace_events_get(events.data(), uint32_t(events.size())));
    std::vector<uint32_t> runs;
    for (const AudioTraceEvent& e : events)
        if (e.kind == AUDIO_EV_XA_ZERO && e.a == kXaLba) runs.push_back(e.b);
    EXPECT_EQ(runs, (std::vector<uint32_t>{4032, 0x10000000u | 9408}));
}

// ---- CD audio ------------------------------------------------------------------------------------

// A data track, an audio track of `audio` sectors (10 of pregap) and a second data track.
struct CddaDisc {
    // The CUE sheet and its tracks live in this directory, so the CddaDisc must outlive the
    // drive's use of them.
    TempDir dir;
    std::filesystem::path cue;
    Bytes audio;
    uint32_t audio_start = 0;  // LBA of the audio track's index 1
    explicit CddaDisc(uint32_t audio_sectors) {
        const disc_fixtures::MixedDisc disc = disc_fixtures::mixed_disc(audio_sectors);
        audio = disc.audio;
        disc_fixtures::write_bytes(dir / "data.bin", disc.data);
        disc_fixtures::write_bytes(dir / "audio.bin", disc.audio);
        disc_fixtures::write_bytes(dir / "tail.bin", disc_fixtures::wrap_raw(Bytes(4 * 2048, 0), disc_fixtures::RawMode::mode1));
        // Times in the sheet count from the start of each file. INDEX 01 at 00:00:10 therefore
        // makes the first ten sectors of audio.bin the pregap, which is where the 10 in
        // audio_start and peak() comes from.
        cue = disc_fixtures::write_text(dir / "cdda.cue",
                                        "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                        "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                        "    INDEX 01 00:00:10\n"
                                        "FILE \"tail.bin\" BINARY\n  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n");
        audio_start = uint32_t(disc.data.size() / 2352) + 10;
    }
    // The largest absolute left sample of the audio sector at `lba`.
    uint16_t peak(uint32_t lba) const {
        // The audio file begins ten sectors before index 1, so lba == audio_start gives byte
        // 23,520. An LBA before the pregap would wrap around, as the subtraction is unsigned.
        const size_t at = size_t(lba - (audio_start - 10)) * 2352;
        int peak = 0;
        for (size_t i = 0; i < 588; ++i)
            peak = std::max(peak, std::abs(int(int16_t(audio[at + 4 * i] | audio[at + 4 * i + 1] << 8))));
        // The negative full-scale sample -32,768 has the magnitude 32,768, one more than 15 bits
        // hold, so it is limited to 0x7FFF.
        return uint16_t(std::min(peak, 0x7FFF));
    }
};

TEST_F(CdromAudio, CdAudioPlaysOneSectorEveryNativePeriodAtAnySpeed) {
    const CddaDisc disc(20);
    // 1 is native speed, 8 divides the drive's delays, and 0 is the instant setting; audio must
    // keep to 451,584 cycles per sector with each of them.
    for (int divisor : {1, 8, 0}) {
        SCOPED_TRACE(divisor);
        boot(&disc.cue);
        cdrom_set_speed(divisor);
        const uint64_t issued = issue_cycle(command(0x03, {0x02}), 1);
        const Answer a = next_answer();
        ASSERT_EQ(a.irq, 3);
        EXPECT_EQ(a.bytes, (Bytes{0x82}));
        for (uint64_t n = 1; n <= 3; ++n) {
            // Runs to one cycle before the sector is due, then one cycle more, which pins the push
            // to the exact cycle. The time is counted from the issue, so what next_answer used up
            // does not shift it.
            run(issued + n * 451584 - 1 - now());
            EXPECT_EQ(spu_cd_frames_pushed(), (n - 1) * 588) << n;
            run(1);
            EXPECT_EQ(spu_cd_frames_pushed(), n * 588) << n;
        }
        // The last 588 frames are exactly the third sector, as one sector of CD audio holds 2352 /
        // 4 = 588 stereo frames.
        const std::vector<int16_t> got = cd_tap_since(audio_trace_tap_total(1) - 588);
        ASSERT_EQ(got.size(), 2u * 588);
        const size_t at = size_t(10 + 2) * 2352;  // the third sector from index 1, behind the pregap
        EXPECT_EQ(got[0], int16_t(disc.audio[at] | disc.audio[at + 1] << 8));
        EXPECT_EQ(got[1], int16_t(disc.audio[at + 2] | disc.audio[at + 3] << 8));
    }
}

TEST_F(CdromAudio, ReportsEveryTenthSectorThenTrackEnd) {
    const CddaDisc disc(200);
    boot(&disc.cue);
    // Mode bit 0x04 turns on the position reports, which arrive as INT1 during Play.
    ASSERT_EQ(exchange(0x0E, {0x04}).irq, 3);
    ASSERT_EQ(exchange(0x03, {0x02}).irq, 3);
    std::vector<uint32_t> reported;
    Answer a{};
    for (;;) {
        a = next_answer(2 * 451584 * 12);
        // Whatever is not a report ends the loop, a timeout included; the checks after the loop
        // then tell INT4 from silence.
        if (a.irq != 1) break;
        ASSERT_EQ(a.bytes.size(), 8u);
        EXPECT_EQ(a.bytes[0], 0x82);
        EXPECT_EQ(a.bytes[1], 0x02) << "track 2";
        EXPECT_EQ(a.bytes[2], 0x01) << "index 1";
        const auto num = [](uint8_t b) { return uint32_t((b >> 4) * 10 + (b & 0x0F)); };
        uint32_t lba;
        // Bit 7 of the seconds marks a time relative to index 1, which adds to audio_start. An
        // absolute time includes the two-second lead of 150 sectors, so 00:02:00 is LBA 0.
        if (a.bytes[4] & 0x80) {
            lba = disc.audio_start + num(a.bytes[3]) * 4500 + num(a.bytes[4] & 0x7F) * 75 + num(a.bytes[5]);
        } else {
            lba = num(a.bytes[3]) * 4500 + num(a.bytes[4]) * 75 + num(a.bytes[5]) - 150;
        }
        // Reports fall where the absolute frame number is a multiple of ten: 0, 20, 40 and 60 give
        // absolute times, 10, 30, 50 and 70 relative ones. After frame 70 the next report comes
        // five sectors later, at frame 0 of the next second.
        const uint32_t f = (lba + 150) % 75;
        EXPECT_EQ(f % 10, 0u) << lba;
        EXPECT_EQ((a.bytes[4] & 0x80) != 0, (f / 10) % 2 == 1) << "relative when the tens digit is odd: " << lba;
        EXPECT_EQ(uint16_t(a.bytes[6] | a.bytes[7] << 8), disc.peak(lba)) << lba;
        reported.push_back(lba);
    }
    std::vector<uint32_t> want;
    // The 200 sectors include the pregap, so the track ends 190 sectors after index 1.
    for (uint32_t lba = disc.audio_start; lba < disc.audio_start - 10 + 200; ++lba)
        if ((lba + 150) % 75 % 10 == 0) want.push_back(lba);
    EXPECT_EQ(reported, want);
    EXPECT_EQ(a.irq, 4) << "the next track holds data: the end of the track ends CD audio";
    EXPECT_EQ(a.bytes, (Bytes{0x02}));
}

TEST_F(CdromAudio, TrackEndWaitsForTheAcknowledge) {
    // Twelve sectors less ten of pregap leave two to play, so the track ends well within the four
    // periods run below.
    const CddaDisc disc(12);
    boot(&disc.cue);
    command(0x03, {0x02});
    ASSERT_NE(run_to_rise(), 0u);  // Play's INT3, left unacknowledged
    run(4 * 451584);
    EXPECT_EQ(flag() & 7, 3);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.stat_reg & 0x80, 0) << "playing stopped at the end of the track";
    ack();
    // The end of the track was held back behind INT3, so it has to follow the acknowledge soon;
    // 100,000 cycles are less than a quarter of a sector.
    const Answer end = next_answer(100000);
    EXPECT_EQ(end.irq, 4);
}

TEST_F(CdromAudio, GetlocPFollowsThePlayingTrack) {
    const CddaDisc disc(20);
    boot(&disc.cue);
    ASSERT_EQ(exchange(0x03, {0x02}).irq, 3);
    run(3 * 451584);
    const Answer a = exchange(0x11);
    ASSERT_EQ(a.irq, 3);
    ASSERT_EQ(a.bytes.size(), 8u);
    EXPECT_EQ(a.bytes[0], 0x02);
    EXPECT_EQ(a.bytes[1], 0x01);
    // Byte 4 is the frame of the time within the track. The exchange takes far less than a sector
    // period, so the position is still the one reached after three sectors.
    EXPECT_EQ(a.bytes[4], 0x03) << "three sectors into the track";
}

}  // namespace
}  // namespace cdrom_test
