/*
 * Turns up to five fragments into a working effect. Initialize has WriteEffect generate text from
 * the first output of each, loads that text as a ShaderEffect, then carries names, ranges and
 * values from the fragments' open inputs over to the loaded parameters. EffectCache::Acquire does
 * this on demand for a name, and keeps the result.
 */
#include <qel/platform/devices/fragments/shading/AFragmentEffect.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {
namespace {

AutoPtr<EffectInstance> MakeInstance(ARenderEffect& effect) {
    return Make<AFragmentEffectInstance>(effect);
}

OutParameter* ResultOf(const AFragment* fragment) {
    return fragment ? fragment->Output(0) : nullptr;
}

/// Set 0 is the mesh's own.
AutoPtr<AVertexFormat> WithMatrixRows(const AVertexFormat& perVertex) {
    // Works on a copy, so the given format stays as it is. Each set holds one row of four floats,
    // 4 x 16 = 64 bytes together.
    VertexFormat format(perVertex);
    for (const int set : {1, 2, 3, 4})
        format.AppendField(TexCoordUsage(set), EVertexFieldType::Float4);
    return AcquireFormat(format);
}

} // namespace

AFragmentEffect::AFragmentEffect(AVirtualDevice& device) : Identified(device, MakeInstance) {}

AFragmentEffect::~AFragmentEffect() = default;

bool AFragmentEffect::Initialize(AFragment* pixel, AFragment* normal, AFragment* vertex, AFragment* geom,
                                 AFragment* gloss) {
    mPixel = pixel;
    mNormal = normal;
    mVertex = vertex;
    mGeom = geom;
    mGloss = gloss;

    for (const AFragment* fragment : {pixel, normal, vertex, geom, gloss}) {
        // ResultOf gives null both for a missing fragment and for one without outputs; unless
        // caught here, the second would pass for a stage left out on purpose.
        if (!fragment || ResultOf(fragment)) continue;
        Sys::Error(L"A fragment without an output cannot be a stage of an effect.", TextOf(fragment->Name()));
        return false;
    }

    const auto generated =
        WriteEffect({ResultOf(pixel), ResultOf(normal), ResultOf(vertex), ResultOf(geom), ResultOf(gloss)});
    if (!generated) return false;

    // Stored before loading, so that the text can be read even when Load fails.
    mText = generated->text;
    if (!Load(mText, Name() ? ToUTF8(Name()) : "<fragments>")) return false;

    TakeDefaults(*generated);
    mInstancedFormat = WithMatrixRows(*ShaderEffect::RequiredVertexFormat(nullptr));
    return true;
}

void AFragmentEffect::TakeDefaults(const GeneratedEffect& generated) {
    const AParameterSet& parameters = *Parameters();
    for (const auto& [identifier, input] : generated.uniforms) {
        // A value of the draw is no parameter.
        AParameter* parameter = parameters[parameters.IndexOfInternalName(InternA(identifier))];
        if (!parameter) continue;

        // The input's own name is used only while no parameter answers to it: of two inputs named
        // "color", with the uniforms color and color2, the second keeps the name it was loaded
        // with.
        if (!parameters[input->Name()]) parameter->Name(input->Name());
        parameter->Range(input->Range());
        parameter->CopyValue(*input);
        if (!input->HasValue() && parameter->Type() == AParameter::EType::Matrix) parameter->AsMatrix(mat4f());
    }
}

AVertexFormat* AFragmentEffect::RequiredVertexFormat(const EffectInstance* instance) const {
    const bool isInstanced = instance && instance->InstancedFlag();
    return isInstanced ? mInstancedFormat.Get() : ShaderEffect::RequiredVertexFormat(instance);
}

AutoPtr<ARenderEffect> EffectCache::Acquire(AFragment* fragment, const UString* name) {
    const std::lock_guard lock(mMutex);
    if (AutoPtr<ARenderEffect> known = Find(name); known || !fragment) return known;

    const auto effect = Make<AFragmentEffect>(mDevice);
    effect->Name(name);
    if (!effect->Initialize(fragment)) return nullptr;

    // Reached only after success, so a failure is not remembered and a later call tries again.
    Add(effect.Get());
    return effect;
}

} // namespace QEL::Devices
