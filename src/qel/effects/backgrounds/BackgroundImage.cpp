#include <qel/effects/backgrounds/BackgroundImage.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Graphics {
namespace {

enum EInput { ImagePath, FitToScreen, FixedAspectRatio, UseTiling, ImageOffset, ImageScale };

/// In fractions from the top left.
constexpr vec2f kCorners[] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
constexpr std::uint32_t kTriangles[] = {0, 3, 1, 0, 2, 3};

_Box2 Around(const vec2f& offsetFromCenter, const vec2f& size) {
    const vec2f start = vec2f(0.5f, 0.5f) + offsetFromCenter - size * 0.5f;
    return {start.x, start.y, start.x + size.x, start.y + size.y};
}

/// The middle of an image that is enlarged until it covers the viewport. It starts on a whole pixel.
_Box2 Cropped(const vec2f& image, const vec2f& viewport) {
    const int axis = image.x / image.y > viewport.x / viewport.y ? 0 : 1;
    const float length = image[axis] * (viewport[1 - axis] / image[1 - axis]);
    const float cut = std::max(std::trunc((std::trunc(length) - viewport[axis]) / 2), 0.0f);

    _Box2 shown(0, 0, 1, 1);
    shown.mMin[axis] = cut / length;
    shown.mMax[axis] = (cut + viewport[axis]) / length;
    return shown;
}

} // namespace

/// Places the quad and the part of the image that it shows in the picture.
class BackgroundImage::Layout final : public ALayout {
public:
    void Lay(const ADrawContext& context, SimpleMesh& mesh) override {
        Placement placement = mInputs;
        placement.mTileTransform = context.TileTransform();
        const vec2f picture = vec2f(context.ViewportSize()) / placement.mTileTransform.XY();
        placement.mViewport = vec2f(std::round(picture.x), std::round(picture.y));
        if (placement == mShown) return;

        const Quad quad = CalculatePositionAndUV(placement);
        {
            ChannelWriter<vec3f> positions(mesh.VertexBuffer(), EVertexFieldUsage::Position);
            ChannelWriter<vec2f> coordinates(mesh.VertexBuffer(), TexCoordUsage(0));
            for (int vertex = 0; vertex < std::ssize(kCorners); ++vertex) {
                const auto cornerOf = [vertex](const _Box2& box) {
                    return box.mMin + (box.mMax - box.mMin) * kCorners[vertex];
                };
                const vec2f inPicture = cornerOf(quad.mScreen) * vec2f(2, -2) + vec2f(-1, 1);
                positions.Set(vertex, vec3f(InTile(inPicture, placement.mTileTransform), 0));
                coordinates.Set(vertex, cornerOf(quad.mImage));
            }
        }
        // Noted once written, so that an edit that finds no memory is tried again on the next draw.
        mShown = placement;
    }

    /// As the fragment last read them.
    Placement mInputs;

private:
    /// What the mesh shows.
    std::optional<Placement> mShown;
};

BackgroundImage::BackgroundImage() : Prototype("VE_BackgroundImage"_id) {
    AddInput("backgroundImagePath"_id, EParameterType::String)->AsString(L"Marble03.jpg");
    AddInput("backgroundImageFitToScreen"_id, EParameterType::Bool)->AsBool(true);
    AddInput("backgroundImageFixedAspectRatio"_id, EParameterType::Bool)->AsBool(false);
    AddInput("backgroundImageUseTiling"_id, EParameterType::Bool)->AsBool(false);
    AddInput("backgroundImageOffset"_id, EParameterType::Float2)->AsFloat2({0, 0});
    AddInput("backgroundImageScale"_id, EParameterType::Float2)->AsFloat2({0, 0});
    AddOutput("backgroundTexture"_id, EParameterType::Texture2);
    AddOutput("backgroundTech"_id, EParameterType::String)->AsString(L"Textured");
}

AutoPtr<SimpleMesh> BackgroundImage::SetMesh(const ADrawContext& context) {
    Load(*context.VirtualDevice());

    const AutoPtr<SimpleMesh> mesh = BlankMesh(EVertexFormat::PositionTexCoord, std::ssize(kCorners), kTriangles);
    mLayout = Make<class Layout>();
    UpdateMesh(context, *mesh);
    return mesh;
}

void BackgroundImage::UpdateMesh(const ADrawContext& context, SimpleMesh&) {
    AVirtualDevice& device = *context.VirtualDevice();
    if (EffectiveInput(ImagePath)->AsString() != mPath) Load(device);

    const Placement placement = ReadPlacement();
    // Fitted to the screen, the image is placed whatever the tiling says, and never repeats.
    const bool repeats = placement.mUseTiling && !placement.mFitToScreen;
    if (repeats != mPublishedTiling) Publish(device, repeats);

    const std::lock_guard lock(mLayout->mLock);
    mLayout->mInputs = placement;
}

IBackgroundPrimitive::ALayout& BackgroundImage::Layout() {
    return *mLayout;
}

// Whatever was shown before, a new path is loaded in the same way, so that an image too large for the device is shrunk
// also when it replaces another. The path is noted only once its image is had, so that a load that finds no memory is
// tried again on the next run.
void BackgroundImage::Load(AVirtualDevice& device) {
    const KString path = EffectiveInput(ImagePath)->AsString();

    AutoPtr<ASimpleTexture> texture;
    if (!path.empty()) device.Textures().Acquire(texture, Intern(path), EResizeMethod::Scale);

    mTexture = texture;
    mImageSize = texture ? std::optional(vec2f(texture->Dimension().XY())) : std::nullopt;
    mPublishedTiling.reset();
    mPath = path;
}

void BackgroundImage::Publish(AVirtualDevice& device, bool tiling) {
    AutoPtr<TextureInstance> instance;
    if (mTexture)
        instance =
            Make<TextureInstance>(mTexture, AcquireSamplerState(device, tiling ? "LinearWrap"_id : "LinearClamp"_id));
    FindOutputFromName("backgroundTexture"_id)->AsObject(instance);
    mPublishedTiling = tiling;
}

BackgroundImage::Placement BackgroundImage::ReadPlacement() const {
    return {EffectiveInput(FitToScreen)->AsBool(),
            EffectiveInput(FixedAspectRatio)->AsBool(),
            EffectiveInput(UseTiling)->AsBool(),
            EffectiveInput(ImageOffset)->AsFloat2(),
            EffectiveInput(ImageScale)->AsFloat2(),
            {},
            mImageSize,
            {}};
}

BackgroundImage::Quad BackgroundImage::CalculatePositionAndUV(const Placement& placement) {
    const vec2f& viewport = placement.mViewport;
    const vec2f& scale = placement.mScale;
    const vec2f image = placement.mImageSize.value_or(viewport);

    Quad quad;
    if (placement.mFitToScreen) {
        if (placement.mFixedAspectRatio) quad.mImage = Cropped(image, viewport);
    } else if (placement.mUseTiling) {
        const vec2f tile = image * vec2f(scale.x == 0 ? 1 : scale.x, scale.y == 0 ? 1 : scale.y);
        quad.mImage = Around(-placement.mOffset / tile, viewport / tile);
    } else {
        quad.mScreen = Around(placement.mOffset / viewport, image * scale / viewport);
    }
    return quad;
}

} // namespace QEL::Graphics
