#include <qel/platform/devices/gl/GLBackend.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/KString.h>

#include <new>

namespace QEL::Devices {
namespace {

/// Queries whose results nobody asks for are completed at this many.
constexpr std::size_t kMaxUnreadSpans = 1 << 16;

/// Within the least that OpenGL guarantees.
constexpr int kMaxDebugEventDepth = 60;
constexpr std::size_t kMaxAnnotationLength = 255;

/// Vertices (indexed or not, times instances) drawn before the driver is told to start on them. A driver that bins all
/// triangles before it rasterizes them, as a software one does, would otherwise hold storage for a whole frame. Each
/// start also sets its rasterizer threads to work beside the binning, which then slows by more than the overlap gains,
/// so starts are as rare as that storage allows: after a full frame of 100,000 boxes of 12 triangles a box has taken
/// 745-760 bytes at this count and 805-820 at twice it on this machine, 630-680 and 700-760 on earlier ones.
constexpr std::uint64_t kVerticesPerFlush = std::uint64_t(1) << 18;
/// Draws since the last start before the next, at least. Counting vertices alone starts a frame of a few large draws,
/// such as merged meshes, every few draws: about 70 times a frame of 1,000,000 merged boxes, which took it to 1.19 of
/// the time it takes without them. The driver bounds its storage by itself, at about 45 MB, which such a frame may
/// then reach; frames of many small draws keep their starts.
constexpr std::uint64_t kDrawsPerFlush = 1024;
/// In the first vertices of a frame the driver is told to start more often, so that its rasterizer threads work beside
/// the binning of the rest rather than after it. Each start costs them a pass over the whole target, which later in
/// the frame, when they have work anyway, would only add to it.
constexpr std::uint64_t kEarlyVertices = std::uint64_t(1) << 16;
constexpr std::uint64_t kVerticesPerEarlyFlush = std::uint64_t(1) << 14;

void GLAPIENTRY ReportDriverError(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar* message, const void*) {
    Sys::Error(L"OpenGL error:", FromUTF8(message));
}

/// Errors of the shader compiler are left to whoever asked for the program.
void ListenForErrors() {
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(ReportDriverError, nullptr);
    glEnable(GL_DEBUG_OUTPUT);
}

ADeviceCaps QueryCaps() {
    ADeviceCaps caps;
    caps.maxSimultaneousTargets = std::min(IntegerOf(GL_MAX_DRAW_BUFFERS), kMaxTargets);
    caps.maxTextureSize = IntegerOf(GL_MAX_TEXTURE_SIZE);
    caps.maxCubeSize = IntegerOf(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    caps.maxVolumeSize = IntegerOf(GL_MAX_3D_TEXTURE_SIZE);
    caps.maxSamples = std::min(IntegerOf(GL_MAX_COLOR_TEXTURE_SAMPLES), IntegerOf(GL_MAX_DEPTH_TEXTURE_SAMPLES));
    caps.maxVertexStride = IntegerOf(GL_MAX_VERTEX_ATTRIB_STRIDE);
    caps.maxAttributeOffset = IntegerOf(GL_MAX_VERTEX_ATTRIB_RELATIVE_OFFSET);
    caps.runBlockBytes =
        std::min(std::size_t(std::max(IntegerOf(GL_MAX_UNIFORM_BLOCK_SIZE), 0)), GLDrawRuns::kMostRunBytes);
    for (int code = 0; code < AFormatConvertor::kFormatCount; ++code)
        caps.colorTargetFormats[code] = GLTexture::IsColorRenderable(EFormat(code));
    return caps;
}

DrawRunSupport QueryRunSupport(const ADeviceCaps& caps) {
    // The sources name the draw's place as the extension does, in the language of a 4.5 context, which a later
    // context takes only where it offers the extension too.
    return {epoxy_has_gl_extension("GL_ARB_shader_draw_parameters"), caps.runBlockBytes,
            std::clamp(IntegerOf(GL_MAX_VERTEX_ATTRIBS), 0, kMaxVertexAttributes)};
}

} // namespace

GLBackend::GLBackend(std::unique_ptr<EglContext> context)
    : mContext(std::move(context)), mCaps(QueryCaps()), mRunSupport(QueryRunSupport(mCaps)) {
    ListenForErrors();
}

void GLBackend::Execute(const CommandBatch& batch) {
    // The next batch binds its own targets and states, so one that runs out of memory is dropped and drawing goes on.
    try {
        batch.ForEach([this](const CommandBatch::Record& record) { Execute(record); });
    } catch (const std::bad_alloc&) {
        try {
            Sys::Error(L"Error in GLBackend: out of memory; the rest of a batch of commands is dropped.");
        } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with.
        }
    }
    // What was gathered before any failure is drawn.
    mRuns.EndBatch();
    mHasTargets = false;
    mProgram = nullptr;
    if (mSpans.size() >= kMaxUnreadSpans) CompleteCounters();
}

void GLBackend::Execute(const CommandBatch::Record& record) {
    // Whatever else comes between draws may change what the gathered draws would see.
    if (record.Code() != ECommand::Draw && !mRuns.IsEmpty()) mRuns.Flush();
    switch (record.Code()) {
    case ECommand::BindTargets: return BindTargets(record.As<Commands::BindTargets>());
    case ECommand::SetRectangles: return mStates.Set(record.As<Commands::SetRectangles>());
    case ECommand::SetStates: return mStates.Set(record.As<Commands::SetStates>());
    case ECommand::UseProgram: return UseProgram(record.As<Commands::UseProgram>());
    case ECommand::SetUniforms:
        return SetUniforms(record.As<Commands::SetUniforms>(), record.PayloadOf<Commands::SetUniforms>());
    case ECommand::BindTexture: return BindTexture(record.As<Commands::BindTexture>());
    case ECommand::BindStream: return mVertexInput.Bind(record.As<Commands::BindStream>());
    case ECommand::BindIndices: return mVertexInput.Bind(record.As<Commands::BindIndices>());
    case ECommand::Draw: return Draw(record.As<Commands::Draw>(), record.PayloadOf<Commands::Draw>());
    case ECommand::Clear:
        if (mHasTargets) mStates.Clear(record.As<Commands::Clear>());
        return;
    case ECommand::Copy: return Copy(record.As<Commands::Copy>());
    case ECommand::BeginCounting: return BeginCounting(record.As<Commands::BeginCounting>());
    case ECommand::EndCounting: return EndCounting(record.As<Commands::EndCounting>());
    case ECommand::Annotate: return Annotate(record.As<Commands::Annotate>(), record.PayloadOf<Commands::Annotate>());
    case ECommand::StartDrawing:
        Flush();
        mVerticesInFrame = 0;
        return;
    }
}

void GLBackend::Draw(const Commands::Draw& draw, std::span<const std::byte> changedUniforms) {
    if (!mProgram) return;
    if (draw.changedUniforms > 0) {
        // A value that is not among those of a draw would reach the gathered draws too.
        mProgram->ChangeUniforms(draw.changedUniforms, changedUniforms, [this] { mRuns.Flush(); });
    }
    if (!mHasTargets) return;

    // Where there is no memory to draw runs from, every draw goes by the plain form.
    const auto form = mProgram->RunLength() > 0 && mRuns.Suits(draw, *mProgram) && mRuns.HasStorage()
                          ? GLProgram::EForm::Runs
                          : GLProgram::EForm::Plain;
    if (form != mProgram->Form()) {
        // The gathered draws are drawn by the form in use.
        mRuns.Flush();
        mProgram->Take(form);
    }
    if (form == GLProgram::EForm::Runs) {
        mRuns.Add(draw, *mProgram);
    } else {
        mProgram->UploadChanges();
        mVertexInput.Draw(draw);
    }
    const std::uint64_t vertices = std::uint64_t(draw.count) * draw.instanceCount;
    mVerticesSinceFlush += vertices;
    mVerticesInFrame += vertices;
    ++mDrawsSinceFlush;
    const bool isEarly = mVerticesInFrame <= kEarlyVertices;
    if (isEarly ? mVerticesSinceFlush >= kVerticesPerEarlyFlush
                : mVerticesSinceFlush >= kVerticesPerFlush && mDrawsSinceFlush >= kDrawsPerFlush)
        Flush();
}

void GLBackend::Flush() {
    mRuns.Flush();
    glFlush();
    mVerticesSinceFlush = 0;
    mDrawsSinceFlush = 0;
}

void GLBackend::DeleteTwin(std::uint64_t resourceId) {
    if (!mVertexInput.DeleteTwin(resourceId) && !mFramebuffers.DeleteTwin(resourceId)) mPrograms.erase(resourceId);
}

GLProgram& GLBackend::TwinOf(const ShaderProgram& program) {
    program.NoteTwin();
    return mPrograms.try_emplace(program.Id(), program, mRunSupport).first->second;
}

void GLBackend::BindTargets(const Commands::BindTargets& command) {
    const GLuint framebuffer = mFramebuffers.FramebufferOf(command);
    mHasTargets = framebuffer != 0;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void GLBackend::UseProgram(const Commands::UseProgram& command) {
    const std::size_t known = mPrograms.size();
    GLProgram& program = TwinOf(*command.program);
    if (!program.Info().compiled) {
        // Whoever compiled it beforehand has had the log.
        if (mPrograms.size() > known) Sys::Error(L"A program does not compile:", FromUTF8(program.Info().log));
        mProgram = nullptr;
        return;
    }

    mProgram = &program;
    program.Use();
    mStates.SetProgramOutputs(command.clipDistances, program.WritesPointSize());
}

void GLBackend::SetUniforms(const Commands::SetUniforms& command, std::span<const std::byte> values) {
    if (mProgram) mProgram->SetUniforms(command.first, command.count, values);
}

void GLBackend::BindTexture(const Commands::BindTexture& command) {
    const GLStates::Unscissored forResolving(mStates);
    glBindTextureUnit(command.unit, command.texture ? mFramebuffers.Resolved(*command.texture).Name() : 0);
    // Coverage lies in the red channel, and the border colour goes through the same swizzle as the texels.
    if (command.texture && command.texture->Desc().format == EFormat::A8) {
        SamplerDesc sampler = command.sampler;
        sampler.borderColor[0] = sampler.borderColor[3];
        glBindSampler(command.unit, mSamplers.Find(sampler));
        return;
    }
    glBindSampler(command.unit, mSamplers.Find(command.sampler));
}

void GLBackend::Copy(const Commands::Copy& command) {
    const GLStates::Unscissored forCopying(mStates);
    mFramebuffers.Copy(command);
}

std::optional<PixelImage> GLBackend::ReadBack(const TextureData& texture, int face, int level) {
    if (mFramebuffers.TwinOf(texture).Name() == 0) return std::nullopt;

    const GLStates::Unscissored forResolving(mStates);
    return mFramebuffers.Resolved(texture).Read(face, level);
}

bool GLBackend::Present(const TextureData& picture, unsigned long window) {
    const GLStates::Unscissored forCopying(mStates);
    return mContext->Present(window, [&](int height) { mFramebuffers.CopyToWindow(picture, height); });
}

void GLBackend::BeginCounting(const Commands::BeginCounting& command) {
    if (mSpareQueries.empty()) mSpareQueries.push_back(QueryName::Create(GL_SAMPLES_PASSED));

    mSpans.push_back({std::move(mSpareQueries.back()), command.counter->shared_from_this()});
    mSpareQueries.pop_back();
    glBeginQuery(GL_SAMPLES_PASSED, mSpans.back().query);
}

void GLBackend::EndCounting(const Commands::EndCounting& command) {
    glEndQuery(GL_SAMPLES_PASSED);
    mSpans.back().isLast = command.isLastSpan;
}

void GLBackend::CompleteCounters() {
    for (CountedSpan& span : mSpans) {
        GLuint64 samples = 0;
        glGetQueryObjectui64v(span.query, GL_QUERY_RESULT, &samples);
        span.counter->samples += samples;
        if (span.isLast) span.counter->isComplete = true;
        mSpareQueries.push_back(std::move(span.query));
    }
    mSpans.clear();
}

void GLBackend::Annotate(const Commands::Annotate& command, std::span<const std::byte> text) {
    const auto* const characters = reinterpret_cast<const GLchar*>(text.data());
    const auto length = GLsizei(std::min(text.size(), kMaxAnnotationLength));
    switch (command.kind) {
    case Commands::EAnnotation::BeginEvent:
        if (mDebugEventDepth++ < kMaxDebugEventDepth)
            glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, length, characters);
        return;
    case Commands::EAnnotation::EndEvent:
        if (mDebugEventDepth <= 0) return;
        if (--mDebugEventDepth < kMaxDebugEventDepth) glPopDebugGroup();
        return;
    case Commands::EAnnotation::Marker:
        return glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0,
                                    GL_DEBUG_SEVERITY_NOTIFICATION, length, characters);
    }
}

} // namespace QEL::Devices
