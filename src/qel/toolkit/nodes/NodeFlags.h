#pragma once

#include <qel/platform/objects/support/Flags.h>

#include <cstdint>

namespace QEL::Graphics {

/// The flag word of a render node.
enum class NodeFlags : std::uint64_t {
    None = 0,

    Hidden = 0x1,
    NotSelectable = 0x2,
    /// Means whatever the host wants; the library never reads it.
    HostMark = 0x4,
    /// Filed whole, never merged item by item: symbols, text, and groups whose content is consolidated already.
    NoConsolidation = 0x8,
    /// A merged buffer draws it, so the node itself is not drawn.
    DrawnByConsolidation = 0x10,
    /// Made by the library for its own use; never saved.
    MadeByConsolidation = 0x20,
    /// The node is being added, removed or changed right now.
    Changing = 0x40,
    /// A group with a box around its children, a `GroupNode`: culled by its box grown by the reach of the strokes below
    /// it, as a node with a style graph is by its own.
    BoxedGroup = 0x80,
    WorldBoxValid = 0x100,
    /// The host's way to keep a node out of spatial trees.
    HostKeepsOutside = 0x200,
    /// Planes, rays and infinite lines.
    Unbounded = 0x400,
    /// Draws beyond its box by a reach of its own in pixels, `ARenderNode::ReachInPixels` (a symbol's quad): culled by
    /// its box grown so, as a node with a style graph is by its stroke's reach.
    ReachesOutOfBox = 0x800,
    GeometryRealized = 0x1000,
    EffectRealized = 0x2000,
    /// Set by the host: neither drawn nor picked, and nor are its children.
    Excluded = 0x4000,
    /// Has no box worth testing against a view or a region.
    NotCulled = 0x8000,
    HasBillboard = 0x10000,
    HasPriority = 0x20000,
    HasGraphicScheme = 0x40000,
    ReceivesNoShadows = 0x80000,
    CastsNoShadow = 0x100000,
    /// On a group: something below it is changing, and its owners have been told.
    AboutToChange = 0x200000,
    /// On an image node: the host wants it drawn by the image instance agent.
    ///
    /// Shares its bit with `AboutToChange`. The change machinery sets and clears that bit on groups only, so on an
    /// image node the bit is the host's; a reader that tests `AboutToChange` on a node that may be an image asks
    /// `IsGroupAboutToChange`.
    InstancedImage = AboutToChange,
    /// Made by instancing.
    Instancing = 0x400000,
    /// Set by the host on the nodes that it wants instanced.
    InstancingCandidate = 0x800000,
    /// Keeps one realization for each level of detail.
    HasLODs = 0x1000000,
    HasClippingPlanes = 0x2000000,
    HasStyleGraph = 0x4000000,

    /// With any of these a world keeps the node in a plain list beside its spatial tree.
    OutsideTrees = HostKeepsOutside | Unbounded | NotCulled | HasBillboard,
    Realized = GeometryRealized | EffectRealized,
    /// Any of these makes the draw filter reject the node.
    NotDrawn = Hidden | DrawnByConsolidation | Excluded,
};
QEL_FLAGS(NodeFlags);

} // namespace QEL::Graphics
