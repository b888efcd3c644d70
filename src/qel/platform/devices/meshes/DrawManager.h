#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Box2.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <mutex>

namespace QEL::Devices {

class AVirtualDevice;
class ADrawContext;
class EffectInstance;
class IRenderGeom;
class SimpleMesh;

/// The sizes of the dynamic buffer sets, the rings of buffers that a device refills while it draws, in their declared
/// order. Written once, before the first set exists; this device streams through its command ring and reads none
/// of them yet.
struct DynamicBufferSettings {
    /// How many sets are in use at once. 0: there are no sets.
    int setCount = 0;
    std::uint32_t vertexBytes = 0;
    std::uint32_t indexBytes = 0;
    std::uint32_t instanceBytes = 0;
    std::uint32_t constantBytes = 0;
    std::uint32_t stagingBytes = 0;
    std::uint32_t queryCount = 0;

    bool operator==(const DynamicBufferSettings&) const = default;
};

/// The standard way to draw an item, and the shapes that passes draw without a scene. It keeps nothing of a draw, so
/// any thread may use any manager, with any device; `Sys::mDrawManager` is the system's.
///
/// The shapes leave the context and the device's states as they found them, and answer whether they could be drawn.
/// An override effect or draw method does not apply to them.
///
/// The manager also keeps the dynamic buffer settings of one device. Thread-safe.
class DrawManager {
public:
    /// 0 until settings are stored; then their set count, until their device goes.
    int DynamicBufferSetCount() const;
    DynamicBufferSettings GetDynamicBufferSettings() const;
    /// The device that the sets are for; not owned. Null until settings are stored, and again once it is destroyed.
    AVirtualDevice* VirtualDevice() const;

    /// Stores the device and its settings. False, and no change, when a set count is stored already.
    bool SetDynamicBuffers(AVirtualDevice& device, const DynamicBufferSettings& settings);
    /// Called by a device that goes: the settings are dropped with it.
    void ForgetDevice(const AVirtualDevice& device);

    /// Draws the context's geometry with its effect instance and world matrix: for each pass of the effect it calls the
    /// current item's pass callback, or StdDrawPass. Without geometry, effect or device it does nothing.
    /// Allocates nothing and takes no shared lock.
    static void StdDraw(ADrawContext& context);
    static void StdDrawPass(ADrawContext& context, const EffectInstance& effect);

    // On the screen. The effect sees identity view and projection matrices, no clipping planes and no override colour.
    // Nothing is culled. Rectangles are in pixels from the viewport's top left corner. These and the boxes below answer
    // false when they cannot draw, also out of memory (reported).

    /// Fills the viewport. Texture coordinates run from (0, 0) at the top left to (1, 1), so a texture of the
    /// viewport's size maps one to one. `defaultStates` turns blending and the depth and stencil tests off, and the
    /// scissor test on.
    static bool DrawScreenQuad(ADrawContext& context, EffectInstance& effect, bool defaultStates = false,
                               float depth = 0.0f);
    /// Fills a rectangle likewise.
    static bool DrawScreenRect(ADrawContext& context, EffectInstance& effect, const _Box2& rectangle,
                               float depth = 0.0f);
    /// Draws flat geometry so that the region `source` of its x and y lands on `destination`.
    static bool DrawScreenMesh(ADrawContext& context, EffectInstance& effect, IRenderGeom& geometry,
                               const _Box2& source, const _Box2& destination, float depth = 0.0f);

    // Boxes: their faces when `solid`, else their edges.

    /// The box from (0, 0, 0) to (1, 1, 1). Its faces have normals and texture coordinates. The system keeps it until
    /// it shuts down; it must not be changed.
    static SimpleMesh* GetBoxData(bool solid);
    /// `box` is in world coordinates, whatever the context's world matrix and locale. An empty one draws nothing.
    static bool DrawBox(ADrawContext& context, const SBox3& box, bool solid, EffectInstance& effect);
    static bool DrawBox(ADrawContext& context, const SBox3& box, bool solid, const vec4f& color);

private:
    mutable Threads::SpinMutex mMutex;
    AVirtualDevice* mDevice = nullptr;
    DynamicBufferSettings mSettings;
};

} // namespace QEL::Devices
