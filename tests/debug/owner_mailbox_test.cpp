// The owner mailbox with short time-outs: the hand-over, its refusals (too long, busy, stopped), a
// late reply dropped, a throwing owner, the nested poll and the reply budget.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/debug/owner_mailbox.h"
#include "tests/support/poll_until.h"

using namespace holvan::diagnostics;
using namespace std::chrono_literals;

namespace {

// An owner thread that polls until told to stop, answering with `fn`.
class Owner {
public:
    // The thread holds `box` by reference and a copy of `fn`, so the mailbox and whatever `fn`
    // captures by reference must outlive this object. The tests declare them first, and reverse
    // destruction order then joins the thread before they go.
    Owner(OwnerMailbox& box, std::function<void(const std::string&, MailboxReply&)> fn)
        : thread_([this, &box, fn] {
              while (!stop_) {
                  box.poll(fn);
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    // Blocks until the thread has left its current poll, so a handler that never returns would
    // hang the test here.
    ~Owner() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before `thread_` because members are initialised in declaration order: the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

MailboxStatus status(const MailboxResult& r) { return MailboxStatus(r.status); }

}  // namespace

TEST(OwnerMailbox, TheOwnerAnswersOneRequestAtItsPoll) {
    OwnerMailbox box(OwnerMailboxOptions::psx());
    Owner owner(box, [](const std::string& line, MailboxReply& r) {
        // `append_line` adds the newline itself, which is why the two calls give
        // "hello\nsecond\n".
        r.append_line(line.data(), line.size());
        r.append_line("second", 6);
    });
    const MailboxResult r = box.call("hello", 5000);
    EXPECT_EQ(status(r), MailboxStatus::Ok);
    EXPECT_EQ(r.data, "hello\nsecond\n");
    EXPECT_FALSE(r.overflow);
}

TEST(OwnerMailbox, ALineLongerThanTheLimitIsRefusedAndTheLimitItselfAccepted) {
    OwnerMailbox box(OwnerMailboxOptions::psx());
    // One byte over the limit is refused for its length, although nobody polls this mailbox and an
    // accepted line could only time out.
    EXPECT_EQ(status(box.call(std::string(8192, 'x'), 50)), MailboxStatus::TooLong);
    // Exactly 8,191 bytes is handed over: with nobody polling it times out instead.
    EXPECT_EQ(status(box.call(std::string(8191, 'x'), 50)), MailboxStatus::TimedOut);
    EXPECT_FALSE(box.pending()) << "a request the owner never took is withdrawn at the time-out";
}

TEST(OwnerMailbox, ARequestRunningPastTheTimeOutMakesLaterCallsBusyAndItsReplyIsDropped) {
    OwnerMailbox box(OwnerMailboxOptions::psx());
    std::atomic<bool> release{false}, entered{false};
    // `poll` returns true once it has served a request, so this thread answers exactly one and
    // ends. Its handler stays inside that poll until `release` is set, which must therefore happen
    // before the join.
    std::thread owner([&] {
        while (!box.poll([&](const std::string&, MailboxReply& r) {
            entered = true;
            while (!release) std::this_thread::sleep_for(1ms);
            r.append_line("late", 4);
        }))
            std::this_thread::sleep_for(1ms);
    });
    const MailboxResult first = box.call("slow", 100);
    EXPECT_EQ(status(first), MailboxStatus::TimedOut);
    // Tells this time-out from one where nobody took the request: the handler was already running,
    // so the request could not simply be withdrawn.
    EXPECT_TRUE(entered);
    EXPECT_EQ(status(box.call("during", 100)), MailboxStatus::Busy);
    release = true;
    owner.join();
    EXPECT_FALSE(box.pending());
    // The next request is served normally; the late reply went nowhere.
    Owner next(box, [](const std::string&, MailboxReply& r) { r.append_line("fresh", 5); });
    const MailboxResult r = box.call("again", 5000);
    EXPECT_EQ(status(r), MailboxStatus::Ok);
    EXPECT_EQ(r.data, "fresh\n");
}

TEST(OwnerMailbox, AThrowingOwnerGivesFailedWithWhatItHadWritten) {
    OwnerMailbox box(OwnerMailboxOptions::psx());
    // An exception that escaped `poll` would leave the thread function and terminate the process,
    // so reaching the checks below also shows that `poll` contains it.
    Owner owner(box, [](const std::string&, MailboxReply& r) {
        r.append_line("partial", 7);
        throw std::runtime_error("handler failed");
    });
    const MailboxResult r = box.call("x", 5000);
    EXPECT_EQ(status(r), MailboxStatus::Failed);
    EXPECT_EQ(r.data, "partial\n");
}

TEST(OwnerMailbox, ANestedPollFindsNothingAndLeavesTheRunningRequestAlone) {
    OwnerMailbox box(OwnerMailboxOptions::psx());
    // Starts true so that the check below passes only if the handler ran and the inner poll
    // returned false.
    bool nested = true;
    Owner owner(box, [&](const std::string&, MailboxReply& r) {
        nested = box.poll([](const std::string&, MailboxReply& inner) { inner.append_line("inner", 5); });
        r.append_line("outer", 5);
    });
    const MailboxResult r = box.call("x", 5000);
    EXPECT_EQ(status(r), MailboxStatus::Ok);
    EXPECT_FALSE(nested);
    EXPECT_EQ(r.data, "outer\n");
}

TEST(OwnerMailbox, StopWakesAWaitingCallerAndRefusesEverythingAfter) {
    OwnerMailbox box(OwnerMailboxOptions::psx());
    std::thread stopper([&] {
        // Waits for the call to be pending, so that `stop` has to wake a caller instead of
        // refusing one that arrives later.
        EXPECT_TRUE(poll_until([&] { return box.pending(); }, 5000ms, 1ms)) << "the call never came in";
        box.stop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    // A limit of 0 must not expire at once here, or the result would be TimedOut before the
    // stopper acts.
    EXPECT_EQ(status(box.call("x", 0)), MailboxStatus::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    stopper.join();
    EXPECT_FALSE(box.poll([](const std::string&, MailboxReply&) {}));
    EXPECT_EQ(status(box.call("y", 10)), MailboxStatus::Stopped);
}

TEST(OwnerMailbox, LinesBeyondTheBudgetAreDroppedWholeAndFlaggedWithStatusOk) {
    OwnerMailbox box(OwnerMailboxOptions{64, 16});
    Owner owner(box, [](const std::string&, MailboxReply& r) {
        EXPECT_TRUE(r.append_line("0123456789", 10));  // 11 bytes
        EXPECT_FALSE(r.append_line("abcde", 5));       // 17 would exceed 16
        // A refused line uses none of the budget and does not close the reply: 11 bytes are still
        // in use, and 4 plus the newline brings them to 16.
        EXPECT_TRUE(r.append_line("abcd", 4));         // exactly 16
    });
    const MailboxResult r = box.call("x", 5000);
    EXPECT_EQ(status(r), MailboxStatus::Ok);
    EXPECT_EQ(r.data, "0123456789\nabcd\n");
    // The flag stays set even though a later line fitted.
    EXPECT_TRUE(r.overflow);
}

TEST(OwnerMailbox, TheCInterfaceToleratesNullAndCarriesTheStatus) {
    EXPECT_EQ(hvdg_owner_mailbox_poll(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(hvdg_owner_mailbox_call(nullptr, "x", 1), nullptr);
    EXPECT_EQ(hvdg_mailbox_result_status(nullptr), 5u);
    EXPECT_STREQ(hvdg_mailbox_result_data(nullptr), "");
    EXPECT_EQ(hvdg_mailbox_reply_line(nullptr, "x"), 0);
    HvdgOwnerMailbox* box = hvdg_owner_mailbox_create_psx();
    // Fatal on purpose before the thread exists: returning from the test with a joinable
    // `std::thread` would terminate the process.
    ASSERT_NE(box, nullptr);
    std::string seen;
    std::thread owner([&] {
        // The callback is a plain function pointer and cannot capture, so `seen` reaches it
        // through the user pointer.
        while (!hvdg_owner_mailbox_poll(
            box, [](void* user, const char* line, HvdgMailboxReply* reply) {
                *static_cast<std::string*>(user) = line;
                hvdg_mailbox_reply_line(reply, "ok");
            },
            &seen))
            std::this_thread::sleep_for(1ms);
    });
    HvdgMailboxResult* r = hvdg_owner_mailbox_call(box, "line", 5000);
    // The join comes before `seen` is read below, so the owner's write to it is complete and
    // visible.
    owner.join();
    EXPECT_EQ(hvdg_mailbox_result_status(r), 0u);
    EXPECT_STREQ(hvdg_mailbox_result_data(r), "ok\n");
    // The size counts the newline: 'o', 'k' and '\n'.
    EXPECT_EQ(hvdg_mailbox_result_size(r), 3u);
    EXPECT_EQ(seen, "line");
    // The caller releases the result itself, separately from the mailbox.
    hvdg_mailbox_result_destroy(r);
    hvdg_owner_mailbox_destroy(box);
}
