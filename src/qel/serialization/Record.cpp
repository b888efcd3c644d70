#include <qel/serialization/Record.h>

#include <qel/platform/objects/support/Prefetch.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/Serializer.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>

#include <algorithm>
#include <cstring>

namespace QEL::Serialization {

namespace {

constexpr std::size_t kFirstBatch = 64, kLargestBatch = 4096;

/// The class that a member names as it is stored; empty when it names none.
std::string_view StoredClassOf(const IContainer& member) {
    const IProperty* id = member.FindProperty(GeneralSerializer::kInterfaceID);
    if (!id) id = member.FindProperty(GeneralSerializer::kOldInterfaceID);
    return id && IsText(id->Type()) ? id->Bytes() : std::string_view();
}

} // namespace

std::string PrintableClass(std::string_view name) {
    if (name.empty()) return "\"\"";
    std::string printable;
    for (const char byte : name) {
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code != 0x7F && code != '\\') {
            printable += byte;
            continue;
        }
        constexpr char kDigits[] = "0123456789ABCDEF";
        printable +=
            code == '\\' ? std::string("\\\\") : std::string{'\\', 'x', kDigits[code >> 4], kDigits[code & 15]};
    }
    return printable;
}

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
                Objects::PrefetchForWriting(read[i + kAhead - first - 1].Get());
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
    if (!serializer) {
        if (const std::string_view stored = StoredClassOf(child); !stored.empty()) Driver().NoteSkipped(stored);
        return;
    }

    IContainer* member = GeneralSerializer::ResolveLink(child, mContainer, mContext);
    if (!member || serializer->DeSerialize(member, mContext) == ESerializerState::Failed)
        Fail("an object of the class " + PrintableClass(ToUTF8(id)) + " cannot be read");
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
    // In batches, as in a package. The stream does not mark where its members start, but each starts with its class
    // id: once the first member of a batch is read here, the next places where the stored id of a class that may be
    // read apart is found again are guessed to start members, and those are read apart from there on several threads.
    // A guess that lies within a member is never where reading in order arrives, so only those reads that start where
    // the member before them ended are taken, in order; every other member is read here in its turn. The first batch
    // is read here as a whole, so that a small world, such as a group's, is never read apart.
    constexpr std::size_t kAhead = 16;
    BinaryReadStream& stream = *mContext.mReadStream;
    const std::size_t start = stream.Remaining();
    std::string storedID;
    std::size_t count = 0;
    const auto readHere = [&] {
        const std::string_view before = stream.Rest();
        std::size_t idBytes = 0;
        if (!ReadStreamedMember(more, take, &idBytes)) return false;
        if (idBytes > 0) storedID = before.substr(0, idBytes);
        ++count;
        return true;
    };
    while (count < kFirstBatch)
        if (!readHere()) return;

    for (std::size_t batch = kFirstBatch;; batch = std::min(2 * batch, kLargestBatch)) {
        if (!readHere()) return;
        std::vector<StreamedMember> members =
            ReadStreamedApart(storedID, batch - 1, (start - stream.Remaining()) / count);
        for (std::size_t i = 0; i < members.size(); ++i) {
            // The objects were made on other threads, and the table of those loaded is large: both are fetched ahead.
            if (const StreamedMember* ahead = i + kAhead < members.size() ? &members[i + kAhead] : nullptr;
                ahead && ahead->object) {
                Driver().PrefetchLoaded(ahead->key);
                Objects::PrefetchForWriting(ahead->object.Get());
            }
            StreamedMember& member = members[i];
            while (stream.Remaining() > member.start)
                if (!readHere()) return;
            if (stream.Remaining() != member.start) continue;

            // A member read here before its turn, through a link, is found as it would be in its turn.
            if (!member.object || Driver().FindLoaded(member.key)) {
                if (!readHere()) return;
                continue;
            }
            if (!more()) return;
            std::string_view passed;
            stream.Take(member.start - member.end, passed);
            Driver().NoteLoaded(member.key, member.object.Get());
            take(*member.object);
            if (!IsOk()) return;
            ++count;
        }
    }
}

bool Record::ReadStreamedMember(FunctionRef<bool()> more, FunctionRef<void(IBaseInterface&)> take,
                                std::size_t* idBytes) {
    KString id;
    const std::size_t before = mContext.mReadStream->Remaining();
    if (!more() || !Value(GeneralSerializer::kInterfaceID, id) || id == kEndMark) return false;

    const SerializationContextStack restore(mContext);
    const std::size_t stored = before - mContext.mReadStream->Remaining();
    Serializer* serializer = Driver().GetSerializerCache().GetSerializer(Driver().ClassID(id));
    if (!serializer || serializer->DeSerialize(nullptr, mContext) == ESerializerState::Failed)
        Fail("an object of the class " + PrintableClass(ToUTF8(id)) + " cannot be read");
    else if (mContext.mCurrentObject)
        take(*mContext.mCurrentObject);
    if (idBytes && serializer && serializer->ReadsApart()) *idBytes = stored;
    return IsOk();
}

std::vector<Record::StreamedMember> Record::ReadStreamedApart(std::string_view storedID, std::size_t count,
                                                              std::size_t typicalBytes) {
    std::vector<StreamedMember> members;
    if (storedID.empty() || count == 0) return members;

    KString id;
    BinaryReadStream idStream(storedID);
    Serializer* serializer = Serialization::read(idStream, id)
                                 ? Driver().GetSerializerCache().FindSerializer(Driver().KnownClassID(id))
                                 : nullptr;
    if (!serializer || !serializer->ReadsApart()) return members;

    // The guesses are looked for on several threads, as far as the members would reach if they were as large as the
    // typical one, twice over.
    const std::string_view rest = mContext.mReadStream->Rest();
    const std::size_t window = std::min(rest.size(), 2 * count * typicalBytes + storedID.size());
    constexpr std::size_t kPieceBytes = 256 << 10;
    std::vector<std::vector<std::size_t>> found((window + kPieceBytes - 1) / kPieceBytes);
    ParallelFor(0, found.size(), [&](std::size_t piece) {
        const char* const begin = rest.data() + piece * kPieceBytes;
        const char* const end = rest.data() + std::min(window, (piece + 1) * kPieceBytes);
        // Only guesses that start within the piece.
        const char* const limit = std::min(rest.data() + rest.size(), end + storedID.size() - 1);
        for (const char* at = begin; at < end;) {
            const auto* hit =
                static_cast<const char*>(::memmem(at, std::size_t(limit - at), storedID.data(), storedID.size()));
            if (!hit) break;
            found[piece].push_back(rest.size() - std::size_t(hit - rest.data()));
            at = hit + 1;
        }
    });
    for (const std::vector<std::size_t>& starts : found)
        for (const std::size_t start : starts)
            if (members.size() < count) members.push_back({.start = start});

    constexpr std::size_t kMembersPerRun = 64;
    const std::vector<const IBaseInterface*> nesting = Driver().UnfinishedObjects();
    const std::size_t runs = (members.size() + kMembersPerRun - 1) / kMembersPerRun;
    ParallelFor(0, runs, [&](std::size_t run) {
        for (std::size_t i = run * kMembersPerRun; i < std::min(members.size(), (run + 1) * kMembersPerRun); ++i) {
            StreamedMember& member = members[i];
            BinaryReadStream stream(rest.substr(rest.size() - member.start + storedID.size()));
            WritingApart apart(mContext, nesting, stream);
            serializer->BeginPass(apart.Context());
            if (serializer->DeSerialize(nullptr, apart.Context()) != ESerializerState::Done) continue;
            member.object = apart.TakeLoaded();
            member.key = apart.Key();
            member.end = stream.Remaining();
        }
    });
    return members;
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
