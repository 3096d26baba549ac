// The upload: the POST read as multipart/form-data into a staged upload of its own, then decided
// under the site's registration lock before the command runs: a name the group holds already is
// answered as such and nothing is stored, so that "stored" is said only of this request's bytes.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include "../common/cgi_form.h"
#include "pages.h"

#include <zel/multipart.h>
#include <zel/registration.h>
#include <zel/store.h>

namespace pages {
namespace {

using example::html_escape;

constexpr std::size_t field_limit = 4096;           // a group or a comment as read; the store takes less
constexpr std::uint64_t form_overhead = 64 * 1024;  // the form's other fields and part heads
constexpr std::chrono::seconds lock_wait{60};

// The request's body: CONTENT_LENGTH bytes of standard input, never more.
class Body {
 public:
  explicit Body(std::uint64_t length) : left_(length) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    if (want == 0) return 0;
    const std::size_t got = std::fread(buffer, 1, want, stdin);
    left_ -= got;
    return got == 0 ? (std::ferror(stdin) ? -1 : 0) : static_cast<std::ptrdiff_t>(got);
  }

 private:
  std::uint64_t left_;
};

// The links a refused upload offers: the form again (its group kept), the group only if it exists.
std::string refusal_links(std::string_view group) {
  std::string links = "<a id=\"again\" href=\"" + upload_link(group) + "\">Back to the upload form</a>";
  if (group_exists(group))
    links += "<a id=\"group-link\" href=\"" + group_link(group) + "\">The group " + html_escape(group) + "</a>";
  return links;
}

// A refused upload: its status, a title, the sentence; data-result says which answer it is.
void refuse(int status, std::string_view result, std::string_view title, std::string_view sentence,
            std::string_view group) {
  std::string body = "<h1>" + html_escape(title) + "</h1>\n<p id=\"result\" class=\"refusal\" data-result=\"" +
                     std::string(result) + "\">" + html_escape(sentence) + "</p>\n<nav class=\"back\">" +
                     refusal_links(group) + "<a id=\"groups-link\" href=\"" + groups_link() +
                     "\">All groups</a></nav>\n";
  write_page(status, title, body);
}

// The name a browser sent for the file: Chromium and Firefox send a '"' of it as %22.
std::string sent_file_name(std::string_view name) {
  std::string decoded;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name.substr(at, 3) == "%22") {
      decoded += '"';
      at += 2;
    } else {
      decoded += name[at];
    }
  }
  return decoded;
}

// The command's lines, one a line, for the server's log.
void log_run(std::string_view what, std::string_view messages) {
  while (!messages.empty()) {
    const std::size_t end = messages.find('\n');
    log_for_administrator(std::string(what) + ": " + std::string(messages.substr(0, end)));
    messages.remove_prefix(end == std::string_view::npos ? messages.size() : end + 1);
  }
}

// A group's name as weavers tell groups apart: blanks at the ends dropped, runs of blanks as one,
// ASCII letters in small.
std::string look_of(std::string_view name) {
  std::string look;
  for (const char c : name) {
    if (c == ' ' && (look.empty() || look.back() == ' ')) continue;
    look += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (!look.empty() && look.back() == ' ') look.pop_back();
  return look;
}

// A group of the store whose name looks like `group` (look_of), or "".
std::string similar_group(std::string_view group) {
  const std::string look = look_of(group);
  const NameList groups = read_names(patterns_directory(), group_list_name());
  for (const std::string_view name : groups.names) {
    if (look_of(name) == look) return std::string(name);
  }
  return {};
}

void stored_page(std::string_view file, std::string_view group, std::uint64_t size) {
  const std::string title = "Pattern stored";
  std::string body = "<h1>" + title +
                     "</h1>\n<p id=\"result\" class=\"stored\" data-result=\"registered\">The pattern " +
                     html_escape(pages::quoted(file)) + " (" + size_words(size) + ") is stored in the group " +
                     html_escape(pages::quoted(group)) + ".</p>\n<nav class=\"back\"><a id=\"download\" href=\"" +
                     download_link(group, file) + "\">Download it</a><a id=\"group-link\" href=\"" + group_link(group) +
                     "\">The group " + html_escape(group) + "</a><a id=\"again\" href=\"" + upload_link(group) +
                     "\">Upload another</a><a id=\"groups-link\" href=\"" + groups_link() + "\">All groups</a></nav>\n";
  write_page(200, title, body);
}

}  // namespace

void upload(const Settings& settings) {
  constexpr std::string_view not_stored = "The pattern was not stored";
  if (const std::string problem = cross_site_problem(settings); !problem.empty())
    return refuse(403, "refused", not_stored, problem, {});
  const std::optional<std::string> boundary = zel::multipart_boundary(example::request_variable("CONTENT_TYPE"));
  if (!boundary) {
    return refuse(415, "refused", not_stored,
                  "The upload did not arrive as a form with a file. Send it from the site's upload page.", {});
  }
  const std::string_view length_text = example::request_variable("CONTENT_LENGTH");
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
  if (length_text.empty() || error != std::errc{} || end != length_text.data() + length_text.size()) {
    return refuse(411, "refused", not_stored, "The browser did not say how large the upload is. Please send it again.",
                  {});
  }
  const std::string too_large = "The pattern file is larger than this site takes: files of up to " +
                                size_words(settings.upload_limit) + " are taken.";
  if (length > settings.upload_limit + form_overhead) {
    return refuse(413, "refused", not_stored, "The upload is " + size_words(length) + ". " + too_large, {});
  }

  // The file goes to a staged upload of its own as it arrives; the lock is not held meanwhile.
  zel::StagedUpload staged = zel::begin_upload();
  if (!staged.ok()) {
    log_for_administrator(staged.error());
    return refuse(500, "failed", not_stored, "The site could not take the upload just now. Please try again later.",
                  {});
  }
  std::string file_name;
  std::string group;
  std::string comment;
  int files = 0;
  bool file_open = false;
  std::string* field = nullptr;  // the text field being read, when not the file
  bool groups = false;
  bool comments = false;
  std::string twice;  // the field sent twice, if any
  bool field_too_long = false;
  bool file_too_large = false;
  Body body(length);
  zel::MultipartLimits limits;
  limits.max_parts = 8;
  limits.max_total_bytes = length;
  const zel::MultipartHandler handler{[&](const zel::MultipartPart& part) {
                                        field = nullptr;
                                        file_open = false;
                                        if (part.name == "file" && part.file_name) {
                                          if (++files == 2) twice = "file";
                                          file_open = files == 1;
                                          if (file_open) file_name = sent_file_name(*part.file_name);
                                        } else if (part.name == "group" && !part.file_name) {
                                          if (groups) twice = "group";
                                          field = groups ? nullptr : &group;
                                          groups = true;
                                        } else if (part.name == "comment" && !part.file_name) {
                                          if (comments) twice = "comment";
                                          field = comments ? nullptr : &comment;
                                          comments = true;
                                        }
                                        return twice.empty();
                                      },
                                      [&](std::string_view piece) {
                                        if (field != nullptr) {
                                          field->append(piece);
                                          field_too_long = field_too_long || field->size() > field_limit;
                                          return !field_too_long;
                                        }
                                        if (!file_open) return true;  // a field this page does not read
                                        file_too_large = staged.size() + piece.size() > settings.upload_limit;
                                        return !file_too_large && staged.write(piece);
                                      },
                                      [&] {
                                        field = nullptr;
                                        file_open = false;
                                        return true;
                                      }};
  const zel::MultipartError read = zel::read_multipart(
      *boundary, [&](char* buffer, std::size_t size) { return body.read(buffer, size); }, handler, limits);
  if (!twice.empty()) {
    return refuse(400, "refused", not_stored,
                  "The form sent its " + twice +
                      " field twice, so it is not clear which one was meant. Send it "
                      "again from the site's upload page.",
                  group);
  }
  if (file_too_large) return refuse(413, "refused", not_stored, too_large, group);
  if (field_too_long) {
    return refuse(413, "refused", not_stored,
                  "The group name or the comment is far longer than the store can keep. Shorten it and send the "
                  "form again.",
                  {});
  }
  if (!staged.ok()) {
    log_for_administrator(staged.error());
    return refuse(500, "failed", not_stored, "The site could not take the upload just now. Please try again later.",
                  group);
  }
  if (read != zel::MultipartError::none) {
    log_for_administrator(std::string("an upload could not be read: ") + zel::multipart_error_text(read));
    return refuse(400, "refused", not_stored,
                  "The upload arrived incomplete or damaged. Please send it again from the site's upload page.", group);
  }
  // Old browsers on Windows send the whole path the file came from (C:\Users\...\ie.dby, or
  // \\server\share\...): its last part is the name. Any other name is taken as it is sent.
  const bool windows_path =
      (file_name.size() > 2 && file_name[1] == ':' && file_name[2] == '\\') || file_name.starts_with("\\\\");
  if (windows_path) file_name.erase(0, file_name.find_last_of('\\') + 1);
  if (files == 0)
    return refuse(400, "refused", not_stored, "The form held no pattern file. Choose one and send it again.", group);

  // Every name and the comment checked before the lock: a refusal here touches nothing.
  for (const std::string& words :
       {name_words(group, NameUse::group), name_words(file_name, NameUse::file, group), comment_words(comment)}) {
    if (!words.empty()) return refuse(400, "refused", not_stored, words, group);
  }
  // The form's UTF-8 in the store's encoding (on Windows the code page) for the command, once,
  // here: the names' conversion was judged with them above, the comment's is judged now.
  std::string why;
  const std::string stored_file = zel::store::from_utf8(file_name, why);
  const std::string stored_group = zel::store::from_utf8(group, why);
  const std::string stored_comment = zel::store::from_utf8(comment, why);
  if (!why.empty()) {
    return refuse(400, "refused", not_stored,
                  "The comment " + why +
                      ", which the store cannot keep. Leave that character out and send the "
                      "form again.",
                  group);
  }

  // One registration at a time, site-wide: from the decision until TimeExec.dat is read.
  zel::RegistrationLock lock = zel::lock_registrations(lock_wait);
  if (!lock.held()) {
    log_for_administrator("an upload waited in vain: " + lock.error());
    return refuse(503, "failed", not_stored,
                  "The site is busy storing other patterns, or being backed up. Please send the pattern again in a "
                  "minute.",
                  group);
  }
  // The one true answer for a name the group holds already: the command would count it as a
  // re-registration, keep the old bytes and add this comment. Nothing is stored, nothing listed.
  if (list_holds(files_directory(), group, file_name)) {
    return refuse(409, "already-in", "The pattern is stored already",
                  "A pattern named " + pages::quoted(file_name) + " is already in the group " + pages::quoted(group) +
                      "; nothing was stored. To keep both, rename your file and send it again.",
                  group);
  }
  if (!list_holds(patterns_directory(), group_list_name(), group)) {
    const std::string similar = similar_group(group);
    if (!similar.empty()) {
      return refuse(409, "similar-group", not_stored,
                    "There is a group named " + pages::quoted(similar) + " already, whose name differs from " +
                        pages::quoted(group) +
                        " only in capitals or blanks. Choose that group, or a name that differs from it in more "
                        "than that.",
                    similar);
    }
  }
  if (!staged.stage(lock)) {
    log_for_administrator(staged.error());
    // Something that is no file where uploads wait (a directory, a link) fails every upload until
    // a person removes it: said as such, so that a weaver can pass it on.
    const zel::LinesOutcome blocking = open_in_store(staging_directory(), zel::store::staged_name).outcome();
    const bool blocked = blocking == zel::LinesOutcome::not_regular || blocking == zel::LinesOutcome::symbolic_link;
    return refuse(500, "failed", not_stored,
                  blocked ? "The site cannot take uploads until its administrator clears the place where uploads wait: "
                            "something that is no pattern file stands there. Please tell the site's administrator."
                          : "The site could not take the upload just now. Please try again later.",
                  group);
  }
  const std::uint64_t size = staged.size();
  const zel::RegistrationRun run =
      zel::run_registration(lock, staged, settings.command, stored_file, stored_group, stored_comment);
  log_run("dobby-register", run.messages);
  if (run.result == zel::RegistrationRun::Result::registered) {
    lock.release();
    return stored_page(file_name, group, size);
  }
  std::string withdrawal;
  if (!zel::withdraw_staged_upload(lock, staged, withdrawal)) log_for_administrator(withdrawal);
  lock.release();
  if (run.result == zel::RegistrationRun::Result::could_not_run)
    log_for_administrator("the command could not run: " + run.trouble);
  refuse(500, "failed", not_stored,
         "The site could not store the pattern because of a fault on its side; nothing was stored. The site's "
         "administrator can find the reason in the server's log. Please try again later.",
         group);
}

}  // namespace pages
