#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <support/CapturedReports.h>

#include <gmock/gmock.h>

namespace QEL::Testing {

inline constexpr vec4f kBlack{0, 0, 0, 1};
inline constexpr vec4f kWhite{1, 1, 1, 1};
inline constexpr vec4f kRed{1, 0, 0, 1};
inline constexpr vec4f kGreen{0, 1, 0, 1};
inline constexpr vec4f kBlue{0, 0, 1, 1};

/// Matches a vec4f whose channels all lie within `tolerance` of `expected`.
testing::Matcher<vec4f> IsColor(const vec4f& expected, float tolerance = 1.5f / 255);

/// A started device library, and a device with a colour and a depth target bound and cleared to black and to depth 1.
/// When it ends, any reported error that the test did not take fails the test; an OpenGL error always does.
class TestDevice {
public:
    explicit TestDevice(int width = 64, int height = 64, const Devices::DeviceConfiguration& configuration = {});
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;
    ~TestDevice();

    Devices::AVirtualDevice& Device() const { return *mDevice; }
    Devices::ATarget* ColorTarget() const { return mColor.Get(); }
    Devices::ATarget* DepthTarget() const { return mDepth.Get(); }

    /// Binds and clears a new pair of targets in place of the old.
    void UseTargets(int width, int height, EFormat format = EFormat::B8G8R8A8, int samples = 1);
    /// Colour, depth (to 1) and stencil (to 0) of the whole of the bound targets.
    void Clear(const vec4f& color = kBlack);

    /// What `target` holds now; by default the colour target.
    Devices::PixelImage Picture(const Devices::ATarget* target = nullptr) const;
    /// Reads the whole target back: for many pixels, take one Picture.
    vec4f Pixel(int x, int y, const Devices::ATarget* target = nullptr) const;
    float Depth(int x, int y, const Devices::ATarget* target = nullptr) const;
    int Stencil(int x, int y, const Devices::ATarget* target = nullptr) const;

    /// The errors reported so far, those of the render thread included. Forgets them, and the warnings.
    std::vector<std::string> TakeErrors();
    std::vector<std::string> Warnings() const { return mReports.Warnings(); }

private:
    std::uint32_t DepthWord(int x, int y, const Devices::ATarget* target) const;

    CapturedReports mReports;
    AutoPtr<Devices::AVirtualDevice> mDevice;
    AutoPtr<Devices::ATarget> mColor;
    AutoPtr<Devices::ATarget> mDepth;
};

class DeviceTest : public testing::Test, public TestDevice {
public:
    using TestDevice::TestDevice;
};

} // namespace QEL::Testing
