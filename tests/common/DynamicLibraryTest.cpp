// A library opened at run time: the first name that loads, a symbol table resolved all or
// nothing with the missing name told, and the library let go when the object goes.
#include "common/DynamicLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cronal {
namespace {

constexpr const char* Libc = "libc.so.6";
constexpr const char* Missing = "libcronal-no-such-library.so";

TEST(DynamicLibraryTest, OpensTheFirstNameThatLoads) {
    struct Case {
        std::vector<std::string> Names;
        bool Opens;
        std::string File;  // FileName after the open
    };
    const Case cases[] = {
        {{}, false, ""},
        {{Missing}, false, ""},
        {{Missing, "/nonexistent/dir/libc.so.6"}, false, ""},
        {{Libc}, true, Libc},
        {{Missing, Libc}, true, Libc},
        {{Libc, Missing}, true, Libc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Names));
        TDynamicLibrary library;
        EXPECT_EQ(library.Open(c.Names), c.Opens);
        EXPECT_EQ(library.IsOpen(), c.Opens);
        EXPECT_EQ(library.Handle() != nullptr, c.Opens);
        EXPECT_EQ(library.FileName(), c.File);
    }
}

TEST(DynamicLibraryTest, ResolvesATableAllOrNothing) {
    using StrlenFn = size_t (*)(const char*);
    using AbsFn = int (*)(int);
    struct Case {
        const char* Name;      // looked up for the strlen entry
        const char* Second;    // looked up for the abs entry
        std::string Missing;   // what Resolve reports
    };
    const Case cases[] = {
        {"strlen", "abs", ""},
        {"cronal_no_such_symbol", "abs", "cronal_no_such_symbol"},
        {"strlen", "cronal_no_such_symbol", "cronal_no_such_symbol"},
        {"cronal_first_missing", "cronal_second_missing", "cronal_first_missing"},
    };
    TDynamicLibrary library;
    ASSERT_TRUE(library.Open({Libc}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Second);
        StrlenFn length = nullptr;
        AbsFn absolute = nullptr;
        EXPECT_EQ(library.Resolve({{c.Name, length}, {c.Second, absolute}}), c.Missing);
        if (c.Missing.empty()) {
            ASSERT_NE(length, nullptr);
            ASSERT_NE(absolute, nullptr);
            EXPECT_EQ(length("12345"), 5u);
            EXPECT_EQ(absolute(-7), 7);
        } else {
            // A table with a name missing is left as it was.
            EXPECT_EQ(length, nullptr);
            EXPECT_EQ(absolute, nullptr);
        }
    }
}

TEST(DynamicLibraryTest, AClosedLibraryResolvesNothing) {
    TDynamicLibrary library;
    void (*entry)() = nullptr;
    EXPECT_EQ(library.Symbol("strlen"), nullptr);
    EXPECT_EQ(library.Resolve({{"strlen", entry}}), "strlen");
    ASSERT_TRUE(library.Open({Libc}));
    library.Close();
    EXPECT_FALSE(library.IsOpen());
    EXPECT_EQ(library.FileName(), "");
    EXPECT_EQ(library.Symbol("strlen"), nullptr);
}

// The probe library is loaded by nothing else in this program: RTLD_NOLOAD tells whether the
// object still holds it.
TEST(DynamicLibraryTest, LetsTheLibraryGoOnDestructionAndReopen) {
    auto loaded = [] {
        void* handle = ::dlopen(CRONAL_PROBE_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    };
    ASSERT_FALSE(loaded());
    {
        TDynamicLibrary library;
        ASSERT_TRUE(library.Open({CRONAL_PROBE_PATH}));
        EXPECT_TRUE(loaded());
        EXPECT_NE(library.Symbol("CronalProbeModule"), nullptr);
        // Opening another library lets the first one go.
        ASSERT_TRUE(library.Open({Libc}));
        EXPECT_FALSE(loaded());
        ASSERT_TRUE(library.Open({CRONAL_PROBE_PATH}));
        EXPECT_TRUE(loaded());
    }
    EXPECT_FALSE(loaded());
}

}  // namespace
}  // namespace cronal
