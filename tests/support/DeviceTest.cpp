/*
 * Sets up a device with its own targets and reads them back to compare pixels. Colour, depth and
 * stencil reads all go through Picture, which asks the target for its surface anew on each call.
 * Errors gather in mReports from before the device is created until after it is released, so a
 * test that expects some must take them before the destructor checks for leftovers.
 */
#include <support/DeviceTest.h>

#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/Sys.h>

#include <bit>

namespace QEL::Testing {

using namespace Devices;

namespace {

constexpr int kStencilBits = 8;
constexpr float kLargestDepth = (1 << 24) - 1;

MATCHER_P2(HasChannelsNear, expected, tolerance, "is near " + testing::PrintToString(expected)) {
    const std::array actual{arg.x, arg.y, arg.z, arg.w};
    *result_listener << "which is " << testing::PrintToString(actual);
    return std::ranges::equal(actual, expected, [&](float a, float b) { return std::abs(a - b) <= tolerance; });
}

} // namespace

testing::Matcher<vec4f> IsColor(const vec4f& expected, float tolerance) {
    return HasChannelsNear(std::array{expected.x, expected.y, expected.z, expected.w}, tolerance);
}

TestDevice::TestDevice(int width, int height, const DeviceConfiguration& configuration)
    : mDevice(AVirtualDevice::Create(configuration)) {
    // A throw here skips the destructor, and with it Sys::Shutdown, so this check has to come
    // before Sys::Initialize.
    if (!mDevice) throw std::runtime_error(testing::PrintToString(mReports.Errors()));

    Sys::Initialize();
    UseTargets(width, height);
}

TestDevice::~TestDevice() {
    // The targets go before the device and the device before Shutdown; the check comes last so
    // that errors reported during teardown still count.
    mDevice->Finish();
    mColor = mDepth = nullptr;
    mDevice = nullptr;
    Sys::Shutdown();
    EXPECT_THAT(mReports.Errors(), testing::IsEmpty());
}

void TestDevice::UseTargets(int width, int height, EFormat format, int samples) {
    mColor = mDevice->Targets().AcquireTarget(width, height, format, samples);
    mDepth = mDevice->Targets().AcquireTarget(width, height, EFormat::D24S8, samples);
    mDevice->SetTarget(mColor.Get(), mDepth.Get());
    Clear();
}

void TestDevice::Clear(const vec4f& color) {
    const int beyond = mDevice->Caps().maxTextureSize;
    mDevice->ClearRegion({0, 0}, {beyond, beyond}, EClearFlags::All, color);
}

PixelImage TestDevice::Picture(const ATarget* target) const {
    return (target ? target : mColor.Get())->MappableSurface().value();
}

vec4f TestDevice::Pixel(int x, int y, const ATarget* target) const {
    return ReadPixel(Picture(target), x, y);
}

std::uint32_t TestDevice::DepthWord(int x, int y, const ATarget* target) const {
    std::uint32_t word = 0;
    std::memcpy(&word, Picture(target ? target : mDepth.Get()).Row(y) + x * sizeof word, sizeof word);
    return word;
}

float TestDevice::Depth(int x, int y, const ATarget* target) const {
    const std::uint32_t word = DepthWord(x, y, target);
    const bool isFloat = target && target->Format() == EFormat::D32Float;
    // Depth fills the upper 24 bits and stencil the low 8: 0xFFFFFF05 gives depth 1 here and 5 in
    // Stencil. Without an explicit target the D24S8 one is read, never as a float.
    return isFloat ? std::bit_cast<float>(word) : float(word >> kStencilBits) / kLargestDepth;
}

int TestDevice::Stencil(int x, int y, const ATarget* target) const {
    return std::uint8_t(DepthWord(x, y, target));
}

std::vector<std::string> TestDevice::TakeErrors() {
    // Waits first, so that errors from work still under way are in the list before it is copied
    // and cleared.
    mDevice->Finish();
    const std::vector<std::string> errors = mReports.Errors();
    mReports.Clear();
    EXPECT_THAT(errors, testing::Each(testing::Not(testing::StartsWith("OpenGL error"))));
    return errors;
}

} // namespace QEL::Testing
