// Finding, declaring and setting the variables of a script.

#include <qel/scripting/ScriptInterpreter.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/commands/Literals.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/toolkit/traversal/TraversalStateList.h>

namespace QEL::Graphics {
namespace {

using Type = EParameterType;

// The accessors of ParameterValue share one name for reading and writing. Callers spell out the
// value type to select the writing overload, and type_identity keeps the last argument out of
// deduction, so that it converts to that type instead of conflicting with it.
template <class Value>
ParameterValue ValueOf(Type type, void (ParameterValue::*set)(Value), std::type_identity_t<Value> value) {
    ParameterValue result(type);
    (result.*set)(value);
    return result;
}

// Returns nothing for an unknown property, which FindPropertyOfParam turns into a null parameter.
// The values are computed at the moment of the call and do not follow the camera afterwards.
std::optional<ParameterValue> CameraProperty(const IRenderCamera& camera, const UString* property) {
    const auto matrix = [](const mat4f& m) {
        return ValueOf<const mat4f&>(Type::Matrix, &ParameterValue::AsMatrix, m);
    };
    const SharedMatrix& view = *camera.ViewMatrix();
    const SharedMatrix& projection = *camera.ProjectionMatrix();

    if (property == "PerspectiveFlag"_id)
        return ValueOf<bool>(Type::Bool, &ParameterValue::AsBool, camera.IsPerspective());
    if (property == "WorldMatrix"_id) return matrix(camera.WorldMatrix());
    if (property == "ViewMatrix"_id) return matrix(view);
    if (property == "ProjectionMatrix"_id) return matrix(projection);
    // View comes first and projection second; matrix products depend on the order.
    if (property == "ViewProjectionMatrix"_id) return matrix(ADevMatrix::Multiply(view, projection));
    if (property == "InvProjectionMatrix"_id) return matrix(ADevMatrix::Invert(projection));
    return std::nullopt;
}

std::optional<ParameterValue> TargetProperty(const TargetDesc& target, const UString* property) {
    const auto number = [](Type type, int n) { return ValueOf<int>(type, &ParameterValue::AsInt, n); };
    const vec2f size(static_cast<float>(target.width), static_cast<float>(target.height));

    // The format and the sample type are typed as enums, not integers, because DescribeTarget
    // accepts just that type from a variable. This lets a script pass the format property of one
    // target as the format of another.
    if (property == "format"_id) return number(Type::Enum, static_cast<int>(target.format));
    if (property == "size"_id) return ValueOf<const vec2f&>(Type::Float2, &ParameterValue::AsFloat2, size);
    if (property == "width"_id) return number(Type::Int, target.width);
    if (property == "height"_id) return number(Type::Int, target.height);
    if (property == "NumMSAASamples"_id) return number(Type::Enum, target.multiSampleType);
    return std::nullopt;
}

std::optional<ParameterValue> PropertyOf(const AParameter& parameter, const UString* property) {
    if (parameter.Type() == Type::Target) {
        const ATarget* target = TargetOf(&parameter);
        // An empty target variable still answers, with the description of the absent target,
        // whereas an empty camera variable has no properties.
        return TargetProperty(target ? target->Desc() : kAbsentTarget, property);
    }

    const auto* camera = parameter.Type() == Type::Camera ? parameter.AsObject<IRenderCamera>() : nullptr;
    return camera ? CameraProperty(*camera, property) : std::nullopt;
}

bool SetFromText(AParameter& target, std::wstring_view text) {
    std::wstring_view complaint;
    // The type of the variable decides how the text is read, and the text never changes that type.
    // Types not listed, such as matrices and objects, cannot be set from a literal; they take
    // their value from another variable through CopyParameter.
    switch (target.Type()) {
    case Type::String: target.AsString(text); break;
    case Type::StringArray: target.AsStringList(ScriptInterpreter::ConvertStringCSL(text)); break;
    case Type::Bool:
    case Type::Int:
    case Type::Float:
    case Type::Float2:
    case Type::Float3:
    case Type::Float4: complaint = ReadNumbers(text, target); break;
    default: complaint = L"bad parameter";
    }

    if (!complaint.empty()) Sys::Warning(complaint);
    return complaint.empty();
}

} // namespace

// Returns an empty text on success and otherwise the complaint, which is left to the caller to
// report. The value is written only after the whole text has been read, so a failure leaves it as
// it was. Types other than Bool, Int and Float are taken for float vectors, so callers have to
// pass nothing else.
std::wstring_view ReadNumbers(std::wstring_view text, ParameterValue& value) {
    if (value.Type() == Type::Bool) {
        const std::optional<bool> truth = ScriptInterpreter::ConvertBool(text);
        if (truth) value.AsBool(*truth);
        return truth ? L"" : L"bad boolean";
    }
    if (value.Type() == Type::Int) {
        const std::optional<int> number = ScriptInterpreter::ConvertInt(text);
        if (number) value.AsInt(*number);
        return number ? L"" : L"bad integer";
    }
    if (value.Type() == Type::Float) {
        const std::optional<float> number = ScriptInterpreter::ConvertFloat(text);
        if (number) value.AsFloat(*number);
        return number ? L"" : L"bad float";
    }

    const unsigned count = ParameterValue::ComponentCount(value.Type());
    // Starts from the current numbers because four are written back whatever the type. For a
    // Float2 the conversion sees just the first two, and the other two return unchanged.
    vec4f numbers = value.AsFloat4();
    if (!ScriptInterpreter::ConvertFloatCSL(text, {numbers.Data(), count}))
        return count == 2 ? L"bad float2" : count == 3 ? L"bad float3" : L"bad float4";

    value.AsFloat4(numbers);
    return {};
}

AParameterSet* ScriptInterpreter::Locals() const {
    // Null when no fragment is running. AddNewParam relies on this to refuse local variables then,
    // while globals can still be created.
    return mRun.fragment ? &mRun.fragment->Locals() : nullptr;
}

AParameter* ScriptInterpreter::FindParam(Text name) {
    if (!name) return nullptr;
    // Globals are tried first and need no running fragment. Below, the order is a local under its
    // full name, then a name split at the dot. Only an input name searches the inputs and, failing
    // that, the outputs.
    if (AParameter* global = IsGlobalName(name) ? mGlobals[name] : nullptr) return global;

    ScriptFragment* fragment = mRun.fragment;
    if (!fragment) return nullptr;

    // Effects are often named after their files, dot included.
    const bool isInput = IsInputName(name);
    if (AParameter* local = isInput ? nullptr : fragment->Locals()[name]) return local->Effective();

    Text base = nullptr, property = nullptr;
    // An input name loses its first character here, the prefix that marks it. A text that cannot
    // be a name, such as a number, ends the search.
    if (!ConvertDotName(name->View().substr(isInput ? 1 : 0), base, property)) return nullptr;

    AParameter* found = isInput ? fragment->FindInputFromName(base) : fragment->Locals()[base];
    // Inputs take precedence over outputs of the same name.
    if (!found && isInput) found = fragment->FindOutputFromName(base);
    return property ? FindPropertyOfParam(found, property) : found;
}

bool ScriptInterpreter::ConvertDotName(std::wstring_view text, Text& base, Text& property) {
    base = property = nullptr;
    if (text.find(gDot) == std::wstring_view::npos) {
        base = Intern(text);
        return true;
    }

    const std::vector<std::wstring_view> tokens = Tokens(text, gDot);
    // A number with a decimal point is not a name: 0.5 has a first token of digits alone and is
    // refused, which lets callers go on to read it as a literal. Scene.width passes and gives
    // Scene and width.
    if (tokens.empty() || tokens[0].find_first_not_of(L"0123456789") == std::wstring_view::npos) return false;
    base = Intern(tokens[0]);
    // The property is non-null as soon as there is a dot, even with nothing after it, and
    // FindParam then looks for a property instead of returning the base. Tokens after the second
    // are ignored, so a.b.c reads as a.b.
    property = tokens.size() > 1 ? Intern(tokens[1]) : ""_id;
    return true;
}

// Produces a copy, kept in mProperties under the joined name. Each lookup refreshes that same
// object, so a pointer from an earlier lookup shows the new value too, and writing to it does not
// change the camera or target behind it.
AParameter* ScriptInterpreter::FindPropertyOfParam(const AParameter* parameter, Text property) {
    const std::optional<ParameterValue> value = parameter ? PropertyOf(*parameter, property) : std::nullopt;
    if (!value) return nullptr;

    const Text name = Intern(Format(L"%s.%s", parameter->Name(), property));
    AParameter* snapshot = mProperties[name];
    if (!snapshot) snapshot = mProperties.Declare(name, value->Type());

    snapshot->CopyValue(*value);
    return snapshot;
}

AParameter* ScriptInterpreter::AddNewParam(Text name, Type type, bool noCheck) {
    const bool isGlobal = IsGlobalName(name);
    AParameterSet* variables = isGlobal ? &mGlobals : Locals();
    // Refuses a missing name, a local without a running fragment and, unless noCheck is set, a
    // name already in use. Callers such as EditStencilFace use the null result to tell a first use
    // from a later one.
    if (!name || !variables || (!noCheck && (*variables)[name])) return nullptr;

    // A local target is made as a parameter that knows its fragment; the other variables are plain
    // declarations in the set.
    if (type == Type::Target && !isGlobal) return variables->Add(Make<AFragmentParameter>(mRun.fragment, name, type));
    return variables->Declare(name, type);
}

void ScriptInterpreter::AddCamera(Text name, IRenderCamera* camera) {
    // A name already in use keeps its variable and value, and the camera is then not stored.
    if (AParameter* variable = AddNewParam(name, Type::Camera)) variable->AsObject(camera);
}

void ScriptInterpreter::AddWorld(Text name, IWorld* world) {
    if (AParameter* variable = AddNewParam(name, Type::World)) variable->AsObject(world);
}

/// The variable of that name; if there is none, a new one with a clone of the class factory's prototype; or null.
AParameter* ScriptInterpreter::FindOrCloneObject(Text name) {
    if (AParameter* variable = FindParam(name)) return variable;

    const AutoPtr<ARefCounted> clone = ObjModel::Factory().Create(name);
    // With no prototype of that name there is no variable either, so a failed call leaves no empty
    // entry behind. The clone is dropped if the variable cannot be created.
    AParameter* variable = clone ? AddNewParam(name, Type::CountedObject) : nullptr;
    if (variable) variable->AsObject(clone);
    return variable;
}

/// The value of the string input that `text` names, or else the text.
const UString* ScriptInterpreter::ThroughInput(Text text) {
    const AParameter* input = IsInputName(text) ? FindParam(text) : nullptr;
    // Resolves one step only: if the string is itself the name of an input, it is returned as it
    // is.
    return input && input->Type() == Type::String ? Intern(input->AsString()) : text;
}

const AParameter* ScriptInterpreter::InputWithValue(Text name) const {
    // Needs a running fragment, since the pointer is used without a check, unlike in FindParam.
    const AParameter* input = mRun.fragment->FindInputFromName(name);
    return input && input->HasValue() ? input : nullptr;
}

bool ScriptInterpreter::CopyParameter(AParameter& target, const AParameter& source) {
    // The one conversion between types: a string is split into the list. Otherwise both types have
    // to be equal, and structs are refused even then.
    if (target.Type() == Type::StringArray && source.Type() == Type::String)
        return SetFromText(target, source.AsString());
    if (target.Type() != source.Type() || target.Type() == Type::Struct) return false;

    // Somebody else's target is not the script's to give back.
    if (TargetOf(&target) != TargetOf(&source)) target.OwnerTag(nullptr);
    target.CopyValue(source);
    return true;
}

bool ScriptInterpreter::SetParameter(AParameter& target, Text text) {
    // The text is looked up as a variable first, so a literal that equals the name of one gives
    // that variable's value.
    return SetParameter(&target, text, FindParam(text));
}

bool ScriptInterpreter::SetParameter(AParameter* target, Text text, const AParameter* source, bool) {
    if (!target) return false;
    // Once a source variable is found, the text is not tried as a literal, even if the copy fails
    // because the types differ.
    if (source) return CopyParameter(*target, *source);
    return text && SetFromText(*target, text->View());
}

bool ScriptInterpreter::GetParameterValue(const AParameter* source, Text variableName, bool) {
    AParameter* variable = FindParam(variableName);
    if (!source || !variable) return false;
    if (source->Type() == Type::StringArray && variable->Type() == Type::String) return true;
    return source->Type() == variable->Type() && CopyParameter(*variable, *source);
}

void ScriptInterpreter::SetParameter(Text name, Text value) {
    if (AParameter* variable = FindParam(name)) SetParameter(*variable, value);
}

void ScriptInterpreter::Declare(Text name, Text type, Text value) {
    if (!name) return ReportError(EScriptErrorID::InvalidArgument, L"Variable name should not be NULL.");

    // A variable that exists keeps its value, so declaring it again on a later run does not reset
    // it.
    if (const AParameter* known = FindParam(name)) {
        // If the setter can commit what it built before, the flag makes SetStateCommand skip the
        // commands that would build it again. If not, the flag is false and the block is carried
        // out in full.
        if (auto* setter = known->AsObject<ExtendedStateSetter>()) mRun.isReusingStates = setter->CommitIfValid();
        return;
    }

    // The check for duplicates is skipped because FindParam has just found nothing under this
    // name.
    AParameter* variable = AddNewParam(name, stringToParamType(type), true);
    if (!variable) return ReportError(EScriptErrorID::InvalidArgument, L"Invalid variable name.");

    // Reports after the variable has been declared, so a failed creation leaves it in place
    // without an object.
    const auto require = [&](bool isMade, const wchar_t* failure) {
        if (!isMade) ReportError(EScriptErrorID::Unavailable, failure);
    };
    switch (variable->Type()) {
    case Type::CountedObject:
        variable->AsObject(ObjModel::Factory().Create<TraversalStateList>(TraversalStateList::InterfaceID()));
        return require(variable->HasValue(), L"Failed to create new traversal state list.");
    case Type::Renderer:
        return require(NewRenderer(*variable, type, ResolveConfiguration(value)), L"Failed to create new renderer.");
    case Type::ExtendedStateSetter: return variable->AsObject(Make<ExtendedStateSetter>(*mContext));
    case Type::World:
        // A new world is made first, and falling through then lets the value argument replace it
        // with the world of another variable. Without a usable value the new one stays.
        variable->AsObject(ObjModel::Factory().Create<IWorld>("RenderList"_id));
        require(variable->HasValue(), L"Failed to create new world.");
        [[fallthrough]];
    // The result is not checked: if the value does not suit the type, the variable remains
    // declared with the value it started with.
    default: SetParameter(*variable, value);
    }
}

void ScriptInterpreter::EvaluateParameter(Text name, Text force) {
    const ScriptFragment* fragment = mRun.fragment;
    // The name is looked up directly among the inputs of the running fragment, by internal name,
    // so it does not go through FindParam and its prefix.
    InParameter* input = fragment ? fragment->Input(fragment->Inputs().IndexOfInternalName(name)) : nullptr;
    if (!input) return ReportError(EScriptErrorID::InvalidArgument, L"Input parameter should not be NULL.");

    // The input is evaluated only if the force argument yields a boolean.
    if (const std::optional<bool> isForced = GetBoolFromParameter(NullIfEmpty(force)))
        FragmentGraph::EvaluateParameter(input, this, *isForced);
}

void ScriptInterpreter::GetCapability(Text capability, Text name) {
    const auto refuse = [&](KString message) { ReportError(EScriptErrorID::InvalidArgument, std::move(message)); };
    if (!capability || !name) return refuse(L"capabilityName or variableName target should not be NULL.");
    if (capability != "TargetsDifferentFormat"_id) return refuse(Format(L"Invalid capability name: %s", capability));

    AParameter* variable = FindParam(name);
    // A missing variable is created as a Bool. An existing one is reused only if it has that type,
    // since the answer is written in place.
    if (!variable) variable = AddNewParam(name, Type::Bool);
    if (!variable || variable->Type() != Type::Bool) return ReportInvalidParameter();

    variable->AsBool(mDevice->Caps().supportsMixedTargetFormats);
}

} // namespace QEL::Graphics
