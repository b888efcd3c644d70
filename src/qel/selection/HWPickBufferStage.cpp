#include <qel/selection/HWPickBufferStage.h>

#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/selection/SelectionParameters.h>

namespace QEL::Graphics {

namespace {

constexpr int kChannelBits = 8;
constexpr int kChannelMax = (1 << kChannelBits) - 1;

} // namespace

vec3f HWPickAgent::Color(int id) {
    vec3f color;
    for (int channel = 0; channel < 3; ++channel)
        color[channel] = float((id >> (channel * kChannelBits)) & kChannelMax) / kChannelMax;
    return color;
}

int HWPickAgent::IDOf(const vec3f& color) {
    int id = 0;
    for (int channel = 0; channel < 3; ++channel)
        id |= int(std::lround(color[channel] * kChannelMax)) << (channel * kChannelBits);
    return id;
}

HWPickAgent::HWPickAgent() {
    Parameters().Declare(PickBufferNames::RenderItemsList(), EParameterType::Object);
    Parameters().Declare(PickBufferNames::RenderNodesList(), EParameterType::Object);
    Parameters().Declare(PickBufferNames::RenderPlacesList(), EParameterType::Object);
    Parameters().Declare(EffectID(), EParameterType::CountedObject);
}

HWPickAgent::~HWPickAgent() = default;

bool HWPickAgent::BeginPass(ADrawContext& context, IWorld* world, bool) {
    mItems = Parameters()[PickBufferNames::RenderItemsList()]->AsObject<ListOfRenderables>();
    mNodes = Parameters()[PickBufferNames::RenderNodesList()]->AsObject<ListOfNodes>();
    mPlaces = Parameters()[PickBufferNames::RenderPlacesList()]->AsObject<ListOfPickPlaces>();
    auto* effect = Parameters()[EffectID()]->AsObject<ARenderEffect>();

    if (mItems && mNodes && effect) mColor = InterfaceCast<SolidEffectInstance>(effect->NewInstance());
    if (mColor) context.OverrideEffect(mColor.Get());
    mCutsByAlpha = mColor && mColor->HasAlphaCutOff();

    // A merged mesh would cover the nodes that it was made of.
    context.SceneFilter(ESceneFilter::Raw);
    mDrawn.BeginPass(world);
    return false;
}

EAgentControl HWPickAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (!mColor) return EAgentControl::Continue;
    // Neither drawn nor picked, and nor is what lies below it.
    if (const ARenderNode* node = state.RenderNode(); node && node->HasAny(NodeFlags::Excluded))
        return EAgentControl::Prune;
    if (mDrawn.Asks() && !mDrawn.Draws(state)) return EAgentControl::Prune;

    state.Activate(context);
    for (int index = 0; index < std::ssize(state.mRenderItems); ++index) {
        const AutoPtr<IRenderItem>& item = state.mRenderItems[index];
        if (!item) continue;

        state.ActivateItem(context, index);
        const vec3f color = Color(int(mItems->size()));
        mItems->push_back(item);
        mNodes->emplace_back(state.RenderNode());
        if (mPlaces)
            mPlaces->push_back(state.RenderNode() ? PickPlace{state.mpOccurrence, state.mpWorldMatrix} : PickPlace{});

        // An effect that lays its quads out on the screen (a symbol's) is kept, drawing in the colour, since the
        // solid effect would draw each quad as the point that its vertices share.
        const EffectInstance* own = item->EffectInst();
        if (own && own->LaysOutOnTheScreen()) {
            const std::optional<vec4f> kept =
                context.OverrideColor() ? std::optional(*context.OverrideColor()) : std::nullopt;
            context.OverrideEffect(nullptr);
            context.OverrideColor(vec4f(color, 1));
            item->Draw(context, false);
            context.OverrideColor(kept);
            context.OverrideEffect(mColor.Get());
        } else {
            CutLike(own);
            mColor->Color(color);
            item->Draw(context, false);
        }
    }
    return EAgentControl::Continue;
}

void HWPickAgent::CutLike(const EffectInstance* own) {
    // A texture without the cut-off would tint the colour, which must stay exact.
    const std::optional<EffectInstance::AlphaCut> cut = own && mCutsByAlpha ? own->DropsTexelsByAlpha() : std::nullopt;
    if (!cut && !mColor->Texture()) return;
    mColor->Texture(cut ? cut->texture : nullptr);
    mColor->AlphaCutOff(cut ? cut->below : 0);
}

void HWPickAgent::EndPass(ADrawContext& context, IWorld*) {
    if (mColor) context.OverrideEffect(nullptr);
    mColor.Reset();
}

HWPickBufferStage::HWPickBufferStage(AVirtualDevice* device)
    : CountedStage(device),
      mSolid(AcquireEffect(VirtualDevice(), StockEffectNames::SolidCutOut())),
      mLevels(Make<PixelBasedLODStrategy>()) {
    mLevels->InvisibleThreshold(0);
    mLevels->ImposterThreshold(0);
    mLevels->BuildLODToSchemaMap();
}

HWPickBufferStage::~HWPickBufferStage() = default;

void HWPickBufferStage::InitializeParameterSets() {
    BaseStage::InitializeParameterSets();
    SetStageName(L"HWPickBufferStage");
    Arguments().Declare(PickBufferNames::RenderItemsList(), EParameterType::Object);
    Arguments().Declare(PickBufferNames::RenderNodesList(), EParameterType::Object);
    Arguments().Declare(PickBufferNames::RenderPlacesList(), EParameterType::Object);
}

void HWPickBufferStage::InitializePipeline() {
    // The level of detail is the picture's, so that what a style lays out by it (a symbol's circles) takes the same
    // pixels here; but nothing is left out as too small, since the host's scene stage may draw it by a strategy of
    // its own, and the software pick finds it too.
    SetAgentNames({"RealizeBoxAgent"_id, "FrustumAgent"_id, "LODAgent"_id, "SwapAgent"_id, "HWPickAgent"_id});
    UpdatePipelineAndClear();
}

bool HWPickBufferStage::InterpretParameters() {
    const bool hasScene = BaseStage::InterpretParameters();
    if (const auto* agent = Agent<HWPickAgent>()) {
        for (const UString* list : {PickBufferNames::RenderItemsList(), PickBufferNames::RenderNodesList(),
                                    PickBufferNames::RenderPlacesList()})
            ConfigureAgent(*agent, list, [&](AParameter& parameter) { parameter.CopyValue(Argument(list)); });
        ConfigureAgent(*agent, HWPickAgent::EffectID(), [&](AParameter& parameter) { parameter.AsObject(mSolid); });
    }
    if (const auto* agent = Agent<LODAgent>(); agent && !Argument(StandardNames::LODStrategy()).HasValue())
        ConfigureAgent(*agent, LODAgent::StrategyID(), [&](AParameter& parameter) {
            if (parameter.AsObject<ILODStrategy>() != mLevels.Get()) parameter.AsObject(AutoPtr<ILODStrategy>(mLevels));
        });
    return hasScene && AgentsUpToDate();
}

} // namespace QEL::Graphics
