#include <qel/platform/objects/system/ObjModel.h>

#include <qel/platform/objects/strings/KString.h>

#include <cstdio>
#include <mutex>

namespace QEL::Objects {
namespace {

constexpr int kMajorVersion = 3;
constexpr int kMinorVersion = 0;
constexpr std::pair kPatchAndBuild(0, 18);

// Recursive, since a handler may call code that reports.
constinit std::recursive_mutex gReportMutex;
constinit IReportHandler* gReportHandler = nullptr;

void Report(EReportKind kind, std::wstring_view message, std::wstring_view detail) {
    const std::lock_guard lock(gReportMutex);
    if (gReportHandler) {
        gReportHandler->Report(kind, message, detail);
        return;
    }
    std::fprintf(stderr, "QEL %s: %s%s%s\n", kind == EReportKind::Error ? "error" : "warning", ToUTF8(message).c_str(),
                 detail.empty() ? "" : " ", ToUTF8(detail).c_str());
}

} // namespace

bool ObjModel::mFrontIsCCW = false;

ClassFactory& ObjModel::Factory() {
    static auto* const sFactory = new ClassFactory;
    return *sFactory;
}

void ObjModel::Error(std::wstring_view message, std::wstring_view detail) {
    Report(EReportKind::Error, message, detail);
}

void ObjModel::Warning(std::wstring_view message, std::wstring_view detail) {
    Report(EReportKind::Warning, message, detail);
}

IReportHandler* ObjModel::SetReportHandler(IReportHandler* handler) {
    const std::lock_guard lock(gReportMutex);
    return std::exchange(gReportHandler, handler);
}

std::uint32_t ObjModel::NextUID() {
    static constinit std::atomic<std::uint32_t> sLast = 0;
    const std::uint32_t uid = ++sLast;
    return uid != 0 ? uid : ++sLast;
}

bool Toolkit::CheckCompatibleVersion(int major, int minor, int patch, int build) {
    return major == kMajorVersion && minor == kMinorVersion && std::pair(patch, build) <= kPatchAndBuild;
}

} // namespace QEL::Objects
