// dobby-register, slowed: the command a killed page runs. It says when it has started (./started),
// waits, runs dobby-register with its own command line, and says when that has ended (./done).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void say(const char* name) {
  if (std::FILE* file = std::fopen(name, "wb")) std::fclose(file);
}

}  // namespace

int main() {
  say("started");
  ::Sleep(2000);
  // The same tokens, the file-name token at position 0 as the site passes it.
  std::wstring line = ::GetCommandLineW();
  const std::string command = ZEL_COMMAND_PATH;
  const std::wstring program(command.begin(), command.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return 1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  say("done");
  return static_cast<int>(code);
}
