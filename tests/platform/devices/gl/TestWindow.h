#pragma once

#include <cstdint>

namespace QEL::Testing {

/// A host's display and a window on it. Keeps the macros of Xlib out of the tests.
class TestWindow {
public:
    TestWindow(int width, int height);
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow();

    void* HostDisplay() const { return mDisplay; }
    unsigned long Id() const { return mWindow; }

    void Resize(int width, int height);
    /// The display stays open.
    void Destroy();

    /// What the server shows at a place, as 0xRRGGBB.
    std::uint32_t Pixel(int x, int y) const;

private:
    void* mDisplay;
    unsigned long mWindow;
};

} // namespace QEL::Testing
