#include <qel/effects/itembuffer/LineBufferAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>

namespace QEL::Graphics {

namespace {

vec2f Project(const vec4f& clip) {
    return clip.w == 0 ? clip.XY() : clip.XY() / clip.w;
}

/// Projecting such a point would mirror it.
bool IsBehindEye(const vec4f& clip) {
    return clip.w <= 0 && clip.z < 0;
}

/// Cuts a segment, in clip coordinates, to what can be projected. False when nothing of it can be seen.
bool CutBeforeEye(vec4f& start, vec4f& end) {
    if (!IsBehindEye(start) && !IsBehindEye(end)) return true;
    if (start.z < 0 && end.z < 0) return false;

    // Halfway from the near plane to the eye: nothing is drawn there, so no run takes the cut for the segment's end.
    const float atNearPlane = start.z / (start.z - end.z);
    const float atEye = start.w / (start.w - end.w);
    vec4f& behind = IsBehindEye(start) ? start : end;
    behind = Lerp(start, end, (atNearPlane + atEye) / 2);
    return true;
}

} // namespace

bool LineBufferAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    if (mTable) *mTable = SegmentTable(mTable->ids.size());
    mCount = 0;
    mNextID = 1;
    return false;
}

EAgentControl LineBufferAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ForEachLineItem(state, [&](AutoPtr<IRenderItem>& item, SimpleMesh& mesh, const LineConnectivity* connectivity) {
        // As for drawing, so that the view is that of the item's locale.
        const auto index = static_cast<int>(&item - state.mRenderItems.data());
        state.ActivateItem(context, index);
        ProcessMesh(mesh, context.WorldViewProjMatrix(), connectivity);
    });
    return EAgentControl::Continue;
}

void LineBufferAgent::ProcessMesh(const SimpleMesh& mesh, const mat4f& matrix, const LineConnectivity* connectivity) {
    if (!mTable) return;

    const ItemLines lines(mesh, connectivity);
    for (const ItemLines::Chain& polyline : lines.polylines) {
        for (int segment = polyline.begin; segment < polyline.end && mCount < mTable->ids.size(); ++segment, ++mCount) {
            vec4f start = vec4f(lines.segments[segment].start, 1) * matrix;
            vec4f end = vec4f(lines.segments[segment].end, 1) * matrix;
            if (!CutBeforeEye(start, end)) continue;

            mTable->starts[mCount] = Project(start);
            mTable->ends[mCount] = Project(end);
            mTable->ids[mCount] = mNextID;
        }
        ++mNextID;
    }
}

} // namespace QEL::Graphics
