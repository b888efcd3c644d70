#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/symbols/LineBuffer.h>
#include <qel/platform/symbols/SE_LineStroke.h>

#include <memory>

namespace QEL::Symbols {

/// All that symbols have drawn with one stroke.
struct StrokedLines {
    std::unique_ptr<LineBuffer> lines;
    SE_LineStroke stroke;
};

/// The settings of one stylization, and what it has produced, which the caller may move out afterwards.
struct StylizationParameter {
    static constexpr std::uint32_t kUnlimited = 0xFFFFFFFF;

    /// Into how many chords a quarter circle is cut, roughly; from 1 to 16.
    int refineLevel = 1;
    /// The lines are in pixels, with y downward and z a depth. Symbols and text are then mirrored to stand upright.
    bool screenSpace = false;
    /// Every contour that is produced names the source of the line on which it starts, and each of its segments that
    /// of the line it runs along.
    bool keepsSources = false;
    /// That source, set by the styles as they go.
    SourceIndices source;
    /// Once more points than this have been produced, nothing is added.
    std::uint32_t budget = kUnlimited;

    /// One for each distinct stroke, in the order of first use.
    std::vector<StrokedLines> results;
    /// The text nodes that the renderer has made.
    std::vector<AutoPtr<ARefCounted>> nodes;

    /// The buffer that collects for `stroke`, made at first use.
    LineBuffer& LinesFor(const SE_LineStroke& stroke);
    bool IsOverBudget() const;
};

} // namespace QEL::Symbols
