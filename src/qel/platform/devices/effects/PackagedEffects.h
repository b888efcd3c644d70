#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/strings/KString.h>

#include <cstdint>
#include <string_view>

namespace QEL::Devices::PackagedEffects {

// The folders into which loads unpack the files of packages, which a stranger may have written. An effect read from a
// file within one of them includes only files of that same folder, by names that neither start at the root nor climb
// out of it, and the built-in headers; nor does it name its images by names that start at the root or climb. So a
// package's effect cannot read, or quote in a compile error, a file of the host's. Packages share the folder, so an
// effect that a load unpacked includes only files that the same load unpacked: one package's effect cannot read a
// header that another brought. Effects that a host reads from anywhere else include as they always did. Thread-safe.

/// Marks a folder, which need not exist yet. The loads that unpack into the library folder mark theirs.
void AddFolder(std::wstring_view folder);

/// A number of its own for a load that unpacks a package, never given twice in a process.
std::uint64_t NewLoad();

/// Notes that the load unpacked the file at that path. Unless the file is `isUnchanged` (it held those bytes already),
/// the loads that unpacked it before lose it: their effects no longer include it.
void AddFile(std::wstring_view path, std::uint64_t load, bool isUnchanged);

/// Notes that the file at that path holds bytes that no load unpacked whole, as after a write that failed: no load's
/// effects include it.
void ForgetFile(std::wstring_view path);

/// The marked folder that holds the file at that absolute path, as the path reads or with its links followed; "" for a
/// file of the host's.
KString FolderOf(std::wstring_view path);

/// Whether a name, joined to a folder, stays within it: it has no root, no drive and no step "..".
bool StaysWithin(std::wstring_view name);

/// Whether a name, joined to the folder `from` of a file within the marked folder `package`, stays within `package`:
/// it has no root and no drive, and its steps ".." climb no higher than `package` as the path reads.
bool StaysWithin(std::wstring_view package, std::wstring_view from, std::wstring_view name);

/// Whether the file, with its links followed, lies within the folder and, where a load unpacked the file `effect` (the
/// effect that includes it, not a header between the two), that load unpacked it too.
bool Holds(std::wstring_view folder, std::wstring_view effect, std::wstring_view path);

} // namespace QEL::Devices::PackagedEffects
