/*
 * Contours are slices of one point array: each runs from its recorded start to the start of the
 * next, or to the last point. Sources sit in two side arrays that the plain calls never touch, so
 * reads past their end give zeros.
 */
#include <qel/platform/symbols/LineBuffer.h>

namespace QEL::Symbols {
namespace {

SourceIndices SourceAt(const std::vector<SourceIndices>& sources, int place) {
    return place < int(sources.size()) ? sources[place] : SourceIndices();
}

} // namespace

LineBuffer::LineBuffer(int pointCapacity, int contourCapacity, bool withSources) : LineBuffer(pointCapacity) {
    mContourStarts.reserve(contourCapacity);
    if (!withSources) return;

    mSegmentSources.reserve(pointCapacity);
    mContourSources.reserve(contourCapacity);
}

void LineBuffer::MoveTo(const vec3d& point) {
    mContourStarts.push_back(PointCount());
    mPoints.push_back(point);
}

void LineBuffer::MoveTo(const vec3d& point, const SourceIndices& contourSource) {
    MoveTo(point);
    // Contours begun without a source since the last one given get zeros here, which keeps the
    // index equal to the contour's: a first source on the third contour makes three entries.
    mContourSources.resize(mContourStarts.size());
    mContourSources.back() = contourSource;
}

void LineBuffer::LineTo(const vec3d& point) {
    if (mContourStarts.empty()) mContourStarts.push_back(0);
    mPoints.push_back(point);
}

void LineBuffer::LineTo(const vec3d& point, const SourceIndices& segmentSource) {
    LineTo(point);
    mSegmentSources.resize(mPoints.size());
    mSegmentSources.back() = segmentSource;
}

void LineBuffer::Close() {
    if (mPoints.empty()) return;

    // A contour of one point already ends where it begins, so nothing is added to it.
    const vec3d first = mPoints[mContourStarts.back()];
    if (mPoints.back() != first) LineTo(first);
}

void LineBuffer::Clear() {
    mPoints.clear();
    mContourStarts.clear();
    mSegmentSources.clear();
    mContourSources.clear();
}

std::span<const vec3d> LineBuffer::Contour(int contour) const {
    const int end = contour + 1 < ContourCount() ? ContourStart(contour + 1) : PointCount();
    return Points().first(end).subspan(ContourStart(contour));
}

SourceIndices LineBuffer::SegmentSource(int contour, int segment) const {
    // A contour that starts at place 4 has segment 0 ending at place 5, where its source lies.
    return SourceAt(mSegmentSources, ContourStart(contour) + segment + 1);
}

SourceIndices LineBuffer::ContourSource(int contour) const {
    return SourceAt(mContourSources, contour);
}

} // namespace QEL::Symbols
