// A sheet of every kind of curve, point, image, symbol and arrow head, one to a cell.

#include "Gallery.h"
#include "Host.h"

#include <qel/nodes/arrows/ArrowHead2DNode.h>
#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/nodes/images/ImageNode.h>
#include <qel/nodes/images/ImageNode2.h>
#include <qel/nodes/points/PointNodes.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/effects/stock/SymbolSetEffectInstance.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/platform/objects/models/surfaces/Disk.h>
#include <qel/toolkit/worlds/ARenderList.h>

namespace {

using namespace Gallery;

using Points = ListOfPoints3D<float>;

// The sheet has 8 × 4 = 32 cells, and the add functions take 8, 8, 8, 4 and 4 of them, so it is
// exactly full. A further cell would need another row here: cell 32 would lie at y = -400, while
// the sheet ends at -320.
constexpr int kCell = 160;
constexpr int kColumns = 8;
constexpr int kRows = 4;
constexpr int kSamples = 4;
// A cell reaches 80 units from its middle, so a shape of this radius keeps a margin of 20.
constexpr float kRadius = 60;

constexpr vec3f kX{1, 0, 0};
constexpr vec3f kY{0, 1, 0};
constexpr vec3f kZ{0, 0, 1};

constexpr vec3f kInk{0.10f, 0.16f, 0.28f};
constexpr vec3f kOrange{0.93f, 0.52f, 0.16f};
constexpr vec3f kTeal{0.10f, 0.58f, 0.60f};

/// Deals out the cells row by row. One unit is a pixel, and each model lies around its own origin.
class Sheet {
public:
    explicit Sheet(AVirtualDevice& device) : mDevice(device) {}

    AVirtualDevice& Device() const { return mDevice; }
    IWorld* World() const { return mWorld.Get(); }

    // Each call uses up a cell, so the order of calls decides the layout. Integer division gives
    // the row, and rows count downward while y points up. Cell 0 lies at (-560, 240), cell 9 at
    // (-400, 80) and cell 31 at (560, -240), all measured from the middle of the sheet.
    vec3f NextCell() {
        const int cell = mCells++;
        return vec3f(cell % kColumns - (kColumns - 1) / 2.0f, (kRows - 1) / 2.0f - cell / kColumns, 0) * kCell;
    }

    // The world matrix is replaced, not combined, so a node must not rely on one that was set
    // before.
    void Place(const AutoPtr<ARenderNode>& node, const vec3f& position) {
        node->WorldMatrix(mat4d::Translation(vec3d(position)), nullptr);
        mWorld->Add(node.Get());
    }

    template <class Node, class Model>
    AutoPtr<Node> Add(const AutoPtr<Model>& model, const vec3f& color = kInk) {
        // Every node gets an effect instance of its own, so its color can be set without
        // recoloring the cells before it.
        const auto effect = NewEffectInstance<SolidEffectInstance>(&mDevice, StockEffectNames::Solid());
        effect->Color(color);

        const auto node = Make<Node>(model);
        node->EffectInst(effect.Get());
        Place(node, NextCell());
        // The node is already in the world when it is returned. Callers use it to set a style
        // afterwards.
        return node;
    }

private:
    AVirtualDevice& mDevice;
    AutoPtr<IWorld> mWorld = Make<ARenderList>();
    int mCells = 0;
};

template <class Model>
AutoPtr<Model> Filled(AutoPtr<Model> curve) {
    // The flag is set on the model itself, and the same object is returned. Callers pass a curve
    // made for the purpose, because filling one that an outline cell also holds would fill that
    // cell too.
    curve->Fillable(true);
    return curve;
}

AutoPtr<Polyline<float>> Star() {
    constexpr int kCorners = 10;
    const auto star = Make<Polyline<float>>(Points(), true);
    // Corners alternate between radius 66 for even numbers and 27 for odd ones. Sine gives x and
    // cosine gives y, so corner 0 is the tip at (0, 66) and the rest follow clockwise, corner 1 at
    // about (15.9, 21.8).
    for (int i = 0; i < kCorners; ++i) {
        const float angle = kTwoPi<float> * i / kCorners;
        star->AddPoint(vec3f(std::sin(angle), std::cos(angle), 0) * (i % 2 ? 0.45f * kRadius : 1.1f * kRadius));
    }
    return star;
}

AutoPtr<CircleArc<float>> Arc(EArcType type) {
    // The arc starts at (60, 0) and turns 4.4 radians, about 252 degrees. Only the type differs
    // between callers.
    return Make<CircleArc<float>>(vec3f(), kX * kRadius, kZ, 4.4f, type);
}

AutoPtr<EllipseArc<float>> OvalArc(EArcType type) {
    return Make<EllipseArc<float>>(EllipseArcImp<float>{{}, kX, kY, kRadius, 36, 0.6f, 5.4f, type});
}

AutoPtr<Ellipse<float>> Oval() {
    // The axes are perpendicular, since 2 · -1 + 1 · 2 = 0, and the first is tilted by about 27
    // degrees.
    return Make<Ellipse<float>>(vec3f(), vec3f(2, 1, 0), vec3f(-1, 2, 0), kRadius, 30);
}

AutoPtr<ListOfCurves<float>> Slot() {
    const auto slot = Make<ListOfCurves<float>>();
    // Each turn adds one straight side and the half circle that follows it. For side 1 the line
    // ends at (32, -28), and the arc runs from there through (60, 0) to (32, 28). Side -1 mirrors
    // both through the origin, starting at (32, 28) and ending at (-32, -28), where the first line
    // began. The pieces must stay in this order to form one closed outline that can be filled.
    for (const float side : {1.0f, -1.0f}) {
        slot->Add(Make<LineSegment<float>>(vec3f(-32, -28, 0) * side, vec3f(32, -28, 0) * side));
        slot->Add(Make<CircleArc<float>>(vec3f(32, 0, 0) * side, vec3f(32, -28, 0) * side, kZ, kPi<float>));
    }
    return slot;
}

void AddOutlines(Sheet& sheet) {
    sheet.Add<CircleNode<float>>(Make<Circle<float>>(vec3f(), kRadius, kZ));
    sheet.Add<CircleArcNode<float>>(Arc(EArcType::Open));
    sheet.Add<CircleArcNode<float>>(Arc(EArcType::Chord));
    sheet.Add<EllipseNode<float>>(Oval());
    sheet.Add<EllipseArcNode<float>>(OvalArc(EArcType::Open));
    sheet.Add<PolylineNode<float>>(Star());
    sheet.Add<CurveNode<float>>(Slot());
    sheet.Add<LineSegmentNode<double>>(Make<LineSegment<double>>(vec3d(-50, -40, 0), vec3d(50, 40, 0)));
}

void AddAreas(Sheet& sheet) {
    sheet.Add<CircleNode<float>>(Filled(Make<Circle<float>>(vec3f(), kRadius, kZ)), kOrange);
    sheet.Add<CircleArcNode<float>>(Filled(Arc(EArcType::Pie)), kOrange);
    sheet.Add<CircleArcNode<float>>(Filled(Arc(EArcType::Chord)), kOrange);
    sheet.Add<EllipseNode<float>>(Filled(Oval()), kOrange);
    sheet.Add<EllipseArcNode<float>>(Filled(OvalArc(EArcType::Pie)), kOrange);
    sheet.Add<PolylineNode<float>>(Filled(Star()), kOrange);
    sheet.Add<CurveNode<float>>(Filled(Slot()), kOrange);
    // A ray has no far end, so its cell matters. This is the sixteenth one, in the last column,
    // and the ray leaves it at (80, 64), which is already the right edge of the sheet. In another
    // column it would cross its neighbors.
    sheet.Add<RayNode<float>>(Make<Ray<float>>(vec3f(-50, -40, 0), vec3f(5, 4, 0)), kTeal);
}

void AddSplinesAndPoints(Sheet& sheet) {
    // The three splines share these six points, which makes their differences visible.
    const Points controls{{-60, -50, 0}, {-45, 70, 0}, {-10, -70, 0}, {20, 70, 0}, {45, -70, 0}, {60, 50, 0}};
    sheet.Add<BezierCurveNode<float>>(Make<BezierCurve<float>>(controls));
    sheet.Add<BSplineCurveNode<float>>(Make<BSplineCurve<float>>(controls, 3));
    // The basis is of degree 3 over 6 control points, and there is one weight for each, so both
    // must change along with the list. The weights of 8 pull the curve toward the second and the
    // fifth point.
    sheet.Add<NurbsCurveNode<float>>(
        Make<NurbsCurve<float>>(controls, SplineBasis::Clamped(3, 6), std::vector<float>{1, 8, 1, 1, 8, 1}));

    const auto spiral = [](int count) {
        constexpr float kGoldenAngle = 2.39996f;
        const auto points = Make<PointArray<float>>();
        // Point i is turned by i golden angles and lies at radius 60 · sqrt(i / count). The root
        // keeps the density even, because the area within a radius grows with its square. The cast
        // avoids an integer division that would put every point at the center. With 18 points the
        // last one lies at about 58.3.
        for (int i = 0; i < count; ++i)
            points->Points().push_back(vec3f(std::cos(i * kGoldenAngle), std::sin(i * kGoldenAngle), 0) * kRadius *
                                       std::sqrt(float(i) / count));
        return points;
    };
    const auto ringed = Make<PointStyle>(PointStyle::EType::PointsWithCircles);
    // Cell origins fall on the corners between pixels, so half a unit each way puts the point on
    // the center of one pixel.
    sheet.Add<PointNode<float>>(Make<Point<float>>(vec3f(0.5f, 0.5f, 0)));
    sheet.Add<PointNode<float>>(Make<Point<float>>(vec3f(0.5f, 0.5f, 0)))->Style(ringed.Get());
    sheet.Add<PointArrayNode<float>>(spiral(900));
    sheet.Add<PointArrayNode<float>>(spiral(18))->Style(ringed.Get());

    // Across the whole sheet, between two rows.
    sheet.Add<XLineNode<float>>(Make<XLine<float>>(vec3f(0, -kCell / 2.0f, 0), kX), kTeal);
}

/// `paint` takes x and y from 0 to 1, y downward.
template <class Paint>
AutoPtr<ImageSource> Painted(int width, int height, const Paint& paint) {
    const auto source = Make<ImageSource>();
    source->width = width;
    source->height = height;
    source->format = EFormat::R8G8B8A8;
    // Pixels are appended row by row from the top, four bytes each in the order red, green, blue,
    // alpha, as the format demands. Colors are taken at pixel centers, so a coordinate never
    // reaches 0 or 1.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each channel must lie within 0 and 1. The conversion to a byte cuts off the
            // fraction, so 0.5 becomes 127, and it has no defined result for values out of range.
            const vec4f color = paint(vec2f((x + 0.5f) / width, (y + 0.5f) / height));
            for (int channel = 0; channel < vec4f::kSize; ++channel)
                source->pixels.push_back(std::uint8_t(255 * color[channel]));
        }
    }
    return source;
}

vec4f Landscape(const vec2f& p) {
    // As y points down, larger values are lower in the picture. The wavy edge moves between 0.54
    // and 0.70.
    if (p.y > 0.62f + 0.08f * std::sin(9 * p.x)) return {kTeal * (1.4f - p.y), 1};
    if (Distance(p, vec2f(0.4f, 0.4f)) < 0.12f) return {1, 0.9f, 0.4f, 1};
    return {Lerp(vec3f(0.25f, 0.4f, 0.8f), vec3f(1, 0.7f, 0.5f), p.y), 1};
}

/// A dot, a ring, a diamond and a cross, side by side.
vec4f Markers(const vec2f& p) {
    // This is 0 to 3 only while x stays below 1, which sampling at pixel centers guarantees. At x
    // = 1 it would index past the four shapes.
    const int cell = int(p.x * 4);
    // The position within the tile is stretched to -1 to 1 and folded into one quadrant, so each
    // shape needs just one test. The middle of a tile gives (0, 0) and its corners (1, 1). The
    // ring, for instance, covers distances from 0.54 to 0.90.
    const vec2f q = Abs(vec2f(p.x * 4 - cell, p.y) * 2 - vec2f(1, 1));
    const bool covers[] = {Length(q) < 0.9f, std::abs(Length(q) - 0.72f) < 0.18f, q.x + q.y < 0.95f,
                           std::min(q.x, q.y) < 0.2f};
    // White is kept outside the shapes too, and only alpha tells them apart.
    return {1, 1, 1, covers[cell] ? 1.0f : 0.0f};
}

void AddImages(Sheet& sheet) {
    const auto picture = Painted(120, 120, Landscape);
    const vec3f corner(-kRadius, -kRadius, 0);
    const auto add = [&](const auto& shape) {
        // These nodes go through Place and not Add, which would give them a solid color effect in
        // place of the picture.
        sheet.Place(Make<ImageNode2<float>>(Make<Image<float>>(shape, picture)), sheet.NextCell());
    };

    // This node takes its position directly, so the cell is added to the corner here and no world
    // matrix is set.
    sheet.World()->Add(
        Make<ImageNode>(sheet.NextCell() + corner, AcquireImageTexture(sheet.Device(), *picture).Get()).Get());
    // The two sides add up to (120, 120), so the far corner is (60, 60) and the parallelogram is
    // centered on its cell.
    add(Make<BoundedPlane<float>>(corner, vec3f(100, 15, 0), vec3f(20, 105, 0)));
    add(Make<Disk<float>>(vec3f(), kRadius, kZ));
    add(Filled(Star()));
}

void AddSymbolsAndArrows(Sheet& sheet) {
    constexpr int kSymbolSize = 40;
    const auto texture = AcquireImageTexture(sheet.Device(), *Painted(4 * kSymbolSize, kSymbolSize, Markers));
    // The strip is 160 by 40 pixels, so tiles of 40 by 40 divide it into the four markers.
    texture->Atlas(Make<UniformAtlas>(texture.Get(), vec2i(kSymbolSize, kSymbolSize), 0));

    const auto plain = NewEffectInstance<SymbolSetEffectInstance>(&sheet.Device(), StockEffectNames::SymbolSet());
    // The clone is taken before the texture is set, which leaves the plain instance without one
    // for the single symbol below.
    const auto marked = plain->Clone();
    marked->Texture(Make<TextureInstance>(texture).Get());
    marked->SymbolSize({kSymbolSize, kSymbolSize});

    // The cell is taken once, outside the loop, because all four symbols share it.
    const vec3f center = sheet.NextCell();
    for (int i = 0; i < 4; ++i) {
        // Each symbol claims a chart of the atlas. Positions are relative to the cell: i = 0 to 3
        // give (-30, 30), (30, 30), (-30, -30) and (30, -30). Numbers 0 and 3 are orange, the
        // other two teal.
        const ASymbol symbol{texture->Atlas()->AddChart(nullptr),
                             vec3f(i % 2 - 0.5f, 0.5f - i / 2, 0) * kRadius,
                             {i % 3 ? kTeal : kOrange, 1}};
        sheet.Place(Make<SymbolNode>(symbol, marked.Get()), center);
    }
    sheet.Place(Make<SymbolNode>(ASymbol{.mColor = {kInk, 1}}, plain.Get()), sheet.NextCell());

    for (const bool filled : {true, false})
        sheet.Add<ArrowHead2DNode<float>>(Make<ArrowHead2D<float>>(vec3f(50, 25, 0), vec2f(2, 1), 100, 50, filled));
}

bool Draw(const std::string& stem) {
    const Host host(kSamples, vec2i(kColumns, kRows) * kCell);
    if (!host) return false;

    AVirtualDevice& device = host.Device();
    Sheet sheet(device);
    // The order of these calls fixes which cells each group gets. The ray and the long line depend
    // on theirs.
    AddOutlines(sheet);
    AddAreas(sheet);
    AddSplinesAndPoints(sheet);
    AddImages(sheet);
    AddSymbolsAndArrows(sheet);

    device.SetTarget(host.Target());
    device.Clear(EClearFlags::Color, {0.98f, 0.97f, 0.94f, 1});

    // A drawing has no back faces.
    RenderStates states;
    states.rasterizer.cullMode = ECull::None;
    device.CurrentStates(states);

    mat4f projection;
    // The view is as wide and high as the target has pixels, which makes one unit a pixel. The
    // camera's matrix below moves the sheet to depth 10, between the planes at 1 and 20.
    if (!ADevMatrix::ComputeOrthoProjection<float>(projection, kColumns * kCell, kRows * kCell, 1, 20, true))
        return false;
    const auto context = Make<ADrawContext>(&device);
    Make<ARenderCamera>(mat4f::Translation(kZ * 10), projection)->Activate(*context);

    APipeline pipeline(CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id}));
    pipeline.Run(*context, TraversalState::NewTraversalState(), sheet.World());
    return host.Save(stem);
}

const Gallery::Scene kScene("primitives", Draw);

} // namespace
