/*
 * Chains the tables into one list headed by sFirst, which each lookup walks from end to end
 * without a lock.
 */
#include <qel/platform/devices/system/EmbeddedFiles.h>

#include <utility>

namespace QEL::Devices {

// A plain linked list needs no constructor, so tables may register in any order of static initialisation.
constinit EmbeddedFileTable* EmbeddedFileTable::sFirst = nullptr;

EmbeddedFileTable::EmbeddedFileTable(std::span<const EmbeddedFile> files)
    : mFiles(files), mNext(std::exchange(sFirst, this)) {}

// Walks the links rather than the tables, so the head needs no special case. The table must still
// be in the list.
EmbeddedFileTable::~EmbeddedFileTable() {
    EmbeddedFileTable** link = &sFirst;
    while (*link != this)
        link = &(*link)->mNext;
    *link = mNext;
}

std::vector<EmbeddedFile> ListEmbeddedFiles(std::string_view prefix) {
    std::vector<EmbeddedFile> found;
    for (const EmbeddedFileTable* table = EmbeddedFileTable::sFirst; table; table = table->mNext) {
        for (const EmbeddedFile& file : table->mFiles) {
            if (file.mPath.starts_with(prefix)) found.push_back(file);
        }
    }
    return found;
}

std::optional<std::string_view> FindEmbeddedFile(std::string_view path) {
    // The search also returns longer paths that merely start with this one, so the exact
    // comparison decides.
    for (const EmbeddedFile& file : ListEmbeddedFiles(path)) {
        if (file.mPath == path) return file.mContents;
    }
    return std::nullopt;
}

} // namespace QEL::Devices
