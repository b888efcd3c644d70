/*
 * Gives textures their OpenGL twins and blits between them through framebuffers, both made on
 * first use and then kept. A set of attachments becomes a key of texture ids and faces; a key not
 * met before goes through Assemble, which attaches the twins. Copies take the same path with a
 * single attachment on each side, and a multisampled texture is first blitted into a kept
 * single-sampled one. DeleteTwin ties the maps together: it drops what was built on a texture
 * along with its twin.
 */
#include <qel/platform/devices/gl/GLFramebuffers.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {
namespace {

const FormatInfo& FormatOf(const Attachment& attachment) {
    return AFormatConvertor::FormatsTable(attachment.texture->Desc().format);
}

std::pair<std::uint64_t, int> KeyOf(const Attachment& attachment) {
    // An empty slot gives id 0, so with face 0 it equals an element of a default Key.
    return {attachment.texture ? attachment.texture->Id() : 0, attachment.face};
}

} // namespace

const GLTexture& GLFramebuffers::TwinOf(const TextureData& texture) {
    texture.NoteTwin();
    // The twin is constructed only for a new id. References into an unordered_map survive
    // rehashing, so the result holds until DeleteTwin.
    return mTextures.try_emplace(texture.Id(), texture, mCaps).first->second;
}

const GLTexture& GLFramebuffers::Resolved(const TextureData& texture) {
    return TwinOf(Resolve(texture));
}

const TextureData& GLFramebuffers::Resolve(const TextureData& texture) {
    TextureDesc desc = texture.Desc();
    // NOLINTNEXTLINE(bugprone-return-const-ref-from-parameter): it is given only textures that the device holds.
    if (desc.samples == 1) return texture;

    desc.samples = 1;
    // One target is kept for each multisampled texture, but the blit below runs at every call, so
    // a later call overwrites the earlier result.
    std::shared_ptr<const TextureData>& resolved = mResolveTargets[texture.Id()];
    if (!resolved) resolved = TextureStorage(desc).Snapshot();

    const PixelRect whole{0, 0, desc.width, desc.height};
    Copy({{&texture}, whole, {resolved.get()}, whole});
    return *resolved;
}

GLuint GLFramebuffers::FramebufferOf(const Commands::BindTargets& targets) {
    Key key;
    std::ranges::transform(targets.colors, key.begin(), KeyOf);
    key.back() = KeyOf(targets.depthStencil);
    if (key == Key()) return 0;

    const auto known = mFramebuffers.find(key);
    // A failed Assemble is stored too, as name 0: the same combination is not tried again until
    // DeleteTwin removes one of its textures.
    return known != mFramebuffers.end() ? known->second : mFramebuffers[key] = Assemble(targets);
}

GLuint GLFramebuffers::FramebufferOf(const Attachment& only) {
    Commands::BindTargets targets;
    (FormatOf(only).isDepth ? targets.depthStencil : targets.colors[0]) = only;
    return FramebufferOf(targets);
}

FramebufferName GLFramebuffers::Assemble(const Commands::BindTargets& targets) {
    FramebufferName framebuffer = FramebufferName::Create();

    // Trailing slots are left out, as blending with a second source colour allows one only.
    std::vector<GLenum> drawBuffers = {GL_NONE};
    for (std::size_t slot = 0; slot < targets.colors.size(); ++slot) {
        if (!targets.colors[slot].texture) continue;

        // With textures in slots 0 and 2 the list becomes colour 0, GL_NONE, colour 2. With depth
        // alone it stays a single GL_NONE, which then also serves as the read buffer.
        drawBuffers.resize(slot + 1, GL_NONE);
        drawBuffers[slot] = GLenum(GL_COLOR_ATTACHMENT0 + slot);
        Attach(framebuffer, drawBuffers[slot], targets.colors[slot]);
    }
    glNamedFramebufferDrawBuffers(framebuffer, GLsizei(drawBuffers.size()), drawBuffers.data());
    glNamedFramebufferReadBuffer(framebuffer, drawBuffers[0]);

    if (const Attachment& depth = targets.depthStencil; depth.texture)
        Attach(framebuffer, FormatOf(depth).hasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth);

    if (glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return framebuffer;

    Sys::Error(L"The device cannot draw into this combination of targets.");
    return {};
}

void GLFramebuffers::Attach(GLuint framebuffer, GLenum point, const Attachment& attachment) {
    const GLuint texture = TwinOf(*attachment.texture).Name();
    // Attaching a whole cube would make the framebuffer layered, so the one face is chosen as a
    // layer.
    if (attachment.texture->Desc().type == EBitmapType::Cube)
        glNamedFramebufferTextureLayer(framebuffer, point, texture, 0, attachment.face);
    else
        glNamedFramebufferTexture(framebuffer, point, texture, 0);
}

void GLFramebuffers::Copy(const Commands::Copy& copy) {
    const GLuint source = FramebufferOf(copy.source);
    const GLuint destination = FramebufferOf(copy.destination);
    if (source == 0 || destination == 0) return;

    const PixelRect& from = copy.sourceRegion;
    const PixelRect& to = copy.destinationRegion;
    const bool stretches = from.Width() != to.Width() || from.Height() != to.Height();
    // The source's format decides the planes. OpenGL ignores the stencil bit where either side has
    // no stencil.
    const GLbitfield planes =
        FormatOf(copy.source).isDepth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    glBlitNamedFramebuffer(source, destination, from.left, from.top, from.right, from.bottom, to.left, to.top, to.right,
                           to.bottom, planes, stretches ? GL_LINEAR : GL_NEAREST);
}

void GLFramebuffers::CopyToWindow(const TextureData& picture, int windowHeight) {
    const GLuint source = FramebufferOf(Attachment{&Resolve(picture)});
    if (source == 0) return;

    const int width = picture.Desc().width;
    const int height = picture.Desc().height;

    // Drivers fetch the buffers of a window only while it is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // Swapped vertical bounds flip the rows: for a window 600 high and a picture 480 high, row 0
    // lands at 600 and the last edge at 120.
    glBlitNamedFramebuffer(source, 0, 0, 0, width, height, 0, windowHeight, width, windowHeight - height,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

bool GLFramebuffers::DeleteTwin(std::uint64_t resourceId) {
    if (!mTextures.contains(resourceId)) return false;

    // Framebuffers go first, since OpenGL does not detach a deleted texture from framebuffers that
    // are not bound.
    std::erase_if(mFramebuffers, [&](const auto& entry) {
        return std::ranges::count(entry.first, resourceId, &Key::value_type::first) > 0;
    });
    mResolveTargets.erase(resourceId);
    mTextures.erase(resourceId);
    return true;
}

} // namespace QEL::Devices
