/*
 * Checks two agents by the pictures they give and by what they record. The image tests write PNG
 * files into a temporary folder, build nodes over them and pass the world to one helper, which
 * draws it without the instancing agent and then with it, comparing pixels and draw counts. The
 * symbol tests first draw a quad that covers one of two symbols, then walk the symbols past the
 * occlusion agent and read visibility bits or colours.
 */
#include <qel/agents/drawing/ImageInstanceAgent.h>
#include <qel/agents/occlusion/SymbolOcclusionAgent.h>
#include <qel/nodes/images/ImageNode2.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <support/FunctionAgent.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/TemporaryFolder.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

class ImageInstancing : public WorldTest {
protected:
    ImageInstancing() { UseCamera(OrthoCamera(64, 64)); }

    AutoPtr<ImageSource> Source(const char* file, const PixelImage& picture) {
        EXPECT_TRUE(Sys::ImageHandler().SavePNG(picture, mFolder.Path(file)));
        const auto source = Make<ImageSource>();
        source->name = Intern(mFolder.Path(file).c_str());
        return source;
    }

    static AutoPtr<ARenderNode> ImageOf(const AutoPtr<ImageSource>& source, const vec3d& origin,
                                        const vec3d& u = {8, 0, 0}, const vec3d& v = {0, 8, 0}) {
        const auto node =
            Make<ImageNode2<double>>(Make<Image<double>>(Make<BoundedPlane<double>>(origin, u, v), source));
        // Instancing is chosen node by node: an image without this flag is drawn by itself, as the
        // third draw in the next test shows.
        node->SetFlags(ImageInstanceAgent::kInstancedImage);
        return node;
    }

    void ExpectSamePictureIn(std::uint64_t draws, IWorld& world) {
        const PixelImage singly = Draw(world);
        DumpPicture(singly, "images");
        // Two black pictures would agree as well, so the reference must show something.
        EXPECT_GT(MaxDifference(singly, FilledImage(64, 64, kBlack)), 0.5f);

        ListOfAgents agents = StdDrawAgents();
        agents.insert(agents.end() - 3, CreateAgent("ImageInstanceAgent"_id));
        for (const bool multiThreaded : {false, true}) {
            Sys::Stats().ResetCounts();
            EXPECT_LT(MaxDifference(Draw(world, agents, multiThreaded), singly), 0.01f);
            EXPECT_EQ(Sys::Stats().DrawCount(), draws);
        }
    }

    // Must stay above mPattern: members are initialised in the order of declaration, and Source
    // writes its file into this folder.
    const TemporaryFolder mFolder;
    const AutoPtr<ImageSource> mPattern = Source("pattern.png", PatternImage(8, 8));
};

TEST_F(ImageInstancing, EachPictureIsOneDrawWithThePixelsOfItsNodes) {
    const auto green = Source("green.png", FilledImage(4, 4, kGreen));
    // A clone of the source is another object for the same file, yet its node shares a draw with
    // that of mPattern: four nodes, two pictures, two draws.
    const auto turned = ImageOf(mPattern->Clone(), {0, 0, 0}, {0, 8, 0}, {-8, 0, 0});
    const auto world = BSPWorldOf({ImageOf(mPattern, {-30, -30, 0}), ImageOf(green, {-10, -30, 0}),
                                   GroupOf(ListWorldOf(), {turned, ImageOf(green, {2, 0, 0})},
                                           mat4f::Scaling(2) * mat4f::Translation({0, 10, 0}))});
    ExpectSamePictureIn(2, *world);

    turned->ClearFlags(ImageInstanceAgent::kInstancedImage);
    ExpectSamePictureIn(3, *world);
}

// The host's mark shares its bit with the mark that changes put on groups; changes must leave it alone.
TEST_F(ImageInstancing, ChangesToImagesAndToTheirGroupsKeepThemInstanced) {
    const auto moved = ImageOf(mPattern, {-30, -30, 0});
    const auto inGroup = ImageOf(mPattern, {2, 0, 0});
    const auto group = GroupOf(BSPWorldOf(), {inGroup});
    StandardObjectManager manager(BSPWorldOf({moved, group}));

    const auto children = Make<GroupChangePacket>(*group);
    children->ChildToAdd(ImageOf(mPattern, {14, 0, 0}).Get());
    manager.ChangeNode(MovePacket(*moved, mat4f::Translation({4, 0, 0})));
    manager.ChangeNode(children);
    manager.ChangeNode(MovePacket(*inGroup, mat4f::Translation({0, 4, 0})));
    manager.SyncChanges();

    for (const ARenderNode* image : {moved.Get(), inGroup.Get()})
        EXPECT_TRUE(image->HasAll(NodeFlags::InstancedImage));
    EXPECT_FALSE(group->HasAny(NodeFlags::AboutToChange));
    ExpectSamePictureIn(1, *manager.World());
}

TEST_F(ImageInstancing, AnImageKeepsItsOwnClippingPlanes) {
    const auto clipped = ImageOf(mPattern, {-4, 0, 0});
    // The plane x = 0 cuts through the middle of this image, which spans -4 to 4. It is drawn
    // alone, and the other two share the second draw.
    clipped->ClippingPlanes(Make<XPlaneSet<float>>(std::initializer_list<Plane<float>>{{1, 0, 0, 0}}).Get());
    ExpectSamePictureIn(2, *ListWorldOf({clipped, ImageOf(mPattern, {10, 0, 0}), ImageOf(mPattern, {20, 0, 0})}));
}

TEST_F(ImageInstancing, LocalesKeepTheirImagesApartAndInPlace) {
    GridLocaleStrategy locales(16);
    ListOfNodes nodes;
    for (const double x : {-30, 0, 20}) {
        nodes.push_back(ImageOf(mPattern, {}));
        // The positions lie 30 and 20 apart, more than the 16 of the grid, so no two images share
        // a locale, and each takes a draw of its own.
        nodes.back()->WorldMatrix(mat4d::Translation({x, 0, 0}), &locales);
    }
    ExpectSamePictureIn(3, *ListWorldOf(nodes));
}

class SymbolOcclusion : public WorldTest {
protected:
    AutoPtr<SymbolNode> SymbolAt(const vec3f& position) const {
        const auto effect = NewEffectInstance(&Device(), StockEffectNames::SymbolSet());
        return Make<SymbolNode>(ASymbol{.mPosition = position, .mColor = kRed}, effect.Get());
    }

    // The quad must be drawn first: it covers the left half at z = -5, in front of the symbol at x
    // = -16, and the walk tests the symbols against what it left.
    void Frame(bool multiThreaded = false) {
        Draw(*ListWorldOf({NodeOf(QuadMesh({-32, -32}, {0, 32}, -5), Solid(kBlue))}));
        Walk(mAgents, *ListWorldOf({mHidden, mShowing}), multiThreaded);
    }

    // Index 1 is the occlusion agent's place in mAgents, so the order of that list matters here.
    void Set(const UString* parameter, int value) { mAgents[1]->Parameters()[parameter]->AsInt(value); }

    ListOfAgents mAgents =
        CreateAgents({"RealizeBoxAgent"_id, "SymbolOcclusionAgent"_id, "SwapAgent"_id, "DrawAgent"_id});
    const AutoPtr<SymbolNode> mHidden = SymbolAt({-16, 0, 0});
    const AutoPtr<SymbolNode> mShowing = SymbolAt({16, 0, 0});
};

TEST_F(SymbolOcclusion, AHiddenSymbolLosesTheBitOfItsViewport) {
    Set(SymbolOcclusionAgent::ViewportIndexID(), 3);
    for (const bool multiThreaded : {false, true}) {
        // Cleared before each frame, so the bit found below was set by that frame.
        mShowing->IsVisibleIn(3, false);
        Frame(multiThreaded);
        EXPECT_FALSE(mHidden->IsVisibleIn(3));
        EXPECT_TRUE(mHidden->IsVisibleIn(0));
        EXPECT_TRUE(mShowing->IsVisibleIn(3));
        EXPECT_THAT(ColorAt({16, 0, 0}), IsColor(kRed));
    }
}

TEST_F(SymbolOcclusion, MoreSamplesThanTheThresholdMustPass) {
    // The symbol passes 256 samples: more than 255, but not more than 256. A threshold of -1 hides
    // it too, rather than letting any count through.
    for (const auto& [threshold, shows] : {std::pair(255, true), {256, false}, {-1, false}}) {
        Set(SymbolOcclusionAgent::ThresholdID(), threshold);
        Frame();
        EXPECT_THAT(ColorAt({16, 0, 0}), IsColor(shows ? kRed : kBlack)) << threshold;
    }
}

TEST_F(SymbolOcclusion, AQuadThatIsNeverDrawnIsNotWaitedFor) {
    // With the draw agent replaced, nothing behind the occlusion agent draws its quad. Frame must
    // still return, and the symbol keeps its bit for want of a result.
    mAgents.back() = Make<FunctionAgent>([](ADrawContext&, TraversalState&) { return EAgentControl::Prune; });
    Frame();
    EXPECT_TRUE(mHidden->IsVisibleIn(0));
}

} // namespace
} // namespace QEL::Testing
