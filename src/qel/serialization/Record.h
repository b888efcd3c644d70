#pragma once

#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/serialization/SerializationContext.h>

#include <optional>
#include <span>

namespace QEL::Serialization {

/// The stored form of one object. The same calls write it when saving and read it when loading, on either road, so a
/// serializer lists its fields once and the two directions cannot get out of step:
///
///     record.Value("Origin", plane.mOrigin);
///     if (const auto radius = record.Field("Radius", circle.Radius())) circle.Radius(*radius);
///     if (const auto effect = record.Link("EffectInstance", node.EffectInst())) node.EffectInst(effect.Get());
///
/// An absent value is no failure. A damaged one, or a link that fails, fails the record: every later call then does
/// nothing and finds nothing, and the object's serializer answers `Failed`.
class Record {
public:
    /// The most that `Count` lets through.
    static constexpr int kMaxCount = 1 << 20;

    /// `container` is null in an archive.
    Record(SerializationContext& context, IContainer* container);
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    SerializationContext& Context() const { return mContext; }
    IDataDriver& Driver() const { return *mContext.mDriver; }
    /// Null in an archive, in an absent child, and the former also in a table.
    IContainer* Container() const { return mContainer; }
    ITable* Properties() const { return mProperties; }

    bool IsReading() const { return mIsReading; }
    bool IsWriting() const { return !mIsReading; }
    /// True in an archive, where nothing can be looked for by name and all that was written must be read.
    bool IsPositional() const { return mContext.mReadStream || mContext.mWriteStream; }
    /// Whether there is such a property; always true in an archive.
    bool Has(std::string_view name) const;
    /// Whether the fields added in that archive form are there to read or to write: false only when reading an
    /// archive of an earlier form, whose objects lack them. In a package each such field is simply absent.
    bool Since(int format) const;

    bool IsOk() const { return !*mFailed; }
    ESerializerState State() const { return DoneIf(IsOk()); }
    /// The reason ends up in the message of a failed save or load. Answers false.
    bool Fail(std::string_view reason = {});
    /// Fails for a value that was read but cannot be used, naming the value and the stored part that holds it: "the
    /// value \"PrimitiveType\" in \"rendergeom\" is 99, which is no kind of primitive". Answers false.
    bool Refuse(std::string_view name, std::string_view why);
    /// Fails if the state is `Failed`; answers `IsOk()`.
    bool Check(ESerializerState state) { return state == ESerializerState::Failed ? Fail() : IsOk(); }

    // A value in place. True when it was written or read; otherwise it is left as it was.

    /// A number, bool or enumerator; a vector or matrix; a C array or `std::array` of numbers. An enumerator that is
    /// read may have any value.
    template <class T>
    bool Value(std::string_view name, T& value) {
        if constexpr (requires { value.Data(); })
            return Values(name, value.Data(), sizeof(T) / sizeof(*value.Data()));
        else if constexpr (requires { std::size(value); })
            return Values(name, std::data(value), std::size(value));
        else
            return Values(name, &value, 1);
    }
    bool Value(std::string_view name, KString& text);
    /// Null is written as the empty text, which is read as the empty name.
    bool Value(std::string_view name, const UString*& text);
    bool Value(std::string_view name, SBox3& box);

    template <class T>
    bool Values(std::string_view name, T* values, std::size_t count) {
        return Values(name, values, ValueTypeOf<T>(), count);
    }
    bool Values(std::string_view name, void* values, tValue type, std::size_t count);

    /// For a getter and a setter: writes `current` and answers nothing, or answers what is stored.
    template <class T>
    std::optional<T> Field(std::string_view name, T current) {
        return Value(name, current) && mIsReading ? std::optional(std::move(current)) : std::nullopt;
    }

    /// Writes `value` and answers it; or answers what is stored, and `absent` if nothing is. For a value that decides
    /// which fields follow.
    template <class T>
    T Exchange(std::string_view name, T value, const T& absent = {}) {
        return Value(name, value) ? value : absent;
    }

    /// What is there to read: in an archive the bytes left in its stream, in a package those of this record's own
    /// values. A stored count that asks for more values than that is damaged, as each value takes a byte at least.
    std::size_t StoredBytes() const;

    /// `Exchange` for the int32 number of things that follow. A negative or implausible one fails and gives 0.
    int Count(std::string_view name, std::size_t count);

    /// Numbers whose count varies. A package knows how many it holds; from an archive `countInArchive` are read, after
    /// checking that so many are there.
    template <class T>
    bool List(std::string_view name, std::vector<T>& values, std::size_t countInArchive) {
        if (mIsReading) {
            const auto count = StoredCount(name, ValueTypeOf<T>(), countInArchive);
            if (!count) return false;
            values.resize(*count);
        }
        return Values(name, values.data(), values.size());
    }
    /// The same, with the count stored before the numbers in an archive.
    template <class T>
    bool List(std::string_view name, std::vector<T>& values) {
        return List(name, values, IsPositional() ? Exchange(name, std::uint32_t(values.size())) : 0);
    }

    // Other objects. Each is stored once, by the serializer of its class, and is one object again after loading.

    /// Writes a link to `current`, which may be null, and answers null; or answers the linked object if it is a `T`.
    template <class T>
    AutoPtr<T> Link(std::string_view name, T* current) {
        return InterfaceCast<T>(LinkObject(name, current));
    }
    IBaseInterface* LinkObject(std::string_view name, IBaseInterface* current);

    /// Writes an object as a nameless child of this one. False, without failing, when its class has no serializer.
    bool WriteMember(IBaseInterface& object);
    /// Reads those children, in order. A package skips those of unknown classes and goes on after one that fails. From
    /// an archive, members are read while `more` agrees; it is called before each class id is read.
    void ReadMembers(FunctionRef<bool()> more, FunctionRef<void(IBaseInterface&)> take);
    /// Ends the members in an archive, for a writer that does not know their number.
    static constexpr std::wstring_view kEndMark = L"WorldSerializerEndMark";

    // Parts of the record, which must not outlive it and whose failure is its own. When one is absent, so are all its
    // values. In an archive they leave no trace.

    Record Child(std::string_view name);
    /// Over a child container that the caller has found or made.
    Record Child(IContainer* container) { return Record(*this, container, container); }
    Record Table(std::string_view name);

private:
    Record(Record& parent, IContainer* container, ITable* properties);

    /// Whether there is anything to write to or to read.
    bool CanTransfer(std::string_view name) const { return IsOk() && (IsWriting() || Has(name)); }
    bool IsReadingPackage() const { return mIsReading && !IsPositional(); }
    /// Of a package being read: the property, or null when there is none or the record has failed.
    const IProperty* Stored(std::string_view name) const;
    bool CheckValue(std::string_view name, ESerializerState state);
    std::optional<std::size_t> StoredCount(std::string_view name, tValue type, std::size_t countInArchive);
    /// One member of an archive read apart from a guessed start: where it started and ended, as the bytes then left
    /// in the stream, and the object with the key it is known by; null when it was given up.
    struct StreamedMember {
        std::size_t start = 0, end = 0;
        const void* key = nullptr;
        AutoPtr<ARefCounted> object;
    };

    void ReadStreamedMembers(FunctionRef<bool()> more, FunctionRef<void(IBaseInterface&)> take);
    /// Reads the next member in its turn; false at the end of the members or on a failure. `idBytes`, if given, is set
    /// to the size of the stored class id when the member's class may be read apart.
    bool ReadStreamedMember(FunctionRef<bool()> more, FunctionRef<void(IBaseInterface&)> take,
                            std::size_t* idBytes = nullptr);
    /// Up to `count` members that start with `storedID` from where the stream stands, read apart on several threads,
    /// in the order of the stream; a member takes about `typicalBytes`.
    std::vector<StreamedMember> ReadStreamedApart(std::string_view storedID, std::size_t count,
                                                  std::size_t typicalBytes);
    /// A child of a package's record, and what it links, as a member.
    void ReadMember(IContainer& child, FunctionRef<void(IBaseInterface&)> take);
    /// Those of the children from `first` to `end` that may be read apart, on several threads; null for the others
    /// and for those given up.
    std::vector<AutoPtr<ARefCounted>> ReadMembersApart(std::size_t first, std::size_t end);

    SerializationContext& mContext;
    IContainer* mContainer;
    ITable* mProperties;
    bool mIsReading;
    bool mOwnFailure = false;
    /// That of the outermost record.
    bool* mFailed = &mOwnFailure;
};

/// An empty box as a default box stores it, or one with finite corners in order. Anything else would keep a node from
/// ever being drawn.
bool IsSoundBox(const SBox3& box);

/// A class name read from a file, as a message can show it: bytes below a blank, the backslash and DEL are escaped, so
/// that a NUL does not cut the message, and a name that is empty shows as "".
std::string PrintableClass(std::string_view name);

/// `IndexedName("Value::", 2)` is "Value::2".
inline std::string IndexedName(std::string_view prefix, int index) {
    return std::string(prefix) + std::to_string(index);
}

} // namespace QEL::Serialization
