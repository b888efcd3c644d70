#include <qel/effects/itembuffer/LineBufferAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>

namespace QEL::Graphics {

namespace {

vec2f Project(const vec3f& point, const mat4f& matrix) {
    const vec4f clip = vec4f(point, 1) * matrix;
    return clip.w == 0 ? clip.XY() : clip.XY() / clip.w;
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
            mTable->starts[mCount] = Project(lines.segments[segment].start, matrix);
            mTable->ends[mCount] = Project(lines.segments[segment].end, matrix);
            mTable->ids[mCount] = mNextID;
        }
        ++mNextID;
    }
}

} // namespace QEL::Graphics
