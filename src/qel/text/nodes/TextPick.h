#pragma once

#include <qel/nodes/picking/NodePick.h>
#include <qel/platform/objects/math/Box2.h>

namespace QEL::Text {

/// Tests the rectangle of a text against the selection region. Any contact is a hit, whatever the mode.
class TextPick : public Graphics::NodePick {
public:
    using NodePick::NodePick;

    Graphics::ESelectResult Test(const _Box2& extent) const;
};

} // namespace QEL::Text
