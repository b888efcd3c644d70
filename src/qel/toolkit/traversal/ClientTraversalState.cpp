#include <qel/toolkit/traversal/ClientTraversalState.h>

#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <mutex>

namespace QEL::Graphics {

namespace {

/// Numbers the classes as they are first met. Asked only when a chain gains a link, which pooled states rarely do.
int ClassIndex(const UString* className) {
    static std::mutex sMutex;
    static std::vector<const UString*> sNames;

    const std::lock_guard lock(sMutex);
    if (!Contains(sNames, className)) sNames.push_back(className);
    return IndexOf(sNames, className);
}

} // namespace

QEL_PICK_ROAD ClientTraversalState* ClientStateChain::Find(const UString* className) const {
    for (const Link& link : mLinks)
        if (link.className == className) return link.active ? link.state.Get() : nullptr;
    return nullptr;
}

ClientTraversalState& ClientStateChain::Activate(const ClientTraversalState& source) {
    return Activate(source, source.ClassName());
}

QEL_PICK_ROAD ClientTraversalState& ClientStateChain::Activate(const ClientTraversalState& source,
                                                               const UString* className) {
    auto link = std::ranges::find(mLinks, className, &Link::className);
    if (link == mLinks.end()) {
        const int index = ClassIndex(className);
        link = mLinks.insert(std::ranges::lower_bound(mLinks, index, {}, &Link::classIndex),
                             Link{className, source.Acquire(), index, false});
    }
    link->active = true;
    return *link->state;
}

template <class Set>
void ClientStateChain::Follow(const ClientStateChain& source, const Set& set) {
    // A walk's states nearly always hold links of the same classes as their parents, in the same order. Neither
    // chain changes its links below, so their ends are read once.
    const auto sameClass = [](const Link& mine, const Link& theirs) { return mine.className == theirs.className; };
    if (std::ranges::equal(mLinks, source.mLinks, sameClass)) {
        const Link* from = source.mLinks.data();
        for (Link *link = mLinks.data(), *const end = link + mLinks.size(); link != end; ++link, ++from) {
            if (from->active) {
                link->active = true;
                set(*link->state, *from->state);
            } else if (std::exchange(link->active, false)) {
                link->state->Clear();
            }
        }
        return;
    }

    for (Link& link : mLinks)
        if (!source.Find(link.className) && std::exchange(link.active, false)) link.state->Clear();

    source.ForEach([&](const ClientTraversalState& from) { set(Activate(from), from); });
}

QEL_PICK_ROAD void ClientStateChain::ResetLinks(const ClientStateChain& source) {
    // A pick's walk attaches one class, the same in every state: `Follow` for one link each, without its loops.
    if (mLinks.size() == 1 && source.mLinks.size() == 1 && mLinks[0].className == source.mLinks[0].className) {
        Link& link = mLinks[0];
        const Link& from = source.mLinks[0];
        if (from.active) {
            link.active = true;
            link.state->Reset(*from.state);
        } else if (std::exchange(link.active, false)) {
            link.state->Clear();
        }
        return;
    }
    Follow(source, [](ClientTraversalState& state, const ClientTraversalState& from) { state.Reset(from); });
}

void ClientStateChain::CopyFrom(const ClientStateChain& source) {
    Follow(source, [](ClientTraversalState& state, const ClientTraversalState& from) { state.CopyFrom(from); });
}

void ClientStateChain::CopyItemState(const ClientStateChain& source, int item) {
    Follow(source,
           [item](ClientTraversalState& state, const ClientTraversalState& from) { state.CopyItemState(from, item); });
}

QEL_PICK_ROAD void ClientStateChain::Clear() {
    for (Link& link : mLinks)
        if (std::exchange(link.active, false)) link.state->Clear();
}

} // namespace QEL::Graphics
