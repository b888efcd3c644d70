#pragma once

#include <qel/stylization/renderers/GeometryRenderer.h>

namespace QEL::Graphics {

/// Has the renderer draw every contour of two or more points: a body for each segment, or a dot if it has no length, a
/// join between segments, and caps unless the contour is closed.
///
/// `mappings`, unless null, gets a record for each segment if segments name their sources, else for each contour.
void WidenLines(const GeometryRenderer& renderer, const LinePen& pen, const Symbols::LineBuffer& lines,
                LineMappings* mappings);

} // namespace QEL::Graphics
