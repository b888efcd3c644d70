/*
 * Keeps one value of a runtime type in a variant and converts numbers as they go in and out. Reads
 * and writes first ask Holder() which object has the storage, so one value can stand for another.
 * Setters end in Write, which edits the storage and then reports the change. A getter that finds
 * another kind of data stored answers zero, empty or a default, and the typed setters here ignore
 * data that the type cannot take.
 */
#include <qel/platform/devices/parameters/ParameterValue.h>

#include <algorithm>
#include <limits>

namespace QEL::Devices {
namespace {

using EType = EParameterType;

/// Truncates towards zero, and saturates where a plain cast would be undefined.
template <class Integer>
Integer Truncate(double value) {
    using Limits = std::numeric_limits<Integer>;
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The largest long long rounds up to 2^63 as a double, so the test must include equality. For
    // int, 3e9 gives 2147483647 and -2.7 gives -2.
    if (value >= static_cast<double>(Limits::max())) return Limits::max();
    return value <= static_cast<double>(Limits::min()) ? Limits::min() : static_cast<Integer>(value);
}

// Decides by exclusion: a type without components counts as an object type unless it is listed
// here as plain data. Texture3 becomes Texture2, has no components, and so holds objects.
bool HoldsObjects(EParameterType type) {
    const EParameterType real = ParameterValue::RealType(type);
    const bool isPlainData =
        real == EType::LongLong || real == EType::String || real == EType::StringArray || real == EType::Box3;
    return real != EType::None && !isPlainData && ParameterValue::ComponentCount(type) == 0;
}

} // namespace

// Copies the other's own storage, not that of its Holder().
ParameterValue::ParameterValue(const ParameterValue& other)
    : mType(other.mType),
      mSize(other.mSize),
      mChanged(other.mChanged),
      mReportedWrites(other.mReportedWrites),
      mStored(CopyOf(other.mStored)) {}

ParameterValue& ParameterValue::operator=(const ParameterValue& other) {
    static_assert(std::is_nothrow_move_constructible_v<StoredValue>);
    // The value first, whose copy alone may throw: every alternative moves without throwing, so the variant's
    // assignment either holds the new value or leaves the old one, and the rest is changed only after it.
    mStored = other.mStored;
    mType = other.mType;
    mSize = other.mSize;
    // Assignment does not go through Write: the changed mark is taken from the other value and
    // OnValueSet is not called.
    mChanged = other.mChanged;
    mReportedWrites = other.mReportedWrites;
    return *this;
}

// Rebuilds the active alternative by naming its type, which compiles only while no type occurs
// twice in StoredValue.
ParameterValue::StoredValue ParameterValue::CopyOf(const StoredValue& stored) {
    return std::visit(
        [](const auto& value) { return StoredValue(std::in_place_type<std::decay_t<decltype(value)>>, value); },
        stored);
}

// Folds types that are stored alike into one. Each result maps to itself, so applying this twice
// does no harm; mType keeps the unfolded type.
EParameterType ParameterValue::RealType(EType type) {
    switch (type) {
    case EType::Button: return EType::Bool;
    case EType::Enum: return EType::Int;
    case EType::Color: return EType::Float3;
    case EType::ColorAlpha: return EType::Float4;
    case EType::ColMatrix: return EType::Matrix;
    case EType::Texture1:
    case EType::Texture3:
    case EType::TextureCube: return EType::Texture2;
    case EType::Label:
    case EType::UString: return EType::String;
    default: return type;
    }
}

// Numbers per element, or 0 for what is not kept as Ints or Floats. ColorAlpha folds to Float4 and
// gives 4; LongLong gives 0 because it has an alternative of its own.
unsigned ParameterValue::ComponentCount(EType type) {
    switch (RealType(type)) {
    case EType::Bool:
    case EType::Int:
    case EType::Float: return 1;
    case EType::Int2:
    case EType::Float2: return 2;
    case EType::Int3:
    case EType::Float3: return 3;
    case EType::Int4:
    case EType::Float4:
    case EType::Box2: return 4;
    case EType::Matrix: return 16;
    default: return 0;
    }
}

bool ParameterValue::IsInteger(EType type) {
    const EType real = RealType(type);
    return real == EType::Bool || real == EType::Int || real == EType::Int2 || real == EType::Int3 ||
           real == EType::Int4;
}

template <class Stored>
const Stored* ParameterValue::Peek() const {
    // Null when another alternative is active. The pointer is good only until a write replaces
    // that alternative.
    return std::get_if<Stored>(&Holder().mStored);
}

/// Edits in place, so that setting a value again allocates nothing.
template <class Stored, class Edit>
void ParameterValue::Write(const Edit& edit) {
    ParameterValue& holder = Holder();
    if (!std::holds_alternative<Stored>(holder.mStored)) holder.mStored.emplace<Stored>();

    // The edit comes before the mark, the count and OnValueSet, so that the hook finds the new
    // value in place. Setting an equal value is reported too.
    edit(std::get<Stored>(holder.mStored));
    holder.mChanged = true;
    holder.mReportedWrites.Count();
    holder.OnValueSet();
}

bool ParameterValue::HasValue() const {
    const auto& stored = Holder().mStored;
    // Slots that are all null count as no value, though the list itself exists.
    if (const auto* objects = std::get_if<HeldObjects>(&stored))
        return std::ranges::any_of(*objects, [](const HeldObject& held) { return bool(held.pointer); });
    return !std::holds_alternative<std::monostate>(stored);
}

void ParameterValue::ClearValue() {
    Write<std::monostate>([](std::monostate) {});
}

void ParameterValue::CopyValue(const ParameterValue& source) {
    // The pointers taken below lead into the source's storage, which a shared holder would
    // overwrite while it is being read.
    if (&source.Holder() == &Holder()) return;

    // The source's stored alternative picks the setter, and the setter applies this value's type:
    // text copied to a Float changes nothing, while a source without a value clears this one.
    if (const auto* floats = source.Peek<Floats>()) {
        AsFloatArray(*floats);
    } else if (const auto* ints = source.Peek<Ints>()) {
        AsIntArray(*ints);
    } else if (const auto* number = source.Peek<long long>()) {
        AsLongLong(*number);
    } else if (const auto* box = source.Peek<SBox3>()) {
        AsBox3(*box);
    } else if (const auto* text = source.Peek<KString>()) {
        AsString(*text);
    } else if (const auto* names = source.Peek<Names>()) {
        AsStringList(*names);
    } else if (const auto* objects = source.Peek<HeldObjects>()) {
        CopyObjects(*objects, source.Size());
    } else {
        ClearValue();
    }
}

void ParameterValue::CopyObjects(const HeldObjects& source, unsigned size) {
    if (!HoldsObjects(mType)) return;

    // Built aside, so a failed allocation leaves the old list whole. After the swap this vector
    // has the old entries, which go only when Write has finished.
    HeldObjects copies;
    copies.reserve(source.size());
    for (const HeldObject& held : source)
        copies.push_back(Hold(held.pointer));

    Holder().mSize = std::max(Size(), size);
    Write<HeldObjects>([&](HeldObjects& objects) { objects.swap(copies); });
}

double ParameterValue::Number(unsigned index) const {
    // The holder asked once: settings are read so at the start of every pass.
    const auto& stored = Holder().mStored;
    // An index past the end reads as 0.
    if (const auto* floats = std::get_if<Floats>(&stored)) return index < floats->size() ? (*floats)[index] : 0;
    if (const auto* ints = std::get_if<Ints>(&stored)) return index < ints->size() ? (*ints)[index] : 0;

    const auto* number = std::get_if<long long>(&stored);
    return number && index == 0 ? static_cast<double>(*number) : 0;
}

template <class T>
void ParameterValue::SetNumbers(std::span<const T> components) {
    // Only the first component is used, and the zero component count then ends the call below.
    if (mType == EType::LongLong && !components.empty()) AsLongLong(Truncate<long long>(components[0]));

    const unsigned perElement = ComponentCount(mType);
    if (perElement == 0) return;

    unsigned& size = Holder().mSize;
    // Size 0 marks a single value and stays 0; an array grows by whole elements and never shrinks.
    // A Float3 array of size 2 given 10 floats gets size 3 and stores 9, dropping the tenth.
    if (size > 0) size = std::max(size, static_cast<unsigned>(components.size() / perElement));
    const std::size_t count = std::size_t(std::max(size, 1u)) * perElement;

    const auto fill = [&](auto& numbers, auto convert) {
        // Every slot is rewritten, with zero where components run out, so no old number survives.
        numbers.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            numbers[i] = convert(i < components.size() ? components[i] : T());
    };

    // Tested against zero rather than truncated, so 0.5 becomes 1 and not 0.
    if (RealType(mType) == EType::Bool)
        Write<Ints>([&](Ints& ints) { fill(ints, [](T value) { return value != 0 ? 1 : 0; }); });
    else if (IsInteger(mType))
        Write<Ints>([&](Ints& ints) { fill(ints, Truncate<int>); });
    else
        Write<Floats>([&](Floats& floats) { fill(floats, [](T value) { return static_cast<float>(value); }); });
}

// The template's body is in this file, so other files can link only against these two element
// types.
template void ParameterValue::SetNumbers(std::span<const float>);
template void ParameterValue::SetNumbers(std::span<const int>);

int ParameterValue::IntOfNumber() const {
    return Truncate<int>(Number(0));
}

long long ParameterValue::AsLongLong() const {
    const auto* number = Peek<long long>();
    // Read directly, because a double is exact only up to 2^53: 9007199254740993 would come back
    // as 9007199254740992.
    return number ? *number : Truncate<long long>(Number(0));
}

void ParameterValue::AsLongLong(long long value) {
    if (mType == EType::LongLong)
        Write<long long>([&](long long& number) { number = value; });
    else
        AsInt(Truncate<int>(static_cast<double>(value)));
}

vec4d ParameterValue::FirstElement() const {
    // At least one, so that a LongLong is read as well; at most four, so a matrix gives its first
    // four numbers.
    const unsigned count = std::clamp(ComponentCount(mType), 1u, 4u);
    vec4d element;
    for (unsigned i = 0; i < count; ++i)
        element[static_cast<int>(i)] = Number(i);
    return element;
}

vec4f ParameterValue::AsFloat4() const {
    return vec4f(FirstElement());
}

mat4f ParameterValue::AsMatrix(unsigned index) const {
    const auto floats = AsFloatArray();
    // Index 1 starts at float 16, so with a single matrix stored it answers the default matrix.
    const std::size_t first = std::size_t(index) * ComponentCount(EType::Matrix);
    return RealType(mType) == EType::Matrix && first < floats.size() ? mat4f::FromArray(&floats[first]) : mat4f();
}

_Box2 ParameterValue::AsBox2() const {
    const vec4f corners = AsFloat4();
    return {corners.x, corners.y, corners.z, corners.w};
}

SBox3 ParameterValue::AsBox3() const {
    const auto* box = Peek<SBox3>();
    return box ? *box : SBox3();
}

void ParameterValue::AsBox3(const SBox3& box) {
    if (mType == EType::Box3) Write<SBox3>([&](SBox3& stored) { stored = box; });
}

// Views the storage without converting: a value stored as Ints gives an empty span. A later write
// may invalidate the span.
std::span<const float> ParameterValue::AsFloatArray() const {
    const auto* floats = Peek<Floats>();
    return floats ? std::span(*floats) : std::span<const float>();
}

std::span<const int> ParameterValue::AsIntArray() const {
    const auto* ints = Peek<Ints>();
    return ints ? std::span(*ints) : std::span<const int>();
}

const KString& ParameterValue::AsString() const {
    // Static because a reference is returned, which must outlive the call.
    static const KString kEmpty;
    const auto* text = Peek<KString>();
    return text ? *text : kEmpty;
}

void ParameterValue::AsString(std::wstring_view text) {
    if (RealType(mType) == EType::String) Write<KString>([&](KString& stored) { stored = text; });
}

const std::vector<const UString*>& ParameterValue::AsStringList() const {
    static const Names kEmpty;
    const auto* names = Peek<Names>();
    return names ? *names : kEmpty;
}

void ParameterValue::AsStringList(Names names) {
    if (mType == EType::StringArray) Write<Names>([&](Names& stored) { stored = std::move(names); });
}

// An Object entry has no counted object beside its pointer, so whoever sets it must keep the
// target alive. For other types, something not known to be counted becomes an empty entry.
ParameterValue::HeldObject ParameterValue::Hold(AnyPointer object) const {
    if (mType == EType::Object) return {object, nullptr};

    ARefCounted* counted = object.Counted();
    return counted ? HeldObject{object, counted} : HeldObject();
}

// Counts slots, empty ones included.
unsigned ParameterValue::ObjectCount() const {
    const auto* objects = Peek<HeldObjects>();
    return objects ? static_cast<unsigned>(objects->size()) : 0;
}

void ParameterValue::SetObject(unsigned index, AnyPointer object) {
    if (!HoldsObjects(mType)) return;

    HeldObject held = Hold(object);
    // Index 0 leaves the size alone, so a single value stays single; index 2 raises it to at least
    // 3.
    if (index > 0 && mType != EType::EffectInstanceArray) Holder().mSize = std::max(Size(), index + 1);

    Write<HeldObjects>([&](HeldObjects& objects) {
        // Slots skipped over stay empty: index 3 on a list of one adds empty slots 1 and 2.
        if (index >= objects.size()) objects.resize(index + 1);
        // The old entry moves into held and is destroyed only after Write has reported the change.
        std::swap(objects[index], held);
    });
}

} // namespace QEL::Devices
