/*
 * Saves and loads instances of effects as the effect's name plus the instance's parameter values.
 * Writing happens in Fields. Loading starts in NewResourceInstance, which reads the name, gets the
 * effect through the virtual EffectNamed and has it make the instance; only then can Fields fill
 * in the values. For fragment effects, EffectNamed falls back on building the effect from its
 * stored stage fragments.
 */
#include <qel/serialization/fragments/EffectInstanceSerializers.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/parameters/ParameterValuesSerializer.h>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kName = "Name";

struct Stages {
    AutoPtr<AFragment> pixel;
    AutoPtr<AFragment> vertex;
    AutoPtr<AFragment> geom;
    AutoPtr<AFragment> normal;
    AutoPtr<AFragment> gloss;

    static Stages Of(const AFragmentEffect* effect) {
        if (!effect) return {};
        // Filled by position, so the order must match the members above.
        return {effect->PixelFragment(), effect->VertexFragment(), effect->GeomFragment(), effect->NormalFragment(),
                effect->GlossFragment()};
    }

    /// Writes these, or answers the stored ones.
    Stages Link(Record& record) const {
        // A braced list is evaluated from left to right, so the links pass through the record in
        // this fixed order, which a positional record depends on.
        return {record.Link("Pixel", pixel.Get()), record.Link("Vertex", vertex.Get()), record.Link("Geom", geom.Get()),
                record.Link("Normal", normal.Get()), record.Link("Gloss", gloss.Get())};
    }
};

} // namespace

void EffectInstanceSerializer::Fields(EffectInstance& instance, Record& record) {
    const ARenderEffect& effect = *instance.Effect();
    // A reader has taken the name in NewResourceInstance already, since without the effect there
    // was no instance to fill.
    if (record.IsWriting()) {
        if (!effect.Name()) record.Fail("an effect has no name");
        record.Field(kName, effect.Name());
    }
    if (record.IsOk()) ParameterValuesSerializer::Transfer(instance.Values(), *effect.Parameters(), record);

    // The instance's own name, where the host gave it one.
    if (!record.Since(2)) return;
    const UString* own = instance.Name() != effect.Name() ? instance.Name() : nullptr;
    // A keyed store leaves out a name that is the effect's own pointer; a positional one must pass
    // the null as well, or the values after it would shift.
    if (record.IsReading() || record.IsPositional() || own) record.Value("InstanceName", own);
    if (record.IsReading() && own && !own->View().empty()) instance.Name(own);
}

AutoPtr<ARefCounted> EffectInstanceSerializer::NewResourceInstance(Record& record) {
    const UString* name = nullptr;
    if (!record.Value(kName, name)) return nullptr;

    const ADrawContext* context = record.Driver().DrawContext();
    AVirtualDevice* device = context ? context->VirtualDevice() : nullptr;
    const AutoPtr<ARenderEffect> effect = device ? EffectNamed(name, *device, record) : nullptr;
    if (effect) return effect->NewInstance();

    record.Fail(device ? "the device has no effect " + ToUTF8(name) : "there is no device for an effect");
    return nullptr;
}

AutoPtr<ARenderEffect> EffectInstanceSerializer::EffectNamed(const UString* name, AVirtualDevice& device, Record&) {
    return device.Effects().Acquire(name);
}

void FragmentEffectInstanceSerializer::Fields(AFragmentEffectInstance& instance, Record& record) {
    // The links of an archive are empty, but must be passed.
    if (record.IsWriting() || record.IsPositional())
        Stages::Of(InterfaceCast<AFragmentEffect>(instance.Effect())).Link(record);
}

AutoPtr<ARenderEffect> FragmentEffectInstanceSerializer::EffectNamed(const UString* name, AVirtualDevice& device,
                                                                     Record& record) {
    if (const auto known = InterfaceCast<AFragmentEffect>(device.Effects().Acquire(name))) return known;

    // A positional record passes its links later, in Fields, so none may be taken here.
    const Stages stages = record.IsPositional() ? Stages() : Stages().Link(record);
    if (!record.IsOk()) return nullptr;

    const auto effect = Make<AFragmentEffect>(device);
    effect->Name(name);
    // Stages holds the normal fragment fourth, but Initialize takes it second.
    if (!effect->Initialize(stages.pixel.Get(), stages.normal.Get(), stages.vertex.Get(), stages.geom.Get(),
                            stages.gloss.Get()))
        return nullptr;

    // Added only once initialized, so the next instance of that name gets a finished effect from
    // the Acquire above.
    device.Effects().Add(effect.Get());
    return effect;
}

} // namespace QEL::Serialization
