#include <windows.h>

#include <algorithm>
#include <string>

#include "schema_file/host_files.h"

namespace apiset {

// On Windows wchar_t is the UTF-16 code unit, so the text goes into the path unchanged.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be a UTF-16 code unit");

namespace {
class HandleFile final : public OpenFile {
 public:
  explicit HandleFile(HANDLE handle) : handle_(handle) {}
  ~HandleFile() override { ::CloseHandle(handle_); }
  HandleFile(const HandleFile&) = delete;
  HandleFile& operator=(const HandleFile&) = delete;

  bool stamp(FileStamp& out, boost::system::error_code& error) override {
    // A pipe or a character device has no size to read, as boost::filesystem::file_size finds.
    if (::GetFileType(handle_) != FILE_TYPE_DISK) {
      error.assign(ERROR_NOT_SUPPORTED, boost::system::system_category());
      return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle_, &information)) {
      error.assign(static_cast<int>(::GetLastError()), boost::system::system_category());
      return false;
    }
    out.size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    out.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    return true;
  }

  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
    // ReadFile counts in 32 bits, and a 32-bit process's count must fit its ptrdiff_t too.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, chunk, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
  }

 private:
  HANDLE handle_;
};
}  // namespace

boost::filesystem::path toHostPath(const std::u16string& path) {
  return boost::filesystem::path(std::wstring(path.begin(), path.end()));
}

std::unique_ptr<OpenFile> openForReading(const boost::filesystem::path& path) {
  // The sharing of the C runtime's default open: others may read and write the file meanwhile.
  // Without FILE_FLAG_BACKUP_SEMANTICS, opening a directory fails.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HandleFile>(handle);
}

}  // namespace apiset
