#include <qel/pipeline/APipeline.h>

#include <qel/pipeline/IteratorStream.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <optional>
#include <ranges>

namespace QEL::Graphics {

namespace {

/// Answers how many agents, from the first, are to see spatial cells. `begun` counts those whose `BeginPass` has
/// returned, so that only they end a pass that one of them threw out of.
std::size_t BeginPass(const ListOfAgents& agents, ADrawContext& context, IWorld* world, std::size_t& begun) {
    const bool multiThreaded = context.MultiThreaded();
    std::size_t cellAgentCount = 0;
    for (begun = 0; begun < agents.size(); ++begun)
        if (agents[begun]->BeginPass(context, world, multiThreaded)) cellAgentCount = begun + 1;
    return cellAgentCount;
}

/// Calls `call` for each agent, whatever any of them throws; keeps the first exception in `failure`, unless it holds
/// one already.
template <class Agents, class Call>
void CallEach(const Agents& agents, std::exception_ptr& failure, const Call& call) {
    for (const AutoPtr<AAgent>& agent : agents) {
        try {
            call(*agent);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
}

/// The first agent's screen that is offered, among those that see cells.
const INodeScreen* FindScreen(const ListOfAgents& agents, ADrawContext& context, std::size_t cellAgentCount) {
    const AgentSpan cellAgents = std::span(agents).first(cellAgentCount);
    for (std::size_t i = 0; i < cellAgentCount; ++i)
        if (const INodeScreen* screen = agents[i]->Screen(context, cellAgents.first(i), cellAgents.subspan(i + 1)))
            return screen;
    return nullptr;
}

/// An agent that throws here keeps the rest of what it held, for its `EndPass`.
void DropDeferred(AgentSpan agents, ADrawContext& context, std::exception_ptr& failure) {
    CallEach(std::views::reverse(agents), failure, [&](AAgent& agent) {
        while (agent.GetDeferred(context))
            continue;
    });
}

void EndPass(AgentSpan agents, ADrawContext& context, IWorld* world, std::exception_ptr& failure) {
    CallEach(agents, failure, [&](AAgent& agent) { agent.EndPass(context, world); });
}

/// Shows a state that was held back to the agents behind the one that held it.
void Resume(TraversalStatePtr state, AgentSpan agents, ADrawContext& context, IteratorStream& stream) {
    ISpatialNode& node = *state->mpNode;
    const auto addExtra = [&](IteratorPtr extra) { stream.Add({std::move(extra), state->Clone()}); };
    if (!stream.ShowToAgents(agents, context, *state, addExtra) || stream.IsAborted()) return;

    if (IteratorPtr children = node.GetIterator(context.SceneFilter()))
        stream.Add({std::move(children), std::move(state)});
}

/// False when no agent holds a state.
bool ResumeOneDeferred(AgentSpan agents, ADrawContext& context, IteratorStream& stream) {
    for (std::size_t behind = agents.size(); behind > 0; --behind) {
        if (TraversalStatePtr state = agents[behind - 1]->GetDeferred(context)) {
            Resume(std::move(state), agents.subspan(behind), context, stream);
            return true;
        }
    }
    return false;
}

/// Walks and deferred states take turns. Only when both have run dry is an iterator that still waits made to go on.
void RunToEnd(AgentSpan agents, ADrawContext& context, IteratorStream& stream) {
    do {
        stream.Walk();
        while (!stream.PollAborted(context) && !stream.HasReady() && ResumeOneDeferred(agents, context, stream))
            continue;
    } while (!stream.IsAborted() && (stream.HasReady() || stream.ForceParked()));
}

} // namespace

APipeline::APipeline() = default;

APipeline::APipeline(ListOfAgents agents) : mAgents(std::move(agents)) {}

APipeline::APipeline(const APipeline& other)
    : Identified(other),
      mAgents(other.mAgents),
      mMultiThreaded(other.mMultiThreaded),
      mOccurrencePath(other.mOccurrencePath),
      mKeepsOrder(other.mKeepsOrder) {}

APipeline& APipeline::operator=(const APipeline& other) {
    mAgents = other.mAgents;
    mMultiThreaded = other.mMultiThreaded;
    mOccurrencePath = other.mOccurrencePath;
    mKeepsOrder = other.mKeepsOrder;
    return *this;
}

APipeline::APipeline(APipeline&&) noexcept = default;

APipeline& APipeline::operator=(APipeline&&) noexcept = default;

APipeline::~APipeline() = default;

QEL_PICK_ROAD void APipeline::Run(ADrawContext& context, TraversalStatePtr state, IWorld* world) {
    if (!world || !state) return;

    const AVirtualDevice* device = context.VirtualDevice();
    // A walk begun inside a visit stays on its thread, which holds the visited node until the walk ends: other threads
    // would wait for that node, and the thread for them.
    context.MultiThreaded(mMultiThreaded && !IteratorStream::IsWalkingHere() &&
                          (!device || device->SupportsMultiThreading()));
    std::size_t begun = 0;
    std::optional<IteratorStream> stream;
    std::exception_ptr failure;
    try {
        const std::size_t cellAgentCount = BeginPass(mAgents, context, world, begun);
        stream.emplace(*this, context, cellAgentCount, FindScreen(mAgents, context, cellAgentCount));
        if (IteratorPtr top = world->GetIterator(context.SceneFilter()))
            stream->Add({std::move(top), std::move(state)});
        RunToEnd(mAgents, context, *stream);
    } catch (...) {
        failure = std::current_exception();
    }

    // The stream lives on until the agents have ended the pass, as the walk's contexts do.
    const AgentSpan begunAgents = std::span(mAgents).first(begun);
    if (failure || stream->IsAborted()) DropDeferred(begunAgents, context, failure);
    EndPass(begunAgents, context, world, failure);
    if (failure) std::rethrow_exception(failure);
}

} // namespace QEL::Graphics
