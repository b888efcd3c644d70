/*
 * Draws text through variants of one effect source, each compiled with the macros that the bits of
 * its key select. `Update` joins the fixed bits of type and device with those of the instance and
 * the clipping planes, makes that variant active, and copies the instance's values into a nested
 * instance of it. The passes are then forwarded to the active variant, with blending of their own
 * for subpixel text. `Update` must therefore succeed before passes are counted or activated.
 * `mActive` and `mCommittedBlend` carry the state between these calls.
 */
#include <qel/text/generators/TextEffect.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/threads/NamedLock.h>
#include <qel/text/model/TextStatus.h>

#include <new>

namespace QEL::Text {
namespace {

using namespace Devices;

/// Bit i defines macro i.
enum VariantBit : unsigned {
    kNoDerivatives = 0x01,
    kShader = 0x02,
    kTextured = 0x04,
    kBackground = 0x08,
    kDrawOrder = 0x10,
    kClipping = 0x20,
    kSubpixel = 0x40,
    kNoDualSource = 0x80,
};
// The order must match `VariantBit`: a key of 0x44 has bits 2 and 6 and so defines TEXTURED and
// CLEARTYPE.
constexpr const char* kMacros[] = {"DDX_UNAVAILABLE", "SHADER",   "TEXTURED",  "BACKGROUND",
                                   "DRAW_ORDER_Z",    "CLIPPING", "CLEARTYPE", "NDCOLORBLEND"};

/// The semantics whose parameters the variants take from a text instance or from the device, in this order.
enum Semantic { kColorSemantic, kOpacitySemantic, kTextureSemantic, kSamplerSemantic, kImageWidth, kImageHeight };

/// The last shader model without pixel derivatives.
constexpr int kLastModelWithoutDerivatives = 29;

// `name` is also the key in the effect cache and the name of the lock that guards its making.
struct TypeRow {
    const char* name;
    unsigned bits;
    EVertexFormat channels;
};

/// Whether the type is one of those that the effect draws; others get no parameters and no blend states.
bool IsDrawn(ETextEffectType type) {
    return type >= ETextEffectType::TextureBased && type <= ETextEffectType::Background;
}

/// A type beyond those: the effect is left as the base makes it.
bool HasNoParameters(ETextEffectType type) {
    // A type below `TextureBased` is not caught here, though `IsDrawn` refuses it: it takes the
    // row `kNone` and does get parameters.
    return ToUnderlying(type) > ToUnderlying(ETextEffectType::Background);
}

const TypeRow& RowOf(ETextEffectType type) {
    using enum EVertexFormat;
    // Indexed by the distance from `TextureBased`, so the rows must stand in the order of the
    // enum.
    static constexpr TypeRow kRows[] = {
        {"Text_TextureBased", kTextured, PositionTexCoord},
        {"Text_ClearType", kTextured | kSubpixel, PositionTexCoord},
        {"Text_ShaderBased", kShader, PositionTexCoord | TexCoord1},
        {"Text_Background", kBackground, Position | Color},
    };
    // No macro of a type: the source's glyph branch without a texture, which reads what a textured glyph has.
    static constexpr TypeRow kNone = {nullptr, 0, PositionTexCoord};
    return IsDrawn(type) ? kRows[ToUnderlying(type) - ToUnderlying(ETextEffectType::TextureBased)] : kNone;
}

/// The source and destination factors of a subpixel pass. In two passes, the first darkens and the second adds.
std::pair<EBlend, EBlend> BlendFactors(bool dualSource, unsigned pass) {
    // With colour 0.2, second source 0.5 and a target of 0.8, one pass gives 0.2 * 0.5 + 0.8 * 0.5
    // = 0.5. In two passes, a first output of 0.5 darkens 0.8 to 0.4, and a second of 0.1 brings
    // it to the same 0.5.
    if (dualSource) return {EBlend::SecondSourceColor, EBlend::InvSecondSourceColor};
    return pass == 0 ? std::pair(EBlend::Zero, EBlend::InvSourceColor) : std::pair(EBlend::One, EBlend::One);
}

} // namespace

EVertexFormat ChannelsOf(ETextEffectType type) {
    return RowOf(type).channels;
}

// Takes the lock that `SpecializationKey` expects its caller to hold.
unsigned TextEffectInstance::ComputeSpecializationKey(const ADrawContext* context) const {
    const auto lock = LockEffectData();
    return SpecializationKey(context);
}

unsigned TextEffectInstance::SpecializationKey(const ADrawContext* context) const {
    const XPlaneSet<float>* planes = context ? context->ClippingPlanes() : nullptr;
    const bool isClipped = planes && planes->EnabledCount() > 0;
    // Clipping is compared apart from the dirty flag, because the planes belong to the context and
    // switching them leaves the values clean. The cached key also holds the base bits, which a
    // fresh one lacks; `UpdateVariant` ORs them in, so it gets the same key either way.
    if (!Values().IsDirty() && (!context || isClipped == ((mCachedKey & kClipping) != 0))) return mCachedKey;
    return (UseDrawOrderZ() ? kDrawOrder : 0u) | (isClipped ? kClipping : 0u);
}

// The base key is fixed for the life of the effect. Subpixel text on a device of shader model 30
// without dual source blending gets 0x04 | 0x40 | 0x80 = 0xC4. The semantics passed to the table
// must keep the order of `Semantic`, whose values index what the table finds.
TextEffect::TextEffect(AVirtualDevice& device, ETextEffectType type)
    : Identified(device),
      mType(type),
      mBaseKey(HasNoParameters(type)
                   ? 0u
                   : RowOf(type).bits |
                         (device.Caps().shaderModel <= kLastModelWithoutDerivatives ? kNoDerivatives : 0u) |
                         (device.Caps().supportsDualSourceBlending ? 0u : kNoDualSource)),
      mTable(device, FindEmbeddedFile("effects/Text.fx").value_or(""), {std::begin(kMacros), std::end(kMacros)},
             {"Color"_id, "Opacity"_id, "Texture"_id, "TextureSampler"_id, "Image_x_resolution"_id,
              "Image_y_resolution"_id}) {
    // The blend setters stay uninitialized here. That does no harm, as a base key of 0 lacks
    // `kSubpixel` and `ActivatePass` then leaves them alone.
    if (HasNoParameters(type)) return;

    AParameterSet& parameters = *Parameters();
    parameters.Declare("Color"_id, EParameterType::Float3)->AsFloat3({1, 1, 1});
    parameters.Declare("Opacity"_id, 1.0f)->Range({.minimum = 0, .maximum = 1, .step = 0.1f});
    parameters.Declare("Texture"_id, EParameterType::Texture2);
    parameters.Declare("UseDrawOrderZ"_id, false);

    for (StateSetter& blend : mPassBlends)
        blend.Initialization(device);
}

AutoPtr<TextEffectInstance> TextEffect::NewSharedInstance(AVirtualDevice& device, ETextEffectType type) {
    if (!IsDrawn(type)) return nullptr;
    const UString* name = InternA(RowOf(type).name);
    EffectCache& cache = device.Effects();

    // Held from the lookup to the end, so two threads that ask for the same type cannot both make
    // and add the effect.
    const Threads::NamedLock lock(name);
    AutoPtr<ARenderEffect> effect = cache.Acquire(name);
    if (!effect) {
        // A worker's clone of the device may go before the cache does.
        effect = Make<TextEffect>(cache.VirtualDevice(), type);
        // Must precede `Add`, which is given only the effect and not the name it is looked up by.
        effect->Name(name);
        if (!cache.Add(effect.Get())) return nullptr;
    }
    return InterfaceCast<TextEffectInstance>(effect->NewInstance());
}

AutoPtr<EffectInstance> TextEffect::NewInstance() {
    return Make<TextEffectInstance>(*this);
}

// Depends on the type alone, so a change of variant does not ask for other vertices.
AVertexFormat* TextEffect::RequiredVertexFormat(const EffectInstance*) const {
    return AcquireFormat(ChannelsOf(mType));
}

AutoPtr<ARenderEffect> TextEffect::CloneEffect(AVirtualDevice& device) const {
    // The constructor works out the base key anew, so the clone follows the capabilities of its
    // own device.
    const auto clone = Make<TextEffect>(device, mType);
    clone->Name(Name());
    return clone;
}

bool TextEffect::CalculateDDXInVS() const {
    return (mBaseKey & kNoDerivatives) != 0;
}

void TextEffect::Activate(ADrawContext& context, bool nested) {
    if (IsActive()) return;

    ARenderEffect::Activate(context, nested);
    // `Terminate` keeps `mActive`, so the variant of the last use is woken here. `SelectVariant`
    // relies on that when the key has not changed.
    if (mActive) mActive->mEffect->Activate(context, true);
}

bool TextEffect::SelectVariant(ADrawContext& context, unsigned key) {
    if (mActive && mActive->mKey == key) return true;

    // The blend states go back before the variant they were laid over is terminated.
    RestoreBlending();
    if (mActive) std::exchange(mActive, nullptr)->mEffect->Terminate();
    mActive = mTable[key];
    // `mActive` is now null, so the pass count is 0 until a later update finds a variant.
    if (!mActive) {
        ObjModel::Warning(L"Failed to update effect.");
        return false;
    }
    mActive->mEffect->Activate(context, true);
    return true;
}

bool TextEffect::Update(ADrawContext& context, const EffectInstance& instance) {
    // A text instance makes its variant and a nested instance for it at its first draw: a process out of memory loses
    // the draw of this text, not the frame.
    try {
        return UpdateVariant(context, instance);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(L"Error in TextEffect::Update: out of memory.");
        return false;
    }
}

bool TextEffect::UpdateVariant(ADrawContext& context, const EffectInstance& instance) {
    ARenderEffect::Update(context, instance);

    const auto* text = InterfaceCast<TextEffectInstance>(&instance);
    if (!text) {
        ObjModel::Warning(L"Failed to update effect.");
        return false;
    }
    unsigned key = 0;
    {
        // The key is computed and stored under one lock. The block ends it early, as
        // `SetImageSize` locks the same instance again.
        const auto lock = text->LockEffectData();
        key = text->SpecializationKey(&context) | mBaseKey;
        text->mCachedKey = key;
    }
    if (!SelectVariant(context, key)) return false;

    // Needs the variant chosen above, since both callbacks read `mActive`. The values are kept for
    // each key, as variants may number their parameters differently.
    EffectInstance* nested = NestedInstanceFor(
        instance, key, [this] { return mActive->mEffect->NewInstance(); },
        [&](EffectInstance& to, bool force) { TranslateValues(*text, to, force); });
    if (!nested) return false;

    // A negative index means that the variant has no such parameter. The width stands for both: a
    // variant that has it is taken to have the height too.
    if (mActive->mSemanticIndices[kImageWidth] >= 0) SetImageSize(context, instance, *nested);
    return mActive->mEffect->Update(context, *nested);
}

void TextEffect::SetImageSize(const ADrawContext& context, const EffectInstance& instance,
                              EffectInstance& nested) const {
    const ATarget* target = context.VirtualDevice() ? context.VirtualDevice()->Target(0) : nullptr;
    const vec3i size = target ? target->Dimension() : vec3i();
    const int width = mActive->mSemanticIndices[kImageWidth];
    const int height = mActive->mSemanticIndices[kImageHeight];

    // Other threads may be drawing through the nested instance, so it is written only when its target size changes.
    const auto lock = instance.LockEffectData();
    ParameterValues& values = nested.Values();
    if (values.AsInt(width) != size.x) values.AsInt(width, size.x);
    if (values.AsInt(height) != size.y) values.AsInt(height, size.y);
}

void TextEffect::TranslateValues(const TextEffectInstance& source, EffectInstance& nested, bool force) const {
    const std::vector<int>& indices = mActive->mSemanticIndices;
    const ParameterValues& from = source.Values();
    ParameterValues& to = nested.Values();
    // The dirty flag is asked by the instance's own index, while the value is written at the
    // variant's. `UseDrawOrderZ` is not copied, because it has already gone into the key.
    if (force || from.IsDirty(TextEffectInstance::kColor)) to.AsFloat3(indices[kColorSemantic], source.Color());
    if (force || from.IsDirty(TextEffectInstance::kOpacity)) to.AsFloat(indices[kOpacitySemantic], source.Opacity());
    // Only variants with a texture have these two parameters. The sampler comes from the texture,
    // so both are written together, and a null texture clears both.
    if ((mActive->mKey & kTextured) && (force || from.IsDirty(TextEffectInstance::kTexture))) {
        TextureInstance* texture = source.Texture();
        to.AsTexture(indices[kTextureSemantic], texture);
        to.AsSampler(indices[kSamplerSemantic], texture ? texture->SamplerState() : nullptr);
    }
}

unsigned TextEffect::GetPassCount(ADrawContext& context) const {
    return mActive ? mActive->mEffect->GetPassCount(context) : 0;
}

void TextEffect::ActivatePass(ADrawContext& context, unsigned pass) {
    ARenderEffect::ActivatePass(context, pass);
    if (!mActive) return;

    mActive->mEffect->ActivatePass(context, pass);
    // Comes after the variant's own pass, whose blend states would otherwise replace these. A pass
    // beyond the setters keeps the variant's blending.
    if ((mBaseKey & kSubpixel) && pass < mPassBlends.size()) BlendByChannel(pass);
}

void TextEffect::BlendByChannel(unsigned pass) {
    // Undoes the pass before first, so the second setter does not take the first one's blending
    // for the state to return to.
    RestoreBlending();
    mCommittedBlend = &mPassBlends[pass];
    // The states are filled in at the first use of a pass; later uses commit them as they stand.
    if (mCommittedBlend->CommitIfValid()) return;

    const auto [source, destination] = BlendFactors(!(mBaseKey & kNoDualSource), pass);
    mCommittedBlend->SetBlendEnable(0, true);
    mCommittedBlend->BlendOperation(0, EBlendOperation::Add);
    mCommittedBlend->SourceBlend(0, source);
    mCommittedBlend->DestinationBlend(0, destination);
    mCommittedBlend->CommitNewStates();
}

void TextEffect::RestoreBlending() {
    // The pointer is cleared along with the restoring, so the callers may overlap: a second call
    // does nothing.
    if (mCommittedBlend) std::exchange(mCommittedBlend, nullptr)->RestorePreviousState();
}

void TextEffect::PassesFinished(ADrawContext& context) {
    // Blending was laid on last, so it is taken off first, before the variant and the base finish.
    RestoreBlending();
    if (mActive) mActive->mEffect->PassesFinished(context);
    ARenderEffect::PassesFinished(context);
}

void TextEffect::Terminate() {
    RestoreBlending();
    if (mActive) mActive->mEffect->Terminate();
    ARenderEffect::Terminate();
}

} // namespace QEL::Text
