#include <support/SecondProcess.h>

#include <qel/platform/objects/strings/KString.h>
#include <support/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace QEL::Testing {

namespace {

constexpr const char* kPathVariable = "QEL_TEST_HANDED_OVER";

/// The parent sees only the exit code and the error stream.
[[noreturn]] void ExitWithResult() {
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i)
        std::cerr << result.GetTestPartResult(i) << '\n';
    std::exit(result.Failed() ? EXIT_FAILURE : EXIT_SUCCESS);
}

} // namespace

void AcrossProcesses(Objects::FunctionRef<void(const std::wstring&)> first,
                     Objects::FunctionRef<void(const std::wstring&)> second) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    std::optional<TemporaryFolder> folder;
    if (!std::getenv(kPathVariable)) {
        folder.emplace();
        first(folder->Path("saved.zip"));
        setenv(kPathVariable, folder->PathA("saved.zip").c_str(), 1);
    }

    EXPECT_EXIT((second(Objects::FromUTF8(std::getenv(kPathVariable))), ExitWithResult()),
                testing::ExitedWithCode(EXIT_SUCCESS), "");
    unsetenv(kPathVariable);
}

} // namespace QEL::Testing
