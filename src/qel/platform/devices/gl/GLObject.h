#pragma once

#include <epoxy/gl.h>

#include <utility>

namespace QEL::Devices {

enum class EObjectKindGL { Buffer, Texture, Sampler, Framebuffer, VertexArray, Query, Shader, Program };

/// Owns the name of one OpenGL object; 0 is none. Lives on the render thread.
template <EObjectKindGL Kind>
class GLObject {
public:
    GLObject() = default;
    GLObject(GLObject&& other) noexcept : mName(std::exchange(other.mName, 0)) {}

    GLObject& operator=(GLObject other) noexcept {
        std::swap(mName, other.mName);
        return *this;
    }

    /// `target` is the kind of texture, query or shader.
    static GLObject Create([[maybe_unused]] GLenum target = GL_NONE) {
        using enum EObjectKindGL;
        GLObject object;
        if constexpr (Kind == Buffer) glCreateBuffers(1, &object.mName);
        if constexpr (Kind == Texture) glCreateTextures(target, 1, &object.mName);
        if constexpr (Kind == Sampler) glCreateSamplers(1, &object.mName);
        if constexpr (Kind == Framebuffer) glCreateFramebuffers(1, &object.mName);
        if constexpr (Kind == VertexArray) glCreateVertexArrays(1, &object.mName);
        if constexpr (Kind == Query) glCreateQueries(target, 1, &object.mName);
        if constexpr (Kind == Shader) object.mName = glCreateShader(target);
        if constexpr (Kind == Program) object.mName = glCreateProgram();
        return object;
    }

    ~GLObject() {
        using enum EObjectKindGL;
        if (mName == 0) return;

        if constexpr (Kind == Buffer) glDeleteBuffers(1, &mName);
        if constexpr (Kind == Texture) glDeleteTextures(1, &mName);
        if constexpr (Kind == Sampler) glDeleteSamplers(1, &mName);
        if constexpr (Kind == Framebuffer) glDeleteFramebuffers(1, &mName);
        if constexpr (Kind == VertexArray) glDeleteVertexArrays(1, &mName);
        if constexpr (Kind == Query) glDeleteQueries(1, &mName);
        if constexpr (Kind == Shader) glDeleteShader(mName);
        if constexpr (Kind == Program) glDeleteProgram(mName);
    }

    operator GLuint() const { return mName; }

private:
    GLuint mName = 0;
};

using BufferName = GLObject<EObjectKindGL::Buffer>;
using TextureName = GLObject<EObjectKindGL::Texture>;
using SamplerName = GLObject<EObjectKindGL::Sampler>;
using FramebufferName = GLObject<EObjectKindGL::Framebuffer>;
using VertexArrayName = GLObject<EObjectKindGL::VertexArray>;
using QueryName = GLObject<EObjectKindGL::Query>;
using ShaderName = GLObject<EObjectKindGL::Shader>;
using ProgramName = GLObject<EObjectKindGL::Program>;

/// The OpenGL code of `value`, from a table of the codes of consecutive enumerators from 1 on. Scripts can store any
/// number in a state; one that names nothing is taken for the first.
template <class Enum, std::size_t Size>
GLenum ToGL(Enum value, const GLenum (&codes)[Size]) {
    const std::size_t index = std::size_t(value) - 1;
    return codes[index < Size ? index : 0];
}

inline void Enable(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

/// A fence of the driver's, deleted with this; none when made empty.
class GLFence {
public:
    GLFence() = default;
    explicit GLFence(GLsync sync) : mSync(sync) {}
    GLFence(GLFence&& other) noexcept : mSync(std::exchange(other.mSync, nullptr)) {}
    GLFence& operator=(GLFence&& other) noexcept {
        std::swap(mSync, other.mSync);
        return *this;
    }
    GLFence(const GLFence&) = delete;
    GLFence& operator=(const GLFence&) = delete;
    ~GLFence() {
        if (mSync) glDeleteSync(mSync);
    }

    GLsync Get() const { return mSync; }
    explicit operator bool() const { return mSync != nullptr; }

private:
    GLsync mSync = nullptr;
};

/// Whether storage of `bytes` can still be given to a buffer. The driver does not check each allocation that making a
/// buffer needs, and dereferences null where one fails, so storage is handed to it only where it fits.
bool HasRoomForBuffer(std::size_t bytes);

inline int IntegerOf(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace QEL::Devices
