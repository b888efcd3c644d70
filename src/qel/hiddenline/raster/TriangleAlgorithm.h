#pragma once

#include <qel/hiddenline/raster/Clipping.h>

#include <functional>

namespace QEL::Devices {
class SimpleMesh;
}

namespace QEL::Graphics {

/// Projects a mesh, clips its triangles to the view volume, and hands the pieces to a function. For one thread.
class TriangleAlgorithm {
public:
    /// Answers whether the walk is to go on.
    using TriangleFunction = std::function<bool(const HLR::HPoint&, const HLR::HPoint&, const HLR::HPoint&)>;

    void setTriangleFunc(TriangleFunction function) { mFunction = std::move(function); }
    /// By default counter-clockwise triangles, with x to the right and y up, face the eye, and none is culled.
    void setClockwiseFront(bool clockwise) { mClockwiseFront = clockwise; }
    void setCullFaces(bool cullFront, bool cullBack);

    /// Whether some triangle reaches into the view and is not culled. Without a function the walk ends at the first
    /// vertex or triangle in view. False for a mesh that is no list or strip of triangles. What `planes` cut away is
    /// not handed on; without a function they are not looked at.
    bool evaluateMesh(const Devices::SimpleMesh& mesh, const mat4f& toClipSpace,
                      const HLR::ClipPlanes* planes = nullptr);

    /// For the triangle function: finds which way a projected triangle faces, and answers whether it is culled.
    bool cullFace(const HLR::PointFlt& p0, const HLR::PointFlt& p1, const HLR::PointFlt& p2);
    /// As `cullFace` last found.
    bool IsFront() const { return mIsFront; }
    /// In its mesh, of the triangle whose pieces are being handed on.
    int TriangleIndex() const { return mTriangleIndex; }

private:
    bool evaluateTriangle(const HLR::Vertex& a, const HLR::Vertex& b, const HLR::Vertex& c);
    /// Hands on what the planes keep of a triangle.
    bool evaluateCutTriangle(const HLR::Vertex& a, const HLR::Vertex& b, const HLR::Vertex& c);
    void HandOn(const HLR::HPoint& a, const HLR::HPoint& b, const HLR::HPoint& c);

    std::vector<HLR::Vertex> mVertices;
    TriangleFunction mFunction;
    /// Of the mesh being walked; null for none.
    const HLR::ClipPlanes* mPlanes = nullptr;
    int mTriangleIndex = 0;
    bool mClockwiseFront = false;
    bool mCullsFront = false;
    bool mCullsBack = false;
    bool mIsFront = false;
    bool mIsCulled = false;
    bool mGoesOn = true;
};

} // namespace QEL::Graphics
