/*
 * Finds a link's group by casting its node on each call.
 */
#include <qel/toolkit/traversal/Occurrence.h>

#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Graphics {

BaseGroupNode* Occurrence::Group() const {
    return InterfaceCast<BaseGroupNode>(mpNode.Get());
}

} // namespace QEL::Graphics
