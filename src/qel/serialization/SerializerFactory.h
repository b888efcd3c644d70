#pragma once

#include <qel/serialization/Serializer.h>

#include <unordered_map>

namespace QEL::Serialization {

/// The process's serializer prototypes, by the class id that objects report. Any thread may ask for a clone, while none
/// adds a prototype or destroys the factory.
class SerializerFactory {
public:
    /// Made and filled at first use.
    static SerializerFactory& Instance();
    /// Also destroys the trait factory. Always true.
    static bool Destroy();

    /// Replaces any prototype under that key.
    void AddSerializer(const UString* key, AutoPtr<Serializer> prototype) { mPrototypes[key] = std::move(prototype); }

    /// One prototype under all the keys.
    template <class S>
    void AddUnder(std::initializer_list<const UString*> keys) {
        const auto prototype = Make<S>();
        for (const UString* key : keys)
            AddSerializer(key, prototype);
    }

    /// Each `SerializerOf` under the id of its class.
    template <class... Serializers>
    void Add() {
        (AddSerializer(Serializers::SerializedClass::InterfaceID(), Make<Serializers>()), ...);
    }

    /// A new clone; null for an unknown key.
    AutoPtr<Serializer> GetSerializer(const UString* key) const;
    int Count() const { return static_cast<int>(mPrototypes.size()); }

private:
    SerializerFactory() = default;
    void Initialize();

    std::unordered_map<const UString*, AutoPtr<Serializer>> mPrototypes;
};

/// The serializers of one driver: one clone for each class id.
class SerializerCache {
public:
    explicit SerializerCache(SerializationContext& context) : mContext(context) {}

    /// Null for an unknown id. Begins a pass, which changes the context: guard it first.
    Serializer* GetSerializer(const UString* id);
    /// Null unless one was made for that id; begins no pass.
    Serializer* FindSerializer(const UString* id) const {
        const auto found = mByID.find(id);
        return found == mByID.end() ? nullptr : found->second;
    }
    /// Begins a pass on it. An earlier serializer of that id keeps being found.
    void AddSerializer(const UString* id, const AutoPtr<Serializer>& serializer);

    /// In the order of their arrival.
    const std::vector<AutoPtr<Serializer>>& Serializers() const { return mSerializers; }

private:
    SerializationContext& mContext;
    std::vector<AutoPtr<Serializer>> mSerializers;
    std::unordered_map<const UString*, Serializer*> mByID;
};

} // namespace QEL::Serialization
