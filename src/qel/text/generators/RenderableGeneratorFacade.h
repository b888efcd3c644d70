#pragma once

#include <qel/text/generators/IRenderableGenerator.h>

#include <memory>

namespace QEL::Devices {
class ADrawContext;
}

namespace QEL::Text {

class CommonFullText;

/// Makes a laid-out text drawable: runs the generators that the render flags ask for, adds decoration lines, and
/// places and slants the items. Lives for one realization, during which it borrows the context.
class RenderableGeneratorFacade {
public:
    explicit RenderableGeneratorFacade(Devices::ADrawContext& context) : mContext(context) {}

    bool Initialize(ETextRenderFlags flags);

    /// Appends one entry for each run that found a place in a line. At the first run that fails, which is reported, it
    /// answers false and leaves the earlier entries.
    bool GenerateRenderable(const CommonFullText& text, std::vector<LodRenderableTextRun>& runs);
    bool GenerateRenderable(const CommonFullText& text, const ATextRun& run, LodRenderableTextRun& forms,
                            const vec2f& position);

private:
    using Chain = std::vector<std::unique_ptr<IRenderableGenerator>>;

    /// Adds the underline, overline and strike-through as one item.
    void PostGenerate(const ATextRun& run, const TextStyle& style, Devices::ListOfRenderables& items) const;

    Devices::ADrawContext& mContext;
    Chain mTrueTypeChain;
    Chain mSHXChain;
};

} // namespace QEL::Text
