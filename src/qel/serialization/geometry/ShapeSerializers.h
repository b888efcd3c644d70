#pragma once

// The frame of the serializers of geometric models, and of the nodes that draw them. A family of shapes adds only an
// overload of `TransferShape`, which serves both.

#include <qel/nodes/primitive/APrimitiveNode.h>
#include <qel/platform/objects/models/ParamInterval.h>
#include <qel/serialization/scene/NodeSerializers.h>
#include <qel/serialization/scene/XPlaneSetSerializer.h>

namespace QEL::Serialization {

class SerializerFactory;

/// Where the values of a shape lie. The two forms differ in a few names, orders and checks, on which files rely.
enum class EShapeHome { Node, OwnContainer };

/// Null, and a failed record, unless the node has a model of that class.
template <class Model>
Model* RequireModel(APrimitiveNode& node, Record& record) {
    Model* model = node.ModelAs<Model>();
    if (!model) record.Fail("a node lacks the model of its class");
    return model;
}

/// Whether a curve is filled. It follows the shape, which decides whether the curve can be; files of earlier forms
/// lack it, and their curves are not filled.
template <class Model>
void TransferFill(Model& model, Record& record) {
    if constexpr (requires { model.Fillable(true); })
        if (record.Since(3))
            if (const auto fill = record.Field("Fillable", model.Fillable())) model.Fillable(*fill);
}

/// A model that is stored as an object of its own.
template <class Model, class Base>
class ShapeSerializer : public SerializerOf<ShapeSerializer<Model, Base>, Model, Base> {
public:
    void Fields(Model& model, Record& record) {
        TransferShape(model, record, EShapeHome::OwnContainer);
        TransferFill(model, record);
    }
};

/// A node whose model is stored within it. The stored matrix holds the model's origin already, so the model is filled
/// in place: handing the node another one would move it.
template <class Node, class Model, class Base>
class ShapeNodeSerializer : public SerializerOf<ShapeNodeSerializer<Node, Model, Base>, Node, Base> {
public:
    void Fields(Node& node, Record& record) {
        if (Model* model = RequireModel<Model>(node, record)) {
            TransferShape(*model, record, EShapeHome::Node);
            TransferFill(*model, record);
        }
        if (record.IsReading()) node.ClearFlags(NodeFlags::WorldBoxValid);

        // A node that is no surface draws with its effect too, which the surface part stores for the others.
        if constexpr (std::is_same_v<Base, RenderNodeSerializer>)
            if (record.Since(2))
                if (const auto effect = record.Link("EffectInstance", node.EffectInst())) node.EffectInst(effect.Get());
    }

protected:
    /// Only a node that is made with its model gets all the flags of its class.
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override { return Make<Node>(Make<Model>()); }
};

/// Start and end; the limits are the model's own.
template <class T>
void TransferInterval(std::string_view name, ParamInterval<T>& interval, Record& record) {
    if (const auto ends = record.Field(name, std::array{interval.start, interval.end}))
        interval.Set(ends->front(), ends->back());
}

/// `Record::Field` for a radius or a height, which is read as 0 when it is absent.
template <class T>
std::optional<T> SizeField(std::string_view name, T current, Record& record, bool absolute = true) {
    const T size = record.Exchange(name, current);
    return record.IsReading() ? std::optional(absolute ? std::abs(size) : size) : std::nullopt;
}

/// `Record::Field` for a direction, which is read at unit length, and not at all when it points nowhere. It is scaled
/// by the reciprocal of its length, which stored directions have always been, to the last bit, unless it is of unit
/// length already (`IsUnitUpToRounding`).
template <class T>
std::optional<vec3<T>> DirectionField(std::string_view name, const vec3<T>& current, Record& record) {
    const auto stored = record.Field(name, current);
    if (!stored) return std::nullopt;

    const vec3<T>& v = *stored;
    const T scale = T(1) / std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
    if (IsUnitUpToRounding(scale)) return v;
    const vec3<T> unit(v.x * scale, v.y * scale, v.z * scale);
    return IsFinite(unit) && unit != vec3<T>() ? std::optional(unit) : std::nullopt;
}

/// The normal of a circle or a disk counts only when it is longer than this along some axis.
inline constexpr float kNegligibleNormal = 1e-6f;

} // namespace QEL::Serialization
