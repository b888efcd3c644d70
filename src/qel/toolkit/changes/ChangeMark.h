#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

/// A reference that keeps a borrowed object alive through an operation. An object that nobody holds gets none: the
/// operation cannot release it, while the end of this reference would destroy it. Nor does one whose last holder let
/// go, on this thread or another, which is being destroyed.
template <class T>
AutoPtr<T> KeepAlive(T& object) {
    return object.TryAddRef() ? AutoPtr<T>::Adopt(&object) : nullptr;
}

/// Keeps a node alive, and marked as inside a change, for the length of a scope. Scopes may nest.
class [[nodiscard]] ChangeMark {
public:
    explicit ChangeMark(ARenderNode& node, NodeFlags mark = NodeFlags::Changing)
        : mNode(node), mHeld(KeepAlive(node)), mMark(node.HasAny(mark) ? NodeFlags::None : mark) {
        node.SetFlags(mMark);
    }
    ChangeMark(const ChangeMark&) = delete;
    ChangeMark& operator=(const ChangeMark&) = delete;

    ~ChangeMark() { mNode.ClearFlags(mMark); }

private:
    ARenderNode& mNode;
    AutoPtr<ARenderNode> mHeld;
    NodeFlags mMark;
};

} // namespace QEL::Graphics
