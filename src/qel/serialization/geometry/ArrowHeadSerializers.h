#pragma once

// Arrow heads and their nodes.

#include <qel/nodes/arrows/ArrowHead2DNode.h>
#include <qel/serialization/scene/NodeSerializers.h>

namespace QEL::Serialization {

class SerializerFactory;

/// The model's values within the node, then the node's effect and vertex format. The stored matrix holds the tip
/// already, so the model is filled in place. A node without a model is stored so, and loads without one.
template <class T>
class ArrowHead2DNodeSerializer
    : public SerializerOf<ArrowHead2DNodeSerializer<T>, ArrowHead2DNode<T>, RenderNodeSerializer> {
public:
    void Fields(ArrowHead2DNode<T>& node, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override {
        return Make<ArrowHead2DNode<T>>(Make<ArrowHead2D<T>>());
    }
};

/// In both precisions.
void AddArrowHeadSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
