#include <qel/platform/devices/gl/GLVertexInput.h>

namespace QEL::Devices {
namespace {

// clang-format off
constexpr GLenum kTopologies[] = {
    GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
    GL_LINES_ADJACENCY, GL_LINE_STRIP_ADJACENCY, GL_TRIANGLES_ADJACENCY, GL_TRIANGLE_STRIP_ADJACENCY,
};
// clang-format on

struct GLComponent {
    GLenum type;
    bool isNormalized = false;
};

GLComponent ComponentOf(EComponentType type) {
    switch (type) {
    case EComponentType::Float: break;
    case EComponentType::Half: return {GL_HALF_FLOAT};
    case EComponentType::UInt8: return {GL_UNSIGNED_BYTE};
    case EComponentType::UInt8Normalized: return {GL_UNSIGNED_BYTE, true};
    case EComponentType::Int16: return {GL_SHORT};
    case EComponentType::Int16Normalized: return {GL_SHORT, true};
    case EComponentType::UInt16: return {GL_UNSIGNED_SHORT};
    case EComponentType::UInt16Normalized: return {GL_UNSIGNED_SHORT, true};
    case EComponentType::Int32: return {GL_INT};
    case EComponentType::UInt32: return {GL_UNSIGNED_INT};
    }
    return {GL_FLOAT};
}

} // namespace

GLVertexInput::GLVertexInput() {
    glBindVertexArray(mVertexArray);
    for (const EVertexAttribute color : {EVertexAttribute::Color, EVertexAttribute::SecondColor})
        glVertexAttrib4f(GLuint(color), 1.0f, 1.0f, 1.0f, 1.0f);
}

GLuint GLVertexInput::TwinOf(const BufferData& buffer) {
    BufferName& twin = mBuffers[buffer.Id()];
    if (twin == 0) {
        buffer.NoteTwin();
        twin = BufferName::Create();
        glNamedBufferStorage(twin, GLsizeiptr(buffer.Bytes().size()), buffer.Bytes().data(), 0);
    }
    return twin;
}

void GLVertexInput::Bind(const Commands::BindStream& command) {
    glBindVertexBuffer(command.slot, TwinOf(*command.buffer), 0, GLsizei(command.layout->stride));
    if (std::exchange(mLayouts[command.slot], command.layout) != command.layout) mDescribedStreams.reset();
}

void GLVertexInput::Bind(const Commands::BindIndices& command) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, TwinOf(*command.buffer));
}

void GLVertexInput::DescribeAttributes(int streamCount) {
    std::uint32_t supplied = 0;
    for (int slot = 0; slot < streamCount; ++slot) {
        glVertexBindingDivisor(slot, mLayouts[slot]->instanceStep);
        for (const StreamAttribute& attribute : mLayouts[slot]->attributes) {
            const auto location = GLuint(attribute.location);
            const auto [type, isNormalized] = ComponentOf(attribute.type);
            glVertexAttribFormat(location, attribute.components, type, isNormalized, attribute.offset);
            glVertexAttribBinding(location, slot);
            supplied |= 1u << location;
        }
    }

    const std::uint32_t switched = supplied ^ std::exchange(mEnabledAttributes, supplied);
    for (GLuint location = 0; location < kMaxVertexAttributes; ++location) {
        if (switched >> location & 1)
            (supplied >> location & 1 ? glEnableVertexAttribArray : glDisableVertexAttribArray)(location);
    }
    mDescribedStreams = streamCount;
}

void GLVertexInput::Draw(const Commands::Draw& draw) {
    if (mDescribedStreams != draw.streamCount) DescribeAttributes(draw.streamCount);

    const GLenum mode = ToGL(draw.topology, kTopologies);
    if (!draw.isIndexed) {
        glDrawArraysInstanced(mode, GLint(draw.first), GLsizei(draw.count), GLsizei(draw.instanceCount));
        return;
    }

    const GLenum type = draw.indexWidth == EIndexWidth::Bits16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    // GL takes the offset into the bound index buffer as a pointer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* const offset = reinterpret_cast<const void*>(std::size_t(draw.first) * std::size_t(draw.indexWidth));
    glDrawElementsInstanced(mode, GLsizei(draw.count), type, offset, GLsizei(draw.instanceCount));
}

} // namespace QEL::Devices
