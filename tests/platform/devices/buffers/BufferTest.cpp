/*
 * Checks how device buffers are viewed, edited, grouped into streams and cached, with FilledBuffer
 * supplying most of the vertex data. A reader keeps the contents it was opened on and a writer
 * publishes its changes when it is destroyed, so scopes and temporaries decide what each check
 * sees. Memory faults, captured reports and live object counts work by scope too and are set up
 * before the calls they watch. The cache is used first from one thread, then from eight.
 */
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <support/AllocationFaults.h>
#include <support/CapturedReports.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

namespace QEL::Devices {
namespace {

using namespace Testing;
using Usage = EVertexFieldUsage;

/// Every component of every channel is `value`.
AutoPtr<AVertexBuffer> FilledBuffer(EVertexFormat channels, int vertexCount, float value) {
    VertexBufferBuilder builder(channels);
    // VertexSize() counts floats, not bytes: two vertices with position and normal take 2 * 6 = 12
    // values.
    const std::vector floats(std::size_t(vertexCount * builder.VertexFormat()->VertexSize()), value);
    builder.AddVertices(vertexCount, floats.data());
    return builder.ToVertexBuffer();
}

TEST(BufferViews, AnEditShowsWhenItEndsAndOnlyToLaterReaders) {
    auto buffer = FilledBuffer(EVertexFormat::PositionNormal, 2, 1);
    // Opened before the edit and read again after the buffer is released, so the reader has to
    // keep the old contents alive by itself.
    const PositionReader before(buffer.Get());
    {
        ChannelWriter<vec3f> positions(buffer.Get(), Usage::Position);
        positions.Set(1, {2, 3, 4});
        // This temporary writer ends with the statement while `positions` is still open on the
        // same buffer. Both changes must be there once the outer writer ends, and until then a new
        // reader still gets the old position.
        ChannelWriter<vec3f>(buffer.Get(), Usage::Normal).Set(1, {5, 6, 7});
        EXPECT_EQ(PositionReader(buffer.Get())[1], vec3f(1, 1, 1));
    }
    EXPECT_EQ(PositionReader(buffer.Get())[0], vec3f(1, 1, 1));
    EXPECT_EQ(PositionReader(buffer.Get())[1], vec3f(2, 3, 4));
    EXPECT_EQ(ChannelReader<vec3f>(buffer.Get(), Usage::Normal)[1], vec3f(5, 6, 7));

    buffer.Reset();
    EXPECT_EQ(before[1], vec3f(1, 1, 1));
}

// Every edit adds 1 to the x of all 16 vertices, so 8 threads with 50 edits each must end at 400.
// A smaller sum would mean that two writers started from the same contents.
TEST(BufferViews, ConcurrentEditsAreWholeAndNoneIsLost) {
    constexpr int kThreads = 8;
    constexpr int kEdits = 50;
    const auto buffer = FilledBuffer(EVertexFormat::Position, 16, 0);
    RunOnThreads(kThreads, [&](int) {
        for (int edit = 0; edit < kEdits; ++edit) {
            // All vertices move together, so the first and the last differ only if a reader
            // catches an edit half done.
            const PositionReader seen(buffer.Get());
            EXPECT_EQ(seen[0], seen[seen.Size() - 1]);

            ChannelWriter<vec3f> positions(buffer.Get(), Usage::Position);
            for (int vertex = 0; vertex < positions.Size(); ++vertex)
                positions.Set(vertex, positions[vertex] + vec3f(1, 0, 0));
        }
    });
    EXPECT_EQ(PositionReader(buffer.Get())[7].x, kThreads * kEdits);
}

TEST(BufferViews, AnEditThatFindsNoMemoryChangesNothingAndLaterEditsShow) {
    const auto buffer = FilledBuffer(EVertexFormat::Position, 256, 1);
    int refused = 0;
    // The rounds let 0 to 3 allocations through, so that memory runs out at different steps. The
    // count of refusals proves at the end that at least one round did fail.
    for (std::size_t allowed = 0; allowed < 4; ++allowed) {
        SCOPED_TRACE(allowed);
        const vec3f value(float(allowed), 2, 3);
        const vec3f before = PositionReader(buffer.Get())[0];
        bool hasBegun = false;
        try {
            // The edit ends, and is published, while memory is still gone.
            const auto out = MemoryRunsOut::AfterAllocations(allowed);
            // Keep this below `out`: locals are destroyed in reverse order, so the writer
            // publishes before memory comes back.
            ChannelWriter<vec3f> positions(buffer.Get(), Usage::Position);
            // Tells the two outcomes apart. If the constructor threw, the old value must stand;
            // once it has returned, neither Set nor the publishing may fail any more.
            hasBegun = true;
            positions.Set(0, value);
        } catch (const std::bad_alloc&) {
            ++refused;
        }
        EXPECT_EQ(PositionReader(buffer.Get())[0], hasBegun ? value : before);

        // A later edit is published: the one that failed left none open.
        ChannelWriter<vec3f>(buffer.Get(), Usage::Position).Set(1, value);
        EXPECT_EQ(PositionReader(buffer.Get())[1], value);
    }
    EXPECT_GT(refused, 0);
}

TEST(BufferViews, PagingOutWithoutMemoryKeepsTheDevicesCopiesAndSaysSo) {
    const CapturedReports reports;
    // 256 positions of 12 bytes make 3072 bytes, more than the 1024 allowed below, so the copy
    // cannot be made.
    const auto buffer = FilledBuffer(EVertexFormat::Position, 256, 1);
    buffer->Snapshot()->NoteTwin(); // as a device that draws it does
    const std::uint64_t drawn = buffer->Snapshot()->Id();

    bool thrown = false;
    {
        // Room for the words, not for a copy of the bytes. Checked after the window: a failed expectation asks for
        // memory.
        const auto out = MemoryRunsOut::AfterBytes(1024);
        thrown = HasThrown([&] { buffer->PageOut(); });
    }
    EXPECT_FALSE(thrown);
    // The same id means that the snapshot already drawn from is still in place. The failure goes
    // to the report and not to the caller, and a second call with memory available changes the id
    // but not the contents.
    EXPECT_EQ(buffer->Snapshot()->Id(), drawn);
    EXPECT_THAT(reports.Errors(), testing::ElementsAre(testing::HasSubstr("ABuffer::PageOut: out of memory")));

    buffer->PageOut();
    EXPECT_NE(buffer->Snapshot()->Id(), drawn);
    EXPECT_EQ(PositionReader(buffer.Get())[255], vec3f(1, 1, 1));
}

TEST(BufferViews, EmptyAndMissingBuffersGiveEmptyViews) {
    const auto vertices = VertexBufferBuilder().ToVertexBuffer();
    const auto indices = IndexBufferBuilder().ToIndexBuffer();
    EXPECT_EQ(PositionReader(vertices.Get()).Size(), 0);
    EXPECT_EQ(ChannelWriter<vec3f>(vertices.Get(), Usage::Position).Size(), 0);
    EXPECT_FALSE(ChannelWriter<vec3f>(vertices.Get(), Usage::Normal));
    EXPECT_FALSE(PositionReader(nullptr));
    // An index buffer that is present but empty still decides the count; a plain strip of 5 would
    // give 3 triangles.
    EXPECT_EQ(Triangles(EPrimitiveType::TriangleStrip, indices.Get(), 5).Size(), 0);
    EXPECT_EQ(Triangles(SimpleMesh()).Size(), 0);
}

TEST(BufferViews, PrimitivesAreOfTheAskedKindAndWithinTheVertices) {
    const std::vector<vec3f> positions(4);
    const auto strip = MeshOf(EPrimitiveType::TriangleStrip, positions, {3, 2, 1, 0});
    EXPECT_EQ(Triangles(*strip).Size(), 2);
    // Every second triangle of a strip is read backwards to keep the winding: places 1 to 3 of the
    // indices hold 2, 1, 0 and come out as 0, 1, 2.
    EXPECT_EQ(Triangles(*strip)[1], (std::array{0, 1, 2}));
    EXPECT_EQ(Segments(*strip).Size(), 0);
    EXPECT_EQ(Segments(*MeshOf(EPrimitiveType::LineStrip, positions))[2], (std::array{2, 3}));

    const CapturedReports reports;
    // Four vertices allow indices 0 to 3. The one index 4 empties the whole view and is reported
    // once.
    const Triangles beyond(*MeshOf(EPrimitiveType::TriangleList, positions, {0, 1, 4}));
    EXPECT_FALSE(beyond);
    EXPECT_EQ(beyond.Size(), 0);
    EXPECT_THAT(reports.Errors(), testing::ElementsAre(testing::HasSubstr("beyond")));
}

TEST(VertexBufferSet, FormatAndChannelsFollowTheStreams) {
    const auto set = Make<VertexBufferSet>();
    EXPECT_EQ(set->VertexFormat(), nullptr);

    // The set must hold its own reference, as nothing else owns this buffer once the statement
    // ends.
    set->AddStream(*FilledBuffer(EVertexFormat::PositionTexCoord, 4, 1), "Std"_id);
    set->AddStream(*FilledBuffer(EVertexFormat::Normal | EVertexFormat::TexCoord0, 3, 2));
    // With 4 and 3 vertices the shorter stream sets the count. Both streams have texture
    // coordinates and the later one wins, hence the 2 read below.
    EXPECT_EQ(set->VertexCount(), 3);
    EXPECT_EQ(set->VertexFormat()->Channels(), EVertexFormat::PositionNormalTexCoord);
    EXPECT_EQ(set->VertexFormat()->FindField(Usage::Normal)->mStreamIndex, 1);
    EXPECT_EQ(ChannelReader<vec2f>(set.Get(), Usage::TexCoord)[2], vec2f(2, 2));

    const auto richer = FilledBuffer(EVertexFormat::Position | EVertexFormat::Color, 3, 5);
    // The new first stream brings colours but no texture coordinates, so those now come from the
    // second stream alone. The merged vertex has 3 + 4 + 3 + 2 = 12 floats.
    ASSERT_TRUE(set->ReplaceStream(set->IndexOfStream("Std"_id), *richer));
    VertexBufferBuilder interleaved(*set->VertexFormat());
    interleaved.AddVertexBuffer(*set);
    const auto plain = interleaved.ToVertexBuffer();
    EXPECT_EQ(plain->VertexFormat()->VertexSize(), 3 + 4 + 3 + 2);
    EXPECT_EQ(ChannelReader<vec4f>(plain.Get(), Usage::Color)[2], vec4f(5, 5, 5, 5));
    EXPECT_EQ(ChannelReader<vec3f>(plain.Get(), Usage::Normal)[2], vec3f(2, 2, 2));
}

TEST(VertexBufferSet, RefusesSetsAndTooManyStreams) {
    const CapturedReports reports;
    const auto set = Make<VertexBufferSet>();
    const auto stream = FilledBuffer(EVertexFormat::Position, 1, 0);
    EXPECT_FALSE(set->AddStream(*set));
    EXPECT_FALSE(set->ReplaceStream(0, *stream));
    // Runs one step past the limit, so only the last AddStream is refused. With the two calls
    // above that makes three refusals, of which two are reported as errors.
    for (int i = 0; i <= VertexBufferSet::kMaxStreams; ++i)
        EXPECT_EQ(set->AddStream(*stream), i < VertexBufferSet::kMaxStreams);
    EXPECT_EQ(reports.Errors().size(), 2u);
}

TEST(BufferCache, KeepsOnlyWhatWasAddedByName) {
    const LiveObjects<ABuffer> buffers;
    BufferCache cache;
    auto first = FilledBuffer(EVertexFormat::Position, 1, 0);
    EXPECT_EQ(first->ClassName(), "VertexBufferGL"_id);
    EXPECT_FALSE(cache.Add(*first));

    first->Name("Key.VB"_id);
    cache.Add(*first);
    // From here on the cache alone keeps the buffer alive.
    first.Reset();
    EXPECT_TRUE(cache.Find<AVertexBuffer>("Key.VB"_id));
    EXPECT_FALSE(cache.Find<AIndexBuffer>("Key.VB"_id));

    const auto second = IndexBufferBuilder().ToIndexBuffer();
    EXPECT_EQ(second->ClassName(), "IndexBufferGL"_id);
    second->Name("Key.VB"_id);
    // One name holds one buffer, whatever its type, so the index buffer pushes out the vertex
    // buffer. Two were made and one is left, so the first was also destroyed.
    cache.Add(*second);
    EXPECT_EQ(cache.Find<AIndexBuffer>("Key.VB"_id), second);
    EXPECT_EQ(buffers.Added(), 1);

    EXPECT_TRUE(cache.Remove("Key.VB"_id));
    EXPECT_EQ(cache.Count(), 0);
}

TEST(BufferCache, ThreadsThatAskAtOnceGetTheOneBufferMade) {
    BufferCache cache;
    std::atomic<int> made = 0;
    std::vector<AutoPtr<AVertexBuffer>> found(8);
    RunOnThreads(8, [&](int thread) {
        for (int i = 0; i < 200; ++i) {
            // The maker files another buffer and looks at the cache, as a maker of shared parts may.
            found[thread] = cache.FindOrAdd<AVertexBuffer>("Shared.VB"_id, [&] {
                // The maker calls back into the same cache, so a non-recursive lock held around it
                // would hang here.
                ++made;
                const auto part = FilledBuffer(EVertexFormat::Position, 1, 0);
                part->Name("Shared.Part"_id);
                cache.Add(*part);
                EXPECT_TRUE(cache.Find<AVertexBuffer>("Shared.Part"_id));
                return FilledBuffer(EVertexFormat::Position, 2, 1);
            });
            // The part is filed before the maker returns, so both entries are there by the time
            // any thread gets its buffer.
            EXPECT_EQ(cache.Count(), 2);
        }
    });
    EXPECT_EQ(made, 1);
    EXPECT_THAT(found, testing::Each(found[0]));
    // The maker returned the buffer without a name; FindOrAdd has to give it the key.
    EXPECT_EQ(found[0]->Name(), "Shared.VB"_id);
}

} // namespace
} // namespace QEL::Devices
