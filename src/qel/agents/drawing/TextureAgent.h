#pragma once

#include <qel/pipeline/AAgent.h>

#include <mutex>
#include <unordered_set>
#include <vector>

namespace QEL::Devices {
class ASimpleTexture;
class IBaseRaster;
class AVirtualDevice;
class LODTexture;
class TextureInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Sees to it that the textures of a state's render items exist, at the state's schema level.
///
/// - A procedural texture without a source raster (an instance with a function, and no texture but one baked from
///   it, `TextureInstance::IsBaked`) is baked again when a pass first meets it, so that it follows its function: the
///   instance takes the new texture when it differs. Its function cannot change during a walk, so this is what a
///   bake at every visit would give. A function with a key (`ATextureFunction::CreateKey`) is then only looked up in
///   the device's texture cache; one without is evaluated again. A texture that the instance was given stays.
/// - A `LODTexture` gets the level once, loaded from its file or baked from the instance's function at 2^level
///   texels a side. A negative level asks for the texture's own size: the whole file, or a function's 512 texels,
///   which are kept as the levels of those sizes (the finest one, and 9). A level that cannot be had is tried again
///   at the next visit.
///
/// Every bake and load runs under one lock. Textures that an instance lets go stay alive until the pass ends, since
/// other threads may still be drawing with them.
class TextureAgent : public AgentPrototype<TextureAgent, AAgent, "TextureAgent"> {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

    /// The image with no side longer than 2^level, or its whole size for a negative level. Null for level 0, and
    /// when the file cannot be loaded.
    static AutoPtr<ASimpleTexture> DoTextureLoad(AVirtualDevice& device, const UString* fileName, int level);

private:
    void Prepare(AVirtualDevice& device, TextureInstance& instance, int level);
    void Rebake(AVirtualDevice& device, TextureInstance& instance);
    void FillLevel(AVirtualDevice& device, TextureInstance& instance, LODTexture& levels, int level);

    std::mutex mMutex;
    // Guarded by `mMutex`, and emptied when the pass ends.
    std::unordered_set<const TextureInstance*> mBaked;
    std::vector<AutoPtr<IBaseRaster>> mReplaced;
};

} // namespace QEL::Graphics
