// Render states: named ones, and blocks that a script builds field by field.

#include <qel/scripting/ScriptInterpreter.h>

#include <qel/platform/devices/parameters/StructWrapper.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/states/StateChangeConverter.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Graphics {
namespace {

using Setter = ExtendedStateSetter;
using Names = StateChangeConverter;
using StencilRecord = StructWrapper<_SStencilOperation>;

// The locals in which the edits of each face gather until the commit.

const UString* FrontFaceVariable() {
    // The literal is interned, so the same name gives the same pointer at each use.
    // EditStencilFace creates the variable under this name and CommitStates finds and removes it
    // under the same one, so both must go through this function.
    return "StateChange_Stencil_FrontFace"_id;
}

const UString* BackFaceVariable() {
    return "StateChange_Stencil_BackFace"_id;
}

/// The value argument of an edit, read as whatever the edited field holds.
struct FieldValue {
    // The overload is picked by the type inside the optional, so the type that a setter or record
    // field takes decides how the text is parsed. A setter with a new parameter type needs a new
    // overload here, or As will not compile for it.
    void ReadInto(std::optional<bool>& value) const { value = interpreter.GetBoolFromParameter(text); }
    void ReadInto(std::optional<int>& value) const { value = interpreter.GetIntFromParameter(text); }
    void ReadInto(std::optional<unsigned>& value) const { value = interpreter.GetUIntFromParameter(text); }
    void ReadInto(std::optional<unsigned char>& value) const { value = interpreter.GetUCharFromParameter(text); }
    void ReadInto(std::optional<float>& value) const { value = interpreter.GetFloatFromParameter(text); }
    void ReadInto(std::optional<vec4f>& value) const { value = interpreter.GetFloat4FromParameter(text); }
    void ReadInto(std::optional<EFillMode>& value) const { value = Names::StringToFillMode(Name()); }
    void ReadInto(std::optional<ECull>& value) const { value = Names::StringToCullMode(Name()); }
    void ReadInto(std::optional<EColorWriteEnable>& value) const { value = Names::StringToColorWriteEnable(Name()); }
    void ReadInto(std::optional<EBlend>& value) const { value = Names::StringToBlend(Name()); }
    void ReadInto(std::optional<EBlendOperation>& value) const { value = Names::StringToBlendOperation(Name()); }
    void ReadInto(std::optional<ECompare>& value) const { value = Names::StringToCompare(Name()); }
    void ReadInto(std::optional<EStencilOperation>& value) const { value = Names::StringToStencilOperation(Name()); }

    /// Nothing for an absent text, and after a warning.
    template <class T>
    std::optional<T> As() const {
        // Starts out empty and stays so when there is no text, which lets callers treat a missing
        // argument and an unreadable one alike: they leave the state as it was.
        std::optional<T> value;
        if (text) ReadInto(value);
        return value;
    }

    template <class T>
    void AssignTo(T& field) const {
        // The old value of the field is the fallback, so a bad or missing text changes nothing.
        // With failOp at some operation and no text given, As returns nothing and failOp is
        // assigned to itself.
        field = As<T>().value_or(field);
    }

    std::wstring_view Name() const { return TextOf(interpreter.GetStringFromParameter(text)); }

    ScriptInterpreter& interpreter;
    const UString* text;
};

// Applies one edit through a pointer to a setter method. The overload is chosen by the signature
// of that method: one parameter for a field of the whole state, an int and a value for a field of
// one target. A new field thus needs no parsing code, just a case in EditState.
struct Edit {
    template <class Class, class T>
    void operator()(void (Class::*set)(T)) const {
        // A setter may take its value by const reference; stripping that gives the plain type that
        // ReadInto has an overload for, such as vec4f. The setter is called only with a value that
        // could be read.
        if (const auto read = value.As<std::remove_cvref_t<T>>()) (setter.*set)(*read);
    }

    /// A field that each target has for itself.
    template <class Class, class T>
    void operator()(void (Class::*set)(int, T)) const {
        // A missing index means target 0, but an index that is present and unreadable drops the
        // whole edit instead of falling back to 0. The value is not even read then.
        const std::optional<int> target = index ? value.interpreter.GetIntFromParameter(index) : 0;
        const std::optional<T> read = target ? value.As<T>() : std::nullopt;
        if (read) (setter.*set)(*target, *read);
    }

    Setter& setter;
    FieldValue value;
    const UString* index;
};

} // namespace

// A variable of this name takes precedence over a cached state. The first use of a named state
// stores it in a new variable, so later calls find it through FindParam and no longer ask the
// cache.
void ScriptInterpreter::SetState(Text, Text name) {
    AParameter* variable = FindParam(name);
    if (!variable) {
        IDeviceState* named = mDevice->States().Acquire(name);
        variable = named ? AddNewParam(name, EParameterType::CountedObject) : nullptr;
        if (!variable) return;
        variable->AsObject(named);
    }

    // Three outcomes: a device state is applied, a variable holding some other object is reported,
    // and one holding no object at all is passed over in silence.
    if (const auto* state = variable->AsObject<IDeviceState>())
        state->Apply(*mDevice);
    else if (variable->AsObject<ARefCounted>())
        Sys::Error(L"bad state type in set state");
}

void ScriptInterpreter::SetStateCommand(Text command, Text setterName, Text parameter, Text value, Text index) {
    // Declare raises this flag when an existing setter could commit the states it had already
    // built. The commands that would rebuild them are then skipped, up to and including
    // CommitNewState, which lowers the flag. With three SetStateParameter commands and a commit,
    // all four do nothing and the fifth command runs again. The flag belongs to the run and not to
    // one setter, so a block has to end in a commit.
    if (mRun.isReusingStates) {
        mRun.isReusingStates = command != "CommitNewState"_id;
        return;
    }

    Setter* setter = FindObject<Setter>(setterName);
    if (!setter) return ReportInvalidParameter();

    if (command == "SetStateParameter"_id) {
        if (parameter) EditState(*setter, GetStringFromParameter(parameter), value, index);
    } else if (command == "SetRenderState"_id) {
        // The parameter is used as the name of a cached state directly, whereas SetStateParameter
        // above resolves its parameter through GetStringFromParameter first.
        if (const IDeviceState* state = mDevice->States().Acquire(parameter)) setter->SetRenderState(*state);
    } else if (command == "CommitNewState"_id) {
        CommitStates(*setter);
    } else if (command == "RestorePreviousState"_id) {
        setter->RestorePreviousState();
    }
}

void ScriptInterpreter::EditState(Setter& setter, Text operation, Text value, Text index) {
    // The index is bound here for every edit, but only the setters of per-target fields read it.
    // The two stencil face cases bypass this object and give the index another meaning.
    const Edit edit{setter, {*this, value}, index};

    switch (Names::StringToStateChangeOp(TextOf(operation))) {
        using enum EStateChangeOp;
    case FillMode: return edit(&Setter::FillMode);
    case CullMode: return edit(&Setter::CullMode);
    case ColorInterpolationEnable: return edit(&Setter::ColorInterpolationEnable);
    case DepthBias: return edit(&Setter::DepthBias);
    case DepthBiasBits: return edit(&Setter::DepthBiasBits);
    case DepthBiasClamp: return edit(&Setter::DepthBiasClamp);
    case SlopeScaledDepthBias: return edit(&Setter::SlopeScaledDepthBias);
    case DepthClipEnable: return edit(&Setter::DepthClipEnable);
    case ScissorEnable: return edit(&Setter::ScissorEnable);
    case MultisampleEnable: return edit(&Setter::MultisampleEnable);
    case AntialiasedLineEnable: return edit(&Setter::AntialiasedLineEnable);
    case PointSize: return edit(&Setter::PointSize);
    case BlendFactor: return edit(&Setter::BlendFactor);
    case AlphaToCoverageEnable: return edit(&Setter::AlphaToCoverageEnable);
    case IndependentBlendEnable: return edit(&Setter::IndependentBlendEnable);
    case BlendEnable: return edit(&Setter::SetBlendEnable);
    case WriteMask: return edit(&Setter::SetWriteMask);
    case SourceBlend: return edit(&Setter::SourceBlend);
    case DestinationBlend: return edit(&Setter::DestinationBlend);
    case BlendOperation: return edit(&Setter::BlendOperation);
    case AlphaSourceBlend: return edit(&Setter::AlphaSourceBlend);
    case AlphaDestinationBlend: return edit(&Setter::AlphaDestinationBlend);
    case AlphaBlendOperation: return edit(&Setter::AlphaBlendOperation);
    case MultiSampleMask: return edit(&Setter::MultiSampleMask);
    case DepthEnable: return edit(&Setter::DepthEnable);
    case DepthWriteEnable: return edit(&Setter::DepthWriteEnable);
    case DepthFunction: return edit(&Setter::DepthFunction);
    case StencilEnable: return edit(&Setter::StencilEnable);
    case StencilReadMask: return edit(&Setter::StencilReadMask);
    case StencilWriteMask: return edit(&Setter::StencilWriteMask);
    case ReferenceStencil: return edit(&Setter::ReferenceStencil);
    // For a stencil face the index argument carries the name of the field, such as Pass, and the
    // value argument its operation. The edit goes into a local record, since the setter takes a
    // face as a whole and a script changes one field at a time.
    case StencilFrontFaceOp: return EditStencilFace(FrontFaceVariable(), mDevice->StencilFrontFaceOp(), index, value);
    case StencilBackFaceOp: return EditStencilFace(BackFaceVariable(), mDevice->StencilBackFaceOp(), index, value);
    case AlphaTestEnabled: return edit(&Setter::AlphaTestEnabled);
    case AlphaTestFunction: return edit(&Setter::AlphaTestFunction);
    case AlphaTestReference: return edit(&Setter::AlphaTestReference);
    case Unknown: return Sys::Error(L"bad state parameter command");
    }
}

void ScriptInterpreter::EditStencilFace(Text variable, const _SStencilOperation& current, Text field, Text text) {
    // AddNewParam returns null if the variable exists, so only the first edit of a block copies
    // the face from the device. Later edits find the gathered record and add to it; seeding again
    // would lose them.
    if (AParameter* fresh = AddNewParam(variable, EParameterType::Struct))
        fresh->AsObject(Make<StencilRecord>(current));

    auto* pending = FindObject<StencilRecord>(variable);
    if (!pending) return;

    _SStencilOperation& face = pending->Record();
    const FieldValue value{*this, text};
    // Names are compared as interned pointers. A field that matches none of the four leaves the
    // record as it is, without a report.
    if (field == "Fail"_id) value.AssignTo(face.failOp);
    if (field == "DepthFail"_id) value.AssignTo(face.depthFailOp);
    if (field == "Pass"_id) value.AssignTo(face.passOp);
    if (field == "Func"_id) value.AssignTo(face.function);
}

void ScriptInterpreter::CommitStates(Setter& setter) {
    const auto takeFace = [&](Text variable, auto set) {
        // No variable means that the script did not touch this face, which is no obstacle to the
        // commit.
        if (!FindParam(variable)) return true;

        auto* pending = FindObject<StencilRecord>(variable);
        if (!pending) return false;

        (setter.*set)(pending->Record());
        // The record is handed over before its variable goes, as it lives in there. Removing it
        // makes the next block start from the device's face again instead of from these edits.
        return Locals()->Remove(variable);
    };

    // Both faces have to be taken before the commit. If the front one fails, the back one is not
    // tried and nothing is committed.
    if (takeFace(FrontFaceVariable(), &Setter::StencilFrontFaceOp) &&
        takeFace(BackFaceVariable(), &Setter::StencilBackFaceOp))
        setter.CommitNewStates();
}

} // namespace QEL::Graphics
