/*
 * Draws a world in a fixed sequence: bind the targets, bring the agents and the view up to date,
 * clear, then walk the world. Settings travel from the stage's arguments to parameters of the
 * agents, either when an argument is marked as changed or when the agents are new. Failures on
 * that way gather in `mAgentsUpToDate`, which decides both whether the world is drawn and what
 * `RunInternal` answers. `MultiTargetBaseStage` changes only the declarations and the binding of
 * targets.
 */
#include <qel/stages/BaseStage.h>

#include <qel/agents/lod/ImposterAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/objects/worlds/IWorld.h>

namespace QEL::Graphics {

namespace {

namespace Names = StandardNames;
namespace MultiTargetNames = Parameters::Stages::MultiTargetBaseStage;

constexpr int kMaxColorTargets = 4;

std::array<const UString*, kMaxColorTargets> ColorTargetNames() {
    return {Names::Target(), MultiTargetNames::Target1(), MultiTargetNames::Target2(), MultiTargetNames::Target3()};
}

} // namespace

void BaseStage::InitializeParameterSets() {
    SetStageName(L"BaseStage");
    DeclareAgentList();

    AParameterSet& arguments = Arguments();
    arguments.Declare(Names::LODStrategy(), EParameterType::Object);
    DeclareViewArguments();
    arguments.Declare(Names::World(), EParameterType::World);
    arguments.Declare(Names::BackgroundColor(), kDefaultBackground);
    arguments.Declare(Names::ClearColorBuffer(), true);
    arguments.Declare(Names::ClearDepthBuffer(), true);
    DeclareTargets();
    arguments.Declare(Names::StateList(), EParameterType::StringArray);
    arguments.Declare(Names::ImposterEffect(), EParameterType::EffectInstance);
    arguments.Declare(Names::ImposterMesh(), EParameterType::SimpleMesh);
}

ListOfPUStrings BaseStage::StandardAgentNames(const UString* extra) {
    ListOfPUStrings names{"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "FrustumAgent"_id, "LODAgent"_id,
                          "ImposterAgent"_id,   "SwapAgent"_id,       "TextureAgent"_id};
    if (extra) names.push_back(extra);
    names.push_back("DrawAgent"_id);
    return names;
}

void BaseStage::SetAgentNames(ListOfPUStrings names) {
    if (AParameter* list = Arguments()[Names::ListOfAgentStrings()]) list->AsStringList(std::move(names));
}

void BaseStage::InitializePipeline() {
    // The names go in before the update, which composes agents only while their list is marked as
    // changed.
    SetAgentNames(StandardAgentNames());
    UpdatePipelineAndClear();
}

bool BaseStage::UpdatePipeline() {
    // `ConfigureAgent` can only lower this flag, so each update starts by raising it.
    mAgentsUpToDate = true;
    // New agents have received none of the settings yet, so `isNew` forces both updates below even
    // when their arguments are unchanged.
    const bool isNew = ComposeChangedAgents();
    const bool hasStrategy = UpdateLODStrategy(isNew);
    // The imposter update stands on the left of the `&&`, so it runs even if the strategy could
    // not be set.
    return UpdateImposterAgent(isNew) && hasStrategy;
}

bool BaseStage::UpdateLODStrategy(bool force) {
    const ParameterValue& argument = Argument(Names::LODStrategy());
    if (!force && !argument.IsChanged()) return true;

    const auto* strategy = argument.AsObject<ILODStrategy>();
    const auto* agent = Agent<LODAgent>();
    // Having no strategy or no LOD agent is no failure, as there is nothing to hand over.
    if (!strategy || !agent) return true;

    return ConfigureAgent(*agent, LODAgent::StrategyID(),
                          [&](AParameter& parameter) { parameter.AsObject(strategy->Clone()); });
}

bool BaseStage::UpdateImposterAgent(bool force) {
    const ParameterValue& effect = Argument(Names::ImposterEffect());
    const ParameterValue& mesh = Argument(Names::ImposterMesh());
    if (!force && !effect.IsChanged() && !mesh.IsChanged()) return true;

    const auto* agent = Agent<ImposterAgent>();
    if (!agent) return true;

    bool isSet = true;
    // A value that is unset is skipped, and the agent keeps what it has. `ConfigureAgent` is
    // called before `isSet` is tested, so a failure with the effect does not hold back the mesh.
    for (const auto& [name, value] : {std::pair(ImposterAgent::EffectID(), &effect), {ImposterAgent::MeshID(), &mesh}})
        if (value->HasValue())
            isSet = ConfigureAgent(*agent, name, [&](AParameter& parameter) { parameter.CopyValue(*value); }) && isSet;
    return isSet;
}

bool BaseStage::InterpretParameters() {
    // The answer can be ignored here, because `ConfigureAgent` has noted a missing parameter in
    // `mAgentsUpToDate`, which is tested below.
    UpdatePipeline();
    if (const AParameter* color = Arguments()[Names::BackgroundColor()]) mBackgroundColor = color->AsFloat4();

    // Called apart from the condition below, whose short circuit would otherwise skip the viewport
    // and the camera when an agent is not up to date.
    const bool hasView = ApplyViewArguments();
    return mAgentsUpToDate && hasView && Argument(Names::World()).HasValue();
}

void BaseStage::ClearTargets() {
    EClearFlags flags = EClearFlags::None;
    if (Argument(Names::ClearColorBuffer()).AsBool()) flags |= EClearFlags::Color;
    // With both arguments true but no depth-stencil target, only the colour flag is left.
    if (Argument(Names::ClearDepthBuffer()).AsBool() && Argument(Names::DepthStencil()).HasValue())
        flags |= EClearFlags::DepthStencil;

    if (flags != EClearFlags::None) VirtualDevice()->Clear(flags, mBackgroundColor);
}

bool BaseStage::RunInternal(double time, void*, bool draw) {
    // A stage that has no context yet does nothing, and this does not count as a failure.
    if (!Context()) return true;

    // The targets go first, since an unset viewport stands for the whole of the bound target.
    const bool isBound = SetTargets();
    const bool hasScene = InterpretParameters();
    // Read only after `InterpretParameters`, which may have composed the agents anew. Without
    // `draw`, the targets are still bound and the arguments applied; only the clearing and the
    // walk are left out.
    const bool agentsReady = AgentsUpToDate() && AllAgentsMade();
    if (!draw || !isBound) return agentsReady;

    Context()->Time(time);
    ClearAndDraw(hasScene);
    return agentsReady;
}

void BaseStage::ClearAndDraw(bool hasScene) {
    ClearTargets();

    // Lasts to the end of the method and so encloses the whole walk, while the clear is done
    // before it.
    const ScopedDraw bracket(*VirtualDevice());
    if (hasScene) Draw(*Context());
}

bool BaseStage::Draw(ADrawContext& context) {
    // The state and the world are not tested here, as `RunPipeline` answers false when either is
    // null.
    return RunPipeline(context, TraversalState::NewTraversalState(Argument(Names::StateList()).AsStringList()),
                       Argument(Names::World()).AsObject<IWorld>());
}

void MultiTargetBaseStage::InitializeParameterSets() {
    for (const UString* name : ColorTargetNames()) {
        // `DeclareTargets` declares this one when the base class initialises its sets.
        if (name == Names::Target()) continue;
        Arguments().Declare(name, EParameterType::Target);
        Properties().Declare(name, EParameterType::Target);
    }
    Arguments().Declare(MultiTargetNames::NumTargets(), EParameterType::Int);

    BaseStage::InitializeParameterSets();
}

bool MultiTargetBaseStage::SetTargets() {
    const int count = Argument(MultiTargetNames::NumTargets()).AsInt();
    // Tested before anything is published, so a count such as 5 leaves both the properties and the
    // device's targets as they were.
    if (count < 0 || count > kMaxColorTargets) return false;

    const auto publish = [this](const UString* name) {
        auto* target = Argument(name).AsObject<ATarget>();
        SetProperty(name, target);
        return target;
    };
    std::array<ATarget*, kMaxColorTargets> colors;
    std::ranges::transform(ColorTargetNames(), colors.begin(), publish);

    // A count of 2 binds "Target" and "Target1", though the step above has published all four. A
    // count of 0 binds no colour target, only the depth-stencil.
    VirtualDevice()->SetTargets(std::span(colors).first(static_cast<std::size_t>(count)),
                                publish(Names::DepthStencil()));
    return true;
}

} // namespace QEL::Graphics
