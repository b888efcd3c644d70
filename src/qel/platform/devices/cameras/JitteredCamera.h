#pragma once

#include <qel/platform/devices/cameras/ARenderCamera.h>

#include <optional>

namespace QEL::Devices {

enum class EJitterMode {
    None = 0,
    Grid = 1,      ///< The centres of n x n equal cells of a pixel, with n * n the largest square within the count.
    Scattered = 2, ///< Any count; the first few passes already cover the pixel, which suits progressive drawing.
    Custom = 3,    ///< The caller's offsets.
};

/// Shows what a base camera shows, moved in each pass by another fraction of a pixel; the mean of the passes is
/// anti-aliased. It takes the base camera's values whenever one of the setters below is called.
class JitteredCamera : public Prototype<JitteredCamera, ARenderCamera, "JitteredCamera"> {
public:
    /// `offsets` are `count` displacements of the picture in pixels, y downward, read in the custom mode only. A count
    /// below 1, or missing offsets, leave the camera without a pattern. Offsets that are not all finite are refused
    /// (false), and the camera keeps its pattern: such a pass would show nothing but the background.
    bool SetJitterMode(EJitterMode mode, int count, const vec2f* offsets = nullptr);

    IRenderCamera* BaseCamera() const { return mBase.Get(); }
    void BaseCamera(IRenderCamera* camera);

    /// 1 without a pattern.
    int PassCount() const;
    /// A pass outside the pattern is not displaced.
    int PassIndex() const { return mPass; }
    void PassIndex(int pass);

    /// The size in pixels of the picture. Until it is given, `ProjectionMatrix` is the base camera's, and `Activate`
    /// displaces it by the size of the context's viewport.
    void PictureSize(const vec2i& size);

    void Activate(ADrawContext& context) const override;

private:
    void FollowBase();
    AutoPtr<SharedMatrix> DisplacedProjection(const vec2i& pictureSize) const;

    AutoPtr<IRenderCamera> mBase;
    std::vector<vec2f> mOffsets;
    int mPass = 0;
    std::optional<vec2i> mPictureSize;
};

} // namespace QEL::Devices
