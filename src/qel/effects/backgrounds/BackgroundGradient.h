#pragma once

#include <qel/effects/backgrounds/IBackgroundPrimitive.h>

#include <optional>

namespace QEL::Graphics {

/// "VE_BackgroundGradient": bands of vertex colour over the whole picture, also while that is drawn in tiles.
///
/// "gradientColorBottom" reaches up to "gradientMiddleBottomPosition", "gradientColorMiddle" lies at
/// "gradientMiddlePosition" unless "gradientUseTwoColors" is set, and "gradientColorTop" starts at
/// "gradientMiddleTopPosition". Positions run from 0 at the bottom edge to 1 at the top. "gradientRotationDegree" turns
/// it all clockwise.
class BackgroundGradient : public Prototype<BackgroundGradient, IBackgroundPrimitive, "BackgroundGradient"> {
public:
    BackgroundGradient();

private:
    static constexpr int kRows = 5;

    /// All that the positions depend on.
    struct Shape {
        bool operator==(const Shape&) const = default;

        vec3f mHeights; ///< Of the three inner rows, lowest first.
        float mDegrees = 0;
        bool mTwoColors = false;
        vec2f mViewport;
        vec4f mTileTransform;
    };

    using RowColors = std::array<vec4f, kRows>;

    class Layout;

    AutoPtr<SimpleMesh> SetMesh(const ADrawContext& context) override;
    void UpdateMesh(const ADrawContext& context, SimpleMesh& mesh) override;
    ALayout& Layout() override;

    /// With no picture yet.
    Shape ReadShape() const;
    RowColors ReadColors() const;
    /// The left and the right end of each row in clip space, from the bottom up.
    static std::array<vec3f, 2 * kRows> CalculateRotation(const Shape& shape);

    AutoPtr<class Layout> mLayout;
    /// What the mesh shows.
    std::optional<RowColors> mColors;
};

} // namespace QEL::Graphics
