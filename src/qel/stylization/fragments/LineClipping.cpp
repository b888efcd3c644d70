#include <qel/stylization/fragments/LineClipping.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/stylization/tessellation/ViewportPixels.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

/// The w of the plane just in front of the eye at which lines are cut.
constexpr double kEyePlane = 1e-5;
/// For `EViewCut::FarLines`: the longest polyline that is left whole, as a multiple of the viewport's width and height
/// together. Longer ones are cut, so that no point lies so far off the screen that single precision rounds it.
constexpr float kWholeScreens = 16;
/// For `EViewCut::FarLines`: how near the view, in pixels, a polyline must come to be left whole. Half of a stroke this
/// wide reaches in from outside.
constexpr float kWholeReach = 64;

template <class T>
vec3<T> TransformToScreen(const vec4<T>& clip, const vec2i& viewport) {
    return ToPixels(clip.w != 0 ? clip.XYZ() / clip.w : clip.XYZ(), viewport);
}

enum class EBound { Inclusive, Exclusive };

/// Clips to one plane, given how far inside it each end lies.
void ClipToPlane(float inside0, float inside1, EBound bound, ClipInfo& info) {
    const auto isInside = [bound](float depth) { return bound == EBound::Inclusive ? depth >= 0 : depth > 0; };
    if (info.rejected || (isInside(inside0) && isInside(inside1))) return;

    const float crossing = inside0 / (inside0 - inside1);
    if (isInside(inside0))
        info.end = std::min(info.end, crossing);
    else if (isInside(inside1))
        info.start = std::max(info.start, crossing);
    else
        info.rejected = true;

    if (info.start > info.end) info.rejected = true;
}

class ViewClipper {
public:
    ViewClipper(const ADrawContext& context, const mat4f& toClip, const EditableLineBuffer& in, EditableLineBuffer& out,
                EViewCut cut)
        : mIn(in),
          mOut(out),
          mPosition(*in.Format().FindField(EVertexFieldUsage::Position)),
          mViewport(context.ViewportSize()),
          mIsPerspective(context.IsPerspective()),
          mClipPoints(in.VertexCount()),
          mRecord(in.RecordSize()),
          mCut(cut) {
        for (int vertex = 0; vertex < in.VertexCount(); ++vertex) {
            const vec4f point(in.Position(vertex), in.Weights()[vertex]);
            mClipPoints[vertex] = Transforms() ? point * toClip : point;
        }
    }

    void Add(const PolylineDesc& polyline) {
        mParts.clear();
        for (int index = 0; index < polyline.SegmentCount(); ++index)
            mParts.push_back(Clip(polyline.Segment(index)));
        if (mCut == EViewCut::FarLines) KeepUpToTheView(polyline);

        const auto cut = std::ranges::find_if_not(mParts, &ClipInfo::IsWhole);
        if (!polyline.closed) return AddParts(polyline, 0);
        if (cut == mParts.end()) return AddLoop(polyline);

        // Begin where the loop enters the view, so that no visible run is broken at its first vertex.
        AddParts(polyline, int(cut - mParts.begin()) + (!cut->rejected && cut->end < 1 ? 1 : 0));
    }

private:
    bool Transforms() const { return mPosition.mType == EVertexFieldType::Float3; }

    /// For `EViewCut::FarLines`: a polyline that lies in front of the eye, comes near the view and is short on the
    /// screen is kept whole from its start to where it last leaves the view's reach, beyond which nothing of it shows;
    /// a loop is kept whole. A pattern that is fitted between corners is then fitted to what is kept.
    void KeepUpToTheView(const PolylineDesc& polyline) {
        if (!Transforms() || mViewport.x <= 0 || mViewport.y <= 0) return;

        const vec4f toReach(1 / (1 + 2 * kWholeReach / float(mViewport.x)),
                            1 / (1 + 2 * kWholeReach / float(mViewport.y)), 1, 1);
        const float limit = kWholeScreens * float(mViewport.x + mViewport.y);
        float length = 0;
        int lastNear = -1;
        ClipInfo lastReach;
        for (int index = 0; index < polyline.SegmentCount(); ++index) {
            const LineSegmentDesc segment = polyline.Segment(index);
            const vec4f& p0 = mClipPoints[segment.start];
            const vec4f& p1 = mClipPoints[segment.end];
            if (!(p0.w > float(kEyePlane) && p1.w > float(kEyePlane))) return;

            length += Length((TransformToScreen(p1, mViewport) - TransformToScreen(p0, mViewport)).XY());
            if (!(length <= limit)) return;
            ClipInfo reach;
            ClipXYZ(p0 * toReach, p1 * toReach, reach);
            if (!reach.rejected) lastNear = index, lastReach = reach;
        }
        if (lastNear < 0) return;

        for (int index = 0; index < int(mParts.size()); ++index) {
            ClipInfo& part = mParts[index];
            if (polyline.closed || index < lastNear)
                part = {};
            else if (index == lastNear)
                part = {.end = lastReach.end};
            else
                part = {.rejected = true};
        }
    }

    ClipInfo Clip(const LineSegmentDesc& segment) const {
        const vec4f& p0 = mClipPoints[segment.start];
        const vec4f& p1 = mClipPoints[segment.end];

        ClipInfo info;
        if (mIsPerspective) ClipToPlane(p0.w - float(kEyePlane), p1.w - float(kEyePlane), EBound::Inclusive, info);
        ClipXYZ(p0, p1, info);
        return info;
    }

    void AddLoop(const PolylineDesc& loop) {
        for (int vertex = loop.first; vertex <= loop.last; ++vertex) {
            const float weight = Load({vertex, vertex}, 0);
            vertex == loop.first ? mOut.MoveTo(mRecord, weight) : mOut.LineTo(mRecord, weight);
        }
        mOut.Polylines().back().closed = true;
        mOut.Polylines().back().segments = loop.segments;
    }

    void AddParts(const PolylineDesc& polyline, int firstSegment) {
        bool continues = false;
        for (std::size_t step = 0; step < mParts.size(); ++step) {
            const int index = int((firstSegment + step) % mParts.size());
            const ClipInfo& part = mParts[index];
            if (!part.rejected) {
                const LineSegmentDesc segment = polyline.Segment(index);
                if (!continues || part.start > 0) mOut.MoveTo(mRecord, Load(segment, part.start));
                mOut.LineTo(mRecord, Load(segment, part.end), segment.source);
            }
            continues = !part.rejected && part.end == 1;
        }
    }

    /// Fills the record with the vertex at `t`, and answers its weight.
    float Load(const LineSegmentDesc& segment, float t) {
        if (t == 1) return Load({segment.end, segment.end}, 0);

        mIn.InterpolateVertex(segment.start, segment.end, t, mRecord);
        const vec4f clip = Lerp(mClipPoints[segment.start], mClipPoints[segment.end], t);
        if (!Transforms()) return clip.w;

        StoreField(mRecord.data() + mPosition.ByteOffset(), mPosition.mType, TransformToScreen(clip, mViewport));
        return 1;
    }

    const EditableLineBuffer& mIn;
    EditableLineBuffer& mOut;
    VertexField mPosition;
    vec2i mViewport;
    bool mIsPerspective;
    std::vector<vec4f> mClipPoints;
    std::vector<std::byte> mRecord;
    std::vector<ClipInfo> mParts;
    EViewCut mCut;
};

vec4d OnEyePlane(const vec4d& front, const vec4d& behind) {
    return {Lerp(front, behind, (front.w - kEyePlane) / (front.w - behind.w)).XYZ(), kEyePlane};
}

void TrimContour(const Symbols::LineBuffer& in, int contour, const mat4d& toClip, const vec2i& viewport,
                 Symbols::LineBuffer& out) {
    const std::span<const vec3d> points = in.Contour(contour);
    const bool isDot = points.size() == 2 && points.front() == points.back();

    vec4d to = vec4d(points.front(), 1) * toClip;
    for (int segment = 0; segment + 1 < int(points.size()); ++segment) {
        const vec4d from = std::exchange(to, vec4d(points[segment + 1], 1) * toClip);
        const bool enters = from.w < 0;
        const bool leaves = to.w < 0;
        if (enters && leaves) continue;

        if (enters || segment == 0) {
            const vec3d start = TransformToScreen(enters ? OnEyePlane(to, from) : from, viewport);
            in.HasContourSources() ? out.MoveTo(start, in.ContourSource(contour)) : out.MoveTo(start);
        }

        const vec3d end = TransformToScreen(leaves ? OnEyePlane(from, to) : to, viewport);
        if (!enters && !leaves && !isDot && end.XY() == out.Points().back().XY()) continue;
        in.HasSegmentSources() ? out.LineTo(end, in.SegmentSource(contour, segment)) : out.LineTo(end);
    }
}

} // namespace

void ClipXYZ(const vec4f& p0, const vec4f& p1, ClipInfo& info) {
    constexpr vec3f kLowerBounds(-1, -1, 0);
    for (int axis = 0; axis < 3; ++axis) {
        const float lower = kLowerBounds[axis];
        ClipToPlane(p0[axis] - lower * p0.w, p1[axis] - lower * p1.w, EBound::Inclusive, info);
        ClipToPlane(p0.w - p0[axis], p1.w - p1[axis], EBound::Exclusive, info);
    }
}

AutoPtr<EditableLineBuffer> DoClip(const ADrawContext& context, const mat4f& toClip, const EditableLineBuffer& lines,
                                   EViewCut cut) {
    const auto clipped = Make<EditableLineBuffer>(&lines.Format());
    if (!lines.HasPositions()) return clipped;

    ViewClipper clipper(context, toClip, lines, *clipped, cut);
    for (const PolylineDesc& polyline : lines.Polylines())
        clipper.Add(polyline);
    return clipped;
}

std::unique_ptr<Symbols::LineBuffer> TrimLineBuffer(const ADrawContext& context, const mat4f& toClip,
                                                    const Symbols::LineBuffer& lines) {
    const mat4d precise(toClip);
    const vec2i viewport = context.ViewportSize();

    auto trimmed = std::make_unique<Symbols::LineBuffer>(lines.PointCount());
    for (int contour = 0; contour < lines.ContourCount(); ++contour)
        TrimContour(lines, contour, precise, viewport, *trimmed);
    return trimmed;
}

} // namespace QEL::Graphics
