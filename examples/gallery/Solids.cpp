// Every surface and solid node, on an infinite floor. What a pick finds in the middle of the picture is painted red.

#include "Gallery.h"
#include "Host.h"

#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/nodes/surfaces/SurfaceNodes.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/selection/SelectionStage.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace Gallery;

constexpr vec3d kX(1, 0, 0);
constexpr vec3d kUp(0, 1, 0);
constexpr vec3d kZ(0, 0, 1);

/// Control points over a square of side 2.6, facing up, at the heights that `height` gives for their numbers.
template <class Height>
ListOfPoints3D<double> ControlNet(int side, const Height& height) {
    // Numbers 0 to side - 1 are spread from -1.3 to 1.3, so side 3 gives -1.3, 0 and 1.3. A side
    // of 1 would divide by zero.
    const auto spread = [side](int index) { return 2.6 * index / (side - 1) - 1.3; };

    ListOfPoints3D<double> points;
    // Columns run fastest, and later rows lie at smaller z, closer to the camera. The surfaces
    // take the points in this order.
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            points.emplace_back(spread(column), height(column, row), -spread(row));
    return points;
}

/// A profile turned once about the y axis, exactly.
AutoPtr<NurbsSurface<double>> Vase() {
    // Each entry is a radius and a height. The last radius is 0, which closes the top to a point.
    const vec2d profile[] = {{0.5, 0}, {1.7, 0.6}, {0.9, 1.6}, {0.1, 2.1}, {0.9, 2.9}, {0, 3}};
    // These nine points go once around a square, edge middles and corners in turn, and the first
    // is repeated to close the ring.
    const vec2d square[] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}};

    ListOfPoints3D<double> points;
    std::vector<double> weights;
    for (const vec2d& ring : profile) {
        for (const vec2d& corner : square) {
            points.emplace_back(ring.x * corner.x, ring.y, ring.x * corner.y);
            // A full circle as a quadratic spline needs weight 1 at the edge middles and 1/√2 at
            // the corners. The lengths 1 and √2 yield just that. Other weights would give a ring
            // that is not round.
            weights.push_back(1 / Length(corner));
        }
    }
    // Nine points of degree 2 need 9 + 2 + 1 = 12 knots. The doubled inner knots separate the four
    // quarter arcs. This direction comes first because the loop above runs around each ring before
    // it climbs to the next.
    const SplineBasis around(2, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4});
    return Make<NurbsSurface<double>>(around, SplineBasis::Clamped(3, int(std::size(profile))), points, weights);
}

template <template <class> class Node, class Model>
AutoPtr<APrimitiveNode> NodeOf(const AutoPtr<Model>& model) {
    // The choice is made at compile time by whether the model has sampling counts. Models without
    // them go to their node unchanged, and one template serves both.
    if constexpr (requires { model->SamplingCountU(); }) {
        constexpr int kSmooth = 64;
        model->SamplingCountU(kSmooth);
        model->SamplingCountV(kSmooth);
    }
    return Make<Node<double>>(model);
}

std::vector<AutoPtr<APrimitiveNode>> Exhibits() {
    // A comparison counts as 0 or 1. The middle column is raised by 1.4 and the middle row lowered
    // by 0.9, so the center is at 0.9 + 1.4 - 0.9 + 0.4 = 1.8. The last term lifts the rows
    // farther from the camera, which tilts the surface toward it.
    const auto saddle =
        ControlNet(3, [](int u, int v) { return 0.9 + (u == 1) * 1.4 - (v == 1) * 0.9 + (2 - v) * 0.4; });
    // Neighboring points differ by 0.8 in a checkerboard, on the same kind of slope.
    const auto waves = ControlNet(6, [](int u, int v) { return 0.5 + (u + v) % 2 * 0.8 + (5 - v) * 0.2; });
    // The 6 must equal the side of the net above, as both directions use this basis.
    const SplineBasis quadratic = SplineBasis::Clamped(2, 6);
    const Box<double>::AxisArray turned{{{2, 0, 1}, kUp, {-1, 0, 2}}};

    // This node skips NodeOf, so it keeps the model's own sampling and its wires do not crowd as
    // they would at 64 by 64.
    const auto wire = Make<SphereNode<double>>(Make<Sphere<double>>(kUp * 1.2, 1.2));
    wire->SurfaceStyles(Make<SurfaceStyle>(ESurfaceView::Wire).Get());

    // The position in this list decides both the place on the floor and the color.
    return {NodeOf<BezierSurfaceNode>(Make<BezierSurface<double>>(3, 3, saddle)),
            NodeOf<BSplineSurfaceNode>(Make<BSplineSurface<double>>(quadratic, quadratic, waves)),
            NodeOf<DiskNode>(Make<Disk<double>>(kUp, 1.2, vec3d(-0.3, 1, -0.8))),
            NodeOf<BoundedPlaneNode>(Make<BoundedPlane<double>>(vec3d(1, 0.1, -1), kX * -2.2, kZ * 1.6 + kUp * 1.5)),
            NodeOf<TorusNode>(Make<Torus<double>>(kUp * 1.1, 1.0, 0.38, vec3d(-0.4, 1, -0.7))),
            NodeOf<ConeNode>(Make<Cone<double>>(1.2, 2.8, kUp, vec3d())),
            NodeOf<CylinderNode>(Make<Cylinder<double>>(1.0, 2.4, kUp, vec3d())),
            NodeOf<SphereNode>(Make<Sphere<double>>(kUp * 1.3, 1.3)),
            NodeOf<BoxNode>(Make<Box<double>>(kUp * 1.1, turned, vec3d(1.8, 2.2, 1.8))),
            NodeOf<NurbsSurfaceNode>(Vase()),
            wire};
}

AutoPtr<IWorld> MakeShowroom(const Host& host) {
    constexpr int kColumns = 5;
    constexpr double kPitch = 3.6;
    const vec4f colors[] = {{0.95f, 0.7f, 0.25f, 1}, {0.2f, 0.55f, 0.85f, 1}, {0.35f, 0.7f, 0.45f, 1}};

    const auto world = Make<BSPWorld>();
    // The small offset keeps the floor out of the plane y = 0, where the cone, the cylinder and
    // the vase have their bases. Surfaces in one plane would flicker through each other.
    const auto floor = Make<PlaneNode<double>>(Make<XPlane<double>>(Plane<double>(kUp, 0.01)));
    floor->EffectInst(host.Material({0.8f, 0.8f, 0.78f, 1}).Get());
    world->Add(floor.Get());

    int place = 0;
    for (const AutoPtr<APrimitiveNode>& node : Exhibits()) {
        const int row = place / kColumns;
        // Ten of the eleven exhibits fill two rows at columns -2 to 2. The last stands alone in
        // the third row, at x = 0.6 · 3.6 = 2.16. Rows lie at z = -5.76, 0 and 5.76, the first
        // nearest to the camera.
        const double column = row < 2 ? place % kColumns - 2 : 0.6;
        node->WorldMatrix(mat4d::Translation(vec3d(column, 0, 1.6 * (row - 1)) * kPitch), nullptr);
        // The counter moves on here, after row and column have been read. Each node gets a new
        // material, and the three colors repeat.
        node->EffectInst(host.Material(colors[place++ % std::size(colors)], 0.4f).Get());
        world->Add(node.Get());
    }
    return world;
}

/// The nearest node in the middle of the picture, or null.
APrimitiveNode* PickMiddle(const Host& host, const AutoPtr<IRenderCamera>& camera, const AutoPtr<IWorld>& world) {
    const vec2f size(host.Target()->Dimension().XY());
    const auto region = Make<PointRegion>(size / 2.0f, size);
    const SelectionContext selection{.mRegionFlags = ESelectionFlags::NearestOnly};
    IIntersectionList hits;

    const auto stage = Make<SelectionStage>(&host.Device());
    stage->Initialize(true);
    stage->SetArgument("World"_id, world);
    stage->SetArgument("Camera"_id, camera);
    stage->SetArgument("Selection Region"_id, region);
    // The stage receives the addresses of two locals, which must outlive the run below.
    stage->SetArgument("Selection Context"_id, &selection);
    stage->SetArgument("Intersection List"_id, &hits);
    // The count is tested before the first hit is read. The result is a plain pointer that owns
    // nothing, so the caller has to keep the world alive while using it.
    return stage->RunInternal() && hits.Count() > 0 ? InterfaceCast<APrimitiveNode>(hits[0]->HitNode()) : nullptr;
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    const auto world = MakeShowroom(host);
    const auto camera = host.Camera({0, 11, -21}, {0, 1.1f, -0.4f}, 0.58f);
    if (!camera) return false;

    // The pick uses the same camera and world as the picture, so the red exhibit is the one seen
    // in the middle. An empty middle counts as a failure.
    APrimitiveNode* picked = PickMiddle(host, camera, world);
    if (!picked) return false;
    // Only this node is given another material, and the rest keep theirs. It has to happen before
    // the render below.
    picked->EffectInst(host.Material({0.85f, 0.15f, 0.12f, 1}, 0.7f).Get());

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->SetArgument("Lighting"_id, Daylight({0.6f, -1, 0.7f}));
    return host.Render(stage, camera, world) && host.Save(stem);
}

const Scene kScene("solids", Draw);

} // namespace
