/*
 * Tests the naming helpers of single_instance, the choice of a session bus address that never
 * falls back to autolaunch, and split_command_line, which splits NUL-separated arguments and
 * replaces invalid bytes.
 */
#include "webshell/services/single_instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace webshell::single_instance;

TEST(SingleInstanceNames, BusNameAndObjectPath) {
    EXPECT_EQ(bus_name("com.torvelin.desktop"), "com.torvelin.desktop.SingleInstance");
    EXPECT_EQ(object_path(bus_name("com.torvelin.desktop")), "/com/torvelin/desktop/SingleInstance");
    // Dots become slashes and dashes become underscores, after a leading slash.
    EXPECT_EQ(object_path("a-b.c-d"), "/a_b/c_d");
}

TEST(SingleInstanceAddress, NeverAutolaunches) {
    // The directory name contains blanks and the pid, so concurrent runs get separate directories.
    auto runtime = std::filesystem::temp_directory_path() / ("single instance " + std::to_string(getpid()));
    std::filesystem::create_directories(runtime / "empty");
    // The unset-address cases look for a file named bus in the runtime directory.
    std::ofstream(runtime / "bus").put('x');
    struct Case {
        std::optional<std::string> address;
        std::optional<std::string> runtime_dir;
        std::optional<std::string> expected;
    };
    // An address that is set wins, with autolaunch entries skipped from its semicolon-separated
    // list, and an empty one yields nothing. When the address is unset, only an absolute runtime
    // directory holding bus yields an address.
    Case const cases[] = {
        {"unix:path=/x", runtime.string(), "unix:path=/x"},
        {"", runtime.string(), std::nullopt},
        {"autolaunch:", std::nullopt, std::nullopt},
        {"autolaunch:;unix:path=/y", std::nullopt, "unix:path=/y"},
        {"unix:path=/y;autolaunch:scope=x", std::nullopt, "unix:path=/y"},
        {std::nullopt, runtime.string(), "unix:path=" + (runtime / "bus").string()},
        {std::nullopt, (runtime / "empty").string(), std::nullopt},
        {std::nullopt, "relative", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto const& c : cases) {
        auto found = session_bus_address({c.address, c.runtime_dir});
        // The socket path is escaped as D-Bus addresses require (the blanks of the directory name).
        if (found && c.expected && !c.address) EXPECT_NE(found->find("%20"), std::string::npos);
        else EXPECT_EQ(found, c.expected) << c.address.value_or("<unset>");
    }
    std::filesystem::remove_all(runtime);
}

TEST(SingleInstanceCommandLine, SplitsOnNulAndRepairsText) {
    using Args = std::vector<std::string>;
    // A trailing NUL ends the last argument without adding one, so the two NULs at the end yield
    // one empty argument.
    EXPECT_EQ(split_command_line(std::string_view("a\0b c\0\0", 7)), (Args{"a", "b c", ""}));
    EXPECT_EQ(split_command_line("a"), (Args{"a"}));
    EXPECT_EQ(split_command_line(""), Args{});
    EXPECT_EQ(split_command_line(std::string_view("\xff" "x\0", 3)), (Args{"\xef\xbf\xbd" "x"}));
}

} // namespace
