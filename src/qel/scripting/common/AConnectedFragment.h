#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/scripting/common/ParameterConnections.h>

namespace QEL::Graphics {

/// What the fragments of every script language have: variables, and inputs that are forwarded to effects and renderers.
/// A copy has the connections, and no variables.
class AConnectedFragment : public AProcFragment {
public:
    /// Forwards the input `name` to `parameter` (null: of the same name) of an effect or a renderer (null: any).
    void AddEffectInstanceParameter(const wchar_t* name, const wchar_t* parameter, const wchar_t* effect);
    void AddRenderParameter(const wchar_t* name, const wchar_t* parameter, const wchar_t* renderer);
    /// The same for a new input, which is added too. Nothing for null.
    void AddEffectInstanceParameter(InParameter* input, const wchar_t* parameter, const wchar_t* effect);
    void AddRenderParameter(InParameter* input, const wchar_t* parameter, const wchar_t* renderer);

    const ParameterConnections& Connections() const { return mConnections; }

    /// The script's variables.
    AParameterSet& Locals() { return mLocals; }

protected:
    explicit AConnectedFragment(CreationType creation);
    AConnectedFragment(const AConnectedFragment& source);

    ParameterConnections mConnections;

private:
    bool AdoptInput(InParameter* input);

    AParameterSet mLocals;
};

} // namespace QEL::Graphics
