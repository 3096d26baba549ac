// The pattern pages as a web server starts them: the program with a CGI environment and the
// request on standard input, on Linux and (under wine) on Windows, in a throwaway store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/store.h"
#include "support/temp_dir.h"

namespace zel::test {
namespace {

using namespace std::string_literals;

void set_variable(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());  // "" removes it
#else
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
#endif
}

struct Answer {
  std::string head;  // the CGI header lines, up to the blank line
  std::string body;
};

// Runs the program in `cgi_dir` for one request: `variables` NAME, value (CONTENT_LENGTH from the body).
Answer request(const std::filesystem::path& cgi_dir, const std::vector<std::pair<std::string, std::string>>& variables,
               const std::string& body = "", const std::string& program = ZEL_PAGES_PATH) {
  const std::vector<std::string> names{"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH",
                                       "HTTP_HOST",      "HTTP_ORIGIN",  "HTTP_REFERER"};
  for (const std::string& name : names) set_variable(name, "");
  for (const auto& [name, value] : variables) set_variable(name, value);
  if (!body.empty()) set_variable("CONTENT_LENGTH", std::to_string(body.size()));
  write_bytes(cgi_dir / "request", body);
  const std::string command = "\"" + program + "\" < request > answer";
  ScopedWorkingDirectory in(cgi_dir);
  // The system's shell, as a web server would give them: the request on standard input, the answer on output.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;  // NOLINT(cert-env33-c)
  const std::string answer = read_bytes(cgi_dir / "answer");
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return {answer, ""};
  return {answer.substr(0, end + 2), answer.substr(end + 4)};
}

std::string upload_body(const std::string& file_name, const std::string& bytes, const std::string& group) {
  const std::string d = "--b0undary";
  return d + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n" + d +
         "\r\nContent-Disposition: form-data; name=\"group\"\r\n\r\n" + group + "\r\n" + d +
         "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\n<b>bold</b>, plain\r\n" + d + "--\r\n";
}

// The CGI variables of a form's POST from the page's own site, as upload_body() sends it.
std::vector<std::pair<std::string, std::string>> upload_request() {
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=b0undary"},
          {"HTTP_HOST", "127.0.0.1:18018"},
          {"HTTP_ORIGIN", "http://127.0.0.1:18018"}};
}

TEST(PatternPages, UploadBrowseDownloadAndRefuse) {
  Store store;
  const std::filesystem::path cgi = store.root() / "cgi-bin";
  std::filesystem::create_directory(cgi);
  set_variable("DOBBY_REGISTER", ZEL_COMMAND_PATH);
  set_variable("ZEL_DIR", "../zel");
  set_variable("UPLOAD_LIMIT", "100000");
  // NUL, CR LF, ^Z (the end of a Windows text stream) and the boundary where it is no delimiter.
  const std::string pattern = "dobby\0\r\n\r\n\n--b0undary --b0undary\r\n\x1a\xff"s;
  const std::vector<std::pair<std::string, std::string>> post = upload_request();

  const Answer registered = request(cgi, post, upload_body("twill 01.dby", pattern, "g1"));
  EXPECT_EQ(registered.head, "Content-Type: text/html; charset=utf-8\r\n");
  EXPECT_NE(registered.body.find("<p id=\"result\">registered</p>\n<ul id=\"messages\">\n</ul>"), std::string::npos)
      << registered.body;
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "g1" / "twill 01.dby"), pattern);
  EXPECT_EQ(read_bytes(store.data() / "DobbyList" / "g1"), "twill 01.dby,g1,<b>bold</b>, plain\r\n");
  EXPECT_EQ(snapshot(store.data() / "SetValueFile"), (std::map<std::string, std::string>{}));

  const Answer refused = request(cgi, post, upload_body("twill 02.dby", pattern, "a\\b"));
  EXPECT_NE(refused.body.find("<p id=\"result\">not registered</p>"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("<li>dobby-register: "), std::string::npos) << refused.body;

  const Answer groups = request(cgi, {{"REQUEST_METHOD", "GET"}});
  EXPECT_NE(groups.body.find("<tr><td><a href=\"?group=g1\">g1</a></td><td>1</td></tr>"), std::string::npos)
      << groups.body;
  const Answer group = request(cgi, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=g1"}});
  EXPECT_NE(group.body.find("<a href=\"?group=g1&amp;file=twill%2001.dby\">twill 01.dby</a></td><td>36</td>"
                            "<td><div>&lt;b&gt;bold&lt;/b&gt;, plain</div>"),
            std::string::npos)
      << group.body;
  const Answer download = request(cgi, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=g1&file=twill%2001.dby"}});
  EXPECT_EQ(download.head,
            "Content-Type: application/octet-stream\r\nContent-Length: 36\r\n"
            "Content-Disposition: attachment; filename=\"twill 01.dby\"; "
            "filename*=UTF-8''twill%2001.dby\r\n");
  EXPECT_EQ(download.body, pattern);

  struct Refusal {
    const char* why;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string body;
    const char* status;
  };
  std::vector<Refusal> refusals{
      {"a name outside the store", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=..&file=x"}}, "", "404"},
      {"a file the group does not list", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=g1&file=f"}}, "", "404"},
      {"another site's form", post, upload_body("f", "x", "g1"), "403"},
      {"no origin at all", {post[0], post[1], post[2]}, upload_body("f", "x", "g1"), "403"},
      {"a file over the limit", post, upload_body("f", std::string(100001, 'x'), "g1"), "413"},
      {"a body over the limit", post, upload_body("f", std::string(200000, 'x'), "g1"), "413"},
      {"a body cut short", post, upload_body("f", "x", "g1").substr(0, 60), "400"},
      {"another method", {{"REQUEST_METHOD", "PUT"}}, "", "405"},
  };
  refusals[2].variables[3].second = "http://elsewhere.example";
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    const Answer answer = request(cgi, refusal.variables, refusal.body);
    EXPECT_TRUE(answer.head.starts_with(std::string("Status: ") + refusal.status + " ")) << answer.head;
  }
  EXPECT_EQ(read_bytes(store.data() / "DobbyFile" / "g1"), "twill 01.dby\r\n") << "nothing refused was filed";
  // The refused registration left its upload staged, as the command does; no page left one of its own.
  EXPECT_EQ(snapshot(store.data() / "SetValueFile"), (std::map<std::string, std::string>{{"FileData", pattern}}));
}

// The pages read the store by its own rules: a detail line of a name filed before commas were
// refused names that file, and the group list's own name is no group where the system takes
// DobeGroupList for it.
TEST(PatternPages, ReadTheStoreByItsRules) {
  Store store;
  const std::filesystem::path cgi = store.root() / "cgi-bin";
  std::filesystem::create_directory(cgi);
  set_variable("ZEL_DIR", "../zel");
  write_bytes(store.data() / "Dobby" / "dobegrouplist", "g1\r\nDobeGroupList\r\n");
  std::filesystem::create_directory(store.data() / "Dobby" / "g1");
  write_bytes(store.data() / "Dobby" / "g1" / "old, name", "P");
  write_bytes(store.data() / "DobbyFile" / "g1", "old, name\r\n");
  write_bytes(store.data() / "DobbyList" / "g1", "old, name,g1,the comment\r\n");

  const Answer group = request(cgi, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=g1"}});
  EXPECT_NE(group.body.find("old, name</td><td>1</td><td><div>the comment</div></td>"), std::string::npos)
      << group.body;
  const Answer list = request(cgi, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=DobeGroupList"}});
#ifdef _WIN32
  EXPECT_TRUE(list.head.starts_with("Status: 404 ")) << list.head;
  EXPECT_NE(list.body.find("The name is the group list&#39;s own name."), std::string::npos) << list.body;
#else
  EXPECT_FALSE(list.head.starts_with("Status: ")) << list.head;  // a name like any other
#endif
}

// Names beyond ASCII from the form to the disk and back: the browser's UTF-8 in the store's
// encoding on disk (on Windows the code page, 1252 under the tests, as a registration from cmd
// writes them), shown, linked and downloaded in UTF-8, and uploaded again into the same group.
TEST(PatternPages, NamesBeyondAsciiGoToTheStoresEncodingAndBack) {
  Store store;
  const std::filesystem::path cgi = store.root() / "cgi-bin";
  std::filesystem::create_directory(cgi);
  set_variable("DOBBY_REGISTER", ZEL_COMMAND_PATH);
  set_variable("ZEL_DIR", "../zel");
  const std::vector<std::pair<std::string, std::string>> post = upload_request();
#ifdef _WIN32
  const std::string file =
      "\xe9-M\xfc"
      "ller.dby";  // code page 1252
  const std::string group = "Gruppe \xe4";
#else
  const std::string file =
      "\xc3\xa9-M\xc3\xbc"
      "ller.dby";
  const std::string group = "Gruppe \xc3\xa4";
#endif
  const std::string form_file =
      "\xc3\xa9-M\xc3\xbc"
      "ller.dby";  // what the browser sends: UTF-8
  const std::string form_group = "Gruppe \xc3\xa4";
  const std::filesystem::path on_disk(u8"Gruppe \u00e4");
  for (int round = 0; round < 2; ++round) {  // the second upload of the same names adds nothing
    const Answer answer = request(cgi, post, upload_body(form_file, "P", form_group));
    EXPECT_NE(answer.body.find("<p id=\"result\">registered</p>"), std::string::npos) << answer.body;
    EXPECT_EQ(read_bytes(store.data() / "Dobby" / "dobegrouplist"), group + "\r\n");
    EXPECT_EQ(read_bytes(store.data() / "DobbyFile" / on_disk), file + "\r\n");
    EXPECT_EQ(read_bytes(store.data() / "DobbyList" / on_disk), file + "," + group + ",<b>bold</b>, plain\r\n");
  }
  const Answer groups = request(cgi, {{"REQUEST_METHOD", "GET"}});
  EXPECT_NE(groups.body.find("<a href=\"?group=Gruppe%20%c3%a4\">" + form_group + "</a></td><td>1</td>"),
            std::string::npos)
      << groups.body;
  const Answer page = request(cgi, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=Gruppe%20%C3%A4"}});
  EXPECT_NE(page.body.find("<a href=\"?group=Gruppe%20%c3%a4&amp;file=%c3%a9-M%c3%bcller.dby\">" + form_file +
                           "</a></td><td>1</td>"),
            std::string::npos)
      << page.body;
  const Answer download =
      request(cgi, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "group=Gruppe%20%C3%A4&file=%C3%A9-M%C3%BCller.dby"}});
  EXPECT_NE(download.head.find("filename*=UTF-8''%C3%A9-M%C3%BCller.dby\r\n"), std::string::npos) << download.head;
  EXPECT_EQ(download.body, "P");

  // A file name as old browsers send it, the whole path it came from: its last part is the name.
  const Answer old = request(cgi, post, upload_body("C:\\Users\\weaver\\ie.dby", "Q", "g1"));
  EXPECT_NE(old.body.find("<p id=\"result\">registered</p>"), std::string::npos) << old.body;
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "g1" / "ie.dby"), "Q");
}

#ifdef _WIN32
// As the Windows package puts them, side by side: without DOBBY_REGISTER the pages start the
// dobby-register.exe beside them.
TEST(PatternPages, StartTheCommandBesideThemByDefault) {
  Store store;
  const std::filesystem::path cgi = store.root() / "cgi-bin";
  std::filesystem::create_directory(cgi);
  std::filesystem::copy_file(std::string(ZEL_PAGES_PATH), cgi / "pattern-pages.exe");
  std::filesystem::copy_file(std::string(ZEL_COMMAND_PATH), cgi / "dobby-register.exe");
  set_variable("DOBBY_REGISTER", "");
  set_variable("ZEL_DIR", "../zel");
  const Answer answer =
      request(cgi, upload_request(), upload_body("f01", "P", "g1"), (cgi / "pattern-pages.exe").string());
  EXPECT_NE(answer.body.find("<p id=\"result\">registered</p>"), std::string::npos) << answer.body;
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "g1" / "f01"), "P");
}
#endif

}  // namespace
}  // namespace zel::test
