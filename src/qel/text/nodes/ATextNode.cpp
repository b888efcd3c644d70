/*
 * Holds one formatted text and brings it to the screen in stages: parse, layout, generation of
 * render items, and their entry in the attribute list. Setters store their value in a model made
 * on first use and mark stages as out of date; the `Ensure` methods later redo what is missing.
 * Work on the text runs under the text system's mutex, which nested calls lock again, so it has to
 * be a recursive one. Steps that may run out of memory report that as a failure and clear what
 * they left half done.
 */
#include <qel/text/nodes/ATextNode.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/TextSystem.h>
#include <qel/text/generators/GlyphGenerators.h>
#include <qel/text/generators/RenderableGeneratorFacade.h>
#include <qel/text/generators/TextEffectInstance.h>
#include <qel/text/layout/LayoutManager.h>
#include <qel/text/markup/QELMarkupParser.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/mtext/DciColorTable.h>
#include <qel/text/mtext/MText.h>
#include <qel/text/nodes/TextPick.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace QEL::Text {

using namespace Graphics;
using RichText::ZOKA::DciColorTable;

namespace {

// Just the low 32 bits count. With a top byte of FF they are a colour and are stored as they
// stand; below the table's size they are an index, so 1 copies what entry 1 holds now. Other
// values leave the entry unchanged.
void SetTableColor(int entry, std::int64_t color) {
    constexpr std::uint32_t kTopByte = 0xFF000000;
    const auto bits = std::uint32_t(color);
    if ((bits & kTopByte) == kTopByte)
        DciColorTable::Entry(entry, bits);
    else if (bits < DciColorTable::kSize)
        DciColorTable::Entry(entry, DciColorTable::Entry(int(bits)));
}

/// Runs a step that allocates as much as the text asks, and reports running out of memory as its failure, so that no
/// host sees an exception. `release` first gives back what the step left half built.
template <class Step, class Release>
bool WithinMemory(std::wstring_view message, const Step& step, const Release& release) {
    // Exceptions of other types pass through. A step that returns false by itself gets neither
    // `release` nor a report, so its caller has to clean up.
    try {
        return step();
    } catch (const std::bad_alloc&) {
        release();
    }
    ReportOutOfMemory(message);
    return false;
}

/// The tallest of the text's lines, from ascent to descent; 0 for a text with no lines.
float TallestLine(const CommonFullText& text) {
    float tallest = 0;
    for (unsigned i = 0; i < text.TextLineCount(); ++i) {
        const TextLine& line = *text.GetLine(i);
        // Descents below the baseline are negative: an ascent of 0.8 and a descent of -0.2 make a
        // height of 1.
        tallest = std::max(tallest, line.mLineAscent - line.mLineDescent);
    }
    // An infinite height counts as 0, which makes `AtLeastAsTall` leave the box alone.
    return std::isfinite(tallest) ? tallest : 0;
}

/// Grows a box that holds something to at least `least` tall, about its middle.
_Box2 AtLeastAsTall(_Box2 box, float least) {
    // A box 2 tall that should be 10 grows by 4 at the top and 4 at the bottom. The negated test
    // below also turns away a growth that is not a number.
    const float grow = (least - box.Height()) / 2;
    if (box.IsEmpty() || !(grow > 0)) return box;
    box.mMin.y -= grow;
    box.mMax.y += grow;
    return box;
}

/// The first form whose limit is not below the text's height on screen, or else the last.
const RenderableTextRun& FormFor(const LodRenderableTextRun& forms, float pixelsPerUnit) {
    // `forms` must not be empty; `RealizeNode` skips those that are. With limits of 16 and 64, a
    // height of 40.7 pixels is cut to 40 and takes the second form. The search stops one short of
    // the end, so a height above both limits also yields the last form.
    const float height = std::trunc(forms.front().textHeight * pixelsPerUnit);
    return *std::find_if(forms.begin(), forms.end() - 1,
                         [&](const RenderableTextRun& form) { return float(form.levelLimit) >= height; });
}

} // namespace

ATextNode::ATextNode() : mAttribute(Make<TextNodeAttribute>(this)) {
    CreateAttributeCache();
    SetFlags(NodeFlags::NoConsolidation);
}

ATextNode::~ATextNode() = default;

// Callers need not test for null: a text that was never set, or was replaced by null, is made
// here.
CommonFullText& ATextNode::FullText() {
    if (!mText) {
        const std::lock_guard lock(TextSystem::Mutex());
        mText = std::make_unique<CommonFullText>();
    }
    return *mText;
}

// For reading: deferred data is fetched first. A setter such as `TextData` goes through `FullText`
// instead, so that writing a value does not cause a fetch.
CommonFullText& ATextNode::ReadyText() {
    if (FullText().mConsistency == FullTextConsistency::NotReady) FetchData();
    return *mText;
}

const TextString& ATextNode::TextData() {
    return ReadyText().String();
}

void ATextNode::TextData(const wchar_t* text) {
    TextData(text, text ? unsigned(std::wstring_view(text).size()) : 0);
}

void ATextNode::TextData(const wchar_t* text, unsigned count) {
    // A text too large to copy leaves the node without one rather than with the one it replaces.
    WithinMemory(
        L"Error in ATextNode::TextData: out of memory.",
        [&] {
            // A null pointer gives an empty string, whatever the count.
            FullText().String(text ? TextString(text, count) : TextString());
            return true;
        },
        [&] {
            if (mText) mText->String(TextString());
        });
    InvalidRealization();
}

const TextStyle& ATextNode::DefaultTextStyle() {
    return StyleOf(ReadyText().mStyleKey);
}

void ATextNode::DefaultTextStyle(const TextStyle& style) {
    // A style that the style cache has no room for leaves the text with the one it had.
    WithinMemory(
        L"Error in ATextNode::DefaultTextStyle: out of memory.",
        [&] {
            // The text keeps a key rather than the style itself; `StyleOf` turns it back into the
            // style.
            FullText().mStyleKey = KeyOf(style);
            return true;
        },
        [] {});
    InvalidData();
}

const ParagraphStyle& ATextNode::DefaultParagraphStyle() {
    return ReadyText().mDefaultParagraphStyle;
}

void ATextNode::DefaultParagraphStyle(const ParagraphStyle& style) {
    FullText().mDefaultParagraphStyle = style;
    InvalidStructure();
}

AlignmentType ATextNode::GlobalAlignment() {
    return ReadyText().mGlobalAlignment;
}

void ATextNode::GlobalAlignment(AlignmentType alignment) {
    FullText().mGlobalAlignment = alignment;
    InvalidStructure();
}

void ATextNode::RenderFlags(ETextRenderFlags flags) {
    // The exclusive or leaves the flags that differ between old and new. `FixedSize` is also kept
    // in the model and undoes the parse, while other flags undo no more than the layout. If
    // nothing differs, the finished work stays.
    const ETextRenderFlags changed = std::exchange(mRenderFlags, flags) ^ flags;
    if (Objects::HasAny(changed, ETextRenderFlags::FixedSize)) {
        FullText().IsFixedSize(Objects::HasAny(flags, ETextRenderFlags::FixedSize));
        InvalidData();
    } else if (changed != ETextRenderFlags::None) {
        InvalidStructure();
    }
}

bool ATextNode::SetColumn(unsigned count, float* widths, float* heights, const float* gaps,
                          const bool* advanceConstraints, const bool* flowConstraints,
                          const BlockStyle* const* styles) {
    // Columns half made are dropped: the text is then laid out in the one column that it has without any.
    const bool isSet = WithinMemory(
        L"Error in ATextNode::SetColumn: out of memory.",
        [&] {
            FullText().SetColumn(count, widths, heights, gaps, advanceConstraints, flowConstraints, styles);
            return true;
        },
        [&] {
            if (mText) mText->SetColumn(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    // Runs after a failure too, since dropping the columns is also a change.
    InvalidRealization();
    return isSet;
}

const BlockStyle& ATextNode::DefaultBlockStyle() {
    return ReadyText().mDefaultBlockStyle;
}

void ATextNode::DefaultBlockStyle(const BlockStyle& style) {
    FullText().mDefaultBlockStyle = style;
    InvalidStructure();
}

float ATextNode::GlobalEscapement() {
    return ReadyText().mGlobalEscapement;
}

void ATextNode::GlobalEscapement(float degrees) {
    FullText().mGlobalEscapement = degrees;
    InvalidStructure();
}

vec2f ATextNode::Envelop() {
    return ReadyText().mSize;
}

void ATextNode::Envelop(const vec2f& size) {
    FullText().mSize = size;
    InvalidStructure();
}

std::int64_t ATextNode::GetLayerColor() {
    return ReadyText().mLayerColor;
}

void ATextNode::SetLayerColor(std::int64_t color) {
    FullText().mLayerColor = color;
    // `Parse` copies this colour into the colour table, so a new value takes effect with a new
    // parse; redoing the layout would not be enough.
    InvalidParse();
}

std::int64_t ATextNode::GetBlockColor() {
    return ReadyText().mBlockColor;
}

void ATextNode::SetBlockColor(std::int64_t color) {
    FullText().mBlockColor = color;
    InvalidParse();
}

std::int64_t ATextNode::GetForeGroundColor() {
    return ReadyText().mForegroundColor;
}

void ATextNode::SetForeGroundColor(std::int64_t color) {
    FullText().mForegroundColor = color;
    InvalidParse();
}

// Takes ownership and drops the previous text. Null is allowed: the next `FullText` then makes an
// empty one.
void ATextNode::InternalRepresentation(std::unique_ptr<CommonFullText> text) {
    mText = std::move(text);
    InvalidRealization();
}

std::unique_ptr<CommonFullText> ATextNode::CopyInternalRepresentation() const {
    std::unique_ptr<CommonFullText> copy;
    WithinMemory(
        L"Error in ATextNode::CopyInternalRepresentation: out of memory.",
        [&] {
            // The result is null both for a node without a text and after running out of memory;
            // only the latter is reported.
            if (mText) copy = mText->clone();
            return true;
        },
        [&] { copy.reset(); });
    return copy;
}

void ATextNode::GenerateInternalRepresentation() {
    InternalRepresentation(std::make_unique<CommonFullText>());
}

// Fetches nothing itself. The next call that goes through `ReadyText` does.
void ATextNode::DataNotReady() {
    FullText().mConsistency = FullTextConsistency::NotReady;
    ClearFlags(NodeFlags::WorldBoxValid);
}

void ATextNode::DataReady() {
    FullText().mConsistency = FullTextConsistency::Current;
}

// Clears the mark that `DataNotReady` set, so that later reads do not fetch again, and has the
// text parsed anew.
void ATextNode::FetchData() {
    DataReady();
    InvalidParse();
}

void ATextNode::InvalidParse() {
    FullText().InvalidParse();
    ClearFlags(NodeFlags::WorldBoxValid);
}

void ATextNode::InvalidData() {
    InvalidParse();
    InvalidRealization();
}

// Keeps the parse: what changes here is how the parsed runs are arranged, not what they are.
void ATextNode::InvalidStructure() {
    FullText().InvalidLayout();
    InvalidRealization();
}

// Leaves the model's parse and layout alone. The attribute list has entries for the items in
// `mRenderRuns`, so both are emptied together, and without `Realized` the next `RealizeNode`
// generates them again.
void ATextNode::InvalidRealization() {
    mRenderRuns.clear();
    AttributeList()->ClearAll();
    ClearFlags(NodeFlags::Realized | NodeFlags::WorldBoxValid);
}

bool ATextNode::Parse(CommonFullText& text) {
    RichText::ZOKA::IGenerator* const generator = RichText::ZOKA::BigBang().GetGenerator(RichText::ZOKA::kMTextName);
    const auto parser = generator ? generator->CreateParser() : nullptr;
    if (!parser) return false;

    // The parser finds these colours in a table reached through static calls, not in the text, so
    // they are written right before each parse.
    SetTableColor(DciColorTable::kForeground, text.mForegroundColor);
    SetTableColor(DciColorTable::kBlock, text.mBlockColor);
    SetTableColor(DciColorTable::kLayer, text.mLayerColor);
    return QELMarkupParser::ParseInternalRepresentation(text, *parser) == ETextStatus::Success;
}

bool ATextNode::LayOut(CommonFullText& text) {
    return LayoutManager::VisualConformation(text) == ETextStatus::Success;
}

void ATextNode::PlaceRuns(CommonFullText& text) {
    LayoutManager::GenerateAbsolutePositionsForTextRun(text);
}

// Takes no lock itself. `Extent` and `TextRealization`, from which it is reached through
// `EnsureLaidOut`, already hold the mutex.
bool ATextNode::EnsureParsed() {
    if (!TextSystem::Engine()) return false;
    const TextWarningScope warnings;

    CommonFullText& text = ReadyText();
    if (text.TextState() != ETextState::Unparsed) return true;
    // A refused text fails at once rather than being parsed on every call.
    if (text.IsRefused()) return false;
    // `RenderFlags` passes this on only when the flag changes, so a text put in later by
    // `InternalRepresentation` gets it here.
    if (Objects::HasAny(mRenderFlags, ETextRenderFlags::FixedSize)) text.IsFixedSize(true);
    return WithinMemory(
        L"Error in ATextNode::Parse: out of memory.", [&] { return Parse(text); }, [&] { text.InvalidParse(); });
}

bool ATextNode::EnsureLaidOut() {
    const TextWarningScope warnings;
    if (!EnsureParsed()) return false;
    if (mText->TextState() == ETextState::LaidOut) return true;
    if (mText->IsRefused()) return false;

    // Lines that were half set may have been dropped, so the text is parsed again.
    return WithinMemory(
        L"Error in ATextNode::LayOut: out of memory.",
        [&] {
            if (!LayOut(*mText)) return false;
            PlaceRuns(*mText);
            return true;
        },
        [&] { mText->InvalidParse(); });
}

_Box2 ATextNode::Extent() {
    const std::lock_guard lock(TextSystem::Mutex());
    // A known extent spares the layout, so a box returned here does not prove that the text is
    // laid out. `ReadyText` is evaluated first and makes `mText`; if the layout fails, the box is
    // empty.
    return ReadyText().HasExtent() || EnsureLaidOut() ? mText->Extent() : _Box2();
}

void ATextNode::Extent(const _Box2& extent) {
    ReadyText().Extent(extent);
    ClearFlags(NodeFlags::WorldBoxValid);
}

TextMetrics ATextNode::GetTextNodeMetrics() {
    const std::lock_guard lock(TextSystem::Mutex());
    // Called for its effect: it lays the text out unless the extent is known, and makes sure that
    // `mText` exists for the next line.
    Extent();
    return TextMetrics(*mText);
}

AutoPtr<ListOfCurves<float>> ATextNode::OutlineCurves() {
    const std::lock_guard lock(TextSystem::Mutex());
    AutoPtr<ListOfCurves<float>> curves;
    // Does not realize the text by itself: the result is null until that has been done.
    if (!HasAll(NodeFlags::Realized) || !mText) return curves;
    WithinMemory(
        L"Error in ATextNode::OutlineCurves: out of memory.",
        [&] {
            curves = mText->OutlineCurves();
            return true;
        },
        [&] { curves = nullptr; });
    return curves;
}

bool ATextNode::TextRealization(ADrawContext& context) {
    const std::lock_guard lock(TextSystem::Mutex());
    if (!context.VirtualDevice() || !EnsureLaidOut()) return false;
    // `EnsureLaidOut` places the runs just after a new layout; a text that was laid out before
    // skips that step and is placed here.
    PlaceRuns(*mText);

    mRenderRuns.clear();
    const TextWarningScope warnings;
    const bool isGenerated = WithinMemory(
        L"Error in ATextNode::TextRealization: out of memory.",
        [&] {
            RenderableGeneratorFacade generators(context);
            generators.Initialize(mRenderFlags);
            // The background has to succeed as well, or the runs already generated are dropped
            // below.
            return generators.GenerateRenderable(*mText, mRenderRuns) && UpdateOnlyBackground(context);
        },
        [&] { mRenderRuns.clear(); });
    if (!isGenerated) {
        mRenderRuns.clear();
        return false;
    }

    FinishRuns();
    // Set last, so that after a failure the next `RealizeNode` tries again.
    SetFlags(NodeFlags::Realized);
    return true;
}

// Works on an existing layout and does not make one. The old background is replaced only once the
// new one has been generated, so a failure leaves it in place.
bool ATextNode::UpdateOnlyBackground(ADrawContext& context) {
    const std::lock_guard lock(TextSystem::Mutex());
    if (FullText().TextState() != ETextState::LaidOut || !context.VirtualDevice()) return false;

    TextureBasedRenderableGenerator generator(context, mRenderFlags);
    AutoPtr<IRenderItem> background;
    if (LayoutManager::GenerateBackgroundRenderable(*mText, background, generator) != ETextStatus::Success)
        return false;

    mBackground = std::move(background);
    return true;
}

SharedMatrix* ATextNode::WorldMatrix() const {
    return mText ? mText->mMatrix.Get() : nullptr;
}

void ATextNode::WorldMatrix(SharedMatrix* matrix, bool) {
    FullText().mMatrix = matrix;
    // This matrix is taken as given, so a locale set for an earlier one must not be applied to it.
    Locale(nullptr);
    ClearFlags(NodeFlags::WorldBoxValid);
}

void ATextNode::WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) {
    FullText().mMatrix = LocalizeWorldMatrix(world, strategy);
}

SBox3 ATextNode::WorldBox() {
    // A kept box is returned without locking or layout; calls that clear `WorldBoxValid` make the
    // next one compute it again.
    if (HasAny(NodeFlags::WorldBoxValid)) return mWorldBox;

    const std::lock_guard lock(TextSystem::Mutex());
    // The boxes behind runs with a background colour reach beyond the ink, from the lines' descents to their ascents.
    _Box2 extent = ExtentWithBackgrounds();
    // On screen a text is as large as its lines are tall, whatever its ink: a lone full stop is no speck for the
    // level of detail to draw as a box in its place. The lines are those of the layout that `Extent` made.
    extent = AtLeastAsTall(extent, mText ? TallestLine(*mText) : 0);
    // An empty box becomes a point at the text's own origin, so that there are corners to place.
    if (extent.IsEmpty()) extent = {0, 0, 0, 0};
    const SBox3 box =
        PlaceBox({{extent.mMin.x, extent.mMin.y, 0}, {extent.mMax.x, extent.mMax.y, 0}}, WorldMatrix(), Locale());

    // The box of a text that could not be laid out is not kept: the text system may yet be started.
    if (mText->HasExtent()) PublishWorldBox(mWorldBox, box);
    return box;
}

// Measures how long one unit along the text's x axis is on the target. The projected axis is
// scaled by half the target's size, because clip space runs from -1 to 1: on a target 800 wide, a
// projected length of 0.5 along x gives 0.5 * 800 * 0.5 = 200 pixels. Without a target the result
// is 0, which `FormFor` treats as a height of 0.
float ATextNode::PixelsPerUnit(const ADrawContext& context) const {
    const ATarget* target = context.VirtualDevice() ? context.VirtualDevice()->Target(0) : nullptr;
    if (!target) return 0;

    const vec3f axis = SharedMatrix::ValuesOf(WorldMatrix()).Axis(0);
    const vec3f projected = TransformVector(axis, context.ViewProjMatrix()->Values());
    return Length(projected.XY() * vec2f(float(target->Width()), float(target->Height())) * 0.5f);
}

bool ATextNode::EnsureRealized(ADrawContext& context) {
    const std::lock_guard lock(TextSystem::Mutex());
    // Callers test the flag without the lock, so it is tested again here: another thread may have
    // realized the text while this one waited.
    return HasAll(NodeFlags::Realized) || TextRealization(context);
}

void ATextNode::RealizeNode(ADrawContext& context, TraversalState&, IteratorPtr&) {
    if (!HasAll(NodeFlags::Realized) && !EnsureRealized(context)) return;

    // Which form of a run is shown depends on the current scale, so the entries of the last call
    // are invalidated before new ones go in.
    AttributeList()->InvalidateInputData(AttributeLODList::BaseDataID(), nullptr, kFinestLOD);
    AttributeList()->AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), mAttribute.Get(),
                              kFinestLOD);
    if (mBackground) Publish(*mBackground);

    const float pixelsPerUnit = PixelsPerUnit(context);
    for (const LodRenderableTextRun& forms : mRenderRuns) {
        if (forms.empty()) continue;
        for (const AutoPtr<IRenderItem>& item : FormFor(forms, pixelsPerUnit).items)
            Publish(*item);
    }
}

void ATextNode::Publish(IRenderItem& item) {
    item.ClippingPlanes(ClippingPlanes());

    const bool usesDrawOrder = Objects::HasAny(mRenderFlags, ETextRenderFlags::DrawOrderZ);
    auto* const effect = InterfaceCast<TextEffectInstance>(item.EffectInst());
    // Items whose effect is of another type give null here and are left as they are. The value is
    // written only if it differs.
    if (effect && effect->UseDrawOrderZ() != usesDrawOrder) effect->UseDrawOrderZ(usesDrawOrder);

    AttributeList()->AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), &item, kFinestLOD,
                              true);
}

ESelectResult ATextNode::SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                    IIntersectionList* hits) {
    if (selection.mSelectionType != ESelectionType::Item) return ESelectResult::Miss;
    const TextPick pick(*this, context, selection, state, hits);
    // The test of the facing side comes first because it is cheap, while `ShowsItsBack` may have
    // to realize the text. A text seen from behind can be picked only if its back is drawn.
    if (!pick.FacesTheEye() && !ShowsItsBack(context, state)) return ESelectResult::Miss;
    return pick.Test(ExtentWithBackgrounds());
}

_Box2 ATextNode::ExtentWithBackgrounds() {
    const std::lock_guard lock(TextSystem::Mutex());
    _Box2 rectangle = Extent();
    // `Extent` may have returned a stored box without a layout; there are then no placed
    // backgrounds to add.
    if (mText && mText->TextState() == ETextState::LaidOut) rectangle.IncludeBox(LayoutManager::BackgroundBox(*mText));
    return rectangle;
}

// The flags and the billboard are decided first, as they need no render items. Otherwise the items
// must exist, for their primitive types tell lines from faces; if they cannot be made, the back
// counts as hidden.
bool ATextNode::ShowsItsBack(ADrawContext& context, const TraversalState& state) {
    // A screen-aligned billboard turns z to the viewer, and the draw then shows both sides.
    if (Objects::HasAny(mRenderFlags, ETextRenderFlags::DoubleSided) ||
        (state.mpWorldMatrix && state.mpWorldMatrix->TurnsZToTheViewer()))
        return true;
    // Strokes, underlines and other lines are seen from both sides; glyphs of outlines and the atlas are single-sided.
    if (!HasAll(NodeFlags::Realized) && !EnsureRealized(context)) return false;
    const std::lock_guard lock(TextSystem::Mutex());
    // Looks through every form, not just the one that suits the current scale; a single item made
    // of lines is enough.
    for (const LodRenderableTextRun& forms : mRenderRuns)
        for (const RenderableTextRun& form : forms)
            for (const AutoPtr<IRenderItem>& item : form.items)
                if (const IRenderGeom* geometry = item->RenderGeometry();
                    geometry && IsLines(geometry->PrimitiveType()))
                    return true;
    return false;
}

} // namespace QEL::Text
