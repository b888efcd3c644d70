#pragma once

// Lines on their way to the pixels of a viewport. `toClip` takes their points to clip space.

#include <qel/platform/objects/math/Matrix.h>
#include <qel/stylization/lines/EditableLineBuffer.h>

namespace QEL::Graphics {

/// The visible part of a segment, as parameters from 0 at its first vertex to 1 at its second.
struct ClipInfo {
    float start = 0;
    float end = 1;
    bool rejected = false;

    bool IsWhole() const { return !rejected && start == 0 && end == 1; }
};

/// Narrows `info` to where -w <= x < w, -w <= y < w and 0 <= z < w.
void ClipXYZ(const vec4f& p0, const vec4f& p1, ClipInfo& info);

/// Which lines `DoClip` leaves whole.
enum class EViewCut : std::int32_t {
    /// None: every line is cut to the view.
    Everything = 0,
    /// Those that come near the view and are short on the screen; only those behind the eye are cut, as by
    /// `TrimLineBuffer`. A pattern laid along them afterwards keeps its phase where they leave the view, and a wide
    /// stroke whose middle lies just outside still reaches in.
    FarLines = 1,
};

/// The parts of the lines that lie in the view, with all channels interpolated at the cuts. A loop stays closed only if
/// it is not cut. Positions that are not three floats are clipped as they are, and not transformed.
AutoPtr<EditableLineBuffer> DoClip(const ADrawContext& context, const mat4f& toClip, const EditableLineBuffer& lines,
                                   EViewCut cut = EViewCut::Everything);

/// Cuts off only what lies behind the eye, so that wide strokes still reach in from outside the view. Leaves out points
/// that fall on the one before, except the second of a dot, which would not be drawn without it.
std::unique_ptr<Symbols::LineBuffer> TrimLineBuffer(const ADrawContext& context, const mat4f& toClip,
                                                    const Symbols::LineBuffer& lines);

} // namespace QEL::Graphics
