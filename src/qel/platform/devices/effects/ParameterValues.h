#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Matrix.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace QEL::Devices {

class AParameter;
class AParameterSet;
class ASamplerState;
class EffectInstance;
class TextureInstance;

/// One value for each parameter of an effect, addressed by the parameter's index. A slot shows the parameter's default
/// until it is set. Numbers lie packed as shaders take them, four bytes a component.
///
/// A setter whose index is out of range (so the -1 of a failed look-up is harmless) or whose type is not the slot's
/// does nothing, and such a getter answers zero or nothing. An array setter fills as many elements as fit. Any number
/// of threads may read; a writer must be alone.
class ParameterValues {
public:
    /// The first this many slots have marks of their own in `NonDefaultSlots`.
    static constexpr int kMaskedSlots = 64;

    static const UString* InterfaceID() { return "ParameterValues"_id; }

    explicit ParameterValues(const AParameterSet& parameters);

    int Count() const { return static_cast<int>(mLayout->size()); }

    /// Whether the slot has been set, and if it holds objects, to any.
    bool HasValue(int index) const;

    bool AsBool(int index) const { return Read<int32_t>(index, EKind::Bool) != 0; }
    int AsInt(int index) const { return Read<int32_t>(index, EKind::Int); }
    float AsFloat(int index) const { return Read<float>(index, EKind::Float); }
    vec2f AsFloat2(int index) const { return Read<vec2f>(index, EKind::Float); }
    vec3f AsFloat3(int index) const { return Read<vec3f>(index, EKind::Float); }
    vec4f AsFloat4(int index) const { return Read<vec4f>(index, EKind::Float); }
    mat4f AsMatrix(int index) const { return Read<mat4f>(index, EKind::Float); }

    void AsBool(int index, bool value);
    void AsInt(int index, int value) { AsIntArray(index, {&value, 1}); }
    void AsFloat(int index, float value) { AsFloatArray(index, {&value, 1}); }
    void AsFloat2(int index, const vec2f& value) { Write(index, EKind::Float, &value, 2, 2); }
    void AsFloat3(int index, const vec3f& value) { Write(index, EKind::Float, &value, 3, 3); }
    void AsFloat4(int index, const vec4f& value) { Write(index, EKind::Float, &value, 4, 4); }
    void AsMatrix(int index, const mat4f& value) { Write(index, EKind::Float, &value, 16, 16); }

    /// Every component of every element, whatever the width of the slot's vectors or matrices.
    std::vector<bool> AsBoolArray(int index) const;
    std::vector<int> AsIntArray(int index) const;
    std::vector<float> AsFloatArray(int index) const;

    void AsBoolArray(int index, std::span<const bool> values);
    void AsIntArray(int index, std::span<const int> values) { Write(index, EKind::Int, values.data(), values.size()); }
    void AsFloatArray(int index, std::span<const float> values);

    TextureInstance* AsTexture(int index) const;
    void AsTexture(int index, TextureInstance* texture);
    ASamplerState* AsSampler(int index) const;
    void AsSampler(int index, ASamplerState* sampler);

    /// The instances of a list slot, one by one.
    int EffectInstanceCount(int index) const;
    EffectInstance* AsEffectInstance(int index, int position) const;
    void AddEffectInstance(int index, EffectInstance* instance);

    /// False, and no change, if the slot cannot hold the parameter's type.
    bool CopyValue(int index, const AParameter& source);

    /// Changed marks, for effects that hand values on to a nested effect. Setting a slot raises its mark; all start
    /// raised.
    bool IsDirty() const { return mAnyDirty; }
    bool IsDirty(int index) const { return Contains(index) && mMarks[index].mDirty; }
    void ClearDirty() const;

    /// Textures are equal when they sample the same image in the same way.
    bool ValueEquals(const ParameterValues& other) const;

    /// The packed components of a numeric slot.
    const void* Data(int index) const { return mWords.data() + (*mLayout)[index].mOffset; }
    /// Bit i: slot i holds an object, or numbers other than the parameter's default.
    uint64_t NonDefaultSlots() const { return mNonDefault; }
    /// Whether any slot holds a texture, a sampler or a list of instances.
    bool HoldsObjects() const { return mHeldObjects > 0; }

private:
    enum class EKind : uint8_t { None, Bool, Int, Float, Texture, Sampler, InstanceList };

    struct Slot {
        EKind mKind = EKind::None;
        uint32_t mComponents = 0;
        uint32_t mSize = 0;   ///< In components.
        uint32_t mOffset = 0; ///< Into mWords or mObjects.
    };

    struct Marks {
        bool mSet : 1 = false;
        bool mDirty : 1 = true;
    };

    static Slot SlotFor(const AParameter& parameter);

    bool Contains(int index) const { return index >= 0 && index < Count(); }
    const Slot* Find(int index, EKind kind) const {
        return Contains(index) && (*mLayout)[index].mKind == kind ? &(*mLayout)[index] : nullptr;
    }

    /// Inline, since materials read their own values on the path of every draw.
    template <class T>
    T Read(int index, EKind kind) const {
        T value{};
        const Slot* slot = Find(index, kind);
        if (slot && sizeof(T) <= slot->mSize * sizeof(uint32_t))
            std::memcpy(static_cast<void*>(&value), mWords.data() + slot->mOffset, sizeof(T));
        return value;
    }

    template <class T>
    std::vector<T> ReadAll(int index, EKind kind) const;
    void ReadInto(int index, EKind kind, void* value, size_t components) const;
    /// `width` 0 takes a slot of any width.
    void Write(int index, EKind kind, const void* values, size_t components, size_t width = 0);
    void SetDefault(int index, const AParameter& parameter);
    ARefCounted* Object(int index, EKind kind) const;
    void Object(int index, EKind kind, ARefCounted* object);
    void NoteChange(int index, bool nonDefault);

    std::shared_ptr<const std::vector<Slot>> mLayout;
    std::vector<uint32_t> mWords;
    std::vector<AutoPtr<ARefCounted>> mObjects;
    mutable std::vector<Marks> mMarks;
    /// The numbers as the parameters declare them, shared by copies; none while they are being put in place.
    std::shared_ptr<const std::vector<uint32_t>> mDefaults;
    uint64_t mNonDefault = 0;
    /// How many of `mObjects` are not null.
    int mHeldObjects = 0;
    mutable bool mAnyDirty = true;
};

} // namespace QEL::Devices
