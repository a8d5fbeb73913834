// folixa_hold_file MODE FILE MARKER MILLISECONDS: holds FILE open as another program would,
// creates MARKER once it does, and lets it go after MILLISECONDS. MODE "writing" opens it for
// writing, others allowed to read (an editor, a build); "undeletable" for reading, others
// allowed to read and write but not to delete or replace it (a viewer).
#include <windows.h>

#include <string>

#include "textio/windows_text.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string mode = argv[1];
  const bool writing = mode == "writing";
  const folixa::windows::UniqueHandle file(CreateFileW(
      folixa::windows::system_path(argv[2]).c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
      writing ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
      nullptr));
  if (!file) return 1;
  const folixa::windows::UniqueHandle marker(
      CreateFileW(folixa::windows::system_path(argv[3]).c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_ALWAYS, 0, nullptr));
  if (!marker) return 1;
  Sleep(static_cast<DWORD>(std::stoul(argv[4])));
  return 0;
}
