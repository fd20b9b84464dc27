// binds_faults.h — runs one store edit with each step of the safe write failing in turn.
//
// `edit(path)` must change the file at `path` (which holds `before`) and report success as 1.
// A clean run on a copy counts the file steps the edit takes; then every step before the final
// rename (and the rename itself) is made to fail once, on a fresh copy each time, and the edit must
// report failure with the old file left byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

inline void expect_every_failed_step_keeps_file(const std::string& name, const std::string& before,
                                                const std::function<void(const std::string&)>& prepare,
                                                const std::function<int(const std::string&)>& edit) {
    struct Step {
        PlatformFileOp op;
        const char* what;
        bool last_is_after_rename;  // the folder sync after the rename is best effort
    };
    const Step steps[] = {{PLATFORM_FILE_OPEN, "open/create", false},
                          {PLATFORM_FILE_WRITE, "write", false},
                          {PLATFORM_FILE_SYNC, "fsync", true},
                          {PLATFORM_FILE_CLOSE, "close", false},
                          {PLATFORM_FILE_RENAME, "rename", false}};
    for (const Step& step : steps) {
        int calls = 0;
        {
            TempDir dir;
            const std::string path = dir.write(name, before).string();
            prepare(path);
            FileFault count(step.op, 0);  // error 0: nothing fails, calls are counted
            ASSERT_EQ(edit(path), 1) << step.what;
            calls = count.seen();
            ASSERT_NE(read_file(path), before) << "the edit must change the file";
        }
        if (step.last_is_after_rename) --calls;
        ASSERT_GT(calls, 0) << step.what;
        for (int n = 0; n < calls; ++n) {
            TempDir dir;
            const std::string path = dir.write(name, before).string();
            prepare(path);
            int result;
            {
                FileFault fault(step.op, EIO, n);
                result = edit(path);
            }
            EXPECT_EQ(result, 0) << step.what << " #" << n;
            EXPECT_EQ(read_file(path), before) << step.what << " #" << n;
            // Nothing but the file itself is left in the folder.
            int entries = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
            EXPECT_EQ(entries, 1) << step.what << " #" << n;
        }
    }
}
