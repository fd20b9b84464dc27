// The machine-state image over a fake machine: the format (section order and count, versions,
// which sections are compressed, the sections packed by the image itself), the check's reasons,
// damaged images that must change nothing, loads that apply in file order, 10,000 random byte
// flips, and the VRAM mirror of raw captures.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/config/atomic_file.h"
#include "tests/state/fake_machine.h"
#include "tests/support/test_files.h"

namespace {

using namespace fake_machine;
using Bytes = std::vector<uint8_t>;

// Builds images from a fake machine, takes them apart section by section, damages them and loads
// them back to see what reached the machine. The edits rely on one layout: a 36-byte header with
// the section count at 28, then for each section a 16-byte head (tag, flag, length and one more
// word) followed by its payload. Section::offset points at the payload, so the flag lies at offset
// - 12 and the length at offset - 8. The fake's state is global and install() replaces it, so
// whatever a test arranges has to come after the install() it is meant for.
class MachineImage : public ::testing::Test {
protected:
    void SetUp() override { install(); }
    void TearDown() override { machine_image_set_host(nullptr); }
};

// Keeps file order and repeated tags, so a comparison with a list checks order and count together.
std::vector<uint32_t> tags_of(const Bytes& image) {
    std::vector<uint32_t> tags;
    for (const Section& s : sections_of(image)) tags.push_back(s.tag);
    return tags;
}

// The result points into the vector passed in, which must outlive it: keep the sections in a named
// variable, or copy the Section within the same expression. The first match wins when a tag
// repeats, and an absent tag gives null.
const Section* find(const std::vector<Section>& all, uint32_t tag) {
    for (const Section& s : all)
        if (s.tag == tag) return &s;
    return nullptr;
}

// A load whose standard error is kept, for the reject line.
struct LoadResult {
    int ok;
    std::string err;
};
// With a validator the load goes through the checked entry point, which also submits the restored
// resume PC to it. The text is everything the load printed, so a test can look for a reject line
// or for the timing line of a load that worked.
LoadResult load_capturing(const Bytes& image, CPUState& cpu, int (*validator)(uint32_t) = nullptr) {
    ::testing::internal::CaptureStderr();
    const int ok = validator ? boot_state_load_buffer_checked(image.data(), image.size(), kBios, kEntry, &cpu, validator)
                             : boot_state_load_buffer(image.data(), image.size(), kBios, kEntry, &cpu);
    return {ok, ::testing::internal::GetCapturedStderr()};
}

// Appends a stored section and counts it in the header.
void append_section(Bytes& image, uint32_t tag, const Bytes& payload) {
    // The old end is kept before the resize because the new head starts there. The flag is written
    // as 0, so a caller that passes a compressed payload has to set it to 1 afterwards.
    const size_t at = image.size();
    image.resize(at + 16 + payload.size());
    put_word(image, at, tag);
    put_word(image, at + 4, 0);
    put_word(image, at + 8, uint32_t(payload.size()));
    put_word(image, at + 12, 0);
    std::memcpy(image.data() + at + 16, payload.data(), payload.size());
    // The reader walks as many sections as this word declares. Without the increment the appended
    // bytes would be refused as trailing data instead of being read as a section.
    put_word(image, 28, word_at(image, 28) + 1);
}

// ---- Format -------------------------------------------------------------------------------------

TEST_F(MachineImage, SectionOrderCountAndVersion) {
    struct Case {
        const char* name;
        bool mod_memory, cycle_scale, mod_blob;
        uint32_t version;
        std::vector<uint32_t> tags;
    };
    // The order is the file's own and not numeric: 14 follows 16, 17 comes after 3, and 19 after
    // 20. Only the mod blob raises the version to 14; the row with just the cycle scale gains tag
    // 19 and stays at 13.
    const Case cases[] = {
        {"plain", false, false, false, 13, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 23}},
        {"all optional parts", true, true, true, 14,
         {1, 2, 3, 17, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 19, 23, 22}},
        {"cycle scale only", false, true, false, 13,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 19, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fake, or the optional sections of the case before would
        // still be present.
        install();
        if (c.mod_memory) state().sections[17].bytes.assign(300, 0x17);
        if (c.cycle_scale) state().sections[19].bytes.assign(12, 0x19);
        if (c.mod_blob) state().mod_blob = {'M', 'S', 'N', 'P', 1, 2, 3};
        CPUState cpu = sample_cpu();
        for (const Bytes& image : {raw_image(cpu), compressed_image(cpu)}) {
            ASSERT_FALSE(image.empty());
            EXPECT_EQ(word_at(image, 0), 0x50535842u);
            EXPECT_EQ(word_at(image, 4), c.version);
            EXPECT_EQ(word_at(image, 8), kBios);
            EXPECT_EQ(word_at(image, 12), kEntry);
            EXPECT_EQ(word_at(image, 20), 40u);
            EXPECT_EQ(word_at(image, 24), 18u);
            EXPECT_EQ(word_at(image, 28), uint32_t(c.tags.size()));
            EXPECT_EQ(tags_of(image), c.tags);
            // Copied by value, because the vector that sections_of returns is gone after this
            // statement. The last payload has to end exactly where the image does.
            const Section last = sections_of(image).back();
            EXPECT_EQ(last.offset + last.length, image.size()) << "no padding, index or trailer";
        }
    }
}

TEST_F(MachineImage, RawImagesStoreEverythingFileImagesCompressEveryLongSection) {
    state().sections[15].bytes = Bytes(300);  // incompressible: zlib's output comes out larger
    // The fixed seed gives the same 300 bytes on every run, and random bytes leave zlib nothing to
    // shorten.
    std::mt19937 rng(7);
    for (uint8_t& b : state().sections[15].bytes) b = uint8_t(rng());
    state().mod_blob = Bytes(40, 'x');
    std::memcpy(state().mod_blob.data(), "MSNP", 4);
    state().sections[19].bytes.assign(12, 1);
    state().sections[7].bytes.assign(255, 7);   // one byte short of compression
    state().sections[21].bytes.assign(256, 2);  // the shortest compressed section
    CPUState cpu = sample_cpu();

    const Bytes raw = raw_image(cpu);
    for (const Section& s : sections_of(raw)) EXPECT_EQ(s.flag, 0u) << "tag " << s.tag;

    TempDir dir;
    const std::string path = (dir / "slot.pst").string();
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    const Bytes file = read_bytes(path);
    EXPECT_EQ(file, compressed_image(cpu)) << "the file and the compressed buffer are one image";
    const std::vector<Section> packed = sections_of(file);
    const std::vector<Section> stored = sections_of(raw);
    ASSERT_EQ(packed.size(), stored.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        SCOPED_TRACE("tag " + std::to_string(stored[i].tag));
        // The stored length decides, not the gain: 255 bytes keep flag 0 and 256 bytes get flag 1.
        // Comparing by index works because both images hold the same tags in the same order.
        EXPECT_EQ(packed[i].flag, stored[i].length >= 256 ? 1u : 0u);
        EXPECT_EQ(payload_of(file, packed[i].tag), payload_of(raw, stored[i].tag));
    }
    const Section* mdec = find(packed, 15);
    ASSERT_NE(mdec, nullptr);
    // A compressed payload opens with a 4-byte inflated size, so anything above 300 + 4 means that
    // the zlib stream alone is longer than its input.
    EXPECT_GT(mdec->length, 300u + 4) << "kept compressed although larger";
}

TEST_F(MachineImage, CpuSectionRecomputesTheLeadingBitCount) {
    struct Case {
        uint32_t lzcs, lzcr;
    };
    // The count is of leading bits equal to the top bit, whether that is 0 or 1: 0x0000FFFF starts
    // with sixteen zeros and gives 16, while 0x80000000 has a single leading one and gives 1. All
    // ones and all zeros both give 32.
    const Case cases[] = {{0x00000001, 31}, {0xFFFFFFFF, 32}, {0x80000000, 1}, {0, 32}, {0x7FFFFFFF, 1}, {0x0000FFFF, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lzcs);
        CPUState cpu = sample_cpu();
        cpu.gte_data[30] = c.lzcs;
        cpu.gte_data[31] = 0xDEADBEEF;  // whatever the context held
        const Bytes p = payload_of(raw_image(cpu), 1);
        ASSERT_EQ(p.size(), 524u);
        // The 32 data registers start at byte 268, so the control registers start at 268 + 128 =
        // 396 and end at 524, the size of the section.
        EXPECT_EQ(word_at(p, 268 + 31 * 4), c.lzcr);
        EXPECT_EQ(word_at(p, 268 + 30 * 4), c.lzcs);
        EXPECT_EQ(word_at(p, 128), cpu.next_pc);
        EXPECT_EQ(word_at(p, 396 + 5 * 4), cpu.gte_ctrl[5]);
    }
}

TEST_F(MachineImage, PackedSectionLayouts) {
    CPUState cpu = sample_cpu();
    // The timing section holds the cycles left until a deadline, not the deadline itself, and one
    // already reached counts as 0. Further down, deadlines 77 and 3 cycles ahead are stored as 77
    // and 3.
    cpu.gte_ready_cycle = state().cycles;           // equal to now: 0
    cpu.muldiv_ready_cycle = state().cycles - 50;   // past: 0
    Bytes image = raw_image(cpu);
    const Bytes timing = payload_of(image, 20);
    ASSERT_EQ(timing.size(), 48u);
    EXPECT_EQ(word_at(timing, 0), 0u);
    EXPECT_EQ(word_at(timing, 4), 0u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(timing[8 + i], i);
    EXPECT_EQ(Bytes(timing.begin() + 40, timing.begin() + 44), (Bytes{32, 3, 32, 7}));
    EXPECT_EQ(word_at(timing, 44), 6u);
    cpu.gte_ready_cycle = state().cycles + 77;
    cpu.muldiv_ready_cycle = state().cycles + 3;
    image = raw_image(cpu);
    EXPECT_EQ(word_at(payload_of(image, 20), 0), 77u) << "the second deadline first";
    EXPECT_EQ(word_at(payload_of(image, 20), 4), 3u);

    const Bytes timers = payload_of(image, 5);
    ASSERT_EQ(timers.size(), 48u);
    // The fields are packed without padding: three 16-bit values fill bytes 0 to 5, the three
    // 32-bit modes bytes 6 to 17, and three more 16-bit values bytes 18 to 23. The 16-bit ones are
    // put together here from their two bytes, low byte first.
    EXPECT_EQ(timers[0] | timers[1] << 8, 1);
    EXPECT_EQ(word_at(timers, 6), 0x10058u) << "modes at the unaligned offset 6";
    EXPECT_EQ(timers[18] | timers[19] << 8, 100);
    EXPECT_EQ(word_at(timers, 24), 4u);
    EXPECT_EQ(word_at(timers, 44), 9u);
    const Bytes irq = payload_of(image, 4);
    EXPECT_EQ((std::vector<uint32_t>{word_at(irq, 0), word_at(irq, 4), word_at(irq, 8)}),
              (std::vector<uint32_t>{5, 0x7D, 1234}));
    EXPECT_EQ(payload_of(image, 23), Bytes(36, 0)) << "no load pending";

    // Here the loaded value 0xAAAA differs from the old value 0xBBBB, so the load really is
    // pending and both values must be stored along with the target register and the PC it belongs
    // to.
    state().load_delay = {9, 0xAAAA, 1, 1, 0xBBBB, 0x80010004, 77};
    const Bytes delay = payload_of(raw_image(cpu), 23);
    EXPECT_EQ(word_at(delay, 0), 0xBBBBu);
    EXPECT_EQ(word_at(delay, 4), 0x80010004u);
    EXPECT_EQ(word_at(delay, 20), 9u);
    EXPECT_EQ(word_at(delay, 24), 0xAAAAu);
    EXPECT_EQ(word_at(delay, 28), 1u);
    EXPECT_EQ(word_at(delay, 32), 1u);
    // With the old and the loaded value both 0xBBBB the next instruction reads the same either
    // way, so the section is written as the 36 zero bytes of no pending load.
    state().load_delay = {9, 0xBBBB, 1, 1, 0xBBBB, 0x80010004, 77};
    EXPECT_EQ(payload_of(raw_image(cpu), 23), Bytes(36, 0)) << "a load of the value already there";
}

TEST_F(MachineImage, AnImpossibleLoadDelayFailsTheSaveAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.write("slot.pst", "the previous state").string();
    CPUState cpu = sample_cpu();
    const MachineImageLoadDelay bad[] = {
        {0, 1, 0, 1, 2, 0x80010000, 0},   // target register 0
        {5, 1, 2, 1, 2, 0x80010000, 0},   // age 2
        {5, 1, 0, 1, 2, 0x80010002, 0},   // next PC not a multiple of 4
    };
    // Each row breaks a single rule, and both writers must refuse it: the file writer without
    // touching the file already there, the buffer writer without handing out a buffer.
    for (const MachineImageLoadDelay& d : bad) {
        state().load_delay = d;
        EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 0);
        EXPECT_EQ(read_file(path), "the previous state");
        // Both outputs start with values a success could not be mistaken for, so the checks show
        // that a failing save clears them instead of leaving them as they were.
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        size_t n = 99;
        EXPECT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &n), 0);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(n, 0u);
    }
}

TEST_F(MachineImage, WritersRefuse) {
    CPUState cpu = sample_cpu();
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"mod runtime vetoes", [] { state().mod_ready = 0; }},
        {"mod capture fails", [] { state().mod_capture_fails = true; }},
        {"a device writes nothing", [] { state().sections[12].bytes.clear(); }},
        {"no host", [] { machine_image_set_host(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install();
        c.arrange();
        // The helpers give back an empty image when the writer refuses, so each arrangement is
        // tried against the raw and the compressed writer.
        EXPECT_TRUE(raw_image(cpu).empty());
        EXPECT_TRUE(compressed_image(cpu).empty());
    }
    // The last case took the host away. Without this the calls below would fail for lack of a
    // host, whatever their arguments.
    install();
    uint8_t* buffer = nullptr;
    // A null buffer that claims 10 bytes of capacity contradicts itself and is refused. A null
    // buffer with capacity 0 is the normal way to start, as the next test does.
    size_t capacity = 10, length = 0;
    EXPECT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &length), 0) << "null buffer, capacity";
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, nullptr), 0);
}

TEST_F(MachineImage, RawCaptureReusesTheCallersBuffer) {
    CPUState cpu = sample_cpu();
    uint8_t* buffer = nullptr;
    size_t capacity = 0, length = 0;
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &length), 1);
    // The capacity is the image size rounded up to a multiple of 64 KiB: an image of 100,000 bytes
    // would get 131,072. The slack therefore stays below 65,536.
    EXPECT_EQ(capacity % 65536, 0u);
    EXPECT_GE(capacity, length);
    EXPECT_LT(capacity - length, 65536u) << "sized exactly first";
    EXPECT_EQ(Bytes(buffer, buffer + length), raw_image(cpu));
    uint8_t* const first = buffer;
    const size_t first_capacity = capacity;
    // The image is as long as before, so it fits and neither the pointer nor the capacity may
    // change.
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &length), 1);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(capacity, first_capacity);
    // Target register 0 makes the load delay impossible, which is used here to fail a capture
    // while the caller already owns a buffer. The caller still has to free it afterwards.
    state().load_delay = {0, 1, 0, 1, 2, 0, 0};
    EXPECT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &length), 0);
    EXPECT_NE(buffer, nullptr) << "the buffer stays the caller's on failure";
    std::free(buffer);
}

// The ring files each raw capture under its tick and hands the buffer an image displaces to the
// next capture; a vetoed capture files nothing.
TEST_F(MachineImage, RingCapturesFileRawImagesAndReuseBuffers) {
    CPUState cpu = sample_cpu();
    // With room for two, ticks 5 and 6 fill the ring. Tick 7 is written to a buffer of its own
    // before it displaces tick 5, so tick 5's buffer is first free for the capture of tick 8,
    // which in turn displaces tick 6.
    HvbeSnapRing* ring = hvbe_snap_ring_create(2);
    ASSERT_EQ(psx_capture_ring_save(ring, 5, &cpu, kBios, kEntry), 1);
    size_t n = 0;
    const uint8_t* first = hvbe_snap_ring_peek(ring, 5, &n);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bytes(first, first + n), raw_image(cpu));
    ASSERT_EQ(psx_capture_ring_save(ring, 6, &cpu, kBios, kEntry), 1);
    ASSERT_EQ(psx_capture_ring_save(ring, 7, &cpu, kBios, kEntry), 1);  // tick 5 makes room
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 5, nullptr), nullptr);
    ASSERT_EQ(psx_capture_ring_save(ring, 8, &cpu, kBios, kEntry), 1);
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 8, nullptr), first) << "tick 5's buffer was the spare";
    state().mod_ready = 0;
    EXPECT_EQ(psx_capture_ring_save(ring, 9, &cpu, kBios, kEntry), 0);
    EXPECT_EQ(hvbe_snap_ring_peek(ring, 9, nullptr), nullptr);
    hvbe_snap_ring_destroy(ring);
}

// A null user pointer makes the callback refuse before it writes anything. A write counts as done
// only when it returns exactly 1.
int write_marker(HolvanAtomicFile* file, void* user) {
    const char* text = static_cast<const char*>(user);
    return text && holvan_atomic_file_write(file, text, std::strlen(text)) == 1;
}

TEST_F(MachineImage, AtomicFileWriterCommitsOnlyWhatItsCallbackAccepts) {
    TempDir dir;
    const std::string path = dir.write("slot.pst", "old").string();
    char text[] = "new";
    EXPECT_EQ(boot_state_write_file_atomic(path.c_str(), write_marker, nullptr), 0);
    EXPECT_EQ(read_file(path), "old") << "a refusing callback leaves the old file";
    EXPECT_EQ(boot_state_write_file_atomic(path.c_str(), write_marker, text), 1);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(boot_state_write_file_atomic(nullptr, write_marker, text), 0);
    EXPECT_EQ(boot_state_write_file_atomic(path.c_str(), nullptr, text), 0);
}

// ---- Check --------------------------------------------------------------------------------------

std::string hex_word(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

TEST_F(MachineImage, CheckReasons) {
    CPUState cpu = sample_cpu();
    const Bytes good = raw_image(cpu);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string reasons;
    };
    // The wanted codegen hash is read from the good image, so that image has to be built before
    // this table. Rows that damage two fields also fix the order of the reasons and the comma
    // between them.
    const Case cases[] = {
        {"good", [](Bytes&) {}, ""},
        {"version", [](Bytes& b) { put_word(b, 4, 12); }, "version=12(want 13..14)"},
        {"bios and abi", [](Bytes& b) { put_word(b, 8, 7), put_word(b, 20, 41); },
         "bios=00000007(want 1234ABCD),abi_tag=41(want 40)"},
        {"codegen", [](Bytes& b) { put_word(b, 16, 1), put_word(b, 24, 17); },
         "codegen_hash=00000001(want " + hex_word(word_at(good, 16)) + "),codegen_ver=17(want 18)"},
        {"layout", [](Bytes& b) { put_word(b, 32, word_at(b, 32) ^ 0x100); },
         "enhancement_memory_layout_or_execution_profile_or_host_provider"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.damage(b);
        // Filled beforehand so that the good row proves the check empties the text when it has
        // nothing to report.
        char text[256] = "left over";
        EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, text, sizeof text), c.reasons.empty());
        EXPECT_EQ(std::string(text), c.reasons);
        EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, nullptr, 0), c.reasons.empty())
            << "the verdict does not depend on the text";
    }
    Bytes b = good;
    put_word(b, 0, 0xDEADBEEF);
    // Twenty bytes leave room for 19 characters and the terminator, and "magic=DEADBEEF(want" is
    // exactly 19 long. The wrong entry passed below adds a second reason that no longer fits.
    char small[20];
    EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry + 1, small, sizeof small), 0);
    EXPECT_EQ(std::string(small), "magic=DEADBEEF(want") << "cut to the buffer";
}

// ---- Damaged images -----------------------------------------------------------------------------

struct Damage {
    const char* name;
    std::function<Bytes(CPUState&)> make;  // the damaged image, built from the fake's state
    std::string reason;                    // what the reject line must hold
};

// Works on a copy and returns it, so calls can be nested to change several words, as the magic and
// entry row does.
Bytes with_word(Bytes b, size_t offset, uint32_t v) {
    put_word(b, offset, v);
    return b;
}

// Each image is refused with its reason and nothing of it reaches the machine.
template <size_t N>
void expect_refused(const Damage (&cases)[N]) {
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        // The builder gets a fresh fake as well, since an earlier row may have left a mod blob or
        // a RAM of its own in the state.
        install();
        CPUState cpu = sample_cpu();
        const Bytes image = d.make(cpu);
        install();  // what the image was made from is gone; the machine is the fresh fake
        const int changes_before = state().changes;
        CPUState loaded = sample_cpu();
        // A marker in the target CPU: if the loader copied registers before it had checked the
        // whole image, this value would be overwritten.
        loaded.gpr[5] = 0x5555;
        const LoadResult r = load_capturing(image, loaded);
        EXPECT_EQ(r.ok, 0);
        EXPECT_NE(r.err.find("boot_state: reject — "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(d.reason), std::string::npos) << r.err;
        EXPECT_EQ(state().changes, changes_before) << "nothing applied";
        EXPECT_EQ(loaded.gpr[5], 0x5555u);
        EXPECT_EQ(state().mod_reads, 0);
    }
}

TEST_F(MachineImage, DamagedImagesAreRefusedAndChangeNothing) {
    const Damage cases[] = {
        {"35 bytes", [](CPUState& c) { Bytes b = raw_image(c); b.resize(35); return b; }, "missing_or_truncated"},
        {"64 MiB + 1", [](CPUState& c) { Bytes b = raw_image(c); b.resize((64u << 20) + 1); return b; }, "too_large"},
        {"bad magic and entry", [](CPUState& c) { return with_word(with_word(raw_image(c), 0, 0x12345678), 12, 0x80020000); },
         "magic=12345678(want 50535842),entry=80020000(want 80010000)"},
        {"8-MiB cookie in a 2-MiB run",
         [](CPUState& c) {
             // The RAM size is marked in the image when it is made, so the fake has 8 MiB only
             // during the capture and the load then runs against 2 MiB.
             state().ram_8mb = 1;
             Bytes b = with_word(raw_image(c), 12, 0x80020000);  // no entry reason may follow
             state().ram_8mb = 0;
             return b;
         },
         "reject — main_ram=8MiB(want 2MiB)\n"},
        {"version 13 with tag 22",
         [](CPUState& c) {
             // The blob adds tag 22 and raises the version to 14. Setting the version back to 13
             // leaves a section which that version may not hold.
             state().mod_blob = {'M', 'S', 'N', 'P'};
             Bytes b = with_word(raw_image(c), 4, 13);
             state().mod_blob.clear();
             return b;
         },
         "mod_snapshot_in_version_13"},
        {"version 14 without tag 22", [](CPUState& c) { return with_word(raw_image(c), 4, 14); }, "missing(tag 22)"},
        {"two tag-18 sections",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             append_section(b, 18, {0, 0, 0, 0});
             return b;
         },
         "duplicate(tag 18)"},
        {"compressed flag 2",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             // In the plain order 1, 2, 3, 4 the index 3 is tag 4. Its flag word, 12 bytes before
             // the payload, takes only 0 or 1.
             const Section s = sections_of(b)[3];
             put_word(b, s.offset - 12, 2);
             return b;
         },
         "compressed_flag=2(tag 4)"},
        {"inflated size differs from its prefix",
         [](CPUState& c) {
             Bytes b = compressed_image(c);
             const std::vector<Section> all = sections_of(b);
             const Section* s = find(all, 2);
             // The first payload word promises the inflated size. Raised by one, it asks for a
             // byte more than the stream yields, though the stream itself is intact.
             put_word(b, s->offset, word_at(b, s->offset) + 1);
             return b;
         },
         "inflate(tag 2)"},
        {"21 sections declared, 20 present", [](CPUState& c) { return with_word(raw_image(c), 28, 21); },
         "sections=20(declared 21)"},
        {"return TCB outside the TCB table",
         [](CPUState& c) {
             // The table at 0x80001000 has four blocks of 192 bytes, so the valid addresses are
             // the base plus 0, 192, 384 or 576. The appended section names the base plus 64,
             // which lies within the table's bytes but not at the start of a block.
             Bytes ram(kRamBytes, 0);
             put_word(ram, 0x110, 0x80001000);  // table base
             put_word(ram, 0x114, 192 * 4);     // four blocks
             state().sections[2].bytes = ram;
             Bytes b = raw_image(c);
             append_section(b, 24, {0x40, 0x10, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // base + 0x40
             return b;
         },
         "return_tcb=80001040"},
        {"a required section missing",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             const Section last = sections_of(b).back();  // tag 23
             // The cut takes the 16-byte head along with the payload, and the count goes down by
             // one to match. The image is then well formed, and the absent tag is all that is left
             // to refuse.
             b.resize(last.offset - 16);
             put_word(b, 28, word_at(b, 28) - 1);
             return b;
         },
         "missing(tag 23)"},
        {"a section its device refuses",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             const std::vector<Section> all = sections_of(b);
             const Section* s = find(all, 18);
             b[s->offset] = 2;  // the game-started flag is 0 or 1
             return b;
         },
         "invalid(tag 18, 4 bytes)"},
        {"a section longer than the rest",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             const Section last = sections_of(b).back();
             // The length word lies 8 bytes before the payload. Tag 23 is 36 bytes long and ends
             // the image, so 37 reaches one byte past the end.
             put_word(b, last.offset - 8, uint32_t(last.length + 1));
             return b;
         },
         "section_length=37(tag 23)"},
        {"inflated sizes over 64 MiB in all",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             // Two ignored sections of 40 MiB of zeros each: the first inflates, the second is refused
             // before it is allocated.
             const Bytes zeros(40u << 20, 0);
             // compressBound gives room for the worst case. compress2 then sets n to the size it
             // really used, and the buffer is cut to that plus the 4-byte size prefix.
             uLongf n = compressBound(uLong(zeros.size()));
             Bytes packed(n + 4);
             compress2(packed.data() + 4, &n, zeros.data(), uLong(zeros.size()), 1);
             packed.resize(n + 4);
             put_word(packed, 0, uint32_t(zeros.size()));
             // Each section alone stays under the limit of 64 MiB, but the two add up to 80 MiB,
             // so this passes only if the loader keeps a running total. The sections themselves
             // are small, since zeros pack tightly.
             for (int i = 0; i < 2; ++i) {
                 append_section(b, 25, packed);
                 // append_section wrote flag 0. The new payload starts at the image's end minus
                 // its own size, and the flag lies 12 bytes before that.
                 put_word(b, b.size() - packed.size() - 12, 1);
             }
             return b;
         },
         "inflated_too_large"},
    };
    expect_refused(cases);
}

// An image holds each device once and nothing after its last section: a second CPU or RAM section,
// or bytes after the end, are refused (the reason names the file's real size); this build's own
// images load as before.
using StateTrailing = MachineImage;

TEST_F(StateTrailing, ASecondDeviceSectionOrBytesAfterTheEndAreRefused) {
    const Damage cases[] = {
        {"100 KB after the end",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             b.resize(b.size() + 102400, 0xEE);
             return b;
         },
         "trailing=102400 bytes(file="},
        {"one byte after the end", [](CPUState& c) { Bytes b = raw_image(c); b.push_back(0); return b; },
         "trailing=1 bytes"},
        {"a second CPU section",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             // The Section is copied out within this expression, while the temporary vector that
             // find points into still exists.
             const Section cpu = *find(sections_of(b), 1);
             // An exact copy of the valid CPU payload, so nothing but the repeated tag can be the
             // reason for the refusal.
             append_section(b, 1, Bytes(b.begin() + long(cpu.offset), b.begin() + long(cpu.offset + cpu.length)));
             return b;
         },
         "duplicate(tag 1)"},
        {"a second RAM section", [](CPUState& c) { Bytes b = raw_image(c); append_section(b, 2, Bytes(kRamBytes, 0x42)); return b; },
         "duplicate(tag 2)"},
    };
    expect_refused(cases);

    // The reject line of a file names its real size.
    TempDir dir;
    CPUState cpu = sample_cpu();
    Bytes image = raw_image(cpu);
    const size_t whole = image.size();
    image.resize(whole + 102400, 0xEE);
    const std::filesystem::path file = dir.write_bytes("padded.pst", image);
    CPUState loaded{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load(file.c_str(), kBios, kEntry, &loaded), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("trailing=102400 bytes(file=" + std::to_string(whole + 102400) + ")"), std::string::npos) << err;
    image.resize(whole);
    // Cut back to its first length the same image loads, so the padding alone caused the refusal
    // above.
    ASSERT_EQ(load_capturing(image, loaded).ok, 1) << "the image itself loads";
}

// ---- Loads --------------------------------------------------------------------------------------

TEST_F(MachineImage, LoadRestoresWhatWasSaved) {
    CPUState cpu = sample_cpu();
    state().load_delay = {9, 0xAAAA, 1, 1, 0xBBBB, 0x80010004, 77};
    state().mod_blob = {'M', 'S', 'N', 'P', 9};
    state().sections[19].bytes.assign(12, 0x19);
    // A full copy, because install() in the loop replaces the state that the loaded machine is
    // compared with.
    const State saved = state();
    // Both images are made before the first pass of the loop, so the install() in the body can't
    // change what the second one holds.
    for (const Bytes& image : {raw_image(cpu), compressed_image(cpu)}) {
        install();
        // The loading machine gets a section 19 of the same length but different bytes, and a
        // clock at 5. Matches after the load must then come from the image, and deadlines stored
        // as cycles left come out right only when they are added to the restored clock.
        state().sections[19].bytes.assign(12, 0);
        state().mod_layout_cookie = 0;
        state().cycles = 5;
        CPUState loaded{};
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(boot_state_load_buffer(image.data(), image.size(), kBios, kEntry, &loaded), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("savestate: load_timing read=0.0 inflate="), std::string::npos) << err;
        EXPECT_NE(err.find("(file=" + std::to_string(image.size()) + ")"), std::string::npos) << err;
        EXPECT_EQ(std::memcmp(loaded.gpr, cpu.gpr, sizeof cpu.gpr), 0);
        EXPECT_EQ(loaded.next_pc, cpu.next_pc);
        EXPECT_EQ(loaded.gte_data[31], 16u) << "LZCR as the image computed it";
        EXPECT_EQ(loaded.gte_ready_cycle, cpu.gte_ready_cycle) << "deadlines back relative to the restored clock";
        EXPECT_EQ(loaded.muldiv_ready_cycle, cpu.muldiv_ready_cycle);
        EXPECT_EQ(loaded.pending_load_reg, 7);
        EXPECT_EQ(state().cycles, saved.cycles);
        // Tags 4, 5, 8, 22 and 23 are left out because the fake keeps them in fields of their own,
        // which are checked below. Tags 1 and 20 show in the CPU fields above.
        for (uint32_t tag : {2u, 3u, 7u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 18u, 19u, 21u})
            EXPECT_EQ(state().sections[tag].bytes, saved.sections[tag].bytes) << "tag " << tag;
        EXPECT_EQ(state().vram, saved.vram);
        EXPECT_EQ(state().irq.cycles_since_vblank, 1234u);
        EXPECT_EQ(state().timers.modes[2], 0x1FFFu);
        EXPECT_EQ(state().load_delay.target, 9u);
        EXPECT_EQ(state().load_delay.value, 0xAAAAu);
        EXPECT_EQ(state().load_delay.old_value, 0xBBBBu) << "what the next instruction still reads";
        EXPECT_EQ(state().load_delay.next_pc, 0x80010004u);
        EXPECT_EQ(state().load_delay.armed, 1u);
        EXPECT_EQ(state().mod_blob, saved.mod_blob);
        // install() cleared the counter, so each load has to notify the mod runtime exactly once.
        EXPECT_EQ(state().mod_notifies, 1);
    }
}

int reject_pc(uint32_t) { return 0; }
// Accepts just the sample CPU's resume PC, so the load passes only if the validator is given the
// restored address.
int accept_pc(uint32_t pc) { return pc == 0x80012340; }

TEST_F(MachineImage, LoadOutcomes) {
    struct Case {
        const char* name;
        std::function<Bytes(CPUState&)> make;
        std::function<void()> arrange;  // on the machine that loads
        int (*validator)(uint32_t);
        int ok;
        std::string err;  // a line the load prints
    };
    const Case cases[] = {
        {"optional sections 16, 19, 20 and 21 may be missing",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             // Copies the 36-byte header and then each kept section together with its 16-byte
             // head, so what remains is still a well-formed image.
             Bytes out(b.begin(), b.begin() + 36);
             uint32_t kept = 0;
             for (const Section& s : sections_of(b)) {
                 // Tag 19 needs no mention here, since the plain fake writes no such section.
                 if (s.tag == 16 || s.tag == 20 || s.tag == 21) continue;
                 out.insert(out.end(), b.begin() + long(s.offset - 16), b.begin() + long(s.offset + s.length));
                 ++kept;
             }
             // The header has to declare the sections kept, or the load would fail on the count
             // instead of showing that these tags are optional.
             put_word(out, 28, kept);
             return out;
         },
         [] {}, nullptr, 1, "load_timing"},
        {"bytes after the last section fail the load",
         [](CPUState& c) {
             Bytes b = raw_image(c);
             b.insert(b.end(), {1, 2, 3, 4, 5});
             return b;
         },
         [] {}, nullptr, 0, "trailing=5 bytes"},
        {"a refusing device fails the load part-way", [](CPUState& c) { return raw_image(c); },
         [] { state().sections[13].refuse_read = true; }, nullptr, 0, "boot_state: apply failed — tag 13"},
        {"a refused mod snapshot fails the load",
         [](CPUState& c) {
             state().mod_blob = {'M', 'S', 'N', 'P'};
             return raw_image(c);
         },
         [] { state().mod_read_refuses = true; }, nullptr, 0, "the mod runtime refused its snapshot"},
        {"a rejected resume PC fails after the restore", [](CPUState& c) { return raw_image(c); }, [] {}, reject_pc, 0,
         "boot_state: reject restored resume pc=0x80012340"},
        {"an accepted resume PC", [](CPUState& c) { return raw_image(c); }, [] {}, accept_pc, 1, "load_timing"},
        {"the mod runtime vetoes the load", [](CPUState& c) { return raw_image(c); }, [] { state().mod_ready = 0; },
         nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install();
        CPUState cpu = sample_cpu();
        const Bytes image = c.make(cpu);
        // The image was made by a machine without the fault. A fresh fake is set up before
        // arrange, so the refusal or veto belongs to the loading side alone.
        install();
        c.arrange();
        CPUState loaded{};
        const LoadResult r = load_capturing(image, loaded, c.validator);
        EXPECT_EQ(r.ok, c.ok);
        // An empty err matches any output, so for the veto row only the result is really checked.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Some of these loads fail after sections have already been applied. The mod runtime is
        // told of a load only once all of it, the resume PC included, has been accepted.
        if (!c.ok) {
            EXPECT_EQ(state().mod_notifies, 0);
        }
    }
}

TEST_F(MachineImage, ResumeSectionsThatOnlyALoaderKnows) {
    EXPECT_EQ(boot_state_resume_sections_enabled(), 0);
    Bytes ram(kRamBytes, 0);
    // The return TCB is checked against the table described in guest RAM, so the image's RAM needs
    // a table before a tag 24 section can pass.
    put_word(ram, 0x110, 0x80001000);
    put_word(ram, 0x114, 192 * 4);
    state().sections[2].bytes = ram;
    CPUState cpu = sample_cpu();
    Bytes image = raw_image(cpu);
    Bytes tcb(16, 0);
    // The third of the four blocks: 0x80001000 + 384 = 0x80001180, a multiple of 192 from the
    // base.
    put_word(tcb, 0, 0x80001000 + 2 * 192);
    append_section(image, 24, tcb);
    Bytes memctrl(72);
    // Eighteen words with different values, so the last one, 0x100 + 17 = 0x111, shows that the
    // whole section was read in order.
    for (uint32_t i = 0; i < 18; ++i) put_word(memctrl, 4 * i, 0x100 + i);
    append_section(image, 26, memctrl);
    Bytes timing(64, 0);
    put_word(timing, 20, 11);
    // Words 24 and 28 are the low and high half of one 64-bit cycle count, so 0x22 and 0x1 must
    // come back as 0x100000022.
    put_word(timing, 24, 0x22);
    put_word(timing, 28, 0x1);
    put_word(timing, 32, 0x33);
    put_word(timing, 52, 0x80002000);
    put_word(timing, 56, 0x80003000);
    put_word(timing, 60, 1);
    append_section(image, 31, timing);
    append_section(image, 40, {9, 9, 9});  // a later format's tag: skipped
    install();
    CPUState loaded{};
    ASSERT_EQ(load_capturing(image, loaded).ok, 1);
    EXPECT_EQ(state().return_tcb, 0x80001000u + 2 * 192);
    EXPECT_EQ(state().memory_control[17], 0x111u);
    EXPECT_EQ(state().irq_timing.last_sio_seq, 11u);
    EXPECT_EQ(state().irq_timing.last_sio_progress_cycle, 0x100000022ull);
    EXPECT_EQ(state().irq_timing.cooldown_until, 0x33ull);
    EXPECT_EQ(state().irq_timing.deferred_switch_to, 0x80003000u);
    EXPECT_EQ(state().irq_timing.deferred_switch_pending, 1u);

    // Counted from the end: step back over the 3 payload bytes and 16-byte head of tag 40, then
    // over the 64 bytes of the timing section, and go 60 forward to its pending flag. The flag may
    // be 0 or 1, so 2 has to fail the load.
    put_word(image, image.size() - 3 - 16 - 64 + 60, 2);  // pending flag 2
    install();
    EXPECT_EQ(load_capturing(image, loaded).ok, 0);
}

TEST_F(MachineImage, FilesLoadWholeAndBadFilesAreNamed) {
    TempDir dir;
    CPUState cpu = sample_cpu();
    const std::string path = (dir / "a.pst").string();
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    CPUState loaded{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &loaded), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.next_pc, cpu.next_pc);

    // Four bytes can't hold the 36-byte header, so the file is refused by its size before its
    // contents matter.
    const std::string tiny = dir.write("tiny.pst", "BXSP").string();
    const std::string missing = (dir / "none.pst").string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load(tiny.c_str(), kBios, kEntry, &loaded), 0);
    EXPECT_EQ(boot_state_load_checked(missing.c_str(), kBios, kEntry, &loaded, accept_pc), 0);
    EXPECT_EQ(boot_state_load(nullptr, kBios, kEntry, &loaded), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject — bad size 4 for " + tiny), std::string::npos) << err;
    EXPECT_NE(err.find("boot_state: reject — missing " + missing), std::string::npos) << err;
    EXPECT_NE(err.find("boot_state: reject — missing (null)"), std::string::npos) << err;
}

TEST_F(MachineImage, OneShotCaptureWritesOnceAndDisarms) {
    TempDir dir;
    CPUState cpu = sample_cpu();
    EXPECT_EQ(boot_state_trigger_capture(&cpu), 0) << "nothing armed";
    const std::string path = (dir / "capture.pst").string();
    boot_state_set_capture(path.c_str(), kBios, kEntry);
    state().mod_ready = 0;
    // The veto uses up the armed capture even though nothing is written, so a later trigger can't
    // produce a file at a moment nobody asked for.
    EXPECT_EQ(boot_state_trigger_capture(&cpu), 0);
    EXPECT_FALSE(std::filesystem::exists(path)) << "vetoed: nothing written";
    state().mod_ready = 1;
    EXPECT_EQ(boot_state_trigger_capture(&cpu), 0) << "disarmed by the vetoed trigger";
    // Capturing again takes a new call to set the path, the BIOS and the entry. The file then
    // matches the compressed image byte for byte.
    boot_state_set_capture(path.c_str(), kBios, kEntry);
    EXPECT_EQ(boot_state_trigger_capture(&cpu), 1);
    EXPECT_EQ(read_bytes(path), compressed_image(cpu));
}

// ---- Random damage ------------------------------------------------------------------------------

// Every byte outside the bulk of the memories (where any value is a valid memory) is a fair target;
// a tenth of the flips go anywhere.
TEST_F(MachineImage, TenThousandRandomByteFlipsNeverFault) {
    CPUState cpu = sample_cpu();
    // The mod blob and section 17 are optional. They are added so that their heads and payloads
    // are among the bytes that get flipped.
    state().mod_blob = {'M', 'S', 'N', 'P', 1, 2};
    state().sections[17].bytes.assign(64, 3);
    Bytes images[2] = {raw_image(cpu), compressed_image(cpu)};
    std::vector<size_t> targets[2];
    for (int k = 0; k < 2; ++k) {
        for (size_t at = 0; at < 36; ++at) targets[k].push_back(at);
        for (const Section& s : sections_of(images[k])) {
            // These tags are skipped only where they are stored as they are. In the compressed
            // image their bytes form a zlib stream, which a flip can break, so they stay targets.
            const bool bulk = s.flag == 0 && (s.tag == 2 || s.tag == 8 || s.tag == 10);
            // Starts at the section's head, 16 bytes before the payload. A bulk section adds just
            // those 16 bytes, any other section its head and its payload.
            for (size_t at = s.offset - 16; at < s.offset + (bulk ? 0 : s.length); ++at) targets[k].push_back(at);
        }
    }
    // The fake takes what the passing flips load; its section sizes stay, so every flip is judged
    // against the same machine.
    std::mt19937 rng(62);
    int loaded = 0;
    ::testing::internal::CaptureStderr();  // thousands of reject and timing lines
    // Every tenth flip goes into the compressed image, whose loads inflate the whole VRAM.
    for (int i = 0; i < 10000; ++i) {
        // A remainder of 5 picks the compressed image, which makes 1,000 of the 10,000 flips. The
        // flips that may land anywhere have remainder 0, so they all go into the raw image.
        const int k = i % 10 == 5 ? 1 : 0;
        Bytes& b = images[k];
        const std::vector<size_t>& t = targets[k];
        const size_t at = i % 10 == 0 ? rng() % b.size() : t[rng() % t.size()];
        const uint8_t was = b[at];
        // The mask runs from 1 to 255 and is not 0, so each pass really changes the byte.
        b[at] ^= uint8_t(1 + rng() % 255);
        CPUState into{};
        loaded += boot_state_load_buffer_quiet(b.data(), b.size(), kBios, kEntry, &into);
        // The byte is put back, so each load sees exactly one damaged byte and a failure can be
        // traced to a single flip.
        b[at] = was;
    }
    ::testing::internal::GetCapturedStderr();
    RecordProperty("loaded", loaded);
    // The two bounds keep the test honest: with no load at all the section readers would go
    // unused, and with 10,000 loads no check would have refused anything.
    EXPECT_GT(loaded, 0) << "some flips land where any value loads";
    EXPECT_LT(loaded, 10000);
}

// ---- VRAM mirror --------------------------------------------------------------------------------

TEST_F(MachineImage, VramMirrorFollowsDirtyRows) {
    CPUState cpu = sample_cpu();
    state().tracking = true;
    uint8_t* buffer = nullptr;
    size_t capacity = 0, length = 0;
    // Reuses one buffer across captures, as a rollback does, and copies the image out before it
    // takes the VRAM section, because the next capture overwrites the buffer.
    auto capture = [&] {
        EXPECT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &length), 1);
        const Bytes image(buffer, buffer + length);
        return payload_of(image, 8);
    };
    auto full = [] {
        Bytes out(1 << 20);
        std::memcpy(out.data(), state().vram.data(), out.size());
        return out;
    };
    EXPECT_EQ(capture(), full());
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u) << "the first capture copies all";
    EXPECT_EQ(boot_state_last_vram_incremental(), 0u);

    std::mt19937 rng(8);
    for (int round = 0; round < 20; ++round) {
        const uint32_t rows = 1 + rng() % 40;
        for (uint32_t i = 0; i < rows; ++i) touch_vram_row(rng() % 512, uint16_t(rng()));
        // Counted from the mask and not from `rows`, because the random rows can repeat and a row
        // touched twice is marked once. It has to happen before the capture, which uses up the
        // marks.
        uint32_t marked = 0;
        for (uint64_t w : state().dirty_mask) marked += uint32_t(__builtin_popcountll(w));
        EXPECT_EQ(capture(), full()) << "round " << round;
        EXPECT_EQ(boot_state_last_vram_dirty_rows(), marked);
        EXPECT_EQ(boot_state_last_vram_incremental(), 1u);
    }
    EXPECT_EQ(capture(), full()) << "no dirty rows: the mirror is current";
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);

    boot_state_vram_mirror_reset();
    // Only one row is marked, yet all 512 must be copied: after the reset there is no mirror that
    // the marks could be applied to.
    touch_vram_row(3, 0x1234);
    EXPECT_EQ(capture(), full());
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u) << "after a reset the whole VRAM, not incremental";
    EXPECT_EQ(boot_state_last_vram_incremental(), 0u);

    // A change nothing marked: only the verify mode sees it.
    state().vram[5] ^= 0xFFFF;
    // The pixel was changed without touch_vram_row, so no row is marked and the capture still
    // gives the mirror's old value. Incremental captures depend on every VRAM write marking its
    // row.
    EXPECT_NE(capture(), full());
    state().vram[6] ^= 0xFFFF;
    state().verify = true;
    ::testing::internal::CaptureStderr();
    // Verify mode compares the mirror with the real VRAM and copies everything when they differ,
    // so both unmarked pixels turn up in this capture.
    EXPECT_EQ(capture(), full());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "vessik: VRAM dirty VERIFY FAIL dirty_rows=0 incr=1 — forcing full mirror"),
              std::string::npos);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    state().verify = false;

    // A load with tracking on makes the loaded VRAM the mirror (not the newer one of the last
    // capture, nor what the renderer held before the load).
    const Bytes image(buffer, buffer + length);
    // Moves the mirror one row past the image taken above, and the loop below then fills the VRAM
    // with 0x7777 without marking it. If the load kept either of them, the capture after it would
    // not match the image.
    touch_vram_row(40, 0x4040);
    capture();
    for (uint16_t& p : state().vram) p = 0x7777;
    CPUState loaded{};
    ASSERT_EQ(load_capturing(image, loaded).ok, 1);
    EXPECT_EQ(capture(), payload_of(image, 8));
    EXPECT_EQ(boot_state_last_vram_incremental(), 1u) << "incremental straight after the load";

    // With tracking off there are no marks to rely on, so each capture reads all 512 rows and
    // reports itself as not incremental.
    state().tracking = false;
    EXPECT_EQ(capture(), full());
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0u);
    std::free(buffer);
}

TEST_F(MachineImage, VramWithoutADirectCopyIsReadWhole) {
    CPUState cpu = sample_cpu();
    state().tracking = true;
    // Tracking is on but the direct copy is not available, so the single marked row must not
    // shorten the read.
    state().vram_direct = false;
    touch_vram_row(9, 0x0101);
    uint8_t* buffer = nullptr;
    size_t capacity = 0, length = 0;
    ASSERT_EQ(boot_state_capture_raw(&cpu, kBios, kEntry, &buffer, &capacity, &length), 1);
    Bytes vram(1 << 20);
    std::memcpy(vram.data(), state().vram.data(), vram.size());
    EXPECT_EQ(payload_of(Bytes(buffer, buffer + length), 8), vram);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    // The marks are cleared once on this path too, since the whole VRAM has been read and they
    // describe nothing that is still to be copied.
    EXPECT_EQ(state().dirty_clears, 1);
    std::free(buffer);
}

}  // namespace
