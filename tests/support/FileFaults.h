#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QEL::Testing {

/// Lets no file grow beyond `bytes` while it lives, as a full disk would: a write past it fails (EFBIG) instead of
/// ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : mHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &mBefore);
        const rlimit limited{bytes, mBefore.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mBefore);
        std::signal(SIGXFSZ, mHandler);
    }

private:
    rlimit mBefore{};
    void (*mHandler)(int);
};

/// Makes a folder read-only while it lives, also for the superuser: the calling thread gives up its right to override
/// permissions (the thread's effective set only, so the right comes back at the end).
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::string folder) : mFolder(std::move(folder)) {
        std::filesystem::permissions(mFolder,
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        EXPECT_EQ(syscall(SYS_capget, &mHeader, mBefore), 0);
        __user_cap_data_struct lowered[2] = {mBefore[0], mBefore[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        EXPECT_EQ(syscall(SYS_capset, &mHeader, lowered), 0);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    ~UnwritableFolder() {
        syscall(SYS_capset, &mHeader, mBefore);
        std::filesystem::permissions(mFolder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }

private:
    std::string mFolder;
    __user_cap_header_struct mHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct mBefore[2]{};
};

} // namespace QEL::Testing
