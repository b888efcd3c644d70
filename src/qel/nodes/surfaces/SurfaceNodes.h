#pragma once

// The surface nodes without a test of their own: they are picked by their triangles.

#include <qel/nodes/surfaces/ASurfaceNode.h>
#include <qel/platform/objects/models/surfaces/Disk.h>
#include <qel/platform/objects/models/surfaces/SplineSurface.h>

namespace QEL::Graphics {

template <class T>
class BezierSurfaceNode : public Identified<BezierSurfaceNode<T>, SampledSurfaceNode<T, BezierSurface<T>>,
                                            ByPrecision<T>("BezierSurfaceNode<float>", "BezierSurfaceNode<double>")> {
public:
    explicit BezierSurfaceNode(const AutoPtr<BezierSurface<T>>& patch = nullptr)
        : BezierSurfaceNode::Identified(patch.Get()) {}
};

template <class T>
class BSplineSurfaceNode
    : public Identified<BSplineSurfaceNode<T>, SampledSurfaceNode<T, Surface<T>>,
                        ByPrecision<T>("BSplineSurfaceNode<float>", "BSplineSurfaceNode<double>")> {
public:
    explicit BSplineSurfaceNode(const AutoPtr<BSplineSurface<T>>& patch = nullptr)
        : BSplineSurfaceNode::Identified(patch.Get()) {}
};

template <class T>
class NurbsSurfaceNode : public Identified<NurbsSurfaceNode<T>, SampledSurfaceNode<T, Surface<T>>,
                                           ByPrecision<T>("NurbsSurfaceNode<float>", "NurbsSurfaceNode<double>")> {
public:
    explicit NurbsSurfaceNode(const AutoPtr<NurbsSurface<T>>& patch = nullptr)
        : NurbsSurfaceNode::Identified(patch.Get()) {}
};

template <class T>
class DiskNode
    : public Identified<DiskNode<T>, ASurfaceNode<T>, ByPrecision<T>("DiskNode<float>", "DiskNode<double>")> {
public:
    /// The node keeps the disk alive as long as itself, whatever model it is given later.
    explicit DiskNode(const AutoPtr<Disk<T>>& disk = nullptr) : DiskNode::Identified(disk.Get()), mBuiltFrom(disk) {}

    /// Until the level is realized, an estimate that counts the rim only.
    int VertexCountOfLOD(int lod) const override {
        const auto* disk = this->template ModelAs<Disk<T>>();
        return this->RealizedOr(disk ? this->ScaledToLOD(disk->SamplingCountU(), lod) : 0, lod);
    }

private:
    const AutoPtr<Disk<T>> mBuiltFrom;
};

} // namespace QEL::Graphics
