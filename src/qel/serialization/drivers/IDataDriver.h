#pragma once

#include <qel/platform/objects/strings/UniqueStringTable.h>
#include <qel/platform/objects/support/PointerMap.h>
#include <qel/serialization/SerializerFactory.h>
#include <qel/serialization/SerializerTrait.h>

#include <map>

namespace QEL::Graphics {
class GroupNode;
class PersistentObjectManager;
} // namespace QEL::Graphics

namespace QEL::Objects {
class ALocaleStrategy;
}

namespace QEL::Serialization {

class MeshStreamSerializer;

enum class ESerializerOperation : int { Read = 0, Write = 1 };

/// Carries one save or one load, on one thread at a time: it holds the serializers, knows which objects they have met,
/// and stands between them and the storage.
class IDataDriver : public Identified<IDataDriver, ARefCounted, "QEL.Serialization.IDataDriver"> {
public:
    /// Counts an object as being written or read for the length of a scope.
    class [[nodiscard]] NestedObject {
    public:
        NestedObject(IDataDriver& driver, const IBaseInterface* object) : mUnfinished(driver.Unfinished()) {
            mUnfinished.push_back(object);
        }
        NestedObject(const NestedObject&) = delete;
        NestedObject& operator=(const NestedObject&) = delete;
        ~NestedObject() { mUnfinished.pop_back(); }

    private:
        std::vector<const IBaseInterface*>& mUnfinished;
    };

    IDataDriver(const IDataDriver&) = delete;
    IDataDriver& operator=(const IDataDriver&) = delete;
    ~IDataDriver() override;

    ESerializerOperation Operation() const { return mOperation; }
    bool IsReading() const { return mOperation == ESerializerOperation::Read; }
    const KString& SceneName() const { return mSceneName; }
    /// True for a package of named properties, false for an archive.
    virtual bool ZQPDriver() const = 0;

    /// The archive form: 2 added the host-set node properties and the like, 3 the wrap mode of a line style, the
    /// end cap of a stroke, the sampling counts of a box, the fill flag of a curve and the type of an arc, 4 a
    /// camera's view in double with its locale, 5 the unit of a stroke's weight. A package names each property, so
    /// there an absent one simply keeps its default; an archive has to say that they were written.
    static constexpr int kCurrentFormat = 5;
    /// What a stored archive follows; `kCurrentFormat` for everything else.
    virtual int StoredFormat() const { return kCurrentFormat; }

    virtual void Begin() {}
    /// Ends every serializer's pass, puts what was written into the package, and forgets which objects were met. The
    /// package's file is not written. False when the driver has failed; it then leaves the data stores alone.
    virtual bool Commit();

    SerializationContext& Context() { return mContext; }
    SerializerCache& GetSerializerCache() { return mSerializers; }
    SerializerTraitCache& GetSerializerTraitCache() const { return *mTraits; }
    MeshStreamSerializer& GetMeshStream() const { return *mMeshStream; }

    /// Both are borrowed and may be null. The draw context names the device for which resources are made.
    PersistentObjectManager* ObjectManager() const { return mManager; }
    void ObjectManager(PersistentObjectManager* manager) { mManager = manager; }
    ADrawContext* DrawContext() const { return mDrawContext; }
    void DrawContext(ADrawContext* context) { mDrawContext = context; }
    /// Borrowed, may be null: gives loaded nodes that were saved in a locale the locale at the same origin.
    Objects::ALocaleStrategy* LocaleStrategy() const { return mLocaleStrategy; }
    void LocaleStrategy(Objects::ALocaleStrategy* strategy) { mLocaleStrategy = strategy; }

    // The storage.

    /// Holds the scene's resources, on either road. Null when the driver has no storage.
    IAsset* SceneGraphAsset() const { return mSceneAsset; }
    /// The scene's child asset of that name. Null without a storage, or when an archive being read has none.
    IAsset* CreateSceneGraphAssetIfReqd(std::string_view name) const;

    /// Answers whether the store was required before. An archive has none: `store` becomes null.
    virtual bool RequireDataStore(std::string_view id, IDataStore*& store) = 0;
    /// Null when undefined, and in an archive.
    virtual const ITable* FindSchema(std::string_view) const { return nullptr; }
    /// Null but in an archive with that operation.
    virtual BinaryReadStream* GetReadStream() { return nullptr; }
    virtual BinaryWriteStream* GetWriteStream() { return nullptr; }

    // Failures.

    /// The storage is missing, damaged or out of step: whatever the serializers answer, the save or load has failed.
    void Fail(std::string_view reason);
    bool HasFailed() const { return mHasFailed; }
    /// Says why a serializer is about to answer `Failed`. The first reason is kept.
    void Explain(std::string_view reason);
    /// Reports a failed save or load through `Sys::Error`, with the file and the reason. Answers `succeeded`, or false
    /// when the driver has failed.
    bool Conclude(bool succeeded) const;

    /// Counts a node that a save leaves out, as its class has no serializer. A driver that commits after such a
    /// save warns once, naming each class and how many of its nodes were left out.
    void NoteLeftOut(const UString* className) { ++mLeftOut[std::wstring(TextOf(className))]; }
    /// Counts a member that a load skips, as no serializer knows its stored class. A load that succeeds warns once, as
    /// a save does.
    void NoteSkipped(std::string_view storedClass);

    // The objects met so far.

    /// The container of an object that was written, which is null in an archive.
    std::optional<IContainer*> FindWritten(const IBaseInterface* object) const;
    /// Starts to bring where the object would be found into the cache, for noting or finding it soon after.
    [[gnu::always_inline]] void PrefetchWritten(const IBaseInterface* object) const { mWritten.Prefetch(object); }
    /// Keeps a counted object alive, lest another be made at its address and taken for it.
    void NoteWritten(const IBaseInterface& object, IContainer* container);
    /// The same for an object that is known to be `counted`, or known not to be counted (null).
    void NoteWritten(const IBaseInterface& object, const ARefCounted* counted, IContainer* container);
    /// Makes room for as many objects more as a world that is about to be written has members, so that noting them
    /// moves none of those noted before.
    void ReserveWritten(std::size_t more);

    /// The key is a container, or one from `ResourceKey`. The object is null while it is being made, and for good when
    /// it could not be read.
    std::optional<IBaseInterface*> FindLoaded(const void* key) const;
    /// Starts to bring where the key would be found into the cache, for noting or finding it soon after.
    [[gnu::always_inline]] void PrefetchLoaded(const void* key) const { mLoaded.Prefetch(key); }
    /// Keeps the object as long as the driver lives; a null key does only that.
    void NoteLoaded(const void* key, ARefCounted* object);
    /// Makes room for as many objects more as a container that is about to be read has members, so that noting them
    /// moves none of those noted before. Only the driver's thread notes objects.
    void ReserveLoaded(std::size_t more);

    /// What the load made once from an object that it read, for every record that links that object to find again: the
    /// one style graph that a set of stored inputs fills. Null when nothing was noted. Only the driver's thread notes
    /// them; any thread may find them while it waits.
    ARefCounted* FindMadeFrom(const ARefCounted* source) const;
    /// Keeps `made` as long as the driver, or until it commits.
    void NoteMadeFrom(const ARefCounted* source, ARefCounted* made);
    /// A name that lives as long as the driver.
    const UString* InternLocal(std::wstring_view text) { return mStrings.Intern(text); }
    /// The key of the object that an archive knows by that resource id: one key for each text.
    const void* ResourceKey(std::wstring_view id);
    /// `Intern` of a stored class id. A load meets a few classes again and again, which the driver keeps at hand.
    const UString* ClassID(std::wstring_view text);
    /// The same for the UTF-8 of a package.
    const UString* ClassID(std::string_view text);
    /// Of those kept at hand only; null for any other. Any thread may ask while the driver's thread waits.
    const UString* KnownClassID(std::string_view text) const;
    const UString* KnownClassID(std::wstring_view text) const;

    /// How many objects are being written or read, one within the other.
    int Nesting() const { return static_cast<int>(Unfinished().size()); }
    /// True when a link to the object would close a circle.
    bool IsUnfinished(const IBaseInterface* object) const;
    /// Those objects, outermost first.
    std::vector<const IBaseInterface*> UnfinishedObjects() const { return Unfinished(); }

    // The groups whose worlds are being read. Both getters answer null when there is none.

    GroupNode* TopGroupNode() const { return mGroups.empty() ? nullptr : mGroups.back(); }
    void PushGroupNode(GroupNode* group) { mGroups.push_back(group); }
    GroupNode* PopGroupNode();

    /// A digest of each file that this package puts below the library folder, by its place there: two files that
    /// differ must not take one place, as one would replace the other. See `LibraryFolder::Take`.
    std::map<KString, std::string, std::less<>>& LibraryPlaces() { return mLibraryPlaces; }
    /// The number under which this load notes the files that it unpacks below the library folder, so that its effects
    /// include only those (PackagedEffects.h). Given at first use.
    std::uint64_t UnpackingLoad();

protected:
    static constexpr std::string_view kSystemAsset = "QEL";

    /// Without `traits` the driver has a cache of its own.
    IDataDriver(ESerializerOperation operation, PersistentObjectManager* manager, ADrawContext* drawContext,
                SerializerTraitCache* traits, std::wstring_view sceneName);

    /// For messages; may be empty.
    virtual KString FileName() const = 0;

    IAsset* mSceneAsset = nullptr;

private:
    void WarnOfLeftOut() const;
    void WarnOfSkipped() const;
    /// `ResourceKey` of an id that is not as saving writes it.
    const void* InternedKey(std::wstring_view id);
    /// Those of the object written apart on this thread, if there is one.
    std::vector<const IBaseInterface*>& Unfinished() const;

    ESerializerOperation mOperation;
    KString mSceneName;
    PersistentObjectManager* mManager;
    ADrawContext* mDrawContext;
    Objects::ALocaleStrategy* mLocaleStrategy = nullptr;
    AutoPtr<SerializerTraitCache> mTraits;
    SerializationContext mContext;
    SerializerCache mSerializers{mContext};
    std::unique_ptr<MeshStreamSerializer> mMeshStream;

    UniqueStringTable mStrings;
    PointerMap<IBaseInterface, IContainer*> mWritten;
    PointerMap<void, IBaseInterface*> mLoaded;
    std::vector<const UString*> mClassIDs;
    std::vector<std::pair<std::string, const UString*>> mStoredClassIDs;
    std::vector<AutoPtr<const ARefCounted>> mHeld;
    std::map<const ARefCounted*, AutoPtr<ARefCounted>> mMadeFrom;
    mutable std::vector<const IBaseInterface*> mUnfinished;
    std::vector<GroupNode*> mGroups;
    std::map<std::wstring, int> mLeftOut;
    std::map<std::wstring, int> mSkipped;
    std::map<KString, std::string, std::less<>> mLibraryPlaces;
    std::uint64_t mUnpackingLoad = 0;

    bool mHasFailed = false;
    std::string mReason;
};

} // namespace QEL::Serialization
