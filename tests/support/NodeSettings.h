#pragma once

#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/toolkit/nodes/NodeFlags.h>
#include <support/ValueText.h>

#include <initializer_list>
#include <string>

namespace QEL::Testing {

/// The flags of a node that are the host's to set, and that a save keeps; the others are the library's own marks.
inline constexpr Graphics::NodeFlags kHostFlags[] = {
    Graphics::NodeFlags::Hidden,           Graphics::NodeFlags::NotSelectable,
    Graphics::NodeFlags::HostMark,         Graphics::NodeFlags::NoConsolidation,
    Graphics::NodeFlags::HostKeepsOutside, Graphics::NodeFlags::Excluded,
    Graphics::NodeFlags::NotCulled,        Graphics::NodeFlags::ReceivesNoShadows,
    Graphics::NodeFlags::CastsNoShadow,    Graphics::NodeFlags::InstancingCandidate};

/// Those flags as one mask.
inline constexpr Graphics::NodeFlags kHostFlagMask = [] {
    Graphics::NodeFlags mask = Graphics::NodeFlags::None;
    for (const Graphics::NodeFlags flag : kHostFlags)
        mask |= flag;
    return mask;
}();

/// A billboard whose eight values each differ from a new billboard's.
inline Objects::AutoPtr<Graphics::Billboard> BillboardOfEveryValue() {
    const auto billboard = Objects::Make<Graphics::Billboard>();
    billboard->Alignment = Graphics::Billboard::EAlignment(1);
    billboard->KeepNodeScale = true;
    billboard->AnchorPosition = {1, 2, 3};
    billboard->RotationAxis = {0, 0, 1};
    billboard->FixedScaleFactors = {3, 4};
    billboard->FixedPositionFlag = true;
    billboard->ScreenPosition = {10, 20, 0.5f};
    billboard->LeftHanded = false;
    return billboard;
}

/// Those eight values, to compare.
inline std::string DescribeBillboard(const Graphics::Billboard& billboard) {
    return ValueText() << billboard.Alignment << billboard.KeepNodeScale << billboard.AnchorPosition
                       << billboard.RotationAxis << billboard.FixedScaleFactors << billboard.FixedPositionFlag
                       << billboard.ScreenPosition << billboard.LeftHanded;
}

/// Two clipping planes, the first at `distance` from the origin, and the one at index `off` switched off.
template <class T>
Objects::AutoPtr<Objects::XPlaneSet<T>> TwoPlanes(T distance, int off) {
    const auto planes = Objects::Make<Objects::XPlaneSet<T>>(std::initializer_list<Objects::Plane<T>>{
        Objects::Plane<T>(0, T(0.6), T(0.8), distance), Objects::Plane<T>(1, 0, 0, -3)});
    planes->Enable(off, false);
    return planes;
}

/// Each plane's coefficients and whether it is on, to compare.
template <class T>
std::string DescribePlanes(const Objects::XPlaneSet<T>& planes) {
    ValueText text;
    for (int i = 0; i < planes.Count(); ++i)
        text << planes[i].Coefficients() << planes.IsEnabled(i);
    return text;
}

} // namespace QEL::Testing
