#pragma once

// What every scene needs of a host application.

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/stages/IStage.h>
#include <qel/toolkit/nodes/GeometryNode.h>

#include <string>

namespace Gallery {

using namespace QEL;
using namespace QEL::Graphics;

/// The started library, a device, and the targets of one picture. Declare it before all that it must outlive.
///
///     Host host;
///     if (!host) return false;
///     const auto stage = Make<Draw3dStage>(&host.Device());
///     return stage->Initialize(true) && host.Render(stage, camera, world) && host.Save(stem);
class Host {
public:
    explicit Host(int samples = 4, const vec2i& size = {1280, 720});
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();

    /// False when there is nothing to draw with.
    explicit operator bool() const { return mTarget && mDepthStencil; }

    AVirtualDevice& Device() const { return *mDevice; }
    ATarget* Target() const { return mTarget.Get(); }
    ATarget* DepthStencil() const { return mDepthStencil.Get(); }

    /// A perspective camera for the picture's shape; null where the planes make no volume.
    AutoPtr<ARenderCamera> Camera(const vec3f& eye, const vec3f& target, float fieldOfView = 0.6f, float nearZ = 1,
                                  float farZ = 200) const;

    /// Lit; transparent when the colour's alpha is below 1.
    AutoPtr<EffectInstance> Material(const vec4f& color, float gloss = 0) const;
    AutoPtr<GeometryNode> Shape(const AutoPtr<IRenderGeom>& geometry, const mat4f& placement, const vec4f& color,
                                float gloss = 0) const;
    /// A box that stands on `foot`.
    AutoPtr<GeometryNode> Block(const vec3f& foot, const vec3f& size, const vec4f& color) const;

    /// One frame of an initialised stage, into the host's targets.
    bool Render(const AutoPtr<IStage>& stage, const AutoPtr<IRenderCamera>& camera, const AutoPtr<IWorld>& world) const;

    /// Writes the colour target to `stem` + ".png".
    bool Save(const std::string& stem) const;

private:
    bool mIsStarted;
    AutoPtr<AVirtualDevice> mDevice;
    AutoPtr<ATarget> mTarget;
    AutoPtr<ATarget> mDepthStencil;
};

/// A view with +y up.
mat4f LookAt(const vec3f& eye, const vec3f& target);

/// A tube of radius `thickness` around a circle of radius `radius` about the y axis; with radius 0, a sphere.
AutoPtr<SimpleMesh> Ring(float radius, float thickness);

/// A warm sun that shines along `direction`, as its only light, with the ambient light of a blue sky.
AutoPtr<GraphicScheme> Daylight(const vec3f& direction);

} // namespace Gallery
