#pragma once

// Small files written by the library's own writers: the seeds of the fuzz targets, and the packages whose entries
// they replace.

#include <string>
#include <string_view>

namespace QEL::Fuzzing {

inline constexpr const wchar_t* kScene = L"Scene";

/// Saves a small world of meshes, a sphere, a group of a BSP world and one of an ordered world, arcs whose angles are
/// not finite and an effect: a package, or an archive.
bool SaveSampleWorld(std::wstring_view path, bool archive);

/// Saves a library of a script, a Lua fragment with an effect and an image, and a graph of two steps. Their names are
/// not in the class factory, so that loading reads them.
bool SaveSampleLibrary(std::wstring_view path);

/// The packages that the seeds of the package targets were taken from, in fuzz/samples. The names inside a package are
/// the addresses of the objects saved, so a seed fits only the package that it comes from.
std::wstring SamplePath(std::string_view name);
inline constexpr std::string_view kSamplePackage = "world-package.zip";
inline constexpr std::string_view kSampleArchive = "world-archive.zip";
inline constexpr std::string_view kSampleLibrary = "fragment-library.zip";

/// Loads the sample package or archive with the entry replaced that the input names, as a host would.
void LoadEditedWorld(std::string_view input, bool archive);

} // namespace QEL::Fuzzing
