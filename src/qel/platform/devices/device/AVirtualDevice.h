#pragma once

#include <qel/platform/devices/device/ADeviceCaps.h>
#include <qel/platform/devices/device/DrawCall.h>
#include <qel/platform/devices/device/LazyCaches.h>
#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/platform/devices/states/SamplerDesc.h>
#include <qel/platform/devices/states/StateDescs.h>
#include <qel/platform/objects/math/Box2.h>

#include <string_view>

namespace QEL::Devices {

class ABlendState;
class ADepthStencilState;
class ARasterizerState;
class ASwapChain;
class DeviceContextCache;
class EffectCache;
class QueryCache;
class Recorder;
class RenderStateCache;
class RenderThread;
class SamplerStateCache;
class ShaderProgram;
class TargetCache;
class TextureCache;
struct ProgramInfo;

enum class EClearFlags : std::uint32_t { None = 0, Color = 1, Depth = 2, Stencil = 4, DepthStencil = 6, All = 7 };
QEL_FLAGS(EClearFlags);

struct DeviceConfiguration {
    /// The host's X11 `Display*` for a device that presents into windows; null for one that needs no display.
    void* display = nullptr;
    /// Scripts set the states of full-target quads themselves, and ignore an empty scissor rectangle.
    bool scriptsSetQuadStates = false;
    /// Whether pipelines may walk on several threads.
    bool multiThreaded = true;
};

/// The targets that are drawn into. Colour slots may be empty.
struct TargetBinding {
    int count = 0;
    std::array<AutoPtr<ATarget>, kMaxTargets> colors;
    AutoPtr<ATarget> depthStencil;
};

/// A graphics device: targets, states, and drawing into them.
///
/// Calls are recorded, with the values and resource contents of that moment, and carried out in order on a render
/// thread that alone talks to the driver. Only ReadBack, Finish, Compile, query results and presenting wait for it.
///
/// Any thread may draw, but one at a time on one device; threads that draw at once each take a clone. Compile,
/// CompileAhead, the caches, Flush, AcquireClone, ReleaseClone and being the source of CopyStateFrom are safe at any
/// time.
///
/// Rectangles are in pixels from the top left corner, and clip depth runs from 0 to 1. Bad input is reported through
/// Sys::Error and skipped; the device goes on working.
class AVirtualDevice : public Identified<AVirtualDevice, ARefCounted, "AVirtualDevice"> {
public:
    using RestoredCallback = void (*)(void* context, AVirtualDevice* device);

    /// An OpenGL device; null, with a report, when there is no usable EGL or OpenGL 4.5.
    static AutoPtr<AVirtualDevice> Create(const DeviceConfiguration& configuration = {});

    ~AVirtualDevice() override;

    /// The kind by which effect files and code paths are chosen: "VirtualDeviceGL", unless it was replaced.
    const UString* KindName() const { return mBase->mKindName; }
    void KindName(const UString* name) { mBase->mKindName = name; }

    /// What completes the base name of an effect file for this kind of device.
    virtual const wchar_t* EffectFileSuffix() const = 0;

    /// Unique in the process; a clone has its own.
    std::uint64_t Id() const { return mId; }
    /// For objects that may outlive the device, or that its caches may hold.
    WeakDevice Weak() const { return WeakDevice(mSelf); }
    const ADeviceCaps& Caps() const;
    const DeviceConfiguration& Configuration() const { return mBase->mConfiguration; }
    bool SupportsMultiThreading() const { return Configuration().multiThreaded; }

    // Caches. A device and its clones share them.

    /// The one `T` of this device, made at first use from the base device's pointer, which it must not count.
    template <class T>
    T& Cache() const {
        return mBase->mCaches.Get<T>(mBase);
    }
    TargetCache& Targets() const;
    RenderStateCache& States() const;
    QueryCache& Queries() const;
    EffectCache& Effects() const;
    TextureCache& Textures() const;
    SamplerStateCache& Samplers() const;
    DeviceContextCache& DeviceContexts() const;

    /// The base device, for resources that may outlive it.
    std::weak_ptr<AVirtualDevice* const> WeakReference() const { return mBase->mSelf; }

    // Clones.

    /// A device for one worker thread, with this device's resources and a copy of its targets and states. What was
    /// recorded here so far is carried out before anything that the clone records.
    AutoPtr<AVirtualDevice> AcquireClone();
    /// Hands over what `clone` has recorded, ahead of whatever is recorded here from now on.
    void ReleaseClone(AVirtualDevice& clone);
    bool IsClone() const { return mBase != this; }
    /// The device that this one is a clone of, or itself.
    AVirtualDevice& BaseDevice() const { return *mBase; }
    /// Takes over the targets, viewport, scissor rectangle and states of `source`.
    void CopyStateFrom(const AVirtualDevice& source);

    // Brackets. They nest, and drawing works without them.

    /// The outermost bracket advances FrameCounter and Sys::FrameStamp.
    void BeginFrame();
    /// The outermost bracket flushes.
    void EndFrame();
    void BeginDraw();
    void EndDraw();
    /// Never 0.
    std::uint32_t FrameCounter() const { return mBase->mFrameCounter.load(std::memory_order_relaxed); }

    /// Hands what was recorded to the render thread.
    void Flush();
    /// Flushes, and waits until it has all been drawn.
    void Finish();

    // Targets.

    /// Binds up to kMaxTargets colour targets, any of them null, and resets viewport and scissor rectangle to the whole
    /// target. A depth target that is smaller than the colour targets or has another sample count takes no part in
    /// drawing.
    void SetTargets(std::span<ATarget* const> colors, ATarget* depthStencil);
    void SetTargets(const TargetBinding& targets);
    void SetTarget(ATarget* color, ATarget* depthStencil = nullptr) { SetTargets({&color, 1}, depthStencil); }
    const TargetBinding& BoundTargets() const { return mTargets; }
    int TargetCount() const { return mTargets.count; }
    /// Null for an empty slot or a bad index.
    ATarget* Target(int index) const;
    ATarget* DepthStencilTarget() const { return mTargets.depthStencil.Get(); }

    const _Box2& Viewport() const { return mViewport; }
    void Viewport(const _Box2& rectangle);
    void ResetViewport() { Viewport(WholeTarget()); }
    /// Applies while the rasterizer state enables it.
    const _Box2& ScissorRect() const { return mScissor; }
    void ScissorRect(const _Box2& rectangle);

    /// Fills the viewport of every bound target, whatever the write masks and the depth state. An enabled scissor
    /// rectangle confines it further.
    void Clear(EClearFlags flags, const vec4f& color, int stencil = 0, float depth = 1.0f);
    /// Fills the pixels from `topLeft` up to, but without, `bottomRight`, whatever the viewport and the states.
    void ClearRegion(const vec2<int>& topLeft, const vec2<int>& bottomRight, EClearFlags flags, const vec4f& color,
                     int stencil = 0, float depth = 1.0f);

    /// Copies colours, converting the format and sample count, and stretching if the sizes differ.
    bool CopyTarget(ATarget* source, ATarget* destination);
    /// Copies the pixels of `region` so that its top left corner lands on `position`. What would lie outside either
    /// target is left out.
    bool CopyTargetRegion(ATarget* source, const _Box2& region, ATarget* destination, const vec2<int>& position);
    /// Copies depth and stencil between targets of one size and format; the sample counts may differ.
    bool CopyDepthStencil(ATarget* source, ATarget* destination);
    /// The same for the pixels of `region` alone, which stay in place. What lies outside the targets is left out.
    bool CopyDepthStencilRegion(ATarget* source, const _Box2& region, ATarget* destination);

    /// One image of a texture or target as this device has it after all that was recorded, multisampling resolved: by
    /// this device, and by the base device and every live clone of it as far as they drew into, copied or sampled the
    /// texture. What the other devices recorded and have not handed over is carried out first, and this device's own
    /// last: devices that draw into one texture at once, with no `ReleaseClone` or `Flush` between, are not ordered
    /// among themselves. Nothing, with "out of memory" reported, when there is no room for the image.
    std::optional<PixelImage> ReadBack(const TextureStorage& texture, int face = 0, int level = 0);

    /// A target that presents into an X11 window of the configured display; null when it cannot be made.
    AutoPtr<ASwapChain> CreateSwapChain(unsigned long window, int width, int height, int samples = 1);

    // States. Setting a state object copies its values; null sets the defaults.

    const RenderStates& CurrentStates() const { return mStates; }
    void CurrentStates(const RenderStates& states);
    ECull CullMode() const { return mStates.rasterizer.cullMode; }
    const AlphaTestDesc& AlphaTest() const { return mStates.alphaTest; }

    void SetRasterizerState(const ARasterizerState* state);
    void SetDepthStencilState(const ADepthStencilState* state);
    void SetBlendState(const ABlendState* state);

    /// The records within the current state; writing them takes effect at the next draw.
    _SStencilOperation& StencilFrontFaceOp() { return mStates.depthStencil.frontFace; }
    _SStencilOperation& StencilBackFaceOp() { return mStates.depthStencil.backFace; }

    /// A stack for each kind; restoring with nothing saved changes nothing. ScopedStates pairs the calls.
    void SaveRasterizerState();
    void RestoreRasterizerState();
    void SaveDepthStencilState();
    void RestoreDepthStencilState();
    void SaveBlendState();
    void RestoreBlendState();

    // Drawing.

    /// Compiles a program, or answers what its first compilation on this device gave. Reports nothing: running out of
    /// memory, also on the device's thread, throws std::bad_alloc here.
    ProgramInfo Compile(const std::shared_ptr<const ShaderProgram>& program);
    /// Has the device's thread compile a program, and returns at once; a later Compile answers what that gave, and
    /// waits only until then. Keeps the program until it is compiled.
    void CompileAhead(std::shared_ptr<const ShaderProgram> program);

    /// Chooses the program of the following draws, and how many of its gl_ClipDistance outputs clip. True when it is
    /// another program than before: its uniforms are then all zero. Otherwise they keep the values last set here.
    /// Some drivers clip by every distance that is written, so write no negative value into the others.
    bool SetProgram(const std::shared_ptr<const ShaderProgram>& program, int clipDistances = 0);
    /// Sets uniform `index` of the current program, or the first `bytes` of it. An unchanged value costs a comparison.
    void SetUniform(std::size_t index, const void* value, std::size_t bytes);
    /// The program of the following draws, and the values of its uniforms as they were last set here, packed as the
    /// program lays them out: what another renderer needs to draw as this device does.
    const std::shared_ptr<const ShaderProgram>& CurrentProgram() const;
    std::span<const std::byte> CurrentUniforms() const;
    /// Changes whenever the program or the value of one of its uniforms changes here, and is never the same on two
    /// devices: a caller that finds it as it left it knows that every uniform still holds what it last set.
    std::uint64_t UniformEpoch() const;
    /// Binds the contents that `texture` has now; null reads as opaque black. Binding the same again is cheap.
    void SetTexture(int unit, const TextureStorage* texture, const SamplerDesc& sampler);

    /// False when nothing could be drawn: no program, a range or an index beyond its buffer, or out of memory
    /// (reported).
    bool Draw(const DrawCall& call);

    // Named spans and points in the command stream, which graphics debuggers show.

    void BeginDebugEvent(std::wstring_view name);
    void EndDebugEvent();
    void SetDebugMarker(std::wstring_view name);

    // Callbacks for those who keep pictures in targets.

    void AddDeviceRestoredCallback(RestoredCallback callback, void* context);
    void RemoveDeviceRestoredCallback(RestoredCallback callback, void* context);
    /// Tells them that the contents of targets are no longer to be trusted.
    void NotifyDeviceRestored();

protected:
    AVirtualDevice(const UString* kindName, const DeviceConfiguration& configuration,
                   std::shared_ptr<RenderThread> renderThread);
    /// Makes a clone of `base`, which it keeps alive.
    explicit AVirtualDevice(AVirtualDevice* base);

    virtual AVirtualDevice* NewClone(AVirtualDevice* base) const = 0;

private:
    friend class ADeviceQuery;
    friend class ASwapChain;

    _Box2 WholeTarget() const;
    void Change(_Box2& rectangle, const _Box2& value);
    /// Hands over what the base device and its clones other than this one have recorded, where it involves `texture`.
    void FlushOthersRetaining(const TextureData& texture);
    template <class Desc>
    void Restore(Desc& current, std::vector<Desc>& saved);

    AVirtualDevice* const mBase;
    const AutoPtr<AVirtualDevice> mBaseReference; ///< Null in a base device.
    const std::uint64_t mId;
    std::shared_ptr<AVirtualDevice*> mSelf = std::make_shared<AVirtualDevice*>(this);
    const std::shared_ptr<RenderThread> mRenderThread;
    const std::shared_ptr<Recorder> mRecorder;

    mutable std::mutex mStateMutex; ///< Held by the drawing thread to write the next four, by others to read them.
    TargetBinding mTargets;
    _Box2 mViewport{0, 0, 0, 0};
    _Box2 mScissor{0, 0, 0, 0};
    RenderStates mStates;

    std::vector<RasterizerDesc> mSavedRasterizers;
    std::vector<DepthStencilDesc> mSavedDepthStencils;
    std::vector<BlendDesc> mSavedBlends;
    int mFrameDepth = 0;
    int mDrawDepth = 0;

    // Of the base device only.
    const UString* mKindName = nullptr;
    DeviceConfiguration mConfiguration;
    std::atomic<std::uint32_t> mFrameCounter = 1;
    std::mutex mCallbackMutex;
    std::vector<std::pair<RestoredCallback, void*>> mRestoredCallbacks;
    mutable LazyCaches mCaches;
    std::mutex mCloneMutex;
    std::vector<std::weak_ptr<Recorder>> mCloneRecorders; ///< Of the clones made; expired ones go as the next comes.
};

} // namespace QEL::Devices
