#include <qel/consolidation/RawScene.h>

namespace QEL::Graphics {

namespace {

/// Yields some leading nodes in place of the first node of another iterator, and then the rest of that one.
class SceneIterator final : public IWorldIterator {
public:
    SceneIterator(std::vector<ISpatialNode*> leading, IteratorPtr rest)
        : mLeading(std::move(leading)), mRest(std::move(rest)) {
        MoveFirst({});
    }

    void MoveFirst(const vec3f& eye) override {
        mNext = 0;
        mRest->MoveFirst(eye);
        mRest->MoveNext();
    }

    ISpatialNode* MoveNext() override { return mNext < mLeading.size() ? mLeading[mNext++] : mRest->MoveNext(); }

private:
    std::vector<ISpatialNode*> mLeading;
    IteratorPtr mRest;
    std::size_t mNext = 0;
};

} // namespace

AutoPtr<FilterNode> MakeSceneNode(AutoPtr<ISpatialNode> root, NodeFlags mark) {
    auto node = Make<FilterNode>(std::move(root));
    node->SetFlags(mark);
    return node;
}

void RawScene::Clear() {
    mIndex.Clear();
    mTreeNode = WrapTree();
}

IteratorPtr RawScene::GetIterator(std::vector<ISpatialNode*> parts) {
    return MakeIterator<SceneIterator>(std::move(parts), mIndex.GetIterator());
}

} // namespace QEL::Graphics
