// Choosing the override effect, and giving it values and textures.

#include <qel/scripting/ScriptInterpreter.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/commands/Literals.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/scripting/common/ScriptResources.h>

namespace QEL::Graphics {

// Read at each SetEffect and passed on in the request, so a change affects later loads and not the
// effects that variables already hold.
bool gDoLoadEffects = true;

namespace {

using Type = EParameterType;

/// A target gives an int its sample count, and a pair its size. False for other types.
bool SetFromTarget(ParameterValues& values, int slot, Type type, const ATarget& target) {
    if (type == Type::Int) values.AsInt(slot, target.MultiSampleType());
    if (type == Type::Float2) values.AsFloat2(slot, SizeOf(&target));
    return type == Type::Int || type == Type::Float2;
}

// Reads into a separate value of the slot's type and copies that only when the text was good, so a
// bad text leaves the slot as it was.
void SetFromText(ParameterValues& values, int slot, Type type, std::wstring_view text) {
    AParameter value(nullptr, type);
    switch (type) {
    case Type::Float2:
    case Type::Float3:
    case Type::Color:
    case Type::Float4:
    // Starts from the slot's present components, because ReadNumbers leaves alone those that the
    // text lacks. The numbers 1 and 2 for a Float4 of 5, 6, 7, 8 thus give 1, 2, 7, 8.
    case Type::ColorAlpha: value.AsFloatArray(values.AsFloatArray(slot)); break;
    case Type::Bool:
    case Type::Int:
    case Type::Float: break;
    default: return Sys::Error(L"param type unimplemented for setting on effects");
    }

    if (const std::wstring_view complaint = ReadNumbers(text, value); !complaint.empty()) return Sys::Error(complaint);
    values.CopyValue(slot, value);
}

void Unbind(ParameterValues& values, int slot) {
    // The instance outlives the slot, and would keep the target from being used again.
    TextureInstance* bound = values.AsTexture(slot);
    const auto* target = bound ? InterfaceCast<ATarget>(bound->TheTexture()) : nullptr;
    // Only a target is taken out of its instance. A loaded image stays in it, since the image's
    // variable hands out the same instance again at the next SetTexture.
    if (target && target->Kind() == ERasterKind::Target) bound->TheTexture(nullptr);

    values.AsTexture(slot, nullptr);
}

// None stands for a kind that no parameter type can hold; FindOrLoadTexture refuses such a
// texture.
Type TextureTypeOf(EBitmapType type) {
    switch (type) {
    case EBitmapType::Texture1D: return Type::Texture1;
    case EBitmapType::Texture2D: return Type::Texture2;
    case EBitmapType::Volume: return Type::Texture3;
    case EBitmapType::Cube: return Type::TextureCube;
    default: return Type::None;
    }
}

} // namespace

// Sets the interpreter's pointer and the context's override together. RenderQuad draws with the
// former, so changing one alone would let quads and other draws use different effects. Null clears
// both.
void ScriptInterpreter::OverrideEffect(EffectInstance* instance) {
    mEffect = instance;
    mContext->OverrideEffect(instance);
}

void ScriptInterpreter::RestoreOverrideEffect() {
    OverrideEffect(mOuterEffect.Get());
}

// The variable `name` must hold the instance before this is called: SetEffectValue finds the
// instance by that name, not through the override. Inputs without a value are passed over, and so
// leave the effect's own values in place.
void ScriptInterpreter::UseEffect(Text name, EffectInstance* instance) {
    OverrideEffect(instance);
    if (!mRun.fragment) return;

    for (const ParameterConnection& connection : mRun.fragment->Connections().effects) {
        const AParameter* input = connection.AppliesTo(name) ? InputWithValue(connection.name) : nullptr;
        // Only a connection that has a target reports a parameter missing from the effect; for
        // others the miss is silent.
        if (input) SetEffectValue(name, connection.parameter, nullptr, input, connection.HasTarget());
    }
}

// Stores the instance first and then uses it, as UseEffect needs. A variable of another type that
// already has this name is not overwritten.
void ScriptInterpreter::UseNewInstance(Text name, ARenderEffect& effect) {
    const AutoPtr<EffectInstance> instance = effect.NewInstance();
    if (!instance) return;

    AParameter* variable = FindParam(name);
    if (!variable) variable = AddNewParam(name, Type::EffectInstance);
    if (variable && variable->Type() == Type::EffectInstance) variable->AsObject(instance);
    UseEffect(name, instance.Get());
}

// Clears the value but keeps the variable, so the name can take a new instance later. Variables of
// other types are left alone.
void ScriptInterpreter::ForgetInstance(Text name) {
    AParameter* variable = FindParam(name);
    if (variable && variable->Type() == Type::EffectInstance) variable->ClearValue();
}

// Has three outcomes: with neither name nor path the override is cleared, with only a name the
// instance which that variable holds is used again, and with a path the effect is loaded.
void ScriptInterpreter::SetEffect(Text name, Text path, Text technique, Text macros) {
    if (!NullIfEmpty(name) && !NullIfEmpty(path)) return OverrideEffect(nullptr);

    // An effect given without a name is kept under its path, so later commands can refer to it by
    // that.
    name = ThroughInput(NullIfEmpty(name) ? name : path);
    path = NullIfEmpty(ThroughInput(path));
    // Tested again after the input is resolved, since an input given as the path may turn out
    // empty; the name then has to be that of an existing variable.
    if (!path) return FindParam(name) ? UseEffect(name, FindObject<EffectInstance>(name)) : ReportInvalidParameter();

    // Done before the load, so that after a failure the name does not go on standing for the
    // earlier effect.
    ForgetInstance(name);

    EffectRequest request;
    request.path = path;
    request.technique = NullIfEmpty(ThroughInput(technique));
    ParseShaderMacros(macros, request.macros);
    ApplySystemShaderMacros(request.macros);
    request.loadsDirectly = gDoLoadEffects;
    // A device of this kind asks for its effects under the name of VirtualDeviceDx9.
    if (mDevice->KindName() == "VirtualDeviceDx9SW"_id) request.deviceKind = VirtualDeviceNames::VirtualDeviceDx9();

    const auto [effect, failure] = LoadScriptEffect(*mDevice, mRun.fragment, request);
    if (effect) UseNewInstance(name, *effect);
    // Independent of the line above: a load can give an effect and a complaint, and then the
    // effect is used and the complaint reported too.
    if (!failure.empty()) ReportError(EScriptErrorID::LoadEffect, failure);
}

void ScriptInterpreter::SetFragmentEffect(Text name, Text fragment, Text) {
    name = ThroughInput(NullIfEmpty(name) ? name : fragment);
    fragment = NullIfEmpty(ThroughInput(fragment));
    if (!fragment) {
        OverrideEffect(nullptr);
        return ForgetInstance(name);
    }

    const EffectInstance* previous = FindObject<EffectInstance>(name);
    // Compares pointers, not characters.
    const bool isSame = previous && previous->Effect()->Name() == fragment;
    // Takes its own reference to the effect, which must last while UseNewInstance replaces the
    // variable's instance. Even for the same fragment a new instance is made; only acquiring the
    // effect is saved.
    const AutoPtr<ARenderEffect> effect = isSame ? previous->Effect() : AcquireFragmentEffect(*mDevice, fragment);
    if (!effect) return ReportError(EScriptErrorID::FragmentEffect, L"Failed to create fragment effect.");

    UseNewInstance(name, *effect);
}

// An empty kind means that the command applies to every device.
bool ScriptInterpreter::IsOtherDevice(Text kind) const {
    return NullIfEmpty(kind) && kind != mDevice->KindName();
}

void ScriptInterpreter::ParseShaderMacros(Text list, std::vector<ShaderMacro>& macros) {
    // Qualified, because the member function of the same name would hide the free one. The macros
    // are appended, so those already in the list stay.
    std::ranges::move(Graphics::ParseShaderMacros(list, [this](Text variable) { return FindParam(variable); }),
                      std::back_inserter(macros));
}

void ScriptInterpreter::ApplySystemShaderMacros(std::vector<ShaderMacro>& macros) const {
    Graphics::ApplySystemShaderMacros(*mContext, macros);
}

// An existing variable is returned whatever its type; callers that need the sampler have to look
// for it in the variable.
AParameter* ScriptInterpreter::FindOrAcquireSampler(Text name) {
    if (AParameter* variable = FindParam(name)) return variable;

    ASamplerState* sampler = nullptr;
    AParameter* variable = nullptr;
    AcquireAndAddSamplerState(sampler, name, variable);
    return variable;
}

// Sets both references on every path, so nothing that they held before remains. The variable may
// be null while the sampler is not, when it could not be added.
void ScriptInterpreter::AcquireAndAddSamplerState(ASamplerState*& sampler, Text name, AParameter*& variable) {
    sampler = name ? AcquireSamplerState(*mDevice, name) : nullptr;
    variable = sampler ? AddNewParam(name, Type::Sampler) : nullptr;
    if (variable) variable->AsObject(sampler);
}

void ScriptInterpreter::SetEffectParameter(Text effect, Text name, Text value, Text deviceKind) {
    // The value is tried as a variable first, and read as a literal only if there is none of that
    // name.
    if (!IsOtherDevice(deviceKind)) SetEffectValue(effect, name, value, FindParam(value), true);
}

/// From `value`, or if that is null from `text`.
void ScriptInterpreter::SetEffectValue(Text effect, Text name, Text text, const AParameter* value, bool mustExist) {
    // A variable without a value changes nothing, so the effect keeps the value that it has.
    if (value && !value->HasValue()) return;

    auto* instance = FindObject<EffectInstance>(effect);
    if (!instance) return ReportInvalidParameter();

    const auto miss = [&] {
        if (mustExist) ReportError(EScriptErrorID::InvalidArgument, L"Missing parameter.");
    };
    const int slot = SlotOf(*instance, name);
    if (slot < 0) return miss();

    ParameterValues& values = instance->Values();
    const Type type = (*instance->Effect()->Parameters())[slot]->Type();
    // For a sampler the text is a name and not a number. It is acquired at its first use and
    // becomes a variable, which later calls find.
    if (!value && type == Type::Sampler) value = FindOrAcquireSampler(text);

    if (!value) {
        if (text) SetFromText(values, slot, type, text->View());
    } else if (const ATarget* target = TargetOf(value)) {
        // Tested before the types are compared, since a target never gives itself here but a
        // number: for a Float2 slot, a target of 1024 by 768 gives 1024, 768.
        if (!SetFromTarget(values, slot, type, *target)) miss();
    } else if (AParameter::RealType(type) == AParameter::RealType(value->Type())) {
        values.CopyValue(slot, *value);
    } else {
        miss();
    }
}

/// Null after a report.
AutoPtr<TextureInstance> ScriptInterpreter::FindOrLoadTexture(Text name, ASamplerState* sampler) {
    // The key is made from the resolved path, so the image is loaded once and later calls share
    // the instance. The sampler goes only into a newly made instance.
    const Text path = ScriptImagePath(mRun.fragment, name);
    const Text variableName = PathToParameterName(path);
    if (auto* loaded = FindObject<TextureInstance>(variableName)) return loaded;

    AutoPtr<ASimpleTexture> texture;
    if (AcquireTexture(texture, *mDevice, path) != ETextureStatus::Success) {
        ReportError(EScriptErrorID::InvalidArgument, L"Fail to acquire the texture.");
        return nullptr;
    }

    const Type type = TextureTypeOf(texture->BitmapType());
    if (type == Type::None) {
        Sys::Error(L"only supports 1d, 2d, 3d & cube map textures");
        return nullptr;
    }

    const auto instance = Make<TextureInstance>(texture, sampler);
    if (AParameter* variable = AddNewParam(variableName, type)) variable->AsObject(instance);
    return instance;
}

// Does nothing, and reports nothing, for another device, an unknown effect or a parameter that the
// effect lacks. An empty texture unbinds the slot.
void ScriptInterpreter::SetTexture(Text effect, Text name, Text samplerName, Text texture, Text deviceKind) {
    auto* instance = IsOtherDevice(deviceKind) ? nullptr : FindObject<EffectInstance>(effect);
    const int slot = instance ? SlotOf(*instance, name) : -1;
    if (slot < 0) return;

    ParameterValues& values = instance->Values();
    if (!NullIfEmpty(texture)) return Unbind(values, slot);

    const AParameter* samplerSource = FindOrAcquireSampler(samplerName);
    ASamplerState* sampler = samplerSource ? samplerSource->AsObject<ASamplerState>() : nullptr;

    AParameter* source = FindParam(texture);
    if (!source) {
        if (const auto image = FindOrLoadTexture(texture, sampler)) values.AsTexture(slot, image.Get());
    } else if (source->IsTexture()) {
        // A texture variable is bound with the instance that it holds, whose sampler is not
        // changed here.
        values.AsTexture(slot, source->AsObject<TextureInstance>());
    } else {
        // Any other variable is taken as a target, which is bound through a texture view; the view
        // gets the sampler of this call, replacing that of an earlier one.
        TextureInstance& view = TextureOfTarget(*source, texture);
        view.SamplerState(sampler);
        values.AsTexture(slot, &view);
    }
}

} // namespace QEL::Graphics
