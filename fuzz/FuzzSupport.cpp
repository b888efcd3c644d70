#include "FuzzSupport.h"

#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/platform/objects/strings/KString.h>
#include <qel/startup/GFXToolkit.h>

#include <sanitizer/lsan_interface.h>
#include <zip.h>

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace QEL::Fuzzing {
namespace {

class SilentReports : public IReportHandler {
public:
    void Report(EReportKind, std::wstring_view, std::wstring_view) override {}
};

constexpr std::string_view kScratchPrefix = "qel-fuzz-";

/// A run that ends by a finding or a timeout exits without its exit handlers, and leaves its scratch folder behind.
/// Those of processes that are gone are removed by the next run.
void RemoveScratchOfEndedRuns(const std::filesystem::path& memory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(memory, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kScratchPrefix)) continue;
        const std::string_view digits = std::string_view(name).substr(kScratchPrefix.size());
        pid_t pid = 0;
        const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (status != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), error);
    }
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

} // namespace

void StartLibrary() {
    static const bool started = [] {
        static SilentReports silent;
        if (!std::getenv("QEL_FUZZ_REPORTS")) ObjModel::SetReportHandler(&silent);
        if (!Graphics::GFXToolkit::Initialize()) std::abort();
        // Fontconfig keeps pointers to what it read of its configuration where the leak checker does not look, so a
        // check in the middle of a run takes them for leaks. Loading it beforehand keeps them out of every check.
        __lsan_disable();
        (void)Text::FontCatalog::Match({});
        __lsan_enable();
        return true;
    }();
    (void)started;
}

std::filesystem::path MemoryFolder() {
    return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                     : std::filesystem::temp_directory_path();
}

const std::string& ScratchFolder() {
    // Never destroyed, so that removing the folder at exit still finds its name.
    static const std::string* const folder = [] {
        RemoveScratchOfEndedRuns(MemoryFolder());
        const auto path = MemoryFolder() / (std::string(kScratchPrefix) + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
        return new std::string(path.string() + '/');
    }();
    return *folder;
}

const std::string& SampleFolder() {
    static const std::string* const folder = [] {
        const auto path = MemoryFolder() / "qel-fuzz-samples";
        std::filesystem::create_directories(path);
        return new std::string(path.string() + '/');
    }();
    return *folder;
}

std::wstring WriteSample(std::string_view name, std::string_view bytes) {
    // Written whole under another name first: several targets may write the same sample at once.
    const std::string path = SampleFolder() + std::string(name);
    const std::wstring written = WriteScratch(name, bytes);
    std::filesystem::rename(ToUTF8(written), path);
    return FromUTF8(path);
}

std::wstring ScratchPath(std::string_view name) {
    return FromUTF8(ScratchFolder() + std::string(name));
}

std::wstring WriteScratch(std::string_view name, std::string_view bytes) {
    const std::string path = ScratchFolder() + std::string(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, file) != 1) std::abort();
    std::fclose(file);
    return FromUTF8(path);
}

bool ResourceEdit::Split(std::string_view input, ResourceEdit& edit) {
    const std::size_t end = input.find('\n');
    if (end == input.npos) return false;
    edit = {input.substr(0, end), input.substr(end + 1)};
    return true;
}

std::vector<std::string> EntriesOf(std::wstring_view zipPath) {
    std::vector<std::string> entries;
    int error = 0;
    const std::unique_ptr<zip_t, ZipCloser> archive(zip_open(ToUTF8(zipPath).c_str(), ZIP_RDONLY, &error));
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i)
        entries.emplace_back(zip_get_name(archive.get(), i, 0));
    return entries;
}

std::string ReadEntry(std::wstring_view zipPath, std::string_view name) {
    int error = 0;
    const std::unique_ptr<zip_t, ZipCloser> archive(zip_open(ToUTF8(zipPath).c_str(), ZIP_RDONLY, &error));
    zip_stat_t stat;
    if (!archive || zip_stat(archive.get(), std::string(name).c_str(), 0, &stat) < 0) return {};
    zip_file_t* file = zip_fopen(archive.get(), std::string(name).c_str(), 0);
    if (!file) return {};
    std::string bytes(stat.size, '\0');
    const zip_int64_t read = zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    bytes.resize(read < 0 ? 0 : std::size_t(read));
    return bytes;
}

bool RewriteEntry(std::wstring_view from, const ResourceEdit& edit, std::wstring_view to) {
    const std::string target = ToUTF8(to);
    // The copy is made by the kernel, which a signal may interrupt: libFuzzer's timer for hangs rings every second.
    std::error_code copyError;
    do
        std::filesystem::copy_file(ToUTF8(from), target, std::filesystem::copy_options::overwrite_existing, copyError);
    while (copyError == std::errc::interrupted);
    if (copyError) std::abort();

    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(target.c_str(), 0, &error));
    if (!archive) std::abort();
    const std::string name(edit.id);
    const zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), 0);
    if (index < 0) return false;

    zip_source_t* source = zip_source_buffer(archive.get(), edit.bytes.data(), edit.bytes.size(), 0);
    if (!source || zip_file_replace(archive.get(), zip_uint64_t(index), source, 0) < 0) std::abort();
    if (zip_close(archive.get()) < 0) std::abort();
    (void)archive.release();
    return true;
}

} // namespace QEL::Fuzzing
