#include <qel/hiddenline/LinesAhead.h>

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/stylization/graph/StyleGraph.h>

#include <algorithm>
#include <functional>

namespace QEL::Graphics {

bool LinesAhead::Entry::Matches(const TraversalState& state) const {
    return lod == state.mActiveLOD && attribute == state.mAttributeID && locale == state.mpLocale &&
           world == SharedMatrix::ValuesOf(state.mpWorldMatrix.Get());
}

void LinesAhead::Keep(const TraversalState& state) {
    mKept.Add({state.mpNode, state.mActiveLOD, state.mAttributeID, state.mpLocale,
               SharedMatrix::ValuesOf(state.mpWorldMatrix.Get()), state.mRenderItems});
}

void LinesAhead::Seal() {
    mKept.MoveTo(mEntries);
    std::ranges::sort(mEntries, std::less{}, &Entry::node);
    mIsSealed = true;
}

const ListOfRenderables* LinesAhead::Find(const TraversalState& state) const {
    // A node met twice in the same way has the same items both times, so the first will do.
    const auto [first, last] = std::ranges::equal_range(mEntries, state.mpNode, std::less{}, &Entry::node);
    const auto found = std::find_if(first, last, [&](const Entry& entry) { return entry.Matches(state); });
    return found != last ? &found->items : nullptr;
}

void LinesAhead::Clear() {
    mKept.Take();
    mEntries.clear();
    mIsSealed = false;
}

EAgentControl KeepLinesAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    if (mLines && state.RenderNode()) mLines->Keep(state);
    return EAgentControl::Continue;
}

TakeLinesAgent::TakeLinesAgent() : mMaker(Make<SwapAgent>()) {}

TakeLinesAgent::~TakeLinesAgent() = default;

void TakeLinesAgent::Lines(const LinesAhead* lines, StyleGraph* graph) {
    mLines = lines;
    mMaker->Parameters()[SwapAgent::StyleGraphID()]->AsObject(graph);
}

bool TakeLinesAgent::BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) {
    if (mLines) mMaker->BeginPass(context, world, multiThreaded);
    return false;
}

EAgentControl TakeLinesAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (!mLines || !state.RenderNode()) return EAgentControl::Continue;

    if (const ListOfRenderables* made = mLines->Find(state)) {
        state.mRenderItems = *made;
        return EAgentControl::Continue;
    }
    // The plain items are what the graph starts from, not something earlier agents attached. The walk's own swap
    // agent has already handed on anything that realizing the node gives to walk.
    state.mRenderItems.clear();
    IteratorPtr again;
    mMaker->Visit(context, state, again);
    return EAgentControl::Continue;
}

void TakeLinesAgent::EndPass(ADrawContext& context, IWorld* world) {
    if (mLines) mMaker->EndPass(context, world);
}

} // namespace QEL::Graphics
