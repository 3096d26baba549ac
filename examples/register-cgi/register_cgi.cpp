// register-cgi: a CGI program that files a staged upload with dobby-register, as the site's pages do.
//
// GET shows the form; a POST of its fields "file", "group" and "comment" starts dobby-register in
// the site's zel directory with the file-name token as argv[0], waits for it, reads TimeExec.dat
// and answers "registered" or "not registered" with what the command wrote, or that the command
// could not run. The upload must already be staged (SetValueFile/FileData in the data store).
//
// Settings, from the web server's environment for CGI programs:
//   DOBBY_REGISTER  the command's path (default: where zel's install put it)
//   ZEL_DIR         the site's zel directory, the command's working directory (default: ../zel)
//
// Starting the command takes the POSIX process calls (pipe, fork, execv, waitpid): they are this
// program's own business as a CGI program, so they stay here rather than in zel's libraries.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../common/cgi_form.h"

#include <zel/toolkit.h>

#ifndef ZEL_EXAMPLE_COMMAND
#define ZEL_EXAMPLE_COMMAND "/usr/local/bin/dobby-register"
#endif

namespace {

constexpr std::size_t body_limit = 64 * 1024;  // three short fields

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? fallback : value;
}

// What became of one run of the command.
struct Run {
  bool exited = false;  // it ran and ended with `exit_status`
  int exit_status = 0;
  std::string trouble;  // when it did not run or did not end normally: why
  std::string output;   // everything it wrote, standard error and standard output together
};

// Starts `command` in `dir` with `tokens` as its whole argument vector (argv[0] included), and
// collects its output until it ends.
Run run_command(const std::string& command, const std::string& dir, std::span<std::string> tokens) {
  Run run;
  std::vector<char*> argv;
  for (std::string& token : tokens) argv.push_back(token.data());
  argv.push_back(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    run.trouble = std::string("cannot make a pipe: ") + std::strerror(errno);
    return run;
  }
  std::fflush(stdout);  // nothing buffered may be written twice
  const pid_t child = fork();
  if (child == 0) {
    // The command's standard output must not reach ours: that is the answer to the browser.
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    if (chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "register-cgi: cannot enter '%s': %s\n", dir.c_str(), std::strerror(errno));
    } else {
      execv(command.c_str(), argv.data());
      std::fprintf(stderr, "register-cgi: cannot start '%s': %s\n", command.c_str(), std::strerror(errno));
    }
    _exit(127);
  }
  close(pipe_ends[1]);
  if (child < 0) {
    close(pipe_ends[0]);
    run.trouble = std::string("cannot start a process: ") + std::strerror(errno);
    return run;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      run.trouble = std::string("cannot wait for the command: ") + std::strerror(errno);
      return run;
    }
  }
  if (WIFEXITED(status)) {
    run.exited = true;
    run.exit_status = WEXITSTATUS(status);
  } else {
    run.trouble = "the command was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return run;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_page(std::string_view body) {
  example::write_header(200, "text/html; charset=utf-8");
  std::printf(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Register a pattern</title></head>\n"
      "<body>\n%.*s</body></html>\n",
      static_cast<int>(body.size()), body.data());
}

constexpr std::string_view form_page =
    "<h1>Register a pattern</h1>\n"
    "<form method=\"post\">\n"
    "<p><label>File name <input name=\"file\"></label></p>\n"
    "<p><label>Group <input name=\"group\"></label></p>\n"
    "<p><label>Comment <input name=\"comment\"></label></p>\n"
    "<p><button type=\"submit\">Register</button></p>\n"
    "</form>\n";

// The result page: the outcome in #result, then each line the command wrote, escaped.
std::string result_page(std::string_view outcome, std::string_view detail, std::string_view output) {
  std::string body = "<h1>Register a pattern</h1>\n<p id=\"result\">" + std::string(outcome) + "</p>\n";
  if (!detail.empty()) body += "<p id=\"detail\">" + example::html_escape(detail) + "</p>\n";
  body += "<ul id=\"messages\">\n";
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    body += "<li>" + example::html_escape(output.substr(0, end)) + "</li>\n";
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  body += "</ul>\n<p><a href=\"\">Register another</a></p>\n";
  return body;
}

}  // namespace

int main() {
  const example::FormRequest request = example::read_form_request(body_limit);
  if (request.status != 200) {
    example::write_error_page(request.status, request.refusal);
  } else if (request.method != "POST") {
    write_page(form_page);
  } else {
    const std::string command = setting("DOBBY_REGISTER", ZEL_EXAMPLE_COMMAND);
    const std::string zel_dir = setting("ZEL_DIR", "../zel");
    // The site's calling convention: the file-name token is argv[0], the program's path goes to
    // execv alone. The pattern name is accepted and stored nowhere by the command.
    std::string tokens[] = {"filename_arg=" + zel::pair_list_get("file", request.pairs),
                            "group_arg=" + zel::pair_list_get("group", request.pairs),
                            "pattern_arg=", "comment_arg=" + zel::pair_list_get("comment", request.pairs)};
    const Run run = run_command(command, zel_dir, tokens);
    // Exit status 1 is a finished run and 2 a refused command line; either leaves its result in
    // TimeExec.dat. Anything else (255: the status file could not be written) says nothing of it.
    const bool finished = run.exited && (run.exit_status == 1 || run.exit_status == 2);
    const std::string result = finished ? read_file(zel_dir + "/TimeExec.dat") : std::string();
    if (result == "0\r\n") {
      write_page(result_page("registered", "", run.output));
    } else if (result == "-1\r\n") {
      write_page(result_page("not registered", "", run.output));
    } else {
      const std::string why = !run.trouble.empty() ? run.trouble
                              : !finished          ? "exit status " + std::to_string(run.exit_status)
                                                   : "TimeExec.dat holds '" + result + "'";
      write_page(result_page("the command could not run", why, run.output));
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
