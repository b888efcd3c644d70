/*
 * Keeps the fixed-function state of an OpenGL context in step with the recorded commands. The
 * constructor fixes the conventions and sends the default states; from then on the remembered copy
 * is the reference, and a change of render states sends only the groups that differ from it. Clear
 * must open the write masks and move the scissor, so it restores them from the same copy. State
 * changed elsewhere goes unnoticed here, so whoever changes it must put it back, as Unscissored
 * does.
 */
#include <qel/platform/devices/gl/GLStates.h>

#include <qel/platform/devices/gl/GLObject.h>

namespace QEL::Devices {
namespace {

constexpr GLenum kComparisons[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
constexpr GLenum kStencilOperations[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                         GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
constexpr GLenum kBlendOperations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};

// clang-format off
constexpr GLenum kBlendFactors[] = {
    GL_ZERO, GL_ONE,
    GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
    GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA_SATURATE,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR,
    GL_SRC1_COLOR, GL_ONE_MINUS_SRC1_COLOR,
};
// clang-format on

constexpr float kDepthSteps = 1 << 24;

// The two Both modes arrive as a source factor but settle both factors, so the destination given
// with them is ignored.
GLenum DestinationFactor(EBlend source, EBlend destination) {
    if (source == EBlend::BothSourceAlpha) return GL_ONE_MINUS_SRC_ALPHA;
    if (source == EBlend::BothInvSourceAlpha) return GL_SRC_ALPHA;
    return ToGL(destination, kBlendFactors);
}

/// OpenGL leaves the size of a unit of polygon offset to the driver.
float StepsPerOffsetUnit() {
    const std::string_view renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer.starts_with("llvmpipe") ? 2.0f : 1.0f;
}

// GL rejects a negative size and would keep the previous rectangle, so an inverted region becomes
// an empty one, which lets no pixel through.
void SetScissor(const PixelRect& region) {
    glScissor(region.left, region.top, std::max(region.Width(), 0), std::max(region.Height(), 0));
}

} // namespace

GLStates::GLStates()
    : mCanClampDepthBias(epoxy_has_gl_extension("GL_EXT_polygon_offset_clamp")),
      mStepsPerOffsetUnit(StepsPerOffsetUnit()),
      mTargetCount(std::min(IntegerOf(GL_MAX_DRAW_BUFFERS), kMaxTargets)) {
    // The top of the picture goes to row 0 of memory, so that window coordinates are those of the device.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // With row 0 at the top, the lower-left origin puts coordinate 0 of a point sprite at its top
    // edge.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Rows in client memory are packed without padding. Under GL's default alignment of 4, a row
    // of five one-byte texels would be taken to occupy 8 bytes. GLTexture relies on this for
    // uploads and reads.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glDisable(GL_DITHER);

    // All groups are sent once, because Set compares only with the remembered states and would
    // never send a group that equals the defaults.
    ApplyRasterizer();
    ApplyDepthStencil();
    ApplyBlend();
}

void GLStates::Set(const Commands::SetStates& command) {
    // The members are replaced before anything is applied, since the Apply methods read them and
    // take no arguments.
    const RenderStates old = std::exchange(mStates, command.states);
    const bool wasCounterClockwise = std::exchange(mFrontIsCounterClockwise, command.frontIsCounterClockwise);

    if (old.rasterizer != mStates.rasterizer || wasCounterClockwise != mFrontIsCounterClockwise) ApplyRasterizer();
    if (old.depthStencil != mStates.depthStencil) ApplyDepthStencil();
    if (old.blend != mStates.blend) ApplyBlend();
}

void GLStates::Set(const Commands::SetRectangles& command) {
    const _Box2& viewport = command.viewport;
    if (viewport.IsEmpty())
        glViewport(0, 0, 0, 0);
    else
        glViewportIndexedf(0, viewport.mMin.x, viewport.mMin.y, viewport.Width(), viewport.Height());

    mScissor = command.scissor;
    SetScissor(mScissor);
}

void GLStates::SetProgramOutputs(int clipDistances, bool writesPointSize) {
    // Only the planes between the two counts are switched: going from 2 to 5 enables planes 2, 3
    // and 4, and going back disables them. A plane must not stay enabled when the program does not
    // write its distance, as clipping is then undefined.
    const int before = std::exchange(mClipDistances, clipDistances);
    for (int plane = std::min(before, clipDistances); plane < std::max(before, clipDistances); ++plane)
        Enable(GL_CLIP_DISTANCE0 + plane, plane < clipDistances);

    if (std::exchange(mWritesPointSize, writesPointSize) != writesPointSize)
        Enable(GL_PROGRAM_POINT_SIZE, writesPointSize);
}

void GLStates::Clear(const Commands::Clear& clear) {
    // glClear obeys the scissor and the write masks but not the viewport, so the region is imposed
    // as a scissor and all masks are opened.
    glEnable(GL_SCISSOR_TEST);
    SetScissor(clear.region);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(~0u);

    glClearColor(clear.color.x, clear.color.y, clear.color.z, clear.color.w);
    glClearDepthf(clear.depth);
    glClearStencil(clear.stencil);
    glClear((HasAny(clear.flags, EClearFlags::Color) ? GL_COLOR_BUFFER_BIT : 0) |
            (HasAny(clear.flags, EClearFlags::Depth) ? GL_DEPTH_BUFFER_BIT : 0) |
            (HasAny(clear.flags, EClearFlags::Stencil) ? GL_STENCIL_BUFFER_BIT : 0));

    // The depth and stencil masks come back through ApplyDepthStencil, the colour masks through
    // ApplyWriteMasks, which spares a full ApplyBlend.
    Enable(GL_SCISSOR_TEST, mStates.rasterizer.scissorEnable);
    SetScissor(mScissor);
    ApplyWriteMasks();
    ApplyDepthStencil();
}

void GLStates::ApplyRasterizer() const {
    const RasterizerDesc& desc = mStates.rasterizer;
    glPolygonMode(GL_FRONT_AND_BACK, desc.fillMode == EFillMode::Wireframe ? GL_LINE : GL_FILL);
    glFrontFace(mFrontIsCounterClockwise ? GL_CCW : GL_CW);
    glCullFace(desc.cullMode == ECull::Front ? GL_FRONT : GL_BACK);
    Enable(GL_CULL_FACE, desc.cullMode == ECull::Front || desc.cullMode == ECull::Back);
    Enable(GL_DEPTH_CLAMP, !desc.depthClipEnable);
    Enable(GL_SCISSOR_TEST, desc.scissorEnable);
    Enable(GL_MULTISAMPLE, desc.multisampleEnable);
    Enable(GL_LINE_SMOOTH, desc.antialiasedLineEnable);
    // GL refuses a size of zero or less. This size counts only while GL_PROGRAM_POINT_SIZE is off.
    glPointSize(desc.pointSize > 0.0f ? desc.pointSize : 1.0f);

    // The bias in depth units is turned into steps of a 24-bit buffer, then into the driver's
    // offset units. A depthBias of 1/1048576 gives 16 steps; with depthBiasBits of 4 that makes 20
    // units, or 10 where a unit is worth two steps.
    const float units = (desc.depthBias * kDepthSteps + float(desc.depthBiasBits)) / mStepsPerOffsetUnit;
    const bool isBiased = units != 0.0f || desc.slopeScaledDepthBias != 0.0f;
    // Wireframe polygons are drawn in GL_LINE mode, which has an offset switch of its own.
    Enable(GL_POLYGON_OFFSET_FILL, isBiased);
    Enable(GL_POLYGON_OFFSET_LINE, isBiased);
    if (mCanClampDepthBias)
        glPolygonOffsetClampEXT(desc.slopeScaledDepthBias, units, desc.depthBiasClamp);
    else
        glPolygonOffset(desc.slopeScaledDepthBias, units);
}

void GLStates::ApplyDepthStencil() const {
    const DepthStencilDesc& desc = mStates.depthStencil;
    Enable(GL_DEPTH_TEST, desc.depthEnable);
    glDepthMask(desc.depthWriteEnable);
    glDepthFunc(ToGL(desc.depthFunction, kComparisons));

    Enable(GL_STENCIL_TEST, desc.stencilEnable);
    glStencilMask(desc.stencilWriteMask);
    const auto applyFace = [&](GLenum face, const _SStencilOperation& operation) {
        glStencilFuncSeparate(face, ToGL(operation.function, kComparisons), desc.referenceStencil,
                              desc.stencilReadMask);
        glStencilOpSeparate(face, ToGL(operation.failOp, kStencilOperations),
                            ToGL(operation.depthFailOp, kStencilOperations),
                            ToGL(operation.passOp, kStencilOperations));
    };
    applyFace(GL_FRONT, desc.frontFace);
    applyFace(GL_BACK, desc.backFace);
}

void GLStates::ApplyBlend() const {
    const BlendDesc& desc = mStates.blend;
    Enable(GL_SAMPLE_ALPHA_TO_COVERAGE, desc.alphaToCoverageEnable);
    Enable(GL_SAMPLE_MASK, desc.multiSampleMask != ~0u);
    glSampleMaski(0, desc.multiSampleMask);
    glBlendColor(desc.blendFactor[0], desc.blendFactor[1], desc.blendFactor[2], desc.blendFactor[3]);

    for (int target = 0; target < mTargetCount; ++target) {
        const TargetBlendDesc& given = BlendOf(target);
        // A target that does not blend gets the factors of a default description, whatever its own
        // holds. Its write mask is unaffected, as ApplyWriteMasks reads the given description.
        const TargetBlendDesc blend = given.blendEnable ? given : TargetBlendDesc();
        (blend.blendEnable ? glEnablei : glDisablei)(GL_BLEND, target);
        glBlendEquationSeparatei(target, ToGL(blend.blendOperation, kBlendOperations),
                                 ToGL(blend.alphaBlendOperation, kBlendOperations));
        glBlendFuncSeparatei(target, ToGL(blend.sourceBlend, kBlendFactors),
                             DestinationFactor(blend.sourceBlend, blend.destinationBlend),
                             ToGL(blend.alphaSourceBlend, kBlendFactors),
                             DestinationFactor(blend.alphaSourceBlend, blend.alphaDestinationBlend));
    }
    ApplyWriteMasks();
}

void GLStates::ApplyWriteMasks() const {
    using enum EColorWriteEnable;
    for (int target = 0; target < mTargetCount; ++target) {
        const auto writes = [&](EColorWriteEnable channel) {
            return (int(BlendOf(target).writeMask) & int(channel)) != 0;
        };
        glColorMaski(target, writes(Red), writes(Green), writes(Blue), writes(Alpha));
    }
}

const TargetBlendDesc& GLStates::BlendOf(int target) const {
    // Without independent blending, target 0 speaks for all targets.
    return mStates.blend.targets[mStates.blend.independentBlendEnable ? target : 0];
}

// Goes by the remembered state instead of asking GL. The rasterizer's scissor setting must not
// change during the scope, since the destructor restores what was noted here.
GLStates::Unscissored::Unscissored(const GLStates& states) : mWasEnabled(states.mStates.rasterizer.scissorEnable) {
    if (mWasEnabled) glDisable(GL_SCISSOR_TEST);
}

GLStates::Unscissored::~Unscissored() {
    if (mWasEnabled) glEnable(GL_SCISSOR_TEST);
}

} // namespace QEL::Devices
