#include <qel/serialization/scene/ZUVDataPublishAgent.h>

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/toolkit/nodes/GroupNode.h>

#include <algorithm>

namespace QEL::Graphics {

using namespace Serialization;

AutoPtr<ARefCounted> ZUVDataPublishAgent::CloneObject() const {
    Sys::Warning(L"The ZUVData publish agent cannot be cloned!");
    return nullptr;
}

EAgentControl ZUVDataPublishAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node || node->IsCell()) return EAgentControl::Continue;
    if (node->HasAny(NodeFlags::MadeByConsolidation)) return EAgentControl::Prune;

    const bool publishesNodes = HasAny(mMode, ESerializationMode::Nodes);
    if (node->IsOriginal() && MayWait(*node)) {
        mPending.emplace_back(node);
        if (mPending.size() >= mBatchSize) WritePending();
    } else if (node->IsOriginal()) {
        WritePending();
        if (publishesNodes) Write(*node);
        if (HasAny(mMode, ESerializationMode::RenderItems)) PublishItems(state);
    }
    if (!mWorld.IsOk()) return EAgentControl::Abort;

    // A group that was written has taken its children along.
    return publishesNodes && InterfaceCast<GroupNode>(node) ? EAgentControl::Prune : EAgentControl::Continue;
}

void ZUVDataPublishAgent::EndPass(ADrawContext&, IWorld*) {
    WritePending();
}

void ZUVDataPublishAgent::Write(ARenderNode& node) {
    if (!mWorld.WriteMember(node)) mWorld.Driver().NoteLeftOut(node.ClassName());
}

bool ZUVDataPublishAgent::MayWait(ARenderNode& node) const {
    // A group writes its world with a walk of its own, and items are written from the state of the walk.
    return mMode == ESerializationMode::Nodes && (mWorld.IsPositional() || mWorld.Container()) &&
           !InterfaceCast<GroupNode>(&node);
}

void ZUVDataPublishAgent::WritePending() {
    if (mPending.empty() || !mWorld.IsOk()) {
        mPending.clear();
        return;
    }
    if (mWorld.IsPositional()) {
        WriteInTurn();
        return;
    }
    // The first of each batch is written here, which makes the serializers and traits that the others need, and tells
    // how much memory each takes.
    const StoreMemory& memory = mWorld.Container()->Store().Memory();
    const std::size_t taken = memory.Taken();
    Write(*mPending.front());
    constexpr std::size_t kMostBytesPerNode = 1 << 14;
    const std::size_t bytesPerNode = std::min(memory.Taken() - taken, kMostBytesPerNode);

    std::vector<std::unique_ptr<IContainer>> written(mPending.size());
    if (mPending.size() > 1 && mWorld.IsOk()) WriteApart(written, bytesPerNode);

    // What was written before the batch gave its nodes up already. A node can be written since only as a repetition
    // within the batch, or by a node written here in its turn, which may link it.
    IDataDriver& driver = mWorld.Driver();
    const std::vector<bool> repeated = RepeatedPending();
    bool hasWrittenInTurn = false;
    // Tables of a million entries miss the cache at each, so those of the nodes a few ahead are fetched meanwhile.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 1; i < mPending.size() && mWorld.IsOk(); ++i) {
        // The containers were written on other threads: the name that is looked up ahead is fetched further ahead.
        if (i + 2 * kAhead < mPending.size() && written[i + 2 * kAhead])
            __builtin_prefetch(written[i + 2 * kAhead].get());
        if (i + kAhead < mPending.size() && written[i + kAhead]) {
            driver.PrefetchWritten(mPending[i + kAhead].Get());
            mWorld.Container()->PrefetchChild(written[i + kAhead]->Name());
            __builtin_prefetch(mPending[i + kAhead].Get());
        }
        ARenderNode& node = *mPending[i];
        const bool mayBeWritten = hasWrittenInTurn || repeated[i];
        IContainer* adopted = written[i] && (!mayBeWritten || !driver.FindWritten(&node))
                                  ? mWorld.Container()->AdoptChild(std::move(written[i]))
                                  : nullptr;
        if (adopted) {
            driver.NoteWritten(node, &node, adopted);
        } else {
            Write(node);
            hasWrittenInTurn = true;
        }
    }
    mPending.clear();
    mBatchSize = std::min(mBatchSize * 2, kLargestBatch);
}

void ZUVDataPublishAgent::WriteInTurn() {
    // The table of written objects misses the cache at each new node once it holds a million, so the slot and the
    // node a few ahead are fetched meanwhile.
    constexpr std::size_t kAhead = 8;
    const IDataDriver& driver = mWorld.Driver();
    for (std::size_t i = 0; i < mPending.size() && mWorld.IsOk(); ++i) {
        if (i + kAhead < mPending.size()) {
            driver.PrefetchWritten(mPending[i + kAhead].Get());
            __builtin_prefetch(mPending[i + kAhead].Get());
        }
        Write(*mPending[i]);
    }
    mPending.clear();
    mBatchSize = kLargestBatch;
}

std::vector<bool> ZUVDataPublishAgent::RepeatedPending() const {
    // Sorting the addresses touches none of the nodes, nor a table of all that were written.
    std::vector<std::pair<const ARenderNode*, std::size_t>> order(mPending.size());
    for (std::size_t i = 0; i < mPending.size(); ++i)
        order[i] = {mPending[i].Get(), i};
    std::ranges::sort(order);
    std::vector<bool> repeated(mPending.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i)
        if (order[i].first == order[i - 1].first) repeated[order[i].second] = true;
    return repeated;
}

void ZUVDataPublishAgent::WriteApart(std::vector<std::unique_ptr<IContainer>>& written,
                                     std::size_t bytesPerNode) const {
    // Each run takes memory of its own from the store, and its nodes are written one after the other there.
    constexpr std::size_t kNodesPerRun = 64;
    IContainer& parent = *mWorld.Container();
    const SerializationContext& context = mWorld.Context();
    const std::vector<const IBaseInterface*> nesting = mWorld.Driver().UnfinishedObjects();
    SerializerCache& serializers = mWorld.Driver().GetSerializerCache();

    const std::size_t runs = (mPending.size() - 1 + kNodesPerRun - 1) / kNodesPerRun;
    // The memory of the runs comes from this thread's allocator, as all of a store would if it were written here, so
    // that a store read on this thread after the save finds it there again rather than asking the system for more.
    // Only the blocks that a run fills whole come from here; the one that its last nodes begin, mostly left empty,
    // comes from the thread that writes them. Taken here, those blocks were a fifth of this thread's share for the
    // grid of the benchmark, and at a million nodes its allocator had not that much to spare: it took fresh pages
    // from the system, and a save faulted four times as many pages in.
    std::vector<StoreMemory*> memories(runs);
    for (StoreMemory*& memory : memories) {
        memory = &parent.Store().NewMemory();
        memory->Reserve(bytesPerNode * kNodesPerRun);
    }
    const IDataDriver& driver = mWorld.Driver();
    ParallelFor(0, runs, [&](std::size_t run) {
        StoreMemory& memory = *memories[run];
        const std::size_t end = std::min(mPending.size(), 1 + (run + 1) * kNodesPerRun);
        for (std::size_t i = 1 + run * kNodesPerRun; i < end; ++i) {
            // Each node is looked up among those written, whose table of a million misses the cache; the table is
            // only read while the runs are written.
            if (constexpr std::size_t kAhead = 4; i + kAhead < end) driver.PrefetchWritten(mPending[i + kAhead].Get());
            ARenderNode& node = *mPending[i];
            WritingApart apart(node, parent, context, memory, nesting);
            Serializer* serializer = serializers.GetSerializer(node.ClassName());
            if (serializer && serializer->Serialize(&node, &parent, apart.Context()) == ESerializerState::Done)
                written[i] = apart.TakeContainer();
        }
    });
}

/// An item is loaded without the nodes above it, so it is written with their matrices applied.
void ZUVDataPublishAgent::PublishItems(const TraversalState& state) {
    for (AutoPtr<IRenderItem> item : state.mRenderItems) {
        if (!item) continue;

        const AutoPtr<SharedMatrix> matrix = state.GetItemMatrix(*item);
        if (matrix != item->WorldMatrix() && item->ClassName() == RenderItem::InterfaceID()) {
            const auto placed = Make<RenderItem>();
            placed->Copy(*item);
            placed->WorldMatrix(matrix.Get());
            item = placed;
        }
        mWorld.WriteMember(*item);
    }
}

} // namespace QEL::Graphics
