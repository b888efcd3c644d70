// Realizing surface and solid nodes of every kind, new ones for each timing, by a serial and by a parallel walk.
// docs/performance.md explains the figures.

#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>
#include <benchmarks/GridScene.h>

#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/nodes/surfaces/SurfaceNodes.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/threads/ThreadSlot.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <array>
#include <atomic>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Graphics;

constexpr int kRounds = 5;
/// The kinds of node, which take turns along the grid.
constexpr int kKindCount = 10;
/// Nodes on one infinite plane, as a host shows a floor or a section in several places.
constexpr int kNodesPerPlane = 4;
/// What both walks realize at the count of the test run and at the default one, copied from runs (the default's is the
/// figure that every run has printed since the workload was made): the tessellation follows each node's size in the
/// view and the clipping, so no sum over the kinds gives them. Take them again only for a change whose pictures show
/// that it means to move them.
constexpr std::pair<int, std::uint64_t> kKnownTriangles[] = {{400, 21'280}, {10'000, 277'452}};

/// Sums the triangles of the items that the walk hands on, from every walking thread.
class TriangleCounter : public Identified<TriangleCounter, AAgent, "Bench.TriangleCounter"> {
public:
    EAgentControl Visit(ADrawContext&, TraversalState& state, IteratorPtr&) override {
        std::uint64_t triangles = 0;
        for (const auto& item : state.mRenderItems) {
            const IRenderGeom* geometry = item ? item->RenderGeometry() : nullptr;
            if (geometry && IsTriangles(geometry->PrimitiveType())) triangles += geometry->PrimitiveCount();
        }
        mLanes[Threads::ThisThreadSlot() % mLanes.size()].triangles.fetch_add(triangles, std::memory_order_relaxed);
        return EAgentControl::Continue;
    }

    std::uint64_t Take() {
        std::uint64_t triangles = 0;
        for (Lane& lane : mLanes)
            triangles += lane.triangles.exchange(0);
        return triangles;
    }

private:
    static bool IsTriangles(EPrimitiveType type) {
        return type == EPrimitiveType::TriangleList || type == EPrimitiveType::TriangleStrip ||
               type == EPrimitiveType::TriangleListAdjacency;
    }

    /// A count of each thread's own, away from the agent's other fields, which every walking thread reads: counting
    /// into one word would keep them waiting for its line at every node.
    struct alignas(64) Lane {
        std::atomic<std::uint64_t> triangles = 0;
    };
    std::array<Lane, 16> mLanes;
};

/// What all the scenes share, as a host keeps it beside its nodes.
struct Shared {
    explicit Shared(AVirtualDevice& device) : materials(BoxGrid::MakeMaterials(device)) {
        InitStyleGraphs();
        clipping = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ClippingGeometryGraph());
        clipping->Input("polyline"_id)->AsObject(region.Get());
    }

    std::vector<AutoPtr<EffectInstance>> materials;
    /// An octagon over much of the grid; the clipped nodes keep what lies inside it.
    AutoPtr<ClipPolyline<float>> region = Make<ClipPolyline<float>>();
    AutoPtr<StyleGraph> clipping;
};

template <class T>
AutoPtr<APrimitiveNode> MakeNode(int index, const vec3<T>& at, std::vector<AutoPtr<XPlane<T>>>& planes,
                                 const Shared& shared) {
    const vec3<T> up(0, 0, 1);
    const vec3<T> across(1, 0, 0);
    const T shade = T(index % 7) / 7;
    switch (index % kKindCount) {
    case 0: return Make<SphereNode<T>>(Make<Sphere<T>>(at, T(0.5)));
    case 1: return Make<TorusNode<T>>(Make<Torus<T>>(at, T(0.6), T(0.15) + shade / 10, Normalized(up + across)));
    case 2: return Make<ConeNode<T>>(Make<Cone<T>>(T(0.5), T(0.8), up, at));
    case 3: return Make<CylinderNode<T>>(Make<Cylinder<T>>(T(0.4), T(0.9), up, at));
    case 4:
        return Make<Graphics::BoxNode<T>>(
            Make<Box<T>>(at, std::array{across, vec3<T>(0, 1, 0), up}, vec3<T>(0.8, 0.6, T(0.4) + shade)));
    case 5: return Make<DiskNode<T>>(Make<Disk<T>>(at, T(0.5), Normalized(up + across * shade)));
    case 6: {
        const vec3<T> corner = at - vec3<T>(0.5, 0.5, 0);
        return Make<BoundedPlaneNode<T>>(Make<BoundedPlane<T>>(corner, across, vec3<T>(0, 1, 0)));
    }
    case 7: {
        if (planes.empty() || (index / kKindCount) % kNodesPerPlane == 0)
            planes.push_back(Make<XPlane<T>>(Plane<T>::Through(at, Normalized(up + across * shade))));
        return Make<PlaneNode<T>>(planes.back());
    }
    case 8: {
        // A quarter circle swept along the axis, or a saddle between four edges.
        if ((index / kKindCount) % 2 == 0) {
            const T corner = std::sqrt(T(0.5));
            const auto point = [&](T x, T y, T z) { return at + vec3<T>(x, y, z) * T(0.5); };
            return Make<NurbsSurfaceNode<T>>(
                Make<NurbsSurface<T>>(SplineBasis::Bezier(3), SplineBasis::Bezier(2),
                                      ListOfPoints3D<T>{point(1, 0, 0), point(1, 1, 0), point(0, 1, 0), point(1, 0, 2),
                                                        point(1, 1, 2), point(0, 1, 2)},
                                      std::vector<T>{1, corner, 1, 1, corner, 1}));
        }
        ListOfPoints3D<T> points;
        for (const T y : {T(-0.5), T(0), T(0.5)})
            for (const T x : {T(-0.5), T(0), T(0.5)})
                points.push_back(at + vec3<T>(x, y, x * y));
        return Make<BezierSurfaceNode<T>>(Make<BezierSurface<T>>(3, 3, points));
    }
    default: {
        const auto sphere = Make<SphereNode<T>>(Make<Sphere<T>>(at, T(0.7)));
        sphere->AttachedStyleGraph(shared.clipping.Get());
        return sphere;
    }
    }
}

/// A node of each kind in turn, in both precisions, on the grid's places.
class SurfaceScene {
public:
    SurfaceScene(const BoxGrid& grid, const Shared& shared) {
        std::vector<AutoPtr<XPlane<float>>> floatPlanes;
        std::vector<AutoPtr<XPlane<double>>> doublePlanes;
        for (int index = 0; index < grid.Count(); ++index) {
            const vec3f at = grid.PositionOf(index);
            const bool isDouble = (index / kKindCount) % 2 == 1;
            const AutoPtr<APrimitiveNode> node = isDouble ? MakeNode<double>(index, vec3d(at), doublePlanes, shared)
                                                          : MakeNode<float>(index, at, floatPlanes, shared);
            node->EffectInst(shared.materials[index % shared.materials.size()].Get());
            mWorld->Add(node.Get());
        }
        // The first walk would split the cells, on one thread: the world's work, which the grid workload measures.
        mWorld->Root().GetIterator(ESceneFilter::Drawing);
    }

    IWorld* World() const { return mWorld.Get(); }

private:
    AutoPtr<BSPWorld> mWorld = Make<BSPWorld>();
};

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });
    const auto device = BoxGrid::MakeDevice();
    if (!device) return false;

    const BoxGrid grid(count);
    Shared shared(*device);
    const vec3f far = grid.PositionOf(count - 1);
    const float side = std::max(far.x, far.y);
    ListOfPoints3D<float> octagon;
    for (int corner = 0; corner < 8; ++corner) {
        const float angle = float(corner) * kPi<float> / 4;
        octagon.push_back(vec3f(side / 2, side / 2, 0) + vec3f(std::cos(angle), std::sin(angle), 0) * (side * 0.4f));
    }
    shared.region->Points(octagon);

    const auto counter = Make<TriangleCounter>();
    GridWalker serial(grid, *device, false);
    GridWalker parallel(grid, *device, true);
    serial.Agents().push_back(counter);
    parallel.Agents().push_back(counter);

    // Both realize new nodes each time. What the models share with others, the buffer cache keeps from the first walk.
    const auto coldWalk = [&](GridWalker& walker, std::uint64_t& triangles) {
        std::optional<SurfaceScene> scene(std::in_place, grid, shared);
        const Timing timing = TimeOnce([&] { walker.Walk(scene->World()); });
        triangles = counter->Take();
        scene.reset();
        return timing;
    };

    std::uint64_t serialTriangles = 0;
    std::uint64_t parallelTriangles = 0;
    coldWalk(serial, serialTriangles);
    std::vector<Timing> serialTimes;
    std::vector<Timing> parallelTimes;
    bool sameTriangles = true;
    for (int round = 0; round < kRounds; ++round) {
        serialTimes.push_back(coldWalk(serial, serialTriangles));
        parallelTimes.push_back(coldWalk(parallel, parallelTriangles));
        sameTriangles &= serialTriangles == parallelTriangles;
    }
    const Timing serialTime = Median(serialTimes);
    const Timing parallelTime = Median(parallelTimes);
    Report("surfaces_serial", serialTime);
    Report("surfaces_parallel", parallelTime);
    // The mark: the parallel walk at least four times as fast.
    Report("surfaces_speedup", serialTime.wallMs / parallelTime.wallMs);
    Report("triangles_surfaces", double(serialTriangles));
    const auto* const known = std::ranges::find(kKnownTriangles, count, &std::pair<int, std::uint64_t>::first);
    return Check(serialTriangles > 0, "The walk realized no triangle.") &&
           Check(sameTriangles, "The parallel walk realized other triangles than the serial one.") &&
           Check(known == std::end(kKnownTriangles) || serialTriangles == known->second,
                 "The walks realized another number of triangles than before.");
}

const Workload kWorkload("surfaces", 10'000, Run);

} // namespace
} // namespace Bench
