#include <qel/serialization/geometry/ArrowHeadSerializers.h>

#include <qel/platform/devices/buffers/VertexFormat.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/serialization/SerializerFactory.h>

namespace QEL::Serialization {

template <class T>
void ArrowHead2DNodeSerializer<T>::Fields(ArrowHead2DNode<T>& node, Record& record) {
    ArrowHead2D<T>* const model = node.Model();
    // Absent, it keeps the default of a new node, which has a model.
    const bool hasModel = record.Exchange("HasModel", model != nullptr, true);
    if (model && hasModel) {
        if (const auto position = record.Field("Position", model->Position())) model->Position(*position);
        if (const auto direction = record.Field("Direction", model->Direction())) model->Direction(*direction);
        if (const auto length = record.Field("Length", model->Length())) model->Length(*length);
        if (const auto width = record.Field("Width", model->Width())) model->Width(*width);
        if (const auto filled = record.Field("Filled", model->Filled())) model->Filled(*filled);
    } else if (record.IsReading()) {
        // The stored matrix is that of a node at the origin, as a new node's model is.
        node.Model(nullptr);
    }
    if (record.IsReading()) node.ClearFlags(NodeFlags::WorldBoxValid | NodeFlags::GeometryRealized);

    if (const auto effect = record.Link("EffectInstance", node.EffectInst())) node.EffectInst(effect.Get());
    if (const auto format = record.Link("VertexFormat", node.VertexFormat())) node.VertexFormat(format.Get());
}

void AddArrowHeadSerializers(SerializerFactory& factory) {
    factory.Add<ArrowHead2DNodeSerializer<float>, ArrowHead2DNodeSerializer<double>>();
}

template class ArrowHead2DNodeSerializer<float>;
template class ArrowHead2DNodeSerializer<double>;

} // namespace QEL::Serialization
