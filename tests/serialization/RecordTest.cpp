/*
 * Writes small object graphs and plain values through a Record, reads them back along each road
 * that a suite is instantiated for, and checks what survives. Chains of beads supply links,
 * nesting and sharing, and BeadSerializer describes them. The Records fixture registers that
 * serializer, and its RoundTrip keeps what one step stored for the next, so a Read or Load here
 * follows a Write or Save. A second suite, bound to the package road, edits the stored text
 * between the two. The last two tests call GeneralSerializer directly, without the fixture.
 */
#include <qel/serialization/GeneralSerializer.h>

#include <support/LiveObjects.h>
#include <support/RoundTrip.h>
#include <support/StartedToolkit.h>

#include <gmock/gmock.h>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;

namespace {

struct Bead : Identified<Bead, ARefCounted, "Bead"> {
    int mNumber = 0;
    AutoPtr<Bead> mNext;
};

class BeadSerializer : public SerializerOf<BeadSerializer, Bead> {
public:
    void Fields(Bead& bead, Record& record) {
        record.Value("Number", bead.mNumber);
        // One call serves saving and loading. A null answer leaves the present successor in place
        // instead of clearing it.
        if (const auto next = record.Link("Next", bead.mNext.Get())) bead.mNext = next;
    }
};

/// Follows the link before the object exists.
class EagerBeadSerializer : public BeadSerializer {
public:
    AutoPtr<ARefCounted> CloneObject() const override { return Make<EagerBeadSerializer>(); }
    // Getting the instance already needs the object behind "Next", so a bead that links to itself
    // is asked for before it exists.
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override { return record.Link<Bead>("Next", nullptr); }
};

// Builds from the tail forward, numbering downwards: Chain(3) makes bead 3, then 2 in front of it,
// then 1, and returns bead 1. A length of zero gives null.
AutoPtr<Bead> Chain(int length) {
    AutoPtr<Bead> first;
    while (length > 0) {
        const auto bead = Make<Bead>();
        bead->mNumber = length--;
        // The exchange makes this bead the new first and yields the former one, which becomes its
        // successor; in the first round that is null.
        bead->mNext = std::exchange(first, bead);
    }
    return first;
}

class Records : public testing::TestWithParam<Road> {
protected:
    // Runs after the members below are constructed, so the toolkit is started by the time the
    // serializer is registered.
    Records() { SerializerFactory::Instance().Add<BeadSerializer>(); }

    // Declared first and so destroyed last, after both the trip and the toolkit are gone.
    const LiveObjects<Bead> mLive;
    const StartedToolkit mToolkit;
    RoundTrip mTrip{GetParam()};
};

} // namespace

TEST_P(Records, AnObjectNestedInAnotherIsSharedWhicheverLinkIsReadFirst) {
    const auto chain = Chain(3);
    ASSERT_TRUE(mTrip.Write([&](Record& record) {
        record.Link("Head", chain.Get());
        record.Link<Bead>("None", nullptr);
        // This is bead 3, already nested two links deep inside "Head".
        record.Link("Tail", chain->mNext->mNext.Get());
    }));

    AutoPtr<Bead> head, tail;
    ASSERT_TRUE(mTrip.Read([&](Record& record) {
        // Where fields are found by name, the tail is read ahead of the head that contains it. A
        // positional record has to be read in the order of writing, so this step is left out
        // there.
        if (!record.IsPositional()) record.Link<Bead>("Tail", nullptr);
        head = record.Link<Bead>("Head", nullptr);
        EXPECT_FALSE(record.Link<Bead>("None", nullptr));
        tail = record.Link<Bead>("Tail", nullptr);
    }));
    EXPECT_EQ(tail->mNumber, 3);
    // Compares pointers: the nested bead and the separately linked one must be one object, not two
    // equal copies.
    EXPECT_EQ(head->mNext->mNext, tail);
}

TEST_P(Records, TemporariesAreNotTakenForOneAnother) {
    ASSERT_TRUE(mTrip.Write([](Record& record) {
        for (int i = 0; i < 4; ++i) {
            // The local reference ends with each round, so a later bead could get the address of
            // an earlier one if nothing else kept that alive. Telling objects apart by address
            // alone would then store one bead for several.
            const auto bead = Make<Bead>();
            bead->mNumber = i;
            record.Link(IndexedName("B", i), bead.Get());
        }
    }));
    EXPECT_TRUE(mTrip.Read([](Record& record) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(record.Link<Bead>(IndexedName("B", i), nullptr)->mNumber, i);
    }));
}

TEST_P(Records, WhatIsTooDeepToLoadIsNotSaved) {
    // A chain of 500 is the deepest that passes; one bead more is refused when saving, not
    // discovered when loading.
    EXPECT_TRUE(mTrip.Of(*Chain(500)));
    EXPECT_FALSE(mTrip.Save(*Chain(501)));
}

TEST_P(Records, TextsAndListsComeBack) {
    for (const KString& text : {KString(), KString(L"a\U0001F600\u00e9"), KString(kMaxArchiveText, L'x')}) {
        // 1e-310 lies below the smallest normal double, so flushing it to zero on the way would
        // show.
        std::vector<double> numbers{0.1, 1e-310};
        ASSERT_TRUE(mTrip.Write([&](Record& record) {
            record.Field("Text", text);
            record.Table("Table").List("List", numbers);
        }));
        EXPECT_TRUE(mTrip.Read([&](Record& record) {
            std::vector<double> loaded;
            // The default differs from all three texts, so a field that was not found cannot pass
            // for the empty one.
            EXPECT_TRUE(record.Field<KString>("Text", L"old") == text);
            record.Table("Table").List("List", loaded);
            EXPECT_EQ(loaded, numbers);
        }));
    }
    // One character over the archive limit: the write must succeed on the package road and fail on
    // the other.
    EXPECT_EQ(mTrip.Write([](Record& record) { record.Field("Text", KString(kMaxArchiveText + 1, L'x')); }),
              GetParam() == Road::Package);
}

TEST_P(Records, ReadingMoreThanIsStoredFails) {
    ASSERT_TRUE(mTrip.Write([](Record& record) { record.Field("Value", -5); }));
    EXPECT_FALSE(mTrip.Read([](Record& record) { record.Field("Value", mat4f()); }));
    // The stored -5 is no usable count. The caller gets 0, and the read as a whole still fails, so
    // it cannot be mistaken for an empty list.
    EXPECT_FALSE(mTrip.Read([](Record& record) { EXPECT_EQ(record.Count("Value", 0), 0); }));
}

INSTANTIATE_TEST_SUITE_P(Roads, Records, BothRoads(), testing::PrintToStringParamName());

using PackageRecords = Records;

// The alias gives the fixture a second suite name, which lets these tests be instantiated for the
// package road alone.
TEST_P(PackageRecords, OlderFormsAreReadAndAnotherWidthIsRefused) {
    ASSERT_TRUE(mTrip.Write([](Record& record) {
        record.Field("Box", std::array{1.f, 2.f, 3.f, 4.f, 5.f, 6.f});
        record.Link("Bead", Chain(1).Get());
    }));
    mTrip.Tamper("MISC", "\"interface_id\"", "\"InterfaceID\"");
    mTrip.Tamper("MISC", "\"interface_id\"", "\"InterfaceID\"");

    EXPECT_TRUE(mTrip.Read([](Record& record) {
        // Six plain floats are accepted as a box: the first three become its minimum, the last
        // three its maximum.
        EXPECT_EQ(record.Field("Box", SBox3()), SBox3({1, 2, 3}, {4, 5, 6}));
        EXPECT_TRUE(record.Link<Bead>("Bead", nullptr));
        EXPECT_FALSE(record.Field("Absent", 0));
    }));
    EXPECT_FALSE(mTrip.Read([](Record& record) { record.Field("Box", 0.0); }));
}

TEST_P(PackageRecords, ALinkThatLeadsNowhereOrBackIntoAnUnmadeObjectFails) {
    const auto ring = Chain(1);
    ring->mNext = ring;
    ASSERT_TRUE(mTrip.Save(*ring));
    // Breaks the cycle once the ring is stored; a bead that holds a reference to itself would
    // never be freed.
    ring->mNext = nullptr;
    SerializerFactory::Instance().Add<EagerBeadSerializer>();
    EXPECT_FALSE(mTrip.Load<Bead>());

    // Brings the ordinary serializer back, so that the failure below is due to the link and not to
    // the eager one.
    SerializerFactory::Instance().Add<BeadSerializer>();
    ASSERT_TRUE(mTrip.Save(*Chain(2)));
    // Alters the first character of a node's name, so the link to that node no longer finds it.
    mTrip.Tamper("MISC", "<Node name=\"0x", "<Node name=\"1x");
    EXPECT_FALSE(mTrip.Load<Bead>());
}

INSTANTIATE_TEST_SUITE_P(Roads, PackageRecords, testing::Values(Road::Package), testing::PrintToStringParamName());

TEST(GeneralSerializer, FilesPassThroughResourcesAndFailuresAreAnswered) {
    const TemporaryFolder folder;
    // One byte more than 4096, and each of them outside ASCII, so a lost last block or a text
    // conversion would show.
    const std::string bytes(4097, '\x80');
    IAsset asset;
    EXPECT_EQ(GeneralSerializer::CreateResourceFromBinaryFile(&asset, "id", "part", folder.Write("in", bytes)),
              EFileResult::Done);
    EXPECT_EQ(GeneralSerializer::CreateResourceFromBinaryFile(&asset, "missing", "part", folder.Path("none")),
              EFileResult::FileFailed);
    ASSERT_TRUE(asset.FindResource("missing")) << "a missing file leaves an empty resource";
    EXPECT_EQ(*asset.FindResource("missing")->Bytes(), "");

    IResource* resource = asset.FindResource("id").get();
    EXPECT_EQ(GeneralSerializer::CreateBinaryFileFromResource(folder.Path("out"), resource), EFileResult::Done);
    EXPECT_EQ(folder.Read("out"), bytes);
    // On Linux this device can be opened but refuses written data as if the disk were full, so the
    // failure comes from writing, not from opening.
    EXPECT_EQ(GeneralSerializer::CreateBinaryFileFromResource(L"/dev/full", resource), EFileResult::FileFailed);

    KString name = L"c:\\a/b[1]&?.png";
    GeneralSerializer::UniformName(name, L'_');
    // The dot before the extension is replaced as well: "]&?." turns into four underscores.
    EXPECT_EQ(name, L"c__a_b_1____png");
}

TEST(GeneralSerializer, DumpsChildrenOneTabDeeper) {
    IDataStore store;
    IContainer* node = store.TopLevel().AddChild(EContainerKind::Node, "a");
    node->AddChild(EContainerKind::Link, "b");

    testing::internal::CaptureStdout();
    GeneralSerializer::DumpContainerInfo(node);
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_THAT(dump,
                testing::HasSubstr("Type: eNODE\n\tSub containers:\n\tContainer Info ------\n\tPath: store://a.b\n"));
    char address[64];
    // The address changes from run to run, so the expected text is built from the node at hand.
    std::snprintf(address, sizeof(address), "Address: 0x%p    ", static_cast<const void*>(node));
    EXPECT_THAT(dump, testing::HasSubstr(address));
}
