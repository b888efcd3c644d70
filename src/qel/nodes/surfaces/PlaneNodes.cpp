/*
 * Draws and picks planes, both unbounded and bounded. An unbounded plane is drawn as a cut around
 * what the view shows: RealizeNode computes the view's box, moves the cut when it no longer covers
 * that box, and realizes the node again when needed. The cut belongs to the model, which several
 * nodes may share, so it is read and moved under the model's mutex. Picking ignores the cut and
 * works from the plane's equation, or from the patch's corner and axes.
 */
#include <qel/nodes/surfaces/PlaneNodes.h>

#include <qel/nodes/picking/SurfacePick.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {
namespace {

/// Around all that the view shows, in world coordinates. Empty when the view cannot be inverted.
SBox3 FrustumBox(const ADrawContext& context) {
    // The visible volume in device coordinates: x and y run from -1 to 1, depth from 0 to 1.
    constexpr SBox3 kDeviceVolume({-1, -1, 0}, {1, 1, 1});

    SBox3 box;
    try {
        const mat4f& fromDevice = context.InverseViewProjMatrix()->Values();
        for (int corner = 0; corner < SBox3::kCornerCount; ++corner) {
            const vec4f point = vec4f(vec3f(kDeviceVolume[corner]), 1) * fromDevice;
            // Dividing by w undoes the perspective: (2, 4, 6, 2) stands for the point (1, 2, 3).
            const vec3f position = point.XYZ() / point.w;
            // A w of zero gives no finite point. One such corner discards the whole box, since the
            // rest would not enclose the view.
            if (!IsFinite(position)) return {};
            box.IncludePoint(ALocaleStrategy::ConvertPoint(vec3d(position), context.Locale(), nullptr));
        }
    } catch (const std::exception&) {
        // The empty box returned after the message makes RealizeNode leave the node alone.
        ObjModel::Error(L"FrustumBox failed");
        return {};
    }
    return box;
}

/// Whether the sphere around the box lies within that of the plane's last cut.
template <class T>
bool Covers(const XPlane<T>& plane, const SBox3& box) {
    // Half the length of the box's diagonal is the radius of the sphere around it. A box of 4 by 4
    // by 2 has a diagonal of 6, so at an offset of 3 it needs a covered radius of at least 6. An
    // empty world box covers nothing.
    const float offset = Length(vec3f(box.Center()) - vec3f(plane.CoveredCenter()));
    return !plane.GetWorldBox().IsEmpty() && offset + Length(box.Size()) / 2 <= plane.CoveredRadius();
}

/// The plane, through the origin, after a matrix.
template <class T>
Plane<T> Carried(const XPlane<T>& plane, const mat4d& matrix) {
    // The distance is set to 0 because the plane passes through the origin of the node's frame. It
    // is normalized again since the matrix may scale.
    return Plane<T>(Plane<double>(vec3d(plane.Equation().normal), 0).Transformed(matrix).Normalized());
}

/// The patch, with its corner at the origin, after a matrix.
template <class T>
BoundedPlane<T> Carried(const BoundedPlane<T>& patch, const mat4d& matrix) {
    // The axes go through as vectors, so a translation moves the corner only. Shifted by (5, 0,
    // 0), a patch with the U axis (2, 0, 0) starts at (5, 0, 0) and keeps that axis.
    return {vec3<T>(matrix.Origin()), TransformVector(patch.UAxis(), matrix), TransformVector(patch.VAxis(), matrix)};
}

} // namespace

template <class T>
SBox3 PlaneNode<T>::WorldBox() {
    // A fixed box, independent of model and cut, reaching the same extent from the origin both
    // ways along each axis.
    const vec3d reach = vec3d(1, 1, 1) * UnboundedLine<T>::kBoxExtent;
    return {-reach, reach};
}

template <class T>
void PlaneNode<T>::ClippingPlanes(XPlaneSet<float>* planes) {
    this->ARenderNode::ClippingPlanes(planes);

    // Or the items would not learn of them until the next cut.
    this->ClearFlags(NodeFlags::EffectRealized);
}

template <class T>
int PlaneNode<T>::VertexCountOfLOD(int lod) const {
    const auto* plane = this->template ModelAs<XPlane<T>>();
    // The counts are not scaled by the level, unlike those of SampledSurfaceNode.
    return this->RealizedOr(plane ? this->GridSize(plane->SamplingCountU(), plane->SamplingCountV()) : 0, lod);
}

template <class T>
void PlaneNode<T>::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    auto* plane = this->template ModelAs<XPlane<T>>();
    if (!plane) return this->DropBaseData();

    const SBox3 view = FrustumBox(context);
    // Without a usable view, the cut and whatever was realized before stay as they are.
    if (view.IsEmpty()) return;

    // Nodes that share the model may be visited at once: they sample its cut together, and one alone moves it.
    std::shared_lock reading(plane->CutMutex());
    std::unique_lock<Threads::ReadWriteMutex> writing;
    if (!Covers(*plane, view)) {
        // The shared lock must go first: a thread that still held it would wait for itself when
        // asking for the exclusive one.
        reading.unlock();
        writing = std::unique_lock(plane->CutMutex());
        // Tested again, because another thread may have moved the cut between the two locks.
        if (!Covers(*plane, view)) plane->SetWorldBox(view);
    }

    // Each node remembers the cut it drew last, so it also notices when another node has moved the
    // shared one.
    if (mDrawnCut != plane->GetWorldBox()) this->ClearFlags(NodeFlags::GeometryRealized);
    mDrawnCut = plane->GetWorldBox();

    // Flags alone are not enough, as the cache container may hold no objects. One of the two locks
    // is still held here, so the cut cannot move while it is sampled.
    if (!this->HasAll(NodeFlags::Realized) || !this->GetBaseCacheContainer(state).HoldsObjects())
        this->ASurfaceNode<T>::RealizeNode(context, state, extra);
}

template <class T>
ESelectResult PlaneNode<T>::SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                       IIntersectionList* hits) {
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T>
ESelectResult PlaneNode<T>::PointRegionTest(const PointRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<XPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    const std::optional<ExactPickRay> local = pick.LocalRay(region);
    // Without a ray the answer is Miss, unlike the NotHandled for a missing model.
    if (!local) return ESelectResult::Miss;

    const Ray<float> ray(vec3f(local->origin), vec3f(local->direction));
    float t = 0;
    // A crossing at the ray's origin or behind it does not count.
    const bool isAhead = ray.Intersect(Plane<T>(model->Equation().normal, 0).Normalized(), t) && t > 0;
    return isAhead ? pick.HitIfInDepth(ray.PointAt(t)) : ESelectResult::Miss;
}

template <class T>
ESelectResult PlaneNode<T>::SphereRegionTest(const SphereRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<XPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    const Sphere<T> sphere({}, region.WorldRadius());
    // An unbounded plane cannot lie inside a sphere, so that mode never hits. The sphere stands at
    // the origin because the matrix leads to the region's centre.
    return pick.HitIf(pick.Selection().mMode != ESelectionMode::Inside &&
                      sphere.Intersect(Carried(*model, pick.ToCenterOf(region))));
}

template <class T>
ESelectResult PlaneNode<T>::CubeRegionTest(const CubeRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<XPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    // Wrapped as an XPlane again to use its tests against a box and a cylinder.
    const XPlane<T> plane(Carried(*model, pick.ToRegion(region)));
    return pick.HitIf(pick.Selection().mMode == ESelectionMode::Crossing && plane.Intersect(BoxOfRegion(region)));
}

template <class T>
ESelectResult PlaneNode<T>::CylinderRegionTest(const CylinderRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<XPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    const XPlane<T> plane(Carried(*model, pick.ToRegion(region)));
    return pick.HitIf(pick.Selection().mMode == ESelectionMode::Crossing &&
                      plane.Intersect(region.Diameter() / 2, region.Height()));
}

template <class T>
ESelectResult BoundedPlaneNode<T>::SelectTest(ADrawContext& context, const SelectionContext& selection,
                                              TraversalState& state, IIntersectionList* hits) {
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T>
ESelectResult BoundedPlaneNode<T>::PointRegionTest(const PointRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<BoundedPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    const std::optional<ExactPickRay> local = pick.LocalRay(region);
    if (!local) return ESelectResult::Miss;

    // The identity keeps the patch in the node's frame, and Carried still puts its corner at the
    // origin.
    const BoundedPlane<T> patch = Carried(*model, mat4d());
    const auto [ray, skipped] = RayInPrecision<T>(*local, patch.BoundingBox());
    T t = 0;
    // The ray may start further along than the original, so t alone can be negative for a point
    // ahead: with t at -2 and 10 skipped, the hit lies 8 from the true origin.
    const bool isAhead = patch.Intersect(ray, t) && t + skipped > 0;
    // Here t goes in without the skipped part, because it is measured on the shifted ray.
    return isAhead ? pick.HitIfInDepth(vec3f(ray.PointAt(t))) : ESelectResult::Miss;
}

template <class T>
ESelectResult BoundedPlaneNode<T>::SphereRegionTest(const SphereRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<BoundedPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    // The patch is bounded and can lie wholly inside a region, so the selection mode is left to
    // PickInVolume.
    return PickInVolume(Carried(*model, pick.ToCenterOf(region)), pick, Sphere<T>({}, region.WorldRadius()));
}

template <class T>
ESelectResult BoundedPlaneNode<T>::CubeRegionTest(const CubeRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<BoundedPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    return PickInVolume(Carried(*model, pick.ToRegion(region)), pick, BoxOfRegion(region));
}

template <class T>
ESelectResult BoundedPlaneNode<T>::CylinderRegionTest(const CylinderRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<BoundedPlane<T>>();
    if (!model) return ESelectResult::NotHandled;

    return PickInVolume(Carried(*model, pick.ToRegion(region)), pick, T(region.Diameter() / 2), T(region.Height()));
}

template class PlaneNode<float>;
template class PlaneNode<double>;
template class BoundedPlaneNode<float>;
template class BoundedPlaneNode<double>;

} // namespace QEL::Graphics
