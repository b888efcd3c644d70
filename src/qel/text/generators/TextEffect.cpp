#include <qel/text/generators/TextEffect.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/threads/NamedLock.h>

namespace QEL::Text {
namespace {

using namespace Devices;

/// Bit i defines macro i. The first is for devices without pixel derivatives, which ours always has.
enum VariantBit : unsigned {
    kShader = 0x02,
    kTextured = 0x04,
    kBackground = 0x08,
    kDrawOrder = 0x10,
    kClipping = 0x20,
    kSubpixel = 0x40,
    kNoDualSource = 0x80,
};
constexpr const char* kMacros[] = {"DDX_UNAVAILABLE", "SHADER",   "TEXTURED",  "BACKGROUND",
                                   "DRAW_ORDER_Z",    "CLIPPING", "CLEARTYPE", "NDCOLORBLEND"};

struct TypeRow {
    const char* name;
    unsigned bits;
    EVertexFormat channels;
};

const TypeRow& RowOf(ETextEffectType type) {
    using enum EVertexFormat;
    static constexpr TypeRow kRows[] = {
        {"Text_TextureBased", kTextured, PositionTexCoord},
        {"Text_ClearType", kTextured | kSubpixel, PositionTexCoord},
        {"Text_ShaderBased", kShader, PositionTexCoord | TexCoord1},
        {"Text_Background", kBackground, Position | Color},
    };
    return kRows[ToUnderlying(type) - ToUnderlying(ETextEffectType::TextureBased)];
}

/// The source and destination factors of a subpixel pass. In two passes, the first darkens and the second adds.
std::pair<EBlend, EBlend> BlendFactors(bool dualSource, unsigned pass) {
    if (dualSource) return {EBlend::SecondSourceColor, EBlend::InvSecondSourceColor};
    return pass == 0 ? std::pair(EBlend::Zero, EBlend::InvSourceColor) : std::pair(EBlend::One, EBlend::One);
}

} // namespace

EVertexFormat ChannelsOf(ETextEffectType type) {
    return RowOf(type).channels;
}

unsigned TextEffectInstance::ComputeSpecializationKey(const ADrawContext* context) const {
    const XPlaneSet<float>* planes = context ? context->ClippingPlanes() : nullptr;
    const bool isClipped = planes && planes->EnabledCount() > 0;
    return (UseDrawOrderZ() ? kDrawOrder : 0u) | (isClipped ? kClipping : 0u);
}

TextEffect::TextEffect(AVirtualDevice& device, ETextEffectType type)
    : Identified(device),
      mType(type),
      mBaseKey(RowOf(type).bits | (device.Caps().supportsDualSourceBlending ? 0u : kNoDualSource)),
      mTable(device, FindEmbeddedFile("effects/Text.fx").value_or(""), {std::begin(kMacros), std::end(kMacros)},
             {"Color"_id, "Opacity"_id, "Texture"_id}) {
    AParameterSet& parameters = *Parameters();
    parameters.Declare("Color"_id, EParameterType::Float3)->AsFloat3({1, 1, 1});
    parameters.Declare("Opacity"_id, 1.0f)->Range({.minimum = 0, .maximum = 1, .step = 0.1f});
    parameters.Declare("Texture"_id, EParameterType::Texture2);
    parameters.Declare("UseDrawOrderZ"_id, false);

    for (StateSetter& blend : mPassBlends)
        blend.Initialization(device);
}

AutoPtr<TextEffectInstance> TextEffect::NewSharedInstance(AVirtualDevice& device, ETextEffectType type) {
    const UString* name = InternA(RowOf(type).name);
    EffectCache& cache = device.Effects();

    const Threads::NamedLock lock(name);
    AutoPtr<ARenderEffect> effect = cache.Acquire(name);
    if (!effect) {
        // A worker's clone of the device may go before the cache does.
        effect = Make<TextEffect>(cache.VirtualDevice(), type);
        effect->Name(name);
        if (!cache.Add(effect.Get())) return nullptr;
    }
    return InterfaceCast<TextEffectInstance>(effect->NewInstance());
}

AutoPtr<EffectInstance> TextEffect::NewInstance() {
    return Make<TextEffectInstance>(*this);
}

AVertexFormat* TextEffect::RequiredVertexFormat(const EffectInstance*) const {
    return AcquireFormat(ChannelsOf(mType));
}

AutoPtr<ARenderEffect> TextEffect::CloneEffect(AVirtualDevice& device) const {
    const auto clone = Make<TextEffect>(device, mType);
    clone->Name(Name());
    return clone;
}

void TextEffect::SelectVariant(ADrawContext& context, unsigned key) {
    if (mActive && mActive->entry->mKey == key) return;
    LeaveVariant();

    Variant& variant = mVariants[key];
    if (!variant.entry) variant.entry = mTable[key];
    if (!variant.entry) return;

    if (!variant.instance) variant.instance = variant.entry->mEffect->NewInstance();
    variant.entry->mEffect->Activate(context, true);
    mActive = &variant;
}

void TextEffect::LeaveVariant() {
    RestoreBlending();
    if (!mActive) return;

    mActive->entry->mEffect->Terminate();
    // Otherwise the last atlas page would live as long as the device.
    mActive->instance->Values().AsTexture(mActive->entry->mSemanticIndices[TextEffectInstance::kTexture], nullptr);
    mActive = nullptr;
}

bool TextEffect::Update(ADrawContext& context, const EffectInstance& instance) {
    ARenderEffect::Update(context, instance);

    const auto* text = InterfaceCast<TextEffectInstance>(&instance);
    if (text) SelectVariant(context, mBaseKey | text->ComputeSpecializationKey(&context));
    if (!text || !mActive) {
        ObjModel::Warning(L"Failed to update effect.");
        return false;
    }

    const std::vector<int>& indices = mActive->entry->mSemanticIndices;
    ParameterValues& values = mActive->instance->Values();
    values.AsFloat3(indices[TextEffectInstance::kColor], text->Color());
    values.AsFloat(indices[TextEffectInstance::kOpacity], text->Opacity());
    values.AsTexture(indices[TextEffectInstance::kTexture], text->Texture());
    return mActive->entry->mEffect->Update(context, *mActive->instance);
}

unsigned TextEffect::GetPassCount(ADrawContext& context) const {
    return mActive ? mActive->entry->mEffect->GetPassCount(context) : 0;
}

void TextEffect::ActivatePass(ADrawContext& context, unsigned pass) {
    ARenderEffect::ActivatePass(context, pass);
    if (!mActive) return;

    mActive->entry->mEffect->ActivatePass(context, pass);
    if ((mBaseKey & kSubpixel) && pass < mPassBlends.size()) BlendByChannel(pass);
}

void TextEffect::BlendByChannel(unsigned pass) {
    RestoreBlending();
    mCommittedBlend = &mPassBlends[pass];
    if (mCommittedBlend->CommitIfValid()) return;

    const auto [source, destination] = BlendFactors(!(mBaseKey & kNoDualSource), pass);
    mCommittedBlend->SetBlendEnable(0, true);
    mCommittedBlend->BlendOperation(0, EBlendOperation::Add);
    mCommittedBlend->SourceBlend(0, source);
    mCommittedBlend->DestinationBlend(0, destination);
    mCommittedBlend->CommitNewStates();
}

void TextEffect::RestoreBlending() {
    if (mCommittedBlend) std::exchange(mCommittedBlend, nullptr)->RestorePreviousState();
}

void TextEffect::PassesFinished(ADrawContext& context) {
    RestoreBlending();
    if (mActive) mActive->entry->mEffect->PassesFinished(context);
    ARenderEffect::PassesFinished(context);
}

void TextEffect::Terminate() {
    LeaveVariant();
    ARenderEffect::Terminate();
}

} // namespace QEL::Text
