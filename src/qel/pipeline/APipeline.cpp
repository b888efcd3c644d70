#include <qel/pipeline/APipeline.h>

#include <qel/pipeline/IteratorStream.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <ranges>

namespace QEL::Graphics {

namespace {

/// Answers how many agents, from the first, are to see spatial cells.
std::size_t BeginPass(const ListOfAgents& agents, ADrawContext& context, IWorld* world) {
    const bool multiThreaded = context.MultiThreaded();
    std::size_t cellAgentCount = 0;
    for (std::size_t i = 0; i < agents.size(); ++i)
        if (agents[i]->BeginPass(context, world, multiThreaded)) cellAgentCount = i + 1;
    return cellAgentCount;
}

/// The first agent's screen that is offered, among those that see cells.
const INodeScreen* FindScreen(const ListOfAgents& agents, ADrawContext& context, std::size_t cellAgentCount) {
    const AgentSpan cellAgents = std::span(agents).first(cellAgentCount);
    for (std::size_t i = 0; i < cellAgentCount; ++i)
        if (const INodeScreen* screen = agents[i]->Screen(context, cellAgents.first(i), cellAgents.subspan(i + 1)))
            return screen;
    return nullptr;
}

void DropDeferred(const ListOfAgents& agents, ADrawContext& context) {
    for (const AutoPtr<AAgent>& agent : std::views::reverse(agents))
        while (agent->GetDeferred(context))
            continue;
}

void EndPass(const ListOfAgents& agents, ADrawContext& context, IWorld* world) {
    for (const AutoPtr<AAgent>& agent : agents)
        agent->EndPass(context, world);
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
      mOccurrencePath(other.mOccurrencePath) {}

APipeline& APipeline::operator=(const APipeline& other) {
    mAgents = other.mAgents;
    mMultiThreaded = other.mMultiThreaded;
    mOccurrencePath = other.mOccurrencePath;
    return *this;
}

APipeline::APipeline(APipeline&&) noexcept = default;

APipeline& APipeline::operator=(APipeline&&) noexcept = default;

APipeline::~APipeline() = default;

QEL_PICK_ROAD void APipeline::Run(ADrawContext& context, TraversalStatePtr state, IWorld* world) {
    if (!world || !state) return;

    const AVirtualDevice* device = context.VirtualDevice();
    context.MultiThreaded(mMultiThreaded && (!device || device->SupportsMultiThreading()));
    const std::size_t cellAgentCount = BeginPass(mAgents, context, world);

    IteratorStream stream(*this, context, cellAgentCount, FindScreen(mAgents, context, cellAgentCount));
    std::exception_ptr failure;
    try {
        if (IteratorPtr top = world->GetIterator(context.SceneFilter())) stream.Add({std::move(top), std::move(state)});
        RunToEnd(mAgents, context, stream);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure || stream.IsAborted()) DropDeferred(mAgents, context);
    EndPass(mAgents, context, world);
    if (failure) std::rethrow_exception(failure);
}

} // namespace QEL::Graphics
