#include <qel/platform/devices/gl/GLVertexInput.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>

#include <cstdlib>
#include <new>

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

namespace {

/// Called through a variable, so that the compiler cannot leave out a block that is freed unused.
void* (*volatile gAllocate)(std::size_t) = std::malloc;

} // namespace

bool HasRoomForBuffer(std::size_t bytes) {
    // What the driver may allocate for a new buffer beyond its contents: its records of it.
    constexpr std::size_t kDriverSlack = std::size_t(1) << 20;
    void* const probe = gAllocate(bytes + kDriverSlack);
    std::free(probe);
    return probe != nullptr;
}

GLVertexInput::GLVertexInput() {
    glBindVertexArray(mVertexArray);
    // A colour that no stream gives is white. Set once: in a core context a draw from an enabled array leaves the
    // current value of its location as it was, so the colours stay white where a run's inputs took their locations.
    for (const EVertexAttribute color : {EVertexAttribute::Color, EVertexAttribute::SecondColor})
        glVertexAttrib4f(GLuint(color), 1.0f, 1.0f, 1.0f, 1.0f);
}

GLuint GLVertexInput::TwinOf(const BufferData& buffer, std::uint64_t id) {
    KnownTwin& known = mKnown[id & (kKnownTwins - 1)];
    if (known.id == id) return known.name;

    const auto found = mBuffers.find(id);
    const GLuint twin = found != mBuffers.end() ? GLuint(found->second) : MakeTwin(buffer);
    if (twin != 0) known = {id, twin};
    return twin;
}

bool GLVertexInput::DeleteTwin(std::uint64_t resourceId) {
    if (KnownTwin& known = mKnown[resourceId & (kKnownTwins - 1)]; known.id == resourceId) known = {};
    return mBuffers.erase(resourceId) > 0;
}

GLuint GLVertexInput::MakeTwin(const BufferData& buffer) {
    const std::size_t bytes = buffer.Bytes().size();
    if (!HasRoomForBuffer(bytes)) {
        try {
            Sys::Error(L"Error in GLVertexInput: out of memory; a buffer is not drawn.", Format(L"%llu bytes", bytes));
        } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with.
        }
        return 0;
    }
    BufferName& twin = mBuffers[buffer.Id()];
    buffer.NoteTwin();
    twin = BufferName::Create();
    glNamedBufferStorage(twin, GLsizeiptr(bytes), buffer.Bytes().data(), 0);
    return twin;
}

void GLVertexInput::Bind(const Commands::BindStream& command) {
    const GLuint twin = TwinOf(*command.buffer, command.bufferId);
    mMissing.set(command.slot, twin == 0);
    glBindVertexBuffer(command.slot, twin, 0, GLsizei(command.layout->stride));
    if (command.slot == int(kRunInputsBinding)) {
        mLastStream = twin;
        mHasRunInputsBound = false;
    }
    if (std::exchange(mLayouts[command.slot], command.layout) != command.layout) mDescribedStreams.reset();
}

void GLVertexInput::Bind(const Commands::BindIndices& command) {
    const GLuint twin = TwinOf(*command.buffer, command.bufferId);
    mMissing.set(kMaxVertexStreams, twin == 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, twin);
}

void GLVertexInput::DescribeAttributes(int streamCount, DescribedInputs inputs) {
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
    // A run's inputs take the place of attributes of the streams that the program does not read.
    for (int vector = 0; vector < inputs.vectors; ++vector) {
        const auto location = GLuint(inputs.location + vector);
        glVertexAttribFormat(location, 4, GL_FLOAT, GL_FALSE, GLuint(vector) * 4 * sizeof(GLfloat));
        glVertexAttribBinding(location, kRunInputsBinding);
        supplied |= 1u << location;
    }
    if (inputs.vectors > 0) glVertexBindingDivisor(kRunInputsBinding, kRunInputsDivisor);

    const std::uint32_t switched = supplied ^ std::exchange(mEnabledAttributes, supplied);
    for (GLuint location = 0; location < kMaxVertexAttributes; ++location) {
        if (switched >> location & 1)
            (supplied >> location & 1 ? glEnableVertexAttribArray : glDisableVertexAttribArray)(location);
    }
    mDescribedStreams = streamCount;
    mDescribedInputs = inputs;
}

bool GLVertexInput::PrepareFor(const Commands::Draw& draw, DescribedInputs inputs) {
    // A buffer that could not be made leaves nothing to draw from.
    std::bitset<kMaxVertexStreams + 1> read((1u << draw.streamCount) - 1);
    read.set(kMaxVertexStreams, draw.isIndexed);
    if ((mMissing & read).any()) return false;
    if (mDescribedStreams != draw.streamCount || mDescribedInputs != inputs)
        DescribeAttributes(draw.streamCount, inputs);
    if (mHasRunInputsBound && draw.streamCount > int(kRunInputsBinding)) {
        const StreamLayout* const layout = mLayouts[kRunInputsBinding];
        glBindVertexBuffer(kRunInputsBinding, mLastStream, 0, layout ? GLsizei(layout->stride) : 0);
        mHasRunInputsBound = false;
    }
    return true;
}

bool GLVertexInput::FeedsRunInputs(const Commands::Draw& draw) const {
    if (draw.streamCount > int(kRunInputsBinding)) return false;
    for (int slot = 0; slot < draw.streamCount; ++slot)
        if (!mLayouts[slot] || mLayouts[slot]->instanceStep != 0) return false;
    return true;
}

void GLVertexInput::Draw(const Commands::Draw& draw) {
    if (!PrepareFor(draw, DescribedInputs{})) return;

    const GLenum mode = ToGL(draw.topology, kTopologies);
    // A single instance goes by the plain calls, whose checks in the driver are the fewer.
    const bool isSingle = draw.instanceCount == 1;
    if (!draw.isIndexed) {
        if (isSingle) return glDrawArrays(mode, GLint(draw.first), GLsizei(draw.count));
        glDrawArraysInstanced(mode, GLint(draw.first), GLsizei(draw.count), GLsizei(draw.instanceCount));
        return;
    }

    const GLenum type = draw.indexWidth == EIndexWidth::Bits16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    // GL takes the offset into the bound index buffer as a pointer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* const offset = reinterpret_cast<const void*>(std::size_t(draw.first) * std::size_t(draw.indexWidth));
    if (isSingle) return glDrawElements(mode, GLsizei(draw.count), type, offset);
    glDrawElementsInstanced(mode, GLsizei(draw.count), type, offset, GLsizei(draw.instanceCount));
}

void GLVertexInput::DrawRun(const Commands::Draw& first, int count, std::size_t parameters, const RunInputs* inputs) {
    if (!PrepareFor(first, inputs ? DescribedInputs{inputs->location, inputs->vectors} : DescribedInputs{})) return;
    if (inputs) {
        glBindVertexBuffer(kRunInputsBinding, inputs->buffer, GLintptr(inputs->offset),
                           GLsizei(std::size_t(inputs->vectors) * 4 * sizeof(GLfloat)));
        mHasRunInputsBound = true;
    }

    const GLenum mode = ToGL(first.topology, kTopologies);
    // GL takes the offset into the bound indirect buffer as a pointer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* const offset = reinterpret_cast<const void*>(parameters);
    if (!first.isIndexed) return glMultiDrawArraysIndirect(mode, offset, GLsizei(count), 0);
    const GLenum type = first.indexWidth == EIndexWidth::Bits16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glMultiDrawElementsIndirect(mode, type, offset, GLsizei(count), 0);
}

} // namespace QEL::Devices
