/*
 * Exercises the global life cycle of the library: counted initialisation and shutdown, shared
 * caches, the style engine and the list of devices. Each test relies on the global state being
 * back at its start, which is why the tests clean up what they register.
 */
#include <qel/platform/devices/system/ACacheManager.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <support/DeviceTest.h>
#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

namespace QEL::Devices {
namespace {

struct Engine : Prototype<Engine, ARefCounted, "StylizationEngine"> {};
struct CountedCache : NetObjectCountImpl<CountedCache> {};

// Shutdown callbacks are plain functions without an argument, so each Id makes its own function
// and the calls are noted in a global.
std::vector<int> gCalls;
template <int Id>
void NoteCall() {
    gCalls.push_back(Id);
}

TEST(Sys, OnlyTheLastShutdownTearsDownAndTheLibraryRestarts) {
    for (int round = 0; round < 2; ++round) {
        gCalls.clear();
        EXPECT_FALSE(Sys::Reset());
        // Two initialisations need two shutdowns; the first one below must leave callbacks, cache
        // and file alone.
        ASSERT_TRUE(Sys::Initialize() && Sys::Initialize());
        EXPECT_TRUE(Sys::Reset());

        for (const auto callback : {NoteCall<1>, NoteCall<2>, NoteCall<1>})
            Sys::AddShutdownCallback(callback);
        // Four threads ask at once, and the count below shows that a single cache was made.
        Testing::RunOnThreads(4, [](int) { Sys::Caches().Get<CountedCache>(); });
        const KString temporary = Sys::FileHandler().TemporaryPath();
        ASSERT_TRUE(FileHandler::Write(temporary, "x"));

        Sys::Shutdown();
        EXPECT_THAT(gCalls, testing::IsEmpty());
        EXPECT_EQ(CountedCache::CurObjectCount(), 1);
        EXPECT_TRUE(FileHandler::Exists(temporary));

        Sys::Shutdown();
        // Callback 1 was added twice but runs once, and after 2.
        EXPECT_THAT(gCalls, testing::ElementsAre(2, 1));
        EXPECT_EQ(CountedCache::CurObjectCount(), 0);
        EXPECT_FALSE(FileHandler::Exists(temporary));
    }
}

TEST(Sys, StyleEngineOutlivesItsRegistrationUntilCleared) {
    EXPECT_EQ(Sys::StyleEngine(), nullptr);
    ObjModel::Factory().AddObject(Make<Engine>());
    Testing::RunOnThreads(4, [](int) { EXPECT_NE(InterfaceCast<Engine>(Sys::StyleEngine()), nullptr); });

    // Sys holds a reference of its own since the first request, so the engine lives on until it is
    // cleared.
    ObjModel::Factory().RemoveObject(Engine::InterfaceID());
    EXPECT_EQ(Engine::CurObjectCount(), 1);
    Sys::ClearStyleEngine();
    EXPECT_EQ(Engine::CurObjectCount(), 0);
    EXPECT_EQ(Sys::StyleEngine(), nullptr);
}

TEST(Sys, ListsLiveDevicesAndResetsThem) {
    {
        Testing::TestDevice first;
        Testing::TestDevice second;
        const auto clone = first.Device().AcquireClone();
        // The clone is alive but not listed.
        EXPECT_THAT(Sys::VirtualDevices(), testing::ElementsAre(&first.Device(), &second.Device()));

        int restored = 0;
        second.Device().AddDeviceRestoredCallback([](void* count, AVirtualDevice*) { ++*static_cast<int*>(count); },
                                                  &restored);
        EXPECT_TRUE(Sys::Reset());
        EXPECT_EQ(restored, 1);
    }
    EXPECT_EQ(Sys::DefaultDevice(), nullptr);
}

TEST(Statistics, TimesByAReplacedClock) {
    Statistics statistics;
    statistics.ReplaceClock([] {
        static Statistics::Ticks sNow = 0;
        // Every reading moves the clock on by 2,500,000 ticks. Start and end are one reading
        // apart, which is 2.5 ms at a million ticks per millisecond.
        return sNow += 2'500'000;
    });
    const auto start = statistics.StartTime();
    EXPECT_EQ(Statistics::TicksToMSec(statistics.EndTime() - start), 2.5);
}

} // namespace
} // namespace QEL::Devices
