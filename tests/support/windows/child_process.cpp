// CreateProcessW with the file-name token as position 0, the way the site's Windows pages start
// the command, with its output in files.
#include "support/windows/child_process.h"

#include <cstring>
#include <string_view>

#include "support/file_bytes.h"

namespace zel::test {
namespace {

// One argument quoted so that the start-up code's parser gives it back: backslashes are doubled
// only before a double quote.
std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string line = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  return line + "\"";
}

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::wstring wide(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t k = 0; k < argv.size(); ++k) {
    if (k > 0) line += ' ';
    // Position 0 runs to the first blank, or between two double quotes: it can hold no quote.
    line += k == 0 ? (argv[0].find_first_of(" \t") == std::string::npos ? argv[0] : "\"" + argv[0] + "\"")
                   : quoted(argv[k]);
  }
  return line;
}

ChildProcess start_suspended(const std::string& program, const std::filesystem::path& directory,
                             const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::filesystem::path& spool, const std::string& tag) {
  return start_suspended_line(program, directory, wide(command_line(argv)), environment, spool, tag);
}

ChildProcess start_suspended_line(const std::string& program, const std::filesystem::path& directory, std::wstring line,
                                  const std::vector<std::string>& environment, const std::filesystem::path& spool,
                                  const std::string& tag) {
  ChildProcess child{nullptr, nullptr, spool / (tag + ".out"), spool / (tag + ".err")};
  const HANDLE in = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = inheritable_file(child.out, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = inheritable_file(child.err, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // This process's environment with the additions, which replace entries of the same name, as a
  // block of NUL-ended entries.
  std::wstring block;
  if (!environment.empty()) {
    const auto name_of = [](std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1) + 1); };
    std::vector<std::wstring> added;
    for (const std::string& entry : environment) added.push_back(wide(entry));
    wchar_t* inherited = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      bool replaced = false;
      for (const std::wstring& addition : added) replaced = replaced || name_of(entry) == name_of(addition);
      if (!replaced) block.append(entry).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(inherited);
    for (const std::wstring& entry : added) block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
  }
  const bool searched = program.find_first_of("/\\") == std::string::npos;
  const std::wstring application = wide(program);
  PROCESS_INFORMATION started{};
  // Under a heavy load a creation may fail for want of resources for a moment: a few more tries
  // (the process only runs once resumed, so when it was created does not matter).
  for (int attempt = 0; attempt < 5 && child.process == nullptr; ++attempt) {
    if (attempt > 0) ::Sleep(100);
    if (::CreateProcessW(searched ? nullptr : application.c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, block.empty() ? nullptr : block.data(),
                         directory.c_str(), &startup, &started)) {
      child.process = started.hProcess;
      child.thread = started.hThread;
    }
  }
  for (const HANDLE handle : {in, out, err}) ::CloseHandle(handle);
  return child;
}

int finish(ChildProcess& child) {
  if (child.process == nullptr) return -1;
  ::ResumeThread(child.thread);
  ::WaitForSingleObject(child.process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(child.process, &code);
  ::CloseHandle(child.thread);
  ::CloseHandle(child.process);
  child.process = child.thread = nullptr;
  return static_cast<int>(code);
}

}  // namespace zel::test
