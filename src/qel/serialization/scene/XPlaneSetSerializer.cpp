/*
 * Writes or reads a plane set with the same code: a count, then one child record per plane.
 */
#include <qel/serialization/scene/XPlaneSetSerializer.h>

namespace QEL::Serialization {

template <class T>
void XPlaneSetSerializer<T>::Fields(XPlaneSet<T>& planes, Record& record) {
    const int count = record.Count("PlaneCount", planes.Count());
    // The failure also ends the loop below before its first round, so no plane is added.
    if (count > XPlaneSet<T>::kMaxPlanes) record.Fail("a set has too many planes");

    for (int i = 0; i < count && record.IsOk(); ++i) {
        // Plane `i` must exist before its present values are handed to `Field` below.
        if (record.IsReading()) planes.Add({});

        Record plane = record.Child(IndexedName("P::", i));
        if (const auto enabled = plane.Field("Enable", planes.IsEnabled(i))) planes.Enable(i, *enabled);
        // A stored (0, 0, 2, 4) is set as (0, 0, 1, 2).
        if (const auto equation = plane.Field("Plane", planes[i].Coefficients()))
            if (const auto unit = UnitPlane(*equation)) planes.Set(i, *unit);
    }
}

template class XPlaneSetSerializer<float>;
template class XPlaneSetSerializer<double>;

} // namespace QEL::Serialization
