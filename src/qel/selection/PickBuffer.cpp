/*
 * Keeps an off-screen picture in which each drawn item has its index as its colour, and turns a
 * pixel back into that index. `Resize` has to succeed before `Render`, which draws into the
 * targets that it acquired and fills the lists through the stage's agent. `Lookup` then reads the
 * mapped picture, and the index that it gives is good for the lists until the picture is
 * forgotten.
 */
#include <qel/selection/PickBuffer.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/selection/SelectionParameters.h>

namespace QEL::Graphics {

PickBuffer::~PickBuffer() {
    ReleaseTargets();
}

void PickBuffer::Forget() {
    mPicture.reset();
    mItems.clear();
    mNodes.clear();
    mPlaces.clear();
    mIsRendered = false;
}

void PickBuffer::ReleaseTargets() {
    mDevice.Targets().Release(std::exchange(mColor, nullptr).Get());
    mDevice.Targets().Release(std::exchange(mDepthStencil, nullptr).Get());
}

bool PickBuffer::Resize(const vec2i& size) {
    // A missing depth target fails this test too, so a resize that got only the colour target is
    // tried afresh.
    if (mColor && mDepthStencil && mColor->Dimension().XY() == size) return true;

    Forget();
    ReleaseTargets();
    mColor = mDevice.Targets().AcquireTarget(size.x, size.y, EFormat::B8G8R8A8);
    if (mColor) mDepthStencil = mDevice.Targets().AcquireTarget(size.x, size.y, EFormat::D24S8);
    return bool(mDepthStencil);
}

void PickBuffer::Render(IWorld* world, IRenderCamera* camera) {
    if (!mStage) {
        mStage = Make<HWPickBufferStage>(&mDevice);
        mStage->Initialize(false);
        mStage->Arguments()[StandardNames::BackgroundColor()]->AsFloat4({1, 1, 1, 1});
        // The stage keeps the addresses of these lists, so they are cleared between renders and
        // never replaced.
        mStage->SetArgument(PickBufferNames::RenderItemsList(), &mItems);
        mStage->SetArgument(PickBufferNames::RenderNodesList(), &mNodes);
        mStage->SetArgument(PickBufferNames::RenderPlacesList(), &mPlaces);
    }
    mStage->SetArgument(StandardNames::World(), world);
    mStage->SetArgument(StandardNames::Camera(), camera);
    mStage->SetArgument(StandardNames::Target(), mColor);
    mStage->SetArgument(StandardNames::DepthStencil(), mDepthStencil);

    // The agent numbers items by the list's length, so the ids start again from 0.
    Forget();
    {
        const ScopedTargets restoreTargets(mDevice);
        const ScopedStates restoreStates(mDevice);
        UseIdentifyingStates();
        mDevice.BeginFrame();
        // Destroyed before the two scopes above, so the frame ends before states and targets are
        // restored.
        const ScopeGuard endFrame([this] { mDevice.EndFrame(); });
        mStage->RunInternal(0.0, nullptr, true);
    }

    mIsRendered = true;
    mPicture = mColor->MappableSurface();
    if (!mPicture) Sys::Error(L"Fail to get the mappable surface.");
}

/// An item's id must reach the picture unblended and unmasked, and only the nearest item may show; its alpha is no
/// coverage, so no alpha test may drop it. Culling stays the host's, as it is in the frames that the host draws.
void PickBuffer::UseIdentifyingStates() {
    RenderStates states = mDevice.CurrentStates();
    states.blend = {};
    states.depthStencil = {};
    states.alphaTest = {};
    mDevice.CurrentStates(states);
}

std::optional<int> PickBuffer::Lookup(const vec2f& position) const {
    // Positions are truncated toward zero.
    const auto isWithin = [](float coordinate, int extent) { return coordinate > -1 && coordinate < float(extent); };
    // A coordinate of -0.5 truncates to pixel 0 and is accepted; NaN fails both comparisons.
    if (!mPicture || !isWithin(position.x, mPicture->width) || !isWithin(position.y, mPicture->height))
        return std::nullopt;

    const int id = HWPickAgent::IDOf(ReadPixel(*mPicture, int(position.x), int(position.y)).XYZ());
    // The white background decodes to 16777215, past the end of any shorter list.
    return id < std::ssize(mItems) ? std::optional(id) : std::nullopt;
}

} // namespace QEL::Graphics
