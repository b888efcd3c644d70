#pragma once

#include <qel/platform/objects/support/FunctionRef.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace QEL::Testing {

/// Runs `first` here and `second` in a newly started process, whose factory and caches know nothing of the first. Both
/// get the same path, for a file that does not exist yet. Make it the whole of a test: the new process runs the test
/// from its start. A failed expectation in either fails the test.
void AcrossProcesses(Objects::FunctionRef<void(const std::wstring&)> first,
                     Objects::FunctionRef<void(const std::wstring&)> second);

/// Calls `work` over and over in a newly started process, which runs the test from its start, and kills that process
/// (SIGKILL) at `kills` moments drawn from `seed`, each within a call after the first calls have ended; `afterKill`
/// then looks at what the killed process left. Both get the same folder, which `work` finds as the process before left
/// it. Make it the whole of a test. Fails the test when the process dies by itself or finishes no call.
void KilledAtRandomMoments(int kills, std::uint32_t seed, Objects::FunctionRef<void(const std::string& folder)> work,
                           Objects::FunctionRef<void(const std::string& folder, int kill)> afterKill);

/// Runs `body` in a newly started process, which runs the test from its start and then ends as a program does that
/// returns from `main` (`std::exit`), with a failure status when an expectation failed. Answers its wait status
/// (`WIFEXITED`, `WEXITSTATUS`), or nothing when it had not ended after `timeout`, in which case it is killed.
std::optional<int> ExitStatusAlone(Objects::FunctionRef<void()> body, std::chrono::seconds timeout);

/// Runs `body` in a newly started process that sees the machine's own fonts, not the tests' (support/TestFonts.h); it
/// runs the test from its start. A failed expectation there fails the test, and so does a skip there, with its message:
/// the project's packages install what such a test needs, so a machine that lacks it is not fit to run the tests.
void WithMachineFonts(Objects::FunctionRef<void()> body);

/// Runs `body` in a newly started process whose only fonts are copies of the font files `faces`, in a folder that is
/// removed afterwards; it runs the test from its start. A failed expectation or a skip there fails the test.
void WithOnlyFaces(std::span<const std::string> faces, Objects::FunctionRef<void()> body);

/// A test's fixture as a local variable.
template <class Fixture>
class Local : public Fixture {
    void TestBody() override {}
};

} // namespace QEL::Testing
