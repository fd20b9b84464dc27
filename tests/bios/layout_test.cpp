// The layout table tool: faults in the table are reported with the row, a routine that does not
// fit its slot is reported with its name, size and room, and a far routine gets a jump at its entry
// and its body in free ROM.
#include <gtest/gtest.h>

#include "tools/bios_layout/bios_layout.h"

namespace {

// Feeds small TOML tables, written inline, to the layout tool and looks for expected pieces in its
// error messages and generated text. bl_parse fills a BlLayout and has to come first:
// bl_parse_services adds service lists to that layout, bl_check holds linked symbols against it,
// and the generators turn it into assembler jumps, a linker script, recompiler input and headers.
// Tests that go on to use the layout stop at ASSERT_TRUE when parsing fails. Rows give ROM by
// physical address (0x1FC00000), while the linked addresses are the uncached ones, 0xA0000000
// higher (0xBFC00000); low RAM addresses stay as written.
const std::string kHead = "free_rom = [0x1FC22B74, 0x1FC66000]\n";

// Each case is parsed on its own, and a bad table must both make bl_parse return false and produce
// a message that identifies the fault. A change to the wording of a parser message has to be made
// here too.
TEST(BiosLayout, TableFaultsNameTheRow) {
    struct Case {
        const char* what;
        std::string table;
        const char* error;  // empty: the table is good
    };
    // Sizes in the messages include what the value occupies in ROM, so a text counts its closing
    // NUL: "--" takes 3 bytes, but the next row lies only 2 further on (0x1FC09F8A - 0x1FC09F88).
    // A reserve address limits a row in the same way as another row does. The table case has 2
    // words, 8 bytes, with 4 left in its region, which therefore ends at 0x1FC0A500. In the last
    // case the text's name F_x and the routine's sym x would both become VB_F_x in the header.
    const Case cases[] = {
        {"good", kHead + "fn = [{ at = 0x1FC00000, sym = \"a\" }, { at = 0x1FC00010 }]\n", ""},
        {"unknown key", kHead + "fn = [{ at = 0x1FC00000, syms = \"a\" }]\n", "unknown key 'syms' in fn"},
        {"text too long",
         kHead + "text = [{ at = 0x1FC09F88, value = \"--\" }, { at = 0x1FC09F8A, value = \"x\" }]\n",
         "text 0x1FC09F88: 3 bytes, room for 2 before the next fixed address"},
        {"text grown into reserved data", kHead + "text = [{ at = 0x1FC09F00, value = \"abc\" }]\nreserve = [0x1FC09F02]\n",
         "text 0x1FC09F00: 4 bytes, room for 2"},
        {"two rows at one address", kHead + "fn = [{ at = 0x1FC00000 }]\nword = [{ at = 0x1FC00000, value = 1 }]\n",
         "two rows at 0x1FC00000"},
        {"misaligned routine", kHead + "fn = [{ at = 0x1FC00002 }]\n", "fn 0x1FC00002 is not word-aligned"},
        {"data across a region end", kHead + "table = [{ at = 0x1FC0A4FC, count = 2, fill = 0 }]\n",
         "table 0x1FC0A4FC: 8 bytes, room for 4"},
        {"far kernel routine", kHead + "fn = [{ at = 0x540, sym = \"k\", far = true }]\n",
         "only ROM routines continue in free ROM"},
        {"word naming no routine", kHead + "word = [{ at = 0x4650, value = \"nothing\" }]\n", "which is no fn row"},
        {"same name twice",
         kHead + "fn = [{ at = 0x1FC00000, sym = \"a\" }, { at = 0x1FC00010, sym = \"a\" }]\n", "used twice"},
        {"not TOML", "free_rom = [", "layout.toml"},
        {"restore without a routine", kHead + "fn = [{ at = 0x1FC066EC, restore = true }]\n", "restore needs a sym"},
        {"hand-written without a routine", kHead + "fn = [{ at = 0x1FC03A78, handwritten = true }]\n",
         "handwritten needs a sym"},
        {"table jump without targets", kHead + "fn = [{ at = 0x540, sym = \"f\", jrtable = [0x58C] }]\n",
         "jrtable needs a sym, the jr and its targets"},
        {"data in the kernel", kHead + "data = [{ at = 0x4650, sym = \"d\" }]\n", "data rows are ROM data"},
        {"misaligned data", kHead + "data = [{ at = 0x1FC1E2B2, sym = \"d\" }]\n", "data 0x1FC1E2B2 is not word-aligned"},
        {"routine named as a datum's header name",
         kHead + "fn = [{ at = 0x1FC00000, sym = \"x\" }]\ntext = [{ at = 0x1FC1E4C0, value = \"0\", name = \"F_x\" }]\n",
         "fn 0x1FC00000: the name VB_F_x is taken"},
    };
    for (const Case& c : cases) {
        // A new layout and error string for each case keep rows and messages of one table from
        // leaking into the next.
        BlLayout l;
        std::string err;
        const bool ok = bl_parse(c.table, "layout.toml", l, err);
        if (!*c.error) {
            EXPECT_TRUE(ok) << c.what << ": " << err;
        } else {
            EXPECT_FALSE(ok) << c.what;
            // Only a part of the message is compared, so the tool may put the file name or other
            // context around it.
            EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
        }
    }
}

// The slots come from the distance between rows: reset has 0x1FC00080 - 0x1FC00000 = 0x80 bytes,
// big has 0x80 up to far_one, and far_one's entry has 8 before the row at 0x1FC00108.
TEST(BiosLayout, LinkCheckReportsNameSizeAndRoom) {
    BlLayout l;
    std::string err;
    ASSERT_TRUE(bl_parse(kHead + "fn = [{ at = 0x1FC00000, sym = \"reset\" }, { at = 0x1FC00080, sym = \"big\" },\n"
                                 "      { at = 0x1FC00100, sym = \"far_one\", far = true }, { at = 0x1FC00108 }]\n",
                         "t", l, err))
        << err;
    struct Case {
        const char* what;
        std::vector<BlSymbol> symbols;
        const char* error;
    };
    // A symbol list that links correctly, with reset and big filling their slots to the last byte,
    // so that one more word is too much. The far routine appears twice: its 8-byte entry at the
    // fixed address, and its body at the start of free ROM, where 0x400 bytes are no problem.
    const std::vector<BlSymbol> good = {
        {"reset", 0xBFC00000, 0x80}, {"big", 0xBFC00080, 0x80}, {"far_one__entry", 0xBFC00100, 8},
        {"far_one", 0xBFC22B74, 0x400}};
    // Returns a copy of the good list with entry i replaced, so each failing case differs from the
    // passing one in a single symbol. The index follows the order above: 0 is reset, 1 is big.
    auto with = [&](size_t i, BlSymbol s) {
        std::vector<BlSymbol> v = good;
        v[i] = s;
        return v;
    };
    // For "too big", 0x84 is 132 bytes against a room of 128. A size of 0 is an error of its own,
    // since it would otherwise fit any slot and hide an overflow.
    const Case cases[] = {
        {"fits", good, ""},
        {"too big", with(1, {"big", 0xBFC00080, 0x84}),
         "big (0x1FC00080): 132 bytes, room for 128 before the next fixed address"},
        {"missing", with(0, {"other", 0xBFC00000, 4}), "reset (0x1FC00000): no such function"},
        {"elsewhere", with(0, {"reset", 0xBFC00004, 4}), "reset: linked at 0xBFC00004, its entry is 0xBFC00000"},
        {"no size", with(0, {"reset", 0xBFC00000, 0}), "reset: the symbol has no size"},
    };
    for (const Case& c : cases) {
        std::string e;
        const bool ok = bl_check(l, c.symbols, e);
        EXPECT_EQ(ok, !*c.error) << c.what << ": " << e;
        if (*c.error) {
            EXPECT_NE(e.find(c.error), std::string::npos) << c.what << ": " << e;
        }
    }
    // The far routine: a jump at its entry, its body among the free-ROM contents.
    EXPECT_NE(bl_far_entries(l).find("far_one__entry:\n\tj far_one\n\tnop\n"), std::string::npos);
    const std::string ld = bl_linker_script(l);
    // The section name carries the row's physical address, while both its run and load address are
    // the uncached one. KEEP stops the linker from dropping a section that nothing refers to.
    EXPECT_NE(ld.find(".f_1FC00100 0xBFC00100 : AT(0xBFC00100) { KEEP(*(.text.far_one__entry)) }"), std::string::npos);
    EXPECT_NE(ld.find("KEEP(*(.text.far_one))"), std::string::npos);
    EXPECT_EQ(ld.find(".f_1FC00108"), std::string::npos);  // a reserved entry places nothing
}

// One layout goes through three generators, which write addresses differently: the recompiler
// lines keep the physical form of the table, the linker script and the header use the uncached
// form.
TEST(BiosLayout, DataRowsAndRestoreRoutines) {
    BlLayout l;
    std::string err;
    ASSERT_TRUE(bl_parse(kHead + "fn = [{ at = 0x1FC066EC, sym = \"restore\", restore = true }, { at = 0x1FC06728 },"
                                 " { at = 0x1FC03A78, sym = \"hand\", handwritten = true }]\n"
                                 "data = [{ at = 0x1FC1E2B0, sym = \"table\" }]\ntext = [{ at = 0x1FC1E4C0, value = \"0\" }]\n",
                         "t", l, err))
        << err;
    const std::string ld = bl_linker_script(l);
    // A data row takes its contents from .rodata.<sym>, where a routine's come from .text.<sym>.
    // Its room is 0x1FC1E4C0 - 0x1FC1E2B0 = 0x210 bytes, the figure in the assertion checked
    // below.
    EXPECT_NE(ld.find(".d_1FC1E2B0 0xBFC1E2B0 : AT(0xBFC1E2B0) { KEEP(*(.rodata.table)) }"), std::string::npos) << ld;
    // The data's room is the distance to the next fixed address, checked by the linker.
    EXPECT_NE(ld.find("ASSERT(SIZEOF(.d_1FC1E2B0) <= 0x210"), std::string::npos) << ld;
    EXPECT_NE(bl_recompiler_layout(l).find("restore 0x1FC066EC\n"), std::string::npos);
    // Only the marked routine gets its generated body renamed.
    EXPECT_NE(bl_recompiler_layout(l).find("handwritten 0x1FC03A78\n"), std::string::npos);
    EXPECT_EQ(bl_recompiler_layout(l).find("handwritten 0x1FC066EC"), std::string::npos);
    EXPECT_NE(bl_address_header(l).find("#define VB_D_1FC1E2B0 0xBFC1E2B0\n"), std::string::npos);
    // A routine's entry by number and by name; a reserved entry has only its number.
    const std::string header = bl_address_header(l);
    // Both defines are searched as one string, so the name must follow directly after the number.
    EXPECT_NE(header.find("#define VB_F_1FC066EC 0xBFC066EC\n#define VB_F_restore 0xBFC066EC\n"), std::string::npos)
        << header;
    EXPECT_NE(header.find("#define VB_F_1FC06728 0xBFC06728\n"), std::string::npos);
    // The search for a second define starts 20 characters after the start of the name. The name
    // has 13, so this is already inside its own value, past the space that the pattern begins
    // with; only another define with the same address could match.
    EXPECT_EQ(header.find(" 0xBFC06728\n", header.find("VB_F_1FC06728") + 20), std::string::npos);
}

// A patch range inside a written routine is that routine's own code: its words get no section of
// their own and do not cut the routine's slot; inside a reserved routine they stay layout words.
TEST(BiosLayout, PatchWordsInsideARoutine) {
    // The first patch covers 0x27B4 to 0x27BC inside the named routine at 0x27AC; the second, at
    // 0x357C, lies in the row at 0x3554, which has no sym.
    BlLayout l;
    std::string err;
    ASSERT_TRUE(bl_parse(kHead + "fn = [{ at = 0x27AC, sym = \"entry\", jrtable = [0x27F0, 0x27F8] }, { at = 0x2810 },"
                                 " { at = 0x3554 }, { at = 0x35A0 }]\n"
                                 "patch = [{ start = 0x27B4, words = [1, 2] }, { start = 0x357C, words = [3] }]\n",
                         "t", l, err))
        << err;
    const std::string ld = bl_linker_script(l);
    EXPECT_EQ(ld.find("LONG(0x00000001)"), std::string::npos) << ld;
    // This word runs in low RAM but is stored in ROM, so its run address and its AT address
    // differ, unlike those of a ROM row.
    EXPECT_NE(ld.find(".d_0000357C 0x0000357C : AT(0xBFC21550) { LONG(0x00000003) }"), std::string::npos) << ld;
    // The row is found by its sym, so the check does not depend on the order in which the parser
    // keeps the rows.
    size_t entry = 0;
    while (l.rows[entry].sym != "entry") ++entry;
    // If the patch counted as a fixed address, this would be 0x27B4 and leave the routine only 8
    // bytes.
    EXPECT_EQ(l.next_fixed(entry), 0x2810u);
    // The words are still checked against the image and still guarded.
    EXPECT_NE(bl_recompiler_layout(l).find("patch 0x27B4 0x27BC\n"), std::string::npos);
    // The first address is the jr instruction, the ones after it are its possible targets.
    EXPECT_NE(bl_recompiler_layout(l).find("jrtable 0x000027F0 0x000027F8\n"), std::string::npos);
    EXPECT_NE(bl_rows_header(l).find("0x00000001u, 0x00000002u"), std::string::npos) << bl_rows_header(l);
}

}  // namespace

namespace {

// A service row puts a routine into slot n of the table whose vector has the same name; with count
// 4 the valid numbers are 0 to 3.
TEST(BiosLayout, ServiceListFillsTheServiceTables) {
    const std::string layout = kHead +
                               "fn = [{ at = 0x1FC00000, sym = \"reset\" }, { at = 0x1FC00010 }, { at = 0x2AFC, sym = \"k\" }]\n"
                               "table = [{ at = 0x49CC, count = 4, fill = 0x2AFC, code = true, vector = \"B0\" }]\n";
    struct Case {
        const char* what;
        std::string services;
        const char* error;  // empty: the list is good
    };
    const Case cases[] = {
        {"good", "B0 = [{ n = 1, fn = 0x1FC00000, job = \"a\" }, { n = 3, fn = \"helper\", job = \"b\" }]\n", ""},
        {"no such vector", "C0 = [{ n = 1, fn = 0x1FC00000, job = \"a\" }]\n", "no service table for the vector 'C0'"},
        {"number past the table", "B0 = [{ n = 4, fn = 0x1FC00000, job = \"a\" }]\n", "B0 0x04: the table has 4 entries"},
        {"number twice", "B0 = [{ n = 1, fn = 0x1FC00000, job = \"a\" }, { n = 1, fn = 0x1FC00000, job = \"a\" }]\n",
         "B0 0x01 is listed twice"},
        {"address without a routine row", "B0 = [{ n = 1, fn = 0x1FC00004, job = \"a\" }]\n",
         "B0 0x01: 0x1FC00004 is no routine entry"},
        {"job left out", "B0 = [{ n = 1, fn = 0x1FC00000, job = \"\" }]\n", "say what the service does"},
        {"unknown key", "B0 = [{ n = 1, fn = 0x1FC00000, job = \"a\", why = 1 }]\n", "unknown key 'why' in B0"},
        {"bad symbol", "B0 = [{ n = 1, fn = \"9x\", job = \"a\" }]\n", "'9x' is not a symbol"},
    };
    for (const Case& c : cases) {
        BlLayout l;
        std::string err;
        ASSERT_TRUE(bl_parse(layout, "layout.toml", l, err)) << err;
        // The services are checked against the parsed layout, for the vector as well as for
        // routine addresses, so they cannot be read before it.
        const bool ok = bl_parse_services(c.services, "services.toml", l, err);
        if (!*c.error) {
            EXPECT_TRUE(ok) << c.what << ": " << err;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
        }
    }

    // The table words: the routine's run address, a symbol for the linker, the fill elsewhere; a
    // named routine without code gets a reporting dispatch row.
    BlLayout l;
    std::string err;
    ASSERT_TRUE(bl_parse(layout, "layout.toml", l, err)) << err;
    ASSERT_TRUE(bl_parse_services("B0 = [{ n = 0, fn = 0x1FC00010, job = \"later\" }, { n = 1, fn = 0x1FC00000, "
                                  "job = \"a\" }, { n = 3, fn = \"helper\", job = \"b\" }]\n",
                                  "services.toml", l, err))
        << err;
    // The four words in order: n 0 and n 1 by address in uncached form, n 2, which no service
    // lists, with the fill 0x2AFC, and n 3 as a bare symbol for the linker to resolve.
    EXPECT_NE(bl_linker_script(l).find("LONG(0xBFC00010) LONG(0xBFC00000) LONG(0x00002AFC) LONG(helper) }"),
              std::string::npos)
        << bl_linker_script(l);
    const std::string rc = bl_recompiler_layout(l);
    // The row at 0x1FC00010 has no sym and so no code, yet a service points to it; 0x1FC00000 has
    // the sym reset and must not get such a line.
    EXPECT_NE(rc.find("nocode 0xBFC00010"), std::string::npos) << rc;
    EXPECT_EQ(rc.find("nocode 0xBFC00000"), std::string::npos) << rc;
}

}  // namespace
