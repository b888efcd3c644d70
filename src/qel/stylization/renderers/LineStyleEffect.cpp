/*
 * Wraps a cached shader effect and forwards each stage of drawing to it. The constructor finds the
 * nested effect and the places of its two parameters; `Update` brings the values of an instance
 * over to its nested instance before the nested effect is updated with that. Activation and passes
 * then run on both effects, the base class first on the way in and last on the way out. Without a
 * nested effect, `Update` fails and there are no passes.
 */
#include <qel/stylization/renderers/LineStyleEffect.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/parameters/AParameterSet.h>

namespace QEL::Graphics {
namespace {

// NaN fails both comparisons, so the setters ignore it too.
bool IsFraction(float value) {
    return 0 <= value && value <= 1;
}

} // namespace

LineStyleEffect::LineStyleEffect(AVirtualDevice& device) : Identified(device) {
    Name(InterfaceID());
    mShared = device.Effects().Acquire(":/effects/LineStyle.fx"_id, nullptr, {});
    mNested = mShared ? mShared->ForDevice(device) : nullptr;
    if (!mNested) return;

    // The public name is tried first, then the internal one.
    const auto indexOf = [parameters = mNested->Parameters()](const UString* name) {
        const int index = parameters->IndexOfName(name);
        return index >= 0 ? index : parameters->IndexOfInternalName(name);
    };
    mColorIndex = indexOf("Color"_id);
    mOpacityIndex = indexOf("Opacity"_id);

    // Declared in the order of `LineStyleEffectInstance::Parameter`, whose values serve as indices
    // on this side.
    Parameters()->Declare("Color"_id, EParameterType::Color)->AsFloat3({1, 1, 1});
    Parameters()->Declare("Opacity"_id, 1.0f)->Range({0, 1, 0.1f});
}

AutoPtr<EffectInstance> LineStyleEffect::NewInstance() {
    return Make<LineStyleEffectInstance>(*this);
}

AVertexFormat* LineStyleEffect::RequiredVertexFormat(const EffectInstance*) const {
    // The instance belongs to this effect and not to the nested one, so it is not passed on.
    return mNested ? mNested->RequiredVertexFormat(nullptr) : nullptr;
}

AutoPtr<ARenderEffect> LineStyleEffect::CloneEffect(AVirtualDevice& device) const {
    return Make<LineStyleEffect>(device);
}

void LineStyleEffect::Activate(ADrawContext& context, bool nested) {
    // A repeated call must not activate the nested effect a second time.
    if (IsActive()) return;

    ARenderEffect::Activate(context, nested);
    if (mNested) mNested->Activate(context, true);
}

bool LineStyleEffect::Update(ADrawContext& context, const EffectInstance& instance) {
    ARenderEffect::Update(context, instance);
    if (!mNested) return false;

    EffectInstance* nested = NestedInstanceFor(
        instance, 0, [this] { return mShared->NewInstance(); },
        [&](EffectInstance& to, bool force) { TranslateValues(instance, to, force); });
    return nested && mNested->Update(context, *nested);
}

void LineStyleEffect::TranslateValues(const EffectInstance& from, EffectInstance& to, bool force) const {
    using enum LineStyleEffectInstance::Parameter;
    const ParameterValues& values = from.Values();
    // The two sides number their parameters separately: the enum for `from`, the looked-up indices
    // for `to`. `force` is for a target that does not yet hold the values, where the change marks
    // alone would leave out unchanged ones.
    if (force || values.IsDirty(kColor)) to.Values().AsFloat3(mColorIndex, values.AsFloat3(kColor));
    if (force || values.IsDirty(kOpacity)) to.Values().AsFloat(mOpacityIndex, values.AsFloat(kOpacity));
}

unsigned LineStyleEffect::GetPassCount(ADrawContext& context) const {
    ARenderEffect::GetPassCount(context);
    return mNested ? mNested->GetPassCount(context) : 0;
}

void LineStyleEffect::ActivatePass(ADrawContext& context, unsigned pass) {
    ARenderEffect::ActivatePass(context, pass);
    if (mNested) mNested->ActivatePass(context, pass);
}

void LineStyleEffect::PassesFinished(ADrawContext& context) {
    // The reverse of the order in `ActivatePass`: the nested effect finishes while the base is
    // still in its pass.
    if (mNested) mNested->PassesFinished(context);
    ARenderEffect::PassesFinished(context);
}

void LineStyleEffect::Terminate() {
    if (mNested) mNested->Terminate();
    ARenderEffect::Terminate();
}

void LineStyleEffectInstance::Color(const vec3f& color) {
    // All or nothing: (0.5, 1.2, 0) leaves the whole old colour in place.
    if (IsFraction(color.x) && IsFraction(color.y) && IsFraction(color.z)) Values().AsFloat3(kColor, color);
}

void LineStyleEffectInstance::Opacity(float opacity) {
    if (IsFraction(opacity)) Values().AsFloat(kOpacity, opacity);
}

} // namespace QEL::Graphics
