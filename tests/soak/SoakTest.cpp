/*
 * Changes a scene of squares from several threads while the main thread draws, picks in and saves
 * it, comparing the results with a plain model. Edits go to the object manager as packets and into
 * a pending copy of the model. Once the editors have ended, a sync applies the packets and the
 * pending copy becomes the committed one, which the next frame is checked against. Halfway and at
 * the end the squares are removed, and live objects, threads, open files and memory are compared.
 */
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/toolkit/changes/ItemChangePacket.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/Cameras.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/ProcessResources.h>
#include <support/RunOnThreads.h>
#include <support/StyleRun.h>
#include <support/TextNodeTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;
using testing::HasSubstr;

enum class EWorld { Plain, Consolidated, Instancing };

// googletest prints the parameter with this, and the suite takes the text as the suffix of the
// test name. The names must follow the order of the enum.
void PrintTo(EWorld world, std::ostream* out) {
    constexpr const char* kNames[] = {"Plain", "Consolidated", "Instancing"};
    *out << kNames[int(world)];
}

/// QEL_SOAK_FRAMES sets how long a soak runs.
int FrameCount() {
    const char* frames = std::getenv("QEL_SOAK_FRAMES");
    return frames ? std::atoi(frames) : 60;
}

constexpr int kColumns = 6;
constexpr int kRows = 4;
constexpr int kSlots = kColumns * kRows;
constexpr int kEditors = 4;
/// The picture above this row holds only the styled line and the text, which no edit touches.
constexpr int kFixedRows = 38;

/// What a slot of the scene should hold: a square of one of three colours, somewhere within its cell.
struct Slot {
    AutoPtr<GeometryNode> node;
    int color = 0;
    // Each axis is a whole number from -2 to 2, so a square of half width 4 stays within 6 of the
    // middle of its cell, and cells 16 apart keep a gap of at least 4.
    vec2f offset;
    bool hidden = false;

    bool IsSeen() const { return node && !hidden; }
    // Slot 8 is in column 2 and row 1, so its cell is centred at (2 * 16 - 40, 1 * 16 - 32) = (-8,
    // -16) before the offset is added.
    vec2f Center(int index) const {
        return vec2f(float(index % kColumns * 16 - 40), float(index / kColumns * 16 - 32)) + offset;
    }
};

class Soak : public TextNodeTest, public testing::WithParamInterface<EWorld> {
protected:
    Soak() {
        for (const vec4f& color : {kRed, kGreen, kBlue})
            mEffects.push_back(Solid(color));
        // Needs mEffects filled, since the line takes the first effect. The sync after it comes
        // before the first frame, whose picture becomes the reference for the fixed rows.
        AddStyledLineAndText();
        mManager.SyncChanges();
    }

    static AutoPtr<IWorld> NewWorld() {
        switch (GetParam()) {
        case EWorld::Plain: {
            const auto world = Make<BSPWorld>();
            world->SupportsNotification(true);
            return world;
        }
        case EWorld::Consolidated: return Make<LODConsolidatedWorld>();
        case EWorld::Instancing:
            return Make<Occurrences::OccurrenceFilterWorld>(Occurrences::ListOfOccurrenceWorld{
                Make<Instancing::LODInstancingWorld>(), Make<LODConsolidatedWorld>()});
        }
        return nullptr;
    }

    /// A dashed line with symbols along it, whose texts are drawn too, and a text node.
    void AddStyledLineAndText() {
        const auto graph = SymbolsAlongLines(0xFF00FF00);
        const auto line = Testing::NodeOf(MeshOf(EPrimitiveType::LineStrip, {{-60, 34, 0}, {60, 34, 0}}), mEffects[0]);
        line->AttachedStyleGraph(graph.Get());
        mManager.AddNode(line);

        const auto text = NodeOf(L"Soak 0.5");
        text->WorldMatrix(MovedBy({-40, 48, 0}).Get());
        mManager.AddNode(text);
    }

    /// Queues edits of the slots that belong to one thread, and notes them in `mPending`.
    void EditAtRandom(int thread, std::mt19937& random) {
        const auto below = [&random](int end) { return int(random() % unsigned(end)); };
        for (int edit = 0; edit < 6; ++edit) {
            // Stays within the thread's own slots, so the threads write to different elements of
            // mPending and need no lock for it: a draw of 3 by thread 2 gives slot 3 * 4 + 2 = 14.
            const int index = below(kSlots / kEditors) * kEditors + thread;
            Slot& slot = mPending[index];
            if (!slot.node) {
                // Assigning the whole slot also resets a hidden flag that ClearSlots left behind.
                slot = {.color = below(3), .offset = {float(below(5) - 2), float(below(5) - 2)}};
                slot.node = Testing::NodeOf(mSquare, mEffects[slot.color], Placement(slot, index));
                slot.node->SetFlags(NodeFlags::InstancingCandidate, GetParam() == EWorld::Instancing && index % 2);
                mManager.AddNode(slot.node);
                continue;
            }
            // Of six draws, one removes, two move, one recolours and two toggle visibility. A slot
            // can come up several times in a frame, so a node may be added, changed and removed
            // before the next sync, and its packets must take effect in the order queued.
            switch (below(6)) {
            case 0:
                mManager.RemoveNode(slot.node);
                slot = {};
                break;
            case 1:
            case 2: {
                slot.offset = {float(below(5) - 2), float(below(5) - 2)};
                // The checks that run meanwhile compare with the committed model, so the node must
                // keep its old place until the sync.
                mManager.ChangeNode(MovePacket(*slot.node, Placement(slot, index)));
                break;
            }
            case 3: {
                slot.color = below(3);
                const auto packet = StaticCast<ItemChangePacket>(PacketOf(*slot.node, ChangeFlags::Effect));
                packet->NewEffect(mEffects[slot.color].Get());
                mManager.ChangeNode(packet);
                break;
            }
            default:
                slot.hidden = !slot.hidden;
                mManager.ChangeNode(PacketOf(*slot.node, slot.hidden ? ChangeFlags::Hide : ChangeFlags::Show));
            }
        }
    }

    static mat4f Placement(const Slot& slot, int index) {
        const vec2f center = slot.Center(index);
        return mat4f::Translation({center.x, center.y, 0});
    }

    vec4f ColorIn(const PixelImage& picture, const vec2f& point) const {
        const vec3f pixel = PixelOf(Camera(), {point.x, point.y, 0}, {kSide, kSide});
        const std::byte* bgra = picture.Row(int(pixel.y)) + 4 * int(pixel.x);
        return vec4f(float(bgra[2]), float(bgra[1]), float(bgra[0]), float(bgra[3])) / 255.0f;
    }

    /// The picture, a pick in some slots and, now and then, a save that is loaded back: each as the model says.
    void CheckFrame(int frame, std::mt19937& random) {
        const PixelImage picture = Draw(World());
        for (int index = 0; index < kSlots; ++index) {
            const Slot& slot = mCommitted[index];
            const vec4f expected = slot.IsSeen() ? kColors[slot.color] : kBlack;
            ASSERT_THAT(ColorIn(picture, slot.Center(index)), IsColor(expected)) << "frame " << frame << ", " << index;
        }
        const std::size_t fixedBytes = picture.RowPitch() * kFixedRows;
        if (mFixed.empty()) mFixed.assign(picture.bytes.begin(), picture.bytes.begin() + fixedBytes);
        ASSERT_EQ(std::memcmp(mFixed.data(), picture.bytes.data(), fixedBytes), 0) << "frame " << frame;

        for (int pick = 0; pick < 3; ++pick) {
            const int index = int(random() % kSlots);
            const Slot& slot = mCommitted[index];
            const vec2f center = slot.Center(index);
            // A hidden node is not drawn, but can be picked.
            const std::vector<ARenderNode*> expected =
                slot.node ? std::vector<ARenderNode*>{slot.node.Get()} : std::vector<ARenderNode*>{};
            ASSERT_EQ(PickedNodes(World(), *RegionAt({center.x, center.y, 0})), expected)
                << "frame " << frame << ", " << index;
        }
        // With the default 60 frames, the frames 0, 10, 20, 30, 40 and 50 save, and of these 0 and
        // 50 load as well.
        if (frame % 10 == 0) CheckSave(frame);
    }

    /// Where the saved squares lie, by the corners of their boxes.
    void CheckSave(int frame) {
        PersistentObjectManager saver(&Device(), &World());
        const bool saved = saver.SaveWorld(mFolder.Path("soak.zip").c_str(), false, L"Soak");
        ASSERT_TRUE(saved) << "frame " << frame;
        if (frame % 50 != 0) return;

        PersistentObjectManager loader(&Device());
        ASSERT_TRUE(loader.LoadWorld(mFolder.Path("soak.zip").c_str(), false, L"Soak")) << "frame " << frame;
        // A multiset, so that a square loaded twice shows up as a difference. Hidden squares count
        // too. Slot 0 with the offset (1, -2) has its centre at (-39, -34) and is expected as
        // (-43, -38).
        std::multiset<std::pair<float, float>> expected;
        for (const Slot& slot : mCommitted)
            if (slot.node) expected.emplace(slot.node->WorldBox().mMin.x, slot.node->WorldBox().mMin.y);
        ASSERT_EQ(SquaresIn(*loader.World()), expected) << "frame " << frame;
    }

    /// The boxes of the loaded squares, which are the only geometry nodes of their size.
    std::multiset<std::pair<float, float>> SquaresIn(IWorld& world) {
        std::multiset<std::pair<float, float>> squares;
        const auto gather = [&squares](const auto& self, const IteratorPtr& iterator) -> void {
            iterator->MoveFirst({});
            while (ISpatialNode* spatial = iterator->MoveNext()) {
                if (spatial->IsCell()) {
                    self(self, spatial->GetIterator());
                    continue;
                }
                const SBox3 box = spatial->RenderNode()->WorldBox();
                // The corners are small whole numbers, which a float holds exactly, so the width
                // and the corners can be compared without a tolerance.
                if (box.mMax.x - box.mMin.x == 8) squares.emplace(box.mMin.x, box.mMin.y);
            }
        };
        gather(gather, world.GetIterator(ESceneFilter::Raw));
        return squares;
    }

    /// Removes every square, and draws, picks and saves the scene without them.
    void ClearSlots(int frame, std::mt19937& random) {
        // The exchange empties the pending slot, and the copy below drops the committed reference
        // too, so the model holds no square when live objects are counted.
        for (Slot& slot : mPending)
            if (slot.node) mManager.RemoveNode(std::exchange(slot.node, nullptr));
        mManager.SyncChanges();
        mCommitted = mPending;
        // Rounds down to a multiple of 50, so that the check saves and loads as well: 30 becomes 0
        // and 60 becomes 50. Both clearings thus do the same kind of work before the counts are
        // taken.
        CheckFrame(frame / 50 * 50, random);
    }

    static std::array<int, 3> LiveCounts() {
        return {ARefCounted::CurObjectCount(), ATarget::CurObjectCount(), ARenderNode::CurObjectCount()};
    }

    void Report(int frame) const {
        const ProcessResources now = ProcessResources::Now();
        const std::array<int, 3> live = LiveCounts();
        std::printf("soak %d: %.1f MB resident, %d objects, %d targets, %d nodes, %d threads, %d files\n", frame,
                    now.residentBytes / 1e6, live[0], live[1], live[2], now.threads, now.openFiles);
    }

    IWorld& World() const { return *mManager.World(); }

    // In the order of the effects made in the constructor, as the colour of a slot indexes both.
    static constexpr vec4f kColors[] = {kRed, kGreen, kBlue};

    TemporaryFolder mFolder;
    std::vector<AutoPtr<EffectInstance>> mEffects;
    const AutoPtr<SimpleMesh> mSquare = QuadMesh({-4, -4}, {4, 4});
    StandardObjectManager mManager{NewWorld()};
    std::array<Slot, kSlots> mPending;
    // Replaced by the main thread after a sync. Its references keep a node alive that an editor
    // has just dropped from mPending, so the pick and save checks can still use it.
    std::array<Slot, kSlots> mCommitted;
    std::vector<std::byte> mFixed;
};

TEST_P(Soak, EditsFromThreadsDuringFramesPicksAndSavesKeepTheSceneAsModelled) {
    const int frames = FrameCount();
    std::mt19937 random(2024);
    std::array<int, 3> halfway{};
    ProcessResources halfwayResources;
    for (int frame = 0; frame < frames; ++frame) {
        {
            // The editors queue their packets while this thread draws, picks and saves.
            const std::jthread editors([&] {
                RunOnThreads(kEditors, [&](int thread) {
                    // Each thread has its own generator, as std::mt19937 must not be shared
                    // without a lock. The seeds differ between frames too: frame 2 uses 8 to 11,
                    // frame 3 uses 12 to 15.
                    std::mt19937 own(unsigned(frame * kEditors + thread));
                    EditAtRandom(thread, own);
                });
            });
            CheckFrame(frame, random);
        }
        // A failed ASSERT in CheckFrame returns from that method alone, so the test has to stop
        // itself here. The editors have ended by now, as the jthread joins at the end of its
        // block.
        if (HasFatalFailure()) return;
        // Sync and copy must both come after that join and before the next editors start, or the
        // world and the committed model could differ by some edits.
        mManager.SyncChanges();
        mCommitted = mPending;
        if (frame % 1000 == 0) Report(frame);

        if (frame == frames / 2) {
            ClearSlots(frame, random);
            halfway = LiveCounts();
            halfwayResources = ProcessResources::Now();
        }
    }
    ClearSlots(frames, random);
    Report(frames);

    // The same empty scene after as many frames again holds as much as it did halfway. The merging worlds keep some
    // bins and merged nodes, as many as what they held last asks for.
    const std::array<int, 3> now = LiveCounts();
    if (GetParam() == EWorld::Plain) {
        EXPECT_EQ(now, halfway) << "objects, targets, nodes";
    } else {
        EXPECT_LE(now[0], halfway[0] + 100);
        EXPECT_EQ(now[1], halfway[1]);
        EXPECT_LE(now[2], halfway[2] + kSlots);
    }
    const ProcessResources after = ProcessResources::Now();
    EXPECT_EQ(after.threads, halfwayResources.threads);
    EXPECT_EQ(after.openFiles, halfwayResources.openFiles);
    if (kResidentSizeTellsLeaks) {
        EXPECT_LT(after.residentBytes - halfwayResources.residentBytes, 16e6);
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, Soak, testing::Values(EWorld::Plain, EWorld::Consolidated, EWorld::Instancing),
                         testing::PrintToStringParamName());

} // namespace
} // namespace QEL::Testing
