/*
 * Runs the current test a second time in a process of its own, so that it can be killed, time out
 * or start with other fonts. The new process runs the same test and reaches the same function,
 * where an environment variable tells it to do the child's part and end there, without returning
 * to the test. The parent starts it with StartThisTest, listens on a Pipe where it needs news, and
 * judges the wait status. AcrossProcesses leaves the starting to GoogleTest's death tests instead.
 */
#include <support/SecondProcess.h>

#include <qel/platform/objects/strings/KString.h>
#include <support/TemporaryFolder.h>
#include <support/TestFonts.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QEL::Testing {

namespace {

// A variable that is set marks the process as a child. The value carries what it needs: a path, a
// folder with a pipe's descriptor, or just "1".
constexpr const char* kPathVariable = "QEL_TEST_HANDED_OVER";
constexpr const char* kRepeatVariable = "QEL_TEST_REPEAT";
constexpr const char* kAloneVariable = "QEL_TEST_ALONE";

using Clock = std::chrono::steady_clock;

/// The parent sees only the exit code and the error stream.
[[noreturn]] void ExitWithResult() {
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i)
        std::cerr << result.GetTestPartResult(i) << '\n';
    std::exit(result.Failed() ? EXIT_FAILURE : EXIT_SUCCESS);
}

/// The repeating process tells of each call that it ends with one byte on this pipe.
struct Pipe {
    Pipe() {
        // Close-on-exec keeps both ends out of other programs that are started; StartThisTest
        // lifts it for the one descriptor that the child needs.
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        for (const int end : ends)
            if (end >= 0) close(end);
    }

    // The parent must call this after starting the child: while it holds a writing end itself, the
    // stream does not end when the child dies. The -1 keeps the destructor from closing the
    // descriptor twice.
    void CloseWritingEnd() { close(std::exchange(ends[1], -1)); }

    /// False at the end of the stream, or after `timeout`.
    bool Receive(std::chrono::milliseconds timeout) const {
        pollfd waiting{ends[0], POLLIN, 0};
        char byte;
        // When the writer is gone poll reports that too, and read then returns 0, which gives
        // false.
        return poll(&waiting, 1, int(timeout.count())) == 1 && read(ends[0], &byte, 1) == 1;
    }

    int ends[2] = {-1, -1};
};

[[noreturn]] void RepeatForever(Objects::FunctionRef<void(const std::string&)> work, const std::string& folder,
                                int announce) {
    for (;;) {
        work(folder);
        // Ending here closes the pipe, by which the parent learns that the work failed.
        if (testing::Test::HasFailure()) ExitWithResult();
        const char byte = 1;
        if (write(announce, &byte, 1) != 1) std::_Exit(EXIT_FAILURE);
    }
}

/// Sets an environment variable for as long as it lives, and then gives it back its value of before.
class SetForNow {
public:
    SetForNow(const char* variable, const std::string& value) : mVariable(variable) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        if (const char* before = std::getenv(variable)) mBefore = before;
        setenv(variable, value.c_str(), 1);
    }
    SetForNow(const SetForNow&) = delete;
    SetForNow& operator=(const SetForNow&) = delete;
    ~SetForNow() {
        if (mBefore)
            setenv(mVariable, mBefore->c_str(), 1);
        else
            unsetenv(mVariable);
    }

private:
    const char* mVariable;
    std::optional<std::string> mBefore;
};

/// The same program, running only the current test, with `value` in the environment variable `variable`. The file
/// `inherited` stays open in it. Its temporary folders go to `temporaries`: it may be killed, or end by `std::exit`,
/// before its own folders are removed.
pid_t StartThisTest(const char* variable, const std::string& value, const TemporaryFolder& temporaries,
                    int inherited = -1) {
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    // A test Save of the suite Store gives "--gtest_filter=Store.Save".
    const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + '.' + test.name();
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, const_cast<char*>(filter.c_str()), nullptr};

    // The variables are set before the fork, since setenv is not safe in the child of a process
    // with several threads. The parent gets its own values back on return, when the child already
    // has its copy.
    const SetForNow handedOver(variable, value);
    const SetForNow temporary("TMPDIR", temporaries.PathA());
    const pid_t child = fork();
    if (child == 0) {
        // This runs in the child, so the parent's descriptor keeps its close-on-exec flag.
        if (inherited >= 0) fcntl(inherited, F_SETFD, 0);
        execv(program, arguments);
        // Reached only when execv fails. _Exit skips the exit handlers and buffers copied from the
        // parent.
        std::_Exit(127);
    }
    return child;
}

/// The process's status, or nothing when it has not ended by then.
std::optional<int> WaitFor(pid_t child, Clock::time_point until) {
    for (int status = 0;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        // The status is asked for before the time, so a process is looked at once even when
        // `until` has passed.
        if (waitpid(child, &status, WNOHANG) == child) return status;
        if (Clock::now() > until) return std::nullopt;
    }
}

} // namespace

void KilledAtRandomMoments(int kills, std::uint32_t seed, Objects::FunctionRef<void(const std::string&)> work,
                           Objects::FunctionRef<void(const std::string&, int)> afterKill) {
    if (const char* handover = std::getenv(kRepeatVariable)) {
        const std::string text = handover;
        // The descriptor follows the last line break: "/tmp/a\n7" gives the folder "/tmp/a" and
        // descriptor 7.
        const std::size_t split = text.rfind('\n');
        RepeatForever(work, text.substr(0, split), std::stoi(text.substr(split + 1)));
    }

    constexpr std::chrono::seconds kPatience{60};
    // One folder serves all the kills, so a new process goes on from what the killed one left
    // there.
    const TemporaryFolder folder;
    // The seed fixes the fractions drawn, but not the moments, which also depend on the measured
    // time.
    std::mt19937 random(seed);
    for (int kill = 0; kill < kills; ++kill) {
        Pipe pipe;
        const TemporaryFolder temporaries;
        const pid_t child = StartThisTest(kRepeatVariable, folder.PathA() + '\n' + std::to_string(pipe.ends[1]),
                                          temporaries, pipe.ends[1]);
        pipe.CloseWritingEnd();

        // The second call shows how long one takes; the moment falls anywhere in the third.
        bool isRunning = pipe.Receive(kPatience);
        const Clock::time_point start = Clock::now();
        isRunning = isRunning && pipe.Receive(kPatience);
        const Clock::duration call = Clock::now() - start;
        // With a call of 40 ms, a draw of 0.25 sleeps for 10 ms.
        std::this_thread::sleep_for(std::uniform_real_distribution<double>(0, 1)(random) * call);

        ::kill(child, SIGKILL);
        int status = 0;
        // After this the process is surely gone, so nothing writes to the folder while `afterKill`
        // looks at it.
        waitpid(child, &status, 0);
        EXPECT_TRUE(isRunning) << "the repeating process ended by itself";
        // A process that ended before the signal keeps its own exit status, so an end during the
        // third call is noticed here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        if (testing::Test::HasFailure()) return;

        afterKill(folder.PathA(), kill);
    }
}

// The result is the raw status of waitpid, to be read with WIFEXITED and its like: on Linux, exit
// code 1 appears as 256. It is empty when the time ran out and the process was killed.
std::optional<int> ExitStatusAlone(Objects::FunctionRef<void()> body, std::chrono::seconds timeout) {
    if (std::getenv(kAloneVariable)) {
        body();
        // Exiting here keeps the child from running the rest of the test, which belongs to the
        // parent.
        std::exit(testing::Test::HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    }

    const TemporaryFolder temporaries;
    const pid_t child = StartThisTest(kAloneVariable, "1", temporaries);
    const std::optional<int> status = WaitFor(child, Clock::now() + timeout);
    if (!status) {
        ::kill(child, SIGKILL);
        // Collects the killed process, which would otherwise remain as a zombie.
        waitpid(child, nullptr, 0);
    }
    return status;
}

namespace {

/// In a process that a test started with fonts of its choice: runs `body` and ends the process.
[[noreturn]] void RunWithChosenFonts(Objects::FunctionRef<void()> body, const char* announce) {
    body();
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        const std::string_view message = part.message();
        // Only the messages of skips go to the pipe; ExitWithResult prints the parts to the error
        // stream.
        if (part.skipped() && write(std::atoi(announce), message.data(), message.size()) < 0) break;
    }
    ExitWithResult();
}

/// Starts the test again in a process with `configuration` in place of the tests' fonts (empty for fontconfig's own
/// choice), and waits for it.
void StartWithFonts(const std::string& configuration, std::string_view fonts) {
    constexpr std::chrono::seconds kPatience{120};
    Pipe pipe;
    const TemporaryFolder temporaries;
    // The lambda bounds the life of `chosen`: the font configuration is changed only while the
    // child is started.
    const pid_t child = [&] {
        const SetForNow chosen(kMachineFontConfiguration, configuration);
        return StartThisTest(kMachineFontsWanted, std::to_string(pipe.ends[1]), temporaries, pipe.ends[1]);
    }();
    pipe.CloseWritingEnd();

    // The pipe ends when the process does.
    std::string skipped;
    const Clock::time_point until = Clock::now() + kPatience;
    // The pipe is drained before the wait for the exit, as a child that fills it would block in
    // write and not end.
    for (pollfd waiting{pipe.ends[0], POLLIN, 0}; poll(&waiting, 1, int(kPatience.count() * 1000)) == 1;) {
        char buffer[256];
        const ssize_t count = read(pipe.ends[0], buffer, sizeof buffer);
        if (count <= 0) break;
        skipped.append(buffer, std::size_t(count));
    }
    const std::optional<int> status = WaitFor(child, until);
    if (!status) {
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == EXIT_SUCCESS)
        << "the process with " << fonts << " failed (its errors are above)";
    // A skipped test is not a failed one and exits with success, so the text from the pipe is
    // checked as well.
    EXPECT_TRUE(skipped.empty()) << "the process with " << fonts << " skipped: " << skipped;
}

} // namespace

void WithMachineFonts(Objects::FunctionRef<void()> body) {
    if (const char* announce = std::getenv(kMachineFontsWanted)) RunWithChosenFonts(body, announce);
    // An unset variable is passed on as an empty configuration.
    const char* machine = std::getenv(kMachineFontConfiguration);
    StartWithFonts(machine ? machine : "", "the machine's fonts");
}

void WithOnlyFaces(std::span<const std::string> faces, Objects::FunctionRef<void()> body) {
    // The child must turn off before the folder is made; it uses the copies that the parent made,
    // which last until StartWithFonts returns.
    if (const char* announce = std::getenv(kMachineFontsWanted)) RunWithChosenFonts(body, announce);

    const TemporaryFolder folder;
    std::filesystem::create_directory(folder.PathA("faces"));
    // The copies keep their bare file names, so two faces of the same name make copy_file throw.
    for (const std::string& face : faces)
        std::filesystem::copy_file(face, folder.PathA("faces/") + std::filesystem::path(face).filename().string());
    // The cache lies in the temporary folder too, so it goes away with the copies.
    const std::string where =
        "<dir>" + folder.PathA("faces") + "</dir><cachedir>" + folder.PathA("cache") + "</cachedir>";
    folder.Write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>" + where + "</fontconfig>\n");
    StartWithFonts(folder.PathA("fonts.conf"), "copies of its own faces");
}

void AcrossProcesses(Objects::FunctionRef<void(const std::wstring&)> first,
                     Objects::FunctionRef<void(const std::wstring&)> second) {
    // In this style the death test starts the program anew and runs the test from its beginning,
    // so the child passes through the lines below as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    std::optional<TemporaryFolder> folder;
    // The child finds the variable set, and so neither repeats `first` nor makes a folder.
    if (!std::getenv(kPathVariable)) {
        folder.emplace();
        first(folder->Path("saved.zip"));
        setenv(kPathVariable, folder->PathA("saved.zip").c_str(), 1);
    }

    // The comma runs `second` and then ends the process with the test's result, as EXPECT_EXIT
    // needs a statement that exits.
    EXPECT_EXIT((second(Objects::FromUTF8(std::getenv(kPathVariable))), ExitWithResult()),
                testing::ExitedWithCode(EXIT_SUCCESS), "");
    // Without this, a later call in the same process would skip its `first`.
    unsetenv(kPathVariable);
}

} // namespace QEL::Testing
