// owner_mailbox.cpp — the owner mailbox (see owner_mailbox.h) and its C interface.
#include "runtime/debug/owner_mailbox.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace holvan::diagnostics {

// Passes one request at a time between two threads through a single pending slot guarded by a
// mutex. A call fills the slot and sleeps on the condition variable; a poll marks the request
// taken, runs the callback unlocked, then stores the result and empties the slot under the lock
// before waking the caller. The flags on the request settle races between finishing, timing out
// and stopping, and are read and written only with the mutex held. The C functions at the end wrap
// the same class and keep exceptions from reaching their callers.
struct OwnerMailbox::Impl {
    struct Request {
        std::string line;
        uint32_t status = uint32_t(MailboxStatus::Failed);
        std::string reply;
        bool overflow = false;
        bool done = false;       // the owner stored its result
        bool abandoned = false;  // the caller stopped waiting
        bool taken = false;      // the owner started running it
    };
    OwnerMailboxOptions options;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::shared_ptr<Request> pending;
    bool stopped = false;
    bool running = false;  // the owner is inside a request (guards against a nested poll)
    explicit Impl(OwnerMailboxOptions o) : options(o) {}
};

bool MailboxReply::append_line(const char* data, size_t length) {
    // The line feed needs a byte of its own, hence >=. With a budget of 10 and 4 bytes held, a
    // length of 5 fits exactly and 6 is refused. The size test before it keeps the subtraction
    // from wrapping.
    if (!data || text.size() > max_reply_bytes || length >= max_reply_bytes - text.size()) {
        overflow = true;
        return false;
    }
    try {
        // Reserving first means running out of memory leaves the old text whole, not a line
        // without its line feed.
        text.reserve(text.size() + length + 1);
        text.append(data, length);
        text.push_back('\n');
    } catch (const std::bad_alloc&) {
        overflow = true;
        return false;
    }
    return true;
}

bool MailboxReply::assign(std::string t) {
    // No line feed is added here, so a text may fill the budget exactly.
    if (t.size() > max_reply_bytes) {
        overflow = true;
        return false;
    }
    text = std::move(t);
    return true;
}

OwnerMailbox::OwnerMailbox(OwnerMailboxOptions options) : impl_(std::make_unique<Impl>(options)) {}

OwnerMailbox::~OwnerMailbox() { stop(); }

MailboxResult OwnerMailbox::call(std::string line, unsigned timeout_ms) {
    Impl& m = *impl_;
    MailboxResult result;
    std::unique_lock<std::mutex> lock(m.mutex);
    if (m.stopped) {
        result.status = uint32_t(MailboxStatus::Stopped);
        return result;
    }
    if (line.size() > m.options.max_request_bytes) {
        result.status = uint32_t(MailboxStatus::TooLong);
        return result;
    }
    // The slot stays filled while the owner runs a request, so a new call is also refused when the
    // earlier caller has timed out but its callback has not returned.
    if (m.pending) {
        result.status = uint32_t(MailboxStatus::Busy);
        return result;
    }
    auto request = std::make_shared<Impl::Request>();
    request->line = std::move(line);
    m.pending = request;
    // The owner is not signalled: it finds the request at its next poll.
    if (timeout_ms == 0) {
        m.cv.wait(lock, [&] { return request->done || m.stopped; });
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!request->done && !m.stopped) {
            // The deadline is fixed once, so early wake-ups do not lengthen the wait; the loop
            // just tests the flags again.
            if (m.cv.wait_until(lock, deadline) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline)
                break;
        }
        // Tested again with the lock held, so a reply stored right at the deadline is still
        // delivered.
        if (!request->done && !m.stopped) {
            request->abandoned = true;
            // A request not yet taken is withdrawn and will not run. One already taken stays in
            // the slot until poll clears it, and its result is dropped.
            if (!request->taken && m.pending == request) m.pending.reset();
            result.status = uint32_t(MailboxStatus::TimedOut);
            return result;
        }
    }
    // Stopping wins even over a reply that is already stored.
    if (m.stopped) {
        result.status = uint32_t(MailboxStatus::Stopped);
        return result;
    }
    result.status = request->status;
    result.data = std::move(request->reply);
    result.overflow = request->overflow;
    return result;
}

bool OwnerMailbox::poll(const std::function<void(const std::string& line, MailboxReply& reply)>& fn) {
    Impl& m = *impl_;
    std::shared_ptr<Impl::Request> request;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        // During the callback the lock is free and the slot still filled, so without the running
        // flag a nested poll would run the same request again.
        if (m.stopped || m.running || !m.pending) return false;
        request = m.pending;
        request->taken = true;
        m.running = true;
    }
    MailboxReply reply;
    reply.max_reply_bytes = m.options.max_reply_bytes;
    uint32_t status = uint32_t(MailboxStatus::Ok);
    try {
        fn(request->line, reply);
    } catch (...) {
        // Text appended before the throw is still handed over, with status Failed.
        status = uint32_t(MailboxStatus::Failed);
    }
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        // After a time-out or a stop nobody reads the result, so it is not stored.
        if (!request->abandoned && !m.stopped) {
            request->status = status;
            request->reply = std::move(reply.text);
            request->overflow = reply.overflow;
            request->done = true;
        }
        if (m.pending == request) m.pending.reset();
        m.running = false;
    }
    m.cv.notify_all();
    return true;
}

// Does not wait for a running callback; that poll finishes and discards its result.
void OwnerMailbox::stop() {
    if (!impl_) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopped = true;
    }
    impl_->cv.notify_all();
}

bool OwnerMailbox::pending() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return !impl_->stopped && impl_->pending != nullptr;
}

}  // namespace holvan::diagnostics

using holvan::diagnostics::MailboxReply;
using holvan::diagnostics::MailboxResult;
using holvan::diagnostics::OwnerMailbox;
using holvan::diagnostics::OwnerMailboxOptions;

struct HvdgOwnerMailbox {
    OwnerMailbox box{OwnerMailboxOptions::psx()};
};
struct HvdgMailboxResult {
    MailboxResult result;
};
// The owner's reply as the C callback sees it: a view of the reply poll made.
struct HvdgMailboxReply {
    MailboxReply& reply;
};

extern "C" {

HvdgOwnerMailbox* hvdg_owner_mailbox_create_psx(void) { return new (std::nothrow) HvdgOwnerMailbox; }

void hvdg_owner_mailbox_stop(HvdgOwnerMailbox* mailbox) {
    if (mailbox) mailbox->box.stop();
}

void hvdg_owner_mailbox_destroy(HvdgOwnerMailbox* mailbox) {
    if (!mailbox) return;
    mailbox->box.stop();
    delete mailbox;
}

int hvdg_owner_mailbox_poll(HvdgOwnerMailbox* mailbox, HvdgOwnerRequestFn fn, void* user) {
    if (!mailbox || !fn) return 0;
    try {
        // The view and the line pointer live only for the callback, which must not keep them. A
        // throw inside it is caught by poll and still counts as a request taken.
        return mailbox->box.poll([&](const std::string& line, MailboxReply& reply) {
            HvdgMailboxReply view{reply};
            fn(user, line.c_str(), &view);
        })
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

HvdgMailboxResult* hvdg_owner_mailbox_call(HvdgOwnerMailbox* mailbox, const char* line, unsigned timeout_ms) {
    if (!mailbox || !line) return nullptr;
    try {
        auto* r = new HvdgMailboxResult;
        r->result = mailbox->box.call(std::string(line), timeout_ms);
        return r;
    } catch (...) {
        return nullptr;
    }
}

int hvdg_mailbox_reply_line(HvdgMailboxReply* reply, const char* line) {
    if (!reply || !line) return 0;
    return reply->reply.append_line(line, std::char_traits<char>::length(line)) ? 1 : 0;
}

int hvdg_mailbox_reply_overflow(const HvdgMailboxReply* reply) { return reply && reply->reply.overflow ? 1 : 0; }

// 5 is MailboxStatus::Failed, so a null result reads as a failure.
uint32_t hvdg_mailbox_result_status(const HvdgMailboxResult* result) { return result ? result->result.status : 5; }
// The pointer belongs to the result and is valid until that is destroyed.
const char* hvdg_mailbox_result_data(const HvdgMailboxResult* result) {
    return result ? result->result.data.c_str() : "";
}
size_t hvdg_mailbox_result_size(const HvdgMailboxResult* result) { return result ? result->result.data.size() : 0; }
int hvdg_mailbox_result_overflow(const HvdgMailboxResult* result) { return result && result->result.overflow ? 1 : 0; }
void hvdg_mailbox_result_destroy(HvdgMailboxResult* result) { delete result; }

}  // extern "C"

// Unlike the C functions, this needs a non-null reply.
MailboxReply& hvdg_mailbox_reply_ref(HvdgMailboxReply* reply) { return reply->reply; }
