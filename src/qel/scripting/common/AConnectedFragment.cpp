/*
 * Lets a script declare which of its inputs feed effects and renderers. Names are interned before
 * they reach the connection table, because connections are matched by comparing string pointers,
 * not text. The overloads that take an input first make it part of this fragment, then record the
 * link under the input's own name.
 */
#include <qel/scripting/common/AConnectedFragment.h>

namespace QEL::Graphics {

AConnectedFragment::AConnectedFragment(CreationType creation) : AProcFragment(creation) {
    FragmentType(EFragmentType::Script);
}

AConnectedFragment::AConnectedFragment(const AConnectedFragment& source)
    : AProcFragment(source), mConnections(source.mConnections) {}

void AConnectedFragment::AddEffectInstanceParameter(const wchar_t* name, const wchar_t* parameter,
                                                    const wchar_t* effect) {
    mConnections.AddEffect(Intern(name), Intern(parameter), Intern(effect));
}

void AConnectedFragment::AddRenderParameter(const wchar_t* name, const wchar_t* parameter, const wchar_t* renderer) {
    mConnections.AddRenderer(Intern(name), Intern(parameter), Intern(renderer));
}

void AConnectedFragment::AddEffectInstanceParameter(InParameter* input, const wchar_t* parameter,
                                                    const wchar_t* effect) {
    if (AdoptInput(input)) mConnections.AddEffect(input->Name(), Intern(parameter), Intern(effect));
}

void AConnectedFragment::AddRenderParameter(InParameter* input, const wchar_t* parameter, const wchar_t* renderer) {
    if (AdoptInput(input)) mConnections.AddRenderer(input->Name(), Intern(parameter), Intern(renderer));
}

bool AConnectedFragment::AdoptInput(InParameter* input) {
    if (!input) return false;

    // An input that has an owner keeps it, and one already in the set is not added twice, so one
    // input can be connected to several targets by repeated calls.
    if (!input->Owner()) input->Owner(this);
    if (!Inputs().Contains(input)) Inputs().Add(input);
    return true;
}

} // namespace QEL::Graphics
