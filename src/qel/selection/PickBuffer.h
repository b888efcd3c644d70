#pragma once

#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/selection/HWPickBufferStage.h>

namespace QEL::Graphics {

/// The picture of item colours behind hardware picks, with the items and nodes that it shows, which it keeps alive, and
/// where in the scene each node stood.
class PickBuffer {
public:
    /// The device must outlive it.
    explicit PickBuffer(AVirtualDevice& device) : mDevice(device) {}
    PickBuffer(const PickBuffer&) = delete;
    PickBuffer& operator=(const PickBuffer&) = delete;
    ~PickBuffer();

    /// Another size forgets the picture. False, with a report, when the device has no targets of that size.
    bool Resize(const vec2i& size);

    /// Whether `Render` has run since the picture was last forgotten.
    bool IsRendered() const { return mIsRendered; }
    /// Draws a frame of its own, without blending and with a depth test of its own, and leaves the device's targets and
    /// states as they were.
    void Render(IWorld* world, IRenderCamera* camera);

    /// The index of the item in that pixel; none for the background and outside the picture.
    std::optional<int> Lookup(const vec2f& position) const;
    IRenderItem* Item(int id) const { return mItems[id].Get(); }
    ARenderNode* Node(int id) const { return mNodes[id].Get(); }
    /// Where the item's node stood in the scene, as a software pick's hit gives it: the path of groups above it (null
    /// at the top of the world) and the world matrix that the walk composed. Both null for an item of a cell.
    Occurrence* Path(int id) const { return mPlaces[id].path.Get(); }
    SharedMatrix* WorldMatrix(int id) const { return mPlaces[id].worldMatrix.Get(); }

private:
    void Forget();
    void ReleaseTargets();
    void UseIdentifyingStates();

    AVirtualDevice& mDevice;
    AutoPtr<HWPickBufferStage> mStage;
    AutoPtr<ATarget> mColor;
    AutoPtr<ATarget> mDepthStencil;

    std::optional<PixelImage> mPicture;
    ListOfRenderables mItems;
    ListOfNodes mNodes;
    ListOfPickPlaces mPlaces;
    bool mIsRendered = false;
};

} // namespace QEL::Graphics
