#pragma once

#include <qel/text/nodes/ATextNode.h>

namespace QEL::Text {

/// Markup that can be highlighted.
class SimpleTextNode : public Identified<SimpleTextNode, ATextNode, "SimpleTextNode"> {
public:
    SimpleTextNode() = default;

    bool Highlighted() const { return mHighlighted; }
    /// Inverts the colours of the characters and their lines, but not those of backgrounds.
    virtual void Highlight(bool on);

protected:
    void FinishRuns() override;

private:
    void InvertColors() const;

    bool mHighlighted = false;
};

/// One line that shows its string as it stands: no markup, no breaks, no other faces for missing characters.
class PlainTextNode : public Identified<PlainTextNode, ATextNode, "PlainTextNode"> {
public:
    PlainTextNode() = default;

    /// An offset along the line for each character of the present string, used with the render flag
    /// `SuppliedPositions` until the text is parsed again. False for too few, and while the text system is stopped.
    virtual bool SetGlyphPositions(std::span<const float> offsets);

protected:
    bool Parse(CommonFullText& text) override;
    bool LayOut(CommonFullText& text) override;
    void PlaceRuns(CommonFullText& text) override;

private:
    bool IsAtBaseline() const { return Objects::HasAny(RenderFlags(), ETextRenderFlags::OriginAtBaseline); }
};

} // namespace QEL::Text
