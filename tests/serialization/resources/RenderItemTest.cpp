/*
 * Checks that a render item with nested levels of detail survives a save in one process and a load
 * in another. `AcrossProcesses` is given `SaveItem` and `LoadItem`, which hand over their results
 * through files beside `stem`: the pictures of the original and a stored file for each road. Both
 * build a `StoredItem`, the first to save it, the second to have the expected bytes at hand. The
 * saver also inspects the stored file with command line tools; the loader draws what it loaded and
 * compares pictures, buffers and sharing.
 */
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/system/Sys.h>
#include <support/EffectTest.h>
#include <support/Realized.h>
#include <support/RoundTrip.h>
#include <support/SecondProcess.h>
#include <support/Shell.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

using namespace QEL;
using namespace QEL::Devices;
using namespace QEL::Testing;
using namespace testing;

namespace {

// Each number reaches another leaf of the nested meshes: 1 and 2 fall under level 3 of the outer
// mesh and pick the inner mesh's quad and streams, while 5 is past 3 and falls to level 9, the
// triangle.
constexpr int kLODs[] = {1, 2, 5};

template <class T>
std::vector<std::byte> BytesOf(const std::vector<T>& values) {
    const auto* first = reinterpret_cast<const std::byte*>(values.data());
    // The braces pick the constructor from two iterators, as a pointer does not convert to
    // `std::byte`. Four `vec3f` give 4 * 12 = 48 bytes.
    return {first, first + values.size() * sizeof(T)};
}

std::span<const std::byte> BytesOf(const ABuffer& buffer) {
    return buffer.Snapshot()->Bytes();
}

/// Level 1 of the inner mesh is an interleaved quad, level 2 the same quad spread over three streams of which one is
/// dynamic, sharing the quad's six 16-bit indices. Level 9 of the outer mesh is a triangle of three vertices with
/// 32-bit indices. Built the same in both processes, so that the second can compare bytes.
class StoredItem : public EffectTest {
public:
    using EffectTest::Context;
    using EffectTest::kSize;

    StoredItem() {
        const auto quad = QuadMesh({-12, -12}, {12, 12});
        const std::vector<vec2f> uvs{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        const std::vector<vec3f> normals(4, vec3f(0, 0, -1));
        mSet = Make<VertexBufferSet>();
        mSet->AddStream(*BufferCache::Acquire(VertexFormat(EVertexFormat::Position), BytesOf(PositionsOf(*quad))));
        mSet->AddStream(*BufferCache::Acquire(VertexFormat(EVertexFormat::Normal), BytesOf(normals)));
        mSet->AddStream(*BufferCache::Acquire(VertexFormat(EVertexFormat::TexCoord0), BytesOf(uvs)));
        // Stream 1 is the normals, the second one added. `LoadItem` expects just this stream to be
        // dynamic, so a change of the order above must be made there too.
        mSet->Stream(1)->IsDynamic(true);

        VertexBufferBuilder corners(EVertexFormat::PositionNormalTexCoord);
        for (const vec3f& corner : {vec3f(4, 4, 0), vec3f(14, 4, 0), vec3f(4, 14, 0)}) {
            corners.AddPosition(corner);
            corners.Normal({0, 0, -1});
            corners.TexCoord2D(0, {corner.x / 16, corner.y / 16});
        }
        IndexBufferBuilder triangle;
        triangle.AddTriangle(0, 1, 2);
        // The same corners wound the other way, so that one of the two faces the viewer whichever
        // side is culled.
        triangle.AddTriangle(0, 2, 1);

        const auto inner = Make<LODMesh>(), outer = Make<LODMesh>();
        inner->AddMesh(1, quad);
        // Takes the quad's own index buffer and not a copy: the load must give both levels one
        // buffer again.
        inner->AddMesh(2, Make<SimpleMesh>(EPrimitiveType::TriangleList, mSet, quad->IndexBuffer()));
        outer->AddMesh(3, inner);
        outer->AddMesh(9, Make<SimpleMesh>(EPrimitiveType::TriangleList, corners.ToVertexBuffer(),
                                           triangle.ToIndexBuffer(EIndexWidth::Bits32)));

        AutoPtr<ASimpleTexture> texture;
        // The temporary image lives until the end of this statement, so its bytes are valid for
        // the whole call.
        Device().Textures().Acquire({.width = 8, .height = 8}, PatternImage(8, 8).bytes.data(), EResizeMethod::None,
                                    texture);
        const auto material = New<BasicMaterialEffectInstance>(StockEffectNames::BasicMaterial());
        material->Texture(
            Make<TextureInstance>(texture, Make<ASamplerState>(ETextureFilter::Point, ETextureAddress::Mirror)).Get());
        mItem = Make<RenderItem>(outer.Get(), material.Get());
    }

    /// One picture per level of detail.
    std::vector<PixelImage> Pictures(IRenderItem& item) {
        std::vector<PixelImage> pictures;
        for (const int lod : kLODs) {
            // Without this the pixels of the level before would remain under the next one.
            Clear();
            Context().CurrentLOD(lod);
            item.Draw(Context(), true);
            pictures.push_back(Picture());
        }
        return pictures;
    }

    // The level must lead to a `SimpleMesh`, as the result of the cast is dereferenced at once.
    static SimpleMesh& MeshAt(IRenderItem& item, int lod) {
        return *InterfaceCast<SimpleMesh>(item.RenderGeometry()->AtLOD(lod));
    }

    AutoPtr<VertexBufferSet> mSet;
    AutoPtr<RenderItem> mItem;
};

KString PictureOf(const KString& stem, int lod) {
    return stem + L"lod" + std::to_wstring(lod) + L".png";
}

// Zero means that the command succeeded. Both output streams are dropped, so a failure shows in
// the status alone.
int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

void SaveItem(const KString& stem) {
    Local<StoredItem> test;
    const auto pictures = test.Pictures(*test.mItem);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_GT(CountPixels(pictures[i], kBlack), 0);
        // Together with the line above this asks for some black pixels and for more than 40 of
        // another colour, so neither an empty picture nor a filled one passes.
        EXPECT_LT(CountPixels(pictures[i], kBlack), StoredItem::kSize * StoredItem::kSize - 40);
        ASSERT_TRUE(Sys::ImageHandler().SavePNG(pictures[i], PictureOf(stem, kLODs[i])));
    }
    // The quad and the triangle must look different, or a load that drew one level for all would
    // go unnoticed.
    EXPECT_GT(MaxDifference(pictures[0], pictures[2]), 0);

    for (const Road road : {Road::Package, Road::Archive}) {
        RoundTrip trip(road, &test.Context());
        ASSERT_TRUE(trip.Save(*test.mItem));
        trip.Keep(stem);
        const std::string package = ShellQuoted(ToUTF8(trip.Path()));
        EXPECT_EQ(Run("unzip -tq " + package), 0);
        // The checks below look for named fields and XML documents, and are run for the package
        // alone.
        if (road == Road::Archive) continue;

        // The six 16-bit indices: part, offset, 12 bytes, and the 16-bit flag.
        EXPECT_THAT(trip.Stored("dsIndexBuffer"), ContainsRegex("index_stream[^<]*>[0-9]+ [0-9]+ 12 1<"));
        // Three corners of 12 + 12 + 8 bytes, for position, normal and texture coordinate, come to
        // 96.
        EXPECT_THAT(trip.Stored("dsVertexBuffer"), ContainsRegex("vertex_stream[^<]*>[0-9]+ [0-9]+ 96<"));

        const TemporaryFolder unpacked;
        ASSERT_EQ(Run("unzip -q " + package + " -d " + ShellQuoted(unpacked.PathA())), 0);
        int documents = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked.PathA())) {
            if (entry.path().extension() != ".xml") continue;
            ++documents;
            EXPECT_EQ(Run("xmllint --noout " + ShellQuoted(entry.path().string())), 0) << entry.path();
        }
        // Guards the loop above: with no document found, none of its checks would have run.
        EXPECT_GT(documents, 3);
    }
}

void LoadItem(const KString& stem) {
    Local<StoredItem> test;
    for (const Road road : {Road::Package, Road::Archive}) {
        SCOPED_TRACE(road == Road::Package ? "package" : "archive");
        RoundTrip trip(road, &test.Context());
        trip.Take(stem);
        const auto item = trip.Load<IRenderItem>();
        ASSERT_TRUE(item);

        const auto pictures = test.Pictures(*item);
        // The pictures must match pixel for pixel. They are found again by the entries of `kLODs`,
        // from which the saver made the file names.
        for (std::size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(MaxDifference(pictures[i], Sys::ImageHandler().Load(PictureOf(stem, kLODs[i]))->images.front()),
                      0)
                << "level of detail " << kLODs[i];

        const SimpleMesh &quad = StoredItem::MeshAt(*item, 1), &streams = StoredItem::MeshAt(*item, 2),
                         &triangle = StoredItem::MeshAt(*item, 5);
        EXPECT_TRUE(quad.IndexBuffer()->Is16Bit());
        EXPECT_EQ(quad.IndexBuffer()->IndexCount(), 6);
        EXPECT_EQ(streams.IndexBuffer(), quad.IndexBuffer());
        EXPECT_EQ(triangle.VertexBuffer()->VertexCount(), 3);
        EXPECT_EQ(triangle.IndexBuffer()->IndexWidth(), EIndexWidth::Bits32);

        const SimpleMesh &quadBefore = StoredItem::MeshAt(*test.mItem, 1),
                         &triangleBefore = StoredItem::MeshAt(*test.mItem, 5);
        EXPECT_THAT(BytesOf(*quad.VertexBuffer()), ElementsAreArray(BytesOf(*quadBefore.VertexBuffer())));
        EXPECT_THAT(BytesOf(*quad.IndexBuffer()), ElementsAreArray(BytesOf(*quadBefore.IndexBuffer())));
        EXPECT_THAT(BytesOf(*triangle.VertexBuffer()), ElementsAreArray(BytesOf(*triangleBefore.VertexBuffer())));
        EXPECT_THAT(BytesOf(*triangle.IndexBuffer()), ElementsAreArray(BytesOf(*triangleBefore.IndexBuffer())));

        const auto* set = InterfaceCast<VertexBufferSet>(streams.VertexBuffer());
        // Leaves the function on failure, as the loop below would otherwise read streams that are
        // not there.
        ASSERT_TRUE(set && set->StreamCount() == 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_THAT(BytesOf(*set->Stream(i)), ElementsAreArray(BytesOf(*test.mSet->Stream(i))));
            EXPECT_EQ(set->Stream(i)->IsDynamic(), i == 1);
        }
    }
}

TEST(StoredRenderItems, AnotherProcessDrawsEveryLevelAndGetsEqualBytesFromEitherDriver) {
    AcrossProcesses(&SaveItem, &LoadItem);
}

} // namespace
