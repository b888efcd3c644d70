#pragma once

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/models/EPrimitiveType.h>
#include <qel/toolkit/Forward.h>

#include <memory>

namespace QEL::Devices {
class AVertexFormat;
}

namespace QEL::Graphics {

/// Which ways a node takes part in shadows.
enum class EShadowFlags : std::uint8_t { None = 0, Casts = 0x1, Receives = 0x2 };
QEL_FLAGS(EShadowFlags);

/// All that two render items must have in common to be drawn as one mesh, and so the recipe for that mesh's node.
/// Never changed once it is built, but for `Admit`.
///
/// A world makes its keys through a prototype, so a subclass changes the world's whole grouping. It overrides the two
/// makers to answer its own class, keeps the fields below filled, and sees to it that matching keys hash alike.
class BaseBucketKey : public Identified<BaseBucketKey, IBaseInterface, "QEL.Graphics.BaseBucketKey"> {
public:
    BaseBucketKey();
    /// Without an item, only the scheme, style graph, locale and shadow flags are set.
    BaseBucketKey(const ARenderNode& node, const IRenderItem* item);
    ~BaseBucketKey() override;

    virtual std::unique_ptr<BaseBucketKey> GenerateKey(const ARenderNode& node, const IRenderItem* item) const;
    /// With every field empty.
    virtual std::unique_ptr<BaseBucketKey> NewKey() const;

    /// Effects and formats are compared by value; planes, schemes and style graphs by identity.
    virtual bool MatchKey(const BaseBucketKey& other) const;
    virtual std::uint64_t HashCode() const;

    /// Whether primitives of the two types can share a mesh, as lists and strips of one kind can.
    static bool Compare(EPrimitiveType a, EPrimitiveType b);

    /// Makes a merged node and its item draw as the sources would. The style graph is left to the caller.
    void Dress(ARenderNode& node, IRenderItem& item) const;

    /// Called for each item filed under the key. While every item has the key's own effect instance, merged nodes draw
    /// with it, so that an edit of it in place shows on all of them in the next frame. Once an item brings another
    /// instance of equal values, the key draws with a copy of its own from then on: an edit in place of either shows
    /// on no merged node, and on the edited item once its node changes and is filed anew.
    void Admit(const IRenderItem& item);

    AutoPtr<EffectInstance> mEffectInstance;
    AutoPtr<GraphicScheme> mGraphicScheme;
    AutoPtr<AVertexFormat> mVertexFormat;
    AutoPtr<XPlaneSet<float>> mClippingPlanes;
    AutoPtr<StyleGraph> mStyleGraph;
    ALocale* mLocale = nullptr;
    EPrimitiveType mPrimitiveType = EPrimitiveType::Unknown;
    EShadowFlags mShadowFlags = EShadowFlags::None;
    DrawMethodCallback mDrawMethodCB = nullptr;
    DrawPassCallback mDrawPassCB = nullptr;
    int mPriority = 0;
    std::uint8_t mStyleID = 0;

private:
    /// Whether `mEffectInstance` is the key's copy rather than an item's.
    bool mOwnsEffect = false;
};

using BucketKeyPtr = std::unique_ptr<BaseBucketKey>;

} // namespace QEL::Graphics
