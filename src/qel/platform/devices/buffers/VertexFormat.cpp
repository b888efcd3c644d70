/*
 * Derives from a list of vertex fields what the rest of the code asks of a format: channels,
 * shader inputs, sizes, a signature and device layouts. The editing methods of VertexFormat copy
 * the fields, change the copy and pass it to Assign, which recomputes the derived values together
 * so that they cannot lag behind the fields. Device layouts are made separately by InternLayouts.
 * Fields that are not usable stay in the list but add nothing to channels, sizes or layouts.
 */
#include <qel/platform/devices/buffers/VertexFormat.h>

#include <qel/platform/devices/device/resources/StreamLayout.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace QEL::Devices {
namespace {

struct Channel {
    EVertexFormat bit;
    EVertexFieldUsage usage;
    EVertexFieldType type;
};

// The order here is the order in memory when a format is built from channel bits. Position, Normal
// and TexCoord0 land at word offsets 0, 3 and 6, which makes a vertex of 8 words.
constexpr Channel kChannels[] = {
    {EVertexFormat::Position, EVertexFieldUsage::Position, EVertexFieldType::Float3},
    {EVertexFormat::Normal, EVertexFieldUsage::Normal, EVertexFieldType::Float3},
    {EVertexFormat::Tangent, EVertexFieldUsage::Tangent, EVertexFieldType::Float3},
    {EVertexFormat::Binormal, EVertexFieldUsage::Binormal, EVertexFieldType::Float3},
    {EVertexFormat::PackedColor, EVertexFieldUsage::Color, EVertexFieldType::PackedColor},
    {EVertexFormat::Color, EVertexFieldUsage::Color, EVertexFieldType::Float4},
    {EVertexFormat::TexCoord0, TexCoordUsage(0), EVertexFieldType::Float2},
    {EVertexFormat::TexCoord1, TexCoordUsage(1), EVertexFieldType::Float2},
    {EVertexFormat::TexCoord2, TexCoordUsage(2), EVertexFieldType::Float2},
    {EVertexFormat::TexCoord3, TexCoordUsage(3), EVertexFieldType::Float2},
};

// Both color channels share one usage, so the stored type tells them apart. For other usages the
// type is ignored: a Short2 field of texture set 0 still counts as TexCoord0. Texture sets from 4
// up have no channel bit.
EVertexFormat ChannelOf(const VertexField& field) {
    if (field.Usage() == EVertexFieldUsage::Color)
        return field.mType == EVertexFieldType::PackedColor ? EVertexFormat::PackedColor : EVertexFormat::Color;

    const auto* channel = std::ranges::find(kChannels, field.Usage(), &Channel::usage);
    return channel != std::end(kChannels) ? channel->bit : EVertexFormat::None;
}

// Apart from texture coordinates, usages are compared with their set included, so a normal in set
// 1 feeds no attribute.
std::optional<EVertexAttribute> AttributeOf(EVertexFieldUsage usage) {
    using enum EVertexFieldUsage;
    if (UsageKind(usage) == TexCoord && UsageSet(usage) < kMaxTexCoordSets) return TexCoordAttribute(UsageSet(usage));
    if (usage == Position) return EVertexAttribute::Position;
    if (usage == Normal) return EVertexAttribute::Normal;
    if (usage == Tangent) return EVertexAttribute::Tangent;
    if (usage == Binormal) return EVertexAttribute::Bitangent;
    if (usage == Color) return EVertexAttribute::Color;
    if (usage == UsageInSet(Color, 1)) return EVertexAttribute::SecondColor;
    return std::nullopt;
}

EComponentType ComponentOf(EVertexFieldType type) {
    using enum EVertexFieldType;
    // A normalized byte reaches the shader as 0 to 1, matching DecodeField, while UByte4 keeps its
    // values of 0 to 255.
    if (type == PackedColor) return EComponentType::UInt8Normalized;
    if (type == UByte4) return EComponentType::UInt8;
    if (type == Short2 || type == Short4) return EComponentType::Int16;
    return type >= Int1 ? EComponentType::Int32 : EComponentType::Float;
}

} // namespace

// Searching from the back lets the last usable field win; the index runs down to -1 when none
// matches or the list is empty.
int AVertexFormat::SearchField(EVertexFieldUsage usage) const {
    int index = FieldCount() - 1;
    while (index >= 0 && !(mFields[index].Usage() == usage && mFields[index].IsUsable()))
        --index;
    return index;
}

// The pointer leads into mFields, so it must not be kept across an Assign.
const VertexField* AVertexFormat::FindField(EVertexFieldUsage usage) const {
    const int index = IndexOfField(usage);
    return index >= 0 ? &mFields[index] : nullptr;
}

std::uint32_t AVertexFormat::ShaderInputOf(EVertexFieldUsage usage) {
    const auto attribute = AttributeOf(usage);
    return attribute ? 1u << int(*attribute) : 0;
}

void AVertexFormat::Assign(std::vector<VertexField> fields) {
    mFields = std::move(fields);
    mChannels = EVertexFormat::None;
    mShaderInputs = 0;
    mSignature = 0;
    mIsInterleaved = true;
    mVertexSize = SizeOfStreamsBefore(std::numeric_limits<int>::max());

    for (const VertexField& field : mFields) {
        // Usage index and instance count are left out, so formats with the same signature may
        // still differ; only Equals settles it.
        mSignature = std::uint32_t(HashOf(mSignature, field.mType, field.mUsage, field.mOffset, field.mStreamIndex));
        if (!field.IsUsable()) continue;

        mChannels |= ChannelOf(field);
        mShaderInputs |= ShaderInputOf(field.Usage());
        if (field.mStreamIndex > 0) mIsInterleaved = false;
    }
    // IndexOfField answers from this value for positions, so it has to be refreshed whenever the
    // fields change.
    mPositionIndex = SearchField(EVertexFieldUsage::Position);
}

int AVertexFormat::SizeOfStreamsBefore(int stream) const {
    std::map<int, int> strides;
    for (const VertexField& field : mFields) {
        if (!field.IsUsable() || field.mStreamIndex >= stream) continue;
        int& stride = strides[field.mStreamIndex];
        // A stride is the furthest end of a field, not a sum, so gaps count: three words at offset
        // 0 and two at offset 4 give 6.
        stride = std::max(stride, field.mOffset + WordCount(field.mType));
    }

    int size = 0;
    for (const auto& [index, stride] : strides)
        size += stride;
    return size;
}

void AVertexFormat::InternLayouts() {
    std::vector<StreamAttribute> attributes;
    int instanceStep = 1;
    for (const VertexField& field : mFields) {
        const auto location = AttributeOf(field.Usage());
        // Skips unusable fields and those that a later field of the same usage overrides, so each
        // location is described once.
        if (!location || FindField(field.Usage()) != &field) continue;

        attributes.push_back({*location, ComponentOf(field.mType), std::uint8_t(ComponentCount(field.mType)),
                              std::uint16_t(field.ByteOffset())});
        // One step serves the whole record, so the largest count wins; starting from 1 makes a
        // count of 0 act as 1.
        instanceStep = std::max<int>(instanceStep, field.mInstanceCount);
    }

    mVertexLayout = StreamLayout::Intern(attributes, std::uint32_t(SizeInMemory()));
    mInstanceLayout = StreamLayout::Intern(attributes, std::uint32_t(SizeInMemory()), std::uint32_t(instanceStep));
}

VertexFormat::VertexFormat(EVertexFormat channels) {
    // Both would claim the same usage, and the packed one would take up a word that FindField does
    // not reach.
    if (HasChannels(channels, EVertexFormat::Color)) channels &= ~EVertexFormat::PackedColor;
    for (const Channel& channel : kChannels)
        if (HasChannels(channels, channel.bit)) AppendField(channel.usage, channel.type);
}

void VertexFormat::AddField(const VertexField& field) {
    std::vector fields(Fields().begin(), Fields().end());
    fields.push_back(field);
    Assign(std::move(fields));
}

void VertexFormat::Interleave() {
    std::vector fields(Fields().begin(), Fields().end());
    for (VertexField& field : fields) {
        if (!field.IsUsable()) continue;
        // The sizes come from mFields, which stays unchanged while the copy is edited. With 6
        // words in stream 0, a field at offset 2 of stream 1 moves to offset 8.
        field.mOffset = std::int16_t(field.mOffset + SizeOfStreamsBefore(field.mStreamIndex));
        field.mStreamIndex = 0;
    }
    Assign(std::move(fields));
}

} // namespace QEL::Devices
