#pragma once

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/serialization/fragments/FragmentSerializer.h>

namespace QEL::Serialization {

/// Also stores each member as a fragment of its own, or the class factory's prototype of that name in its place, and
/// loads them before the graph's XML asks the factory for them. A member of a class without serializer is left out: the
/// loading process must have its prototype.
class FragmentGraphSerializer : public SerializerOf<FragmentGraphSerializer, FragmentGraph, FragmentSerializer> {
public:
    void Fields(FragmentGraph& graph, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
    AutoPtr<AFragment> NewFragment() const override { return Make<FragmentGraph>(); }
};

} // namespace QEL::Serialization
