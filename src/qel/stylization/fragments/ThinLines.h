#pragma once

#include <qel/platform/symbols/LineBuffer.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

using GeomList = std::vector<AutoPtr<IRenderGeom>>;

/// What draws the lines one pixel wide: a line list of their segments, and a point list of their dots and of the start
/// of every segment; each only if it is not empty. Where the lines name their sources, both get a "LineIndexMapping".
GeomList LineBufferToRenderGeoms(const ADrawContext& context, const Symbols::LineBuffer& lines, bool screenSpace);

} // namespace QEL::Graphics
