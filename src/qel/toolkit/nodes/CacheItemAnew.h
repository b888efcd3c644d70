#pragma once

namespace QEL::Graphics {

class GeometryNode;

/// Leaves the node's render item as the only base data in its cache, and so drops whatever style graphs have made of
/// it. For whoever has changed the item. Defined with `GeometryNode`.
void CacheItemAnew(GeometryNode& node);

} // namespace QEL::Graphics
