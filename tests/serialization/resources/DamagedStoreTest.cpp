#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <support/CapturedReports.h>
#include <support/Meshes.h>
#include <support/RoundTrip.h>
#include <support/WorldTest.h>

#include <cctype>
#include <limits>
#include <regex>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// A change to one stored part: the first match of `pattern` becomes `replacement`, in which "$1" is the first group.
struct Damage {
    const char* what;
    const char* part;
    std::string pattern;
    std::string replacement;
    /// The one error names the field, the part that holds it, and why.
    const char* field;
    const char* store;
    const char* why;
};

/// A box from (minX, 0, 0) to (maxX, 3, 4) as an archive writes it; the saved box has 0 and 2.
std::string ArchivedBox(double minX, double maxX) {
    const double values[] = {minX, 0, 0, maxX, 3, 4};
    return {reinterpret_cast<const char*>(values), sizeof values};
}

/// Every byte as itself in a pattern.
std::string Literally(std::string_view bytes) {
    std::string pattern;
    for (const char byte : bytes)
        pattern += std::isalnum(static_cast<unsigned char>(byte)) || byte == '\0' ? std::string(1, byte)
                                                                                  : std::string("\\") + byte;
    return pattern;
}

/// The record of indices in part 0 as an archive writes it; the saved box's has offset 768, 72 bytes and width 1
/// (16 bits).
std::string ArchivedIndexStream(std::int32_t offset, std::int32_t size, std::int32_t width) {
    const std::int32_t values[] = {0, offset, size, width};
    return {reinterpret_cast<const char*>(values), sizeof values};
}

/// The record of vertices in part 0 as an archive writes it; the saved box's are the part's first 768 bytes.
std::string ArchivedVertexStream(std::int32_t size, std::int32_t offset = 0) {
    const std::int32_t values[] = {0, offset, size};
    return {reinterpret_cast<const char*>(values), sizeof values};
}

class DamagedStores : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    bool IsArchive() const { return GetParam() == Road::Archive; }

    /// A box of 24 vertices and 36 16-bit indices, which begin at byte 768 of the first mesh part.
    void SaveBox() {
        const auto node =
            NodeOf(BoxMesh({0, 0, 0}, {2, 3, 4}), NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()));
        PersistentObjectManager saver(&Device());
        saver.World()->Add(node.Get());
        ASSERT_TRUE(saver.SaveWorld(mTrip.Path().c_str(), GetParam() == Road::Archive, RoundTrip::kScene));
    }

    void Apply(const Damage& damage) {
        const std::string stored = mTrip.Stored(damage.part);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(stored, match, std::regex(damage.pattern))) << damage.what;
        mTrip.Tamper(damage.part, match.str(), match.format(damage.replacement));
    }

    bool Load() {
        PersistentObjectManager loader(&Device());
        return loader.LoadWorld(mTrip.Path().c_str(), GetParam() == Road::Archive, RoundTrip::kScene);
    }

    RoundTrip mTrip{GetParam()};
    CapturedReports mReports;
};

TEST_P(DamagedStores, WhatADrawWouldTripOnIsRefusedWithOneErrorThatNamesThePartAndTheValue) {
    const bool isArchive = GetParam() == Road::Archive;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The indices are the part's last 72 bytes; these change the 17th and the first. An archive holds the model's box
    // first and the node's after it, and the kind of primitive before the link to the vertices.
    using namespace std::string_literals;
    const std::string primitiveKind = "\x04\0\0\0(\x01\x0e\0\0\0V\0e\0r\0t\0e\0x\0)"s;
    const std::vector<Damage> damages{
        {"an index beyond the vertices", "stream_mesh_000", "^([\\s\\S]{800})[\\s\\S]{2}", "$1\xFF\xFF", "IndexBuffer",
         "rendergeom", "holds the index 65535 beyond the mesh's 24 vertices"},
        {"an index just past the last vertex", "stream_mesh_000", "^([\\s\\S]{768})[\\s\\S]{2}", "$1\x18\0"s,
         "IndexBuffer", "rendergeom", "holds the index 24 beyond"},
        isArchive ? Damage{"a world box of NaN", "world", "^([\\s\\S]*)" + Literally(ArchivedBox(0, 2)),
                           "$1" + ArchivedBox(nan, 2), "WorldBox", "world", "is not a box"}
                  : Damage{"a world box of NaN", "world", "<Double name=\"WorldBox\">[^<]*<",
                           "<Double name=\"WorldBox\">nan 0 0 1 1 1<", "WorldBox", "world", "is not a box"},
        isArchive ? Damage{"an inverted world box", "world", "^([\\s\\S]*)" + Literally(ArchivedBox(0, 2)),
                           "$1" + ArchivedBox(0, -1), "WorldBox", "world", "is not a box"}
                  : Damage{"an inverted world box", "world", "<Double name=\"WorldBox\">[^<]*<",
                           "<Double name=\"WorldBox\">0 0 0 -1 1 1<", "WorldBox", "world", "is not a box"},
        isArchive ? Damage{"an infinite model box", "world", "^([\\s\\S]*?)" + Literally(ArchivedBox(0, 2)),
                           "$1" + ArchivedBox(0, inf), "Modelbox", "rendergeom", "is not a box"}
                  : Damage{"an infinite model box", "rendergeom", "<Double name=\"Modelbox\">[^<]*<",
                           "<Double name=\"Modelbox\">0 0 0 inf 1 1<", "Modelbox", "rendergeom", "is not a box"},
        isArchive
            ? Damage{"a kind of primitive that does not exist", "world", primitiveKind, "\x63\0\0\0$1"s,
                     "PrimitiveType", "rendergeom", "is 99, which is no kind"}
            : Damage{"a kind of primitive that does not exist", "rendergeom", "<Uint32 name=\"PrimitiveType\">4<",
                     "<Uint32 name=\"PrimitiveType\">99<", "PrimitiveType", "rendergeom", "is 99, which is no kind"},
        isArchive ? Damage{"an odd offset of the indices", "world", Literally(ArchivedIndexStream(768, 72, 1)),
                           ArchivedIndexStream(769, 72, 1), "index_stream", "dsIndexBuffer", "odd offset 769"}
                  : Damage{"an odd offset of the indices", "dsIndexBuffer", "(name=\"index_stream\">0) 768 ", "$1 769 ",
                           "index_stream", "dsIndexBuffer", "odd offset 769"},
        // Vertices are read from the part as they are, so from an odd offset they would be words cut apart.
        isArchive ? Damage{"an odd offset of the vertices", "world", Literally(ArchivedVertexStream(768)),
                           ArchivedVertexStream(768, 1), "vertex_stream", "dsVertexBuffer", "odd offset 1"}
                  : Damage{"an odd offset of the vertices", "dsVertexBuffer", "(name=\"vertex_stream\">0) 0 768<",
                           "$1 1 768<", "vertex_stream", "dsVertexBuffer", "odd offset 1"},
        isArchive
            ? Damage{"a width of the indices that does not exist", "world", Literally(ArchivedIndexStream(768, 72, 1)),
                     ArchivedIndexStream(768, 72, 7), "index_stream", "dsIndexBuffer", "width 7"}
            : Damage{"a width of the indices that does not exist", "dsIndexBuffer",
                     "(name=\"index_stream\">0 768 72) 1<", "$1 7<", "index_stream", "dsIndexBuffer", "width 7"},
        isArchive ? Damage{"indices cut in the middle of one", "world", Literally(ArchivedIndexStream(768, 72, 1)),
                           ArchivedIndexStream(768, 71, 1), "index_stream", "dsIndexBuffer",
                           "71 bytes, which are no whole number"}
                  : Damage{"indices cut in the middle of one", "dsIndexBuffer", "(name=\"index_stream\">0 768) 72 ",
                           "$1 71 ", "index_stream", "dsIndexBuffer", "71 bytes, which are no whole number"},
        // A vertex of the box is eight 4-byte words; these cut the last in the middle of a word and after one.
        isArchive ? Damage{"vertices cut in the middle of a word", "world", Literally(ArchivedVertexStream(768)),
                           ArchivedVertexStream(767), "vertex_stream", "dsVertexBuffer",
                           "767 bytes, which are no whole number of 32-byte vertices"}
                  : Damage{"vertices cut in the middle of a word", "dsVertexBuffer",
                           "(name=\"vertex_stream\">0 0) 768<", "$1 767<", "vertex_stream", "dsVertexBuffer",
                           "767 bytes, which are no whole number of 32-byte vertices"},
        isArchive ? Damage{"vertices cut in the middle of one", "world", Literally(ArchivedVertexStream(768)),
                           ArchivedVertexStream(760), "vertex_stream", "dsVertexBuffer",
                           "760 bytes, which are no whole number of 32-byte vertices"}
                  : Damage{"vertices cut in the middle of one", "dsVertexBuffer", "(name=\"vertex_stream\">0 0) 768<",
                           "$1 760<", "vertex_stream", "dsVertexBuffer",
                           "760 bytes, which are no whole number of 32-byte vertices"},
    };

    SaveBox();
    ASSERT_TRUE(Load()) << "the sound file loads";
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        SaveBox();
        Apply(damage);
        mReports.Clear();
        EXPECT_FALSE(Load());
        // An archive holds every store in its one stream.
        const std::string named =
            "\"" + std::string(damage.field) + "\" in \"" + (isArchive ? "world" : damage.store) + "\"";
        EXPECT_THAT(mReports.Errors(), ElementsAre(AllOf(HasSubstr(named), HasSubstr(damage.why))));
    }
}

// The box above has 16-bit indices; these are 32 bits wide, and the forged one is beyond what 16 bits can hold.
TEST_P(DamagedStores, AWideIndexBeyondTheVerticesIsRefusedToo) {
    const auto mesh = MeshOf(EPrimitiveType::TriangleList, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const std::uint32_t indices[] = {0, 1, 2};
    const auto* bytes = reinterpret_cast<const std::byte*>(indices);
    mesh->IndexBuffer(BufferCache::Acquire(EIndexWidth::Bits32, {bytes, bytes + sizeof indices}));
    RoundTrip trip(GetParam(), &Context());
    ASSERT_TRUE(trip.Save(*mesh));
    using namespace std::string_literals;
    // The indices follow the vertices, whose coordinates of 0 and 1 hold no word of 1 or 2.
    trip.Tamper("stream_mesh_000", "\1\0\0\0\2\0\0\0"s, "\1\0\0\0\0\0\1\0"s);

    EXPECT_FALSE(trip.ReadReporting([](Record& record) { record.Link<SimpleMesh>("Object", nullptr); }));
    EXPECT_THAT(mReports.Errors(), ElementsAre(AllOf(HasSubstr("\"IndexBuffer\" in \"" +
                                                               std::string(IsArchive() ? "world" : "rendergeom")),
                                                     HasSubstr("holds the index 65536 beyond the mesh's 3 vertices"))));
}

// A save of what a load would refuse would answer true for a file that cannot be read back: it fails instead, naming
// the fault, and a sound save after it is not spoiled.
TEST_P(DamagedStores, AMeshThatALoadWouldRefuseIsNotSaved) {
    const auto mesh = MeshOf(EPrimitiveType::TriangleList, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const std::uint32_t indices[] = {0, 1, 2, 0, 2, 7};
    const auto* bytes = reinterpret_cast<const std::byte*>(indices);
    mesh->IndexBuffer(BufferCache::Acquire(EIndexWidth::Bits32, {bytes, bytes + sizeof indices}));
    const auto effect = NewEffectInstance(&Device(), StockEffectNames::BasicMaterial());
    const auto sound = NodeOf(BoxMesh({0, 0, 0}, {2, 3, 4}), effect);
    const auto unsound = NodeOf(mesh, effect);

    PersistentObjectManager saver(&Device());
    saver.World()->Add(sound.Get());
    saver.World()->Add(unsound.Get());
    EXPECT_FALSE(saver.SaveWorld(mTrip.Path().c_str(), IsArchive(), RoundTrip::kScene));
    EXPECT_THAT(mReports.Errors(), ElementsAre(AllOf(HasSubstr("\"IndexBuffer\" holds the index 7 beyond the mesh's 3"),
                                                     HasSubstr("no load would take"))));

    saver.World()->Remove(unsound.Get());
    mReports.Clear();
    EXPECT_TRUE(saver.SaveWorld(mTrip.Path().c_str(), IsArchive(), RoundTrip::kScene));
    EXPECT_TRUE(Load());
    EXPECT_THAT(mReports.Errors(), testing::IsEmpty());
}

// Only the low 12 bits of a primitive type name its kind; the bits above are variants, which merging keeps and a draw
// passes over, so a mesh that carries them is stored and loaded as it is.
TEST_P(DamagedStores, AKindWithVariantBitsComesBackWhole) {
    const auto mesh = BoxMesh({0, 0, 0}, {2, 3, 4});
    const auto varied = EPrimitiveType(ToUnderlying(EPrimitiveType::TriangleList) | 0x5000u);
    mesh->PrimitiveType(varied);
    RoundTrip trip(GetParam(), &Context());
    const auto loaded = trip.Of(*mesh);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->PrimitiveType(), varied);
}

// A link whose stored class has no serializer is refused with the class named as a message can show it: a name that is
// empty shows as "", and one with a byte that would cut or garble the message shows it escaped.
TEST_P(DamagedStores, ALinkToAClassWithoutASerializerNamesTheClassPrintably) {
    using namespace std::string_literals;
    struct Case {
        std::string stored, shown;
    };
    // An archive keeps the name in UTF-16 after its length in characters; a package keeps it as text.
    const std::vector<Case> cases =
        IsArchive() ? std::vector<Case>{{"\0\0\0\0"s, "the class \"\" has no serializer"},
                                        {"\x0a\0\0\0S\0i\0m\0p\0\0\0e\0M\0e\0s\0h\0"s,
                                         "the class Simp\\x00eMesh has no serializer"}}
                    : std::vector<Case>{{"><", "the class \"\" has no serializer"},
                                        {">Simp\\eMesh<", "the class Simp\\\\eMesh has no serializer"}};
    const std::string name = IsArchive() ? "\x0a\0\0\0S\0i\0m\0p\0l\0e\0M\0e\0s\0h\0"s : ">SimpleMesh<";
    for (const Case& damage : cases) {
        SCOPED_TRACE(damage.shown);
        RoundTrip trip(GetParam(), &Context());
        ASSERT_TRUE(trip.Save(*BoxMesh({0, 0, 0}, {2, 3, 4})));
        trip.Tamper(IsArchive() ? "world" : "MISC", name, damage.stored);
        mReports.Clear();
        EXPECT_FALSE(trip.ReadReporting([](Record& record) { record.Link<SimpleMesh>("Object", nullptr); }));
        EXPECT_THAT(mReports.Errors(), ElementsAre(HasSubstr(damage.shown)));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, DamagedStores, BothRoads(), testing::PrintToStringParamName());

} // namespace
