#pragma once

#include <qel/serialization/Record.h>

namespace QEL::Serialization {

class WritingApart;

/// Stands for a full stop in a file name that is stored as the name of a resource.
inline constexpr std::wstring_view g_pSeparator = L"_95784gbhyz30162df_";

/// Saves and loads the objects of one class; most derive from `SerializerOf`. This base gives each object a container
/// and an id, and recognises one that it has met before. Each driver has its own clone, used by one thread at a time.
class Serializer : public Identified<Serializer, ARefCounted, "Serializer"> {
public:
    /// Called whenever the driver's cache hands the serializer out: points the context at its data store.
    virtual void BeginPass(SerializationContext& context);
    /// Called once, when the driver commits.
    virtual void EndPass(SerializationContext& context) { context.mCurrentContainer = nullptr; }

    /// Writes the object under `parent`. Afterwards the context's current container is the object's, also when the
    /// answer is `AlreadyDone`. An archive then gets only the class id and the resource id.
    virtual ESerializerState Serialize(IBaseInterface* object, IContainer* parent, SerializationContext& context);
    /// The same at the top of the serializer's data store.
    ESerializerState Serialize(IBaseInterface* object, SerializationContext& context) {
        return Serialize(object, context.mRootContainer, context);
    }

    /// Reads the object, whose class id the caller has taken from an archive already, and makes it the context's
    /// current object. The driver keeps it alive.
    virtual ESerializerState DeSerialize(IContainer* container, SerializationContext& context);

    virtual std::string_view GetSchemaPath() const { return "qel.base"; }
    virtual std::string_view GetDataStoreID() const { return "MISC"; }

    /// Reads the link called `name`; see `GeneralSerializer::DeserializeLinkContainer`.
    static ESerializerState DeserializeLinkContainer(IBaseInterface*& object, IContainer* parent, std::string_view name,
                                                     SerializationContext& context);

    /// Whether its objects may be written on several threads at once (see `WritingApart`): true for a serializer whose
    /// `Transfer` only reads the object and the objects it links, and writes only into the record.
    virtual bool WritesApart() const { return false; }
    /// The same for reading: true for a serializer whose objects, made anew, are filled from their record and from
    /// objects loaded before them, and change nothing else.
    virtual bool ReadsApart() const { return false; }

    /// The object's address as text.
    static std::string ResourceID(const IBaseInterface* object);
    static const UString* SERIALIZER_TOKEN() { return InterfaceID(); }

protected:
    /// Makes the object that `Transfer` then fills; null fails the load. It may read what it needs from the record,
    /// provided that those are the first values written.
    virtual AutoPtr<ARefCounted> NewResourceInstance(Record&) { return nullptr; }

    /// Writes or reads all that the class stores. An override calls its base first, as `SerializerOf` does.
    virtual void Transfer(IBaseInterface&, Record&) {}

    /// Without it an object is written anew whenever it is met, and has no "ResourceID".
    bool mResourceTracking = true;

private:
    ESerializerState SerializeApart(WritingApart& apart, IBaseInterface& object, IContainer* parent,
                                    std::optional<IContainer*> earlier);
    ESerializerState TransferNested(IBaseInterface& object, Record& record);
    ESerializerState ReadNewObject(const void* key, IContainer* container, SerializationContext& context);

    /// Looked up in the first pass.
    std::optional<std::string_view> mDefinedSchemaPath;
    /// How many properties the object written last had, so that the next of its class finds room for them at once.
    std::size_t mPropertiesWritten = 0;
};

/// The serializer of an `Object`, whose fields follow those that `Base` stores. It loads into a default-constructed
/// object unless `Derived` overrides `NewResourceInstance`.
///
///     class SphereSerializer : public SerializerOf<SphereSerializer, Sphere, SurfaceSerializer> {
///     public:
///         void Fields(Sphere& sphere, Record& record) { record.Value("Center", sphere.mCenter); }
///     };
template <class Derived, class Object, class Base = Serializer>
class SerializerOf : public Base {
public:
    using SerializedClass = Object;

    AutoPtr<ARefCounted> CloneObject() const override { return Make<Derived>(); }

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override {
        if constexpr (std::is_default_constructible_v<Object> && std::is_base_of_v<ARefCounted, Object>)
            return Make<Object>();
        else
            return nullptr;
    }

    void Transfer(IBaseInterface& object, Record& record) override {
        static_assert(std::is_same_v<decltype(&Derived::Fields), void (Derived::*)(Object&, Record&)>,
                      "an inherited Fields would run twice");

        Base::Transfer(object, record);
        if (!record.IsOk()) return;

        if (Object* typed = InterfaceCast<Object>(&object))
            static_cast<Derived*>(this)->Fields(*typed, record);
        else
            record.Fail("an object does not suit its serializer");
    }
};

} // namespace QEL::Serialization
