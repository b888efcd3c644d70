#pragma once

#include <qel/serialization/SerializationContext.h>

#include <memory>
#include <string_view>
#include <vector>

namespace QEL::Serialization {

/// One object that a worker thread writes apart from the driver, into a container of its own that the driver's thread
/// then adopts in its turn, so that the objects of a world are written on several threads and stored in the order of
/// the walk (see `ZUVDataPublishAgent`).
///
/// While one is written on a thread, that thread only reads the driver and its tables, and no other thread changes
/// them. Whatever would change them (an object met for the first time other than the one written apart, a serializer
/// or trait not made yet, a host's callback, a failure) gives the object up instead: the driver's thread then writes
/// it in the usual way, which also reports any failure.
class WritingApart {
public:
    /// Writes `object` under `parent` with a copy of `context`, from `memory` of the parent's store; `nesting` are the
    /// objects being written around it, outermost first.
    WritingApart(const IBaseInterface& object, IContainer& parent, const SerializationContext& context,
                 StoreMemory& memory, std::vector<const IBaseInterface*> nesting)
        : mObject(object),
          mParent(parent),
          mContext(context),
          mMemory(memory),
          mUnfinished(std::move(nesting)),
          mOuter(std::exchange(sOnThisThread, this)) {}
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

    const IBaseInterface& Object() const { return mObject; }
    SerializationContext& Context() { return mContext; }
    /// Stands for the driver's list while the object is written.
    std::vector<const IBaseInterface*>& Unfinished() { return mUnfinished; }

    void GiveUp() { mHasGivenUp = true; }
    bool HasGivenUp() const { return mHasGivenUp; }

    /// The object's container, once only; null when it is not the object written apart, which gives it up.
    IContainer* MakeContainer(const IBaseInterface& object, IContainer* parent, std::string_view name,
                              std::string_view schemaPath) {
        if (&object != &mObject || parent != &mParent || mContainer) {
            GiveUp();
            return nullptr;
        }
        mContainer = std::make_unique<IContainer>(mParent.Store(), &mParent, EContainerKind::Node, name, &mMemory);
        mContainer->Class(schemaPath);
        return mContainer.get();
    }

    /// The container written, unless the object was given up.
    std::unique_ptr<IContainer> TakeContainer() { return mHasGivenUp ? nullptr : std::move(mContainer); }

private:
    static inline thread_local WritingApart* sOnThisThread = nullptr;

    const IBaseInterface& mObject;
    IContainer& mParent;
    SerializationContext mContext;
    StoreMemory& mMemory;
    std::vector<const IBaseInterface*> mUnfinished;
    std::unique_ptr<IContainer> mContainer;
    WritingApart* mOuter;
    bool mHasGivenUp = false;
};

} // namespace QEL::Serialization
