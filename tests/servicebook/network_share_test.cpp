// SPDX-License-Identifier: Apache-2.0
#include "servicebook/network_share.hpp"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "frame/utf8_path.hpp"

namespace {

// A SQLite store on another machine's disk is refused, and only there.
struct SharePath {
    const char* path;
    const char* refused;  // the start of the reason, or nullptr for a local disk
};

// Names a row by its path in ctest's list, not by its bytes.
void PrintTo(const SharePath& row, std::ostream* out)
{
    *out << row.path;
}

class WindowsShare : public testing::TestWithParam<SharePath> {};

TEST_P(WindowsShare, IsRefusedOnAShareOrARemoteDriveOnly)
{
    // Z: is a mapped network drive here, every other letter a local disk.
    const auto remote = [](char drive) { return drive == 'Z' || drive == 'z'; };
    const std::optional<std::string> reason = servicebook::windows_share_refusal(GetParam().path, remote);
    if (GetParam().refused == nullptr) {
        EXPECT_EQ(reason, std::nullopt);
        return;
    }
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->starts_with(GetParam().refused)) << *reason;
    EXPECT_NE(reason->find("share one history between PCs through PostgreSQL"), std::string::npos) << *reason;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsShare,
    testing::Values(SharePath{"C:\\Users\\Jürgen\\AppData\\Roaming\\Kestrix\\packwarden", nullptr},
                    SharePath{"C:/Users/Łukasz/Documents", nullptr},
                    SharePath{"D:\\", nullptr},
                    SharePath{"\\\\?\\C:\\Users\\Jürgen", nullptr},
                    SharePath{"\\\\.\\C:\\history", nullptr},
                    SharePath{"\\\\server\\workshop\\history", "is on a network share"},
                    SharePath{"//server/workshop/history", "is on a network share"},
                    SharePath{"\\\\?\\UNC\\server\\workshop", "is on a network share"},
                    SharePath{"\\\\?\\unc\\server\\workshop", "is on a network share"},
                    SharePath{"Z:\\history", "is on a network drive (Z:)"},
                    SharePath{"z:/history", "is on a network drive (z:)"},
                    SharePath{"\\\\?\\Z:\\history", "is on a network drive (Z:)"}));

TEST(FileSystemShare, RefusesTheNetworkFileSystemsOnly)
{
    struct Row {
        std::int64_t type;
        const char* refused;
    };
    const Row rows[] = {
        {0x6969, "is on a network file system (NFS)"},
        {0x517b, "is on a network file system (SMB)"},
        {0xff534d42, "is on a network file system (SMB)"},
        {0xfe534d42, "is on a network file system (SMB)"},
        {static_cast<std::int32_t>(0xff534d42), "is on a network file system (SMB)"},  // a 32-bit f_type
        {0xef53, nullptr},                                                               // ext4
        {0x01021994, nullptr},                                                           // tmpfs
        {0x9123683e, nullptr},                                                           // btrfs
    };
    for (const Row& row : rows) {
        const std::optional<std::string> reason = servicebook::file_system_refusal(row.type);
        if (row.refused == nullptr)
            EXPECT_EQ(reason, std::nullopt) << std::hex << row.type;
        else
            EXPECT_TRUE(reason && reason->starts_with(row.refused)) << std::hex << row.type;
    }
}

// This machine's own disk, and a folder still to be made on it, are local.
TEST(FileSystemShare, LetsALocalFolderBe)
{
    const std::string here = frame::utf8_of(std::filesystem::temp_directory_path());
    EXPECT_EQ(servicebook::network_share_refusal(here), std::nullopt);
    EXPECT_EQ(servicebook::network_share_refusal(here + "/not/made/yet"), std::nullopt);
}

}  // namespace
