/*
 * Tests points, boxes and lines against a small set of half-spaces. Set stores with each plane the
 * box corner farthest inside it, so Excludes needs one distance per plane, and Contains reuses
 * that test with a box shrunk to a point. Disabled planes keep their slot but are skipped.
 */
#include <qel/platform/objects/math/XPlaneSet.h>

#include <qel/platform/objects/math/SBox3.h>

#include <algorithm>

namespace QEL::Objects {

template <class T>
XPlaneSet<T>::XPlaneSet(std::span<const Plane<T>> planes) {
    for (const Plane<T>& plane : planes)
        Add(plane);
}

template <class T>
bool XPlaneSet<T>::Add(const Plane<T>& plane, bool enabled) {
    if (mCount == kMaxPlanes) return false;

    Set(mCount, plane);
    // Writes the flag even when it is true, since Clear resets only the count and leaves old flags
    // behind.
    Enable(mCount++, enabled);
    return true;
}

template <class T>
void XPlaneSet<T>::Set(int index, const Plane<T>& plane) {
    mPlanes[index] = plane;
    mFarthestCorners[index] = std::uint8_t(plane.FarthestCorner());
}

template <class T>
int XPlaneSet<T>::EnabledCount() const {
    return int(std::count(mEnabled.begin(), mEnabled.begin() + mCount, true));
}

template <class T>
bool XPlaneSet<T>::Contains(const vec3<T>& point) const {
    return !Excludes({vec3d(point), vec3d(point)});
}

template <class T>
bool XPlaneSet<T>::Excludes(const SBox3& box) const {
    // If even the farthest corner is outside, the whole box is.
    for (int i = 0; i < mCount; ++i)
        if (mEnabled[i] && mPlanes[i].Distance(vec3<T>(box[mFarthestCorners[i]])) < 0) return true;
    return box.IsEmpty();
}

template <class T>
bool XPlaneSet<T>::ClipLine(const vec3d& origin, const vec3d& direction, double& t0, double& t1) const {
    if (!IsFinite(origin) || !IsFinite(direction)) return false;

    for (int i = 0; i < mCount; ++i) {
        if (!mEnabled[i]) continue;

        const Plane<double> plane(mPlanes[i]);
        const double distance = plane.Distance(origin);
        // Distance -2 at rate 4 enters at t = 0.5; distance 3 at rate -2 leaves at t = 1.5.
        const double rate = Dot(plane.normal, direction);
        if (rate > 0)
            t0 = std::max(t0, -distance / rate);
        else if (rate < 0)
            t1 = std::min(t1, -distance / rate);
        else if (distance < 0)
            return false;
    }
    return t0 <= t1;
}

template class XPlaneSet<float>;
template class XPlaneSet<double>;

} // namespace QEL::Objects
