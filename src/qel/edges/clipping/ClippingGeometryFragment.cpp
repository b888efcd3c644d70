/*
 * Cuts a render item's mesh in the item's own coordinates, against walls that are built once in
 * world space and kept on the polyline. `ProcessAttribute` derives a demand from the item's world
 * box and the inputs, `RegionsFor` reuses or rebuilds the walls to meet it and copies them into
 * item space, and the mesh or each of its levels is then clipped with that copy. Only the shared
 * walls need the polyline's lock.
 */
#include <qel/edges/clipping/ClippingGeometryFragment.h>

#include <qel/edges/clipping/ClipPlaneBuilder.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/meshes/analysis/MeshClipping.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

namespace {

// Input indices, which must match the order of the `AddInput` calls in the constructor.
enum EInput { kPolyline = 1, kInvert, kBound };

/// Convex regions in an item's own coordinates, their normals pointing inward.
using Regions = std::vector<std::vector<Plane<float>>>;

/// What the planes on a polyline have to serve.
struct Demand {
    bool invert;
    SBox3 itemBox;
    SBox3 hintedBox;
};

// The hinted box is not asked for here: planes that cover the item are kept even when the hint
// reaches further, and the hint only widens the next build.
bool Serves(const ClipPolyline<float>& polyline, const Demand& demand) {
    return polyline.PlaneSets() && polyline.Invert() == demand.invert && polyline.Bound().Contains(demand.itemBox);
}

/// The polyline stays as it is when that fails.
bool GenerateClippingPlanes(ClipPolyline<float>& polyline, const Demand& demand) {
    if (Serves(polyline, demand)) return true;

    // The bound only grows, so items served before stay served. With 0 to 10 stored, an item at 20
    // to 30 gives 0 to 30, and a later one at 12 to 15 needs no build.
    SBox3 bound = polyline.Bound();
    bound.IncludeBox(demand.hintedBox);
    bound.IncludeBox(demand.itemBox);

    ClipPlaneBuilder builder;
    builder.SetPolyline(polyline.Points());
    builder.Invert(demand.invert);
    builder.SetBounds(bound);

    BoundaryRepSet planes;
    if (!builder.Build() || !builder.GetBoundaryRepSet(planes)) return false;

    polyline.Bound(bound);
    polyline.Invert(demand.invert);
    polyline.PlaneSets(std::move(planes));
    return true;
}

/// None when the planes cannot be built.
Regions RegionsFor(ClipPolyline<float>& polyline, const Demand& demand, const mat4d& toWorld) {
    // Walkers share polylines: they read its planes together, and one alone builds them. The cutting, which takes the
    // time, is done outside the lock.
    std::shared_lock reading(polyline.PlanesMutex());
    // Outlives the branch below, so that freshly built planes are still copied under the exclusive
    // lock.
    std::unique_lock<Threads::ReadWriteMutex> writing;
    if (!Serves(polyline, demand)) {
        // The shared lock must go first, or waiting for the exclusive one would deadlock. Another
        // walker may build in between, which is why `GenerateClippingPlanes` checks again.
        reading.unlock();
        writing = std::unique_lock(polyline.PlanesMutex());
        if (!GenerateClippingPlanes(polyline, demand)) return {};
    }

    Regions regions;
    regions.reserve(polyline.PlaneSets()->size());
    for (const BoundaryRep& walls : *polyline.PlaneSets()) {
        auto& region = regions.emplace_back();
        region.reserve(walls.size());
        // The minus turns the outward normal inward. With a scale of 2, a wall at world x = 10
        // facing +x becomes one at local x = 5 facing -x; the scale also stretches the normal,
        // hence the normalizing.
        for (const vec4f& wall : walls)
            region.emplace_back(-Plane<double>(vec4d(wall)).PulledBack(toWorld).Normalized());
    }
    return regions;
}

AutoPtr<IRenderGeom> ClipSimpleMesh(const SimpleMesh& mesh, const Regions& regions) {
    MeshClipping clipper(mesh);
    for (const auto& region : regions)
        clipper.ClipGeometry(region);
    return clipper.Finish();
}

AutoPtr<IRenderGeom> ClipLevels(const LODMesh& mesh, const Regions& regions) {
    const auto clipped = Make<LODMesh>();
    for (const auto& [value, geometry] : mesh.Levels()) {
        const auto* simple = InterfaceCast<SimpleMesh>(geometry.Get());
        const AutoPtr<IRenderGeom> level = simple ? ClipSimpleMesh(*simple, regions) : geometry;
        // A level that is cut away whole is left out, while one that is not a simple mesh is kept
        // uncut.
        if (level || !simple) clipped->AddMesh(value, level);
    }
    return clipped->Mesh() ? clipped : nullptr;
}

mat4d ItemToWorld(const TraversalState& state, const IRenderItem& item) {
    return ALocaleStrategy::WorldMatrix(SharedMatrix::ValuesOf(state.GetItemMatrix(item).Get()), state.mpLocale);
}

} // namespace

ClippingGeometryFragment::ClippingGeometryFragment() {
    Name(InterfaceID());
    InternalName(InterfaceID());
    FirstOutputID(InterfaceID());
    Output(0)->IsCacheable(true);

    AddInput("polyline"_id, AParameter::EType::CountedObject);
    AddInput("invert"_id, AParameter::EType::Bool)->AsBool(false);
    AddInput("bound"_id, AParameter::EType::Box3);
}

bool ClippingGeometryFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    auto* polyline = EffectiveInput(kPolyline)->AsObject<ClipPolyline<float>>();
    const auto* item = InterfaceCast<RenderItem>(element);
    const IRenderGeom* geometry = item ? item->RenderGeometry() : nullptr;
    const auto* levels = InterfaceCast<LODMesh>(geometry);
    const auto* simple = InterfaceCast<SimpleMesh>(geometry);
    // Past this test one of the casts has succeeded, so `item` and `geometry` are not null.
    if (!polyline || !(levels || (simple && simple->VertexBuffer()))) {
        out.Add(element);
        return true;
    }

    const mat4d toWorld = ItemToWorld(*context.state, *item);
    const Demand demand{EffectiveInput(kInvert)->AsBool(), geometry->ModelBox().Transformed(toWorld),
                        EffectiveInput(kBound)->AsBox3()};
    const Regions regions = RegionsFor(*polyline, demand, toWorld);
    // A successful build yields at least one region, so empty means failure, not an item outside
    // the prism.
    if (regions.empty()) return false;

    if (const auto cut = levels ? ClipLevels(*levels, regions) : ClipSimpleMesh(*simple, regions)) {
        const auto clipped = Make<RenderItem>();
        clipped->Copy(*item);
        clipped->RenderGeometry(cut.Get());
        out.Add(clipped.Get());
    }
    return true;
}

} // namespace QEL::Graphics
