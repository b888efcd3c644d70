/*
 * Collects the visible runs that each pass leaves in two images, joins them into lines on the
 * nodes, and then makes those lines drawable. In a walk, Visit numbers the segments in the order
 * it meets them, TakeInRun adds each segment's run to the caller's part lists, and WritePolyline
 * moves the parts of a completed mesh into the node's container. The part lists belong to the
 * caller, so they carry over from one walk to the next, and each walk must meet the same meshes in
 * the same order. ItemBufferSwapAgent turns the containers into render items, so it has to run
 * after the last of these walks.
 */
#include <qel/effects/itembuffer/ItemBufferAgents.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

namespace {

constexpr float kRunDepth = 0.1f;
constexpr float kOpenEndDepth = 0.9f;
constexpr float kMarkSize = 0.05f;

constexpr std::array<vec3f, 6> kItemColors{{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}}};

vec3f NextItemColor() {
    static std::atomic<unsigned> sCount = 0;
    // The count goes up before it is used, so the first item gets index 1, and the sixth gets
    // index 0. The atomic gives concurrent callers different counts.
    return kItemColors[++sCount % kItemColors.size()];
}

ItemBufferAgentContainer* ContainerOf(const ARenderNode& node) {
    return node.GetAttachment<ItemBufferAgentContainer>(ItemBufferAgentContainer::InterfaceID());
}

vec4f Texel(const PixelImage& image, int index) {
    // At a width of 4, index 6 is column 2 of row 1.
    return ReadPixel(image, index % image.width, index / image.width);
}

void AddPart(std::vector<IBVisiblePart>& parts, const IBVisiblePart& run) {
    // Both sides must agree before two runs become one part: the last part has to be open at its
    // end, and the new run has to go on from it. Otherwise a gap lies between them, and the run
    // becomes a part of its own.
    if (parts.empty() || !HasAny(parts.back().flags, RunFlags::Extendable) || !HasAny(run.flags, RunFlags::Extends)) {
        parts.push_back(run);
        return;
    }

    IBVisiblePart& last = parts.back();
    // The start and its flags stay those of the first run, while the end is replaced, which also
    // undoes the shortening that TakeInRun gave the earlier end. For example, flags 0x1B joined by
    // a run with 0x26 become 0x3B, and then 0x33, as the new run can't be extended.
    last.end = run.end;
    last.flags |= run.flags & RunFlags::AtSegmentEnd;
    SetFlags(last.flags, RunFlags::Extendable, HasAny(run.flags, RunFlags::Extendable));
}

// Two lines, four vertices: along y by `size`, then along x by `size`. A negative size turns the
// hook the other way on both axes.
void AddMark(VertexBufferBuilder& builder, const vec3f& point, float size) {
    const vec3f corner = point + vec3f(0, size, 0);
    ItemBufferAgent::AddLineSegment(builder, point, corner);
    ItemBufferAgent::AddLineSegment(builder, corner, corner + vec3f(size, 0, 0));
}

AutoPtr<IRenderItem> MakeScreenItem(const ADrawContext& context, const AutoPtr<AVertexBuffer>& lines) {
    const auto effect = NewEffectInstance<SolidEffectInstance>(context.VirtualDevice(), StockEffectNames::Solid());
    if (effect) effect->Color(NextItemColor());

    // The vertices are already in device coordinates. The inverse view-projection as world matrix
    // cancels the projection when the item is drawn, and a parent transform would spoil that.
    const auto item = Make<RenderItem>(Make<SimpleMesh>(EPrimitiveType::LineList, lines).Get(), effect.Get(),
                                       context.InverseViewProjMatrix());
    item->IgnoreParentTransform(true);
    return item;
}

} // namespace

bool ItemBufferAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    mSegmentBase = 0;
    mSegmentLimit = 0;
    mIsDone = true;

    if (mPass.runStarts && mPass.runEnds && mPass.parts) {
        // The smallest of the three sizes bounds each later index into the images and the part
        // lists. The images may have more texels than there are segments: 3 lists and 4 texels
        // give a limit of 3.
        mSegmentLimit =
            std::min({static_cast<int>(mPass.parts->size()), mPass.runStarts->width * mPass.runStarts->height,
                      mPass.runEnds->width * mPass.runEnds->height});
    }
    return false;
}

EAgentControl ItemBufferAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = NodeToVisit(state);
    if (!node || mSegmentLimit == 0) return EAgentControl::Continue;

    ItemBufferAgentContainer& container = ContainerFor(*node);
    ForEachLineItem(state, [&](AutoPtr<IRenderItem>&, SimpleMesh& mesh, const LineConnectivity* connectivity) {
        // The flag starts as true in BeginPass and is only ever cleared here, so one unfinished
        // mesh is enough to ask for another pass.
        if (!ProcessLineSegments(mesh, container.mBuilder, connectivity, *container.mRuns)) mIsDone = false;
    });
    return EAgentControl::Continue;
}

void ItemBufferAgent::EndPass(ADrawContext&, IWorld*) {
    // The borrowed pointers go, so Pass has to be called again before the next walk. mIsDone
    // stays, since the caller reads it after the walk.
    mPass = {};
    mSegmentLimit = 0;
    mVisited.clear();
}

ItemBufferAgentContainer& ItemBufferAgent::ContainerFor(ARenderNode& node) {
    if (!ContainerOf(node))
        node.SetRefCountedAttachment(ItemBufferAgentContainer::InterfaceID(), Make<ItemBufferAgentContainer>());

    ItemBufferAgentContainer& container = *ContainerOf(node);
    // Only the first visit in pass 0 empties the container. Later passes add to it, because one
    // mesh of a node may be complete in pass 0 and another in pass 3. The connectivity is replaced
    // instead of emptied, as RealizeNode may have registered the old one with the node.
    if (mPass.number == 0 && mVisited.insert(&node).second) {
        container.mBuilder.Clear();
        container.mRuns = Make<LineConnectivity>();
    }
    return container;
}

bool ItemBufferAgent::ProcessLineSegments(const SimpleMesh& mesh, VertexBufferBuilder& builder,
                                          const LineConnectivity* source, LineConnectivity& runs) {
    const ItemLines lines(mesh, source);
    const int base = mSegmentBase;
    // Advances by the full count, even past the limit, so that the next mesh keeps its numbers:
    // meshes of 5 and 3 segments take 0 to 4 and 5 to 7.
    mSegmentBase += static_cast<int>(lines.segments.size());

    bool isFinished = true;
    for (int segment = base; segment < std::min(mSegmentBase, mSegmentLimit); ++segment)
        isFinished = TakeInRun(segment) && isFinished;

    // A mesh is held back until it is complete, because joining parts across segments needs the
    // neighbours' ends too. The last pass, number 9, writes whatever has been found by then.
    if (isFinished || mPass.number >= kPassCount - 1) {
        for (const ItemLines::Chain& polyline : lines.polylines)
            WritePolyline({base + polyline.begin, base + polyline.end, polyline.isClosed}, builder,
                          source ? &runs : nullptr);
    }
    return isFinished;
}

bool ItemBufferAgent::TakeInRun(int segment) {
    const vec4f end = Texel(*mPass.runEnds, segment);
    // The flags travel as a whole number in a float: 19 is 0x13, an unfinished segment with a run
    // that begins at the segment's start.
    IBVisiblePart run{static_cast<RunFlags>(static_cast<int>(end.z)), Texel(*mPass.runStarts, segment).XY(), end.XY()};

    const bool isFinished = !HasAny(run.flags, RunFlags::Unfinished);
    if (!HasAny(run.flags, RunFlags::HasRun)) return isFinished;

    // An unfinished run is pulled back by the overshoot, but by no more than its own length, so
    // that its end can't pass its start. With a step of 0.004, a run of length 0.003 shrinks to
    // its start point.
    const vec2f span = run.end - run.start;
    if (isFinished)
        run.flags |= RunFlags::AtSegmentEnd;
    else
        run.end -= Normalized(span) * std::min(mPass.step, Length(span));

    AddPart((*mPass.parts)[segment], run);
    return isFinished;
}

void ItemBufferAgent::WritePolyline(const ItemLines::Chain& polyline, VertexBufferBuilder& builder,
                                    LineConnectivity* runs) {
    int runStart = builder.VertexCount();
    // Closes the run of vertices written since the last call. The range is inclusive, and an empty
    // one is not recorded. Runs are recorded as open even when the source polyline is closed.
    const auto endRun = [&] {
        if (runs && builder.VertexCount() > runStart) runs->AddPolyline(runStart, builder.VertexCount() - 1, false);
        runStart = builder.VertexCount();
    };
    const auto depthOf = [&](bool endsPolyline) {
        return runs && !polyline.isClosed && endsPolyline ? kOpenEndDepth : kRunDepth;
    };

    // The segment whose start the lines written so far reach.
    std::optional<int> reached;
    for (int segment = polyline.begin; segment < std::min(polyline.end, mSegmentLimit); ++segment) {
        // Taking the list out leaves an empty one behind, so a mesh that is handled again in a
        // later pass does not write the same parts twice.
        for (const IBVisiblePart& part : std::exchange((*mPass.parts)[segment], {})) {
            const bool isAtStart = HasAny(part.flags, RunFlags::AtSegmentStart);
            const bool isAtEnd = HasAny(part.flags, RunFlags::AtSegmentEnd);
            // A part goes on with the current run only if it begins at its segment's start and the
            // part before it reached that point. When segment 4 is visible to its end, `reached`
            // is 5, and a part at the start of segment 5 joins on. Three wholly visible segments
            // thus make one polyline of vertices 0 to 5, with the joints stored twice.
            if (!isAtStart || reached != segment) endRun();

            AddLineSegment(builder, {part.start, depthOf(isAtStart && segment == polyline.begin)},
                           {part.end, depthOf(isAtEnd && segment == polyline.end - 1)});
            reached = isAtEnd ? std::optional(segment + 1) : std::nullopt;
        }
    }
    endRun();
}

void ItemBufferAgent::AddLineSegment(VertexBufferBuilder& builder, const vec3f& start, const vec3f& end) {
    builder.AddPosition(start);
    builder.AddPosition(end);
}

void ItemBufferAgent::AddPolyStartMark(VertexBufferBuilder& builder, const vec3f& point) {
    AddMark(builder, point, kMarkSize);
}

void ItemBufferAgent::AddPolyEndMark(VertexBufferBuilder& builder, const vec3f& point) {
    AddMark(builder, point, -kMarkSize);
}

void ItemBufferSwapAgent::EndPass(ADrawContext& context, IWorld* world) {
    mVisited.clear();
    SwapAgent::EndPass(context, world);
}

void ItemBufferSwapAgent::RealizeNode(ARenderNode& node, ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ItemBufferAgentContainer* container = ContainerOf(node);
    // A node met again is left before the guard below exists, so its container is handled once per
    // walk.
    if (!container || !mVisited.insert(&node).second) return;
    const ScopeGuard empty([container] { container->mBuilder.Clear(); });

    auto* connectivities =
        node.GetAttachment<LineConnectivityContainer>(LineConnectivityContainer::LineConnectivityContainerID());
    AttributeLODList* cache = node.AttributeList();
    if (!connectivities || !cache) return;

    // The previous result is withdrawn before the vertex count is looked at, so a node whose lines
    // are now all hidden doesn't keep showing old ones. mItem is kept between runs for this, as
    // the connectivity is removed by its item.
    cache->InvalidateInputData(ItemBufferID(), nullptr);
    if (const auto replaced = std::exchange(container->mItem, nullptr))
        connectivities->RemoveConnectivity(replaced.Get());
    if (container->mBuilder.VertexCount() == 0) return;

    context.Locale(state.mpLocale);
    container->mRuns->mVertexBuffer = container->mBuilder.ToVertexBuffer();
    container->mItem = MakeScreenItem(context, container->mRuns->mVertexBuffer);
    container->mRuns->mpRenderItem = container->mItem.Get();

    connectivities->AddConnectivity(container->mRuns);
    cache->AddCache(ItemBufferID(), AttributeLODList::UnstylizedID(), container->mItem.Get(),
                    node.HasLODs() ? state.mActiveLOD : kFinestLOD);
}

} // namespace QEL::Graphics
