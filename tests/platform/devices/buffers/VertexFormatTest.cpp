/*
 * Checks how vertex formats are described, shared and searched, and how single fields are stored
 * and loaded. AcquireFormat gives one shared format for equal contents, whether asked by channel
 * code or with a format built by hand, so pointers can be compared. Field offsets count 4-byte
 * words. A field that cannot be used stays in its format, but lookups and views pass it over.
 */
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/FormatCache.h>

#include <support/AllocationFaults.h>

#include <gtest/gtest.h>

namespace QEL::Devices {
namespace {

using Testing::HasThrown;
using Testing::MemoryRunsOut;
using Type = EVertexFieldType;
using Usage = EVertexFieldUsage;

TEST(VertexFormat, ChannelCodesGivePackedLayouts) {
    // Fields are packed without padding, so sizes simply add up: 0x1 gives 12 bytes, 0x10001 gives
    // 8 more, and 0xF0001 gives 12 + 4 * 8 = 44.
    const std::pair<std::uint32_t, int> bytesByCode[] = {
        {0x1, 12}, {0x9, 24}, {0x401, 16}, {0x801, 28}, {0x10001, 20}, {0x30001, 28}, {0xF0001, 44}, {0x100c9, 56},
    };
    for (const auto& [code, bytes] : bytesByCode) {
        const AVertexFormat* format = AcquireFormat(EVertexFormat(code));
        EXPECT_EQ(format->SizeInMemory(), bytes) << code;
        EXPECT_EQ(format->Channels(), EVertexFormat(code));
    }
}

TEST(VertexFormat, AFormatThatFindsNoMemoryIsMadeWhenAskedAgain) {
    // Each round asks for channels that nobody asked for before.
    constexpr auto kRare = EVertexFormat::TexCoord2 | EVertexFormat::TexCoord3 | EVertexFormat::Binormal;
    constexpr std::uint32_t kVaried[] = {0x1, 0x8, 0x40, 0x800, 0x10000, 0x20000};
    int refused = 0;
    // Six varied bits make 64 rounds, each with its own combination. A format made earlier would
    // be found again, and the path that needs memory would go untested.
    for (std::uint32_t round = 0; round < 1u << std::size(kVaried); ++round) {
        EVertexFormat channels = kRare;
        for (std::size_t bit = 0; bit < std::size(kVaried); ++bit)
            if ((round >> bit & 1) != 0) channels = channels | EVertexFormat(kVaried[bit]);

        bool thrown = false;
        {
            // The round number is also the count of allocations let through, so the failure moves
            // step by step through the making of a format.
            const auto out = MemoryRunsOut::AfterAllocations(round);
            thrown = HasThrown([&] { AcquireFormat(channels); });
        }
        refused += thrown;
        // A failed attempt may not leave a half-made entry behind: the same request must now give
        // a complete format.
        const AVertexFormat* const format = AcquireFormat(channels);
        ASSERT_NE(format, nullptr) << round;
        EXPECT_EQ(format->Channels(), channels) << round;
    }
    EXPECT_GT(refused, 0);
}

TEST(VertexFormat, EqualFormatsAreSharedAndOutOfReachOfLaterChanges) {
    VertexFormat byHand;
    byHand.AddField({Usage::Position, Type::Float3, 0});
    byHand.AddField({TexCoordUsage(0), Type::Float2, 3});
    const AVertexFormat* shared = AcquireFormat(byHand);
    EXPECT_EQ(shared, AcquireFormat(EVertexFormat::PositionTexCoord));
    EXPECT_EQ(shared->ClassName(), VertexFormat::InterfaceID());

    // The shared format has to be a copy, since a change to `byHand` would otherwise reach
    // everyone who holds it.
    byHand.AppendField(Usage::Normal, Type::Float3);
    EXPECT_EQ(shared->FieldCount(), 2);
    EXPECT_NE(AcquireFormat(byHand), shared);
}

TEST(VertexFormat, ASetIsNamedByTheUsageOrByTheUsageIndex) {
    VertexField byIndex(Usage::TexCoord, Type::Float4, 4);
    byIndex.mUsageIndex = 3;
    VertexFormat format;
    // Set 2 is named within the usage value, set 3 by mUsageIndex beside the plain usage. Neither
    // is set 0, so the search for plain TexCoord finds nothing.
    format.AddField({Usage(0x205), Type::Float4, 0});
    format.AddField(byIndex);

    EXPECT_EQ(format.IndexOfField(TexCoordUsage(2)), 0);
    EXPECT_EQ(format.IndexOfField(TexCoordUsage(3)), 1);
    EXPECT_FALSE(format.HasField(Usage::TexCoord));
}

TEST(VertexFormat, PositionsAreTheLastUsableFieldOfTheirUsageAsTheFieldsChange) {
    VertexFormat format;
    EXPECT_EQ(format.IndexOfField(Usage::Position), -1);
    format.AddField({Usage::Position, Type::Float3, 0});
    format.AddField({UsageInSet(Usage::Position, 1), Type::Float3, 3});
    format.AddField({Usage::Position, Type::Float3, -2});
    // Field 2 comes last but its negative offset makes it unusable, and field 1 belongs to another
    // set, so field 0 is found. The field appended next is usable and takes over as index 3.
    EXPECT_EQ(format.IndexOfField(Usage::Position), 0);
    EXPECT_EQ(format.IndexOfField(UsageInSet(Usage::Position, 1)), 1);

    format.AppendField(Usage::Position, Type::Float2);
    EXPECT_EQ(format.IndexOfField(Usage::Position), 3);
    EXPECT_EQ(VertexFormat(format).IndexOfField(Usage::Position), 3);
    format.Clear();
    EXPECT_FALSE(format.HasField(Usage::Position));
}

TEST(VertexFormat, DamagedFieldsAreKeptButNeverRead) {
    VertexFormat format;
    format.AddField({Usage::Position, Type::Float3, -2});
    format.AddField({Usage::Normal, Type(99), 0});
    format.AddField({Usage::TexCoord, Type::Float2, 0});
    // Only the texture coordinates count towards the vertex size. They take 8 bytes, so 20 bytes
    // hold 2 vertices with 4 bytes left over.
    const auto buffer = BufferCache::Acquire(format, std::vector<std::byte>(20));

    EXPECT_TRUE(buffer->VertexFormat()->Equals(format));
    EXPECT_EQ(buffer->VertexCount(), 2);
    EXPECT_FALSE(PositionReader(buffer.Get()));
    EXPECT_FALSE(ChannelReader<vec3f>(buffer.Get(), Usage::Normal));
    // Without fields a vertex has no size, so the count has to be 0 without a division by it.
    EXPECT_EQ(BufferCache::Acquire(VertexFormat(), std::vector<std::byte>(20))->VertexCount(), 0);
}

TEST(VertexField, ValuesAreConvertedWithinTheRangeOfTheirType) {
    // Every case stores (0.2, -3.5, 70000) and lists what is loaded again. Values are held to the
    // range of the type: 70000 turns into 255, 32767 or 1, and -3.5 into -3, or 0 where there is
    // no sign. Components the type lacks read as 0, the fourth as 1.
    const struct {
        Type type;
        int words;
        vec4f stored;
    } cases[] = {
        {Type::Float1, 1, {0.2f, 0, 0, 1}},      {Type::Float4, 4, {0.2f, -3.5f, 70000, 1}},
        {Type::PackedColor, 1, {0.2f, 0, 1, 1}}, {Type::UByte4, 1, {0, 0, 255, 1}},
        {Type::Short2, 1, {0, -3, 0, 1}},        {Type::Short4, 2, {0, -3, 32767, 1}},
        {Type::Int3, 3, {0, -3, 70000, 1}},
    };
    for (const auto& [type, words, stored] : cases) {
        ASSERT_EQ(WordCount(type), words);
        std::vector<std::byte> field(words * kVertexWordSize);
        StoreField(field.data(), type, vec3f(0.2f, -3.5f, 70000));
        EXPECT_EQ(LoadField<vec4f>(field.data(), type), stored) << int(type);
    }
}

} // namespace
} // namespace QEL::Devices
