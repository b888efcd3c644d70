#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/models/EPrimitiveType.h>
#include <qel/platform/objects/models/EVertexFormat.h>

#include <vector>

namespace QEL::Objects {

class APrimitiveContext;
class IIndexBufferBuilder;
class IVertexBufferBuilder;

using ListOfInts = std::vector<int>;
template <class T>
using ListOfPoints3D = std::vector<vec3<T>>;

enum class EPrecision { Float = 0, Double = 1 };
template <class T>
inline constexpr EPrecision kPrecisionOf = sizeof(T) == sizeof(float) ? EPrecision::Float : EPrecision::Double;

/// Where a model lies with respect to a solid region.
enum class EContainment { Outside = 0, Crossing = 1, Inside = 3 };

/// A geometric model: an exact shape that can sample itself into vertices at any level of detail.
///
/// Samples are stored in single precision relative to the model's geometry offset, so that a small shape far from the
/// origin keeps its form. A sharable model is an affine image of a unit form, whose buffers serve all its kind.
/// A degenerate model (no size, no axis, values that are not finite) has no samples and an empty box.
///
/// Setters signal nothing. Any number of threads may read one model.
class APrimitive : public Identified<APrimitive, ARefCounted, "APrimitive"> {
public:
    /// In model coordinates.
    virtual SBox3 BoundingBox() const = 0;
    /// A point of or near the shape, in model coordinates.
    virtual vec3d GeometryOffset() const = 0;
    virtual EPrecision GetPrecision() const = 0;

    /// The channels that SamplePoints writes.
    virtual EVertexFormat SupportedChannels() const { return EVertexFormat::Position; }
    virtual EPrimitiveType PrimitiveType(const APrimitiveContext& context) const = 0;

    /// The sampling counts at the context's level of detail.
    virtual ListOfInts ActiveSamplingCount(const APrimitiveContext& context) const = 0;

    /// Appends the model, sampled with those counts, relative to the context's origin. False, with nothing appended,
    /// when there is nothing to draw.
    virtual bool SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                              const APrimitiveContext& context) const = 0;

    virtual bool IsSharable() const { return false; }
    /// The unit form, with this model's sampling counts; null when not sharable.
    virtual AutoPtr<APrimitive> SharedPrimitive() const { return nullptr; }
    /// Of a sharable model: carries the unit form onto this model, less its geometry offset.
    virtual mat4d ModelMatrix() const { return {}; }
    /// Sharable models have the same name exactly when they have the same unit form. Others go by their class.
    virtual const UString* Name() const { return ClassName(); }

    /// The matrix of a render item that draws `shared`; the identity when it draws this model's own samples (null).
    void RealizeModelMatrix(mat4f& matrix, const APrimitive* shared) const {
        matrix = shared ? mat4f(ModelMatrix()) : mat4f();
    }
};

} // namespace QEL::Objects
