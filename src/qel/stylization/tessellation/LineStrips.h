#pragma once

#include <qel/platform/devices/meshes/SimpleMesh.h>

#include <span>

namespace QEL::Graphics {

/// A line strip through the points, with positions only; null for fewer than two. `closed` repeats the first point at
/// the end, unless there are just two.
template <class T>
AutoPtr<Devices::SimpleMesh> LineStripOf(std::span<const vec3<T>> points, bool closed = false);

} // namespace QEL::Graphics
