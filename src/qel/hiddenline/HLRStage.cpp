#include <qel/hiddenline/HLRStage.h>

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/hiddenline/DepthMapHiddenLine.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>
#include <qel/utilities/view/ViewHelper.h>

namespace QEL::Graphics {

namespace {

using EEdgeMode = HLRControlParameter::EEdgeMode;

/// Null for a mode that makes no lines from faces.
const UString* EdgeGraphName(EEdgeMode mode) {
    if (mode == EEdgeMode::Edges) return StyleGraphs::GetEdgeGraph();
    return mode == EEdgeMode::Silhouettes ? StyleGraphs::ExactSilhouetteGraph() : nullptr;
}

void ConfigureEdgeGraph(const StyleGraph& graph, EEdgeMode mode) {
    const auto set = [&](const UString* name, int value) {
        if (InParameter* input = graph.Input(name)) input->AsInt(value);
    };
    if (mode == EEdgeMode::Silhouettes) {
        set("SilhouetteFilterFragment_silhouetteOnly"_id, true);
        return;
    }
    set("GetEdgeFragment_getContours"_id, true);
    set("GetEdgeFragment_getFeatureEdges"_id, true);
    set("GetEdgeFragment_includeHangingEdges"_id, true);
    set("GetEdgeFragment_contourDepthBias"_id, 0);
}

/// For every agent that has the parameter.
void SetAgentParameter(const APipeline& pipeline, const UString* name, AnyPointer value) {
    for (const AutoPtr<AAgent>& agent : pipeline.Agents())
        if (AParameter* parameter = agent->Parameters()[name]) parameter->AsObject(value);
}

void SetAgentSwitch(const APipeline& pipeline, const UString* name, bool on) {
    for (const AutoPtr<AAgent>& agent : pipeline.Agents())
        if (AParameter* parameter = agent->Parameters()[name]) parameter->AsBool(on);
}

/// Just behind the swap agent, if there is one; null otherwise.
template <class T>
T* InsertBehindSwap(ListOfAgents& agents) {
    const auto swap = std::ranges::find_if(
        agents, [](const AutoPtr<AAgent>& agent) { return InterfaceCast<SwapAgent>(agent.Get()) != nullptr; });
    if (swap == agents.end()) return nullptr;

    const auto agent = Make<T>();
    agents.insert(swap + 1, agent);
    return agent.Get();
}

/// The agents, headed by a filter that lets the walk meet the nodes as the host added them.
ListOfAgents WithRawSceneFilter(ListOfAgents agents) {
    agents.insert(agents.begin(), Make<RawSceneFilterAgent>());
    return agents;
}

/// Whether a perspective from the camera sees nothing of the box.
bool LiesBehindTheEye(const ARenderCamera& camera, const SBox3& box) {
    const vec3d eye(camera.Position());
    const vec3d direction(camera.ViewDirection());
    for (int corner = 0; corner < SBox3::kCornerCount; ++corner)
        if (Dot(box[corner] - eye, direction) > 0) return false;
    return true;
}

/// Of a side plane of the view: positive within it, in the clip space of an orthographic view, whose w is linear.
double WithinSide(const vec4d& side, const mat4d& viewProjection, const vec3d& point) {
    return Dot(vec4d(point, 1) * viewProjection, side);
}

/// The box of what of `box` lies within the four sides of an orthographic view; empty where nothing does. A node far
/// off to one side, out of the picture, would otherwise stretch the planes along the view so far that the depth map
/// keeps no depth for the rest.
SBox3 WithinSidesOfOrthographicView(const ARenderCamera& camera, const SBox3& box) {
    static constexpr std::array<vec4d, 4> kSides{{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}}};
    // Bits of the corners of each face, in order around it.
    static constexpr std::array<std::array<int, 4>, 6> kFaces{
        {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}}};
    const mat4d viewProjection = mat4d(*camera.ViewMatrix()) * mat4d(*camera.ProjectionMatrix());

    SBox3 within;
    std::vector<vec3d> polygon, clipped;
    for (const auto& face : kFaces) {
        polygon.clear();
        for (const int corner : face)
            polygon.push_back(box[corner]);
        for (const vec4d& side : kSides) {
            clipped.clear();
            for (std::size_t i = 0; i < polygon.size(); ++i) {
                const vec3d& a = polygon[i];
                const vec3d& b = polygon[(i + 1) % polygon.size()];
                const double atA = WithinSide(side, viewProjection, a);
                const double atB = WithinSide(side, viewProjection, b);
                if (atA >= 0) clipped.push_back(a);
                // From the end within, so that a far end does not round away the near one.
                if (atA >= 0 && atB < 0) clipped.push_back(a + (b - a) * (atA / (atA - atB)));
                if (atA < 0 && atB >= 0) clipped.push_back(b + (a - b) * (atB / (atB - atA)));
            }
            std::swap(polygon, clipped);
        }
        for (const vec3d& point : polygon)
            within.IncludePoint(point);
    }
    return within;
}

} // namespace

HLRStage::HLRStage(AVirtualDevice* device) : Identified(device) {
    mBackgroundColor = {0.7f, 0.7f, 0.7f, 1.0f};
}

HLRStage::~HLRStage() = default;

bool HLRStage::Initialize(bool attach) {
    return BaseStage::Initialize(attach) && InitializeAgentList();
}

void HLRStage::InitializeParameterSets() {
    BaseStage::InitializeParameterSets();
    SetStageName(InterfaceID()->Chars());
    Arguments().Declare(HLRNames::HLRParameters(), EParameterType::CountedObject);
    Arguments().Declare(HLRNames::VectorOutput(), EParameterType::CountedObject);
    SetArgument(HLRNames::HLRParameters(), Make<HLRControlParameter>());
}

bool HLRStage::InitializeAgentList() {
    ListOfAgents faces = WithRawSceneFilter(CreateAgents(
        {"RealizeBoxAgent"_id, "FrustumAgent"_id, "SwapAgent"_id, "FacesOnlyAgent"_id, "DepthMapAgent"_id}));
    if (!FindAgent<DepthMapAgent>(faces)) return false;
    mFaces.Agents(std::move(faces));

    ListOfAgents lines =
        WithRawSceneFilter(CreateAgents({"RealizeBoxAgent"_id, "FrustumAgent"_id, "LODAgent"_id, "SwapAgent"_id,
                                         "LinesOnlyAgent"_id, "HiddenLineAgent"_id, "VectorSerializationAgent"_id}));
    if (!FindAgent<HiddenLineAgent>(lines) || !FindAgent<VectorSerializationAgent>(lines)) return false;
    mTakeLines = InsertBehindSwap<TakeLinesAgent>(lines);
    mKeepLines = InsertBehindSwap<KeepLinesAgent>(lines);
    mLines.Agents(std::move(lines));

    // The same agents up to the swap agent, whose work on each node is kept.
    const auto turned = Make<TurnedBoxAgent>();
    mTurnedBoxAgent = turned.Get();
    mTurnedBoxes.Agents({turned});

    ListOfAgents ahead =
        WithRawSceneFilter(CreateAgents({"RealizeBoxAgent"_id, "FrustumAgent"_id, "LODAgent"_id, "SwapAgent"_id}));
    if (KeepLinesAgent* keeper = InsertBehindSwap<KeepLinesAgent>(ahead)) keeper->Lines(&mLinesAhead);
    mAhead.Agents(std::move(ahead));
    mAhead.MultiThreaded(true);
    return true;
}

bool HLRStage::RunInternal(double, void*, bool) {
    // The early load of the lines' effect ends with the run, also when a pass throws, so that it never outlives what
    // it uses.
    const ScopeGuard waits([this] {
        mEffectLoad.Wait();
        mLinesAhead.Clear();
    });
    // The edges and the visible pieces are drawn with it. Its first use in a process reads its text and has the
    // device's thread compile its shaders, which nothing here waits for; the reading would hold up the first line, so
    // it starts before anything else.
    mEffectLoad.Run([device = VirtualDevice()] {
        try {
            AcquireEffect(device, StockEffectNames::Solid());
        } catch (...) { // NOLINT(bugprone-empty-catch): a failure comes again, and is reported, where it is used.
        }
    });
    return InterpretParameters() && InitializeDepthMap() && GenerateDepthMap() && GenerateLineDepthMap() &&
           GenerateHiddenLine();
}

bool HLRStage::InterpretParameters() {
    auto* world = Argument(StandardNames::World()).AsObject<IWorld>();
    const auto* camera = Argument(StandardNames::Camera()).AsObject<ARenderCamera>();
    if (!Context() || !world || !camera || !Settings() || !SelectEdgeGraph()) return false;

    mCamera = camera->Clone();
    SBox3 box = world->WorldBox(0.0);
    mCamera->Activate(*Context());
    box.IncludeBox(TurnedBox(*world));
    TightenCamera(*mCamera, box);
    mCamera->Activate(*Context());
    Context()->Locale(nullptr);
    return true;
}

SBox3 HLRStage::TurnedBox(IWorld& world) {
    if (!mTurnedBoxAgent) return {};
    mTurnedBoxes.Run(*Context(), TraversalState::NewTraversalState(), &world);
    return mTurnedBoxAgent->Box();
}

bool HLRStage::TightenCamera(ARenderCamera& camera, const SBox3& box) {
    ALocale* const locale = camera.ViewLocale();
    const mat4d* const exactView = camera.ExactViewMatrix();
    if (!locale || !exactView) return FitPlanes(camera, box);

    // About the eye, where single precision suffices however far from the origin it stands.
    ARenderCamera local(camera);
    local.ViewMatrix(Make<SharedMatrix>(locale->LocalViewMatrix(*exactView)).Get());
    SBox3 inLocale = box;
    ALocaleStrategy::ConvertBox(inLocale, nullptr, locale);
    const bool fitted = FitPlanes(local, inLocale);
    camera.ProjectionMatrix(local.ProjectionMatrix());
    return fitted;
}

bool HLRStage::FitPlanes(ARenderCamera& camera, const SBox3& box) {
    using Utilities::ViewHelper;
    constexpr float kMargin = 1.01f;
    constexpr float kMaxFarToNear = 1000;

    if (!camera.IsPerspective()) {
        const SBox3 within =
            IsFinite(box.mMin) && IsFinite(box.mMax) ? WithinSidesOfOrthographicView(camera, box) : box;
        const SBox3& fitted = within.IsEmpty() ? box : within;
        return ViewHelper::AdjustBoxNearAndFarClippingPlanes(camera, vec3f(fitted.mMin), vec3f(fitted.mMax), kMargin,
                                                             kMaxFarToNear);
    }

    // A perspective's margin is a share of the distances of what it holds, not of the box's depth: what lies far
    // behind the eye would push the far plane out, and with it the near plane past all that is in front.
    const mat4f before = *camera.ProjectionMatrix();
    if (!ViewHelper::AdjustBoxNearAndFarClippingPlanes(camera, vec3f(box.mMin), vec3f(box.mMax), 1, kMaxFarToNear))
        return false;
    // Unchanged, it was fitted already, unless all the box lies behind the eye, where the planes stay.
    if (*camera.ProjectionMatrix() == before && LiesBehindTheEye(camera, box)) return true;

    // The planes as the box of two points on the line of sight, which lies between them along the view.
    const vec3f eye = camera.Position();
    const vec3f direction = camera.ViewDirection();
    const vec3f nearest = eye + direction * (camera.NearDistance() / kMargin);
    const vec3f farthest = eye + direction * (camera.FarDistance() * kMargin);
    return ViewHelper::AdjustBoxNearAndFarClippingPlanes(camera, Min(nearest, farthest), Max(nearest, farthest), 1,
                                                         kMaxFarToNear * kMargin * kMargin);
}

bool HLRStage::InitializeDepthMap() {
    const vec2f viewport = VirtualDevice()->Viewport().Size();
    if (!(viewport.x > 0 && viewport.y > 0) || Settings()->mDepthMapSize < 1) return false;

    // The old one goes first, and its threads with it: the new one reuses its room.
    mDepthMap.reset();
    const DepthRange range{mCamera->NearDistance(), mCamera->FarDistance(), mCamera->IsPerspective()};
    // The faces and lines go into the depth map in the view's locale, where they keep their precision.
    ALocale* const viewLocale = Context()->ViewLocale();
    Context()->Locale(viewLocale);
    const mat4f viewProjection = *Context()->ViewProjMatrix();
    Context()->Locale(nullptr);
    mDepthMap = std::make_unique<DepthMapHiddenLine>(Context()->ViewportSize(), viewProjection, range, *Settings(),
                                                     &mLayersRoom, viewLocale);
    return true;
}

bool HLRStage::GenerateDepthMap() {
    Walk(mFaces);
    mDepthMap->ScanFaces();
    return true;
}

bool HLRStage::GenerateLineDepthMap() {
    mDepthMap->WritesLines(true);
    if (Settings()->mLineDepthMapPass) WalkLines(mEdgeGraph.Get());
    return true;
}

bool HLRStage::GenerateHiddenLine() {
    mDepthMap->WritesLines(false);
    SetAgentParameter(mLines, HLRNames::VectorOutput(), Argument(HLRNames::VectorOutput()).AsObject<IVectorOutput>());
    SetAgentParameter(mLines, HLRNames::HLRParameters(), Settings());

    WalkLines(nullptr);
    if (mEdgeGraph) WalkLines(mEdgeGraph.Get());
    return true;
}

HLRControlParameter* HLRStage::Settings() const {
    return Argument(HLRNames::HLRParameters()).AsObject<HLRControlParameter>();
}

bool HLRStage::SelectEdgeGraph() {
    const EEdgeMode mode = Settings()->mEdgeMode;
    const UString* name = EdgeGraphName(mode);
    if (mEdgeGraph && mEdgeGraph->Name() == name) return true;

    mEdgeGraph = name ? InterfaceCast<StyleGraph>(Utilities::ScriptFragmentHelper::AcquireFragment(name)) : nullptr;
    if (mEdgeGraph) ConfigureEdgeGraph(*mEdgeGraph, mode);
    return mEdgeGraph || !name;
}

void HLRStage::WalkLines(StyleGraph* edgeGraph) {
    // Where the edges were made ahead, or by an earlier walk of the run, the walk's swap agent only realizes each node
    // and hands on its plain items, which the edges then replace. Otherwise this walk makes them, and keeps them for
    // the next.
    const bool takesLines = edgeGraph && (mLinesAhead.IsSealed() || MakeLinesAhead(*edgeGraph));
    const bool keepsLines = edgeGraph && !takesLines && mKeepLines && mTakeLines;
    SetAgentParameter(mLines, SwapAgent::StyleGraphID(), takesLines ? nullptr : edgeGraph);
    SetAgentSwitch(mLines, SwapAgent::UseStyleGraphID(), !takesLines);
    SetAgentSwitch(mLines, SwapAgent::ComputeMissingChannelsID(), !takesLines);
    if (mTakeLines) mTakeLines->Lines(takesLines ? &mLinesAhead : nullptr, edgeGraph);
    if (mKeepLines) mKeepLines->Lines(keepsLines ? &mLinesAhead : nullptr);
    mDepthMap->LinesAreEdges(edgeGraph != nullptr);
    Walk(mLines);
    if (keepsLines) mLinesAhead.Seal();
}

bool HLRStage::MakeLinesAhead(StyleGraph& edgeGraph) {
    // Below this many meshes of faces, the other threads and the extra walk cost more than they save, most of all in
    // the first run, which makes the threads' contexts. One node's lines are made on one thread, so meshes are a fair
    // measure of what can be shared.
    constexpr int kMeshesToShare = 256;
    if (mDepthMap->MeshCount() < kMeshesToShare || !mTakeLines || !FindAgent<KeepLinesAgent>(mAhead.Agents()))
        return false;
    if (mLinesAhead.IsSealed()) return true;

    SetAgentParameter(mAhead, SwapAgent::StyleGraphID(), &edgeGraph);
    Walk(mAhead);
    mLinesAhead.Seal();
    return true;
}

void HLRStage::Walk(APipeline& pipeline) {
    SetAgentParameter(pipeline, HLRNames::DepthMapHiddenLine(), mDepthMap.get());
    pipeline.Run(*Context(), TraversalState::NewTraversalState(), Argument(StandardNames::World()).AsObject<IWorld>());
}

} // namespace QEL::Graphics
