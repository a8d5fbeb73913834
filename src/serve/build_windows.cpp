// The build on Windows: CreateProcessW in a job object, so that the build and everything it
// starts end with it (and with folixa-serve), its output on a pipe read as it completes.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "serve/build.h"
#include "serve/messages.h"
#include "textio/windows_text.h"

namespace folixa::serve {

using windows::UniqueHandle;

struct Build::Process {
  UniqueHandle process;
  UniqueHandle job;
  DWORD id = 0;
  UniqueHandle output;   // the pipe's end this program reads
  UniqueHandle arrived;  // set when a read of the output completes
  OVERLAPPED pending{};
  bool reading = false;
  std::array<char, 65536> room{};

  ~Process() {
    if (reading) {
      CancelIoEx(output.get(), &pending);
      DWORD got = 0;
      GetOverlappedResult(output.get(), &pending, &got, TRUE);
    }
  }
};

namespace {

std::string reason_of(DWORD error) {
  return std::strerror(windows::errno_of(error));
}

// One argument as the C runtime of the program started reads it back (CommandLineToArgvW's
// rules): quoted when it holds a blank or a quote, its backslashes doubled before a quote.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(2 * backslashes, L'\\');
  return result + L"\"";
}

// A pipe whose reading end can be waited on: a named pipe of this process's own, read with
// overlapped reads; the writing end is inherited by the build.
std::optional<std::pair<UniqueHandle, UniqueHandle>> output_pipe() {
  static std::atomic<unsigned> made{0};  // a fresh name for each pipe
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const std::wstring name = L"\\\\.\\pipe\\folixa-serve-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(made++) + L"-" + std::to_wstring(now.QuadPart);
  constexpr DWORD kRoom = 65536;
  UniqueHandle reader(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kRoom, 0, nullptr));
  if (!reader) return std::nullopt;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  UniqueHandle writer(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr));
  if (!writer) return std::nullopt;
  return std::make_pair(std::move(reader), std::move(writer));
}

}  // namespace

std::variant<Build, std::string> Build::start(const std::vector<std::string>& command) {
  auto pipe = output_pipe();
  if (!pipe) return reason_of(GetLastError());
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr));
  if (!input) return reason_of(GetLastError());

  // Nothing else of this process (the server's sockets among them) reaches the build.
  std::array<HANDLE, 2> handed{input.get(), pipe->second.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) return reason_of(GetLastError());
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed.data(),
                            sizeof handed, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = pipe->second.get();
  startup.StartupInfo.hStdError = pipe->second.get();
  startup.lpAttributeList = list;

  std::wstring line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += L' ';
    line += quoted(windows::wide(argument));
  }
  // The build and whatever it starts end with the job: when it is stopped, and when this
  // program ends, however it ends.
  auto process = std::make_unique<Process>();
  process->job = UniqueHandle(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (process->job) {
    SetInformationJobObject(process->job.get(), JobObjectExtendedLimitInformation, &limits,
                            sizeof limits);
  }
  PROCESS_INFORMATION started{};
  // A group of its own, so that Ctrl-Break stops it and what it started.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT |
                      CREATE_UNICODE_ENVIRONMENT;
  const BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                   nullptr, &startup.StartupInfo, &started);
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (made == 0) return reason_of(error);
  process->process = UniqueHandle(started.hProcess);
  process->id = started.dwProcessId;
  if (process->job) AssignProcessToJobObject(process->job.get(), started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  process->output = std::move(pipe->first);
  process->arrived = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  pipe->second.reset();  // the build holds the only writing end now
  Build build(std::move(process));
  std::string none;
  build.read_output(none);  // the first read, waited on from now on
  return build;
}

Build::Build(std::unique_ptr<Process> process)
    : process_(std::move(process)), started_(std::chrono::steady_clock::now()) {}

Build::Build(Build&& other) noexcept = default;

Build::~Build() {
  if (process_ && !status_) stop(std::chrono::milliseconds(2000));
}

Waitable Build::output() const {
  return reinterpret_cast<Waitable>(process_->arrived.get());
}

Waitable Build::ended() const {
  return reinterpret_cast<Waitable>(process_->process.get());
}

bool Build::read_output(std::string& into) {
  Process& p = *process_;
  for (;;) {
    DWORD got = 0;
    if (p.reading) {
      if (GetOverlappedResult(p.output.get(), &p.pending, &got, FALSE) == 0) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return true;
        p.reading = false;
        return false;  // every writer has gone: the output has ended
      }
      p.reading = false;
      into.append(p.room.data(), got);
    }
    p.pending = {};
    p.pending.hEvent = p.arrived.get();
    ResetEvent(p.arrived.get());
    if (ReadFile(p.output.get(), p.room.data(), static_cast<DWORD>(p.room.size()), nullptr,
                 &p.pending) == 0 &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    p.reading = true;
  }
}

std::optional<int> Build::finished() {
  if (status_) return status_;
  if (WaitForSingleObject(process_->process.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_->process.get(), &code);
  status_ = static_cast<int>(code);
  return status_;
}

int Build::stop(std::chrono::milliseconds grace) {
  if (finished()) return *status_;
  // Ctrl-Break, as a user would send it: folixa takes its new page away and ends.
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_->id);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!finished()) {
    if (process_->job) TerminateJobObject(process_->job.get(), 1);
    TerminateProcess(process_->process.get(), 1);
    WaitForSingleObject(process_->process.get(), INFINITE);
    finished();
  }
  return *status_;
}

std::string status_text(int status) {
  // An exit code as large as an NTSTATUS (0xC000013A: ended by Ctrl-C) tells how Windows
  // ended the program.
  const auto code = static_cast<std::uint32_t>(status);
  if (code >= 0xC0000000U) return serve_messages::ended_by_system(code);
  return serve_messages::exit_status(status);
}

bool succeeded(int status) {
  return status == 0;
}

}  // namespace folixa::serve
