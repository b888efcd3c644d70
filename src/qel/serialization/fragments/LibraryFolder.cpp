#include <qel/serialization/fragments/LibraryFolder.h>

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/serialization/GeneralSerializer.h>

namespace QEL::Serialization {

namespace {

/// The name without ".", ".." and leading or repeated separators; empty when it climbs above its start. Writing this
/// form, and not the name, leaves nothing for the operating system to resolve differently.
KString Confined(std::wstring_view name) {
    if (name.find(L'\0') != name.npos) return {};

    std::vector<std::wstring_view> steps;
    for (const std::wstring_view step : Tokens(name, L"/\\")) {
        if (step == L"..") {
            if (steps.empty()) return {};
            steps.pop_back();
        } else if (step != L".") {
            steps.push_back(step);
        }
    }

    KString confined;
    for (const std::wstring_view step : steps)
        confined.append(confined.empty() ? L"" : L"/").append(step);
    return confined;
}

} // namespace

LibraryFolder::LibraryFolder(std::wstring_view name) : mPath(Sys::FileHandler().LibraryFolder()) {
    if (!mPath.empty()) mPath += name;
}

void LibraryFolder::Unpack(IResource& resource, std::wstring_view name, Record& record) const {
    if (mPath.empty() || !record.IsOk()) return;

    const KString confined = Confined(name);
    if (confined.empty()) return Sys::Warning(L"A file of the package would lie outside the library folder.", name);

    const KString path = mPath + confined;
    const bool isWritten = FileHandler::MakeFolder(SplitPath(path).folder) &&
                           GeneralSerializer::CreateBinaryFileFromResource(path, &resource) == EFileResult::Done;
    if (!isWritten) record.Fail("cannot unpack " + ToUTF8(path));
}

} // namespace QEL::Serialization
