#pragma once

// A class says once what it is, and gets InterfaceID, ClassName, GetInterface, Clone and CurObjectCount:
//
//     class AAgent : public Identified<AAgent, ARefCounted, "AAgent"> { ... };
//
//     class FrustumAgent : public Prototype<FrustumAgent, AAgent, "FrustumAgent">, public IFreeCrawlable {
//         FrustumAgent() : Prototype(argumentsOfAAgent) {}
//     };
//
//     template <class T>
//     class Disk : public Prototype<Disk<T>, Surface<T>, ByPrecision<T>("Diskf", "Diskd")> {
//         Disk() : Disk::Prototype(argumentsOfSurface) {}
//     };
//
// No two classes may share an id.

#include <qel/platform/objects/lifetime/ARefCounted.h>

namespace QEL::Objects {

/// The id of a class, as a template argument.
struct ClassId {
    static constexpr std::size_t kCapacity = 80;

    template <std::size_t N>
        requires(N <= kCapacity)
    constexpr ClassId(const char (&literal)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = literal[i];
    }

    char text[kCapacity]{};
};

/// The id of a template that is built for float and for double.
template <class T>
consteval ClassId ByPrecision(ClassId ofFloat, ClassId ofDouble) {
    return std::is_same_v<T, float> ? ofFloat : ofDouble;
}

namespace Detail {

template <class Derived, class Base, ClassId Id>
class Identity : public Base, private NetObjectCountImpl<Derived> {
public:
    using Base::Base;
    using IdentifiedClass = Derived;
    using NetObjectCountImpl<Derived>::CurObjectCount;

    static const UString* InterfaceID() {
        static const UString* const sId = InternA(Id.text);
        return sId;
    }

    const UString* ClassName() const override { return InterfaceID(); }

    void* GetInterface(const UString* id) override {
        return id == InterfaceID() ? static_cast<Derived*>(this) : Base::GetInterface(id);
    }

    /// A copy of the most derived object, or null if its class cannot be cloned.
    AutoPtr<Derived> Clone() const
        requires std::is_base_of_v<ARefCounted, Base>
    {
        return StaticCast<Derived>(this->CloneObject());
    }
};

} // namespace Detail

/// The base of an abstract or uncopyable class with an id. `Base` is `IBaseInterface` or derives from it; its
/// constructors are inherited.
template <class Derived, class Base, ClassId Id>
class Identified : public Detail::Identity<Derived, Base, Id> {
public:
    using Detail::Identity<Derived, Base, Id>::Identity;
};

template <class Derived, class Base, ClassId Id>
    requires std::is_base_of_v<ARefCounted, Base>
class Identified<Derived, Base, Id> : public Detail::Identity<Derived, Base, Id> {
public:
    using Detail::Identity<Derived, Base, Id>::Identity;

    /// Null rather than a slice, should `Base` be clonable.
    AutoPtr<ARefCounted> CloneObject() const override { return nullptr; }
};

/// The base of a counted class with an id, whose `Clone` calls its public copy constructor.
template <class Derived, class Base, ClassId Id>
class Prototype : public Detail::Identity<Derived, Base, Id> {
public:
    using Detail::Identity<Derived, Base, Id>::Identity;

    AutoPtr<ARefCounted> CloneObject() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

/// `object` as a `T`; null if it is none, or null. A few pointer comparisons when `T` has an id of its own.
template <class T, class From>
auto* InterfaceCast(From* object) {
    using Class = std::remove_const_t<T>;
    using Result = std::conditional_t<std::is_const_v<From>, const T, T>;
    constexpr bool kHasOwnId = requires { requires std::is_same_v<typename Class::IdentifiedClass, Class>; };

    if constexpr (kHasOwnId && std::is_base_of_v<IBaseInterface, From>) {
        auto* asked = const_cast<std::remove_const_t<From>*>(object);
        return static_cast<Result*>(asked ? asked->GetInterface(Class::InterfaceID()) : nullptr);
    } else {
        return dynamic_cast<Result*>(object);
    }
}

template <class T, class From>
auto InterfaceCast(const AutoPtr<From>& object) {
    return AutoPtr(InterfaceCast<T>(object.Get()));
}

} // namespace QEL::Objects
