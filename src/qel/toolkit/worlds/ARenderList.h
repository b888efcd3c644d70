#pragma once

#include <qel/toolkit/cells/ISpatialCell.h>
#include <qel/toolkit/worlds/AWorld.h>

namespace QEL::Graphics {

/// A world that keeps its nodes in the order of their arrival, those that `KeptOutsideTrees` names last.
///
/// An accelerated list compiles the others into a tree when it is walked, from scratch whenever one of them has come,
/// gone, moved or changed its style graph; those whose box has a face that is not a number wait beside the tree, and
/// are walked after it, ahead of the outside ones. That suits a scene that seldom changes; `BSPWorld` suits one that is
/// being edited. Several threads may ask for iterators at once.
class ARenderList : public Prototype<ARenderList, AWorld, "ARenderList"> {
public:
    /// Any further value counts as `Locales`.
    enum class AccelerationType : int { None = 0, BSP = 1, Locales = 2 };

    /// The list only keeps `context` for its user.
    explicit ARenderList(void* context = nullptr, AccelerationType type = AccelerationType::None);
    ARenderList(void* context, bool accelerate);
    /// Shares the nodes, and the records of the groups among them, and compiles a tree of its own.
    ARenderList(const ARenderList& other);

    /// A node that is added twice is held twice.
    bool AddNode(ARenderNode* node) override;
    bool RemoveNode(ARenderNode* node) override;
    void Clear() override;
    int Count() const override { return mTreeNodes.LiveCount() + mOutsideNodes.LiveCount(); }
    virtual bool IsEmpty() const { return Count() == 0; }
    bool HoldsNodesOutsideTrees() const override { return !mOutsideNodes.IsEmpty(); }

    /// An accelerated list yields its tree's root in place of the nodes in it.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using AWorld::GetIterator;

    void NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) override;
    void NodeChanged(ISpatialNode* node, ChangeFlags flags) override;

    AccelerationType Acceleration() const { return mType; }
    void Acceleration(AccelerationType type);

    /// Builds the tree now rather than in the next walk.
    void CompileBSP();
    /// The expected work of walking the tree, as a share of walking a plain list: 1 until compiled, 0 without a tree.
    float GetCost() const;

    void* Context() const { return mContext; }
    std::uint32_t UID() const { return mUID; }

private:
    struct NodeInChange {
        const ARenderNode* mNode;
        bool mWasOutside;
    };

    RenderNodeList& ListOf(bool outside) { return outside ? mOutsideNodes : mTreeNodes; }
    /// Stores the node in the list where it belongs, noted or not.
    void File(ARenderNode& node);
    bool RemoveFrom(bool outside, const ARenderNode& node);
    /// Lets go of the tree and of the nodes that it could not file.
    void ForgetTree();

    void* mContext;
    std::uint32_t mUID;
    AccelerationType mType;
    RenderNodeList mTreeNodes;
    RenderNodeList mOutsideNodes;
    std::vector<NodeInChange> mChanges;

    AutoPtr<ISpatialCell> mRoot;
    /// The nodes of `mTreeNodes` that the tree could not file, in their order, as the last compilation found them.
    ListOfNodes mUnfiledNodes;
    bool mCompiled = false;
    /// Two groups may share the list, and a parallel walk then reaches it twice at once.
    std::mutex mCompileMutex;
};

} // namespace QEL::Graphics
