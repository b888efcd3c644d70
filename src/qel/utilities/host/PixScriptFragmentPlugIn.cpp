/*
 * Brackets the run of a named command script in a debug event on the borrowed device, and sets a
 * marker before those of its commands that have one. Fragments that are no scripts, or have no
 * name, open no event.
 */
#include <qel/utilities/host/PixScriptFragmentPlugIn.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/scripting/ScriptFragment.h>

namespace QEL::Utilities {

namespace {

// Start and end both ask this, so each opened event is closed again as long as the fragment keeps
// its name in between.
bool IsNamedScript(const AProcFragment* fragment) {
    return InterfaceCast<ScriptFragment>(fragment) && fragment->Name();
}

} // namespace

void PixScriptFragmentPlugIn::StartProcedure(AProcFragment* fragment, AnyPointer) {
    if (IsNamedScript(fragment)) mDevice.BeginDebugEvent(fragment->Name()->View());
}

void PixScriptFragmentPlugIn::RunCommand(AProcFragment* fragment, AnyPointer, int index, bool) {
    if (const KString marker = MarkerOf(fragment, index); !marker.empty()) mDevice.SetDebugMarker(marker);
}

void PixScriptFragmentPlugIn::EndFragment(AProcFragment* fragment, AnyPointer) {
    if (IsNamedScript(fragment)) mDevice.EndDebugEvent();
}

KString PixScriptFragmentPlugIn::MarkerOf(const AProcFragment* fragment, int index) {
    const auto* const script = InterfaceCast<ScriptFragment>(fragment);
    if (!script || index < 0 || index >= std::ssize(script->Commands())) return {};

    const SScriptCommand& command = script->Commands()[index];
    const KString first(TextOf(command.args[0].text));
    const KString second(TextOf(command.args[1].text));
    if (command.name == "Render"_id || command.name == "Clear"_id || command.name == "ClearRegion"_id)
        return L"Script: " + KString(command.name->View());
    if (command.name == "Declare"_id) return L"Script: Declare " + first;
    if (command.name != "SetEffect"_id) return {};

    // The second argument wins over the first: "Glow" and "" give "Script: Set Effect Glow.fx",
    // while two empty ones give no ".fx" at all.
    const KString& effect = second.empty() ? first : second;
    return L"Script: Set Effect " + effect + (effect.empty() ? L"" : L".fx");
}

} // namespace QEL::Utilities
