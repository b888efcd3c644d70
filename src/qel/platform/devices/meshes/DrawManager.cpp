/*
 * Draws the current item pass by pass, puts simple shapes on the screen or into the world, and
 * keeps one device's buffer settings behind a spin lock. The drawing methods are static and touch
 * no member, so only the settings need the lock. On the screen, DrawScreenQuad hands the
 * viewport's rectangle to DrawScreenRect, which hands the stock square to DrawScreenMesh. A box
 * with a colour gets a solid effect and goes on to the overload that takes an effect. Both routes
 * end in DrawShape, which works on a copy of the caller's context.
 */
#include <qel/platform/devices/meshes/DrawManager.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/meshes/StockMeshes.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <new>
#include <string_view>

namespace QEL::Devices {
namespace {

// Constant initialisation makes it ready before any dynamic initialiser runs, so start-up code
// elsewhere may already use it.
constinit DrawManager gSystemDrawManager;

constexpr _Box2 kUnitSquare(0, 0, 1, 1);

/// `context` is a copy of the caller's, to be changed at will.
bool DrawShape(ADrawContext& context, EffectInstance& effect, IRenderGeom& geometry, const mat4f& placement) {
    context.CurrentItem(nullptr);
    context.EffectInst(&effect);
    context.Geometry(&geometry);
    context.WorldMatrix(placement);
    context.OverrideColor(std::nullopt);

    // Draw comes first in the condition below, so a pass that fails does not keep later passes
    // from drawing; one failure still makes the answer false.
    bool drawn = true;
    return effect.DrawPasses(context, [&] { drawn = geometry.Draw(context) && drawn; }) && drawn;
}

/// From x and y in `source` to the clip coordinates of `destination`, which is given in pixels.
mat4f ScreenPlacement(const _Box2& source, const _Box2& destination, const vec2f& viewportSize, float depth) {
    // The y factor is negative because pixels run down and clip space runs up. With an 800 by 600
    // viewport, the unit square as source and the destination (100, 50) to (300, 150), the stretch
    // is (200, 100), the scale (0.5, -0.333) and the origin (-0.75, 0.833).
    const vec2f pixelToClip = vec2f(2, -2) / viewportSize;
    const vec2f stretch = destination.Size() / source.Size();
    const vec2f scale = stretch * pixelToClip;
    const vec2f origin = (destination.mMin - source.mMin * stretch) * pixelToClip + vec2f(-1, 1);
    return mat4f::FromAxes({scale.x, 0, 0}, {0, scale.y, 0}, {0, 0, 1}, {origin, depth});
}

/// Runs a draw whose answer is a status: out of memory, `report` (a literal) is told, once a frame, and it answers
/// false. A host may draw these outside any frame, where nothing else would catch what they throw.
template <class Draw>
bool WithinMemory(std::wstring_view report, const Draw& draw) {
    // Only std::bad_alloc ends here; any other exception passes on to the caller.
    try {
        return draw();
    } catch (const std::bad_alloc&) {
        FoldedErrors::Report(report);
        return false;
    }
}

} // namespace

DrawManager* const Sys::mDrawManager = &gSystemDrawManager;

int DrawManager::DynamicBufferSetCount() const {
    const std::lock_guard lock(mMutex);
    return mSettings.setCount;
}

DynamicBufferSettings DrawManager::GetDynamicBufferSettings() const {
    const std::lock_guard lock(mMutex);
    return mSettings;
}

AVirtualDevice* DrawManager::VirtualDevice() const {
    const std::lock_guard lock(mMutex);
    // The lock covers the reading of the pointer alone. It does not keep the device alive, so the
    // caller must see to that.
    return mDevice;
}

bool DrawManager::SetDynamicBuffers(AVirtualDevice& device, const DynamicBufferSettings& settings) {
    const std::lock_guard lock(mMutex);
    // A count of 0 stands for "nothing stored". Settings with another count stay until
    // ForgetDevice clears them, while a zero count leaves the place open for the next call.
    if (mSettings.setCount != 0) return false;

    mDevice = &device;
    mSettings = settings;
    return true;
}

void DrawManager::ForgetDevice(const AVirtualDevice& device) {
    const std::lock_guard lock(mMutex);
    // Another device that goes must not take the settings of the stored one with it.
    if (mDevice != &device) return;

    mDevice = nullptr;
    mSettings = {};
}

void DrawManager::StdDraw(ADrawContext& context) {
    const EffectInstance* effect = context.EffectInst();
    if (!effect || !context.Geometry() || !context.VirtualDevice()) return;

    const IRenderItem* item = context.CurrentItem();
    // The effect comes from the context, not from the item. Only the drawing within a pass is the
    // item's to change, and without a current item the standard pass is used.
    effect->DrawPasses(context, [&] { item ? item->DrawPass(context, *effect) : StdDrawPass(context, *effect); });
}

void DrawManager::StdDrawPass(ADrawContext& context, const EffectInstance&) {
    if (const IRenderGeom* geometry = context.Geometry()) geometry->Draw(context);
}

bool DrawManager::DrawScreenQuad(ADrawContext& context, EffectInstance& effect, bool defaultStates, float depth) {
    AVirtualDevice* device = context.VirtualDevice();
    if (!device) return false;

    return WithinMemory(L"Error in DrawManager::DrawScreenQuad: out of memory.", [&] {
        // Declared before any state changes, so that the caller's states return on every way out,
        // an exception included. DrawScreenMesh nests a scope of its own, which goes back to the
        // states set here.
        const ScopedStates restore(*device);
        if (defaultStates) {
            // Starting from the current states keeps whatever else they hold; only the three
            // groups below are reset to their defaults and then adjusted.
            RenderStates states = device->CurrentStates();
            states.blend = {};
            states.rasterizer = {};
            states.rasterizer.scissorEnable = true;
            states.depthStencil = {};
            states.depthStencil.depthEnable = false;
            device->CurrentStates(states);
        }
        return DrawScreenRect(context, effect, {{0, 0}, device->Viewport().Size()}, depth);
    });
}

bool DrawManager::DrawScreenRect(ADrawContext& context, EffectInstance& effect, const _Box2& rectangle, float depth) {
    return DrawScreenMesh(context, effect, StockMeshes::Shared().Square(), kUnitSquare, rectangle, depth);
}

bool DrawManager::DrawScreenMesh(ADrawContext& context, EffectInstance& effect, IRenderGeom& geometry,
                                 const _Box2& source, const _Box2& destination, float depth) {
    AVirtualDevice* device = context.VirtualDevice();
    if (!device) return false;

    const mat4f placement = ScreenPlacement(source, destination, device->Viewport().Size(), depth);
    // A source or viewport without width or height leads to a division by zero. The infinite or
    // NaN placement is refused here, before any state is touched.
    if (!IsFinite(placement)) return false;

    return WithinMemory(L"Error in DrawManager::DrawScreenMesh: out of memory.", [&] {
        const ScopedStates restore(*device);
        RenderStates states = device->CurrentStates();
        // ScreenPlacement mirrors y, which reverses the winding of the geometry, so culling could
        // drop all of it.
        states.rasterizer.cullMode = ECull::None;
        device->CurrentStates(states);

        // The placement already leads to clip space. The locale, view and projection must
        // therefore add nothing, and they are cleared on a copy so that the caller's context stays
        // as it was.
        ADrawContext screen(context);
        screen.Locale(nullptr);
        screen.ViewMatrix(SharedMatrix::Identity());
        screen.ProjMatrix(SharedMatrix::Identity());
        screen.ClippingPlanes(nullptr);
        screen.Priority(0);
        return DrawShape(screen, effect, geometry, placement);
    });
}

SimpleMesh* DrawManager::GetBoxData(bool solid) {
    StockMeshes& meshes = StockMeshes::Shared();
    return solid ? &meshes.BoxFaces() : &meshes.BoxEdges();
}

bool DrawManager::DrawBox(ADrawContext& context, const SBox3& box, bool solid, EffectInstance& effect) {
    if (!context.VirtualDevice()) return false;
    // An empty box counts as drawn, but a missing device is tested first and answers false even
    // then.
    if (box.IsEmpty()) return true;

    // The current locale keeps single precision exact enough far from the origin.
    SBox3 local = box;
    ALocaleStrategy::ConvertBox(local, nullptr, context.Locale());
    // Scaling has to come before the translation, or the position would be scaled too. For a box
    // from (2, 2, 2) to (5, 4, 3) the unit corner (1, 1, 1) becomes (3, 2, 1) and then (5, 4, 3).
    const mat4f placement = mat4f::Scaling(vec3f(local.Size())) * mat4f::Translation(vec3f(local.mMin));

    return WithinMemory(L"Error in DrawManager::DrawBox: out of memory.", [&] {
        ADrawContext copy(context);
        return DrawShape(copy, effect, *GetBoxData(solid), placement);
    });
}

bool DrawManager::DrawBox(ADrawContext& context, const SBox3& box, bool solid, const vec4f& color) {
    if (!context.VirtualDevice()) return false;

    // This guards the making of the effect. The overload called at the end has its own guard, so
    // running out of memory there is reported there and arrives here as a plain false.
    return WithinMemory(L"Error in DrawManager::DrawBox: out of memory.", [&] {
        const auto effect = NewEffectInstance<SolidEffectInstance>(context.VirtualDevice(), StockEffectNames::Solid());
        if (!effect) return false;

        effect->Color(color.XYZ());
        effect->Opacity(color.w);
        return DrawBox(context, box, solid, *effect);
    });
}

} // namespace QEL::Devices
