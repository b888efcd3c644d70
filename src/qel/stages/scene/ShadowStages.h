#pragma once

#include <qel/stages/scene/Draw3dStage.h>
#include <qel/stages/scene/OpaqueStage.h>

#include <optional>

namespace QEL::Graphics {

/// Draws the nodes that cast shadows as a light sees them, on white. It chooses its agents itself.
///
/// In place of "Camera", "Lighting" and "BackgroundColor" it has "Light View", a camera, and "Transparent Object
/// Shadow" (false), with which transparent items cast shadows too.
class ShadowMapStage : public OpaqueStage {
public:
    using OpaqueStage::OpaqueStage;

protected:
    void InitializeParameterSets() override;
    bool InterpretParameters() override;

private:
    void UpdateAgentListStrings(bool transparentCasters);

    /// What the agent list was last written for.
    std::optional<bool> mTransparentCasters;
};

/// A 3D frame before which a `ShadowMapStage` of its own draws a shadow map. The map is a target of the device's cache,
/// and may be sampled only during that frame.
///
/// Arguments, besides those of the three children:
/// - "Shadow Map Texture": the `TextureInstance` that is given the map, and that the host's effects or shadower hold;
/// - "Shadow Map Effect Instance": what the casters are drawn with, such as "Stock_DepthMap";
/// - "Shadow Map Resolution" (512): the side of the map, which has one float channel;
/// - "Shadow Map Second Depth" (true): culling is reversed for the map, so that lit faces do not shadow themselves.
class Draw3dShadowsStage : public Draw3dStage {
public:
    using Draw3dStage::Draw3dStage;

    bool Initialize(bool attach) override;
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;
    void ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) override;
    bool InterpretParameters() override;

private:
    void DrawShadowMap(ATarget* map, ATarget* depth, double time, void* data, bool draw);

    AutoPtr<IStage> mShadowStage;
};

} // namespace QEL::Graphics
