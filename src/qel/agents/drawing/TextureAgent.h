#pragma once

#include <qel/pipeline/AAgent.h>

#include <mutex>

namespace QEL::Devices {
class ASimpleTexture;
class AVirtualDevice;
class LODTexture;
class TextureInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Sees to it that the textures of a state's render items exist: it bakes procedural ones, and loads or bakes the
/// level of a `LODTexture` that the state's schema level asks for. Each is made once, under a lock that a visit takes
/// only when something is missing. A level that cannot be had is tried again at the next visit.
class TextureAgent : public AgentPrototype<TextureAgent, AAgent, "TextureAgent"> {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    /// The image with no side longer than 2^level. Null for level 0, and when the file cannot be loaded.
    static AutoPtr<ASimpleTexture> DoTextureLoad(AVirtualDevice& device, const UString* fileName, int level);

private:
    void Prepare(AVirtualDevice& device, TextureInstance& instance, int level);
    void FillLevel(AVirtualDevice& device, TextureInstance& instance, LODTexture& levels, int level);

    std::mutex mMutex;
};

} // namespace QEL::Graphics
