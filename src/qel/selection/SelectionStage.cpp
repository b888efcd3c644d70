#include <qel/selection/SelectionStage.h>

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/selection/PickBuffer.h>
#include <qel/selection/SWPickAgent.h>
#include <qel/toolkit/traversal/SelectionState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace QEL::Graphics {

namespace {

/// The object as a `T`, where its class is one of `Own` itself: their answers to a cast follow the class alone, so that
/// the same object answers the same at every run. Null for any other class, whose object is asked at each run.
template <class T, class... Own>
T* AsOwnClass(const AnyPointer& held) {
    IBaseInterface* object = held.Object();
    if (!object) return nullptr;
    const std::type_info& type = typeid(*object);
    return ((&type == &typeid(Own)) || ...) ? held.As<T>() : nullptr;
}

bool Suits(const ISelectionRegion& region, const SelectionContext& selection) {
    if (selection.NearestOnly() && !HasAny(region.Kind(), ERegionKind::Point)) return false;
    return !HasAny(selection.mRegionFlags, ESelectionFlags::NeedsDepth) || region.HasDepth();
}

} // namespace

/// The arguments of one run. None is null.
struct SelectionStage::Request {
    IWorld* world;
    IRenderCamera* camera;
    ISelectionRegion* region;
    SelectionContext* selection;
    IIntersectionList* hits;
};

constinit const GFXIntersectionCreator SelectionStage::mDefaultCreator;

SelectionStage::SelectionStage(AVirtualDevice* device)
    : CountedStage(device), mSelectionState(SelectionState::InterfaceID()) {}

SelectionStage::~SelectionStage() = default;

void SelectionStage::InitializeParameterSets() {
    SetStageName(L"SelectionStage");
    DeclareAgentList();

    AParameterSet& arguments = Arguments();
    arguments.Declare(StandardNames::World(), EParameterType::World);
    arguments.Declare(StandardNames::StateList(), EParameterType::StringArray);
    arguments.Declare(StandardNames::Camera(), EParameterType::Camera);
    arguments.Declare(SelectionNames::IntersectionList(), EParameterType::Object);
    arguments.Declare(SelectionNames::SelectionRegion(), EParameterType::Object);
    arguments.Declare(SelectionNames::SelectionContext(), EParameterType::Object);
    arguments.Declare(SelectionNames::SelectionCallbacks(), EParameterType::Object);
    // Most runs find the arguments as the last one left them: only the region's position has moved.
    arguments.TrackWrites();
}

void SelectionStage::InitializePipeline() {
    Arguments()[StandardNames::ListOfAgentStrings()]->AsStringList(
        {"SelectionFilterAgent"_id, "RealizeBoxAgent"_id, "RegionCullingAgent"_id, "EntityAgent"_id,
         "SelectionLODAgent"_id, "SwapAgent"_id, "SWPickAgent"_id});
    UpdatePipelineAndClear();
}

QEL_PICK_ROAD bool SelectionStage::UpdatePipeline() {
    // The list of agents is marked by a write alone, which the count of the arguments' writes follows.
    if (mRead.reads.AreCurrent(Arguments()) && !mRead.agentsMarked) return true;
    if (ComposeChangedAgents()) mSetAgents = {};
    return true;
}

QEL_PICK_ROAD const SelectionStage::ReadArguments& SelectionStage::ReadArgumentsIfWritten() {
    if (mRead.reads.AreCurrent(Arguments())) return mRead;

    mRead.world = Argument(mArguments.world).ObjectAsHeld();
    mRead.camera = Argument(mArguments.camera).ObjectAsHeld();
    mRead.region = Argument(mArguments.region).ObjectAsHeld();
    mRead.selection = Argument(mArguments.selection).ObjectAsHeld();
    mRead.hits = Argument(mArguments.hits).ObjectAsHeld();
    mRead.stateList = &Argument(mArguments.stateList).AsStringList();
    mRead.ownCamera = AsOwnClass<IRenderCamera, ARenderCamera>(mRead.camera);
    mRead.ownRegion = AsOwnClass<ISelectionRegion, PointRegion, CubeRegion, SphereRegion, CylinderRegion>(mRead.region);
    mRead.agentsMarked = Argument(StandardNames::ListOfAgentStrings()).IsChanged();
    mRead.reads.Remember(Arguments());
    return mRead;
}

QEL_PICK_ROAD std::optional<SelectionStage::Request> SelectionStage::InterpretParameters() {
    const ReadArguments& read = ReadArgumentsIfWritten();
    UpdatePipeline();

    const Request request{read.world.As<IWorld>(), read.ownCamera ? read.ownCamera : read.camera.As<IRenderCamera>(),
                          read.ownRegion ? read.ownRegion : read.region.As<ISelectionRegion>(),
                          read.selection.As<SelectionContext>(), read.hits.As<IIntersectionList>()};

    const bool isComplete = request.world && request.camera && request.region && request.selection && request.hits;
    return isComplete && Suits(*request.region, *request.selection) ? std::optional(request) : std::nullopt;
}

QEL_PICK_ROAD bool SelectionStage::RunInternal(double, void*, bool) {
    const std::optional<Request> request = InterpretParameters();
    if (!request) return false;

    request->hits->Creator(mDefaultCreator);
    const ScopeGuard restore([&] { request->hits->Creator(IIntersectionList::mDefaultCreator); });

    if (!CheckHWPickStates(*request)) return PickInWorld(*request);
    PickInBuffer(*request);
    return true;
}

QEL_PICK_ROAD bool SelectionStage::CheckHWPickStates(const Request& request) {
    const SelectionContext& selection = *request.selection;
    const auto* point = selection.mHardwarePick ? InterfaceCast<PointRegion>(request.region) : nullptr;
    if (!point || selection.mSelectionType != ESelectionType::Item || !selection.NearestOnly()) return false;

    // A size that no int holds (not a number, infinite or past the range) has no buffer; the software pick takes it.
    constexpr float kPastIntRange = 2147483648.0f;
    const vec2f size = point->TargetSize();
    if (!(std::abs(size.x) < kPastIntRange && std::abs(size.y) < kPastIntRange)) return false;

    if (!mPickBuffer) mPickBuffer = std::make_unique<PickBuffer>(*VirtualDevice());
    return mPickBuffer->Resize(vec2i(size));
}

bool SelectionStage::RenderPickBuffer() {
    auto* world = Argument(StandardNames::World()).AsObject<IWorld>();
    auto* camera = Argument(StandardNames::Camera()).AsObject<IRenderCamera>();
    if (!mPickBuffer || !world || !camera) return false;

    mPickBuffer->Render(world, camera);
    return true;
}

std::optional<int> SelectionStage::Lookup() const {
    const auto* point =
        InterfaceCast<PointRegion>(Argument(SelectionNames::SelectionRegion()).AsObject<ISelectionRegion>());
    return mPickBuffer && point ? mPickBuffer->Lookup(point->Position()) : std::nullopt;
}

void SelectionStage::PickInBuffer(const Request& request) {
    if (request.selection->mRerenderPickBuffer || !mPickBuffer->IsRendered()) RenderPickBuffer();

    const std::optional<int> id = Lookup();
    if (!id || !mPickBuffer->Node(*id)) return;

    const auto hit = request.hits->Creator().NewItemIntersection();
    hit->HitItem(mPickBuffer->Item(*id));
    hit->HitNode(mPickBuffer->Node(*id));
    hit->HitPath(mPickBuffer->Path(*id));
    hit->WorldMatrix(mPickBuffer->WorldMatrix(*id));
    request.hits->Report(hit, *request.selection, nullptr);
}

namespace {

/// The same agents in the same places. Each entry is one pointer, so the lists are compared as runs of bytes.
bool HoldsTheSameAgents(const ListOfAgents& agents, const std::vector<AutoPtr<AAgent>>& others) {
    static_assert(sizeof(AutoPtr<AAgent>) == sizeof(AAgent*));
    return agents.size() == others.size() &&
           (agents.empty() || std::memcmp(agents.data(), others.data(), agents.size() * sizeof(AAgent*)) == 0);
}

} // namespace

// Asked before each software pick, and mostly answered by the comparison: the search stays apart from it.
inline SelectionStage::SetAgents& SelectionStage::FindSetAgents() {
    const ListOfAgents* agents = Agents();
    if (agents && HoldsTheSameAgents(*agents, mSetAgents.all)) return mSetAgents;
    return FindSetAgentsAgain(agents);
}

SelectionStage::SetAgents& SelectionStage::FindSetAgentsAgain(const ListOfAgents* agents) {
    mSetAgents = {};
    if (!agents) return mSetAgents;
    mSetAgents.all = *agents;
    using EInput = Setting::EInput;
    const auto settingsOf = [&](const AAgent* agent, std::initializer_list<EInput> inputs) {
        for (const EInput input : inputs) {
            const UString* name = input == EInput::ComputeMissingChannels ? SwapAgent::ComputeMissingChannelsID()
                                  : input == EInput::Hits                 ? SelectionNames::IntersectionList()
                                                                          : SelectionNames::SelectionContext();
            if (agent) mSetAgents.settings.push_back({agent, input, RememberedLookup(name)});
        }
        if (agent && inputs.size() > 0) mSetAgents.setAgents.emplace_back(agent, RememberedReads());
    };
    settingsOf(Agent<SwapAgent>(), {EInput::ComputeMissingChannels});
    settingsOf(Agent<RegionCullingAgent>(), {EInput::Selection});
    for (const AAgent* agent :
         {static_cast<const AAgent*>(Agent<EntityAgent>()), static_cast<const AAgent*>(Agent<SWPickAgent>())})
        settingsOf(agent, {EInput::Selection, EInput::Hits});
    return mSetAgents;
}

QEL_PICK_ROAD bool SelectionStage::ConfigureAgents(const Request& request) {
    // Nothing is read where no setting can have changed since the last run left them all holding the same inputs.
    SetAgents& agents = FindSetAgents();
    if (request.selection == agents.selection && request.hits == agents.hits &&
        std::ranges::all_of(agents.setAgents,
                            [](const auto& agent) { return agent.second.AreCurrent(agent.first->Parameters()); }))
        return true;

    // A value that the parameter already holds is not set again: most picks differ only in the region's position.
    bool isSet = true;
    bool isKnown = true;
    for (Setting& setting : agents.settings) {
        AParameter* parameter = setting.Find();
        isSet = isSet && parameter;
        if (!parameter) continue;

        switch (setting.input) {
        case Setting::EInput::ComputeMissingChannels:
            if (!parameter->HasValue() || parameter->AsBool()) parameter->AsBool(false);
            break;
        case Setting::EInput::Hits:
            if (parameter->AsObject<IIntersectionList>() != request.hits) parameter->AsObject(request.hits);
            isKnown = isKnown && parameter->HoldsObjectAs<IIntersectionList>();
            break;
        case Setting::EInput::Selection:
            if (parameter->AsObject<SelectionContext>() != request.selection) parameter->AsObject(request.selection);
            isKnown = isKnown && parameter->HoldsObjectAs<SelectionContext>();
            break;
        }
    }

    // Remembered after all the writes, and only where the next run would find and set nothing else: a missing
    // setting is reported at every run.
    agents.selection = request.selection;
    agents.hits = request.hits;
    for (auto& [agent, read] : agents.setAgents)
        if (isSet && isKnown)
            read.Remember(agent->Parameters());
        else
            read.Forget();
    return isSet;
}

QEL_PICK_ROAD bool SelectionStage::PickInWorld(const Request& request) {
    // Read with the other arguments by `InterpretParameters`, just before.
    TraversalStatePtr state = TraversalState::NewTraversalState(*mRead.stateList);
    if (!state) return false;
    state->Attach(mSelectionState);

    if (!ConfigureAgents(request)) return false;

    ADrawContext& context = *Context();
    request.camera->Activate(context);
    request.region->Setup(context, *request.selection);
    context.SelectionRegion(request.region);
    return RunPipeline(context, std::move(state), request.world);
}

} // namespace QEL::Graphics
