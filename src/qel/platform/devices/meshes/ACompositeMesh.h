#pragma once

#include <qel/platform/devices/meshes/IRenderGeom.h>

#include <span>
#include <vector>

namespace QEL::Devices {

/// Geometry that is made of other geometry, which it shares. Unless a subclass says otherwise it is the sum of its
/// parts, and has the primitive type and the format of the first.
class ACompositeMesh : public Identified<ACompositeMesh, IRenderGeom, "ACompositeMesh"> {
public:
    /// None is null.
    std::span<const AutoPtr<IRenderGeom>> Parts() const { return mParts; }

    EPrimitiveType PrimitiveType() const override;
    void PrimitiveType(EPrimitiveType type) override;
    int VertexCount() const override;
    int PrimitiveCount() const override;
    AVertexFormat* VertexFormat() const override;

    void ComputeMissingChannels(const AVertexFormat& required) override;
    void PageOut() override;
    bool Draw(ADrawContext& context) const override;

protected:
    explicit ACompositeMesh(const SBox3* box = nullptr) : Identified(box) {}

    SBox3 ComputeBox() const override;

    std::vector<AutoPtr<IRenderGeom>> mParts;
};

} // namespace QEL::Devices
