#include <qel/serialization/Record.h>

#include <qel/platform/objects/threads/Parallel.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/Serializer.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

Record::Record(SerializationContext& context, IContainer* container)
    : mContext(context), mContainer(container), mProperties(container), mIsReading(context.mDriver->IsReading()) {}

Record::Record(Record& parent, IContainer* container, ITable* properties)
    : mContext(parent.mContext),
      mContainer(container),
      mProperties(properties),
      mIsReading(parent.mIsReading),
      mFailed(parent.mFailed) {}

bool Record::Has(std::string_view name) const {
    return IsPositional() || (mProperties && mProperties->FindProperty(name));
}

bool Record::Since(int format) const {
    return IsWriting() || !IsPositional() || Driver().StoredFormat() >= format;
}

bool Record::Fail(std::string_view reason) {
    Driver().Explain(reason);
    *mFailed = true;
    return false;
}

bool Record::Refuse(std::string_view name, std::string_view why) {
    // An archive holds every store in its one stream.
    const std::string part = IsPositional() || !mContext.mDataStore ? "world" : mContext.mDataStore->ID();
    return Fail("the value \"" + std::string(name) + "\" in \"" + part + "\" " + std::string(why));
}

bool IsSoundBox(const SBox3& box) {
    if (box == SBox3()) return true;
    return IsFinite(box.mMin) && IsFinite(box.mMax) && box.mMin.x <= box.mMax.x && box.mMin.y <= box.mMax.y &&
           box.mMin.z <= box.mMax.z;
}

bool Record::CheckValue(std::string_view name, ESerializerState state) {
    if (state != ESerializerState::Failed) return true;
    return Fail("the value \"" + std::string(name) + (mIsReading ? "\" is damaged" : "\" cannot be stored"));
}

const IProperty* Record::Stored(std::string_view name) const {
    return IsOk() && mProperties ? mProperties->FindProperty(name) : nullptr;
}

bool Record::Values(std::string_view name, void* values, tValue type, std::size_t count) {
    // A package's property is looked for once, to learn that it is there and to read it.
    if (IsReadingPackage()) {
        const IProperty* stored = Stored(name);
        return stored && CheckValue(name, GeneralSerializer::GetValues(stored, values, type, count));
    }
    return CanTransfer(name) &&
           CheckValue(name, mIsReading
                                ? GeneralSerializer::GetProperty(mProperties, name, values, type, count, mContext)
                                : GeneralSerializer::SetProperty(mProperties, name, values, type, count, mContext));
}

bool Record::Value(std::string_view name, KString& text) {
    if (IsReadingPackage()) {
        const IProperty* stored = Stored(name);
        return stored && CheckValue(name, GeneralSerializer::GetText(stored, text));
    }
    return CanTransfer(name) &&
           CheckValue(name, mIsReading ? GeneralSerializer::GetProperty(mProperties, name, text, mContext)
                                       : GeneralSerializer::SetProperty(mProperties, name, text, mContext));
}

bool Record::Value(std::string_view name, const UString*& text) {
    KString characters(TextOf(text));
    if (!Value(name, characters)) return false;

    if (mIsReading) text = Intern(characters);
    return true;
}

bool Record::Value(std::string_view name, SBox3& box) {
    return CanTransfer(name) &&
           CheckValue(name, mIsReading ? GeneralSerializer::DeSerialize(box, name, mProperties, mContext)
                                       : GeneralSerializer::Serialize(box, name, mProperties, mContext));
}

std::size_t Record::StoredBytes() const {
    if (IsWriting()) return SIZE_MAX;
    if (mContext.mReadStream) return mContext.mReadStream->Remaining();

    std::size_t bytes = 0;
    if (mProperties)
        for (const IProperty& property : mProperties->Properties())
            bytes += property.Bytes().size();
    return bytes;
}

int Record::Count(std::string_view name, std::size_t count) {
    const int stored = Exchange(name, int(std::min<std::size_t>(count, kMaxCount + 1)));
    const bool exceedsStream = mContext.mReadStream && std::size_t(stored) > mContext.mReadStream->Remaining();
    const bool isPlausible = stored >= 0 && stored <= kMaxCount && !exceedsStream;
    return CheckValue(name, DoneIf(isPlausible)) ? stored : 0;
}

std::optional<std::size_t> Record::StoredCount(std::string_view name, tValue type, std::size_t countInArchive) {
    if (!CanTransfer(name)) return std::nullopt;
    if (!mContext.mReadStream) return mProperties->FindProperty(name)->Bytes().size() / SizeOf(type);

    const bool isThere = countInArchive <= mContext.mReadStream->Remaining() / SizeOf(type);
    return CheckValue(name, DoneIf(isThere)) ? std::optional(countInArchive) : std::nullopt;
}

IBaseInterface* Record::LinkObject(std::string_view name, IBaseInterface* current) {
    if (!IsOk()) return nullptr;

    IBaseInterface* linked = nullptr;
    const ESerializerState state = mIsReading ? Serializer::DeserializeLinkContainer(linked, mContainer, name, mContext)
                                              : GeneralSerializer::SerializeLink(mContainer, name, current, mContext);
    return Check(state) ? linked : nullptr;
}

bool Record::WriteMember(IBaseInterface& object) {
    const SerializationContextStack restore(mContext);
    Serializer* serializer = IsOk() ? Driver().GetSerializerCache().GetSerializer(object.ClassName()) : nullptr;
    if (!serializer) return false;

    const ESerializerState state = serializer->Serialize(&object, mContainer, mContext);
    if (state == ESerializerState::AlreadyDone && mContainer && mContext.mCurrentContainer) {
        IContainer* link = mContainer->AddUniqueChild(EContainerKind::Link, Serializer::ResourceID(&object));
        GeneralSerializer::PointLink(*link, *mContext.mCurrentContainer, &object, mContext);
    }
    return Check(state);
}

void Record::ReadMembers(FunctionRef<bool()> more, FunctionRef<void(IBaseInterface&)> take) {
    if (IsPositional()) return ReadStreamedMembers(more, take);
    if (!IsOk() || !mContainer) return;

    // In batches, which grow as the first ones show that many members are alike: the first member of each is read
    // here, which makes the serializers and the like that the others need, then those that may be read apart are, on
    // several threads, and all are taken in order, each read here in its turn where it was given up.
    constexpr std::size_t kFirstBatch = 64, kLargestBatch = 4096;
    const auto& children = mContainer->Children();
    Driver().ReserveLoaded(children.size());
    for (std::size_t first = 0, batch = kFirstBatch; first < children.size();
         first += batch, batch = std::min(2 * batch, kLargestBatch)) {
        const std::size_t end = std::min(children.size(), first + batch);
        ReadMember(*children[first], take);
        std::vector<AutoPtr<ARefCounted>> read = ReadMembersApart(first + 1, end);
        // The objects were made on other threads, and the table of those loaded is large: both are fetched ahead.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = first + 1; i < end; ++i) {
            if (i + kAhead < end && read[i + kAhead - first - 1]) {
                Driver().PrefetchLoaded(children[i + kAhead].get());
                __builtin_prefetch(read[i + kAhead - first - 1].Get());
            }
            IContainer& member = *children[i];
            // A member read here before its turn, through a link, is found as it would be in its turn.
            if (!read[i - first - 1] || Driver().FindLoaded(&member)) {
                ReadMember(member, take);
                continue;
            }
            Driver().NoteLoaded(&member, read[i - first - 1].Get());
            take(*read[i - first - 1]);
        }
    }
}

void Record::ReadMember(IContainer& child, FunctionRef<void(IBaseInterface&)> take) {
    const SerializationContextStack restore(mContext);
    const UString* id = GeneralSerializer::ReadClassID(&child, mContext);
    Serializer* serializer = id ? Driver().GetSerializerCache().GetSerializer(id) : nullptr;
    if (!serializer) return;

    IContainer* member = GeneralSerializer::ResolveLink(child, mContainer, mContext);
    if (!member || serializer->DeSerialize(member, mContext) == ESerializerState::Failed)
        Fail("an object of the class " + ToUTF8(id) + " cannot be read");
    else if (mContext.mCurrentObject)
        take(*mContext.mCurrentObject);
}

std::vector<AutoPtr<ARefCounted>> Record::ReadMembersApart(std::size_t first, std::size_t end) {
    std::vector<AutoPtr<ARefCounted>> read(end - std::min(first, end));
    if (read.size() < 2) return read;

    // Only members of a class met before, whose serializer says that they may, and that are no links.
    const auto& children = mContainer->Children();
    const SerializerCache& serializers = Driver().GetSerializerCache();
    std::vector<Serializer*> readers(read.size(), nullptr);
    for (std::size_t i = 0; i < read.size(); ++i) {
        const IContainer& child = *children[first + i];
        const IProperty* id = child.FindProperty(GeneralSerializer::kInterfaceID);
        Serializer* serializer = id && IsText(id->Type()) && child.Kind() == EContainerKind::Node
                                     ? serializers.FindSerializer(Driver().KnownClassID(id->Bytes()))
                                     : nullptr;
        if (serializer && serializer->ReadsApart()) readers[i] = serializer;
    }

    constexpr std::size_t kMembersPerRun = 64;
    const std::vector<const IBaseInterface*> nesting = Driver().UnfinishedObjects();
    const std::size_t runs = (read.size() + kMembersPerRun - 1) / kMembersPerRun;
    ParallelFor(0, runs, [&](std::size_t run) {
        for (std::size_t i = run * kMembersPerRun; i < std::min(read.size(), (run + 1) * kMembersPerRun); ++i) {
            if (!readers[i]) continue;
            IContainer& member = *children[first + i];
            WritingApart apart(member, mContext, nesting);
            readers[i]->BeginPass(apart.Context());
            if (readers[i]->DeSerialize(&member, apart.Context()) == ESerializerState::Done)
                read[i] = apart.TakeLoaded();
        }
    });
    return read;
}

void Record::ReadStreamedMembers(FunctionRef<bool()> more, FunctionRef<void(IBaseInterface&)> take) {
    KString id;
    while (more() && Value(GeneralSerializer::kInterfaceID, id) && id != kEndMark) {
        const SerializationContextStack restore(mContext);
        Serializer* serializer = Driver().GetSerializerCache().GetSerializer(Driver().ClassID(id));
        if (!serializer || serializer->DeSerialize(nullptr, mContext) == ESerializerState::Failed)
            Fail("an object of the class " + ToUTF8(id) + " cannot be read");
        else if (mContext.mCurrentObject)
            take(*mContext.mCurrentObject);
    }
}

Record Record::Child(std::string_view name) {
    if (!mContainer) return Child(nullptr);
    return Child(mIsReading ? mContainer->FindChild(name) : mContainer->AddUniqueChild(EContainerKind::Node, name));
}

Record Record::Table(std::string_view name) {
    if (mProperties && IsWriting()) mProperties->RequireProperty(name).MakeTable();

    const IProperty* property = mProperties ? mProperties->FindProperty(name) : nullptr;
    return Record(*this, nullptr, property ? property->Table() : nullptr);
}

} // namespace QEL::Serialization
