// The built image against its record, its layout table and the rules its code keeps: the record's
// digests are the file's, every layout row holds what the table says, the exact words stand where
// the kernel and the runtime expect them, the dispatch table has the shape the dispatcher and the
// kernel-bless check rely on, and no assembly reads a register right after the load that writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "generated/bios/vesbios.h"
#include "runtime/core/dispatcher.h"
#include "runtime/state/crc32.h"
#include "runtime/state/psx_sha256.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/mips_decode.h"
#include "tools/recompiler/program.h"
#include "vesbios_layout_rows.h"

namespace {

using bios_test::built_image;

uint32_t word_at(const std::vector<uint8_t>& img, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, img.data() + off, 4);
    return v;
}

const PsxDispatchEntry* row(uint32_t key) { return psx_dispatch_rows_find(dispatch_table, dispatch_table_rows, key); }

// Image offset of a run address of the built image's code.
uint32_t offset_of_run(uint32_t pc) {
    if (pc >= 0x500 && pc < 0x4BA0) return pc - 0x500 + 0x1E4D4;
    if (pc >= 0x80030000 && pc < 0x80043D44) return pc - 0x80030000 + 0xA500;
    return pc - 0xBFC00000;
}

TEST(BiosImage, RecordDescribesTheBuiltFile) {
    const std::vector<uint8_t> img = built_image();
    const PsxBiosImage& r = VesBIOS_psx_bios_image;
    ASSERT_EQ(img.size(), 524288u);
    EXPECT_EQ(r.size, 524288u);
    EXPECT_EQ(r.crc32, crc32_compute(img.data(), img.size()));
    uint32_t sum = 0;
    for (size_t i = 0; i < img.size(); i += 4) sum += word_at(img, uint32_t(i));
    EXPECT_EQ(r.image_wordsum, sum);
    uint8_t sha[32];
    psx_sha256_compute(img.data(), img.size(), sha);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sha[i]);
    EXPECT_STREQ(r.sha256, hex);
    EXPECT_STREQ(r.image_id, "VESBIOS");
    EXPECT_EQ(r.bundled, 1u);
    EXPECT_EQ(r.kbless_ram_lo, 0x500u);
    EXPECT_EQ(r.kbless_ram_hi, 0x4BA0u);
    EXPECT_EQ(r.kbless_rom_off, 0x1E4D4u);
    EXPECT_EQ(r.shell_entry_phys, 0x30000u);
    EXPECT_EQ(r.deliver_event_ret, 0u);
    EXPECT_EQ(VesBIOS_psx_bios_backend.image, &VesBIOS_psx_bios_image);
    EXPECT_EQ(VesBIOS_psx_bios_backend.kernel_patch_range_count, 3u);
}

TEST(BiosImage, EveryLayoutRowHoldsWhatItSays) {
    const std::vector<uint8_t> img = built_image();
    size_t functions = 0;
    for (const VbLayoutRow& r : kVbLayoutRows) {
        const uint32_t off = r.load - 0xBFC00000u;
        const std::string where = std::string(1, r.kind) + " 0x" + [&] {
            char b[16];
            std::snprintf(b, sizeof b, "%08X", r.at);
            return std::string(b);
        }();
        switch (r.kind) {
        case 'f':
            if (!*r.sym) break;  // written later: the address is only reserved
            ++functions;
            EXPECT_EQ(bios_test::symbol(r.far ? std::string(r.sym) + "__entry" : r.sym), r.run) << where;
            EXPECT_NE(row(r.at), nullptr) << where << ": no dispatch row";
            break;
        case 'n': EXPECT_NE(row(r.at), nullptr) << where << ": no dispatch row"; break;
        case 'w':
            if (r.word_count == 0 && !*r.value_sym) {
                EXPECT_EQ(word_at(img, off), r.value) << where;
            }
            for (uint32_t i = 0; i < r.word_count; ++i) EXPECT_EQ(word_at(img, off + 4 * i), r.words[i]) << where;
            break;
        case 'b': EXPECT_EQ(img[off], r.value) << where; break;
        case 't': {
            const std::string text(r.text);
            EXPECT_EQ(std::memcmp(img.data() + off, text.data(), text.size()), 0) << where;
            EXPECT_EQ(img[off + text.size()], 0) << where << ": not NUL-ended";
            EXPECT_LE(text.size() + 1, r.room) << where;
            break;
        }
        case 'T':
            for (uint32_t i = 0; i < r.count; ++i) {
                const uint32_t v = word_at(img, off + 4 * i);
                // A code address is a dispatch row or the kernel's unimplemented-call report.
                EXPECT_TRUE(v == 0x2AFC || row(psx_dispatch_table_key(v))) << where << " entry " << i;
            }
            break;
        }
    }
    EXPECT_GT(functions, 40u);
}

// Words that others rely on bit for bit, independent of the table.
TEST(BiosImage, ExactWords) {
    const std::vector<uint8_t> img = built_image();
    struct Words {
        uint32_t offset;
        std::vector<uint32_t> words;
    };
    const Words cases[] = {
        {0x06950, {0x3C1A0000, 0x275A27AC, 0x03400008, 0x00000000}},  // exception stub
        {0x06960, {0x24082A80, 0x01000008, 0, 0}},                   // A0, B0, C0 vector stubs
        {0x06970, {0x24082AA0, 0x01000008, 0, 0}},
        {0x06980, {0x24082AC0, 0x01000008, 0, 0}},
        {0x00080, {0}},                         // the constructor table: no entry
        {0x09604, {0x46A0}},                    // kernel size
        {0x1E4D4 + 0x27B4 - 0x500,
         {0x00000000, 0x00000000, 0x241A0100, 0x8F5A0008, 0x00000000, 0x8F5A0000, 0x00000000, 0x235A0008,
          0xAF410004, 0xAF420008, 0xAF43000C, 0xAF5F007C}},
        {0x1E4D4 + 0x281C - 0x500, {0, 0, 0, 0}},
        {0x1E4D4 + 0x357C - 0x500, {0x8C621074, 0x00000000, 0x30420080, 0x10400044}},
    };
    for (const Words& c : cases)
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(word_at(img, c.offset + uint32_t(4 * i)), c.words[i]) << std::hex << c.offset << " +" << 4 * i;
    EXPECT_NE(word_at(img, 0), 0xBFC00000u);  // an instruction: the expansion hooks stay off
    EXPECT_EQ(img[0x7FF52], 0x45);            // the 50-frame region
}

// The same sources give the same generated code wherever the tree is built (and so one compiler
// cache entry for every checkout).
TEST(BiosImage, GeneratedCodeDoesNotNameTheBuildFolder) {
    for (const char* name : {"VesBIOS_generated.h", "VesBIOS_tables.cpp", "VesBIOS_funcs_00.cpp"}) {
        const std::string text = read_file(std::string(VESBIOS_GEN_DIR) + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(text.find(VESSIK_BUILD_DIR), std::string::npos) << name;
    }
}

TEST(BiosImage, DispatchTableHasTheShapeItsReadersRelyOn) {
    ASSERT_GT(dispatch_table_rows, 0u);
    for (uint32_t i = 1; i < dispatch_table_rows; ++i) EXPECT_LT(dispatch_table[i - 1].key, dispatch_table[i].key) << i;
    const PsxBiosBackend& b = VesBIOS_psx_bios_backend;
    std::vector<uint32_t> kernel_keys;
    for (uint32_t i = 0; i < dispatch_table_rows; ++i) {
        const uint32_t k = dispatch_table[i].key;
        for (uint32_t p = 0; p < b.kernel_patch_range_count; ++p)
            EXPECT_FALSE(k >= b.kernel_patch_ranges[p].start && k < b.kernel_patch_ranges[p].end) << std::hex << k;
        if (k >= 0x500 && k < 0x4BA0) kernel_keys.push_back(k);
    }
    ASSERT_EQ(b.kernel_body_count, kernel_keys.size());
    EXPECT_LE(kernel_keys.size(), 4096u);
    for (size_t i = 0; i < kernel_keys.size(); ++i) {
        const PsxBiosKernelBody& body = b.kernel_bodies[i];
        EXPECT_EQ(body.entry, kernel_keys[i]);
        EXPECT_TRUE(body.body_start <= body.entry && body.entry < body.body_end) << std::hex << body.entry;
    }
    // Entries by every address form the dispatcher folds, and a key between two rows.
    EXPECT_NE(row(0x1FC00000), nullptr);
    EXPECT_NE(row(psx_dispatch_table_key(0x80030000)), nullptr);
    EXPECT_EQ(row(psx_dispatch_table_key(0x80030000)), row(0x1FC0A500));
    EXPECT_EQ(row(0x1FC00004), nullptr);
    for (uint32_t key : {0x1FC095F8u, 0x46A0u, 0x4800u, 0x4810u}) EXPECT_NE(row(key), nullptr) << std::hex << key;
}

// The dispatcher's lookup answers every key, found or not, as the plain search over the table does,
// also when asked again: every row key and its neighbours, the ends of the key space, in three
// orders. The table has more rows (with distinct functions) than the lookup keeps answers, so later
// rounds meet both remembered answers and slots another key took over.
TEST(BiosImage, TableLookupAnswersAsTheSearchDoesEveryTimeItIsAsked) {
    // The ends of the ROM and kernel keys the lookup indexes directly, and just past them.
    std::vector<uint32_t> probes = {0,           4,           0xFFFFFFFCu, 0xFFFFFFFFu, 0x1FFFFFFCu,
                                    0x1FC80000u, 0x1FC7FFFCu, 0x1FBFFFFCu, 0x1FC00000u, 0x4B9Cu,
                                    0x4BA0u,     0x4B9Fu};
    std::set<PsxGuestFn> fns;
    for (uint32_t i = 0; i < dispatch_table_rows; ++i) {
        const uint32_t k = dispatch_table[i].key;
        probes.insert(probes.end(), {k, k + 4, k - 4, k + 1});
        fns.insert(dispatch_table[i].fn);
    }
    ASSERT_GT(fns.size(), 2048u) << "too few distinct functions for the comparison to tell rows apart";
    auto check = [](uint32_t k, const char* round) {
        const PsxDispatchEntry* want = row(k);
        ASSERT_EQ(psx_dispatch_table_find(k), want ? want->fn : nullptr) << round << " key 0x" << std::hex << k;
    };
    for (const uint32_t k : probes) check(k, "forward");
    for (auto it = probes.rbegin(); it != probes.rend(); ++it) check(*it, "backward");
    for (size_t i = 0; i < probes.size(); ++i) {  // each key right after a far one, then again
        check(probes[i], "interleaved");
        check(probes[probes.size() - 1 - i], "interleaved");
        check(probes[i], "repeated");
    }
}

// True when the instruction reads register `reg` (r0 never counts).
bool reads(const RcInsn& i, unsigned reg) {
    if (reg == 0) return false;
    const bool rs = i.rs == reg, rt = i.rt == reg;
    switch (i.op) {
    case RcOp::Sll: case RcOp::Srl: case RcOp::Sra: case RcOp::Mtc0: return rt;
    case RcOp::Lui: case RcOp::J: case RcOp::Jal: case RcOp::Mfhi: case RcOp::Mflo: case RcOp::Mfc0:
    case RcOp::Syscall: case RcOp::Break: case RcOp::Rfe: case RcOp::Invalid: return false;
    case RcOp::Addi: case RcOp::Addiu: case RcOp::Slti: case RcOp::Sltiu: case RcOp::Andi: case RcOp::Ori:
    case RcOp::Xori: case RcOp::Lb: case RcOp::Lh: case RcOp::Lw: case RcOp::Lbu: case RcOp::Lhu: case RcOp::Jr:
    case RcOp::Jalr: case RcOp::Blez: case RcOp::Bgtz: case RcOp::Bltz: case RcOp::Bgez: case RcOp::Bltzal:
    case RcOp::Bgezal: case RcOp::Mthi: case RcOp::Mtlo: return rs;
    default: return rs || rt;  // register ALU forms, lwl/lwr, stores, beq/bne, multiply/divide
    }
}

// The load-use pairs in `words` (load at i, its destination read at i + 1), as word indexes.
std::vector<size_t> load_use_pairs(const std::vector<uint32_t>& words) {
    std::vector<size_t> out;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const RcInsn load = rc_decode(words[i]);
        if (!rc_is_load(load.op) && load.op != RcOp::Mfc0) continue;
        const RcInsn next = rc_decode(words[i + 1]);
        // An lwl/lwr merging into the loaded register gets the new value on the console too; only
        // its base register would still be the old one.
        const bool merge = (next.op == RcOp::Lwl || next.op == RcOp::Lwr) && rc_is_load(load.op) &&
                           next.rt == load.rt && next.rs != load.rt;
        if (!merge && reads(next, load.rt)) out.push_back(i);
    }
    return out;
}

TEST(BiosImage, NoInstructionReadsTheRegisterTheLoadBeforeItWrites) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        size_t pairs;
    };
    // The scanner itself: lw t0 then addu t1, t0, t0 / sw t0 / jr t0 / mfc0 t0 then move.
    const Case cases[] = {
        {"lw, addu", {0x8C880000, 0x01084821}, 1},
        {"lw, nop, addu", {0x8C880000, 0x00000000, 0x01084821}, 0},
        {"lb, sw of it", {0x80880000, 0xACA80000}, 1},
        {"lw, jr", {0x8C880000, 0x01000008}, 1},
        {"mfc0, move", {0x40086000, 0x01004821}, 1},
        {"lw into r0, use of r0", {0x8C800000, 0x00004821}, 0},
        {"lwl, lwr into the same register", {0x88880003, 0x98880000}, 0},
        {"lw, lwr based on the loaded register", {0x8C880000, 0x99080000}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(load_use_pairs(c.words).size(), c.pairs) << c.what;

    const std::vector<uint8_t> img = built_image();
    std::vector<RcFunctionEntry> fns;
    std::string err;
    ASSERT_TRUE(rc_read_elf_functions(VESBIOS_ELF_FILE, fns, err)) << err;
    size_t scanned = 0;
    for (const RcFunctionEntry& f : fns) {
        std::vector<uint32_t> words;
        for (uint32_t a = 0; a < f.size; a += 4) words.push_back(word_at(img, offset_of_run(f.pc) + a));
        scanned += words.size();
        for (size_t i : load_use_pairs(words))
            ADD_FAILURE() << f.name << ": the instruction at 0x" << std::hex << f.pc + 4 * (i + 1)
                          << " reads the register its preceding load writes";
    }
    EXPECT_GT(scanned, 500u);
}

}  // namespace
