/*
 * Saves a world of 2D arrow heads in float and double, loads it with a second manager and compares
 * the two. Each arrow keeps the values of its model and its colour from before the save: the
 * colour finds it in the picture, the values find its node in the loaded world. Gather builds the
 * map from values to nodes that this lookup needs, so no two arrows may hold the same values.
 */
#include <qel/nodes/arrows/ArrowHead2DNode.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <support/CapturedReports.h>
#include <support/Geometry.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/RoundTrip.h>
#include <support/WorldTest.h>

#include <map>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;

namespace {

/// What the model of a node holds, in double; nothing without a model.
template <class T>
std::vector<double> ValuesOf(const ArrowHead2DNode<T>& node) {
    // A node without a model gives an empty list. That serves as its key in the map and also tells
    // the test that nothing of it should be drawn.
    const ArrowHead2D<T>* model = node.Model();
    if (!model) return {};
    const vec3<T>& p = model->Position();
    const vec2<T>& d = model->Direction();
    return {double(p.x),
            double(p.y),
            double(p.z),
            double(d.x),
            double(d.y),
            double(model->Length()),
            double(model->Width()),
            double(model->Filled())};
}

struct Arrow {
    const char* name;
    AutoPtr<AOriginNode> node;
    std::vector<double> values;
    vec4f color;
};

class ArrowHeads : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    // Callers name T themselves, since it cannot be deduced from the nullptr that stands for a
    // missing model.
    template <class T>
    Arrow NewArrow(const char* name, AutoPtr<ArrowHead2D<T>> model, const mat4d& placement, const vec4f& color) {
        const auto node = Make<ArrowHead2DNode<T>>(model, Solid(color).Get());
        node->WorldMatrix(placement, nullptr);
        return {name, node, ValuesOf(*node), color};
    }

    RoundTrip mTrip{GetParam(), &Context()};
};

// Walks the world depth first: a cell holds further nodes and is entered by recursion, and a cell
// without an iterator adds nothing. A node whose values are already in the map would replace the
// earlier one.
void Gather(const IteratorPtr& iterator, std::map<std::vector<double>, AOriginNode*>& nodes) {
    if (!iterator) return;
    iterator->MoveFirst({});
    while (ISpatialNode* node = iterator->MoveNext()) {
        if (node->IsCell()) {
            Gather(node->GetIterator(), nodes);
        } else if (auto* single = InterfaceCast<ArrowHead2DNode<float>>(node->RenderNode())) {
            nodes[ValuesOf(*single)] = single;
        } else if (auto* twice = InterfaceCast<ArrowHead2DNode<double>>(node->RenderNode())) {
            nodes[ValuesOf(*twice)] = twice;
        }
    }
}

TEST_P(ArrowHeads, AWorldOfArrowHeadsComesBackWithItsPictureBoxesAndValues) {
    // The scaling by -1 in x makes the determinant negative, so the placement turns the winding of
    // the head around, which a rotation never does.
    const mat4d mirrored = mat4d::Scaling({-1, 1, 1}) * mat4d::Translation({2, -3, 0});
    const Arrow arrows[] = {
        NewArrow<float>("filled", Make<ArrowHead2D<float>>(vec3f(10.25f, 12, 0), vec2f(3, 4), 9.5f, 6),
                        mat4d::Rotation(2, 0.3), {1, 0, 0, 1}),
        NewArrow<double>("open", Make<ArrowHead2D<double>>(vec3d(20, -6.125, 0), vec2d(-1, 0.5), 11, 7.25, false),
                         mat4d(), {0, 1, 0, 1}),
        NewArrow<float>("mirrored", Make<ArrowHead2D<float>>(vec3f(8, -14, 0), vec2f(0, -2), 8, 10), mirrored,
                        {0, 0, 1, 1}),
        NewArrow<double>("mirrored and open", Make<ArrowHead2D<double>>(vec3d(20, 20, 0), vec2d(1, 1), 7, 5, false),
                         mirrored, {1, 1, 0, 1}),
        NewArrow<double>("without a model", nullptr, mat4d::Translation({5, 5, 0}), {1, 1, 1, 1}),
    };

    // Two managers, so that the loader's world holds nothing but what it read from the file.
    PersistentObjectManager saver(&Device()), loader(&Device());
    for (const Arrow& arrow : arrows)
        saver.World()->Add(arrow.node.Get());
    const bool archive = GetParam() == Road::Archive;
    {
        // Lives only for the save, so the warnings checked are those of saving and not of loading
        // or drawing.
        const CapturedReports reports;
        ASSERT_TRUE(saver.SaveWorld(mTrip.Path().c_str(), archive, L"Arrows"));
        EXPECT_TRUE(reports.Warnings().empty()) << "no node is left out";
    }
    ASSERT_TRUE(loader.LoadWorld(mTrip.Path().c_str(), archive, L"Arrows"));
    // The node without a model counts too: it is stored and loaded although it draws nothing.
    ASSERT_EQ(loader.World()->Count(), std::size(arrows));

    const auto picture = Draw(*loader.World());
    DumpPicture(picture, "loaded_arrow_heads");
    // An arrow's colour must appear exactly when it has model values, so the white one without a
    // model has to stay out of the picture.
    for (const Arrow& arrow : arrows)
        EXPECT_EQ(CountPixels(picture, arrow.color) > 0, !arrow.values.empty()) << arrow.name << " is drawn";
    EXPECT_EQ(CountDifferences(picture, Draw(*saver.World())), 0);

    // The loaded nodes, by what their models hold, which differs between every two.
    std::map<std::vector<double>, AOriginNode*> loaded;
    Gather(loader.World()->GetIterator(ESceneFilter::Raw), loaded);
    for (const Arrow& arrow : arrows) {
        SCOPED_TRACE(arrow.name);
        // The key is compared exactly, so a value that came back rounded would not be found. The
        // lookup then adds a null entry, which the assertion below catches.
        AOriginNode* const copy = loaded[arrow.values];
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->ClassName(), arrow.node->ClassName());
        EXPECT_TRUE(
            Near(SharedMatrix::ValuesOf(copy->WorldMatrix()), SharedMatrix::ValuesOf(arrow.node->WorldMatrix())));
        // Emptiness is compared first because the node without a model has an empty box, for which
        // the comparison with a tolerance below is skipped.
        EXPECT_EQ(copy->WorldBox().IsEmpty(), arrow.node->WorldBox().IsEmpty());
        EXPECT_TRUE(arrow.node->WorldBox().IsEmpty() || Near(copy->WorldBox(), arrow.node->WorldBox(), 1e-4));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ArrowHeads, BothRoads(), testing::PrintToStringParamName());

} // namespace
