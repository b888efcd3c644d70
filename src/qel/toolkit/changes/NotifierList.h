#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/changes/DependencyNotifier.h>

#include <vector>

namespace QEL::Graphics {

using ListOfNotifiers = std::vector<AutoPtr<DependencyNotifier>>;

/// The attachment that holds a node's notifiers. It is made with the first one.
class NotifierList final : public Identified<NotifierList, IBaseInterface, "NotifierList"> {
public:
    /// Null when the node never had a notifier.
    static NotifierList* Of(const ARenderNode& node);

    static void Attach(ARenderNode& node, AutoPtr<DependencyNotifier> notifier);

    /// Calls `RemoveNodeImp` on the node's notifiers that lead to `world`, and removes them.
    static void Detach(ARenderNode& node, const IWorld& world);

    /// Visits, in order, the notifiers that the node has now and that are not removed when their turn comes. The
    /// visitor may attach and remove notifiers, and walk again. When the outermost walk ends the removed ones are
    /// dropped, the last of the list filling each gap.
    static void ForEach(ARenderNode& node, FunctionRef<void(DependencyNotifier&)> visit);

    /// Removed ones that are not yet dropped included.
    int Count() const { return static_cast<int>(mNotifiers.size()); }

private:
    void DropRemoved();

    ListOfNotifiers mNotifiers;
    int mWalks = 0;
};

} // namespace QEL::Graphics
