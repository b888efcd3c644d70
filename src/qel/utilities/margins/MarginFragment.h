#pragma once

// An image pass that reads around the pixel it writes is right at a tile's border only if the tile was drawn with
// enough extra pixels. Each pass has a procedure, "<pass>_TileMargin" in the class factory, that answers how many in
// its output "TileMargin" (x and y), given those of the pass's input images in its inputs "<image>_TileMargin".

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

#include <optional>

#include <span>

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

    const char* pass;
    std::vector<const char*> images;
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

/// The procedure of any pass. Each answers to the class name of its own rule.
class MarginFragment final : public Prototype<MarginFragment, AProcFragment, "QEL.Utilities.MarginFragment"> {
public:
    /// The rule outlives the fragment and its clones.
    explicit MarginFragment(const MarginRule& rule);

    const UString* ClassName() const override { return mClassName; }
    void* GetInterface(const UString* id) override { return id == mClassName ? this : Prototype::GetInterface(id); }

    /// Whether all its parameters are still there.
    bool IsInitialized() const override;
    bool Run(AnyPointer context) override;

    // What rules are made of. A maximum is taken for x and y apart, and passes over a later NaN.

    vec2f Sum() const;
    vec2f Max() const;
    /// The same, and at least zero.
    vec2f MaxSourceMargin() const;
    /// By its place among the rule's scalars.
    const AParameter& Scalar(int index) const { return ValueOf(mScalars[index]); }

private:
    void AddImageInputs();
    void AddScalarInputs();
    const AParameter& ValueOf(const UString* input) const { return *EffectiveInput(input); }
    vec2f MaxFrom(vec2f margin) const;

    const MarginRule& mRule;
    const UString* mClassName;
    std::vector<const UString*> mImages;
    std::vector<const UString*> mScalars;
};

/// Registers them all. The toolkit's start-up calls this.
void InitializeMarginProcFragments();

} // namespace QEL::Utilities
