// A page of formatted text: a heading, justified paragraphs that flow through three columns, a table set with tabs, and
// Chinese that is found in another face, across the page and down it.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/text/TextSystem.h>
#include <qel/text/nodes/TextNodes.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace Gallery;
using namespace QEL::Text;

// One unit of the world is one pixel of this page, with the origin in its middle.
constexpr vec2f kPage{1280, 720};

// Codes within braces hold only up to the closing brace, `\\P` ends a paragraph and `\\N` goes on
// to the next column. `%%c`, `%%p` and `%%d` stand for the diameter, plus-minus and degree signs.
// The backslashes are doubled for the compiler, so the text itself has one.
constexpr const wchar_t* kNotes =
    L"{\\fLiberation Sans|b1;\\c10510366;General notes}\\P"
    L"All dimensions are in millimetres unless noted otherwise. Do not scale from this drawing: work to the figured "
    L"dimensions only, and report any {\\fLiberation Serif|i1;discrepancy} to the engineer before cutting material.\\P"
    L"Bores marked %%c42 are reamed after welding and held to %%p0.02. Chamfer all edges at 45%%d, and "
    L"{\\Lremove every burr} before the parts are sent for coating. Threads run to full depth.\\P"
    L"{\\fLiberation Sans|b1;\\c10510366;Assembly}\\P"
    L"Tighten the flange bolts in a {\\C1;cross pattern}, in three stages, and mark each head when it has reached its "
    L"torque. The seal must lie flat; one that has been {\\Q15;compressed once} is not used again.\\P"
    L"Labels may be {\\W1.5;wide}, {\\W0.7;narrow}, {\\T1.3;spaced}, {\\H1.4x;large} or {\\Ooverlined}, and a line "
    L"takes the height of the tallest run that it holds.\\N"
    L"{\\fLiberation Sans|b1;\\c10510366;技术要求}\\P"
    L"未注尺寸均以毫米为单位。焊接后应清除焊渣与飞溅物，所有锐边倒钝。装配前各零件必须清洗干净，配合面不得有划伤。\\P"
    L"A character that the face lacks, such as 图 or 纸, is taken from a face that has it, and lines break between any "
    L"two of them.";

// Each row has three tabs, one for each of the stops set in `Table`; the first cell starts at the
// left edge and needs none.
constexpr const wchar_t* kTable = L"{\\fLiberation Sans|b1;Item\tDescription\tGrade\tMass, kg}\\P"
                                  L"1\tFlange, weld neck\tS355\t12.40\\P"
                                  L"2\tShaft, ground\t42CrMo4\t108.75\\P"
                                  L"3\tSeal ring\tPTFE\t0.06";

/// `corner` is in pixels from the top left of the page.
AutoPtr<SimpleTextNode> NewText(const wchar_t* markup, const wchar_t* face, float height, const vec2f& corner,
                                float escapement = 0) {
    TextStyle style;
    style.Typeface = face;
    style.Height = height;
    style.Color = {0.12f, 0.14f, 0.18f, 1};
    // Zero for all of the texts but the one in the margin.
    style.Escapement = escapement;

    const auto node = Make<SimpleTextNode>();
    node->TextData(markup);
    node->DefaultTextStyle(style);
    node->RenderFlags(ETextRenderFlags::AtlasAndSmooth | ETextRenderFlags::Antialias);
    // From pixels down from the top left to units up from the middle: corner (60, 150) becomes (60
    // - 640, 360 - 150) = (-580, 210).
    node->WorldMatrix(mat4d::Translation({corner.x - kPage.x / 2, kPage.y / 2 - corner.y, 0}), nullptr);
    return node;
}

// The paragraph style is the default for the whole node, so the headings within the notes get the
// same spacing as the text.
AutoPtr<SimpleTextNode> Notes() {
    const auto node = NewText(kNotes, L"Liberation Serif", 20, {60, 150});
    ParagraphStyle paragraph;
    paragraph.Alignment = AlignmentType::Justify;
    paragraph.LineSpacing = 0.68f;
    paragraph.SpaceAfter = 10;
    node->DefaultParagraphStyle(paragraph);

    // Three columns and two gaps take 3 * 330 + 2 * 36 = 1062 pixels. From x = 60 they end at
    // 1122, short of the vertical line at 1230, and from y = 150 they end at 470, above the table
    // at 540. Wider or taller columns would run into one of them.
    float widths[] = {330, 330, 330}, heights[] = {320, 320, 320};
    // The first gap is zero, so only the two between the columns take up room.
    const float gaps[] = {0, 36, 36};
    const bool limited[] = {true, true, true};
    // The one array of flags serves for two arguments. All the arrays have to hold as many entries
    // as the count of 3 says.
    node->SetColumn(3, widths, heights, gaps, limited, limited, nullptr);
    return node;
}

AutoPtr<SimpleTextNode> Table() {
    const auto node = NewText(kTable, L"Liberation Sans", 20, {60, 540});
    ParagraphStyle paragraph;
    // Measured from the left edge of the text, so the stop at 90 is at 150 on the page. The masses
    // end at the right stop, and as each has two decimals, their points line up too.
    paragraph.Tabstops = {{ETabKind::Left, 90}, {ETabKind::Center, 430}, {ETabKind::Right, 696}};
    paragraph.LineSpacing = 0.85f;
    node->DefaultParagraphStyle(paragraph);
    return node;
}

// The only text that is turned: an escapement of 90 goes together with a block that is not
// horizontal to take it down the page.
AutoPtr<SimpleTextNode> Margin() {
    const auto node = NewText(L"\\c2302880;工欲善其事必先利其器", L"WenQuanYi Micro Hei", 44, {1230, 150}, 90);
    BlockStyle block;
    block.IsHorizontal = false;
    node->DefaultBlockStyle(block);
    return node;
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;
    TextSystem::Initialize(&host.Device());
    // Declared after the host and before the nodes, so the text system shuts down once the nodes
    // are gone and while the host still exists.
    const ScopeGuard shutDown([] { TextSystem::ShutDown(); });
    // The Liberation faces have no Chinese characters, so those in the notes depend on
    // substitution. It is switched on before the first node is made, and it is a global setting,
    // not one of this page.
    TextGlobalSetting::Instance().SubstitutionFlags = ESubstitutionFlags::Enabled | ESubstitutionFlags::DefaultFace;

    const auto heading =
        NewText(L"Drawing {\\fLiberation Serif|i1;\\c10510366;notes}", L"Liberation Serif", 84, {60, 30});
    const auto page = Make<BSPWorld>();
    for (const auto& node : {heading, Notes(), Table(), Margin()})
        page->Add(node.Get());

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->Arguments()["BackgroundColor"_id]->AsFloat4({0.98f, 0.97f, 0.94f, 1});

    // Divides by half the page in x and y, and puts the plane of the text at depth 10 * 0.05 =
    // 0.5.
    const auto camera = Make<ARenderCamera>(LookAt({0, 0, -10}, {}), mat4f::Scaling({2 / kPage.x, 2 / kPage.y, 0.05f}));
    return host.Render(stage, camera, page) && host.Save(stem);
}

const Scene kScene("text-page", Draw);

} // namespace
