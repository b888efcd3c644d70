#pragma once

#include <qel/startup/GFXToolkit.h>

#include <gtest/gtest.h>

namespace QEL::Testing {

/// Keeps the library started while it lives. Declare it before anything that it must outlive. The pool of traversal
/// states keeps counted objects until shut-down, so a `LiveObjects<>` for all classes goes before it.
class StartedToolkit {
public:
    StartedToolkit() { EXPECT_TRUE(Graphics::GFXToolkit::Initialize()); }
    StartedToolkit(const StartedToolkit&) = delete;
    StartedToolkit& operator=(const StartedToolkit&) = delete;

    ~StartedToolkit() { EXPECT_TRUE(Graphics::GFXToolkit::Shutdown()); }
};

/// The base of a test that needs the started library.
class ToolkitTest : public testing::Test {
private:
    StartedToolkit mToolkit;
};

} // namespace QEL::Testing
