#include <support/TestFonts.h>

#include <gmock/gmock.h>

#include <cstdlib>

namespace {

using namespace QEL::Testing;

/// Before anything asks fontconfig: the fonts that the program's tests see.
void ChooseFonts() {
    constexpr const char* kFontConfiguration = "FONTCONFIG_FILE";

    // A process started by another keeps what the first found.
    if (!std::getenv(kMachineFontConfiguration)) {
        const char* machine = std::getenv(kFontConfiguration);
        setenv(kMachineFontConfiguration, machine ? machine : "", 1);
    }

    const char* machine = std::getenv(kMachineFontConfiguration);
    if (!std::getenv(kMachineFontsWanted))
        setenv(kFontConfiguration, QEL_TEST_FONTCONFIG, 1);
    else if (*machine)
        setenv(kFontConfiguration, machine, 1);
    else
        unsetenv(kFontConfiguration);
}

} // namespace

int main(int argc, char** argv) {
    ChooseFonts();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
