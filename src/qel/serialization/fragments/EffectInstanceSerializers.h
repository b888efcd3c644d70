#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/shading/AFragmentEffect.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// The effect's name and the instance's values. An effect without a name cannot be saved. Loading needs a driver with a
/// draw context, whose device must know the effect: a stock effect, or one that the host has loaded.
class EffectInstanceSerializer : public SerializerOf<EffectInstanceSerializer, EffectInstance> {
public:
    std::string_view GetSchemaPath() const override { return "qel.effect.instance"; }
    std::string_view GetDataStoreID() const override { return "effectinstance"; }
    void Fields(EffectInstance& instance, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;

    /// Null when it cannot be had.
    virtual AutoPtr<ARenderEffect> EffectNamed(const UString* name, AVirtualDevice& device, Record& record);
};

/// Also stores the fragments of the five stages, from which an effect that the device does not know is generated again
/// and added to its cache. An archive cannot hold fragments.
class FragmentEffectInstanceSerializer
    : public SerializerOf<FragmentEffectInstanceSerializer, AFragmentEffectInstance, EffectInstanceSerializer> {
public:
    void Fields(AFragmentEffectInstance& instance, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override {
        // The effect's way of making one, not that of the class of the instance.
        return EffectInstanceSerializer::NewResourceInstance(record); // NOLINT(bugprone-parent-virtual-call)
    }
    AutoPtr<ARenderEffect> EffectNamed(const UString* name, AVirtualDevice& device, Record& record) override;
};

} // namespace QEL::Serialization
