#pragma once

#include <qel/text/generators/IRenderableGenerator.h>
#include <qel/text/metrics/TextMetrics.h>
#include <qel/text/styles/ParagraphStyle.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <span>

namespace QEL::Objects {
template <class T>
class ListOfCurves;
}

namespace QEL::Text {

class CommonFullText;

/// A node that shows text in its plane z = 0, from the origin to the right and downwards. Its string is markup (see
/// docs/markup.md). It parses, lays out and makes render items when they are first needed, under the text system's
/// lock; a frame then only chooses among the items by the size of the text on screen.
///
/// Setters act at once: a text node has no change packet of its own. In a world that has been drawn, follow the setters
/// that may move the node's box (the text, its styles, alignment, columns, escapement, envelope and render flags) with
/// the node's plain packet, `NewChangePacket` with `ChangeFlags::Geometry`, handed to the world's manager: at the sync
/// the world files every copy of the node anew by its present box. Without it the world culls and picks the node by the
/// box it had when it was filed. Until the text system is started, and for malformed markup, the node draws nothing and
/// has an empty extent.
class ATextNode : public Identified<ATextNode, Graphics::ARenderNode, "ATextNode"> {
public:
    ~ATextNode() override;

    // Content.

    const TextString& TextData();
    /// Null is the empty text. A text that cannot be copied reports "out of memory" and leaves the node with none.
    void TextData(const wchar_t* text);
    void TextData(const wchar_t* text, unsigned count);

    const TextStyle& DefaultTextStyle();
    /// A style that cannot be kept reports "out of memory" and leaves the text's style as it was.
    void DefaultTextStyle(const TextStyle& style);
    /// Reaches the paragraphs when the text is next parsed, and only if it has a paragraph break.
    const ParagraphStyle& DefaultParagraphStyle();
    void DefaultParagraphStyle(const ParagraphStyle& style);
    AlignmentType GlobalAlignment();
    void GlobalAlignment(AlignmentType alignment);
    ETextRenderFlags RenderFlags() const { return mRenderFlags; }
    void RenderFlags(ETextRenderFlags flags);

    // Columns. A node has one, made at its first parse, unless it is given some. The block style, the escapement and
    // the envelope reach a column only when that is made.

    /// As `CommonFullText::SetColumn`. False, with "out of memory" reported, when the columns cannot be made: the text
    /// then keeps none of them.
    bool SetColumn(unsigned count, float* widths, float* heights, const float* gaps, const bool* advanceConstraints,
                   const bool* flowConstraints, const BlockStyle* const* styles);
    const BlockStyle& DefaultBlockStyle();
    void DefaultBlockStyle(const BlockStyle& style);
    /// In degrees.
    float GlobalEscapement();
    void GlobalEscapement(float degrees);
    /// Lines wrap at its width, if it has a height too.
    vec2f Envelop();
    void Envelop(const vec2f& size);

    // What the markup's colours 256, 0 and 7 mean: 0xFFRRGGBB, or the index of another colour. A change shows only
    // after `InvalidRealization`.

    std::int64_t GetLayerColor();
    void SetLayerColor(std::int64_t color);
    std::int64_t GetBlockColor();
    void SetBlockColor(std::int64_t color);
    std::int64_t GetForeGroundColor();
    void SetForeGroundColor(std::int64_t color);

    // The full text, which also holds the world matrix.

    /// Null until something needs it.
    const CommonFullText* InternalRepresentation() const { return mText.get(); }
    void InternalRepresentation(std::unique_ptr<CommonFullText> text);
    std::unique_ptr<CommonFullText> CopyInternalRepresentation() const;
    /// Starts over with an empty one.
    void GenerateInternalRepresentation();

    /// Makes the next reader of the text call `FetchData`.
    void DataNotReady();
    void DataReady();
    /// Leaves the text unparsed and ready.
    void FetchData();

    // Invalidation: the next realization parses again, lays out again, or only makes new render items.

    virtual void InvalidData();
    virtual void InvalidStructure();
    virtual void InvalidRealization();

    // Results.

    /// Of the ink, in the node's coordinates. Lays the text out if need be.
    virtual _Box2 Extent();
    /// Stands for the extent until the text is invalidated or laid out.
    virtual void Extent(const _Box2& extent);
    /// Lays the text out if need be. Valid for as long as the node keeps its full text.
    virtual TextMetrics GetTextNodeMetrics();
    /// Null unless the node is realized.
    virtual AutoPtr<ListOfCurves<float>> OutlineCurves();

    virtual bool TextRealization(Devices::ADrawContext& context);
    /// False unless the text is laid out.
    virtual bool UpdateOnlyBackground(Devices::ADrawContext& context);

    using ARenderNode::WorldBox;
    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override;
    void WorldMatrix(SharedMatrix* matrix, bool foldOrigin = true) override;
    void WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) override;
    /// The extent joined with the backgrounds' boxes, placed, and at least as tall as the tallest line: the walk judges
    /// a text's size on screen by it.
    SBox3 WorldBox() override;

    void RealizeNode(Devices::ADrawContext& context, Graphics::TraversalState& state, IteratorPtr& extra) override;
    /// Picks whole nodes only, by the rectangle of the extent joined with that of the backgrounds, and from behind only
    /// where the draw shows the text from there: when it is `DoubleSided`, turned to the viewer by a billboard, or
    /// drawn with lines (strokes, underlines).
    Graphics::ESelectResult SelectTest(Devices::ADrawContext& context, const Devices::SelectionContext& selection,
                                       Graphics::TraversalState& state, Devices::IIntersectionList* hits) override;

protected:
    ATextNode();

    /// What a kind of node does to the runs that a realization made, before the node shows as realized: once it does,
    /// a draw or a pick on another thread reads them.
    virtual void FinishRuns() {}

    /// The extent joined with the rectangle of the boxes drawn behind runs that have a background colour: what the
    /// world box places and the pick tests.
    _Box2 ExtentWithBackgrounds();
    /// Whether the draw shows the text seen from behind. Realizes the text if need be.
    bool ShowsItsBack(Devices::ADrawContext& context, const Graphics::TraversalState& state);
    /// Realizes the text unless it is realized, judged under the text system's lock: a draw or a pick on another thread
    /// may have realized it since the caller looked, and is reading its runs.
    bool EnsureRealized(Devices::ADrawContext& context);

    // The steps of a realization.

    virtual bool Parse(CommonFullText& text);
    virtual bool LayOut(CommonFullText& text);
    virtual void PlaceRuns(CommonFullText& text);

    /// Made if there is none.
    CommonFullText& FullText();
    /// The same, with its data fetched.
    CommonFullText& ReadyText();
    bool EnsureParsed();
    const std::vector<LodRenderableTextRun>& RenderRuns() const { return mRenderRuns; }

private:
    bool EnsureLaidOut();
    void InvalidParse();
    float PixelsPerUnit(const Devices::ADrawContext& context) const;
    void Publish(Devices::IRenderItem& item);

    std::unique_ptr<CommonFullText> mText;
    std::vector<LodRenderableTextRun> mRenderRuns;
    AutoPtr<Devices::IRenderItem> mBackground;
    const AutoPtr<TextNodeAttribute> mAttribute;
    SBox3 mWorldBox;
    ETextRenderFlags mRenderFlags = ETextRenderFlags::None;
};

} // namespace QEL::Text
