#pragma once

namespace QEL::Testing {

/// The test programs see only the project's test fonts (tests/support/fonts): their main points fontconfig at a
/// configuration of their own, and keeps the machine's in `kMachineFontConfiguration` (empty for none) for a process
/// that `WithMachineFonts` starts, which has `kMachineFontsWanted` set. `WithOnlyFaces` hands its process another
/// configuration there.
inline constexpr const char* kMachineFontConfiguration = "QEL_TEST_MACHINE_FONTCONFIG_FILE";
inline constexpr const char* kMachineFontsWanted = "QEL_TEST_MACHINE_FONTS";

} // namespace QEL::Testing
