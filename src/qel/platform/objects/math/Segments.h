#pragma once

#include <qel/platform/objects/math/Vector.h>

namespace QEL {

/// The point between a and b that is nearest to p; a itself when the two coincide.
template <AnyVector V>
constexpr V ClosestPointOnSegment(const V& a, const V& b, const V& p) {
    const auto along = Dot(p - a, b - a);
    const auto whole = LengthSquared(b - a);
    return along <= 0 ? a : along >= whole ? b : Lerp(a, b, along / whole);
}

} // namespace QEL
