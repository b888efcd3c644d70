#pragma once

#include <qel/platform/devices/meshes/IRenderItem.h>

#include <atomic>

namespace QEL::Devices {

/// Geometry, the effect instance that draws it, and a matrix. Without geometry or an effect it draws nothing.
///
/// Several threads may draw one item at once. Meanwhile it may be validated, or given again what it already holds;
/// any other change needs the item for itself.
class RenderItem : public Prototype<RenderItem, IRenderItem, "RenderItem"> {
public:
    RenderItem();
    RenderItem(IRenderGeom* geometry, EffectInstance* effect, SharedMatrix* matrix = nullptr);
    RenderItem(const RenderItem& other);
    ~RenderItem() override;

    /// Takes over all that `source` answers, sharing its objects, but not its link to a merged item.
    /// The setters that a subclass overrides are not called.
    void Copy(const IRenderItem& source);
    /// The same without the geometry, for which `source` is not asked.
    void CopyProperties(const IRenderItem& source);

    /// Calls the context's draw method, with the item's clipping planes, if it has any, in place of the context's.
    void Draw(ADrawContext& context, bool activate) override;

    /// Groups by effect, within that by effect instance, and within that by geometry.
    std::int64_t SortKey() const override;
    void Reset() override;

    SharedMatrix* WorldMatrix() const override { return mMatrix.Get(); }
    void WorldMatrix(SharedMatrix* matrix) override;
    bool IgnoreParentTransform() const override { return mIgnoresParent; }
    void IgnoreParentTransform(bool ignore) override { mIgnoresParent = ignore; }

    XPlaneSet<float>* ClippingPlanes() const override { return mClippingPlanes.Get(); }
    void ClippingPlanes(XPlaneSet<float>* planes) override;

    /// Setting either makes the item need its missing channels again.
    IRenderGeom* RenderGeometry() const override { return mGeometry.Get(); }
    void RenderGeometry(IRenderGeom* geometry) override;
    EffectInstance* EffectInst() const override { return mEffect.Get(); }
    void EffectInst(EffectInstance* effect) override;

    bool NeedsMissingChannels() const override { return mNeedsChannels.load(std::memory_order_acquire); }
    void ValidateMissingChannels() override { mNeedsChannels.store(false, std::memory_order_release); }

    DrawMethodCallback DrawMethodCB() const override;
    void DrawMethodCB(DrawMethodCallback method) override { mDrawMethod = method; }
    DrawPassCallback DrawPassCB() const override;
    void DrawPassCB(DrawPassCallback method) override { mDrawPass = method; }

    Graphics::ConsolidationItem* ConsolidatedGeom() const override { return mConsolidated; }
    void ConsolidatedGeom(Graphics::ConsolidationItem* merged) override { mConsolidated = merged; }

    int ObjectID() const override { return mObjectID; }
    void ObjectID(int id) override { mObjectID = id; }
    std::uint8_t StyleID() const override { return mStyleID; }
    void StyleID(std::uint8_t id) override { mStyleID = id; }
    std::uint16_t SubMaterialID() const override { return mSubMaterialID; }
    void SubMaterialID(std::uint16_t id) override { mSubMaterialID = id; }
    std::int16_t SubRenderIndex() const override { return mSubRenderIndex; }
    void SubRenderIndex(std::int16_t index) override { mSubRenderIndex = index; }

private:
    // Large scenes hold an item for every part, so the small members come first, into the padding of the base.
    int mObjectID = 0;
    std::uint16_t mSubMaterialID = 0;
    std::int16_t mSubRenderIndex = 0;
    std::uint8_t mStyleID = 0;
    bool mIgnoresParent = false;
    std::atomic<bool> mNeedsChannels = true;

    AutoPtr<SharedMatrix> mMatrix;
    AutoPtr<IRenderGeom> mGeometry;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<XPlaneSet<float>> mClippingPlanes;
    DrawMethodCallback mDrawMethod = nullptr;
    DrawPassCallback mDrawPass = nullptr;
    Graphics::ConsolidationItem* mConsolidated = nullptr;
};

} // namespace QEL::Devices
