#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <support/CapturedReports.h>
#include <support/Meshes.h>
#include <support/RoundTrip.h>
#include <support/WorldTest.h>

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
    const char* pattern;
    std::string replacement;
    /// Both must be in the one error.
    const char* field;
    const char* why;
};

class DamagedStores : public WorldTest, public testing::WithParamInterface<Road> {
protected:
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
    // The indices are the part's last 72 bytes; these change the 17th and the first.
    std::vector<Damage> damages{
        {"an index beyond the vertices", "stream_mesh_000", "^([\\s\\S]{800})[\\s\\S]{2}", "$1\xFF\xFF", "IndexBuffer",
         "65535 beyond the mesh's 24 vertices"},
        {"an index just past the last vertex", "stream_mesh_000", "^([\\s\\S]{768})[\\s\\S]{2}",
         std::string("$1\x18\0", 4), "IndexBuffer", "24 beyond"},
    };
    if (GetParam() == Road::Package) {
        const std::vector<Damage> named{
            {"a world box of NaN", "world", "<Double name=\"WorldBox\">[^<]*<",
             "<Double name=\"WorldBox\">nan 0 0 1 1 1<", "WorldBox", "\"world\" is not a box"},
            {"an inverted world box", "world", "<Double name=\"WorldBox\">[^<]*<",
             "<Double name=\"WorldBox\">0 0 0 -1 1 1<", "WorldBox", "is not a box"},
            {"an infinite model box", "rendergeom", "<Double name=\"Modelbox\">[^<]*<",
             "<Double name=\"Modelbox\">0 0 0 inf 1 1<", "Modelbox", "\"rendergeom\" is not a box"},
            {"a kind of primitive that does not exist", "rendergeom", "<Uint32 name=\"PrimitiveType\">4<",
             "<Uint32 name=\"PrimitiveType\">99<", "PrimitiveType", "is 99, which is no kind"},
            {"an odd offset of the indices", "dsIndexBuffer", "(name=\"index_stream\">0) 768 ", "$1 769 ",
             "index_stream", "odd offset 769"},
            {"a width of the indices that does not exist", "dsIndexBuffer", "(name=\"index_stream\">0 768 72) 1<",
             "$1 7<", "index_stream", "width 7"},
            {"indices cut in the middle of one", "dsIndexBuffer", "(name=\"index_stream\">0 768) 72 ", "$1 71 ",
             "index_stream", "71 bytes, which are no whole number"},
        };
        damages.insert(damages.end(), named.begin(), named.end());
    }

    SaveBox();
    ASSERT_TRUE(Load()) << "the sound file loads";
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        SaveBox();
        Apply(damage);
        mReports.Clear();
        EXPECT_FALSE(Load());
        EXPECT_THAT(mReports.Errors(), ElementsAre(AllOf(HasSubstr(damage.field), HasSubstr(damage.why))));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, DamagedStores, BothRoads(), testing::PrintToStringParamName());

} // namespace
