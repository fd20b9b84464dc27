/*
 * Checks the module loader on real shared objects: opening one, looking up and calling its
 * functions, listing its exports, and failing with a reason. A handle from a successful open
 * serves the symbol and export queries until it is closed, so function pointers are called before
 * the close.
 */
#include "runtime/platform/module.h"

#include <gtest/gtest.h>

TEST(PlatformModule, LoadsBuiltModuleAndFindsItsExports) {
    std::string error;
    PlatformModule* module = platform_module_open(PLATFORM_TEST_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    auto answer = reinterpret_cast<int (*)()>(platform_module_symbol(module, "platform_test_module_answer"));
    auto twice = reinterpret_cast<int (*)(int)>(platform_module_symbol(module, "platform_test_module_twice"));
    ASSERT_NE(answer, nullptr);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(answer(), 42);
    // 2 * 21 plus 0 times the process id gives 42 in any process, while the call still goes
    // through the module's getpid import.
    EXPECT_EQ(twice(21), 42);
    EXPECT_EQ(platform_module_symbol(module, "no_such_export"), nullptr);
    platform_module_close(module);
    platform_module_close(nullptr);
}

TEST(PlatformModule, MissingFileFailsWithReason) {
    std::string error;
    EXPECT_EQ(platform_module_open("/nonexistent/overlay.so", &error), nullptr);
    EXPECT_NE(error.find("overlay.so"), std::string::npos) << error;
    // A bare file name means a file in the current folder, not a search of the library path.
    EXPECT_EQ(platform_module_open("libc.so.6", &error), nullptr);
    EXPECT_STREQ(platform_module_suffix(), ".so");
}

TEST(PlatformModule, ListsTheFunctionsItExports) {
    for (const char* file : {PLATFORM_TEST_MODULE, PLATFORM_TEST_MODULE_SYSV}) {
        std::string error;
        PlatformModule* module = platform_module_open(file, &error);
        ASSERT_NE(module, nullptr) << error;
        std::vector<PlatformModuleExport> exports;
        ASSERT_TRUE(platform_module_exports(module, &exports)) << file;
        int found = 0;
        for (const PlatformModuleExport& e : exports) {
            // Held as std::string so the checks below compare characters; two const char pointers
            // would be compared by address.
            const std::string name = e.name;
            EXPECT_EQ(e.address, platform_module_symbol(module, e.name)) << name;
            EXPECT_NE(name, "platform_test_module_value") << "data is no function";
            EXPECT_NE(name, "getpid") << "imports are not exports";
            if (name == "platform_test_module_answer" || name == "platform_test_module_twice") ++found;
        }
        // An exact count, so a function listed twice (3) fails just like a missing one (1).
        EXPECT_EQ(found, 2) << file;
        platform_module_close(module);
    }
    // Starts with one entry, so the empty check proves that a failed call clears the list.
    std::vector<PlatformModuleExport> none{{"x", nullptr}};
    EXPECT_FALSE(platform_module_exports(nullptr, &none));
    EXPECT_TRUE(none.empty());
}
