/*
 * Draws one world holding many kinds of nodes again and again, and demands the same pixels every
 * time. The fixture's constructor fills mWorld once, and from then on every frame takes that same
 * world while stage, camera and lighting are made anew. DrawFrame renders, reads the target and
 * then wipes it, so each frame needs a target that was wiped before. OnThisThread runs it on the
 * fixture's own device and targets, and FromThreads runs it twice at once on clones. The test
 * takes one serial frame as the reference and compares every other picture with it, with no
 * tolerance.
 */
#include <qel/nodes/arrows/ArrowHead2DNode.h>
#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/nodes/images/ImageNode.h>
#include <qel/nodes/images/ImageNode2.h>
#include <qel/nodes/points/PointNodes.h>
#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/nodes/surfaces/SurfaceNodes.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/SymbolSetEffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/stylization/graph/StyleFragment.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>
#include <support/StyleRun.h>
#include <support/TextNodeTest.h>

#include <cstdlib>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using Text::ETextRenderFlags;

// IsDrawn tells this colour from kWiped with a tolerance of 0.01, so the two have to stay further
// apart than that.
constexpr vec4f kBackground{0.1f, 0.12f, 0.2f, 1};
/// What a target holds once it has been read: a draw that does nothing leaves it.
constexpr vec4f kWiped{1, 0, 1, 1};
// FromThreads also uses this count as the offset from a thread's colour target to its depth
// target.
constexpr int kThreads = 2;
/// Pixels on a side; one unit of the world is one pixel, and the origin is in the middle.
constexpr int kPicture = 192;

/// QEL_SOAK_FRAMES sets how many rounds of the three ways follow the first.
int RoundCount() {
    // An unset variable gives one round. Text that is no number gives 0 from atoi, which the
    // maximum raises to 1, as it does a negative count.
    const char* frames = std::getenv("QEL_SOAK_FRAMES");
    return frames ? std::max(1, std::atoi(frames)) : 1;
}

/// A line in steps, `width` wide, from its top left corner.
AutoPtr<SimpleMesh> Steps(const vec2f& corner, float width) {
    std::vector<vec3f> points;
    // Five points make four segments, and the odd ones lie 9 lower. From corner (-90, 90) with
    // width 40 they are (-90, 90), (-80, 81), (-70, 90), (-60, 81) and (-50, 90).
    for (int i = 0; i <= 4; ++i)
        points.emplace_back(corner.x + width * float(i) / 4, corner.y - (i % 2 ? 9.0f : 0.0f), 0.5f);
    return LineStripOf<float>(points);
}

/// `paint` takes x and y from 0 to 1.
template <class Paint>
AutoPtr<ImageSource> Painted(int width, int height, const Paint& paint) {
    const auto source = Make<ImageSource>();
    source->width = width;
    source->height = height;
    source->format = EFormat::R8G8B8A8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Sampled at the pixel's centre, so neither 0 nor 1 is ever passed: with a width of
            // 24, x runs from about 0.02 to 0.98.
            const vec4f color = paint(vec2f((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height)));
            // Channels go in the order of the format, row after row without padding. The
            // conversion cuts off the fraction and does not clamp, so `paint` has to stay within 0
            // to 1; 0.9 becomes 229.
            for (int channel = 0; channel < vec4f::kSize; ++channel)
                source->pixels.push_back(std::uint8_t(255 * color[channel]));
        }
    }
    return source;
}

vec4f Stripes(const vec2f& p) {
    // Slanting bands, numbered by the whole part of the sum, which stays below 9. At (0.5, 0.5)
    // the sum is 4.5, band 4 is even and blue; at (0.7, 0.5) it is 5.7, band 5 is odd and yellow.
    return int(p.x * 6 + p.y * 3) % 2 ? vec4f(0.9f, 0.8f, 0.3f, 1) : vec4f(0.2f, 0.5f, 0.9f, 1);
}

/// One scene of every kind of node, drawn in one frame through a stage: on this thread, with the stage's parallel walk,
/// and from two threads at once, each on a clone of the device and into targets of its own.
class SameScene : public TextNodeTest {
protected:
    // The targets have to exist before they can be wiped, and the wipe puts them into the state in
    // which DrawFrame leaves them after each later frame. AddTexts switches the font for good, so
    // text added after it would come out in strokes.
    SameScene() {
        UseTargets(kPicture, kPicture);
        UseCamera(ViewOfAll());
        Wipe(Device(), *ColorTarget(), *DepthTarget());
        AddStyledLines();
        AddTexts();
        AddSolidsImagesPointsAndCurves();
        AddGroupsSurfacesAndEdges();
    }

    /// Each stock graph that takes lines, a few of them with symbols along, and the symbols that hold a text.
    void AddStyledLines() {
        // The defaults let a row name a graph alone. A null style means that the graph gets
        // neither a stroke nor a line style.
        struct Sample {
            const UString* graph;
            const wchar_t* style = nullptr;
            double weight = 0;
            bool inPixels = false;
        };
        InitStyleGraphs();
        const Sample samples[] = {
            {StyleGraphs::Symbolize(), L":/symbols/Fence.xml", 0.6},
            {StyleGraphs::ScreenSymbolizationGraph(), L":/symbols/Dashed.xml", 1.5, true},
            {StyleGraphs::ModelSymbolizationGraph(), L":/symbols/CenterLine.xml", 0},
            {StyleGraphs::SymbolPatternGraph(), L":/symbols/Dotted.xml", 1.2, true},
            {StyleGraphs::JitterGraph()},
            {StyleGraphs::LineExtGraph()},
            {StyleGraphs::JitterLineExtGraph()},
            {StyleGraphs::WiggleGraph()},
            {StyleGraphs::JitterSymbolGraph(), L":/symbols/Dashed.xml", 0.5},
            {StyleGraphs::LineExtSymbolGraph(), L":/symbols/CenterLine.xml", 0.6},
            {StyleGraphs::WiggleSymbolGraph(), L":/symbols/Dashed.xml", 1},
            {StyleGraphs::StrokeGraph()},
        };
        // One effect instance serves all the sample lines and the long line below them, so a
        // change to it would show in each.
        const auto ink = StyleFragment::AcquireEffectInst(Context(), 0xFFE0E8F0);
        for (int i = 0; i < std::ssize(samples); ++i) {
            const Sample& sample = samples[i];
            const auto graph = ObjModel::Factory().Create<StyleGraph>(sample.graph);
            // A failure leaves only this function and the constructor goes on, but the test
            // framework does not run the test body after a fatal failure in the constructor.
            ASSERT_TRUE(graph) << i;
            // Only some graphs have this input, so its absence is no error. Each graph that has it
            // gets a texture of its own.
            if (InParameter* atlas = graph->Input("SausageFragment_texture"_id)) atlas->AsObject(PencilAtlas());
            if (sample.style) {
                const auto stroke = Make<LineStroke>();
                stroke->LineWeightInDeviceUnits(sample.weight);
                stroke->LineColor(0xFF60D0A0);
                graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
                const double scale = sample.inPixels ? 0.3 : 2;
                // Compares pointers, which works because the table holds the very pointer this
                // call returns. That graph takes its symbols through another input than the rest.
                const bool isPattern = sample.graph == StyleGraphs::SymbolPatternGraph();
                graph->Input(isPattern ? StyleParameters::LinePattern() : StyleParameters::LineStyle())
                    ->AsObject(LineStyleCache::Current()->Acquire(sample.style, scale, scale,
                                                                  ESymbolWrapMode::AsDefined, false, sample.inPixels));
            }
            const vec2f corner(float(i % 4) * 46 - 90, 90 - float(i / 4) * 20);
            const auto line = Testing::NodeOf(Steps(corner, 40), ink);
            line->AttachedStyleGraph(graph.Get());
            mWorld->Add(line.Get());
        }
        // At height 26 this line runs clear of the lowest steps, which reach down to 41, and of
        // the first row of text at 10.
        const auto gasMain = Testing::NodeOf(MeshOf(EPrimitiveType::LineStrip, {{-90, 26, 0}, {90, 26, 0}}), ink);
        gasMain->AttachedStyleGraph(SymbolsAlongLines(0xFFFFA040).Get());
        mWorld->Add(gasMain.Get());
    }

    /// Glyphs from the atlas, smooth glyphs and pen strokes, each kind in two colours.
    void AddTexts() {
        const vec3f colors[] = {{1, 1, 0.4f}, {0.4f, 0.9f, 1}, {1, 0.5f, 0.2f}, {0.6f, 1, 0.5f}};
        // The colour goes into mStyle before the node is made, because NodeOf gets nothing but the
        // text. Row plus column picks it: row 0 takes colours 0 and 1, row 1 takes 1 and 2, row 2
        // takes 2 and 3, so two neighbours never match.
        const auto add = [&](const wchar_t* text, ETextRenderFlags flags, int row, int column) {
            mStyle.Color = {colors[(row + column) % 4], 1};
            const auto node = NodeOf(text);
            node->RenderFlags(flags);
            node->WorldMatrix(MovedBy({float(column) * 92 - 90, 10 - float(row) * 16, 0}).Get());
            mWorld->Add(node.Get());
        };
        for (int column = 0; column < 2; ++column) {
            add(L"Ta 0.5", ETextRenderFlags::Antialias, 0, column);
            add(L"g&Q@", ETextRenderFlags::Smooth, 1, column);
        }
        // Applies to the nodes made from here on, so the rows in the other font have to come
        // first.
        UseStrokeFont();
        for (int column = 0; column < 2; ++column)
            add(L"LOC", ETextRenderFlags::None, 2, column);
    }

    void AddSolidsImagesPointsAndCurves() {
        // For shapes built around their own origin: the world matrix alone puts them in their
        // place in the picture.
        const auto place = [&](const AutoPtr<ARenderNode>& node, const vec3d& position) {
            node->WorldMatrix(mat4d::Translation(position), nullptr);
            mWorld->Add(node.Get());
        };
        const auto sphere = Make<SphereNode<double>>(Make<Sphere<double>>(vec3d(), 16.0));
        sphere->EffectInst(Material({0.95f, 0.6f, 0.25f}).Get());
        place(sphere, {-72, -60, 0});
        // The three axes are perpendicular, since 2 * -1 + 1 * 2 = 0, and turn the box by about 27
        // degrees around y.
        const auto box = Make<Graphics::BoxNode<double>>(
            Make<Box<double>>(vec3d(), Box<double>::AxisArray{{{2, 0, 1}, {0, 1, 0}, {-1, 0, 2}}}, vec3d(20, 24, 20)));
        box->EffectInst(Material({0.3f, 0.6f, 0.9f}).Get());
        place(box, {-34, -60, 0});

        const auto picture = Painted(24, 24, Stripes);
        // The edge vectors (24, 4) and (3, 24) are not perpendicular, so the picture is drawn
        // sheared.
        place(Make<ImageNode2<float>>(Make<Image<float>>(
                  Make<BoundedPlane<float>>(vec3f(-12, -12, 0), vec3f(24, 4, 0), vec3f(3, 24, 0)), picture)),
              {0, -60, 0});
        // Shows the same pixels as the node before, but through a texture. Its position goes to
        // the constructor, so it needs no world matrix.
        mWorld->Add(Make<ImageNode>(vec3f(24, -94, 0), AcquireImageTexture(Device(), *picture).Get()).Get());

        const auto points = Make<PointArray<float>>();
        // A spiral with points spread evenly over a disk: each turns 2.4 radians further, and the
        // square root keeps the density even. Point 0 is at the centre, point 10 at radius 6, and
        // the last one just inside 12.
        for (int i = 0; i < 40; ++i)
            points->Points().push_back(vec3f(std::cos(float(i) * 2.4f), std::sin(float(i) * 2.4f), 0) *
                                       (12 * std::sqrt(float(i) / 40)));
        const auto spiral = Make<PointArrayNode<float>>(points);
        spiral->EffectInst(Solid(kWhite).Get());
        place(spiral, {64, -44, 0});

        const auto circle = Make<CircleNode<float>>(Make<Circle<float>>(vec3f(), 10.0f, vec3f(0, 0, 1)));
        circle->EffectInst(Solid({0.9f, 0.3f, 0.5f, 1}).Get());
        place(circle, {64, -76, 0});
        const auto bezier = Make<BezierCurveNode<float>>(
            Make<BezierCurve<float>>(ListOfPoints3D<float>{{-14, -10, 0}, {-6, 14, 0}, {6, -14, 0}, {14, 10, 0}}));
        bezier->EffectInst(Solid({0.5f, 1, 0.6f, 1}).Get());
        place(bezier, {34, -40, 0});

        const auto symbol = Make<SymbolNode>(
            ASymbol{.mColor = {0.9f, 0.9f, 0.2f, 1}},
            NewEffectInstance<SymbolSetEffectInstance>(&Device(), StockEffectNames::SymbolSet()).Get());
        place(symbol, {88, -88, 0});
    }

    /// Along the bottom: a group of a node in double precision and one whose edges a graph strokes, surfaces and
    /// lines of the other kinds; on the right, the silhouette of a sphere.
    void AddGroupsSurfacesAndEdges() {
        const auto doubleBox = Make<GeometryNodeDouble>();
        // The matrix product below turns the box around its own centre first and then moves it. In
        // the other order the turn would swing the box away from its place.
        doubleBox->RenderItem(
            Make<RenderItem>(BoxMesh({-5, -5, -5}, {5, 5, 5}).Get(), Material({0.5f, 0.9f, 0.4f}).Get()).Get());
        doubleBox->WorldMatrix(mat4d::Rotation(1, 0.6) * mat4d::Translation({-86, -86, 0}), nullptr);
        const auto edged =
            Testing::NodeOf(BoxMesh({-5, -5, -5}, {5, 5, 5}), Material({0.8f, 0.4f, 0.7f}),
                            mat4f::Rotation(0, 0.5f) * mat4f::Rotation(1, 0.4f) * mat4f::Translation({-70, -86, 0}));
        edged->AttachedStyleGraph(DefaultGraph("EdgeStrokeGraph").Get());
        // Only the group goes into mWorld; its two nodes live in a world of the group's own and
        // are reached through it. Adding them to mWorld as well would draw them twice.
        mWorld->Add(GroupOf(Make<BSPWorld>(), {AutoPtr<ARenderNode>(doubleBox), AutoPtr<ARenderNode>(edged)}).Get());

        const auto outlined =
            Testing::NodeOf(SphereMesh({}, 9), Material({0.7f, 0.7f, 0.9f}), mat4f::Translation({78, -6, 0}));
        outlined->AttachedStyleGraph(DefaultGraph("ExactSilhouetteGraph").Get());
        mWorld->Add(outlined.Get());

        const auto place = [&](const AutoPtr<ARenderNode>& node, const vec3d& position) {
            node->WorldMatrix(mat4d::Translation(position), nullptr);
            mWorld->Add(node.Get());
        };
        const auto torus = Make<TorusNode<float>>(Make<Torus<float>>(vec3f(), 5.0f, 2.0f, vec3f(0.3f, 1, -1)));
        torus->EffectInst(Material({0.9f, 0.8f, 0.3f}).Get());
        place(torus, {-52, -86, 0});
        const auto cylinder =
            Make<CylinderNode<double>>(Make<Cylinder<double>>(4.0, 10.0, vec3d(1, 2, 0.5), vec3d(0, -4, 0)));
        cylinder->EffectInst(Material({0.4f, 0.8f, 0.9f}).Get());
        place(cylinder, {-36, -86, 0});
        const auto disk = Make<DiskNode<float>>(Make<Disk<float>>(vec3f(), 6.0f, vec3f(0.3f, 0.2f, -1)));
        disk->EffectInst(Material({0.9f, 0.5f, 0.5f}).Get());
        place(disk, {-20, -86, 0});

        const auto segment = Make<LineSegmentNode<float>>(Make<LineSegment<float>>(vec3f(-6, -6, 0), vec3f(6, 6, 0)));
        segment->EffectInst(Solid({1, 1, 1, 1}).Get());
        place(segment, {-6, -86, 0});
        // The four points trace a Z: along the top, down the diagonal and along the bottom.
        const auto polyline = Make<PolylineNode<double>>(
            Make<Polyline<double>>(ListOfPoints3D<double>{{-5, 6, 0}, {5, 6, 0}, {-5, -6, 0}, {5, -6, 0}}));
        polyline->EffectInst(Solid({1, 0.6f, 0.2f, 1}).Get());
        place(polyline, {6, -86, 0});
        // The arrow head carries its position in its own geometry, so it is added without `place`.
        const auto arrow = Make<ArrowHead2DNode<float>>(Make<ArrowHead2D<float>>(vec3f(78, 24, 0), vec2f(1, 0), 12, 8),
                                                        Solid({0.4f, 1, 0.9f, 1}).Get());
        mWorld->Add(arrow.Get());
    }

    /// Far enough back for the solids.
    static AutoPtr<ARenderCamera> ViewOfAll() { return OrthoCamera(kPicture, kPicture, {.eye = {0, 0, -60}}); }

    AutoPtr<EffectInstance> Material(const vec3f& color) const {
        // A new instance for each call, so no two solids share a colour. Ambient and diffuse are
        // equal, which leaves sides turned from the light in a darker tone of the same colour.
        const auto material =
            NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
        material->AmbientColor(color);
        material->DiffuseColor(color);
        material->SpecularColor({0.4f, 0.4f, 0.4f});
        return material;
    }

    /// Rows of pencil strokes, for the graphs that draw sausages.
    AutoPtr<TextureInstance> PencilAtlas() const {
        constexpr int kSize = 64;
        PixelImage image(kSize, kSize, 1, EFormat::B8G8R8A8);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // The pattern repeats every 4 rows and 3 columns. Row 1, column 2 gives |1 - 1.5 +
                // 0.6| / 2 = 0.05, nearly black; row 3, column 2 gives 1.05, which is cut to 1.
                const float paper = std::min(1.0f, std::abs(float(y % 4) - 1.5f + 0.3f * float(x % 3)) / 2);
                WritePixel(image, x, y, 0, {paper, paper, paper, 1});
            }
        }
        // The texture takes its format and size from the same values as the image, so that the
        // write below matches it.
        const auto atlas =
            Make<ASimpleTexture>(&Device(), TextureDesc{.format = image.format, .width = kSize, .height = kSize});
        atlas->Write(image);
        return Make<TextureInstance>(atlas);
    }

    // Built anew for every frame, so that two frames drawn at the same time do not share a light,
    // as they do share mWorld.
    static AutoPtr<GraphicScheme> Daylight() {
        const auto sun = Make<LightInstance>(ELightType::Directional);
        LightDescription& values = sun->EditDescription();
        values.mDirection.mValue = {0.5f, -0.7f, 0.6f};
        values.mColor.mValue = {0.7f, 0.7f, 0.65f};
        values.mAmbientColor = {0.3f, 0.3f, 0.35f};
        const auto scheme = Make<GraphicScheme>();
        scheme->AddInstance(sun.Get());
        return scheme;
    }

    /// One frame through a new stage on `device`, into the targets, which are then read and wiped.
    PixelImage DrawFrame(AVirtualDevice& device, ATarget& color, ATarget& depth, bool parallel) const {
        const auto stage = Make<Draw3dStage>(&device);
        EXPECT_TRUE(stage->Initialize(true));
        stage->MultiThreaded(parallel);
        // The one world for every frame. With FromThreads two stages walk it at the same moment,
        // so drawing must not leave anything in a node that changes another frame.
        stage->SetArgument("World"_id, mWorld);
        stage->SetArgument("Camera"_id, ViewOfAll());
        stage->SetArgument("Target"_id, &color);
        stage->SetArgument("DepthStencil"_id, &depth);
        stage->SetArgument("Lighting"_id, Daylight());
        stage->Arguments()["BackgroundColor"_id]->AsFloat4(kBackground);
        EXPECT_TRUE(Make<StageRenderer>(&device, stage)->RenderFrame());
        device.Flush();

        // Read first, wipe afterwards. Without the wipe, a later frame that draws nothing would
        // hand back the picture of the frame before and still compare equal.
        PixelImage picture = Picture(&color);
        Wipe(device, color, depth);
        return picture;
    }

    static void Wipe(AVirtualDevice& device, ATarget& color, ATarget& depth) {
        // The largest side a texture can have covers a target of whatever size, so the size need
        // not be asked for. The targets stay set on the device afterwards.
        const int beyond = device.Caps().maxTextureSize;
        device.SetTarget(&color, &depth);
        device.ClearRegion({0, 0}, {beyond, beyond}, EClearFlags::All, kWiped);
    }

    PixelImage OnThisThread(bool parallel) const {
        return DrawFrame(Device(), *ColorTarget(), *DepthTarget(), parallel);
    }

    /// Each thread draws on a clone of the device of its own, into targets of its own.
    std::array<PixelImage, kThreads> FromThreads() {
        // Colour targets come first, depth targets after them: thread 1 draws into targets[1] and
        // targets[3]. The loop below finds an element's index from its address to choose the
        // format.
        std::array<AutoPtr<ATarget>, kThreads * 2> targets;
        for (AutoPtr<ATarget>& target : targets)
            target = Device().Targets().AcquireTarget(
                kPicture, kPicture, &target - targets.data() < kThreads ? EFormat::B8G8R8A8 : EFormat::D24S8);
        // DrawFrame wipes only after it has drawn, so fresh targets need this before their first
        // frame. It happens on the calling thread, before the others start.
        for (int thread = 0; thread < kThreads; ++thread)
            Wipe(Device(), *targets[thread], *targets[kThreads + thread]);
        // Each thread writes only the element with its own number, so no lock is needed. The
        // threads have to be done before this array is returned.
        std::array<PixelImage, kThreads> pictures;
        RunOnThreads(kThreads, [&](int thread) {
            // Acquired on the thread that draws with it and released once the picture has been
            // read. The walk inside each frame stays serial here.
            const AutoPtr<AVirtualDevice> clone = Device().AcquireClone();
            pictures[thread] = DrawFrame(*clone, *targets[thread], *targets[kThreads + thread], false);
            Device().ReleaseClone(*clone);
        });
        return pictures;
    }

    /// Not the colour of a wiped target anywhere, mostly the background, and much else.
    static testing::AssertionResult IsDrawn(const PixelImage& picture) {
        int wiped = 0;
        int background = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const vec4f color = ReadPixel(picture, x, y);
                // The tolerance absorbs the rounding to 8 bits, which is at most about 0.002 for a
                // channel.
                wiped += Difference(color, kWiped) < 0.01f;
                background += Difference(color, kBackground) < 0.01f;
            }
        }
        const int all = picture.width * picture.height;
        // Of 36864 pixels more than 18432 and fewer than 33177 have to be background. An empty
        // frame fails at the upper bound, and one stray wiped pixel fails as well.
        if (wiped == 0 && background > all / 2 && background < all * 9 / 10) return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << wiped << " pixels are as wiped, " << background << " of " << all << " are the background";
    }

    // Filled by the constructor alone; the frames only draw it. As a member initialised here it
    // exists before the constructor's body adds nodes.
    const AutoPtr<IWorld> mWorld = Make<BSPWorld>();
};

// Two equal pictures prove little if both are empty, so each picture also has to pass IsDrawn.
TEST_F(SameScene, IsTheSamePictureSeriallyInParallelAndFromTwoThreadsAtOnce) {
    // First, with every cache empty: two threads at once.
    const std::array<PixelImage, kThreads> cold = FromThreads();
    // The reference for all the comparisons. It is drawn after the threads on purpose, since
    // drawing it earlier would fill the caches they are meant to find empty.
    const PixelImage serial = OnThisThread(false);
    DumpPicture(serial, "SameScene");
    ASSERT_TRUE(IsDrawn(serial));
    for (const PixelImage& picture : cold) {
        EXPECT_TRUE(IsDrawn(picture));
        EXPECT_EQ(CountDifferences(picture, serial, 0), 0) << "cold, from a thread";
    }

    // Stops after the first round with a failure, so a long soak does not repeat the same report.
    // Within a round all three ways still run.
    for (int round = 0, rounds = RoundCount(); round < rounds && !HasFailure(); ++round) {
        const PixelImage again = OnThisThread(false);
        EXPECT_TRUE(IsDrawn(again));
        EXPECT_EQ(CountDifferences(again, serial, 0), 0) << "serially, round " << round;

        const PixelImage parallel = OnThisThread(true);
        EXPECT_TRUE(IsDrawn(parallel));
        EXPECT_EQ(CountDifferences(parallel, serial, 0), 0) << "with the parallel walk, round " << round;

        for (const PixelImage& picture : FromThreads()) {
            EXPECT_TRUE(IsDrawn(picture));
            EXPECT_EQ(CountDifferences(picture, serial, 0), 0) << "from a thread, round " << round;
        }
    }
}

} // namespace
} // namespace QEL::Testing
