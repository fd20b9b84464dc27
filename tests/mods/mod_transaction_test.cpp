// The shared mod library's transaction: checks before the engine opens, guards before writes,
// rollback last patch first, limits and the identifier rule.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "libs/mod/hvmod.h"
#include "libs/mod/hvmod_sha256.h"

namespace {

// Drives hvmod_apply against an in-memory engine and checks the whole transaction from the
// outside. The fixture binds one plan to a fresh context, each test fills a Patches list, and
// apply passes it on with a callback table whose callbacks write to the recorder in rec. A test
// then compares four things: the return code, the error text, the ordered call log and the bytes
// left in memory. The plan and target in the callback table have to equal the bound ones, so both
// come from the constants here.
const char* kPlan = "whirlkart";
const std::string kTarget(64, 'a');
// Sixty-four lowercase hex digits for 32 bytes. The tests decode it pair by pair, so byte 1 is
// 0x11.
const std::string kDigest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// An engine over one byte map that logs every call as a short text.
struct RecordingEngine {
    // Reading through operator[] creates a missing address with value 0, so a patch that expects
    // zeros passes its guard without any seeding.
    std::map<uint64_t, uint8_t> mem;
    std::vector<std::string> log;
    int fail_write_at = 0; // 1-based index of the write call that fails (0: none)
    int fail_restore = 0;  // nonzero: writes after the failed one fail too
    int writes = 0;
    // Set by the failing write and never cleared, so with fail_restore the restoring writes fail
    // as well. Only a new recorder resets it.
    bool failing = false;
    bool claim_ok = true;
    bool begin_ok = true;

    // The callbacks capture nothing, since they must convert to plain function pointers. The
    // recorder therefore reaches them through the user pointer.
    static RecordingEngine& of(void* u) { return *static_cast<RecordingEngine*>(u); }
    // The returned table points at this object and at the constants, so the recorder has to
    // outlive every call made with it. Assigning a new RecordingEngine to the same variable keeps
    // the address valid.
    hvmod_engine engine() {
        hvmod_engine e{};
        e.user = this;
        e.plan_identity = kPlan;
        e.target_identity = kTarget.c_str();
        e.begin = [](void* u) {
            of(u).log.push_back("begin");
            return of(u).begin_ok ? 1 : 0;
        };
        e.read = [](void* u, const char*, uint64_t a, uint8_t* out, uint64_t n) {
            of(u).log.push_back("read " + std::to_string(a));
            for (uint64_t i = 0; i < n; ++i) out[i] = of(u).mem[a + i];
            return 1;
        };
        e.write = [](void* u, const char*, uint64_t a, const uint8_t* b, uint64_t n) {
            RecordingEngine& r = of(u);
            ++r.writes;
            r.log.push_back("write " + std::to_string(a));
            // The failing write stores nothing. With fail_write_at = 3 and fail_restore = 0, write
            // 3 leaves memory alone and write 4, the first restoring one, stores its bytes again.
            // The counter is raised before the test, so a fail_write_at of 0 never matches.
            if (r.writes == r.fail_write_at) r.failing = true;
            else if (!r.failing || !r.fail_restore)
                for (uint64_t i = 0; i < n; ++i) r.mem[a + i] = b[i];
            // The conditional binds more loosely than ||, so the whole expression before the
            // question mark decides between 0 and 1.
            return r.writes == r.fail_write_at || (r.failing && r.fail_restore) ? 0 : 1;
        };
        e.claim_hook = [](void* u, const char* h) {
            of(u).log.push_back(std::string("claim ") + h);
            return of(u).claim_ok ? 1 : 0;
        };
        e.end = [](void* u, int commit) { of(u).log.push_back("end " + std::to_string(commit)); };
        return e;
    }
};

// Owns the bytes that the patch list points to. Patch i uses bytes[2 * i] as expected and bytes[2
// * i + 1] as replacement, so the two vectors must grow together, as add makes them do.
struct Patches {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<hvmod_patch> list;
    void add(uint64_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replacement) {
        bytes.push_back(std::move(expected));
        bytes.push_back(std::move(replacement));
        // The pointers and the length stay empty here; data fills them in just before use.
        list.push_back({"ram", address, nullptr, nullptr, 0});
    }
    // Links each patch to its bytes. The length is taken from the expected bytes, so the
    // replacement must be at least as long. The result holds until the next add or the end of this
    // object.
    const hvmod_patch* data() {
        for (size_t i = 0; i < list.size(); ++i) {
            list[i].expected = bytes[2 * i].data();
            list[i].replacement = bytes[2 * i + 1].data();
            list[i].length = bytes[2 * i].size();
        }
        return list.data();
    }
};

class ModTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = hvmod_create();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(hvmod_bind_plan(ctx, kPlan, kTarget.c_str(), kDigest.c_str()), 1);
    }
    void TearDown() override { hvmod_destroy(ctx); }
    // Answers 1 for a commit, 0 for a refusal or a completed rollback, and -1 when restoring bytes
    // failed. An empty list is passed as a null pointer with count 0.
    int apply(Patches& p, const char* const* hooks = nullptr, uint64_t hook_count = 0, uint8_t* out = nullptr) {
        const hvmod_engine e = rec.engine();
        return hvmod_apply(ctx, p.list.empty() ? nullptr : p.data(), p.list.size(), hooks, hook_count, &e, out);
    }
    hvmod_context* ctx = nullptr;
    RecordingEngine rec;
};

// With no patches and no hooks the engine is still opened and committed. The expected identity is
// the SHA-256 of 32 + (8 + 9) + (8 + 64) = 121 bytes.
TEST_F(ModTransaction, EmptyApplyCommitsWithIdentityOfTheBinding) {
    Patches none;
    uint8_t out[32] = {};
    ASSERT_EQ(apply(none, nullptr, 0, out), 1);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"begin", "end 1"}));
    EXPECT_STREQ(hvmod_error(ctx), "");
    // Digest bytes, then each identity as a little-endian u64 length and its bytes.
    std::vector<uint8_t> ident;
    for (int i = 0; i < 32; ++i) ident.push_back(static_cast<uint8_t>(std::stoi(kDigest.substr(2 * i, 2), nullptr, 16)));
    for (const std::string& s : {std::string(kPlan), kTarget}) {
        // Lowest byte first: the target length 64 becomes 0x40 followed by seven zero bytes.
        for (int i = 0; i < 8; ++i) ident.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s.size()) >> (8 * i)));
        ident.insert(ident.end(), s.begin(), s.end());
    }
    uint8_t want[32];
    hvmod_sha256_compute(ident.data(), ident.size(), want);
    EXPECT_EQ(std::memcmp(out, want, 32), 0);
}

// Addresses are logged in decimal, so 0x10 shows as 16. All guards are read before the first
// write, and the hooks are claimed in list order once the writes are done.
TEST_F(ModTransaction, CommittedSequenceReadsAllBeforeWritingThenClaims) {
    rec.mem = {{0x10, 1}, {0x20, 2}};
    Patches p;
    p.add(0x10, {1}, {9});
    p.add(0x20, {2}, {8});
    const char* hooks[] = {"com0", "aux-plugin"};
    ASSERT_EQ(apply(p, hooks, 2), 1) << hvmod_error(ctx);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"begin", "read 16", "read 32", "write 16", "write 32", "claim com0",
                                                 "claim aux-plugin", "end 1"}));
    EXPECT_EQ(rec.mem[0x10], 9);
    EXPECT_EQ(rec.mem[0x20], 8);
}

// The first patch matches, but 0x20 holds 3 where 2 is expected. If each patch were written right
// after its own guard, 0x10 would already hold 9 here.
TEST_F(ModTransaction, GuardFailureWritesNothing) {
    rec.mem = {{0x10, 1}, {0x20, 3}};
    Patches p;
    p.add(0x10, {1}, {9});
    p.add(0x20, {2}, {8});
    EXPECT_EQ(apply(p), 0);
    EXPECT_STREQ(hvmod_error(ctx), "Expected-byte guard failed");
    EXPECT_EQ(rec.log, (std::vector<std::string>{"begin", "read 16", "read 32", "end 0"}));
    EXPECT_EQ(rec.mem[0x10], 1);
}

// The patch whose write failed is restored too, so a write that stopped halfway would also be
// undone. Patches 4 and 5 were never written and do not appear in the rollback.
TEST_F(ModTransaction, FailedThirdWriteRollsBackThreeTwoOne) {
    Patches p;
    for (uint64_t i = 1; i <= 5; ++i) {
        rec.mem[i * 0x100] = static_cast<uint8_t>(i);
        p.add(i * 0x100, {static_cast<uint8_t>(i)}, {0xEE});
    }
    rec.fail_write_at = 3;
    EXPECT_EQ(apply(p), 0);
    EXPECT_STREQ(hvmod_error(ctx), "Activation rolled back");
    // The log has 13 entries: begin, five reads, three writes, three restoring writes and the end.
    // The last seven cover everything after the guards.
    const std::vector<std::string> tail(rec.log.end() - 7, rec.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"write 256", "write 512", "write 768", "write 768", "write 512",
                                              "write 256", "end 0"}));
    for (uint64_t i = 1; i <= 5; ++i) EXPECT_EQ(rec.mem[i * 0x100], i);
}

// Claims follow the writes, so a refused claim finds 9 already in memory and has to put 1 back. In
// the second half the restoring writes fail as well; the answer is then -1, yet the engine is
// still closed with 0.
TEST_F(ModTransaction, FailedClaimRollsBackAndFailedRestorationAnswersMinusOne) {
    rec.mem = {{0x10, 1}};
    Patches p;
    p.add(0x10, {1}, {9});
    const char* hooks[] = {"hook"};
    rec.claim_ok = false;
    EXPECT_EQ(apply(p, hooks, 1), 0);
    EXPECT_EQ(rec.log.back(), "end 0");
    EXPECT_EQ(rec.mem[0x10], 1);

    // Clears the write counter and the failing flag. The context is kept, which also shows that it
    // can be used again after a rollback.
    rec = RecordingEngine{};
    rec.mem = {{0x10, 1}, {0x20, 2}};
    Patches q;
    q.add(0x10, {1}, {9});
    q.add(0x20, {2}, {8});
    rec.fail_write_at = 2;
    rec.fail_restore = 1;
    EXPECT_EQ(apply(q), -1);
    EXPECT_STREQ(hvmod_error(ctx), "Byte restoration failed; stop guest execution");
    EXPECT_EQ(rec.log.back(), "end 0");
}

TEST_F(ModTransaction, RefusalsBeforeBeginTouchNothing) {
    struct Case {
        uint64_t a1, n1, a2, n2;
        const char* error; // nullptr: accepted
    };
    // A range ends before start + length: 0x1000 with length 4 ends at 0x1004, so a patch at
    // 0x1004 only touches it while one at 0x1003 shares a byte. Both orders are listed because the
    // check must not rely on sorted input. In the last row the start is 2^64 - 2, and adding 4
    // would wrap round to 2.
    const Case cases[] = {
        {0x1000, 4, 0x1004, 4, nullptr},                    // touching ranges
        {0x1000, 4, 0x1003, 2, "Overlapping patch claims"}, // intersecting ranges
        {0x1004, 4, 0x1000, 4, nullptr},                    // touching, in descending order
        {0x1003, 2, 0x1000, 4, "Overlapping patch claims"}, // intersecting, in descending order
        {~0ull - 1, 4, 0, 1, "Invalid patch extent"},       // past the 64-bit limit
    };
    for (const Case& c : cases) {
        rec = RecordingEngine{};
        Patches p;
        p.add(c.a1, std::vector<uint8_t>(c.n1, 0), std::vector<uint8_t>(c.n1, 1));
        p.add(c.a2, std::vector<uint8_t>(c.n2, 0), std::vector<uint8_t>(c.n2, 1));
        const int r = apply(p);
        if (c.error) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(hvmod_error(ctx), c.error);
            // An empty log means that not even begin was called.
            EXPECT_TRUE(rec.log.empty());
        } else {
            EXPECT_EQ(r, 1) << hvmod_error(ctx);
        }
    }
    rec = RecordingEngine{};
    Patches one;
    one.add(0, {0}, {1});
    const char* dup[] = {"a", "a"};
    EXPECT_EQ(apply(one, dup, 2), 0);
    EXPECT_STREQ(hvmod_error(ctx), "Invalid or duplicate hook claim");
    for (const char* bad : {"aux.plugin", "com1"}) {
        const char* hooks[] = {bad};
        EXPECT_EQ(apply(one, hooks, 1), 0) << bad;
        EXPECT_STREQ(hvmod_error(ctx), "Invalid or duplicate hook claim");
    }
    // Covers the three refused hook lists above, so it has to stand before the next apply, which
    // does reach begin.
    EXPECT_TRUE(rec.log.empty());
    // A transaction that did not open is not closed either: the log holds begin and no end.
    rec.begin_ok = false;
    EXPECT_EQ(apply(one), 0);
    EXPECT_STREQ(hvmod_error(ctx), "Engine transaction unavailable");
    EXPECT_EQ(rec.log, std::vector<std::string>{"begin"});
}

// The limit applies to the sum of all patches. The lengths are 16 and limit - 16 + extra, so
// neither patch passes the limit alone; the total is exactly 268435456 in the first round and one
// more in the second.
TEST_F(ModTransaction, PatchedBytesLimitIsTwoHundredFiftySixMiB) {
    const uint64_t limit = 268435456;
    std::vector<uint8_t> zeros(limit + 1, 0);
    for (uint64_t extra : {0ull, 1ull}) {
        hvmod_patch p[2] = {{"ram", 0, zeros.data(), zeros.data(), 16},
                            {"ram", 0x100000000ull, zeros.data(), zeros.data(), limit - 16 + extra}};
        hvmod_engine e = rec.engine();
        // Replaces the recording callbacks, which would create a map node for each of the
        // 268435456 bytes. The zeros returned match the expected bytes.
        e.read = [](void*, const char*, uint64_t, uint8_t* out, uint64_t n) {
            std::memset(out, 0, n);
            return 1;
        };
        e.write = [](void*, const char*, uint64_t, const uint8_t*, uint64_t) { return 1; };
        EXPECT_EQ(hvmod_apply(ctx, p, 2, nullptr, 0, &e, nullptr), extra ? 0 : 1) << extra;
        if (extra) {
            EXPECT_STREQ(hvmod_error(ctx), "Invalid patch extent");
        }
    }
}

// A refused binding must leave the earlier one in force, and an engine must name exactly the bound
// plan.
TEST_F(ModTransaction, BindingAndEngineIdentitiesAreChecked) {
    const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    EXPECT_EQ(hvmod_bind_plan(ctx, "other", kTarget.c_str(), upper.c_str()), 0);
    EXPECT_STREQ(hvmod_error(ctx), "Invalid resolved-plan identity");
    EXPECT_EQ(hvmod_bind_plan(ctx, "", kTarget.c_str(), kDigest.c_str()), 0);
    Patches none;
    EXPECT_EQ(apply(none), 1); // the first binding still applies
    uint8_t id[32];
    hvmod_identity(ctx, id);
    // The context reports the second byte of the bound digest itself, not of the hash that apply
    // writes to its output.
    EXPECT_EQ(id[1], 0x11);

    hvmod_engine e = rec.engine();
    // Differs from the bound plan only in the case of its last letter, so the comparison has to be
    // exact.
    e.plan_identity = "whirlkarT";
    EXPECT_EQ(hvmod_apply(ctx, nullptr, 0, nullptr, 0, &e, nullptr), 0);
    EXPECT_STREQ(hvmod_error(ctx), "Invalid or uncommitted activation plan");

    // A context without any binding gets the same error as one with the wrong plan.
    hvmod_context* fresh = hvmod_create();
    e = rec.engine();
    EXPECT_EQ(hvmod_apply(fresh, nullptr, 0, nullptr, 0, &e, nullptr), 0);
    EXPECT_STREQ(hvmod_error(fresh), "Invalid or uncommitted activation plan");
    hvmod_destroy(fresh);
    EXPECT_STREQ(hvmod_error(nullptr), "Null mod context");
    EXPECT_THROW(HolvanMod::state(), std::logic_error);
}

// Reserved device names are compared with the part before the first dot: "aux.plugin" is refused,
// "aux-plugin" is not. Only one digit from 1 to 9 makes a port name, so "com0" and "com10" pass.
// Upper case, an empty text and a dot at either end are refused.
TEST_F(ModTransaction, ValidIdRule) {
    const std::pair<const char*, bool> cases[] = {
        {"com0", true},       {"aux-plugin", true}, {"a.b_c-1", true},  {"com1", false},  {"lpt9.x", false},
        {"aux.plugin", false}, {"con", false},      {"nul", false},     {".a", false},    {"a.", false},
        {"A", false},          {"", false},         {"com10", true},    {"prn.txt", false},
    };
    for (const auto& [id, ok] : cases) EXPECT_EQ(HolvanMod::valid_id(id), ok) << id;
    EXPECT_TRUE(HolvanMod::valid_id(std::string(96, 'a')));
    EXPECT_FALSE(HolvanMod::valid_id(std::string(97, 'a')));
}

}  // namespace
