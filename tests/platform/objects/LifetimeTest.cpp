/*
 * Checks who keeps an object alive and when it dies, through counted pointers, clones,
 * attachments, iterator states and scope guards. The classes at the top give a tree to cast and
 * clone through, and a destructor that runs a callback, so that a test can act from within an
 * object's death. LiveObjects is made ahead of the objects it watches; its Added() is net of those
 * destroyed since, so a leak or an early death shows as a wrong number.
 */
#include <qel/platform/objects/lifetime/AAttachable.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/worlds/ASynchronizedWorldIterator.h>

#include <support/LiveObjects.h>
#include <support/RunOnThreads.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <ranges>
#include <vector>

namespace QEL::Testing {
namespace {

struct IMixin {
    virtual ~IMixin() = default;
};

struct AShape : Identified<AShape, ARefCounted, "AShape">, AAttachable {
    explicit AShape(int size) : size(size) {}

    int size;
    AutoPtr<AShape> next;
};

/// The mix-in comes first, so that casts must move the pointer.
template <class T>
struct Square : IMixin, Prototype<Square<T>, AShape, ByPrecision<T>("Square<float>", "Square<double>")> {
    explicit Square(int size = 0) : Square::Prototype(size) {}
};

// Has an id but adds no Prototype of its own, so Clone() answers null instead of a Square<float>
// posing as a copy.
struct UniqueSquare : Identified<UniqueSquare, Square<float>, "UniqueSquare"> {};
// Carries only the id of Square<float>, so a cast to this class has nothing to tell it by and must
// fail.
struct NamelessSquare : Square<float> {};

// Runs lastWords in the destructor's body, while that member and the whole of Base still exist, so
// the callback may use the object's count.
template <class Base>
struct Mortal : Base {
    explicit Mortal(std::function<void()> lastWords) : lastWords(std::move(lastWords)) {}
    ~Mortal() override { lastWords(); }

    std::function<void()> lastWords;
};

TEST(Prototype, CastsFollowTheClassTree) {
    const auto square = Make<Square<float>>();
    const ARefCounted* object = square.Get();

    EXPECT_EQ(object->ClassName(), "Square<float>"_id);
    EXPECT_EQ(InterfaceCast<Square<float>>(object), square.Get());
    EXPECT_EQ(InterfaceCast<AShape>(object), square.Get());
    EXPECT_EQ(InterfaceCast<IMixin>(object), square.Get());
    EXPECT_EQ(InterfaceCast<Square<double>>(object), nullptr);
    EXPECT_EQ(InterfaceCast<NamelessSquare>(object), nullptr) << "it only inherits the id";
    EXPECT_EQ(InterfaceCast<AShape>(AutoPtr<ARefCounted>()), nullptr);
}

TEST(Prototype, ClonesTheMostDerivedClassOrNothing) {
    const LiveObjects<AShape> shapes;
    const LiveObjects<Square<double>> squares;
    const AutoPtr<AShape> original = Make<Square<double>>(7);
    const auto secondOwner = original;
    original->SetVoidAttachment("a"_id, nullptr);

    const AutoPtr<AShape> copy = original->Clone();
    EXPECT_EQ(copy->ClassName(), "Square<double>"_id);
    EXPECT_EQ(copy->size, 7);
    EXPECT_EQ(copy->RefCount(), 1);
    EXPECT_FALSE(copy->HasAttachments());

    const auto unique = Make<UniqueSquare>();
    EXPECT_EQ(unique->Clone(), nullptr);
    // The three are original, copy and unique; the refused clone leaves nothing behind.
    EXPECT_EQ(shapes.Added(), 3);
    EXPECT_EQ(squares.Added(), 2);
}

TEST(AutoPtr, SurvivesAssignmentFromWhatItOwns) {
    const LiveObjects live;
    AutoPtr<AShape> head = Make<Square<float>>(1);
    head->next = Make<Square<float>>(2);
    head->next->next = Make<Square<float>>(3);

    head = head.Get();
    // The source pointer lies inside the shape that this assignment destroys, so its value must be
    // secured before the old shape is released. Shape 1 goes here and shape 2 on the next line,
    // leaving shape 3.
    head = head->next;
    head = std::move(head->next);
    EXPECT_EQ(head->size, 3);
    EXPECT_EQ(live.Added(), 1);
}

TEST(AutoPtr, ADestructorMayHoldItsOwnObject) {
    int deaths = 0;
    ARefCounted* self = new Mortal<ARefCounted>([&] {
        // This raises the count again during destruction, and letting go at the end of the
        // callback must not begin a second destruction.
        const AutoPtr<ARefCounted> held = self;
        ++deaths;
    });
    AutoPtr(self).Reset();
    EXPECT_EQ(deaths, 1);
}

TEST(AutoPtr, AReferenceIsTakenOnlyFromAHeldObjectThatIsNotDying) {
    bool revivedWhileDying = true;
    ARefCounted* self = new Mortal<ARefCounted>([&] { revivedWhileDying = self->TryAddRef(); });
    EXPECT_FALSE(self->TryAddRef()) << "unheld";

    AutoPtr<ARefCounted> held = self;
    // Asserted because the ReleaseRef() below gives back this very reference; without it, that
    // call would drop the one that held owns.
    ASSERT_TRUE(self->TryAddRef());
    EXPECT_EQ(self->RefCount(), 2);
    self->ReleaseRef();
    held.Reset();
    EXPECT_FALSE(revivedWhileDying);
}

// Each link's last release lies within its holder's destruction, a million deep: more than a thread's stack holds if
// each took a frame of its own. Every link still goes once, before what it holds, and all are gone on return.
TEST(AutoPtr, AChainOfOwnersDeeperThanTheStackIsLetGoHolderFirst) {
    struct Link : ARefCounted {
        Link(std::vector<int>& order, int index) : order(order), index(index) {}
        // The body runs before the member next is destroyed, so a holder records its index ahead
        // of the link it holds.
        ~Link() override { order.push_back(index); }

        std::vector<int>& order;
        int index;
        AutoPtr<Link> next;
    };
    constexpr int kLinks = 1'000'000;
    const LiveObjects live;
    std::vector<int> order;
    order.reserve(kLinks);
    auto head = Make<Link>(order, kLinks - 1);
    // Built from the tail: each new link takes over the chain so far, so the head ends as index 0
    // and the expected order counts upwards.
    for (int index = kLinks - 2; index >= 0; --index) {
        auto link = Make<Link>(order, index);
        link->next = std::move(head);
        head = std::move(link);
    }
    head.Reset();
    EXPECT_EQ(live.Added(), 0);
    ASSERT_EQ(order.size(), std::size_t{kLinks});
    EXPECT_TRUE(std::ranges::equal(order, std::views::iota(0, kLinks)));
}

TEST(AutoPtr, TheLastOfManyThreadsDestroysOnce) {
    const LiveObjects live;
    std::vector<AutoPtr<AShape>> shapes(2000);
    std::ranges::generate(shapes, [] { return Make<Square<float>>(); });
    // Eight copies of the list give each shape eight owners, one a thread; the exchange empties
    // shapes so that it is not a ninth.
    std::vector holders(8, std::exchange(shapes, {}));

    RunOnThreads(8, [&](int thread) {
        // The temporary pointer holds the original until the end of the statement, after shape has
        // taken the clone, so its release may be the last among the eight threads.
        for (auto& shape : holders[thread])
            shape = AutoPtr(shape)->Clone();
        holders[thread].clear();
    });
    EXPECT_EQ(live.Added(), 0);
}

TEST(NetObjectCount, CountsObjectsThatDieOnAnotherThread) {
    const LiveObjects all;
    const LiveObjects<AShape> shapes;
    const LiveObjects<Square<double>> squares;
    // More threads than the count has shards, each making what its neighbour destroys.
    constexpr int kThreads = 40;
    std::vector<std::vector<AutoPtr<AShape>>> made(kThreads);
    std::latch allMade(kThreads);
    // allMade lets thread 0 count only once all 40 * 500 = 20000 squares exist, and counted keeps
    // the others from destroying any before it has.
    std::latch counted(kThreads);
    RunOnThreads(kThreads, [&](int thread) {
        for (int i = 0; i < 500; ++i)
            made[thread].push_back(Make<Square<double>>(i));
        allMade.arrive_and_wait();
        if (thread == 0) {
            EXPECT_EQ(squares.Added(), kThreads * 500);
            EXPECT_EQ(shapes.Added(), kThreads * 500);
        }
        counted.arrive_and_wait();
        made[(thread + 1) % kThreads].clear();
    });
    EXPECT_EQ(squares.Added(), 0);
}

TEST(AAttachable, OwnsEachKindInItsOwnWay) {
    static_assert(sizeof(AAttachable) == sizeof(void*));
    const LiveObjects live;
    int deleted = 0;
    const auto shared = Make<Square<float>>();
    auto host = Make<Square<float>>();
    host->SetVoidAttachment("plain"_id, &deleted);
    host->SetRefCountedAttachment("counted"_id, shared);
    host->SetIDeleteAttachment("owned"_id, std::make_unique<Mortal<IDelete>>([&] { ++deleted; }));
    host->SetRefCountedAttachment("null"_id, nullptr);

    EXPECT_EQ(host->GetAttachment<Square<float>>("counted"_id), shared);
    EXPECT_EQ(host->GetAttachmentRefCountedData("plain"_id), nullptr);
    EXPECT_TRUE(host->HasAttachment("null"_id));

    const auto other = Make<Square<float>>();
    // Sharing takes the plain pointer and a further reference to the counted object, but leaves
    // out the one that host alone must delete.
    other->ShareAttachmentsOf(*host);
    EXPECT_EQ(other->GetAttachmentVoidData("plain"_id), &deleted);
    EXPECT_FALSE(other->HasAttachment("owned"_id));
    EXPECT_EQ(shared->RefCount(), 3);

    other->SetVoidAttachment("counted"_id, nullptr);
    EXPECT_TRUE(host->RemoveAttachment("counted"_id));
    EXPECT_FALSE(host->RemoveAttachment("counted"_id));
    EXPECT_EQ(shared->RefCount(), 1);

    host.Reset();
    EXPECT_EQ(deleted, 1);
}

TEST(AAttachable, ADyingAttachmentMayEditItsHost) {
    Square<float> host;
    host.SetVoidAttachment("other"_id, nullptr);
    host.SetIDeleteAttachment("owned"_id, std::make_unique<Mortal<IDelete>>([&] { host.RemoveAllAttachments(); }));
    // Replacing the entry destroys the old object, which clears the host in the midst of the call.
    // The new entry must be in place by then, since one stored afterwards would remain and fail
    // the check.
    host.SetVoidAttachment("owned"_id, nullptr);
    EXPECT_FALSE(host.HasAttachments());
}

TEST(SynchronizedIterator, WaitsForAndOutlivesTheStatesBelowIt) {
    struct Iterator : ASynchronizedWorldIterator, NetObjectCountImpl<Iterator> {
        void MoveFirst(const vec3f&) override {}
        ISpatialNode* MoveNext() override { return nullptr; }
    };
    const LiveObjects<Iterator> iterators;
    const IteratorPtr outer = MakeIterator<Iterator>();
    IteratorPtr inner = MakeIterator<Iterator>();
    EXPECT_FALSE(inner->IsNextDeferred());

    inner->SyncObject()->Enclosing(outer->SyncObject());
    AutoPtr<ITraversalSyncObject> state = inner->SyncObject();
    EXPECT_TRUE(inner->IsNextDeferred());

    // state still refers to the inner iterator's sync object and so keeps that iterator alive,
    // hence two; dropping state frees it and ends the wait of outer.
    inner.reset();
    EXPECT_EQ(iterators.Added(), 2);
    EXPECT_TRUE(outer->IsNextDeferred());

    state.Reset();
    EXPECT_EQ(iterators.Added(), 1);
    EXPECT_FALSE(outer->IsNextDeferred());
}

TEST(ScopeGuard, RestoresInReverseOrderUnlessDismissed) {
    int value = 1;
    {
        const ScopeGuard twice([&] { value *= 2; });
        ScopeGuard never([&] { value = 0; });
        never.Dismiss();
        // Leaving the block undoes this first, 5 back to 1, and then twice makes it 2; the other
        // way round, 5 would become 10 and end as 1.
        const ScopedValue changed(value, 5);
        EXPECT_EQ(value, 5);
    }
    EXPECT_EQ(value, 2);
}

} // namespace
} // namespace QEL::Testing
