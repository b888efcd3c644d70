/*
 * Turns the declarations of an effect text into the device library's own objects: parameters with
 * their defaults, uniform types for programs, and vertex formats. Component counts index small
 * tables here, so a count must be one to four, or sixteen for a matrix, which is tested before the
 * tables are used. For a parameter the type is chosen first, then names and range are set, and
 * last the default numbers or image.
 */
#include <qel/platform/devices/effects/binding/DeclaredTypes.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/effects/PackagedEffects.h>
#include <qel/platform/devices/parameters/AFragmentParameter.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

constexpr int kMatrixComponents = 16;

EParameterType ParameterTypeOf(const Declaration& uniform) {
    using enum EParameterType;
    static constexpr EParameterType kInts[] = {Int, Int2, Int3, Int4};
    static constexpr EParameterType kFloats[] = {Float, Float2, Float3, Float4};
    static constexpr EParameterType kColors[] = {Float, Float2, Color, ColorAlpha};

    const int components = uniform.mType->mComponents;
    switch (uniform.mType->mScalar) {
    case EShaderScalar::Bool: return Bool;
    case EShaderScalar::Int: return kInts[components - 1];
    case EShaderScalar::Texture2D: return Texture2;
    case EShaderScalar::Texture3D: return Texture3;
    case EShaderScalar::TextureCube: return TextureCube;
    case EShaderScalar::Sampler: return Sampler;
    case EShaderScalar::Float: break;
    }
    // Sixteen components would index far past the four entries of the tables, so matrices leave
    // first.
    if (components == kMatrixComponents) return Matrix;
    // The widget matters for three and four components alone: a float3 marked Color becomes Color,
    // a float4 ColorAlpha, while one or two stay Float and Float2.
    return (uniform.Text("UIWidget") == "Color" ? kColors : kFloats)[components - 1];
}

void SetDeclaredNumbers(AParameter& parameter, const Declaration& uniform) {
    if (uniform.mDefault.empty()) return;
    if (uniform.mType->mScalar == EShaderScalar::Float)
        return parameter.AsFloatArray(std::vector<float>(uniform.mDefault.begin(), uniform.mDefault.end()));

    using Limits = std::numeric_limits<int>;
    std::vector<int> integers;
    integers.reserve(uniform.mDefault.size());
    // Converting a double that an int cannot hold is undefined, so the value is clamped first: 3e9
    // becomes 2147483647. Fractions are cut toward zero. Bool defaults come this way too.
    for (const double value : uniform.mDefault)
        integers.push_back(static_cast<int>(std::clamp<double>(value, Limits::min(), Limits::max())));
    parameter.AsIntArray(integers);
}

void SetDeclaredImage(AParameter& parameter, const Declaration& uniform, AVirtualDevice& device, bool isFromPackage) {
    const std::string_view name = uniform.Text("ResourceName");
    if (name.empty()) return;
    const KString wanted = FromUTF8(name);
    if (isFromPackage && !FileHandler::IsBuiltIn(wanted) && !PackagedEffects::StaysWithin(wanted))
        return Sys::Warning(L"An effect from a package names an image outside it, which is not read.", wanted);

    AutoPtr<ASimpleTexture> texture;
    const ETextureStatus status =
        AcquireTexture(texture, device, InternA(name), EResizeMethod::None, ARenderTexture::kFullSize, kAllMipLevels);
    if (status == ETextureStatus::NotFound) Sys::Warning(L"Cannot find the image of an effect.", FromUTF8(name));
    // Tests the texture rather than the status, so an image that was handed back is used whatever
    // the status says.
    if (texture) parameter.AsObject(Make<TextureInstance>(texture).Get());
}

EVertexFieldUsage UsageAt(int location) {
    using enum EVertexFieldUsage;
    static constexpr EVertexFieldUsage kByLocation[] = {Position, Normal, Color, Tangent, Binormal};
    // Locations from kTexCoordLocation up are texture coordinate sets, so kTexCoordLocation + 2 is
    // set 2. A lower one must be among the five of the table.
    const int set = location - EffectDescription::kTexCoordLocation;
    return set >= 0 ? TexCoordUsage(set) : kByLocation[location];
}

/// Meshes keep these channels at their usual width, however many components a shader reads of them.
int StoredComponents(const Declaration& attribute) {
    const EVertexFieldUsage kind = UsageKind(UsageAt(attribute.mSlot));
    // A float1 texture coordinate is stored as two floats and a float3 as three; colours take four
    // and the remaining kinds three.
    if (kind == EVertexFieldUsage::TexCoord) return std::max(attribute.mType->mComponents, 2);
    return kind == EVertexFieldUsage::Color ? 4 : 3;
}

} // namespace

AutoPtr<AParameter> MakeParameter(const Declaration& uniform, AVirtualDevice& device, bool isFromPackage) {
    const std::string_view shownName = uniform.Text("UIName");
    const auto parameter = Make<AFragmentParameter>(nullptr, InternA(shownName.empty() ? uniform.mName : shownName),
                                                    ParameterTypeOf(uniform), uniform.mArraySize);
    // The label shown may differ from the name in the text, so the declared name is kept apart as
    // the internal one.
    parameter->InternalName(InternA(uniform.mName));
    if (!uniform.mSemantic.empty()) parameter->Semantic(InternA(uniform.mSemantic));
    parameter->Range({static_cast<float>(uniform.Number("UIMin")), static_cast<float>(uniform.Number("UIMax")),
                      static_cast<float>(uniform.Number("UIStep"))});

    if (uniform.mType->IsTexture())
        SetDeclaredImage(*parameter, uniform, device, isFromPackage);
    else
        SetDeclaredNumbers(*parameter, uniform);
    return parameter;
}

EUniformType UniformTypeOf(const ShaderType& numericType) {
    using enum EUniformType;
    static constexpr EUniformType kInts[] = {Int, Int2, Int3, Int4};
    static constexpr EUniformType kFloats[] = {Float, Float2, Float3, Float4};

    if (numericType.mScalar == EShaderScalar::Bool) return Bool;
    if (numericType.mComponents == kMatrixComponents) return Matrix4;
    return (numericType.mScalar == EShaderScalar::Int ? kInts : kFloats)[numericType.mComponents - 1];
}

AutoPtr<AVertexFormat> MakeVertexFormat(std::span<const Declaration* const> attributes) {
    VertexFormat format;
    for (const Declaration* attribute : attributes) {
        const EVertexFieldUsage usage = UsageAt(attribute->mSlot);
        // Of attributes that share a usage the first decides the field's width. Field types count
        // from one float at 0, so three components give type 2.
        if (!format.HasField(usage)) format.AppendField(usage, EVertexFieldType(StoredComponents(*attribute) - 1));
    }
    return AcquireFormat(format);
}

} // namespace QEL::Devices
