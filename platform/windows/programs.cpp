// Starting a program and collecting its output on Windows: CreateProcessW on a command line built
// from the tokens, its standard output and error on one pipe.
#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/system_calls.h"
#include "platform/windows/handles.h"

namespace zel::platform {
namespace {

// Appends `token` as the usual rule reads it back: quoted when it is empty or holds a blank, a
// tab or a quote; a quote escaped by a backslash, backslashes before it or the closing quote
// doubled. In UTF-16, so that the second byte of a double-byte character is never taken for a
// backslash.
void append_argument(std::wstring& line, std::wstring_view token) {
  if (!token.empty() && token.find_first_of(L" \t\"") == std::wstring_view::npos) {
    line += token;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : token) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The command line for `tokens`: false with errno when position 0 cannot be written by the
// program-name rule (EINVAL) or a token cannot be read in the active code page.
bool command_line(const std::vector<std::string>& tokens, std::wstring& line) {
  if (tokens.empty() || tokens[0].find('"') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  std::wstring first;
  if (!wide_path(tokens[0].c_str(), first)) {
    fail();
    return false;
  }
  first.pop_back();  // wide_path's terminating NUL
  const bool quote = first.empty() || first.find_first_of(L" \t") != std::wstring::npos;
  line = quote ? L'"' + first + L'"' : first;
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    std::wstring token;
    if (!wide_path(tokens[k].c_str(), token)) {
      fail();
      return false;
    }
    token.pop_back();
    line += L' ';
    append_argument(line, token);
  }
  return true;
}

}  // namespace

ProgramRun run_program(const char* path, const std::vector<std::string>& tokens, const char* directory,
                       SiteLockHandle held_lock) {
  ProgramRun run;
  std::wstring line;
  std::wstring wide_program;
  std::wstring wide_directory;
  if (!command_line(tokens, line)) {
    run.start_error = errno;
    return run;
  }
  if (!wide_path(path, wide_program) || !wide_path(directory, wide_directory)) {
    run.start_error = errno_of(::GetLastError());
    return run;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherited, 0)) {
    run.start_error = errno_of(::GetLastError());
    return run;
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);  // only the child's end is inherited
  const HANDLE nothing =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  // Held locks: the program runs in a job that ends it when this process's handle to the job
  // closes, as it does when this process ends however it ends; it starts suspended, so that it
  // does nothing outside the job.
  HANDLE job = nullptr;
  if (held_lock != -1) {
    job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr || !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      run.start_error = errno_of(::GetLastError());
      if (job != nullptr) ::CloseHandle(job);
      ::CloseHandle(read_end);
      ::CloseHandle(write_end);
      if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
      return run;
    }
  }
  PROCESS_INFORMATION process{};
  BOOL started = ::CreateProcessW(wide_program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | (job != nullptr ? CREATE_SUSPENDED : 0), nullptr,
                                  wide_directory.c_str(), &startup, &process);
  if (started && job != nullptr) {
    if (!::AssignProcessToJobObject(job, process.hProcess) ||
        ::ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
      run.start_error = errno_of(::GetLastError());
      ::TerminateProcess(process.hProcess, 1);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      started = FALSE;
    }
  } else if (!started) {
    run.start_error = errno_of(::GetLastError());
  }
  ::CloseHandle(write_end);
  if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    run.exited = true;
    run.exit_status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(read_end);
  if (job != nullptr) ::CloseHandle(job);  // the program has ended: closing ends nothing
  return run;
}

}  // namespace zel::platform
