#include <support/DeviceTest.h>
#include <support/DrawnCells.h>
#include <support/SecondProcess.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace QEL::Devices {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

class DrawingUnderAMemoryLimit : public DeviceTest {
protected:
    DrawingUnderAMemoryLimit() : DeviceTest(16, 16) {}
};

TEST_F(DrawingUnderAMemoryLimit, WithoutMemoryForRunsSmallDrawsGoOneByOneAndThatIsReportedOnce) {
    // Alone, in a process whose data are limited, as a host limits its own, to too little for the buffers that runs are
    // drawn from. The program is compiled and the targets made before, by a draw too large to join a run.
    const std::optional<int> status = ExitStatusAlone(
        [&] {
            const auto program = CellProgram("#version 450 core\n", PerDrawDeclarations());
            UseTargets(64, 64, EFormat::R32Float);
            Device().SetProgram(program);
            ASSERT_TRUE(Device().Draw({.topology = ETopology::TriangleStrip, .count = 4, .instanceCount = 40}));
            Picture();

            std::size_t data = 0;
            std::ifstream process("/proc/self/status");
            for (std::string line; std::getline(process, line);)
                if (line.starts_with("VmData:")) data = std::stoull(line.substr(7)) * 1024;
            // The ring that runs are drawn from takes three buffers of 1 MB, each made only where 1 MB more is free
            // beside it, so some 4 MB at its last; the plain draws need 1 MB at most at once, for an index buffer made
            // the same way. Half of what the ring needs keeps either margin wide, whatever the C library holds free.
            constexpr std::size_t kHeadroom = std::size_t(2) << 20;
            const rlimit limit{data + kHeadroom, data + kHeadroom};
            ASSERT_EQ(setrlimit(RLIMIT_DATA, &limit), 0) << std::strerror(errno);
            // Waiting for the driver now and then keeps the recorder's batches, the driver's memory for the draws and
            // each batch's new try at the ring from adding up, which would make the outcome follow how the threads run.
            constexpr int kDrawsPerWait = 256;
            ExpectCells(*this, program, kDrawsPerWait);
            EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("small draws go to the driver one by one")));
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "hung";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

} // namespace
} // namespace QEL::Devices
