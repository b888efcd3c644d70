#pragma once

#include <qel/serialization/SerializationContext.h>

#include <memory>
#include <string_view>
#include <vector>

namespace QEL::Serialization {

/// One object that a worker thread writes apart from the driver, into a container of its own that the driver's thread
/// then adopts in its turn, so that the objects of a world are written on several threads and stored in the order of
/// the walk (see `ZUVDataPublishAgent`). A load reads the members of a world apart the same way: each is made on a
/// worker, and the driver's thread then notes and takes them in the order of the store (see `Record::ReadMembers`).
/// In an archive each is read from where it seems to start, with a stream of its own, and the driver's thread takes
/// it only if reading in order arrives there.
///
/// While one is written or read on a thread, that thread only reads the driver and its tables, and no other thread
/// changes them. Whatever would change them (an object met for the first time other than the one written or read
/// apart, a serializer or trait not made yet, a class id not met yet, a host's callback, a failure) gives the object
/// up instead: the driver's thread then writes or reads it in the usual way, which also reports any failure.
class WritingApart {
public:
    /// Writes `object` under `parent` with a copy of `context`, from `memory` of the parent's store; `nesting` are the
    /// objects being written around it, outermost first.
    WritingApart(const IBaseInterface& object, IContainer& parent, const SerializationContext& context,
                 StoreMemory& memory, std::vector<const IBaseInterface*> nesting)
        : mObject(&object),
          mParent(&parent),
          mContext(context),
          mMemory(&memory),
          mUnfinished(std::move(nesting)),
          mOuter(std::exchange(sOnThisThread, this)) {}
    /// Reads the object of the container `member` with a copy of `context`; `nesting` are the objects being read
    /// around it, outermost first.
    WritingApart(const IContainer& member, const SerializationContext& context,
                 std::vector<const IBaseInterface*> nesting)
        : mMember(&member),
          mContext(context),
          mUnfinished(std::move(nesting)),
          mOuter(std::exchange(sOnThisThread, this)) {}
    /// Reads the object that starts where `stream` stands in an archive, with a copy of `context` that reads from it;
    /// the first object noted is the one read apart, and its key is not known before.
    WritingApart(const SerializationContext& context, std::vector<const IBaseInterface*> nesting,
                 BinaryReadStream& stream)
        : mStream(&stream),
          mContext(context),
          mUnfinished(std::move(nesting)),
          mOuter(std::exchange(sOnThisThread, this)) {
        mContext.mReadStream = &stream;
    }
    WritingApart(const WritingApart&) = delete;
    WritingApart& operator=(const WritingApart&) = delete;
    ~WritingApart() { sOnThisThread = mOuter; }

    /// Null unless this thread writes an object apart.
    static WritingApart* OnThisThread() { return sOnThisThread; }
    /// Gives up the object written apart on this thread, if there is one, and answers whether there was.
    static bool GiveUpHere() {
        if (sOnThisThread) sOnThisThread->GiveUp();
        return sOnThisThread != nullptr;
    }

    SerializationContext& Context() { return mContext; }
    /// Stands for the driver's list while the object is written.
    std::vector<const IBaseInterface*>& Unfinished() { return mUnfinished; }

    void GiveUp() { mHasGivenUp = true; }
    bool HasGivenUp() const { return mHasGivenUp; }

    /// The object's container, once only; null when it is not the object written apart, which gives it up.
    IContainer* MakeContainer(const IBaseInterface& object, IContainer* parent, std::string_view name,
                              std::string_view schemaPath) {
        if (&object != mObject || !mParent || parent != mParent || mContainer) {
            GiveUp();
            return nullptr;
        }
        mContainer = std::make_unique<IContainer>(mParent->Store(), mParent, EContainerKind::Node, name, mMemory);
        mContainer->Class(schemaPath);
        return mContainer.get();
    }

    /// The container written, unless the object was given up.
    std::unique_ptr<IContainer> TakeContainer() { return mHasGivenUp ? nullptr : std::move(mContainer); }

    /// Whether `key` is that of the object read apart, which the driver does not know yet.
    bool Reads(const void* key) const { return key && key == (mStream ? mKey : mMember); }
    /// The key of the object read apart from an archive, once it has begun; null before.
    const void* Key() const { return mKey; }
    /// The archive's stream that this thread reads instead of the driver's; null when no archive is read apart.
    BinaryReadStream* Stream() const { return mStream; }
    /// Whether the object read apart has begun to be made.
    bool HasBegun() const { return mHasBegun; }
    /// Stands for the driver's note of an object read: only the one read apart may be noted, and the driver's thread
    /// notes it when it takes it.
    void NoteLoaded(const void* key, ARefCounted* object) {
        if (mStream && !mHasBegun) mKey = key;
        if (!Reads(key)) return GiveUp();
        mHasBegun = true;
        mLoaded = object;
    }
    /// The object read, unless it was given up.
    AutoPtr<ARefCounted> TakeLoaded() { return mHasGivenUp ? nullptr : std::move(mLoaded); }

private:
    static inline thread_local WritingApart* sOnThisThread = nullptr;

    // Of an object written apart.
    const IBaseInterface* mObject = nullptr;
    IContainer* mParent = nullptr;
    // Of an object read apart.
    const IContainer* mMember = nullptr;
    AutoPtr<ARefCounted> mLoaded;
    bool mHasBegun = false;
    // Of an object read apart from an archive.
    BinaryReadStream* mStream = nullptr;
    const void* mKey = nullptr;

    SerializationContext mContext;
    StoreMemory* mMemory = nullptr;
    std::vector<const IBaseInterface*> mUnfinished;
    std::unique_ptr<IContainer> mContainer;
    WritingApart* mOuter;
    bool mHasGivenUp = false;
};

} // namespace QEL::Serialization
