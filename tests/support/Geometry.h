#pragma once

#include <qel/platform/objects/math/Matrix.h>

#include <gtest/gtest.h>

#include <ostream>
#include <random>

namespace QEL {

template <AnyVector V>
void PrintTo(const V& v, std::ostream* out) {
    for (int i = 0; i < V::kSize; ++i)
        *out << (i == 0 ? "(" : ", ") << testing::PrintToString(v[i]);
    *out << ")";
}

} // namespace QEL

namespace QEL::Testing {

/// `EXPECT_TRUE(Near(actual, {1, 2, 3}))`: no component differs by more than the tolerance.
template <AnyVector V>
testing::AssertionResult Near(const V& actual, const std::type_identity_t<V>& expected, double tolerance = 1e-5) {
    if (IsNear(actual, expected, typename V::Scalar(tolerance))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << testing::PrintToString(actual) << " is not within " << tolerance << " of "
                                       << testing::PrintToString(expected);
}

template <class T>
testing::AssertionResult Near(const mat4<T>& actual, const std::type_identity_t<mat4<T>>& expected,
                              double tolerance = 1e-5) {
    for (int row = 0; row < 4; ++row)
        if (auto result = Near(actual.Row(row), expected.Row(row), tolerance); !result)
            return result << " in row " << row;
    return testing::AssertionSuccess();
}

/// Random numbers, points and placements that are the same in every run.
class RandomGeometry {
public:
    explicit RandomGeometry(unsigned seed = 1) : mEngine(seed) {}

    double Between(double low, double high) { return std::uniform_real_distribution(low, high)(mEngine); }

    /// Within `extent` of the origin on every axis.
    vec3d Point(double extent) {
        return {Between(-extent, extent), Between(-extent, extent), Between(-extent, extent)};
    }
    vec3d Direction() { return Normalized(Point(1)); }

    /// A rotation, then a translation within `extent`.
    mat4d Placement(double extent) {
        const vec3d axis = Direction();
        mat4d placement = mat4d::Rotation(axis, Between(0, kTwoPi<double>));
        placement.Origin(Point(extent));
        return placement;
    }

private:
    std::mt19937 mEngine;
};

} // namespace QEL::Testing
