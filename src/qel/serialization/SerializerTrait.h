#pragma once

// Traits are the options with which a host steers saving and loading:
//
//     manager.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(&callback);

#include <qel/serialization/SerializationContext.h>

#include <unordered_map>

namespace QEL::Serialization {

/// A clone is a new trait with default settings.
class SerializerTrait : public Identified<SerializerTrait, ARefCounted, "SerializerTrait"> {
public:
    /// The id of the class whose objects the trait serves, under which it is kept.
    virtual const UString* ResourceInterfaceID() const = 0;

    /// Always true.
    bool SetFlags(unsigned mask, bool on);
    bool IsValidFlag(unsigned mask) const { return (mFlags & mask) == mask; }
    unsigned GetFlags() const { return mFlags; }

private:
    unsigned mFlags = 0;
};

/// `Derived` names its key in a static `Key()`.
template <class Derived, ClassId Id, class Base = SerializerTrait>
class TraitPrototype : public Identified<Derived, Base, Id> {
public:
    const UString* ResourceInterfaceID() const override { return Derived::Key(); }
    AutoPtr<ARefCounted> CloneObject() const override { return Make<Derived>(); }
};

/// Lets a host store data of its own with a node or a world, whose container is the context's current one. The calls
/// come once for each object.
class SerializerCallBack {
public:
    virtual void BeforeSerialize(Serializer* serializer, SerializationContext& context) = 0;
    virtual void AfterSerialize(Serializer* serializer, SerializationContext& context) = 0;
    virtual void BeforeDeSerialize(Serializer* serializer, SerializationContext& context) = 0;
    virtual void AfterDeSerialize(Serializer* serializer, SerializationContext& context) = 0;

protected:
    ~SerializerCallBack() = default;
};

class CallbackTrait : public SerializerTrait {
public:
    /// Not owned; null removes it.
    void SetCallback(SerializerCallBack* callback) { mCallback = callback; }
    SerializerCallBack* GetCallback() const { return mCallback; }

    /// Both call the function that suits the driver's operation, if there is a callback.
    void CallBefore(Serializer& serializer, SerializationContext& context) const;
    void CallAfter(Serializer& serializer, SerializationContext& context) const;

private:
    SerializerCallBack* mCallback = nullptr;
};

/// Its callback is called around the fields that all render nodes share.
class RenderNodeTrait : public TraitPrototype<RenderNodeTrait, "RenderNodeTrait", CallbackTrait> {
public:
    static const UString* Key();
};

/// What is saved of a world.
enum class ESerializationMode : std::int32_t { Nodes = 1, RenderItems = 2 };
QEL_FLAGS(ESerializationMode);

class WorldTrait : public TraitPrototype<WorldTrait, "WorldTrait", CallbackTrait> {
public:
    static const UString* Key();

    ESerializationMode PublishMode() const { return mMode; }
    void PublishMode(ESerializationMode mode) { mMode = mode; }

private:
    ESerializationMode mMode = ESerializationMode::Nodes;
};

/// Without its flags a parameter that holds a world is saved and loaded without it. An archive that was saved with
/// the one must be loaded with the other.
class ParameterTrait : public TraitPrototype<ParameterTrait, "ParameterTrait"> {
public:
    static constexpr unsigned kWriteWorlds = 0x1;
    static constexpr unsigned kReadWorlds = 0x2;

    static const UString* Key();
};

/// Its flags let the inputs of a fragment instance include worlds.
class FragmentInstanceTrait : public TraitPrototype<FragmentInstanceTrait, "FragmentInstanceTrait"> {
public:
    static const UString* Key() { return "FragmentInstance"_id; }
};

/// The traits in force for a driver. It may serve several drivers in turn, never two at once.
class SerializerTraitCache : public ARefCounted {
public:
    SerializerTrait* Find(const UString* id) const;
    /// Makes the trait if need be; null for an id that the trait factory does not know.
    SerializerTrait* Acquire(const UString* id);
    /// Null only when the host has put a trait of another class in its place.
    template <class Trait>
    Trait* Acquire() {
        return InterfaceCast<Trait>(Acquire(Trait::Key()));
    }

    /// Replaces any trait of that id. Always true.
    bool Add(const UString* id, AutoPtr<SerializerTrait> trait);
    bool Remove(const UString* id) { return mTraits.erase(id) > 0; }

private:
    std::unordered_map<const UString*, AutoPtr<SerializerTrait>> mTraits;
};

/// The process's trait prototypes. Any thread may create a trait, while none adds a prototype or destroys the factory.
class SerializerTraitFactory {
public:
    static SerializerTraitFactory& Instance();
    static void Destroy();

    void Add(const UString* id, AutoPtr<SerializerTrait> prototype) { mPrototypes.Add(id, std::move(prototype)); }
    /// Null for an unknown id.
    AutoPtr<SerializerTrait> Create(const UString* id) const;

private:
    SerializerTraitFactory();

    SerializerTraitCache mPrototypes;
};

} // namespace QEL::Serialization
