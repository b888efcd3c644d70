#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>

/// The plain records that a Recorder writes and a backend carries out. Their pointers are kept alive by their batch.

namespace QEL::Devices {

/// The samples counted for one use of an ADeviceQuery.
struct SampleCounter : std::enable_shared_from_this<SampleCounter> {
    std::uint64_t samples = 0; ///< The render thread's, until it sets `isComplete`.
    std::atomic<bool> isComplete = false;
};

/// Whole pixels from (left, top) up to, but without, (right, bottom).
struct PixelRect {
    bool operator==(const PixelRect&) const = default;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }

    PixelRect Intersection(const PixelRect& other) const {
        return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    }
    PixelRect Moved(int x, int y) const { return {left + x, top + y, right + x, bottom + y}; }

    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

/// Level 0 of one face of a texture, to draw into or copy.
struct Attachment {
    const TextureData* texture = nullptr;
    int face = 0;
};

enum class ECommand : std::uint32_t {
    BindTargets,
    SetRectangles,
    SetStates,
    UseProgram,
    SetUniforms,
    BindTexture,
    BindStream,
    BindIndices,
    Draw,
    Clear,
    Copy,
    BeginCounting,
    EndCounting,
    Annotate,
    StartDrawing,
};

namespace Commands {

struct BindTargets {
    static constexpr ECommand kCode = ECommand::BindTargets;
    std::array<Attachment, kMaxTargets> colors;
    Attachment depthStencil;
};

struct SetRectangles {
    static constexpr ECommand kCode = ECommand::SetRectangles;
    _Box2 viewport;
    PixelRect scissor;
};

struct SetStates {
    static constexpr ECommand kCode = ECommand::SetStates;
    RenderStates states;
    bool frontIsCounterClockwise;
};

struct UseProgram {
    static constexpr ECommand kCode = ECommand::UseProgram;
    const ShaderProgram* program;
    int clipDistances;
};

/// Followed by the values of those uniforms.
struct SetUniforms {
    static constexpr ECommand kCode = ECommand::SetUniforms;
    std::uint32_t first;
    std::uint32_t count;
};

/// A multisampled texture is resolved at this point.
struct BindTexture {
    static constexpr ECommand kCode = ECommand::BindTexture;
    int unit;
    const TextureData* texture;
    SamplerDesc sampler;
};

/// `bufferId` is the buffer's own, carried here so that the render thread finds the twin without reading the buffer.
struct BindStream {
    static constexpr ECommand kCode = ECommand::BindStream;
    int slot;
    const BufferData* buffer;
    std::uint64_t bufferId;
    const StreamLayout* layout;
};

struct BindIndices {
    static constexpr ECommand kCode = ECommand::BindIndices;
    const BufferData* buffer;
    std::uint64_t bufferId;
};

/// Followed by `changedUniforms` uniforms that the draw gives other values than the batch gave them before, so that
/// they need no comparison: each as its index (4 bytes) and its value, as long as the program's uniform. They take
/// effect also where the draw itself draws nothing, for the draws after it.
struct Draw {
    static constexpr ECommand kCode = ECommand::Draw;
    ETopology topology;
    bool isIndexed;
    EIndexWidth indexWidth;
    std::uint8_t streamCount;
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t instanceCount;
    std::uint32_t changedUniforms;
};

struct Clear {
    static constexpr ECommand kCode = ECommand::Clear;
    PixelRect region;
    EClearFlags flags;
    vec4f color;
    int stencil;
    float depth;
};

/// Between two different textures. If either is multisampled the regions have one size, and if both are, they have one
/// sample count.
struct Copy {
    static constexpr ECommand kCode = ECommand::Copy;
    Attachment source;
    PixelRect sourceRegion;
    Attachment destination;
    PixelRect destinationRegion;
};

struct BeginCounting {
    static constexpr ECommand kCode = ECommand::BeginCounting;
    SampleCounter* counter;
};

/// A query that spans batches counts in each of them separately, as batches of other recorders may come between.
struct EndCounting {
    static constexpr ECommand kCode = ECommand::EndCounting;
    bool isLastSpan;
};

enum class EAnnotation { BeginEvent, EndEvent, Marker };

/// Followed by UTF-8 text.
struct Annotate {
    static constexpr ECommand kCode = ECommand::Annotate;
    EAnnotation kind;
};

/// Tells the driver not to wait for more work.
struct StartDrawing {
    static constexpr ECommand kCode = ECommand::StartDrawing;
};

} // namespace Commands
} // namespace QEL::Devices
