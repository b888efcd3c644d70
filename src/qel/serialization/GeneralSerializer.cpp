/*
 * Saves and loads single values, texts, matrices, boxes and class ids by two roads: a binary
 * archive when the context has a stream, otherwise named properties in a package's table. An
 * archive is purely sequential, so values must be read in the order, and with the types and
 * counts, in which they were written. Wide text becomes counted UTF-16 units in an archive and
 * UTF-8 in a package. A failed archive read or an overlong text is reported to the driver, while a
 * missing or unfit property just gives a failed state that the caller may handle.
 */
#include <qel/serialization/GeneralSerializer.h>

#include <qel/serialization/drivers/IDataDriver.h>

#include <cstring>

namespace QEL::Serialization {

namespace {

constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kSurrogateCount = 0x400;
constexpr char32_t kFirstPaired = 0x10000;
constexpr std::size_t kBoxValues = 6;

// Characters from 0x10000 up become two units, so the result can be longer than the text. U+1F600
// leaves 0xF600 after the subtraction: 0xF600 / 0x400 = 0x3D gives 0xD83D, and the remainder 0x200
// gives 0xDE00.
std::u16string ToUTF16(std::wstring_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (const char32_t character : text) {
        if (character < kFirstPaired) {
            units += char16_t(character);
        } else {
            // The second remainder keeps the unit within the high surrogates even for a value
            // beyond the Unicode range.
            units += char16_t(kFirstHighSurrogate + (character - kFirstPaired) / kSurrogateCount % kSurrogateCount);
            units += char16_t(kFirstLowSurrogate + (character - kFirstPaired) % kSurrogateCount);
        }
    }
    return units;
}

/// From the bytes of UTF-16 units as they lie in an archive, little-endian and not aligned.
void FromUTF16(std::string_view bytes, KString& text) {
    // An odd last byte is dropped by the division.
    const std::size_t count = bytes.size() / sizeof(char16_t);
    const auto unit = [&](std::size_t i) {
        char16_t value = 0;
        std::memcpy(&value, bytes.data() + i * sizeof value, sizeof value);
        return value;
    };
    // A pair makes one character of two units, so the text is never longer than its units.
    text.resize(count);
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t first = unit(i);
        // The subtraction is unsigned: a unit below the range wraps to a huge number, so one
        // comparison with the count tests both ends. The last unit has no successor and gets a
        // `low` just out of range, which rules out a pair. A surrogate without its partner is kept
        // as a character of its own value.
        const char32_t high = first - kFirstHighSurrogate;
        const char32_t low = i + 1 < count ? unit(i + 1) - kFirstLowSurrogate : kSurrogateCount;
        const bool isPair = high < kSurrogateCount && low < kSurrogateCount;

        text[length++] = wchar_t(isPair ? kFirstPaired + high * kSurrogateCount + low : first);
        if (isPair) ++i;
    }
    text.resize(length);
}

template <class Unit>
bool WriteUnits(BinaryWriteStream& stream, std::basic_string_view<Unit> units) {
    // Tested before anything is written, so a refused text leaves no count behind in the stream.
    // The limit is in units, not characters: 20000 characters that each need a pair make 40000
    // units and are refused.
    if (units.size() > kMaxArchiveText) return false;

    const auto count = std::uint32_t(units.size());
    stream.Write(&count, tValue::Uint32, 1);
    stream.Write(units.data(), ValueTypeOf<Unit>(), count);
    return true;
}

template <class Unit>
bool ReadUnits(BinaryReadStream& stream, std::basic_string<Unit>& units) {
    std::uint32_t count = 0;
    // The count comes from the archive, so it is checked before it sizes the buffer. With a count
    // over the limit the end of the text is unknown, and the rest of the stream is given up.
    if (!stream.Read(&count, tValue::Uint32, 1) || count > kMaxArchiveText) {
        stream.SkipToEnd();
        return false;
    }
    units.resize(count);
    return stream.Read(units.data(), ValueTypeOf<Unit>(), count);
}

ESerializerState CheckStreamRead(bool succeeded, SerializationContext& context) {
    if (!succeeded) context.mDriver->Fail("the archive is cut short or damaged");
    return DoneIf(succeeded);
}

const IProperty* Find(const ITable* table, std::string_view name) {
    return table ? table->FindProperty(name) : nullptr;
}

// The values go through a local array, so the box stays as it was unless all six were read.
// `property` serves the package road alone, where it saves a second search by name.
template <class T>
ESerializerState ReadBox(SBox3& box, std::string_view name, const ITable* table, const IProperty* property,
                         SerializationContext& context) {
    T values[kBoxValues];
    const auto state = context.mReadStream
                           ? GeneralSerializer::GetProperty(table, name, values, ValueTypeOf<T>(), kBoxValues, context)
                           : GeneralSerializer::GetValues(property, values, ValueTypeOf<T>(), kBoxValues);
    if (state == ESerializerState::Done) box = {{values[0], values[1], values[2]}, {values[3], values[4], values[5]}};
    return state;
}

} // namespace

bool write(BinaryWriteStream& stream, std::wstring_view text) {
    return WriteUnits<char16_t>(stream, ToUTF16(text));
}

bool write(BinaryWriteStream& stream, std::string_view text) {
    return WriteUnits(stream, text);
}

bool read(BinaryReadStream& stream, KString& text) {
    // The units are read where they lie: most texts are names and ids, read once each.
    std::uint32_t count = 0;
    if (!stream.Read(&count, tValue::Uint32, 1) || count > kMaxArchiveText) {
        stream.SkipToEnd();
        return false;
    }
    std::string_view bytes;
    // `text` is not touched until the whole run of units is known to be there, so a failed read
    // keeps its old content. The overload for `std::string` differs: it resizes its target before
    // it reads the units.
    if (!stream.Take(std::size_t(count) * sizeof(char16_t), bytes)) return false;

    FromUTF16(bytes, text);
    return true;
}

bool read(BinaryReadStream& stream, std::string& text) {
    return ReadUnits(stream, text);
}

ESerializerState GeneralSerializer::SetProperty(ITable* table, std::string_view name, const void* values, tValue type,
                                                std::size_t count, SerializationContext& context) {
    // Without a stream, a null table, a type of no size or a text type stores nothing, and the
    // result is still `Done`. Texts have their own overload.
    if (context.mWriteStream)
        context.mWriteStream->Write(values, type, count);
    else if (table && SizeOf(type) > 0 && !IsText(type))
        table->RequireProperty(name).Set(type, {static_cast<const char*>(values), count * SizeOf(type)});
    return ESerializerState::Done;
}

ESerializerState GeneralSerializer::GetProperty(const ITable* table, std::string_view name, void* values, tValue type,
                                                std::size_t count, SerializationContext& context) {
    if (context.mReadStream) return CheckStreamRead(context.mReadStream->Read(values, type, count), context);

    return GetValues(Find(table, name), values, type, count);
}

ESerializerState GeneralSerializer::GetValues(const IProperty* property, void* values, tValue type, std::size_t count) {
    return DoneIf(property && property->Get(values, type, count));
}

ESerializerState GeneralSerializer::SetProperty(ITable* table, std::string_view name, std::wstring_view text,
                                                SerializationContext& context) {
    if (context.mWriteStream) {
        if (write(*context.mWriteStream, text)) return ESerializerState::Done;

        context.mDriver->Fail("a text is too long for an archive");
        return ESerializerState::Failed;
    }
    if (table) table->RequireProperty(name).Set(tValue::String, ToUTF8(text));
    return ESerializerState::Done;
}

ESerializerState GeneralSerializer::GetProperty(const ITable* table, std::string_view name, KString& text,
                                                SerializationContext& context) {
    if (context.mReadStream) return CheckStreamRead(read(*context.mReadStream, text), context);

    return GetText(Find(table, name), text);
}

ESerializerState GeneralSerializer::GetText(const IProperty* property, KString& text) {
    // The type is tested first because the bytes of a numeric property would otherwise be decoded
    // as UTF-8.
    if (!property || !IsText(property->Type())) return ESerializerState::Failed;

    text = FromUTF8(property->Bytes());
    return ESerializerState::Done;
}

ESerializerState GeneralSerializer::Serialize(const ADevMatrix& matrix, ITable* table, SerializationContext& context) {
    // Only a package may leave the identity out. A reader of an archive takes the matrix's values
    // unconditionally, so skipping them would shift everything that follows.
    if (!context.mWriteStream && matrix == ADevMatrix::Identity()) return ESerializerState::Done;
    return SetProperty(table, kWorldMatrix, matrix.Data(), tValue::Scalar, sizeof(mat4f) / sizeof(float), context);
}

// For a package that left out the identity this fails and leaves `matrix` alone, so the caller
// should pass in an identity and not take that failure for damage.
ESerializerState GeneralSerializer::DeSerialize(ADevMatrix& matrix, const ITable* table,
                                                SerializationContext& context) {
    return GetProperty(table, kWorldMatrix, matrix.Data(), tValue::Scalar, sizeof(mat4f) / sizeof(float), context);
}

ESerializerState GeneralSerializer::Serialize(const SBox3& box, std::string_view name, ITable* table,
                                              SerializationContext& context) {
    // The order, minimum before maximum, is the one in which `ReadBox` puts the values back.
    const double values[kBoxValues] = {box.mMin.x, box.mMin.y, box.mMin.z, box.mMax.x, box.mMax.y, box.mMax.z};
    return SetProperty(table, name, values, tValue::Double, kBoxValues, context);
}

ESerializerState GeneralSerializer::DeSerialize(SBox3& box, std::string_view name, const ITable* table,
                                                SerializationContext& context) {
    const IProperty* property = Find(table, name);
    // Six doubles take 48 bytes and six floats 24, so the size tells the forms apart. An absent
    // property, and an archive, where the table is null, both take the road of doubles.
    const bool isOlderForm = property && property->Bytes().size() != kBoxValues * sizeof(double);
    return isOlderForm ? ReadBox<float>(box, name, table, property, context)
                       : ReadBox<double>(box, name, table, property, context);
}

// `object` must not be null. The id goes under the current name alone; the older one is only ever
// read.
ESerializerState GeneralSerializer::WriteInterfaceID(const IBaseInterface* object, ITable* table,
                                                     SerializationContext& context) {
    return SetProperty(table, kInterfaceID, TextOf(object->ClassName()), context);
}

ESerializerState GeneralSerializer::ReadInterfaceID(const ITable* table, KString& id, SerializationContext& context) {
    // An archive holds one id without a name, so there is no second place to look: another read
    // would consume the next value.
    if (context.mReadStream) return GetProperty(table, kInterfaceID, id, context);

    const IProperty* property = Find(table, kInterfaceID);
    // The older name is tried only when the current one is absent. A current property that is not
    // a text fails without falling back.
    return GetText(property ? property : Find(table, kOldInterfaceID), id);
}

// Chooses between the two names as `ReadInterfaceID` does, so a change to that choice belongs in
// both.
const UString* GeneralSerializer::ReadClassID(const ITable* table, SerializationContext& context) {
    if (context.mReadStream) {
        KString id;
        return ReadInterfaceID(table, id, context) == ESerializerState::Done ? context.mDriver->ClassID(id) : nullptr;
    }
    // A package's id is taken as it is stored, without a text of its own.
    const IProperty* property = Find(table, kInterfaceID);
    if (!property) property = Find(table, kOldInterfaceID);
    return property && IsText(property->Type()) ? context.mDriver->ClassID(property->Bytes()) : nullptr;
}

} // namespace QEL::Serialization
