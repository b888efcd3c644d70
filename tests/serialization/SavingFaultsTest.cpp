/*
 * Interrupts or obstructs the saving of one world over another and checks that a complete world
 * can still be loaded afterwards. The fixture builds an old and a new row of balls and records the
 * contents of both before a test begins. Load walks the loaded scene into the same kind of
 * multiset, so the comparison does not depend on the order of the nodes. Both tests also count the
 * entries of the folder, to catch leftovers of a save that did not finish.
 */
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <support/CapturedReports.h>
#include <support/FileFaults.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/RoundTrip.h>
#include <support/Scenes.h>
#include <support/SecondProcess.h>
#include <support/StartedToolkit.h>
#include <support/WorldTest.h>

#include <gmock/gmock.h>

#include <filesystem>

using namespace QEL;
using namespace QEL::Testing;
using testing::AnyOf;
using testing::Eq;
using testing::HasSubstr;

namespace {

/// What a loaded world must hold: for each node, where it starts, how many vertices it has and where they lie.
using Contents = std::multiset<std::tuple<float, int, double>>;

/// Balls of many vertices in a row from `x`, so that saving takes a while and streams mesh bytes.
AutoPtr<IWorld> RowOfBalls(float x, int count) {
    Graphics::ListOfNodes nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(NodeOf(SphereMesh({x + 3 * float(i), 0, 0}, 1, 24 + i)));
    return ListWorldOf(nodes);
}

void Gather(const IteratorPtr& iterator, Contents& contents) {
    iterator->MoveFirst({});
    while (ISpatialNode* spatial = iterator->MoveNext()) {
        if (spatial->IsCell()) {
            // A cell is only a grouping: its children are added to the same multiset, and the cell
            // itself leaves no entry.
            Gather(spatial->GetIterator(), contents);
            continue;
        }
        auto* node = InterfaceCast<Graphics::GeometryNode>(spatial->RenderNode());
        const auto* mesh = node ? InterfaceCast<Devices::SimpleMesh>(node->RenderGeometry()) : nullptr;
        if (!mesh) {
            // NAN equals nothing, itself included, so a world with a node that lost its mesh
            // matches no expected contents.
            contents.emplace(NAN, 0, 0);
            continue;
        }
        // The axes weigh differently, so swapped coordinates are noticed: (1, 0, 0) adds 1 and (0,
        // 1, 0) adds 2. The sums are later compared exactly, without a tolerance.
        double sum = 0;
        for (const vec3f& position : PositionsOf(*mesh))
            sum += position.x + 2 * position.y + 3 * position.z;
        contents.emplace(float(node->WorldBox().mMin.x), mesh->VertexCount(), sum);
    }
}

Contents ContentsOf(IWorld& world) {
    Contents contents;
    Gather(world.GetIterator(ESceneFilter::Raw), contents);
    return contents;
}

class SavingFaults : public testing::TestWithParam<Road> {
protected:
    bool Save(const AutoPtr<IWorld>& world, const std::wstring& path) {
        Graphics::PersistentObjectManager saver(nullptr, world.Get());
        return saver.SaveWorld(path.c_str(), GetParam() == Road::Archive, RoundTrip::kScene);
    }
    /// Empty when the load fails.
    std::optional<Contents> Load(const std::wstring& path) {
        Graphics::PersistentObjectManager loader(nullptr);
        if (!loader.LoadWorld(path.c_str(), GetParam() == Road::Archive, RoundTrip::kScene)) return std::nullopt;
        // Gathered while the loader that gives access to the world is still in scope.
        return ContentsOf(*loader.World());
    }
    std::size_t FilesIn(const TemporaryFolder& folder) const {
        return std::distance(std::filesystem::directory_iterator(folder.PathA()), {});
    }

    const LiveObjects<> mLive;
    const StartedToolkit mToolkit;
    CapturedReports mReports;
    // Declared after the toolkit, so the worlds are built once it is started and released before
    // it ends. The old row has its centres from 0 to 57 and the new one from 100 to 169, so a
    // mixture of the two equals neither.
    const AutoPtr<IWorld> mOld = RowOfBalls(0, 20);
    const AutoPtr<IWorld> mNew = RowOfBalls(100, 24);
    const Contents mOldContents = ContentsOf(*mOld);
    const Contents mNewContents = ContentsOf(*mNew);
};

} // namespace

TEST_P(SavingFaults, AProcessKilledWhileSavingLeavesTheOldWorldOrTheWholeNewOne) {
    const auto path = [](const std::string& folder) { return FromUTF8(folder + "scene.zip"); };
    // Alternates the worlds: 0 saves the old one, 1 the new one, 2 the old one again. Successive
    // saves thus put different contents into the same file.
    int saves = 0;
    KilledAtRandomMoments(
        16, 24, [&](const std::string& folder) { EXPECT_TRUE(Save(saves++ % 2 ? mNew : mOld, path(folder))); },
        [&](const std::string& folder, int kill) {
            const std::optional<Contents> loaded = Load(path(folder));
            ASSERT_TRUE(loaded) << "kill " << kill;
            EXPECT_THAT(*loaded, AnyOf(Eq(mOldContents), Eq(mNewContents))) << "kill " << kill;
            // The next save leaves nothing of the killed one behind.
            EXPECT_TRUE(Save(mOld, path(folder)));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "kill " << kill;
        });
    EXPECT_EQ(mReports.Errors().size(), 0u);
}

TEST_P(SavingFaults, AFullDiskOrAnUnwritableFolderFailsTheSaveAndLeavesTheOldFile) {
    const TemporaryFolder folder;
    const std::wstring path = folder.Path("scene.zip");
    ASSERT_TRUE(Save(mOld, path));
    const std::string before = folder.Read("scene.zip");
    for (const bool isFull : {true, false}) {
        mReports.Clear();
        // Starts as true, so that only the result of Save can satisfy the check below.
        bool saved = true;
        if (isFull) {
            // The new world has more balls, and more finely divided ones, than the old, so its
            // file outgrows the old size plus 1000 bytes and the save fails partway. The limit
            // ends with this block, before anything is checked.
            const FileSizeLimit limit(before.size() + 1000);
            saved = Save(mNew, path);
        } else {
            // Lifted at the end of the block, so the checks and the next save find an ordinary
            // folder.
            const UnwritableFolder unwritable(folder.PathA());
            saved = Save(mNew, path);
        }
        EXPECT_FALSE(saved) << isFull;
        EXPECT_THAT(mReports.Errors(), testing::ElementsAre(HasSubstr("scene.zip"))) << isFull;
        EXPECT_TRUE(folder.Read("scene.zip") == before) << isFull;
        // Only the old file may be there; a partly written one beside it would make two.
        EXPECT_EQ(FilesIn(folder), 1u) << isFull;
        EXPECT_EQ(Load(path), mOldContents) << isFull;
    }
    // With both obstacles gone the same save succeeds, so the earlier failures have left nothing
    // that blocks it.
    ASSERT_TRUE(Save(mNew, path));
    EXPECT_EQ(Load(path), mNewContents);
}

INSTANTIATE_TEST_SUITE_P(Roads, SavingFaults, BothRoads(), testing::PrintToStringParamName());
