/*
 * Supplies models made of dots. A shared frame derives the count, box, offset and samples from one
 * span of positions, and the two kinds differ in what backs that span: a single stored vector or a
 * list. The span is asked for again on each call, so a changed position shows at once.
 */
#pragma once

#include <qel/platform/objects/math/BoxOf.h>
#include <qel/platform/objects/models/APrimitive.h>

#include <span>

namespace QEL::Objects {

/// The frame of models that are drawn as dots, the same at every level of detail. The geometry offset is the first
/// point; points that are not finite are left out.
template <class T>
class PointSet : public APrimitive {
public:
    virtual std::span<const vec3<T>> Positions() const = 0;
    int PointCount() const { return int(Positions().size()); }

    SBox3 BoundingBox() const override { return BoxOf<T>(Positions()); }
    // front() on an empty span is undefined, hence the test.
    vec3d GeometryOffset() const override { return Positions().empty() ? vec3d() : vec3d(Positions().front()); }
    EPrecision GetPrecision() const override { return kPrecisionOf<T>; }
    EPrimitiveType PrimitiveType(const APrimitiveContext&) const override { return EPrimitiveType::PointList; }
    // Counts points that are not finite as well, so SamplePoints may add fewer vertices than this.
    ListOfInts ActiveSamplingCount(const APrimitiveContext&) const override { return {PointCount()}; }
    bool SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                      const APrimitiveContext& context) const override;
};

template <class T>
class Point final : public Prototype<Point<T>, PointSet<T>, ByPrecision<T>("Point<float>", "Point<double>")> {
public:
    explicit Point(const vec3<T>& position = {}) : mPosition(position) {}

    const vec3<T>& Position() const { return mPosition; }
    void Position(const vec3<T>& position) { mPosition = position; }

    // Views the member itself, so the span is only good while this object lives.
    std::span<const vec3<T>> Positions() const override { return {&mPosition, 1}; }

private:
    vec3<T> mPosition;
};

template <class T>
class PointArray final
    : public Prototype<PointArray<T>, PointSet<T>, ByPrecision<T>("PointArray<float>", "PointArray<double>")> {
public:
    explicit PointArray(ListOfPoints3D<T> points = {}) : mPoints(std::move(points)) {}

    // Spans taken from Positions() must not be used after points are added or removed here.
    ListOfPoints3D<T>& Points() { return mPoints; }
    std::span<const vec3<T>> Positions() const override { return mPoints; }

private:
    ListOfPoints3D<T> mPoints;
};

} // namespace QEL::Objects
