/*
 * Replays recorded command batches on the OpenGL context it owns. Execute takes a batch record by
 * record, and the targets and program bound there are forgotten when it ends. Small draws are
 * gathered into runs, which any other command first hands to the driver. Programs get their OpenGL
 * twin at first use and keep it under their resource id until DeleteTwin.
 */
#pragma once

#include <qel/platform/devices/device/recording/IRenderBackend.h>
#include <qel/platform/devices/gl/EglContext.h>
#include <qel/platform/devices/gl/GLDrawRuns.h>
#include <qel/platform/devices/gl/GLFramebuffers.h>
#include <qel/platform/devices/gl/GLProgram.h>
#include <qel/platform/devices/gl/GLStates.h>
#include <qel/platform/devices/gl/GLVertexInput.h>

namespace QEL::Devices {

/// Carries out commands with OpenGL. Every error that the driver notices goes to Sys::Error.
class GLBackend final : public IRenderBackend {
public:
    explicit GLBackend(std::unique_ptr<EglContext> context);

    const ADeviceCaps& Caps() const override { return mCaps; }

    void Execute(const CommandBatch& batch) override;
    void Finish() override { glFinish(); }
    void DeleteTwin(std::uint64_t resourceId) override;

    ProgramInfo Compile(const ShaderProgram& program) override { return TwinOf(program).Info(); }
    std::optional<PixelImage> ReadBack(const TextureData& texture, int face, int level) override;
    // Waits for the driver until each span's result is there, then keeps the queries for reuse.
    void CompleteCounters() override;

    bool AttachWindow(unsigned long window) override { return mContext->AttachWindow(window); }
    void DetachWindow(unsigned long window) override { mContext->DetachWindow(window); }
    bool Present(const TextureData& picture, unsigned long window) override;

private:
    /// The part of a query that lies within one batch.
    struct CountedSpan {
        QueryName query;
        std::shared_ptr<SampleCounter> counter;
        // A query over three batches leaves three spans: their samples add up, and the third
        // completes the counter.
        bool isLast = false;
    };

    void Execute(const CommandBatch::Record& record);
    // The reference outlives later insertions, since the map never moves its elements; mProgram
    // relies on that.
    GLProgram& TwinOf(const ShaderProgram& program);
    void BindTargets(const Commands::BindTargets& command);
    void UseProgram(const Commands::UseProgram& command);
    void SetUniforms(const Commands::SetUniforms& command, std::span<const std::byte> values);
    void BindTexture(const Commands::BindTexture& command);
    void Draw(const Commands::Draw& draw, std::span<const std::byte> changedUniforms);
    // Draw calls this at 16,384 vertices early in a frame, later at 262,144 if 1,024 draws have
    // also gathered.
    void Flush();
    void Copy(const Commands::Copy& command);
    void BeginCounting(const Commands::BeginCounting& command);
    void EndCounting(const Commands::EndCounting& command);
    void Annotate(const Commands::Annotate& command, std::span<const std::byte> text);

    const std::unique_ptr<EglContext> mContext; ///< First, as it must outlive every OpenGL object.
    const ADeviceCaps mCaps;
    GLStates mStates;
    GLFramebuffers mFramebuffers{mCaps};
    GLSamplers mSamplers;
    GLVertexInput mVertexInput;
    const DrawRunSupport mRunSupport;
    GLDrawRuns mRuns{mVertexInput};
    std::unordered_map<std::uint64_t, GLProgram> mPrograms;
    std::vector<CountedSpan> mSpans;
    std::vector<QueryName> mSpareQueries;
    // Also counts events too deep to push: ending the 61st leaves 60, so nothing is popped.
    int mDebugEventDepth = 0;
    std::uint64_t mVerticesSinceFlush = 0;
    std::uint64_t mDrawsSinceFlush = 0;
    std::uint64_t mVerticesInFrame = 0; ///< Since the last command to start drawing.

    // Within a batch.
    bool mHasTargets = false;
    GLProgram* mProgram = nullptr; ///< Null for one that does not compile.
};

} // namespace QEL::Devices
