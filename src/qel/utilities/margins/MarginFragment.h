#pragma once

// An image pass that reads around the pixel it writes is right at a tile's border only if the tile was drawn with
// enough extra pixels. Each pass has a procedure, "<pass>_TileMargin" in the class factory, that answers how many in
// its output "TileMargin" (x and y), given those of the pass's input images in its inputs "<image>_TileMargin".
//
// Every procedure is a class of its own, named after its pass, over one frame that a table of rules drives: empty
// procedures add nothing, bypass procedures pass on the largest margin of their inputs, and the others follow their
// own rule.

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace QEL::Utilities {

using namespace Graphics;

class MarginFragment;

/// How one pass widens the margins of its inputs.
struct MarginRule {
    /// A setting of the pass, under the pass's own name for it.
    struct Scalar {
        const char* name;
        EParameterType type;
        std::optional<float> initial{};
    };

    /// Null for a procedure that no pass names.
    const char* pass;
    /// Each becomes an input, followed by "_TileMargin".
    std::vector<std::wstring_view> images;
    vec2f (*margin)(const MarginFragment& inputs);
    std::vector<Scalar> scalars{};

    bool scalarsComeFirst = false;
    /// Otherwise the images' margins start as (0, 0).
    bool imagesStartUnset = false;
    /// Where that is not the pass's name followed by "MarginFragment".
    const char* className = nullptr;
    /// The pass whose procedure this one is a renamed copy of.
    const char* copyOf = nullptr;
};

/// Those of all passes, in the order of their registration.
std::span<const MarginRule> MarginRules();
/// The rule of the procedure class of that name; one without inputs, whose margin is (0, 0), for any other name.
const MarginRule& MarginRuleOf(std::string_view className);

/// The frame of every procedure. Its inputs are the rule's images and scalars in their order, then its output.
class MarginFragment : public Identified<MarginFragment, AProcFragment, "QEL.Utilities.MarginFragment"> {
public:
    /// True, but for the two procedures whose margin inputs start unset: whether those inputs and the output are there.
    bool IsInitialized() const override;
    /// Answers false only when an input or the output that the rule reads has been taken away.
    bool Run(AnyPointer context) override;

    // What rules are made of. A maximum is taken for x and y apart, and passes over a later NaN.

    vec2f Sum() const;
    vec2f Max() const;
    /// The same, and at least zero.
    vec2f MaxSourceMargin() const;
    /// By its place among the rule's scalars.
    const AParameter& Scalar(int index) const { return ValueOf(mScalars[index]); }

    /// The names of the margin inputs, in their order.
    const std::vector<const UString*>& MarginInputs() const { return mImages; }

protected:
    /// A rule of the table, which outlives every procedure.
    explicit MarginFragment(const MarginRule& rule);
    /// A rule of the procedure's own, which its clones share.
    explicit MarginFragment(std::shared_ptr<const MarginRule> rule);

private:
    void AddImageInputs();
    void AddScalarInputs();
    bool HasAllParameters() const;
    const AParameter& ValueOf(const UString* input) const { return *EffectiveInput(input); }
    vec2f MaxFrom(vec2f margin) const;

    std::shared_ptr<const MarginRule> mRule;
    std::vector<const UString*> mImages;
    std::vector<const UString*> mScalars;
};

/// The procedure of a pass that reads nothing around its pixel: no inputs, and the margin (0, 0).
class EmptyMarginFragment : public Prototype<EmptyMarginFragment, MarginFragment, "EmptyMarginFragment"> {
public:
    /// Unnamed.
    EmptyMarginFragment();

protected:
    using Prototype::Prototype;
};

/// The procedure of a pass that passes on the largest margin of its inputs, and at least (0, 0).
class BaseByPassMarginFragment
    : public Prototype<BaseByPassMarginFragment, MarginFragment, "BaseByPassMarginFragment"> {
public:
    /// Of the `count` inputs named, each followed by "_TileMargin" and starting at (0, 0). Unnamed.
    BaseByPassMarginFragment(const wchar_t* const* names, int count);

    int Count() const { return static_cast<int>(MarginInputs().size()); }
    /// The inputs' full names.
    const std::vector<const UString*>& Names() const { return MarginInputs(); }

protected:
    using Prototype::Prototype;
};

/// A procedure of the table: its class has its own name, by which it finds its rule.
template <class Derived, class Base, ClassId Id>
class NamedMarginFragment : public Prototype<Derived, Base, Id> {
public:
    NamedMarginFragment() : Prototype<Derived, Base, Id>(MarginRuleOf(Id.text)) {}

    /// Its own class, and those of the procedural fragment; not the classes in between, which is why it passes over
    /// its base.
    void* GetInterface(const UString* id) override {
        return id == Derived::InterfaceID() ? static_cast<Derived*>(this)
                                            : AProcFragment::GetInterface(id); // NOLINT(bugprone-parent-virtual-call)
    }

protected:
    /// For a class that only renames this one.
    explicit NamedMarginFragment(const MarginRule& rule) : Prototype<Derived, Base, Id>(rule) {}
};

/// Every procedure's class and the class that it is built on, in the order of registration.
#define QEL_MARGIN_FRAGMENTS(X)                                                                                        \
    X(VEBlurMarginFragment, MarginFragment)                                                                            \
    X(VE_SSAOFragmentMarginFragment, MarginFragment)                                                                   \
    X(VE_BloomMarginFragment, MarginFragment)                                                                          \
    X(VE_GaussianBlurPassMarginFragment, MarginFragment)                                                               \
    X(VE_SoftShadows_RenderMarginFragment, MarginFragment)                                                             \
    X(VE_SoftShadows_MapMarginFragment, MarginFragment)                                                                \
    X(VE_ItemBufferRenderMarginFragment, MarginFragment)                                                               \
    X(NPR_SilhouettePostPassMarginFragment, MarginFragment)                                                            \
    X(NPR_SilhouetteOnlyPostPassMarginFragment, MarginFragment)                                                        \
    X(NPR_NormalDepthChangesPassMarginFragment, MarginFragment)                                                        \
    X(NPR_NormalDepthMaxFilterPassMarginFragment, MarginFragment)                                                      \
    X(NPR_ScharrEdgePostPassMarginFragment, BaseByPassMarginFragment)                                                  \
    X(NPR_EdgeCompositeMarginFragment, MarginFragment)                                                                 \
    X(NPR_PosterizePostPassMarginFragment, MarginFragment)                                                             \
    X(NPR_BlurPostPassMarginFragment, MarginFragment)                                                                  \
    X(NPR_FastBlurPostProcessPassMarginFragment, MarginFragment)                                                       \
    X(NPR_PencilWigglePostPassMarginFragment, MarginFragment)                                                          \
    X(NPR_MonochromePostPassMarginFragment, MarginFragment)                                                            \
    X(NPR_ModifyHSVPassMarginFragment, MarginFragment)                                                                 \
    X(NPR_ZHaloPostPassMarginFragment, MarginFragment)                                                                 \
    X(NPR_MLAAPassMarginFragment, MarginFragment)                                                                      \
    X(NPR_MLAABWPassMarginFragment, NPR_MLAAPassMarginFragment)                                                        \
    X(NPR_FinalFragmentMarginFragment, NPR_MonochromePostPassMarginFragment)                                           \
    X(NPR_NormalDepthIDPassMarginFragment, MarginFragment)                                                             \
    X(NPR_FaceMaskPassMarginFragment, EmptyMarginFragment)                                                             \
    X(NPR_LineMaskPassMarginFragment, EmptyMarginFragment)                                                             \
    X(NPR_GeometryMaskHaloPassMarginFragment, MarginFragment)                                                          \
    X(NPR_ObjectHaloPassMarginFragment, MarginFragment)                                                                \
    X(NPR_SelectionCompositePassMarginFragment, MarginFragment)                                                        \
    X(NPR_DownSampleToBlackWhitePassMarginFragment, BaseByPassMarginFragment)                                          \
    X(NPR_DepthIdPassMarginFragment, BaseByPassMarginFragment)                                                         \
    X(NPR_RGBtoHSVPassMarginFragment, BaseByPassMarginFragment)                                                        \
    X(NPR_HSVtoRGBPassMarginFragment, BaseByPassMarginFragment)                                                        \
    X(NPR_PosterizeHSVPostPassMarginFragment, BaseByPassMarginFragment)                                                \
    X(NPR_ContrastEnhanceMarginFragment, BaseByPassMarginFragment)                                                     \
    X(NPR_InkCelShadePassMarginFragment, BaseByPassMarginFragment)                                                     \
    X(NPR_GraphitePassMarginFragment, BaseByPassMarginFragment)                                                        \
    X(NPR_ColorPencilPassMarginFragment, BaseByPassMarginFragment)                                                     \
    X(NPR_ColorPencilGrayPassMarginFragment, BaseByPassMarginFragment)                                                 \
    X(NPR_ColorPencilBlendPassMarginFragment, BaseByPassMarginFragment)                                                \
    X(NPR_DilationIdPassMarginFragment, BaseByPassMarginFragment)                                                      \
    X(NPR_DilationMarginFragment, BaseByPassMarginFragment)                                                            \
    X(NPR_BicolorDilationPassMarginFragment, BaseByPassMarginFragment)                                                 \
    X(VE_ItemBufferGeomRenderMarginFragment, BaseByPassMarginFragment)                                                 \
    X(NPR_StrokePassMarginFragment, BaseByPassMarginFragment)                                                          \
    X(VE_BlendMarginFragment, BaseByPassMarginFragment)                                                                \
    X(VE_DownsamplePassMarginFragment, BaseByPassMarginFragment)                                                       \
    X(VE_BrightPassMarginFragment, BaseByPassMarginFragment)                                                           \
    X(VE_GradientMarginFragment, EmptyMarginFragment)                                                                  \
    X(VE_LogToneMappingMarginFragment, BaseByPassMarginFragment)                                                       \
    X(VE_PhotographicToneMappingMarginFragment, BaseByPassMarginFragment)                                              \
    X(VE_SharpShadowMapMarginFragment, BaseByPassMarginFragment)                                                       \
    X(VE_NormalDepth32MarginFragment, EmptyMarginFragment)                                                             \
    X(VE_SkyBoxMarginFragment, EmptyMarginFragment)                                                                    \
    X(VE_ClearFragmentMarginFragment, EmptyMarginFragment)                                                             \
    X(VE_DepthStencilMarginFragment, EmptyMarginFragment)                                                              \
    X(VE_PointLightingMarginFragment, EmptyMarginFragment)                                                             \
    X(VE_Draw3DFragmentMarginFragment, EmptyMarginFragment)                                                            \
    X(VE_WeightedAverageFragmentMarginFragment, EmptyMarginFragment)                                                   \
    X(VE_DepthPeelingFragmentMarginFragment, EmptyMarginFragment)                                                      \
    X(VE_SimpleRenderMarginFragment, EmptyMarginFragment)                                                              \
    X(VE_PhysicalSkyEffectMarginFragment, EmptyMarginFragment)                                                         \
    X(VE_PhysicalSkyMarginFragment, EmptyMarginFragment)                                                               \
    X(VE_DOFCOCMarginFragment, EmptyMarginFragment)                                                                    \
    X(VE_DOFDownsampleSceneMarginFragment, BaseByPassMarginFragment)                                                   \
    X(VE_DOFMediumBlurMarginFragment, BaseByPassMarginFragment)                                                        \
    X(VE_DOFMaxBlurMarginFragment, BaseByPassMarginFragment)                                                           \
    X(VE_DOFDepthBlurMarginFragment, BaseByPassMarginFragment)                                                         \
    X(VE_DOFBlendSimpleMarginFragment, BaseByPassMarginFragment)                                                       \
    X(VE_DOFBlendComplexMarginFragment, BaseByPassMarginFragment)                                                      \
    X(VE_DOFDownsampleDepthCOCMarginFragment, BaseByPassMarginFragment)

// A base class names a type, which parentheses would not.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QEL_DECLARE_MARGIN_FRAGMENT(Class, Base)                                                                       \
    class Class : public NamedMarginFragment<Class, Base, #Class> {                                                    \
    public:                                                                                                            \
        using NamedMarginFragment<Class, Base, #Class>::NamedMarginFragment;                                           \
    };
QEL_MARGIN_FRAGMENTS(QEL_DECLARE_MARGIN_FRAGMENT)
#undef QEL_DECLARE_MARGIN_FRAGMENT
// NOLINTEND(bugprone-macro-parentheses)

// The input tables of the bypass procedures, by pass. Two passes share the tone mapping's.
inline constexpr const wchar_t* gNPR_ScharrEdgePostPass[] = {L"normals", L"depth"};
inline constexpr const wchar_t* gNPR_DownSampleToBlackWhitePass[] = {L"input"};
inline constexpr const wchar_t* gNPR_DepthIdPass[] = {L"idtarget", L"perspdepthtarget"};
inline constexpr const wchar_t* gNPR_RGBtoHSVPass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_HSVtoRGBPass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_PosterizeHSVPostPass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_ContrastEnhancePass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_InkCelShadePass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_GraphitePass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_ColorPencilPass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_ColorPencilGrayPass[] = {L"scene"};
inline constexpr const wchar_t* gNPR_ColorPencilBlendPass[] = {L"scene", L"hue", L"shade"};
inline constexpr const wchar_t* gNPR_DilationIdPass[] = {L"lines", L"dilatedLines", L"idMap", L"depthMap"};
inline constexpr const wchar_t* gNPR_Dilation[] = {L"scene"};
inline constexpr const wchar_t* gNPR_BicolorDilationPass[] = {L"scene"};
inline constexpr const wchar_t* gVE_ItemBufferGeomRender[] = {L"ItemBuffer", L"vbufstart,vbufend"};
inline constexpr const wchar_t* gNPR_StrokePass[] = {L"input"};
inline constexpr const wchar_t* gVE_Blend[] = {L"SourceA", L"SourceB"};
inline constexpr const wchar_t* gVE_DownsamplePass[] = {L"Source"};
inline constexpr const wchar_t* gVE_BrightPass[] = {L"input"};
inline constexpr const wchar_t* gVE_LogToneMapping[] = {L"input"};
inline constexpr const wchar_t* gVE_SharpShadowMap[] = {L"previousScript"};
inline constexpr const wchar_t* gVE_DOFDownsampleScene[] = {L"source", L"circleOfConfusionTexture"};
inline constexpr const wchar_t* gVE_DOFMediumBlur[] = {L"source"};
inline constexpr const wchar_t* gVE_DOFMaxBlur[] = {L"input"};
inline constexpr const wchar_t* gVE_DOFDepthBlur[] = {L"input"};
inline constexpr const wchar_t* gVE_DOFBlendSimple[] = {L"source", L"blurTexture", L"circleOfConfusionTexture"};
inline constexpr const wchar_t* gVE_DOFBlendComplex[] = {L"source", L"depthCOC", L"maxBlur", L"depthCOCBlur"};
inline constexpr const wchar_t* gVE_DOFDownsampleDepthCOC[] = {L"source"};

/// Registers them all. The toolkit's start-up calls this.
void InitializeMarginProcFragments();

} // namespace QEL::Utilities
