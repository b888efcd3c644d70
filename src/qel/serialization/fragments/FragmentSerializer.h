#pragma once

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// What a package tells of a fragment without loading it.
struct FragmentInfo {
    const UString* mName = nullptr;
    EFragmentType mFragmentType = EFragmentType::Invalid;
    int mFeatureLevel = 0;
    std::vector<const UString*> mKeywords;

    bool operator==(const FragmentInfo& other) const { return mName == other.mName; }
};

/// Stores a fragment as its XML, together with the effect files, headers and images that it uses. Fragments are known
/// by name: a package holds one of each name, and one that the class factory has already wins over the package's.
/// An archive cannot hold fragments.
class FragmentSerializer : public SerializerOf<FragmentSerializer, AFragment> {
public:
    using Serializer::Serialize;

    std::string_view GetSchemaPath() const override { return "qel.fragment"; }
    std::string_view GetDataStoreID() const override { return "fragments"; }

    /// Fails for a fragment without a name, and for a name whose saving has failed or is still going on. Throws what
    /// `FxDecrypt::DecryptFXfile` throws.
    ESerializerState Serialize(IBaseInterface* object, IContainer* parent, SerializationContext& context) override;

    /// Unpacks the files into the library folder and makes the fragment the class factory's prototype of its name,
    /// until shut-down. The current object becomes a clone. Fails when the name belongs to something else there.
    ESerializerState DeSerialize(IContainer* container, SerializationContext& context) override;

    void Fields(AFragment& fragment, Record& record);

    /// Hands out the serializer of the class that a container names; null unless that is a kind of fragment.
    static FragmentSerializer* For(const IContainer& container, SerializationContext& context);
    /// The fragment container with that path, in the store of the serializer last handed out; or null.
    static IContainer* ContainerAt(std::string_view path, const SerializationContext& context);
    static FragmentInfo InfoOf(IContainer& container, SerializationContext& context);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override { return NewFragment(); }

    /// What the XML is read into.
    virtual AutoPtr<AFragment> NewFragment() const;
};

} // namespace QEL::Serialization
