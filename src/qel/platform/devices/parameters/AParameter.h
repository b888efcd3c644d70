#pragma once

#include <qel/platform/devices/parameters/ParameterValue.h>
#include <qel/platform/objects/lifetime/AAttachable.h>

#include <atomic>
#include <cstdint>

namespace QEL::Devices {

/// The flag word of a parameter. Bits without a name here are kept for the host.
enum class EParameterFlags : std::uint32_t {
    None = 0,
    /// A graph does not merge this input with others of its name; it shows it as "<fragment>_<input>".
    Unique = 0x1,
};
QEL_FLAGS(EParameterFlags);

/// What a user interface should offer for a number. Setters do not enforce it.
struct ParameterRange {
    float minimum = 0;
    float maximum = 0;
    float step = 0;
};

/// A named, typed value through which agents, stages, renderers, fragments and effects are configured.
/// The accessors are those of `ParameterValue`. A clone has everything but the attachments.
///
///     auto color = Make<AParameter>("Color"_id, AParameter::EType::Color);
///     color->AsFloat3({1, 0, 0});
class AParameter : public Prototype<AParameter, ARefCounted, "QEL.Devices.AParameter">,
                   public ParameterValue,
                   public AAttachable {
public:
    /// Without a value. `size` is the number of elements of an array, 0 for a single value.
    AParameter(const UString* name, EType type, unsigned size = 0);

    AParameter(const UString* name, bool value);
    AParameter(const UString* name, int value);
    AParameter(const UString* name, float value);
    AParameter(const UString* name, const vec4f& value);
    AParameter(const UString* name, const wchar_t* value);

    const UString* Name() const { return mName.value; }
    void Name(const UString* name);
    /// Moves on whenever any parameter is renamed, so that a remembered lookup by name knows when to look again.
    static std::uint64_t RenameCount() { return sRenameCount.load(std::memory_order_relaxed); }

    /// The name by which the owner's code knows the parameter, whatever it is called outside.
    virtual const UString* InternalName() const { return mName.value; }

    const ParameterValue& Value() const { return *this; }

    /// The parameter that really holds the value: this one, unless it is a connected input or an alias.
    virtual AParameter* Effective() { return this; }

    EParameterFlags Flags() const { return mFlags; }
    void Flags(EParameterFlags flags) { mFlags = flags; }

    bool IsUnique() const { return HasAny(mFlags, EParameterFlags::Unique); }
    void IsUnique(bool unique) { SetFlags(mFlags, EParameterFlags::Unique, unique); }

    /// Tags by which hosts group parameters, such as "Stages".
    const std::vector<const UString*>& Keywords() const { return mKeywords; }
    void AddKeyword(const UString* keyword);
    bool ContainsKeyword(const UString* keyword) const;

    const ParameterRange& Range() const { return mRange; }
    void Range(const ParameterRange& range) { mRange = range; }

    const UString* Description() const { return mDescription; }
    void Description(const UString* text) { mDescription = text; }

    /// Who must give back the object held here, such as "ScriptOwner".
    const UString* OwnerTag() const { return mOwnerTag; }
    void OwnerTag(const UString* tag) { mOwnerTag = tag; }

    /// The text from which the object held here was made: the agent list of a renderer.
    const UString* Configuration() const { return mConfiguration; }
    void Configuration(const UString* text) { mConfiguration = text; }

private:
    static inline std::atomic<std::uint64_t> sRenameCount = 0;

    /// Assigning one parameter to another renames it, and counts as `Name` does.
    struct CountedName {
        explicit CountedName(const UString* name) : value(name) {}
        CountedName(const CountedName&) = default;
        CountedName& operator=(const CountedName& other) {
            if (this != &other && other.value != value) {
                value = other.value;
                sRenameCount.fetch_add(1, std::memory_order_relaxed);
            }
            return *this;
        }

        const UString* value;
    };

    CountedName mName;
    const UString* mDescription = nullptr;
    const UString* mOwnerTag = nullptr;
    const UString* mConfiguration = nullptr;
    std::vector<const UString*> mKeywords;
    ParameterRange mRange;
    EParameterFlags mFlags = EParameterFlags::None;
};

} // namespace QEL::Devices
