#include <qel/effects/backgrounds/BackgroundGradient.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/context/ADrawContext.h>

#include <numbers>

namespace QEL::Graphics {
namespace {

enum EInput { TopColor, MiddleColor, BottomColor, Middle, MiddleTop, MiddleBottom, Rotation, UseTwoColors };

constexpr std::uint32_t kBands[] = {0, 3, 1, 0, 2, 3, 2, 5, 3, 2, 4, 5, 4, 7, 5, 4, 6, 7, 6, 9, 7, 6, 8, 9};

} // namespace

/// Lays the rows out for the picture: its proportions set the angles.
class BackgroundGradient::Layout final : public ALayout {
public:
    void Lay(const ADrawContext& context, SimpleMesh& mesh) override {
        Shape shape = mInputs;
        shape.mViewport = vec2f(context.ViewportSize());
        shape.mTileTransform = context.TileTransform();
        if (shape == mShown) return;

        const auto positions = CalculateRotation(shape);
        {
            ChannelWriter<vec3f> writer(mesh.VertexBuffer(), EVertexFieldUsage::Position);
            for (int vertex = 0; vertex < writer.Size(); ++vertex)
                writer.Set(vertex, positions[vertex]);
        }
        // Noted once written, so that an edit that finds no memory is tried again on the next draw.
        mShown = shape;
    }

    /// As the fragment last read them.
    Shape mInputs;

private:
    /// What the mesh shows.
    std::optional<Shape> mShown;
};

BackgroundGradient::BackgroundGradient() : Prototype("VE_BackgroundGradient"_id) {
    AddInput("gradientColorTop"_id, EParameterType::Float4)->AsFloat4({0, 0, 1, 1});
    AddInput("gradientColorMiddle"_id, EParameterType::Float4)->AsFloat4({0, 1, 0, 1});
    AddInput("gradientColorBottom"_id, EParameterType::Float4)->AsFloat4({1, 0, 0, 1});
    AddInput("gradientMiddlePosition"_id, EParameterType::Float)->AsFloat(0.5f);
    AddInput("gradientMiddleTopPosition"_id, EParameterType::Float)->AsFloat(0.75f);
    AddInput("gradientMiddleBottomPosition"_id, EParameterType::Float)->AsFloat(0.25f);
    AddInput("gradientRotationDegree"_id, EParameterType::Float)->AsFloat(0);
    AddInput("gradientUseTwoColors"_id, EParameterType::Bool)->AsBool(false);
}

AutoPtr<SimpleMesh> BackgroundGradient::SetMesh(const ADrawContext& context) {
    const AutoPtr<SimpleMesh> mesh = BlankMesh(EVertexFormat::Position | EVertexFormat::PackedColor, 2 * kRows, kBands);
    mLayout = Make<class Layout>();
    mColors.reset();
    UpdateMesh(context, *mesh);
    return mesh;
}

IBackgroundPrimitive::ALayout& BackgroundGradient::Layout() {
    return *mLayout;
}

void BackgroundGradient::UpdateMesh(const ADrawContext&, SimpleMesh& mesh) {
    const std::lock_guard lock(mLayout->mLock);
    // What the mesh shows is noted once it is written: an edit that finds no memory is tried again on the next run.
    if (const RowColors colors = ReadColors(); colors != mColors) {
        {
            ChannelWriter<vec4f> writer(mesh.VertexBuffer(), EVertexFieldUsage::Color);
            for (int vertex = 0; vertex < writer.Size(); ++vertex)
                writer.Set(vertex, colors[vertex / 2]);
        }
        mColors = colors;
    }
    mLayout->mInputs = ReadShape();
}

BackgroundGradient::RowColors BackgroundGradient::ReadColors() const {
    const vec4f top = EffectiveInput(TopColor)->AsFloat4();
    const vec4f bottom = EffectiveInput(BottomColor)->AsFloat4();
    const vec4f middle = EffectiveInput(UseTwoColors)->AsBool() ? top : EffectiveInput(MiddleColor)->AsFloat4();
    return {bottom, bottom, middle, top, top};
}

BackgroundGradient::Shape BackgroundGradient::ReadShape() const {
    const float middle = EffectiveInput(Middle)->AsFloat();
    return {{std::min(EffectiveInput(MiddleBottom)->AsFloat(), middle), middle,
             std::max(EffectiveInput(MiddleTop)->AsFloat(), middle)},
            EffectiveInput(Rotation)->AsFloat(),
            EffectiveInput(UseTwoColors)->AsBool(),
            {},
            {}};
}

std::array<vec3f, 2 * BackgroundGradient::kRows> BackgroundGradient::CalculateRotation(const Shape& shape) {
    // The rows are laid out and turned in half pixels from the centre of the whole picture, so that angles are true.
    const vec2f picture = shape.mViewport / shape.mTileTransform.XY();
    const float reach = std::max(picture.x, picture.y) * std::numbers::sqrt2_v<float>;
    const vec3f inner = (shape.mHeights * 2.0f - vec3f(1, 1, 1)) * picture.y;
    const float rows[kRows] = {std::min(-reach, inner.x), inner.x, shape.mTwoColors ? inner.z : inner.y, inner.z,
                               std::max(reach, inner.z)};

    const float angle = shape.mDegrees * kPi<float> / 180;
    const float cosine = std::cos(angle);
    const float sine = std::sin(angle);

    std::array<vec3f, 2 * kRows> positions;
    for (std::size_t vertex = 0; vertex < positions.size(); ++vertex) {
        const float x = vertex % 2 == 0 ? -reach : reach;
        const float y = rows[vertex / 2];
        const vec2f turned(cosine * x + sine * y, cosine * y - sine * x);
        positions[vertex] = vec3f(InTile(turned / picture, shape.mTileTransform), 0);
    }
    return positions;
}

} // namespace QEL::Graphics
