#pragma once

#include <qel/hiddenline/DepthLayers.h>

namespace QEL::Graphics {

/// Turns device depths into distances from the eye.
struct DepthRange {
    double toWorld(double depth) const {
        const double span = farDistance - nearDistance;
        return isPerspective ? nearDistance * farDistance / (farDistance - span * depth) : nearDistance + span * depth;
    }

    double nearDistance = 0;
    double farDistance = 1;
    bool isPerspective = false;
};

/// Judges the samples of one segment against the depth layers, which it borrows.
///
/// A line that lies on a surface is sampled up to a pixel away from it, and so often finds that surface in front.
/// Where the line has an object id, the judge looks at the neighbouring pixels and the deeper layers to tell this from
/// a line that is really covered.
class SampleJudge {
public:
    struct Line {
        /// In unit space, with z = 0.
        HLR::ParamLine inUnitSpace;
        int objectID = DepthLayers::kNoObject;
        /// The line was extracted from faces, so it is known to lie on its object.
        bool isEdge = false;
    };

    SampleJudge(const DepthLayers& layers, const DepthRange& range, const Line& line)
        : mLayers(layers), mRange(range), mLine(line) {}

    /// `distance` is the sample's from the eye, less its tolerance.
    bool IsVisible(const vec2i& at, double distance) const;
    /// For a sample behind the nearest surface: whether it lies on or along its own object, and so shows after all.
    bool onItself(const vec2i& at, double distance) const;
    /// For a sample behind the nearest surface at its pixel's centre: whether that surface, carried along its slope to
    /// where the line passes at `t`, lies no nearer than `distance`. A line on a face of another object in the same
    /// plane, such as the foot of a box that stands on another, is otherwise found behind it wherever the face leans
    /// towards the eye between the line and the pixel's centre.
    bool IsBeforeNearestWhereItPasses(const vec2i& at, double t, double distance) const;

private:
    struct Surface {
        int objectID;
        double distance;
    };
    using Surfaces = std::array<Surface, DepthLayers::kLayerCount>;

    Surface SurfaceAt(int layer, std::ptrdiff_t pixel) const;
    Surfaces SurfacesAround(const vec2i& at, double distance) const;
    bool IsOnOnlySurface(const Surface& own, const Surface& nearest, double distance) const;
    bool IsOnFrontSurface(const vec2i& at, const Surfaces& surfaces, double distance) const;
    bool onEdge(const vec2i& at, int radius) const;
    bool onObjOutline(const vec2i& at) const;
    bool IsOwnNearestBehind(const vec2i& at, double distance) const;
    /// The change of the nearest surface's depth over one pixel along `step`, from the gentler side where the
    /// neighbours show the same object; 0 where neither does.
    double NearestSlope(const vec2i& at, const vec2i& step, int objectID, double depth) const;
    template <class Predicate>
    bool AnyBesideLine(const vec2i& at, int radius, const Predicate& acceptsID) const;

    const DepthLayers& mLayers;
    DepthRange mRange;
    Line mLine;
};

} // namespace QEL::Graphics
