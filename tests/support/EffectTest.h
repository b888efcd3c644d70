#pragma once

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <support/Cameras.h>
#include <support/DeviceTest.h>
#include <support/Meshes.h>
#include <support/Pictures.h>

namespace QEL::Testing {

/// For drawing items with effects: a context that looks along +z at a small black target, one pixel to the unit, with
/// the origin in the middle and y up.
class EffectTest : public DeviceTest {
protected:
    static constexpr int kSize = 32;

    EffectTest() : DeviceTest(kSize, kSize), mContext(&Device()) { OrthoCamera(kSize, kSize)->Activate(mContext); }

    Devices::ADrawContext& Context() { return mContext; }

    template <class Instance = Devices::EffectInstance>
    AutoPtr<Instance> New(const UString* effect) {
        return Devices::NewEffectInstance<Instance>(&Device(), effect);
    }

    AutoPtr<Devices::SolidEffectInstance> Solid(const vec3f& color) {
        const auto solid = New<Devices::SolidEffectInstance>(Devices::StockEffectNames::Solid());
        solid->Color(color);
        return solid;
    }

    /// With no ambient colour.
    AutoPtr<Devices::BasicMaterialEffectInstance> Material(const vec3f& diffuse) {
        const auto material = New<Devices::BasicMaterialEffectInstance>(Devices::StockEffectNames::BasicMaterial());
        material->AmbientColor({});
        material->DiffuseColor(diffuse);
        return material;
    }

    /// Sampled texel by texel.
    AutoPtr<Devices::TextureInstance> TextureOf(const Devices::PixelImage& image) {
        AutoPtr<Devices::ASimpleTexture> texture;
        Device().Textures().Acquire({.width = image.width, .height = image.height, .format = image.format},
                                    image.Row(0), Devices::EResizeMethod::None, texture);
        return Make<Devices::TextureInstance>(texture, Make<Devices::PointClamp>());
    }

    /// Fills the view.
    static AutoPtr<Devices::SimpleMesh> Backdrop(float z = 0) {
        const vec2f corner(kSize / 2, kSize / 2);
        return QuadMesh(-corner, corner, z);
    }

    void Draw(const AutoPtr<Devices::IRenderGeom>& geometry, const AutoPtr<Devices::EffectInstance>& effect,
              const mat4f& world = {}) {
        mContext.WorldMatrix(world);
        Make<Devices::RenderItem>(geometry.Get(), effect.Get())->Draw(mContext, true);
    }

    template <class Edit>
    void EditStates(const Edit& edit) {
        Devices::RenderStates states = Device().CurrentStates();
        edit(states);
        Device().CurrentStates(states);
    }

    /// The point of the plane z = 0 at the centre of a pixel.
    static vec3f PointAt(int x, int y) { return {x + 0.5f - kSize / 2, kSize / 2 - 0.5f - y, 0}; }
    /// The pixel whose top left corner lies at (x, y) of the world.
    vec4f ColorAt(int x, int y) const { return Pixel(kSize / 2 + x, kSize / 2 - y); }

private:
    Devices::ADrawContext mContext;
};

} // namespace QEL::Testing
