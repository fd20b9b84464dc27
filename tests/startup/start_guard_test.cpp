// The guard around the whole start: an exception that escapes start-up or the session becomes a
// start refusal with exit code 1 and its text on standard error, never the end of the process by a
// signal.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/config/start_refusal.h"
#include "runtime/host/command_line.h"
#include "runtime/host/startup.h"

namespace {

TEST(StartGuard, EscapingExceptionBecomesARefusal) {
    g_headless = 1;  // a headless start: no message box may wait for a click
    struct Case {
        const char* label;
        int (*body)(int, char**);
        int code;
        const char* refusal;  // null: none recorded
        const char* text;     // on standard error
    } cases[] = {
        {"normal end", [](int, char**) { return 7; }, 7, nullptr, ""},
        {"std::exception", [](int, char**) -> int { throw std::runtime_error("disk on fire"); }, 1, "internal_error",
         "vessik: unexpected error: disk on fire\nvessik: start refused (internal_error)\n"},
        {"anything else", [](int, char**) -> int { throw 42; }, 1, "internal_error",
         "vessik: unexpected error: an exception of unknown type\n"},
    };
    for (const Case& c : cases) {
        psx_start_refusal_reset();
        char arg0[] = "whirlkart";
        char* argv[] = {arg0, nullptr};
        testing::internal::CaptureStderr();
        const int code = whirlkart_run_guarded(c.body, 1, argv);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << c.label;
        if (c.refusal) {
            ASSERT_NE(psx_start_refusal_kind(), nullptr) << c.label;
            EXPECT_STREQ(psx_start_refusal_kind(), c.refusal) << c.label;
        } else {
            EXPECT_EQ(psx_start_refusal_kind(), nullptr) << c.label;
        }
        EXPECT_NE(err.find(c.text), std::string::npos) << c.label << "\n" << err;
    }
    psx_start_refusal_reset();
}

}  // namespace
