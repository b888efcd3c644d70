/*
 * Holds the options that steer saving and loading, and runs the host's callbacks around an
 * object's fields. A driver's trait cache creates a trait on first request by cloning a prototype
 * from the process-wide factory, and then keeps returning that same trait. Settings made on it
 * therefore stay within that cache.
 */
#include <qel/serialization/SerializerTrait.h>

#include <qel/platform/devices/parameters/AParameter.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Serialization {

namespace {

std::mutex gFactoryMutex;
std::unique_ptr<SerializerTraitFactory> gFactory;

} // namespace

bool SerializerTrait::SetFlags(unsigned mask, bool on) {
    // The qualifier is needed, because the member of the same name hides the function in Objects.
    Objects::SetFlags(mFlags, mask, on);
    return true;
}

void CallbackTrait::CallBefore(Serializer& serializer, SerializationContext& context) const {
    if (!mCallback) return;

    // The callback may load or save objects of its own, which moves the current container. Only
    // the context's fields are put back; what was written to containers or streams stays.
    const SerializationContextStack restore(context);
    if (context.mDriver->IsReading())
        mCallback->BeforeDeSerialize(&serializer, context);
    else
        mCallback->BeforeSerialize(&serializer, context);
}

void CallbackTrait::CallAfter(Serializer& serializer, SerializationContext& context) const {
    if (!mCallback) return;

    const SerializationContextStack restore(context);
    if (context.mDriver->IsReading())
        mCallback->AfterDeSerialize(&serializer, context);
    else
        mCallback->AfterSerialize(&serializer, context);
}

const UString* RenderNodeTrait::Key() {
    return ARenderNode::InterfaceID();
}

const UString* WorldTrait::Key() {
    return IWorld::InterfaceID();
}

const UString* ParameterTrait::Key() {
    return AParameter::InterfaceID();
}

SerializerTrait* SerializerTraitCache::Find(const UString* id) const {
    const auto found = mTraits.find(id);
    return found == mTraits.end() ? nullptr : found->second.Get();
}

SerializerTrait* SerializerTraitCache::Acquire(const UString* id) {
    if (SerializerTrait* trait = Find(id)) return trait;

    // The map shares ownership of the clone, so the raw pointer returned stays valid after this
    // local is gone. An unknown id adds no entry, and the factory is asked again next time.
    const AutoPtr<SerializerTrait> trait = SerializerTraitFactory::Instance().Create(id);
    if (trait) Add(id, trait);
    return trait.Get();
}

bool SerializerTraitCache::Add(const UString* id, AutoPtr<SerializerTrait> trait) {
    // Lets go of the trait held under that id before, so pointers obtained from Find or Acquire
    // may dangle afterwards.
    mTraits[id] = std::move(trait);
    return true;
}

SerializerTraitFactory::SerializerTraitFactory() {
    const AutoPtr<SerializerTrait> traits[] = {Make<RenderNodeTrait>(), Make<WorldTrait>(),
                                               Make<FragmentInstanceTrait>(), Make<ParameterTrait>()};
    for (const AutoPtr<SerializerTrait>& trait : traits)
        Add(trait->ResourceInterfaceID(), trait);
}

SerializerTraitFactory& SerializerTraitFactory::Instance() {
    const std::lock_guard lock(gFactoryMutex);
    if (!gFactory) gFactory.reset(new SerializerTraitFactory);
    return *gFactory;
}

void SerializerTraitFactory::Destroy() {
    const std::lock_guard lock(gFactoryMutex);
    // Clones already handed out are separate objects and live on; the next call to Instance builds
    // new prototypes.
    gFactory.reset();
}

AutoPtr<SerializerTrait> SerializerTraitFactory::Create(const UString* id) const {
    // Find and not Acquire, which would turn to this factory again for an unknown id.
    const SerializerTrait* prototype = mPrototypes.Find(id);
    return prototype ? prototype->Clone() : nullptr;
}

} // namespace QEL::Serialization
