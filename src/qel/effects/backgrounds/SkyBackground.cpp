/*
 * Turns a scene camera and the path of an environment map into what a graph needs to draw a sky. A
 * run takes three steps in a fixed order: the sky's camera, then the map and mesh of the chosen
 * kind, then the outputs, which read what the first two have filled in. Camera, node and items are
 * made once and then changed in place, so the world published by the first run goes on showing the
 * current sky.
 */
#include <qel/effects/backgrounds/SkyBackground.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/toolkit/worlds/ARenderList.h>

namespace QEL::Graphics {
namespace {

// Positions in the parameter lists: the constructor has to add the inputs and outputs in just this
// order, since the other methods look them up by number.
enum EInput { TexturePath, MapType, SceneCamera, CameraChanges, LeftHanded };
enum EOutput { SkyWorld, CubeMap, SphereMap, LatLongMap, Technique, SkyCamera, SkyMatrix };

constexpr float kFieldOfView = kPi<float> / 4;
// Seen from the origin, the unit cube's faces are 1 away and its corners about 1.73, both between
// near and far.
constexpr float kNear = 0.01f;
constexpr float kFar = 10;
constexpr int kSphereSamples = 30;

AutoPtr<SimpleMesh> CreateSphereMesh() {
    VertexBufferBuilder vertices(EVertexFormat::PositionNormal);
    IndexBufferBuilder indices;
    Sphere<float>().GetSamplePoints(vertices, indices, kSphereSamples, kSphereSamples, vec3d(), true);
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

AutoPtr<SimpleMesh> CreateCubeMesh() {
    constexpr vec3f kCorners[] = {{1, 1, 1},  {1, -1, 1},  {1, 1, -1},  {1, -1, -1},
                                  {-1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {-1, -1, -1}};
    // Two triangles a face, in the order +x, -x, +y, -y, +z, -z. In a corner's index 4 stands for
    // negative x, 2 for negative z and 1 for negative y, so 6 is (-1, 1, -1).
    constexpr std::uint32_t kTriangles[] = {0, 1, 2, 1, 3, 2, 5, 4, 7, 7, 4, 6, 4, 0, 6, 6, 0, 2,
                                            1, 5, 3, 3, 5, 7, 4, 5, 0, 0, 5, 1, 2, 3, 6, 6, 3, 7};

    VertexBufferBuilder vertices(EVertexFormat::PositionNormal);
    for (const vec3f& corner : kCorners) {
        vertices.AddPosition(corner);
        // Eight corners serve six faces, so a normal points from the centre through its corner and
        // not square to a face.
        vertices.Normal(corner);
    }

    IndexBufferBuilder indices;
    indices.AddIndices(kTriangles);
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

/// Gives the sky's projection the scene's field of view, aspect and centre (of a tile, say), so that each pixel shows
/// the sky in the direction of its own view ray. The sky keeps its own depth range, which holds the unit cube, and its
/// own handedness: the other one differs in the first row alone, so that a tile's offset is not mirrored with it.
void TakeTheLens(const mat4f& scene, mat4f& sky) {
    // With -1.8 here in the sky and 2.4 in the scene the signs differ, the factor is -1 and the
    // sky gets -2.4: the scene's scale with the sky's own sign.
    const float mirror = (sky[0][0] < 0) == (scene[0][0] < 0) ? 1.0f : -1.0f;
    for (int column = 0; column < 2; ++column) {
        sky[0][column] = scene[0][column] * mirror;
        sky[1][column] = scene[1][column];
        sky[2][column] = scene[2][column];
    }
}

} // namespace

SkyBackground::SkyBackground() {
    Name("VE_SkyBackground"_id);
    AddInput("skyBackgroundTexturePath"_id, EParameterType::String)->AsString(L"");
    AddInput("skyBackgroundType"_id, EParameterType::Int)->AsInt(static_cast<int>(EEnvMapType::Cube));
    AddInput("camera"_id, EParameterType::Camera);
    AddInput("skyBackgroundSkyCameraChanges"_id, EParameterType::Bool)->AsBool(true);
    AddInput("skyBackgroundLeftHandedSkyCamera"_id, EParameterType::Bool)->AsBool(true);

    AddOutput("skyBackgroundWorld"_id, EParameterType::World);
    AddOutput("skyBackgroundCubeMap"_id, EParameterType::TextureCube);
    AddOutput("skyBackgroundSphereMap"_id, EParameterType::Texture2);
    AddOutput("skyBackgroundLatLongMap"_id, EParameterType::Texture2);
    AddOutput("skyBackgroundTechnique"_id, EParameterType::String);
    AddOutput("skyBackgroundSkyCamera"_id, EParameterType::Camera);
    AddOutput("skyBackgroundWorldMatrix"_id, EParameterType::Matrix);
}

bool SkyBackground::Run(AnyPointer context) {
    const auto* interpreter = context.As<ScriptInterpreter>();
    const auto* camera = EffectiveInput(SceneCamera)->AsObject<IRenderCamera>();
    if (!interpreter || !camera) return false;

    PrepareCamera(*camera);
    PrepareResource(interpreter->VirtualDevice(), static_cast<EEnvMapType>(EffectiveInput(MapType)->AsInt()),
                    EffectiveInput(TexturePath)->AsString());
    Publish();
    return true;
}

void SkyBackground::PrepareCamera(const IRenderCamera& sceneCamera) {
    if (!mCamera) mCamera = Make<ARenderCamera>();

    const bool leftHanded = EffectiveInput(LeftHanded)->AsBool();
    mat4f& projection = *mCamera->ProjectionMatrix();
    // Needed even when the lens is taken over below: that replaces two columns of the first three
    // rows, and the depth columns and the handedness come from here.
    ADevMatrix::ComputeFOVProjection<float>(projection, kFieldOfView, sceneCamera.AspectRatio(), kNear, kFar,
                                            leftHanded);
    if (sceneCamera.IsPerspective()) TakeTheLens(sceneCamera.ProjectionMatrix()->Values(), projection);
    // While this is off, the view stays as the last run with it on has left it.
    if (EffectiveInput(CameraChanges)->AsBool())
        ADevMatrix::ComputeViewMatrix<float>(*mCamera->ViewMatrix(), {}, sceneCamera.ViewDirection(),
                                             sceneCamera.UpVector());
}

void SkyBackground::PrepareResource(AVirtualDevice& device, EEnvMapType kind, const KString& path) {
    // Made for an unknown kind as well, since `Publish` puts the node into the world.
    if (!mNode) mNode = Make<GeometryNode>();

    const auto show = [&](const wchar_t* technique, Map& map, AutoPtr<RenderItem>& item, const auto& createMesh) {
        mTechnique = technique;
        // The path is noted even when the load fails, so a bad one is tried once and not on each
        // run. Each kind has its own entry: going from cube to sphere and back with one path finds
        // the cube map still there.
        if (!map.mTexture || map.mPath != path) {
            AutoPtr<ASimpleTexture> texture;
            device.Textures().AcquireEnvironmentMap(texture, Intern(path), kind);
            map = {Make<TextureInstance>(texture), path};
        }

        if (!item) item = Make<RenderItem>(createMesh().Get(), nullptr);
        // The published world holds this node, so a new item changes what is drawn without a new
        // world.
        if (mNode->RenderItem() != item.Get()) mNode->RenderItem(item.Get());
    };

    switch (kind) {
    case EEnvMapType::Sphere: return show(L"RenderSkySphere", mSphereMap, mSphereItem, CreateSphereMesh);
    // Uses the same item as the sphere map; the technique and the map tell the two apart.
    case EEnvMapType::LatLong: return show(L"RenderSkyLatLong", mLatLongMap, mSphereItem, CreateSphereMesh);
    case EEnvMapType::Cube: return show(L"RenderSkyCube", mCubeMap, mCubeItem, CreateCubeMesh);
    case EEnvMapType::None: return;
    }
}

void SkyBackground::Publish() {
    if (!EffectiveOutput(SkyWorld)->HasValue()) {
        const auto world = Make<ARenderList>();
        world->Add(mNode.Get());
        EffectiveOutput(SkyWorld)->AsObject(world);
    }

    EffectiveOutput(CubeMap)->AsObject(mCubeMap.mTexture);
    EffectiveOutput(SphereMap)->AsObject(mSphereMap.mTexture);
    EffectiveOutput(LatLongMap)->AsObject(mLatLongMap.mTexture);
    EffectiveOutput(Technique)->AsString(mTechnique);
    EffectiveOutput(SkyCamera)->AsObject(mCamera);
    EffectiveOutput(SkyMatrix)->AsMatrix(mCamera->InverseViewMatrix());
}

} // namespace QEL::Graphics
