/*
 * Turns line items into textured strokes, drawn as one triangle mesh in pixels. `ProcessLines` has
 * the polylines cut into sausages wherever a turn is too sharp for the width, picks an atlas row
 * for each by its length and a running number, and tessellates them all into one pair of buffers.
 * The mesh then gets an effect that is kept between calls. That effect and the running number are
 * shared state, accessed under `mMutex`.
 */
#include <qel/stylization/fragments/SausageFragment.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/tessellation/ViewportPixels.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

constexpr float kAtlasRows = 16;
constexpr int kVariants = 3;
/// In pixels. The strokes of each class of length are twice as long in the atlas as those of the class before.
constexpr float kLengthClassBounds[] = {45, 90, 181, 362};

// Maps a stroke's u and v to its part of the atlas. For length 100 and stroke 5, two bounds are
// exceeded, so the class is 2, the variant 2, the share 4/16 and the row 1 + 2 * 3 + 2 = 9; v then
// runs from 9/16 to 10/16. The longest class ends at row 15, and row 0 is never chosen.
mat3f UVMatrix(float length, std::int64_t stroke) {
    const auto lengthClass =
        int(std::ranges::count_if(kLengthClassBounds, [=](float bound) { return length > bound; }));
    // The second modulo keeps the variant from 0 to 2 when the running number is negative: -1
    // gives 2.
    const auto variant = int((stroke % kVariants + kVariants) % kVariants);

    const float share = float(1 << lengthClass) / float(1 << std::size(kLengthClassBounds));
    const auto row = float(1 + lengthClass * kVariants + variant);
    return {{share, 0, 0}, {0, 1 / kAtlasRows, row / kAtlasRows}, {0, 0, 1}};
}

/// Whether the inner edges of a stroke would meet beyond the end of either segment.
bool IsTooSharp(const vec2f& before, const vec2f& after, float width) {
    // Rounding can take the dot product of unit vectors just past 1, where `acos` would give NaN.
    const float turn = std::acos(std::clamp(Dot(Normalized(before), Normalized(after)), -1.0f, 1.0f));
    // At width 16 a right angle needs 8 pixels on both sides. For a full reversal the tangent is
    // huge, and its sign depends on rounding, hence the `abs`.
    return std::min(Length(before), Length(after)) < std::abs(std::tan(turn / 2) * width / 2);
}

bool IsSetTo(const EffectInstance& effect, const vec3f& color, const TextureInstance* atlas) {
    return effect.Values().AsFloat3(effect.IndexOf("gColor"_id)) == color &&
           effect.Values().AsTexture(effect.IndexOf("gTex"_id)) == atlas;
}

} // namespace

SausageFragment::SausageFragment() : Prototype(InterfaceID(), EResults::Temporary) {
    using enum AParameter::EType;
    AddOwnInput("lineWeight"_id, Float).AsFloat(16);
    AddOwnInput("isNDCPoint"_id, Bool);
    AddOwnInput("texture"_id, Texture2);
    AddOwnInput("strokeColor"_id, Color);
    AddOwnInput("minLength"_id, Float).AsFloat(1);
    AddOwnInput("accIndex"_id, Int).AsInt(0);
}

// Hands over only the base's state; the copy does not share the effect or the mutex.
SausageFragment::SausageFragment(const SausageFragment& other) : Prototype(other) {}
SausageFragment::~SausageFragment() = default;

// Collects points from `start` until a turn is too sharp, and answers the index where the next
// sausage begins. At width 16, (0,0), (100,0), (100,5), (100,100) is cut at index 1, because the 5
// pixel step is shorter than 8; the second sausage runs from there to the end.
int SausageFragment::PreStrokeProcess(std::span<const vec3f> points, int start, float width,
                                      std::vector<vec3f>& sausage) {
    const int count = int(points.size());
    // Leaves `sausage` empty, which ends the loop in `CutIntoSausages`. This happens once the last
    // point has been reached.
    if (start < 0 || count < start + 2) return -1;

    sausage.assign(1, points[start]);
    vec2f lastStep;
    for (int i = start + 1; i < count; ++i) {
        const vec2f step = points[i].XY() - sausage.back().XY();
        // Steps under one pixel are skipped, since their direction is too unsteady to judge a turn
        // by. The next step is measured from the last point kept.
        if (LengthSquared(step) < 1) continue;
        // At least one point after `start` has been kept here, so `i - 1` lies beyond `start` and
        // the caller's loop advances.
        if (sausage.size() > 1 && IsTooSharp(lastStep, step, width)) return i - 1;

        sausage.push_back(points[i]);
        lastStep = step;
    }
    return count - 1;
}

std::vector<std::vector<vec3f>> SausageFragment::CutIntoSausages(const ADrawContext& context,
                                                                 const EditableLineBuffer& lines) const {
    const float width = ValueOf("lineWeight"_id).AsFloat();
    const float minLength = ValueOf("minLength"_id).AsFloat();
    const bool isNormalized = ValueOf("isNDCPoint"_id).AsBool();

    std::vector<std::vector<vec3f>> sausages;
    for (const PolylineDesc& polyline : lines.Polylines()) {
        std::vector<vec3f> points = lines.PositionsOf(polyline);
        // Repeats the first point so that the closing segment is stroked too.
        if (polyline.closed) points.push_back(points.front());
        // Must precede the length test, as `minLength` and the width are in pixels.
        if (isNormalized) NDCToScreen(context, points);
        if (GetPolylineLength(points) < minLength) continue;

        for (int next = 0;;) {
            std::vector<vec3f> sausage;
            next = PreStrokeProcess(points, next, width, sausage);
            if (sausage.size() < 2) break;
            sausages.push_back(std::move(sausage));
        }
    }
    return sausages;
}

// Reserves `count` consecutive numbers under the lock and answers the counter as it was before, so
// that no two calls take the same range until it wraps.
int SausageFragment::CountStrokes(std::size_t count) {
    const std::lock_guard lock(mMutex);
    AParameter& counter = *FindInputFromName("accIndex"_id);
    const int before = counter.AsInt();
    // Added as unsigned, because signed overflow would be undefined.
    counter.AsInt(int(unsigned(before) + unsigned(count)));
    return before;
}

// Reuses the kept effect while colour and atlas are unchanged. Otherwise it makes a new instance
// instead of altering the old one, which items emitted earlier may still use. Null without a
// device or when the effect cannot be acquired.
AutoPtr<EffectInstance> SausageFragment::StrokeEffect(const ADrawContext& context) {
    const vec3f color = ValueOf("strokeColor"_id).AsFloat3();
    TextureInstance* atlas = ValueOf("texture"_id).AsObject<TextureInstance>();

    const std::lock_guard lock(mMutex);
    if (mEffect && IsSetTo(*mEffect, color, atlas)) return mEffect;

    AVirtualDevice* device = context.VirtualDevice();
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the effect is built in.
    const auto effect = device ? device->Effects().AcquireFromText(*FindEmbeddedFile("effects/stroke.fx")) : nullptr;
    if (!effect) return nullptr;

    mEffect = effect->NewInstance();
    mEffect->Values().AsFloat3(mEffect->IndexOf("gColor"_id), color);
    mEffect->Values().AsTexture(mEffect->IndexOf("gTex"_id), atlas);
    return mEffect;
}

bool SausageFragment::ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) {
    const ADrawContext& view = *context.drawContext;
    const auto sausages = CutIntoSausages(view, *item.GetEditableLineBuffer());
    const float width = ValueOf("lineWeight"_id).AsFloat();

    VertexBufferBuilder vertices(EVertexFormat::Position | EVertexFormat::TexCoord0);
    IndexBufferBuilder indices;
    // Wider than the counter, so that counting on from the largest int does not overflow.
    std::int64_t stroke = CountStrokes(sausages.size());
    for (const std::vector<vec3f>& sausage : sausages) {
        const mat3f uv = UVMatrix(GetPolylineLength(sausage), ++stroke);
        // The points are pixels already, hence `true` for `screenSpace`.
        StylizationEngine::TessellateSausage(view, vertices, indices, sausage, item.WorldMatrix(), width, true, &uv);
    }
    // Having nothing to draw is a success: neither strokes nor the source item are emitted.
    if (indices.IndexCount() == 0) return true;
    if (!HasArea(view.ViewportSize())) return false;

    const AutoPtr<EffectInstance> effect = StrokeEffect(view);
    if (!effect) return false;

    const auto mesh =
        Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
    const auto strokes = Make<RenderItem>();
    // Comes first, so that the settings below win over whatever is copied from the source item.
    strokes->CopyProperties(item);
    strokes->RenderGeometry(mesh.Get());
    strokes->EffectInst(effect.Get());
    // The vertices are in pixels, so this matrix takes the place of the item's own, and a parent's
    // transform on top would move the strokes off their pixels.
    strokes->WorldMatrix(StylizationEngine::ScreenToWorldMatrix(view).Get());
    strokes->IgnoreParentTransform(true);
    return Emit(strokes.Get(), out);
}

} // namespace QEL::Graphics
