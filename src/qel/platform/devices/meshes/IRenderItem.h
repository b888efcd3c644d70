#pragma once

#include <qel/platform/objects/Core.h>

#include <vector>

namespace QEL::Objects {
class SharedMatrix;
template <class T>
class XPlaneSet;
} // namespace QEL::Objects

namespace QEL::Graphics {
class ConsolidationItem;
}

namespace QEL::Devices {

class ADrawContext;
class EffectInstance;
class IRenderGeom;

/// Draws the context's current item.
using DrawMethodCallback = void (*)(ADrawContext&);
/// Draws the context's current geometry within one pass of an effect.
using DrawPassCallback = void (*)(ADrawContext&, const EffectInstance&);

/// Something that can be drawn; RenderItem is the usual kind. By default an item has nothing and ignores what it is
/// given, so a special item overrides only what it keeps.
///
/// Getters lend. An item that keeps a matrix, planes, geometry or an effect instance takes a reference to it.
class IRenderItem : public Identified<IRenderItem, ARefCounted, "IRenderItem"> {
public:
    /// With `activate` the item first makes itself the context's current item. The world matrix is the caller's to set.
    virtual void Draw(ADrawContext& context, bool activate) = 0;
    /// Calls the item's pass callback, as DrawManager::StdDraw does for each pass of the effect.
    void DrawPass(ADrawContext& context, const EffectInstance& effect) const;

    /// Items sorted by it change the device's state least.
    virtual std::int64_t SortKey() const { return 0; }
    /// Lets go of everything.
    virtual void Reset() {}

    /// Null is the identity.
    virtual SharedMatrix* WorldMatrix() const { return nullptr; }
    virtual void WorldMatrix(SharedMatrix*) {}
    /// True when the item's matrix is all of its placement, whatever node holds it.
    virtual bool IgnoreParentTransform() const { return false; }
    virtual void IgnoreParentTransform(bool) {}

    virtual XPlaneSet<float>* ClippingPlanes() const { return nullptr; }
    virtual void ClippingPlanes(XPlaneSet<float>*) {}

    virtual IRenderGeom* RenderGeometry() const { return nullptr; }
    virtual void RenderGeometry(IRenderGeom*) {}

    virtual EffectInstance* EffectInst() const { return nullptr; }
    virtual void EffectInst(EffectInstance*) {}

    /// True until somebody has seen to it that the geometry holds the channels that the effect reads.
    virtual bool NeedsMissingChannels() const { return true; }
    virtual void ValidateMissingChannels() {}

    /// DrawManager::StdDraw and DrawManager::StdDrawPass unless others are set; setting null brings those back.
    virtual DrawMethodCallback DrawMethodCB() const;
    virtual void DrawMethodCB(DrawMethodCallback) {}
    virtual DrawPassCallback DrawPassCB() const;
    virtual void DrawPassCB(DrawPassCallback) {}

    /// The merged item that draws in this one's place. Not counted.
    virtual Graphics::ConsolidationItem* ConsolidatedGeom() const { return nullptr; }
    virtual void ConsolidatedGeom(Graphics::ConsolidationItem*) {}

    /// Numbers for the host, and for effects that draw ids.
    virtual int ObjectID() const { return 0; }
    virtual void ObjectID(int) {}
    virtual std::uint8_t StyleID() const { return 0; }
    virtual void StyleID(std::uint8_t) {}
    virtual std::uint16_t SubMaterialID() const { return 0; }
    virtual void SubMaterialID(std::uint16_t) {}
    virtual std::int16_t SubRenderIndex() const { return 0; }
    virtual void SubRenderIndex(std::int16_t) {}
};

/// Entries may be null.
using ListOfRenderables = std::vector<AutoPtr<IRenderItem>>;

} // namespace QEL::Devices
