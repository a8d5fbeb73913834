// What every program does first on Windows: the standard streams valid and binary, and no
// dialog box for an error the program reports itself.
// The other headers of Windows need the types of windows.h.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <array>

#include "textio/process.h"

namespace folixa {

bool prepare_process() {
  // A drive with no disk, or a program that fails, is reported as an error, never in a window
  // that waits for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  constexpr std::array<DWORD, 3> kStreams = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd < static_cast<int>(kStreams.size()); ++fd) {
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2) {
      // Closed: the null device takes its place, so that no file can.
      const int null = _open("NUL", _O_RDWR | _O_BINARY);
      if (null < 0) return false;
      if (null != fd) {
        const bool moved = _dup2(null, fd) == 0;
        _close(null);
        if (!moved) return false;
      }
      SetStdHandle(kStreams[static_cast<std::size_t>(fd)],
                   reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    }
    // The C runtime opens them in text mode, which would turn every CR LF written into
    // CR CR LF, on the console and in folixa-lsp's framing alike.
    _setmode(fd, _O_BINARY);
  }
  return true;
}

std::optional<std::uint64_t> system_random() {
  std::uint64_t value = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace folixa
