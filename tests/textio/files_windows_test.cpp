// Files and destinations on Windows, in a private folder: what the POSIX tests of files_test.cpp
// check there, as Windows has it (identities, ACLs, devices, names, long paths, sharing).
// The other headers of Windows need the types of windows.h.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "expander/disk_includes.h"
#include "support/temp_folder.h"
#include "textio/destination.h"
#include "textio/files.h"
#include "textio/paths.h"
#include "textio/process.h"
#include "textio/windows_text.h"

namespace folixa {
namespace {

using windows::UniqueHandle;

class WindowsFilesTest : public test_support::TempFolderTest {
 protected:
  // The folder as the programs keep paths: UTF-8, "/" between names, from its drive.
  [[nodiscard]] std::string folder() const { return text_of(dir_); }
  [[nodiscard]] std::string at(const std::string& name) const { return folder() + "/" + name; }
  static bool put(const std::string& path, const std::string& bytes) {
    std::unique_ptr<Destination> page = Destination::open(path);
    return page && page->write(bytes.data(), bytes.size()) && page->commit();
  }
};

// The DACL of a file, as SDDL.
std::string acl_of(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(windows::system_path(path).c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return "<none>";
  }
  LPWSTR text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &text, nullptr);
  std::string result = text != nullptr ? windows::utf8(text) : "<none>";
  LocalFree(text);
  LocalFree(descriptor);
  return result;
}

// The SID of the user the tests run as, as SDDL spells it.
std::string user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  const UniqueHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  GetTokenInformation(token, TokenUser, user.data(), size, &size);
  LPWSTR text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text);
  std::string sid = windows::utf8(text);
  LocalFree(text);
  return sid;
}

// The C runtime opens them in text mode, which turns every CR LF written into CR CR LF.
TEST(WindowsProcess, TheStandardStreamsAreBinary) {
  ASSERT_TRUE(prepare_process());
  for (const int fd : {0, 1, 2}) EXPECT_EQ(_setmode(fd, _O_BINARY), _O_BINARY) << fd;
}

// The C runtime's fstat gives inode 0 for every file: two files would be one.
TEST_F(WindowsFilesTest, AFilesIdentityIsItsVolumeAndItsIndex) {
  write("a.txt", "a");
  write("b.txt", "b");
  ASSERT_NE(CreateHardLinkW(windows::system_path(at("c.txt")).c_str(),
                            windows::system_path(at("a.txt")).c_str(), nullptr),
            0);
  const std::optional<FileIdentity> a = identify(at("a.txt"));
  ASSERT_TRUE(a);
  EXPECT_NE(a, identify(at("b.txt")));
  EXPECT_EQ(a, identify(at("c.txt")));
  EXPECT_EQ(a, identify(at("A.TXT")));
  EXPECT_NE(a->inode, 0U);
}

TEST_F(WindowsFilesTest, APageNeverIncludesItsDestinationByAnyName) {
  write("out.html", "the old page");
  const std::unique_ptr<Destination> page = Destination::open(at("out.html"));
  ASSERT_TRUE(page);
  DiskIncludes includes(at("out.html"), page->receiving());
  for (const std::string& name : {at("out.html"), at("OUT.HTML"), folder() + "/./out.html",
                                  windows::plain_path(windows::system_path(at("out.html")))}) {
    EXPECT_EQ(includes.open(name), nullptr) << name;
  }
  // The new file that receives the page, by its own name.
  const std::vector<std::string> names =
      folder_names(folder()).value_or(std::vector<std::string>{});
  const auto temporary = std::find_if(names.begin(), names.end(), is_temporary_page);
  ASSERT_NE(temporary, names.end());
  EXPECT_EQ(includes.open(at(*temporary)), nullptr);
}

TEST_F(WindowsFilesTest, AReplacedPageKeepsItsAclAndANewOneGetsWhatTheFolderGives) {
  write("page.html", "old");
  const std::string own = "D:P(A;;FA;;;" + user_sid() + ")(A;;FR;;;WD)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                windows::wide(own).c_str(), SDDL_REVISION_1, &descriptor, nullptr),
            0);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  ASSERT_EQ(SetNamedSecurityInfoW(windows::system_path(at("page.html")).data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(descriptor);
  const std::string before = acl_of(at("page.html"));

  std::unique_ptr<Destination> page = Destination::open(at("page.html"));
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->write("new", 3) && page->commit());
  EXPECT_EQ(read("page.html"), "new");
  EXPECT_EQ(acl_of(at("page.html")), before);

  write("plain.html", "");
  ASSERT_TRUE(put(at("fresh.html"), "fresh"));
  EXPECT_EQ(acl_of(at("fresh.html")), acl_of(at("plain.html")));
}

TEST_F(WindowsFilesTest, DevicesAreWrittenDirectlyAndNeverIncluded) {
  for (const char* name : {"NUL", "nul"}) {
    const std::unique_ptr<Destination> device = Destination::open(name);
    ASSERT_TRUE(device) << name;
    EXPECT_TRUE(device->direct());
    EXPECT_TRUE(device->commit());
  }
  EXPECT_TRUE(put("NUL", "nothing"));
  for (const char* name : {"NUL", "CON", "COM1", "/dev/stdin"}) {
    int error = 0;
    EXPECT_EQ(open_for_inclusion(name, error), nullptr) << name;
    EXPECT_EQ(error, ENODEV) << name;
  }
  int error = 0;
  EXPECT_EQ(open_for_inclusion(folder(), error), nullptr);
  EXPECT_EQ(error, EISDIR);
}

// Windows has no names made of raw bytes: one that is not UTF-8 is read in code page 437.
TEST_F(WindowsFilesTest, NamesAreUtf8OrElseCodePage437) {
  ASSERT_TRUE(put(at("caf\xC3\xA9.txt"), "x"));
  const std::optional<FileIdentity> utf8 = identify(at("caf\xC3\xA9.txt"));
  ASSERT_TRUE(utf8);
  EXPECT_EQ(identify(at("caf\x82.txt")), utf8);  // 0x82 is é in code page 437
  const std::unique_ptr<FileSource> source = FileSource::open(at("caf\x82.txt"));
  ASSERT_TRUE(source);
  const std::vector<std::string> names =
      folder_names(folder()).value_or(std::vector<std::string>{});
  EXPECT_NE(std::find(names.begin(), names.end(), "caf\xC3\xA9.txt"), names.end());
}

TEST_F(WindowsFilesTest, DriveLettersBackslashesAndLongPaths) {
  std::string backslashed = folder();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ASSERT_EQ(backslashed[1], ':');
  ASSERT_TRUE(put(backslashed + "\\page.html", "by backslashes"));
  EXPECT_EQ(read("page.html"), "by backslashes");

  // Far past MAX_PATH (260), folder by folder.
  std::string deep = folder();
  for (int level = 0; level < 20; ++level) {
    deep += "/una-carpeta-de-nombre-largo";
    ASSERT_NE(CreateDirectoryW(windows::system_path(deep).c_str(), nullptr), 0) << deep.size();
  }
  ASSERT_GT(deep.size(), 500U);
  ASSERT_TRUE(put(deep + "/page.html", "deep"));
  std::string bytes;
  std::unique_ptr<FileSource> source = FileSource::open(deep + "/page.html");
  EXPECT_TRUE(source && read_to_end(*source, bytes));
  EXPECT_EQ(bytes, "deep");
  EXPECT_EQ(real_path(deep + "/page.html"),
            real_path(folder()).value_or("") + deep.substr(folder().size()) + "/page.html");
  // Taken away here: std::filesystem cannot reach that deep.
  source.reset();
  for (std::string inner = deep; inner.size() > folder().size(); inner.resize(inner.rfind('/'))) {
    for (const std::string& name : folder_names(inner).value_or(std::vector<std::string>{})) {
      DeleteFileW(windows::system_path(inner + "/" + name).c_str());
    }
    RemoveDirectoryW(windows::system_path(inner).c_str());
  }
}

// A source is read with others reading or deleting it, never writing to it.
TEST_F(WindowsFilesTest, AWriterAndASourceExcludeEachOther) {
  write("s.txt", "source");
  const std::wstring name = windows::system_path(at("s.txt"));
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  {
    const std::unique_ptr<FileSource> source = FileSource::open(at("s.txt"));
    ASSERT_TRUE(source);
    const UniqueHandle writer(
        CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  const UniqueHandle writer(
      CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(writer);
  int error = 0;
  EXPECT_EQ(FileSource::open(at("s.txt"), &error), nullptr);
  EXPECT_EQ(error, EBUSY);
}

}  // namespace
}  // namespace folixa
