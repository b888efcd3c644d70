/*
 * Looks up a command by name in one table, kCommands, whose row decides its attributes, how their
 * texts are parsed, when it runs and which handler runs it. Parse fills a command once, turning
 * literals into values; FromXML gathers attributes into slots and calls it. Execute goes to the
 * row by id, and the handler passes the slots to the interpreter. A numeric argument that is no
 * literal is kept as a parameter name and looked up at each run. Row, handler and interpreter
 * operation share the order of the slots, so it must change in all of them together.
 */
#include <qel/scripting/ScriptCommand.h>

#include <qel/platform/devices/fragments/XMLElement.h>
#include <qel/scripting/ScriptInterpreter.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

using Interpreter = ScriptInterpreter;
using Handler = void (*)(const SScriptCommand&, Interpreter&);

/// What an argument is parsed as when the command is added.
enum class ELiteral { Text, Int, Float, Color, Rectangle };

// One slot of a command. An empty attribute marks a slot that the command does not use.
// isAlwaysWritten bears on ToXML alone: the attribute is then written even when its text is null,
// while parsing accepts a command without it.
struct ArgumentInfo {
    std::string_view attribute;
    bool isAlwaysWritten = false;
    ELiteral literal = ELiteral::Text;
};

constexpr ArgumentInfo Always(std::string_view attribute, ELiteral literal = ELiteral::Text) {
    return {attribute, true, literal};
}

constexpr ArgumentInfo Given(std::string_view attribute, ELiteral literal = ELiteral::Text) {
    return {attribute, false, literal};
}

// Always is for commands that must run inside a skipped branch: were EndIf skipped as well, it
// could not end that branch. UnlessSkippedOrAborted makes IsAbortable true, and Execute otherwise
// treats it as UnlessSkipped.
enum class ERuns { UnlessSkipped, Always, UnlessSkippedOrAborted };

// A command's id is the position of its row, so a new row shifts the ids of the rows after it.
// Arguments that a row leaves out become unused slots of kind Text.
struct CommandInfo {
    std::string_view name;
    Handler handler;
    std::array<ArgumentInfo, SScriptCommand::kMaxArguments> arguments{};
    ERuns runs = ERuns::UnlessSkipped;
};

// Both packs expand together, the types deduced from the operation and the indices from SlotsOf,
// so an operation with two parameters receives args[0].text and args[1].text. Slots beyond its
// parameters are not passed.
template <class... Texts, std::size_t... Slots>
void PassTexts(void (Interpreter::*operation)(Texts...), const SScriptCommand& command, Interpreter& interpreter,
               std::index_sequence<Slots...>) {
    (interpreter.*operation)(command.args[Slots].text...);
}

// The pointer serves only for its type, from which the parameters are counted: three give the
// indices 0, 1 and 2, none an empty sequence.
template <class... Texts>
constexpr auto SlotsOf(void (Interpreter::*)(Texts...)) {
    return std::index_sequence_for<Texts...>();
}

/// The handler of a command whose operation takes the texts of its arguments.
template <auto Operation>
void On(const SScriptCommand& command, Interpreter& interpreter) {
    PassTexts(Operation, command, interpreter, SlotsOf(Operation));
}

// A parameter that does not exist counts as zeros.

int IntOf(const SScriptArgument& argument, Interpreter& interpreter) {
    if (!argument.isParameter) return argument.integer;
    const AParameter* parameter = interpreter.FindParam(argument.text);
    return parameter ? parameter->AsInt() : 0;
}

vec4f FloatsOf(const SScriptArgument& argument, Interpreter& interpreter) {
    if (!argument.isParameter) return argument.floats;
    const AParameter* parameter = interpreter.FindParam(argument.text);
    return parameter ? parameter->AsFloat4() : vec4f();
}

// Fields whose argument is absent keep the defaults of ScriptClear. The flags come separately
// because Clear has them in slot 3 and ClearRegion, whose slot 3 is the region, in slot 4.
ScriptClear ClearOf(const SScriptCommand& command, const SScriptArgument& flags, Interpreter& interpreter) {
    ScriptClear clear;
    if (command.args[0].IsPresent()) clear.color = FloatsOf(command.args[0], interpreter);
    if (command.args[1].IsPresent()) clear.depth = FloatsOf(command.args[1], interpreter).x;
    if (command.args[2].IsPresent()) clear.stencil = IntOf(command.args[2], interpreter);
    if (flags.IsPresent()) clear.flags = static_cast<EClearFlags>(IntOf(flags, interpreter));
    return clear;
}

// Names are compared as pointers, so they must be interned. Another name, or null, gives
// NoRequest.
EStereoActiveEye EyeNamed(const UString* name) {
    if (name == "EStereoMonoEye"_id) return EStereoActiveEye::Mono;
    if (name == "EStereoLeftEye"_id) return EStereoActiveEye::Left;
    if (name == "EStereoRightEye"_id) return EStereoActiveEye::Right;
    return EStereoActiveEye::NoRequest;
}

// The markers need a handler too, since Execute calls that of a row without testing it for null.
void OnNop(const SScriptCommand&, Interpreter&) {}

void OnSetTarget(const SScriptCommand& command, Interpreter& interpreter) {
    interpreter.SetTarget(IntOf(command.args[0], interpreter), command.args[1].text, EyeNamed(command.args[2].text));
}

void OnSetCamera(const SScriptCommand& command, Interpreter& interpreter) {
    interpreter.SetCamera(command.args[0].text, IntOf(command.args[1], interpreter));
}

void OnSetViewport(const SScriptCommand& command, Interpreter& interpreter) {
    interpreter.SetViewport(FloatsOf(command.args[0], interpreter));
}

void OnSetScissorRect(const SScriptCommand& command, Interpreter& interpreter) {
    interpreter.SetScissorRect(FloatsOf(command.args[0], interpreter));
}

void OnSetParameter(const SScriptCommand& command, Interpreter& interpreter) {
    interpreter.SetParameter(command.args[0].text, command.args[1].text);
}

void OnClear(const SScriptCommand& command, Interpreter& interpreter) {
    interpreter.Clear(ClearOf(command, command.args[3], interpreter));
}

void OnClearRegion(const SScriptCommand& command, Interpreter& interpreter) {
    interpreter.ClearRegion(ClearOf(command, command.args[4], interpreter), FloatsOf(command.args[3], interpreter));
}

// The markers enclose the commands that an abort does not stop, and those that it does.
// clang-format off
constexpr CommandInfo kCommands[] = {
    {"Nop", OnNop},
    {"UnabortableCommand_Begin___", OnNop},
    {"BeginFrame", On<&Interpreter::BeginFrame>},
    {"EndFrame", On<&Interpreter::EndFrame>},
    {"AcquireTarget", On<&Interpreter::AcquireTarget>,
     {Always("name"), Always("format"), Given("size"), Given("relSize"), Given("msaa"), Given("paging")}},
    {"AssignTarget", On<&Interpreter::AssignTarget>,
     {Always("destName"), Always("srcName"), Given("format"), Given("size"), Given("relSize"), Given("msaa")}},
    {"ReleaseGlobalTargets", On<&Interpreter::ReleaseGlobalTargets>, {Given("value")}},
    {"ReleaseAll", On<&Interpreter::ReleaseAll>, {}, ERuns::Always},
    {"RestoreOverrideEffect", On<&Interpreter::RestoreOverrideEffect>, {}, ERuns::Always},
    {"If", On<&Interpreter::If>, {Given("value")}, ERuns::Always},
    {"IfNot", On<&Interpreter::IfNot>, {Given("value")}, ERuns::Always},
    {"Else", On<&Interpreter::Else>, {}, ERuns::Always},
    {"EndIf", On<&Interpreter::EndIf>, {}, ERuns::Always},
    {"SetState", On<&Interpreter::SetState>, {Always("name"), Always("value")}},
    {"SetStateCommand", On<&Interpreter::SetStateCommand>,
     {Always("commandName"), Always("name"), Given("parameter"), Given("value"), Given("index")}},
    {"Declare", On<&Interpreter::Declare>, {Always("name"), Always("type"), Given("value")}},
    {"SetTarget", OnSetTarget, {Always("index", ELiteral::Int), Given("value"), Given("stereoMode")}},
    {"SetDepthStencil", On<&Interpreter::SetDepthStencil>, {Given("value")}},
    {"SetCamera", OnSetCamera, {Always("value"), Given("index", ELiteral::Int)}},
    {"SetViewport", OnSetViewport, {Always("value", ELiteral::Rectangle)}},
    {"SetScissorRect", OnSetScissorRect, {Always("value", ELiteral::Rectangle)}},
    {"SetDrawMethod", On<&Interpreter::SetDrawMethod>, {Given("value")}},
    {"SetEffect", On<&Interpreter::SetEffect>, {Given("name"), Given("path"), Given("technique"), Given("macrolist")}},
    {"SetFragmentEffect", On<&Interpreter::SetFragmentEffect>, {Given("name"), Given("path"), Given("macrolist")}},
    {"SetEffectParameter", On<&Interpreter::SetEffectParameter>,
     {Always("effect"), Always("name"), Always("value"), Given("type")}},
    {"SetParameter", OnSetParameter, {Always("name"), Always("value")}},
    {"SetTexture", On<&Interpreter::SetTexture>,
     {Always("effect"), Always("name"), Given("value"), Given("texture"), Given("type")}},
    {"SetRenderer", On<&Interpreter::SetRenderer>, {Always("name"), Given("config")}},
    {"SetRenderParameter", On<&Interpreter::SetRenderParameter>, {Always("renderer"), Always("name"), Always("value")}},
    {"GetRenderParameter", On<&Interpreter::GetRenderParameter>, {Always("renderer"), Always("name"), Always("value")}},
    {"Call", On<&Interpreter::Call>, {Always("name"), Given("arg0"), Given("arg1"), Given("arg2")}},
    {"EvaluateParameter", On<&Interpreter::EvaluateParameter>, {Always("parameter"), Always("forceEval")}},
    {"UnabortableCommand_End___", OnNop},
    {"AbortableCommand_Begin___", OnNop},
    {"Clear", OnClear,
     {Given("color", ELiteral::Color), Given("depth", ELiteral::Float), Given("stencil", ELiteral::Int),
      Given("clearFlag", ELiteral::Int)},
     ERuns::UnlessSkippedOrAborted},
    {"ClearRegion", OnClearRegion,
     {Given("color", ELiteral::Color), Given("depth", ELiteral::Float), Given("stencil", ELiteral::Int),
      Given("clearRegion", ELiteral::Rectangle), Given("clearFlag", ELiteral::Int)},
     ERuns::UnlessSkippedOrAborted},
    {"CopyDepthStencil", On<&Interpreter::CopyDepthStencil>, {Always("destName"), Always("srcName")},
     ERuns::UnlessSkippedOrAborted},
    {"Render", On<&Interpreter::Render>, {Always("name"), Given("useDefault")}, ERuns::UnlessSkippedOrAborted},
    {"GetCapability", On<&Interpreter::GetCapability>, {Always("capabilityName"), Always("variableName")},
     ERuns::UnlessSkippedOrAborted},
    {"AbortableCommand_End___", OnNop},
};
// clang-format on

const CommandInfo* FindCommand(std::string_view name) {
    // Names must match exactly, case included. The search is linear, but runs only while commands
    // are parsed; afterwards the id leads straight to the row.
    const auto found = std::ranges::find(kCommands, name, &CommandInfo::name);
    return found == std::end(kCommands) ? nullptr : found;
}

// Answers false when the text is no literal of that kind, which makes the argument a parameter
// name. A float fills x alone; colours and rectangles share the list conversion at the end.
bool ReadLiteral(SScriptArgument& argument, ELiteral literal) {
    const std::wstring_view text = TextOf(argument.text);
    if (literal == ELiteral::Int) {
        const std::optional<int> number = Interpreter::ConvertInt(text);
        argument.integer = number.value_or(0);
        return number.has_value();
    }
    if (literal == ELiteral::Float) {
        const std::optional<float> number = Interpreter::ConvertFloat(text);
        argument.floats.x = number.value_or(0);
        return number.has_value();
    }
    return Interpreter::ConvertFloatCSL(text, {argument.floats.Data(), 4});
}

SScriptArgument ParseArgument(const UString* text, ELiteral literal) {
    SScriptArgument argument;
    argument.text = text;
    // Must come before ReadLiteral, which writes over it: a component that the conversion leaves
    // alone then keeps its value from 0, 0, 1, 1.
    if (literal == ELiteral::Rectangle) argument.floats = {0, 0, 1, 1};
    // An index of "2" is stored as the number 2 and needs no lookup; one of "layer" does not
    // convert and stays a name for FindParam.
    if (literal != ELiteral::Text) argument.isParameter = !ReadLiteral(argument, literal);
    return argument;
}

KStringA AttributeOf(const SScriptCommand& command, int slot) {
    const ArgumentInfo& info = kCommands[command.id].arguments[slot];
    const SScriptArgument& argument = command.args[slot];

    // An eye means nothing without a target.
    const bool isEye = info.attribute == "stereoMode";
    // The slot before is the value of SetTarget, the only row with stereoMode. The eye stands in
    // slot 2 there, so the index stays in range.
    const bool isGiven = isEye ? argument.IsPresent() && command.args[slot - 1].text : argument.text != nullptr;
    return !info.attribute.empty() && (isGiven || info.isAlwaysWritten) ? XMLAttribute(info.attribute, argument.text)
                                                                        : KStringA();
}

} // namespace

std::optional<SScriptCommand> SScriptCommand::Parse(const UString* name, const Texts& arguments) {
    const CommandInfo* info = FindCommand(ToUTF8(name));
    if (!info) return std::nullopt;

    SScriptCommand command{name, static_cast<int>(info - kCommands), {}};
    for (int slot = 0; slot < kMaxArguments; ++slot)
        command.args[slot] = ParseArgument(arguments[slot], info->arguments[slot].literal);
    return command;
}

std::optional<SScriptCommand> SScriptCommand::FromXML(const XMLElement& element) {
    const CommandInfo* info = FindCommand(element.name);
    if (!info) return std::nullopt;

    Texts arguments{};
    // Attributes are fetched by name, so their order in the file does not matter, and those that
    // the row does not name are ignored.
    for (int slot = 0; slot < kMaxArguments; ++slot)
        arguments[slot] = element.Interned(info->arguments[slot].attribute);
    return Parse(InternA(element.name), arguments);
}

KStringA SScriptCommand::ToXML() const {
    std::array slots{0, 1, 2, 3, 4, 5};
    // Only the order of writing changes: args keeps destName in slot 0, and FromXML reads by name,
    // so the command reads back the same.
    if (name == "CopyDepthStencil"_id) std::swap(slots[0], slots[1]); // Files have the source first.

    KStringA element = '<' + ToUTF8(name);
    for (const int slot : slots)
        element += AttributeOf(*this, slot);
    return element + " />";
}

KString SScriptCommand::ToText() const {
    KString text = KString(TextOf(name)) + L'(';
    // Texts a and b in the first two slots give "Name( a, b)". A null text leaves no gap, so a
    // position in the result does not tell the slot.
    for (int slot = 0; slot < kMaxArguments; ++slot)
        if (args[slot].text) text.append(slot == 0 ? L" " : L", ").append(args[slot].text->View());
    return text + L')';
}

bool SScriptCommand::IsAbortable() const {
    return kCommands[id].runs == ERuns::UnlessSkippedOrAborted;
}

void SScriptCommand::Execute(ScriptInterpreter& interpreter) const {
    const CommandInfo& info = kCommands[id];
    // Within a branch that is skipped, Clear does nothing while Else and EndIf still reach the
    // interpreter. An abort is not tested here; IsAbortable tells which commands one may stop.
    if (!interpreter.IsSkipping() || info.runs == ERuns::Always) info.handler(*this, interpreter);
}

} // namespace QEL::Graphics
