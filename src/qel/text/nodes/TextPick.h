#pragma once

#include <qel/nodes/picking/NodePick.h>
#include <qel/platform/objects/math/Box2.h>

namespace QEL::Text {

/// Tests the rectangle of a text against the selection region. Any contact is a hit, whatever the mode.
class TextPick : public Graphics::NodePick {
public:
    using NodePick::NodePick;

    Graphics::ESelectResult Test(const _Box2& extent) const;

    /// Whether the eye lies on the side of the text's plane from which it reads as written, where its single-sided
    /// glyphs face the eye; also when the eye lies in the plane. A view that mirrors turns the faces with the text.
    bool FacesTheEye() const;
};

} // namespace QEL::Text
