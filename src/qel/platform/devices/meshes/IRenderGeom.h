#pragma once

#include <qel/platform/objects/lifetime/AAttachable.h>
#include <qel/platform/objects/lifetime/SerialNumber.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/models/EPrimitiveType.h>

namespace QEL::Devices {

class ADrawContext;
class AVertexFormat;
class IIntersectionList;
class IRenderItem;
class NodeState;
struct Placement;
struct SelectionContext;

/// The shape that a render item draws; many items may share one. It belongs to no device.
///
/// Any number of threads may read it, draw it and call ComputeMissingChannels at once. The other changing operations
/// need it for themselves.
class IRenderGeom : public Identified<IRenderGeom, ARefCounted, "IRenderGeom">, public AAttachable {
public:
    virtual EPrimitiveType PrimitiveType() const = 0;
    virtual void PrimitiveType(EPrimitiveType type) = 0;

    virtual int VertexCount() const = 0;
    virtual int PrimitiveCount() const = 0;

    /// Null while there are no vertices to have a format.
    virtual AVertexFormat* VertexFormat() const = 0;
    /// The format of the records by which the shape is repeated; null unless it is instanced.
    virtual AVertexFormat* InstanceFormat() const { return nullptr; }

    /// The box that was given; while that is empty, the box of the positions.
    SBox3 ModelBox() const { return mGivenBox.IsEmpty() ? ComputeBox() : mGivenBox; }
    void ModelBox(const SBox3& box) { mGivenBox = box; }
    /// Empty when none was given.
    const SBox3& GivenBox() const { return mGivenBox; }

    /// Tells geometries apart in the order in which they were made; a copy has a number of its own.
    std::uint32_t Serial() const { return mSerial.Value(); }

    /// What is drawn at a level of detail: the geometry itself unless it is a LODMesh. May be null.
    virtual IRenderGeom* AtLOD(int /*lod*/) { return this; }

    /// Derives the channels of `required` that the vertices lack, at every level of detail. Cheap when they lack none.
    virtual void ComputeMissingChannels(const AVertexFormat& required) = 0;

    /// Frees the memory that the geometry takes on devices, until it is drawn again.
    virtual void PageOut() = 0;

    /// Sends the primitives to the context's device, under the effect pass that is active. False when the geometry
    /// cannot be drawn, which has been reported; an empty one draws nothing and answers true.
    virtual bool Draw(ADrawContext& context) const = 0;

    /// Tests the primitives, at the context's level of detail, against its selection region, and reports to `hits` the
    /// records that `selection` asks for. True when the region picks something. `item` may be null.
    ///
    /// Vertices and primitives are numbered on from one part or instance to the next. A subclass that is no kind of
    /// mesh is never hit unless it overrides this.
    virtual bool SelectTest(const ADrawContext& context, const SelectionContext& selection, NodeState& node,
                            const Placement& placement, IRenderItem* item, IIntersectionList& hits);

protected:
    explicit IRenderGeom(const SBox3* box = nullptr) : mGivenBox(box ? *box : SBox3()) {}

    virtual SBox3 ComputeBox() const = 0;

private:
    SBox3 mGivenBox;
    SerialNumber mSerial;
};

} // namespace QEL::Devices
