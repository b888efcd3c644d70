#pragma once

#include <qel/platform/devices/parameters/AnyPointer.h>
#include <qel/platform/objects/math/Box2.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/strings/KString.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace QEL::Devices {

/// What a parameter holds. The numbers are stored in files and seen by scripts.
enum class EParameterType : int {
    None = 0,
    Struct = 1, ///< An `AStructWrapper`.
    Bool = 2,
    Int = 3,
    LongLong = 4,
    Float = 5,
    Float2 = 6,
    Float3 = 7,
    Float4 = 8,
    Matrix = 9,
    ColMatrix = 10,
    Color = 11,
    ColorAlpha = 12,
    Texture1 = 13, ///< The four texture types hold a `TextureInstance`.
    Texture2 = 14,
    Texture3 = 15,
    TextureCube = 16,
    Sampler = 17,
    Object = 18, ///< A borrowed pointer. Every other type of object is counted.
    CountedObject = 19,
    String = 20,
    Enum = 21,
    Button = 22,
    Label = 23,
    Box2 = 24,
    Camera = 25,
    Lighting = 26, ///< A `GraphicScheme`.
    World = 27,
    StateSetter = 28,
    ExtendedStateSetter = 29,
    EffectInstance = 30,
    EffectInstanceArray = 31,
    Target = 32,
    StringArray = 33,
    Renderer = 34,
    SimpleMesh = 35,
    UString = 36,
    PointStream = 37,
    LineStream = 38,
    TriStream = 39,
    Box3 = 40,
    Int2 = 41,
    Int3 = 42,
    Int4 = 43,
};

/// A value, or an array of values, of a type that is fixed at construction.
///
/// Every accessor is safe on every type. Numbers convert to one another, a vector losing components or gaining
/// zeros. Otherwise a getter of the wrong kind answers as for a value never set: zero, false, empty or null, and the
/// identity for a matrix; a setter of the wrong kind does nothing. On an array the plain accessors mean element 0.
///
/// Any number of threads may read while none writes.
class ParameterValue {
public:
    using EType = EParameterType;

    /// `size` is the number of elements of an array, 0 for a single value.
    explicit ParameterValue(EType type = EType::None, unsigned size = 0) : mType(type), mSize(size) {}
    /// Throws std::bad_alloc when the value cannot be copied, and leaves `other` as it was.
    ParameterValue(const ParameterValue& other);
    /// Throws std::bad_alloc when the value cannot be copied, and leaves this as it was.
    ParameterValue& operator=(const ParameterValue& other);
    virtual ~ParameterValue() = default;

    /// The type that stands for all those with the same values: `Float3` for `Color`, `Texture2` for any texture.
    static EType RealType(EType type);
    /// The numbers in one element: 3 for a colour, 16 for a matrix, 0 for a type that is not made of ints or floats.
    static unsigned ComponentCount(EType type);
    static bool IsInteger(EType type);

    EType Type() const { return mType; }
    bool IsTexture() const { return RealType(mType) == EType::Texture2; }

    /// 0 for a single value. Setting more elements than this raises it; fewer are padded with zeros or nulls.
    unsigned Size() const { return Holder().mSize; }

    /// False until a value is set, and for a null object.
    bool HasValue() const;
    void ClearValue();
    /// As if read from `source` and set here. A source without a value clears this one.
    void CopyValue(const ParameterValue& source);

    /// Raised by every setter, whether or not the value differs; lowered by whoever has acted on the value.
    bool IsChanged() const { return Holder().mChanged; }
    void ClearChanged() { Holder().mChanged = false; }

    /// Whether this object keeps its own value rather than standing for another parameter.
    bool HoldsOwnValue() const { return &Holder() == this; }

    /// In line for a value held as integers, as settings are: agents read theirs at the start of each pass.
    bool AsBool() const {
        if (const auto* ints = std::get_if<Ints>(&Holder().mStored)) return !ints->empty() && ints->front() != 0;
        return Number(0) != 0;
    }
    /// In line for a value held as integers, as for `AsBool`.
    int AsInt() const {
        if (const auto* ints = std::get_if<Ints>(&Holder().mStored)) return ints->empty() ? 0 : ints->front();
        return IntOfNumber();
    }
    long long AsLongLong() const;
    float AsFloat() const { return static_cast<float>(Number(0)); }
    vec2f AsFloat2() const { return AsFloat4().XY(); }
    vec3f AsFloat3() const { return AsFloat4().XYZ(); }
    vec4f AsFloat4() const;
    mat4f AsMatrix(unsigned index = 0) const;
    _Box2 AsBox2() const;
    SBox3 AsBox3() const;

    void AsBool(bool value) { AsInt(value ? 1 : 0); }
    void AsInt(int value) { AsIntArray({&value, 1}); }
    void AsLongLong(long long value);
    void AsFloat(float value) { AsFloatArray({&value, 1}); }
    void AsFloat2(const vec2f& value) { SetElement<float>({value.Data(), 2}); }
    void AsFloat3(const vec3f& value) { SetElement<float>({value.Data(), 3}); }
    void AsFloat4(const vec4f& value) { SetElement<float>({value.Data(), 4}); }
    void AsMatrix(const mat4f& value) { SetElement<float>({value.Data(), 16}); }
    void AsBox2(const _Box2& box) { AsFloat4({box.mMin.x, box.mMin.y, box.mMax.x, box.mMax.y}); }
    void AsBox3(const SBox3& box);

    /// All components of all elements; bools count as ints. The getters do not convert, and their answer lasts until
    /// the next setter. A single value takes the first element only.
    std::span<const float> AsFloatArray() const;
    std::span<const int> AsIntArray() const;
    void AsFloatArray(std::span<const float> components) { SetNumbers(components); }
    void AsIntArray(std::span<const int> components) { SetNumbers(components); }

    const KString& AsString() const;
    void AsString(std::wstring_view text);

    const std::vector<const UString*>& AsStringList() const;
    void AsStringList(std::vector<const UString*> names);

    /// For every type of object: `AsObject<ATarget>()`. Null when the object is no `T`.
    template <class T>
    T* AsObject(unsigned index = 0) const {
        return Pointer(index).As<T>();
    }

    /// Whether the object is held as a `T`, or as nothing known, so that `AsObject<T>` asks the object nothing.
    template <class T>
    bool HoldsObjectAs(unsigned index = 0) const {
        return Pointer(index).template IsKnownAs<T>();
    }

    /// The object as held, which `AsObject` reads: for a reader that keeps it while nothing writes the value.
    AnyPointer ObjectAsHeld(unsigned index = 0) const { return Pointer(index); }

    /// Holds a reference unless the type is `Object`. Only that type takes a pointer to something not counted.
    void AsObject(AnyPointer object) { SetObject(0, object); }

    /// For arrays of cameras and lists of effect instances. Setting beyond the end makes the array longer.
    void SetObject(unsigned index, AnyPointer object);
    void AddObject(AnyPointer object) { SetObject(ObjectCount(), object); }
    unsigned ObjectCount() const;

protected:
    /// Where the value is kept, for a parameter that stands for another.
    virtual const ParameterValue& Holder() const { return *this; }
    virtual void OnValueSet() {}

private:
    struct HeldObject {
        AnyPointer pointer;
        AutoPtr<ARefCounted> reference;
    };

    using Floats = std::vector<float>;
    using Ints = std::vector<int>;
    using Names = std::vector<const UString*>;
    using HeldObjects = std::vector<HeldObject>;

    ParameterValue& Holder() { return const_cast<ParameterValue&>(std::as_const(*this).Holder()); }

    template <class Stored>
    const Stored* Peek() const;
    template <class Stored, class Edit>
    void Write(const Edit& edit);

    /// In line, since every read of an object comes through here: an agent reads its inputs at the start of each pass.
    AnyPointer Pointer(unsigned index) const {
        const auto* objects = std::get_if<HeldObjects>(&Holder().mStored);
        return objects && index < objects->size() ? (*objects)[index].pointer : nullptr;
    }
    HeldObject Hold(AnyPointer object) const;
    void CopyObjects(const HeldObjects& source, unsigned size);

    double Number(unsigned index) const;
    /// `AsInt` of a value not held as integers.
    int IntOfNumber() const;
    vec4d FirstElement() const;
    template <class T>
    void SetNumbers(std::span<const T> components);
    template <class T>
    void SetElement(std::span<const T> components) {
        const std::size_t count = ComponentCount(mType);
        SetNumbers(count > 0 && count < components.size() ? components.first(count) : components);
    }

    EType mType;
    unsigned mSize;
    bool mChanged = false;
    /// The count of the set that this value's writes are reported to, if any (`AParameterSet::TrackWrites`). An
    /// assignment of the whole value counts as a write; a copy reports to no set.
    struct ReportedWrites {
        ReportedWrites() = default;
        ReportedWrites(const ReportedWrites&) {}
        ReportedWrites& operator=(const ReportedWrites& other) {
            if (this != &other) Count();
            return *this;
        }
        void Count() const {
            // One step that reads the latest count, so that a count never goes back: a writer that still holds the
            // count after its set has let the parameter go (the count is never freed, and `AParameterSet` hands it on
            // to a later set) moves it on, and the set that holds it then reads its settings again.
            if (auto* const writes = count.load(std::memory_order_relaxed))
                writes->fetch_add(1, std::memory_order_relaxed);
        }

        /// Set and taken away by the tracking set with one exchange each, so that two sets never both take it.
        std::atomic<std::atomic<std::uint64_t>*> count = nullptr;
    };
    ReportedWrites mReportedWrites;

    using StoredValue = std::variant<std::monostate, Floats, Ints, long long, SBox3, KString, Names, HeldObjects>;
    /// Made from the alternative that `stored` holds. The variant's own copy ends the process when that copy throws:
    /// its storage is then reset by an index that it never set.
    static StoredValue CopyOf(const StoredValue& stored);

    friend class AParameterSet;
    StoredValue mStored;
};

} // namespace QEL::Devices
