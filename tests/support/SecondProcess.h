#pragma once

#include <qel/platform/objects/support/FunctionRef.h>

#include <string>

namespace QEL::Testing {

/// Runs `first` here and `second` in a newly started process, whose factory and caches know nothing of the first. Both
/// get the same path, for a file that does not exist yet. Make it the whole of a test: the new process runs the test
/// from its start. A failed expectation in either fails the test.
void AcrossProcesses(Objects::FunctionRef<void(const std::wstring&)> first,
                     Objects::FunctionRef<void(const std::wstring&)> second);

/// A test's fixture as a local variable.
template <class Fixture>
class Local : public Fixture {
    void TestBody() override {}
};

} // namespace QEL::Testing
