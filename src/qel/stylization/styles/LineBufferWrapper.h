#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/symbols/LineBuffer.h>
#include <qel/stylization/styles/LineStroke.h>

namespace QEL::Graphics {

/// Lines on their way from one style fragment to the next, with all that is needed to draw them. Each may be null.
class LineBufferWrapper : public Identified<LineBufferWrapper, ARefCounted, "QEL.Graphics.LineBufferWrapper"> {
public:
    void SetLineBuffer(std::unique_ptr<Symbols::LineBuffer> lines) { mLines = std::move(lines); }

    /// A wrapper of other lines, which are drawn like these.
    AutoPtr<LineBufferWrapper> With(std::unique_ptr<Symbols::LineBuffer> lines) const {
        const auto other = Make<LineBufferWrapper>();
        other->mLines = std::move(lines);
        other->mStroke = mStroke;
        other->mEffect = mEffect;
        other->mMatrix = mMatrix;
        other->mSourceItem = mSourceItem;
        return other;
    }

    std::unique_ptr<Symbols::LineBuffer> mLines;
    AutoPtr<LineStroke> mStroke;
    AutoPtr<Devices::EffectInstance> mEffect;
    AutoPtr<SharedMatrix> mMatrix;
    /// The item that the lines came from, of which the results are copies.
    AutoPtr<Devices::IRenderItem> mSourceItem;
};

} // namespace QEL::Graphics
