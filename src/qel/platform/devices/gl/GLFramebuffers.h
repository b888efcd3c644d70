#pragma once

#include <qel/platform/devices/device/recording/Commands.h>
#include <qel/platform/devices/gl/GLTexture.h>

#include <map>
#include <unordered_map>

namespace QEL::Devices {

/// The twins of textures, and the framebuffers made of them. The calls that copy need the scissor test off.
class GLFramebuffers {
public:
    explicit GLFramebuffers(const ADeviceCaps& caps) : mCaps(caps) {}

    const GLTexture& TwinOf(const TextureData& texture);

    /// The twin itself, or for a multisampled texture a single-sampled copy of what it holds now.
    const GLTexture& Resolved(const TextureData& texture);

    /// 0 when there is nothing to draw into: no target, or targets that cannot be combined, which is reported once.
    GLuint FramebufferOf(const Commands::BindTargets& targets);

    void Copy(const Commands::Copy& copy);

    /// Copies to the top of the default framebuffer, whose rows run from the bottom.
    void CopyToWindow(const TextureData& picture, int windowHeight);

    /// False if `resourceId` is no texture with a twin here.
    bool DeleteTwin(std::uint64_t resourceId);

private:
    /// The texture's id and the face of each colour slot, then of the depth target.
    using Key = std::array<std::pair<std::uint64_t, int>, kMaxTargets + 1>;

    const TextureData& Resolve(const TextureData& texture);
    GLuint FramebufferOf(const Attachment& only);
    FramebufferName Assemble(const Commands::BindTargets& targets);
    void Attach(GLuint framebuffer, GLenum point, const Attachment& attachment);

    const ADeviceCaps& mCaps;
    std::unordered_map<std::uint64_t, GLTexture> mTextures;
    std::unordered_map<std::uint64_t, std::shared_ptr<const TextureData>> mResolveTargets;
    std::map<Key, FramebufferName> mFramebuffers;
};

} // namespace QEL::Devices
