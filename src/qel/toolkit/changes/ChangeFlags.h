#pragma once

#include <qel/platform/objects/support/Flags.h>

#include <cstdint>

namespace QEL::Graphics {

/// What a change packet carries.
enum class ChangeFlags : std::uint32_t {
    None = 0,

    Geometry = 0x1,
    Matrix = 0x2,
    Effect = 0x4,
    /// With `Add`: place the node next to the packet's reference node.
    NextToReference = 0x8,
    Hide = 0x10,
    Show = 0x20,
    MakeSelectable = 0x40,
    MakeUnselectable = 0x80,
    SetHostMark = 0x100,
    ClearHostMark = 0x200,
    StyleGraph = 0x800,
    ClippingPlanes = 0x1000,
    Add = 0x4000,
    Remove = 0x8000,
    /// With `NextToReference`: which side. Its meaning belongs to the manager that orders its nodes.
    ReferenceSide = 0x20000,
    GraphicScheme = 0x40000,
    /// Of two shadow requests that meet in one packet, "on" wins.
    CastShadowOn = 0x80000,
    CastShadowOff = 0x100000,
    ReceiveShadowsOn = 0x200000,
    ReceiveShadowsOff = 0x400000,
    Billboard = 0x4000000,

    // The host's bits change nothing in the node, but the masks below make worlds react to them.
    HostAppearance1 = 0x400,
    HostAppearance2 = 0x2000,
    HostShape = 0x800000,
    /// Like `HostShape`, except that instances stay as they are.
    HostShapeKeepingInstances = 0x8000000,
    HostSilent1 = 0x1000000,
    HostSilent2 = 0x2000000,
    /// A pair like `Hide` and `Show`: the later request replaces the earlier.
    HostSwitchOn = 0x10000,
    HostSwitchOff = 0x80000000,

    // Three bits belong to the packet's class. Groups read them so...
    ChildrenToAdd = 0x10000000,
    ChildrenToRemove = 0x20000000,
    // ...and the packets of primitive nodes so.
    Model = 0x10000000,
    ModelEffect = 0x20000000,
    ModelStyle = 0x40000000,

    Children = ChildrenToAdd | ChildrenToRemove,
    Shape = Geometry | Matrix | HostShape | Billboard | Children,

    AffectingWorldBox = Shape | HostShapeKeepingInstances | Add | Remove,
    AffectingInstancing = Shape | Effect | Hide | Show | HostAppearance1 | HostAppearance2 | StyleGraph |
                          ClippingPlanes | GraphicScheme | CastShadowOn | CastShadowOff | ReceiveShadowsOn |
                          ReceiveShadowsOff,
    AffectingConsolidation = AffectingInstancing | HostShapeKeepingInstances,
};
QEL_FLAGS(ChangeFlags);

} // namespace QEL::Graphics
