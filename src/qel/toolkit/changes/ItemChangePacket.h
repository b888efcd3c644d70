#pragma once

#include <qel/toolkit/changes/ChangePacket.h>

namespace QEL::Graphics {

class GeometryNode;

/// The packet of a `GeometryNode`. A null geometry or effect marks it as not realized, so that the host's realization
/// hook is asked for it again. What style graphs have made of the item is dropped whenever the item changes.
class ItemChangePacket : public Identified<ItemChangePacket, ChangePacket, "ItemChangePacket"> {
public:
    explicit ItemChangePacket(GeometryNode& node);
    ~ItemChangePacket() override;

    /// For `ChangeFlags::Geometry`. The box travels along for the host; the node measures the geometry itself.
    void NewRenderGeometry(IRenderGeom* geometry, const SBox3& box = {});
    const SBox3& Box() const { return mBox; }

    /// For `ChangeFlags::Effect`.
    void NewEffect(EffectInstance* effect);

    bool UpdateNode() override;
    /// The node's render item, then the matrix that it holds, which the update compares and lets go.
    void PrefetchUpdate(int step) const override;
    /// For a move by a float matrix of a node without a locale, and no new geometry: the model box placed by the
    /// new matrix, as the node will measure it.
    SBox3 UpcomingWorldBox() const override;
    void MergeChanges(const IChangePacket& later) override;

private:
    AutoPtr<IRenderGeom> mGeometry;
    AutoPtr<EffectInstance> mEffect;
    SBox3 mBox;
};

} // namespace QEL::Graphics
