/*
 * Starts the graphics library, makes a device with one colour and one depth target, and gives the
 * scenes the steps they share: building a camera, lit nodes and simple meshes, drawing one frame
 * of a stage, and writing the picture as a PNG. The constructor can stop halfway and leave null
 * pointers, so a caller tests the host before using it. Render fills the targets that Save later
 * reads, so Save has to come second. The free functions at the end need no host, and LookAt also
 * serves Camera.
 */
#include "Host.h"

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/startup/GFXToolkit.h>

namespace Gallery {

Host::Host(int samples, const vec2i& size) : mIsStarted(GFXToolkit::Initialize()) {
    if (mIsStarted) mDevice = AVirtualDevice::Create();
    if (!mDevice) return;

    // Both targets take the same size and sample count, as a colour and a depth target must agree
    // in these to be bound together.
    mTarget = mDevice->Targets().AcquireTarget(size.x, size.y, EFormat::B8G8R8A8, samples);
    mDepthStencil = mDevice->Targets().AcquireTarget(size.x, size.y, EFormat::D24S8, samples);
}

// Goes from the dependent to the owner: targets, then their device, then the library. Left to
// themselves, the members would be released after this body, and so after Shutdown. Shutdown is
// skipped where Initialize failed.
Host::~Host() {
    mDepthStencil.Reset();
    mTarget.Reset();
    mDevice.Reset();
    if (mIsStarted) GFXToolkit::Shutdown();
}

AutoPtr<ARenderCamera> Host::Camera(const vec3f& eye, const vec3f& target, float fieldOfView, float nearZ,
                                    float farZ) const {
    // The casts keep the fraction: 1280 by 720 gives 1.78, where integer division would give 1.
    const float aspect = static_cast<float>(mTarget->Width()) / static_cast<float>(mTarget->Height());
    mat4f projection;
    if (!ADevMatrix::ComputeFOVProjection(projection, fieldOfView, aspect, nearZ, farZ, true)) return nullptr;
    return Make<ARenderCamera>(LookAt(eye, target), projection);
}

AutoPtr<EffectInstance> Host::Material(const vec4f& color, float gloss) const {
    const auto material = NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
    material->AmbientColor(color.XYZ());
    material->DiffuseColor(color.XYZ());
    material->SpecularColor({gloss, gloss, gloss});
    material->Opacity(color.w);
    return material;
}

AutoPtr<GeometryNode> Host::Shape(const AutoPtr<IRenderGeom>& geometry, const mat4f& placement, const vec4f& color,
                                  float gloss) const {
    const auto node = Make<GeometryNode>();
    node->RenderGeometry(geometry.Get());
    node->EffectInst(Material(color, gloss).Get());
    node->WorldMatrix(Make<SharedMatrix>(placement).Get());
    return node;
}

AutoPtr<GeometryNode> Host::Block(const vec3f& foot, const vec3f& size, const vec4f& color) const {
    // The factors apply from left to right. The unit box is first centred in x and z with its base
    // left at y = 0, so scaling spreads it evenly about the foot and upwards. A foot of {240, -50,
    // 40} and a size of {200, 260, 200} span x from 140 to 340 and y from -50 to 210.
    const mat4f placement = mat4f::Translation({-0.5f, 0, -0.5f}) * mat4f::Scaling(size) * mat4f::Translation(foot);
    return Shape(DrawManager::GetBoxData(true), placement, color);
}

bool Host::Render(const AutoPtr<IStage>& stage, const AutoPtr<IRenderCamera>& camera,
                  const AutoPtr<IWorld>& world) const {
    stage->SetArgument("Camera"_id, camera);
    stage->SetArgument("World"_id, world);
    stage->SetArgument("Target"_id, mTarget);
    stage->SetArgument("DepthStencil"_id, mDepthStencil);

    mDevice->BeginFrame();
    // The result is kept rather than returned at once, so that EndFrame closes the frame even when
    // drawing fails.
    const bool drawn = Make<StageRenderer>(&Device(), stage)->RenderFrame();
    mDevice->EndFrame();
    return drawn;
}

bool Host::Save(const std::string& stem) const {
    const AutoPtr<RasterImage> image = Sys::ImageHandler().ImageFromTarget(*mTarget);
    return image && Sys::ImageHandler().SavePNG(image->Pixels(), FromUTF8(stem + ".png"));
}

mat4f LookAt(const vec3f& eye, const vec3f& target) {
    mat4f view;
    // The third argument is a direction, hence the subtraction. It must not be parallel to +y, or
    // the two give no sideways axis.
    ADevMatrix::ComputeViewMatrix(view, eye, target - eye, {0, 1, 0});
    return view;
}

AutoPtr<SimpleMesh> Ring(float radius, float thickness) {
    constexpr uint32_t kSteps = 64;
    // A tube needs the full turn around its section. With radius 0 half a turn, from pole to pole,
    // already closes the sphere, and a full one would cover it twice.
    const float sweep = radius > 0 ? kTwoPi<float> : kPi<float>;

    VertexBufferBuilder vertices(EVertexFormat::PositionNormal);
    IndexBufferBuilder indices;
    for (uint32_t i = 0; i <= kSteps; ++i) {
        // The last step repeats the first: 64 % 64 is 0, so both sides of the seam get exactly
        // equal positions, free of rounding gaps. A sphere's `across` is not wrapped, as it has to
        // end at the other pole.
        const float around = kTwoPi<float> * (i % kSteps) / kSteps;
        const vec3f outward(std::cos(around), 0, std::sin(around));
        for (uint32_t j = 0; j <= kSteps; ++j) {
            const float across = sweep * (radius > 0 ? j % kSteps : j) / kSteps;
            const vec3f normal = outward * std::sin(across) + vec3f(0, std::cos(across), 0);
            vertices.AddPosition(outward * radius + normal * thickness);
            vertices.Normal(normal);

            // Two triangles of one grid cell, relative to its first corner. A row has 65 vertices,
            // so the cell at i = 1, j = 0 starts at 65 and uses 65, 130, 66 and 66, 130, 131. The
            // last row and column start no cell of their own.
            constexpr uint32_t kCell[] = {0, kSteps + 1, 1, 1, kSteps + 1, kSteps + 2};
            if (i < kSteps && j < kSteps) indices.AddIndices(kCell, static_cast<int>(i * (kSteps + 1) + j));
        }
    }
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

AutoPtr<GraphicScheme> Daylight(const vec3f& direction) {
    const auto sun = Make<LightInstance>(ELightType::Directional);
    LightDescription& values = sun->EditDescription();
    values.mDirection.mValue = direction;
    values.mColor.mValue = {0.72f, 0.68f, 0.6f};
    values.mAmbientColor = {0.34f, 0.36f, 0.42f};

    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(sun.Get());
    return scheme;
}

} // namespace Gallery
