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
               const std::string& body = "", const std::filesystem::path& program = ZEL_PAGES_PATH) {
  const std::vector<std::string> names{"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH",
                                       "HTTP_HOST",      "HTTP_ORIGIN",  "HTTP_REFERER"};
  for (const std::string& name : names) set_variable(name, "");
  for (const auto& [name, value] : variables) set_variable(name, value);
  if (!body.empty()) set_variable("CONTENT_LENGTH", std::to_string(body.size()));
  write_bytes(cgi_dir / "request", body);
  const std::string command = "\"" + program.string() + "\" < request > answer";
  ScopedWorkingDirectory in(cgi_dir);
  // The system's shell, as a web server would give them: the request on standard input, the answer on output.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;  // NOLINT(cert-env33-c)
  const std::string answer = read_bytes(cgi_dir / "answer");
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return {answer, ""};
  return {answer.substr(0, end + 2), answer.substr(end + 4)};
}

std::string upload_body(const std::string& file_name, const std::string& bytes, const std::string& group,
                        const std::string& extra_part = "") {
  const std::string d = "--b0undary";
  return d + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n" + d +
         "\r\nContent-Disposition: form-data; name=\"group\"\r\n\r\n" + group + "\r\n" + extra_part + d +
         "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\n<b>bold</b>, plain\r\n" + d + "--\r\n";
}

// The answer's kind, as the page marks it: data-result="registered", "already-in", "refused", ...
std::string result_of(const Answer& answer) {
  const std::size_t at = answer.body.find("data-result=\"");
  if (at == std::string::npos) return "none";
  const std::size_t from = at + 13;
  return answer.body.substr(from, answer.body.find('"', from) - from);
}

std::string status_of(const Answer& answer) {
  return answer.head.starts_with("Status: ") ? answer.head.substr(8, 3) : "200";
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Text as the pages write it into HTML.
std::string example_html(const std::string& text) {
  std::string html;
  for (const char c : text) {
    if (c == '\'') {
      html += "&#39;";
    } else if (c == '"') {
      html += "&quot;";
    } else if (c == '<') {
      html += "&lt;";
    } else if (c == '>') {
      html += "&gt;";
    } else if (c == '&') {
      html += "&amp;";
    } else {
      html += c;
    }
  }
  return html;
}

class PatternPages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(cgi);
    set_variable("DOBBY_REGISTER", ZEL_COMMAND_PATH);
    set_variable("ZEL_DIR", "../zel");
    set_variable("UPLOAD_LIMIT", "100000");
    set_variable("SITE_ORIGIN", "https://patterns.example.org http://127.0.0.1:18018");
  }
  void TearDown() override {
    for (const char* name :
         {"DOBBY_REGISTER", "ZEL_DIR", "UPLOAD_LIMIT", "SITE_ORIGIN", "HTTP_IF_NONE_MATCH", "HTTP_IF_MODIFIED_SINCE"})
      set_variable(name, "");
  }
  Answer get(const std::string& query) { return request(cgi, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}); }
  Answer post(const std::string& body) { return request(cgi, post_variables, body); }

  Store store;
  const std::filesystem::path cgi = store.root() / "cgi-bin";
  const std::vector<std::pair<std::string, std::string>> post_variables{
      {"REQUEST_METHOD", "POST"},
      {"CONTENT_TYPE", "multipart/form-data; boundary=b0undary"},
      {"HTTP_HOST", "127.0.0.1:18018"},
      {"HTTP_ORIGIN", "http://127.0.0.1:18018"}};
};

TEST_F(PatternPages, UploadBrowseDownloadAndRefuse) {
  // NUL, CR LF, ^Z (the end of a Windows text stream) and the boundary where it is no delimiter.
  const std::string pattern = "dobby\0\r\n\r\n\n--b0undary --b0undary\r\n\x1a\xff"s;
  const Answer registered = post(upload_body("twill 01.dby", pattern, "g1"));
  EXPECT_EQ(registered.head, "Content-Type: text/html; charset=utf-8\r\n");
  EXPECT_EQ(result_of(registered), "registered") << registered.body;
  EXPECT_TRUE(
      holds(registered.body, "The pattern \u201Ctwill 01.dby\u201D (36 bytes) is stored in the group \u201Cg1\u201D."))
      << registered.body;
  EXPECT_TRUE(holds(registered.body, "<a id=\"download\" href=\"?group=g1&amp;file=twill%2001.dby\">"))
      << registered.body;
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "g1" / "twill 01.dby"), pattern);
  EXPECT_EQ(read_bytes(store.data() / "DobbyList" / "g1"), "twill 01.dby,g1,<b>bold</b>, plain\r\n");
  EXPECT_EQ(snapshot(store.data() / "SetValueFile"), (std::map<std::string, std::string>{}));

  const Answer groups = get("");
  EXPECT_TRUE(
      holds(groups.body, "<tr><th scope=\"row\"><a href=\"?group=g1\">g1</a></th><td class=\"number\">1</td></tr>"))
      << groups.body;
  EXPECT_TRUE(holds(groups.body, "<html lang=\"en\">") && holds(groups.body, "name=\"viewport\"")) << groups.body;
  const Answer group = get("group=g1");
  EXPECT_TRUE(holds(group.body,
                    "<tr><th scope=\"row\"><a href=\"?group=g1&amp;file=twill%2001.dby\">twill 01.dby</a></th>"
                    "<td class=\"number\">36 bytes</td>"))
      << group.body;
  EXPECT_TRUE(holds(group.body, "<td><div>&lt;b&gt;bold&lt;/b&gt;, plain</div></td>")) << group.body;

  const Answer download = get("group=g1&file=twill%2001.dby");
  EXPECT_TRUE(download.head.starts_with("Content-Type: application/octet-stream\r\nETag: \"")) << download.head;
  EXPECT_TRUE(holds(download.head,
                    "\r\nCache-Control: max-age=31536000, immutable\r\nContent-Length: 36\r\n"
                    "Content-Disposition: attachment; filename=\"twill 01.dby\"; "
                    "filename*=UTF-8''twill%2001.dby\r\n"))
      << download.head;
  EXPECT_EQ(download.body, pattern);
  // The validators bring a 304 with no body: by the ETag, and by the date when no ETag is sent.
  const std::size_t tag_at = download.head.find("ETag: ") + 6;
  const std::string tag = download.head.substr(tag_at, download.head.find("\r\n", tag_at) - tag_at);
  const std::size_t date_at = download.head.find("Last-Modified: ") + 15;
  const std::string date = download.head.substr(date_at, download.head.find("\r\n", date_at) - date_at);
  struct Revalidation {
    const char* why;
    std::string none_match;
    std::string modified_since;
    const char* status;
  };
  for (const Revalidation& again :
       std::vector<Revalidation>{{"the same ETag", "W/\"other\", " + tag, "", "304"},
                                 {"another ETag, whatever the date", "\"other\"", date, "200"},
                                 {"the same date", "", date, "304"},
                                 {"an earlier date", "", "Thu, 01 Jan 1970 00:00:00 GMT", "200"}}) {
    SCOPED_TRACE(again.why);
    set_variable("HTTP_IF_NONE_MATCH", again.none_match);
    set_variable("HTTP_IF_MODIFIED_SINCE", again.modified_since);
    const Answer answer = get("group=g1&file=twill%2001.dby");
    EXPECT_EQ(status_of(answer), again.status) << answer.head;
    EXPECT_EQ(answer.body, again.status == "304"s ? "" : pattern);
  }
  set_variable("HTTP_IF_NONE_MATCH", "");
  set_variable("HTTP_IF_MODIFIED_SINCE", "");

  // Every upload the page refuses: its status, its kind, nothing stored, nothing left staged.
  const auto before = snapshot(store.data());
  struct Refusal {
    const char* why;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string body;
    const char* status;
    const char* result;
    std::string sentence;  // a part of what the weaver reads
  };
  auto other_origin = post_variables;
  other_origin[3].second = "http://evil.example";
  auto rebinding = post_variables;  // a DNS-rebinding page: Host and Origin agree, but are not the site's
  rebinding[2].second = "evil.example";
  rebinding[3].second = "http://evil.example";
  const std::vector<Refusal> refusals{
      {"the same name again", post_variables, upload_body("twill 01.dby", "other bytes", "g1"), "409", "already-in",
       "A pattern named \u201Ctwill 01.dby\u201D is already in the group \u201Cg1\u201D; nothing was stored."},
      {"a group differing only in capitals", post_variables, upload_body("f.dby", "x", "G1"), "409", "similar-group",
       "There is a group named \u201Cg1\u201D already"},
      {"a separator in the name", post_variables, upload_body("a\\b.dby", "x", "g1"), "400", "refused",
       "The file name holds '\\', which separates folders"},
      {"a NUL in the name", post_variables, upload_body("a\0b.dby"s, "x", "g1"), "400", "refused",
       "The file name holds a NUL character"},
      {"a blank at the group's end", post_variables, upload_body("f.dby", "x", "g1 "), "400", "refused",
       "The group name ends with a blank, so it would look the same as \u201Cg1\u201D."},
#ifdef _WIN32  // where a name in other capitals is the same file
      {"the group list's own name in capitals", post_variables, upload_body("f.dby", "x", "DobeGroupList"), "400",
       "refused",
       "'DobeGroupList' is the name under which the store keeps its list of groups, so no group can have it."},
#endif
      {"a comment of 100 Japanese characters", post_variables,
       upload_body("f.dby", "x", "g1")
           .replace(upload_body("f.dby", "x", "g1").find("<b>bold</b>, plain"), 18,
                    [] {
                      std::string text;
                      for (int i = 0; i < 100; ++i) text += "\u65E5";
                      return text;
                    }()),
       "400", "refused", "The comment has 100 characters; only the first 85 fit. Shorten it by 15 characters."},
      {"the group sent twice", post_variables,
       upload_body("f.dby", "x", "gA", "--b0undary\r\nContent-Disposition: form-data; name=\"group\"\r\n\r\ngB\r\n"),
       "400", "refused", "The form sent its group field twice"},
      {"another site's form", other_origin, upload_body("f", "x", "g1"), "403", "refused",
       "did not come from this site"},
      {"a rebinding page", rebinding, upload_body("f", "x", "g1"), "403", "refused", "did not come from this site"},
      {"no origin at all",
       {post_variables[0], post_variables[1], post_variables[2]},
       upload_body("f", "x", "g1"),
       "403",
       "refused",
       "did not come from this site"},
      {"a file over the limit", post_variables, upload_body("f", std::string(100001, 'x'), "g1"), "413", "refused",
       "files of up to 97.7 KB are taken"},
      {"a body over the limit", post_variables, upload_body("f", std::string(200000, 'x'), "g1"), "413", "refused",
       "The upload is 196 KB."},
      {"a body cut short", post_variables, upload_body("f", "x", "g1").substr(0, 60), "400", "refused",
       "The upload arrived incomplete"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    const Answer answer = request(cgi, refusal.variables, refusal.body);
    EXPECT_EQ(status_of(answer), refusal.status) << answer.head;
    EXPECT_EQ(result_of(answer), refusal.result) << answer.body;
    EXPECT_TRUE(holds(answer.body, example_html(refusal.sentence))) << answer.body;
    EXPECT_FALSE(holds(answer.body, "dobby-register") || holds(answer.body, "zeldata")) << answer.body;
    EXPECT_EQ(snapshot(store.data()), before);
  }
  const Answer no_origins = [&] {
    set_variable("SITE_ORIGIN", "");
    return post(upload_body("f", "x", "g1"));
  }();
  EXPECT_EQ(status_of(no_origins), "403");
  EXPECT_TRUE(holds(no_origins.body, "its administrator has still to say at which address it is served"))
      << no_origins.body;

  for (const auto& [query, status] : std::vector<std::pair<std::string, std::string>>{{"group=..&file=x", "404"},
                                                                                      {"group=g1&file=f", "404"},
                                                                                      {"group=g1&group=g2", "400"},
                                                                                      {"group=nothing", "404"}}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(status_of(get(query)), status);
  }
  EXPECT_EQ(status_of(request(cgi, {{"REQUEST_METHOD", "PUT"}})), "405");
  EXPECT_EQ(read_bytes(store.data() / "DobbyFile" / "g1"), "twill 01.dby\r\n") << "nothing refused was filed";
}

// A run the command refuses after the page's checks (here: no store directory for the pattern's
// group to go in) is a fault of the site: 500, the command's lines in the server's log, and the
// staged upload taken back.
TEST_F(PatternPages, ARunTheCommandRefusesLeavesNothingStaged) {
  std::filesystem::remove_all(store.data() / "DobbyList");
  const Answer answer = post(upload_body("f.dby", "bytes", "g1"));
  EXPECT_EQ(status_of(answer), "500") << answer.head;
  EXPECT_EQ(result_of(answer), "failed");
  EXPECT_FALSE(holds(answer.body, "dobby-register") || holds(answer.body, "zeldata")) << answer.body;
  EXPECT_EQ(snapshot(store.data() / "SetValueFile"), (std::map<std::string, std::string>{}));
}

// Something that is no file where uploads are staged fails every upload: the weaver is told that
// the site's administrator must clear it, and nothing is stored or left behind.
TEST_F(PatternPages, AStagingPlaceThatIsNoFileIsSaidAsSuch) {
  std::filesystem::create_directory(store.data() / "SetValueFile" / "FileData");
  const Answer answer = post(upload_body("f.dby", "bytes", "g1"));
  EXPECT_EQ(status_of(answer), "500") << answer.head;
  EXPECT_TRUE(holds(answer.body, "until its administrator clears the place where uploads wait")) << answer.body;
  EXPECT_EQ(snapshot(store.data() / "SetValueFile"), (std::map<std::string, std::string>{{"FileData", "<dir>"}}));
  EXPECT_FALSE(std::filesystem::exists(store.data() / "Dobby" / "g1" / "f.dby"));
}

// Without DOBBY_REGISTER the page runs the command installed beside it: bin/ of the prefix it is
// installed in, wherever that prefix stands (on Windows the pages stand in that bin/ too).
TEST_F(PatternPages, TheDefaultCommandIsTheOneInstalledBesideThePage) {
  const std::filesystem::path prefix = store.root() / "moved prefix";
#ifdef _WIN32
  const std::filesystem::path page_dir = prefix / "bin";  // the Windows package puts the pages beside it
#else
  const std::filesystem::path page_dir = prefix / "share" / "zel" / "examples" / "pattern-pages";
#endif
  std::filesystem::create_directories(page_dir);
  std::filesystem::create_directories(prefix / "bin");
  const std::filesystem::path pages = ZEL_PAGES_PATH;
  const std::filesystem::path command = ZEL_COMMAND_PATH;
  std::filesystem::copy_file(pages, page_dir / pages.filename());
  std::filesystem::copy_file(command, prefix / "bin" / command.filename());
  set_variable("DOBBY_REGISTER", "");
  const Answer answer = request(cgi, post_variables, upload_body("f.dby", "bytes", "g1"), page_dir / pages.filename());
  EXPECT_EQ(result_of(answer), "registered") << answer.body;
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "g1" / "f.dby"), "bytes");
}

// The empty store says how to begin; a long list is shown a page at a time, searchable and in order.
TEST_F(PatternPages, ListsArePagedSearchedAndOrdered) {
  EXPECT_TRUE(holds(get("").body, "No patterns are stored yet.")) << get("").body;
  std::string groups;
  for (int i = 0; i < 250; ++i) groups += "group " + std::to_string(1000 + i) + "\r\n";
  groups += "group 1000\r\n";  // a repeat is shown once
  write_bytes(store.data() / "Dobby" / "dobegrouplist", groups);
  const auto rows = [](const std::string& body) {
    std::vector<std::string> names;
    for (std::size_t at = body.find("\">group "); at != std::string::npos; at = body.find("\">group ", at + 1))
      names.push_back(body.substr(at + 2, 10));
    return names;
  };
  const Answer first = get("");
  EXPECT_EQ(rows(first.body).size(), 100u);
  EXPECT_EQ(rows(first.body).front(), "group 1000");
  EXPECT_TRUE(holds(first.body, "Showing 1\u2013100 of 250 groups")) << first.body;
  EXPECT_TRUE(holds(first.body, "<a id=\"next\" rel=\"next\" href=\"?page=2\">")) << first.body;
  const Answer last = get("page=3&sort=-name");
  EXPECT_EQ(rows(last.body).size(), 50u);
  EXPECT_EQ(rows(last.body).front(), "group 1049");
  EXPECT_EQ(rows(last.body).back(), "group 1000");
  const Answer newest = get("sort=-added");
  EXPECT_EQ(rows(newest.body).front(), "group 1249");
  const Answer found = get("q=GROUP+124");
  EXPECT_EQ(rows(found.body),
            (std::vector<std::string>{"group 1240", "group 1241", "group 1242", "group 1243", "group 1244",
                                      "group 1245", "group 1246", "group 1247", "group 1248", "group 1249"}));
}

// Names beyond ASCII from the form to the disk and back: the browser's UTF-8 in the store's
// encoding on disk (on Windows the code page, 1252 under the tests, as a registration from cmd
// writes them), shown, linked and downloaded in UTF-8, and found again by a second upload.
TEST_F(PatternPages, NamesBeyondAsciiGoToTheStoresEncodingAndBack) {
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
  const Answer first = post(upload_body(form_file, "P", form_group));
  EXPECT_EQ(result_of(first), "registered") << first.body;
  // The same names again are the pattern that stands, in the store's encoding or not.
  const Answer again = post(upload_body(form_file, "P", form_group));
  EXPECT_EQ(result_of(again), "already-in") << again.body;
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "dobegrouplist"), group + "\r\n");
  EXPECT_EQ(read_bytes(store.data() / "DobbyFile" / on_disk), file + "\r\n");
  EXPECT_EQ(read_bytes(store.data() / "DobbyList" / on_disk), file + "," + group + ",<b>bold</b>, plain\r\n");

  const Answer groups = get("");
  EXPECT_TRUE(holds(groups.body, "\">" + form_group + "</a></th><td class=\"number\">1</td>")) << groups.body;
  const Answer page = get("group=Gruppe%20%C3%A4");
  EXPECT_TRUE(holds(page.body, "\">" + form_file + "</a></th>")) << page.body;
  EXPECT_TRUE(holds(page.body, "<div>&lt;b&gt;bold&lt;/b&gt;, plain</div>")) << page.body;
  const Answer download = get("group=Gruppe%20%C3%A4&file=%C3%A9-M%C3%BCller.dby");
  EXPECT_TRUE(holds(download.head, "filename*=UTF-8''%C3%A9-M%C3%BCller.dby\r\n")) << download.head;
  EXPECT_EQ(download.body, "P");

  // A file name as old browsers send it, the whole path it came from: its last part is the name.
  const Answer old = post(upload_body("C:\\Users\\weaver\\ie.dby", "Q", "g1"));
  EXPECT_EQ(result_of(old), "registered") << old.body;
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "g1" / "ie.dby"), "Q");
}

}  // namespace
}  // namespace zel::test
