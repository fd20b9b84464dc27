// owner_mailbox.h — one text request at a time from a caller thread to an owner thread, and the
// owner's reply back.
//
// The debug server's socket thread is the caller: it hands a request line in and blocks, with a
// time-out, for the reply. The emulation thread is the owner: it never blocks, looks into the
// mailbox at its own safe points and runs at most one request per look. Both texts have byte limits
// (the request line, and the reply budget that every appended line counts against). A request is
// shared by both sides and freed by whichever lets go last, so a caller that timed out and an owner
// still running it never free under each other. One mutex and one condition variable order the
// hand-over; the owner runs its callback without the lock.
//
// The class is shared with the family's ports for other consoles (hence the second preset); the
// hvdg_ functions wrap it for the debug server's C-style code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace holvan::diagnostics {

struct OwnerMailboxOptions {
    uint64_t max_request_bytes;  // the longest request line accepted
    uint64_t max_reply_bytes;    // the most reply text (newlines included) one request may produce
    static OwnerMailboxOptions psx() { return {8191, 0x3FFFFFF}; }
    static OwnerMailboxOptions gba() { return {0x40FFF, 0x7FFFFFFFFFFFFFFEull}; }
};

// The numbers are part of the C interface.
enum class MailboxStatus : uint32_t { Ok = 0, Stopped = 1, Busy = 2, TooLong = 3, TimedOut = 4, Failed = 5 };

// What the owner's callback writes its reply into.
struct MailboxReply {
    uint64_t max_reply_bytes = 0;
    bool overflow = false;
    std::string text;
    // Appends the text and a line feed when both fit the budget; otherwise (or for a null text, or
    // when memory runs out) sets `overflow` and returns false. Earlier text stays.
    bool append_line(const char* data, size_t length);
    // Replaces the text when it fits the budget; otherwise sets `overflow` and keeps the old text.
    bool assign(std::string text);
};

// What the caller gets back: `data` is the reply as the owner left it (status Ok or Failed).
struct MailboxResult {
    uint32_t status = uint32_t(MailboxStatus::Failed);
    std::string data;
    bool overflow = false;
};

class OwnerMailbox {
public:
    explicit OwnerMailbox(OwnerMailboxOptions options);
    ~OwnerMailbox();
    OwnerMailbox(const OwnerMailbox&) = delete;
    OwnerMailbox& operator=(const OwnerMailbox&) = delete;

    // Caller side: hands the line over and blocks until the owner finished it, the mailbox stopped
    // or `timeout_ms` passed (0: no limit). Refused at once when stopped, too long or busy.
    MailboxResult call(std::string line, unsigned timeout_ms);
    // Owner side: runs the pending request, if any, through `fn`; true when one was taken. A poll
    // from inside `fn` (a nested poll) returns false.
    bool poll(const std::function<void(const std::string& line, MailboxReply& reply)>& fn);
    // Stops for good: waiting callers return Stopped, later calls and polls are refused.
    void stop();
    // A request waits or runs (and the mailbox is not stopped).
    bool pending() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace holvan::diagnostics

extern "C" {

typedef struct HvdgOwnerMailbox HvdgOwnerMailbox;
typedef struct HvdgMailboxResult HvdgMailboxResult;
typedef struct HvdgMailboxReply HvdgMailboxReply;
// The owner's callback: the user pointer, the request line and the reply to fill.
typedef void (*HvdgOwnerRequestFn)(void* user, const char* line, HvdgMailboxReply* reply);

// A mailbox with the psx() limits; null when memory runs out.
HvdgOwnerMailbox* hvdg_owner_mailbox_create_psx(void);
void hvdg_owner_mailbox_stop(HvdgOwnerMailbox* mailbox);
// Stops and frees; only once no caller is inside call and no owner inside poll.
void hvdg_owner_mailbox_destroy(HvdgOwnerMailbox* mailbox);
// 1 when a request was taken (and run through fn), else 0 (also for null arguments or a throw).
int hvdg_owner_mailbox_poll(HvdgOwnerMailbox* mailbox, HvdgOwnerRequestFn fn, void* user);
// A new result (free it with hvdg_mailbox_result_destroy); null for null arguments or without memory.
HvdgMailboxResult* hvdg_owner_mailbox_call(HvdgOwnerMailbox* mailbox, const char* line, unsigned timeout_ms);
// Appends one line; 1 on success, 0 when it did not fit (the overflow flag is then set) or for null.
int hvdg_mailbox_reply_line(HvdgMailboxReply* reply, const char* line);
int hvdg_mailbox_reply_overflow(const HvdgMailboxReply* reply);
uint32_t hvdg_mailbox_result_status(const HvdgMailboxResult* result);
const char* hvdg_mailbox_result_data(const HvdgMailboxResult* result);
size_t hvdg_mailbox_result_size(const HvdgMailboxResult* result);
int hvdg_mailbox_result_overflow(const HvdgMailboxResult* result);
void hvdg_mailbox_result_destroy(HvdgMailboxResult* result);

}  // extern "C"

// The reply behind the C view (for the debug server's C++ reply path).
holvan::diagnostics::MailboxReply& hvdg_mailbox_reply_ref(HvdgMailboxReply* reply);
