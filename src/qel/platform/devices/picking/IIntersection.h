#pragma once

#include <qel/platform/devices/picking/NodeState.h>
#include <qel/platform/objects/memory/FixedBlockAllocator.h>

namespace QEL::Devices {

class IRenderGeom;
class IRenderItem;
class ItemIntersection;

/// What a record has been given, and of which kind it is.
enum class EHitType : std::uint32_t {
    None = 0,
    Node = 0x1,
    Item = 0x2,
    Geometry = 0x4,
    ID = 0x8,
    Facet = 0x10,
    Edge = 0x20,
    Vertex = 0x40,
};
QEL_FLAGS(EHitType);

/// One thing that a pick found. A record is filled by one thread and only then appended to a list. It holds a
/// reference to whatever counted object it names; getters lend.
class IIntersection : public Identified<IIntersection, ARefCounted, "QEL.Devices.IIntersection">,
                      public FixedBlockAllocated {
public:
    static constexpr float kNoDepth = -1.0f;

    ~IIntersection() override;

    /// The place in a scene. The device library knows no scene, so its own records answer null and ignore the
    /// setters; those of the graphics library's creator keep them.
    virtual Graphics::ARenderNode* HitNode() const { return nullptr; }
    virtual void HitNode(Graphics::ARenderNode*) {}
    virtual Graphics::Occurrence* HitPath() const { return nullptr; }
    virtual void HitPath(Graphics::Occurrence*) {}
    virtual SharedMatrix* WorldMatrix() const { return nullptr; }
    virtual void WorldMatrix(SharedMatrix*) {}

    /// Takes the node, path, world matrix and hit id.
    void Locate(const NodeState& node);

    IRenderItem* HitItem() const { return mItem.Get(); }
    void HitItem(IRenderItem* item);
    IRenderGeom* HitGeom() const { return mGeometry.Get(); }
    void HitGeom(IRenderGeom* geometry);
    void* HitID() const { return mID; }
    void HitID(void* id);

    EHitType HitType() const { return mType; }
    void HitType(EHitType type) { mType = type; }
    void AddHitType(EHitType type) { mType |= type; }

    /// The number of the triangle, or -1. Both setters ignore a negative index.
    int FacetIndex() const { return mFacetIndex; }
    void FacetIndex(int index) { mFacetIndex = index < 0 ? mFacetIndex : index; }
    /// The number of the vertex or the line, or -1.
    int Index() const { return mIndex; }
    void Index(int index) { mIndex = index < 0 ? mIndex : index; }

    /// The device depth of a hit of a point region, else `kNoDepth`.
    float Depth() const { return mDepth; }
    void Depth(float depth) { mDepth = depth; }
    /// Of a hit of a point region whose test measures it: the square of its distance from the region's axis, in the
    /// region's own measure, 0 where the axis meets it; `kNoAxisOffset` where the test does not measure it. Of two hits
    /// as near that both have one, a list of the nearest keeps the one nearer the axis.
    static constexpr float kNoAxisOffset = -1.0f;
    float AxisOffset() const { return mAxisOffset; }
    void AxisOffset(float offset) { mAxisOffset = offset; }

    /// In the space that the selection context asks for.
    const vec3f& IntersectionPoint() const { return mPoint; }
    void IntersectionPoint(const vec3f& point) { mPoint = point; }

    /// Of a facet: the weights of its second and third vertex at the point. (-1, -1) for other kinds.
    virtual vec2f UV() const { return {-1, -1}; }
    virtual void UV(const vec2f&) {}

    /// Of an edge: how far the point lies from its first vertex towards its second. -1 for other kinds.
    virtual float Lambda() const { return -1; }
    virtual void Lambda(float) {}

    /// For a list that hands the record out again for its next hit: gives up all that the record was given, so that it
    /// is as it was made, and answers it as an item record. Null, and nothing changed, where it is no item record of a
    /// class that knows all that it holds (the device library's own and the graphics library's).
    virtual ItemIntersection* EmptiedItem() { return nullptr; }

protected:
    explicit IIntersection(EHitType kind);

    /// The values that a record of the kind is made with; the node, path and matrix are the subclass's.
    void Empty(EHitType kind);

private:
    AutoPtr<IRenderItem> mItem;
    AutoPtr<IRenderGeom> mGeometry;
    void* mID = nullptr;
    int mFacetIndex = -1;
    int mIndex = -1;
    float mDepth = kNoDepth;
    float mAxisOffset = kNoAxisOffset;
    EHitType mType;
    vec3f mPoint;
};

/// A whole node or render item.
class ItemIntersection : public Identified<ItemIntersection, IIntersection, "QEL.Devices.ItemIntersection"> {
public:
    ItemIntersection() : Identified(EHitType::None) {}

    /// Of this class itself alone: a subclass may hold more.
    ItemIntersection* EmptiedItem() override;
};

class VertexIntersection : public Identified<VertexIntersection, IIntersection, "QEL.Devices.VertexIntersection"> {
public:
    VertexIntersection() : Identified(EHitType::Vertex) {}
};

/// A line, or a side of a triangle.
class EdgeIntersection : public Identified<EdgeIntersection, IIntersection, "QEL.Devices.EdgeIntersection"> {
public:
    EdgeIntersection() : Identified(EHitType::Edge) {}

    /// The numbers of its two vertices, the smaller first.
    const vec2i& Vertices() const { return mVertices; }
    void Vertices(int a, int b) { mVertices = a < b ? vec2i(a, b) : vec2i(b, a); }

    float Lambda() const override { return mLambda; }
    void Lambda(float lambda) override { mLambda = lambda; }

private:
    vec2i mVertices;
    float mLambda = 0;
};

class FacetIntersection : public Identified<FacetIntersection, IIntersection, "QEL.Devices.FacetIntersection"> {
public:
    FacetIntersection() : Identified(EHitType::Facet) {}

    vec2f UV() const override { return mUV; }
    /// Divides by the sum of the three weights, which rounding may have moved from 1.
    void UV(const vec2f& uv) override;

    /// Of unit length, in model space: (second - first) x (third - first vertex).
    const vec3f& IntersectionNormal() const { return mNormal; }
    void IntersectionNormal(const vec3f& normal) { mNormal = normal; }

private:
    vec2f mUV;
    vec3f mNormal;
};

} // namespace QEL::Devices
