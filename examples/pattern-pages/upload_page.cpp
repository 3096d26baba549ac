// The upload: the form, and its POST read as multipart/form-data, staged and registered under the
// site's registration lock, answered with this request's own result.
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

constexpr std::size_t field_limit = 4096;           // a group or a comment; the command takes 255
constexpr std::uint64_t form_overhead = 64 * 1024;  // the form's other fields and part heads
constexpr std::chrono::seconds lock_wait{60};

// The origin this page was reached at, as a browser writes it in Origin: "http://host:port".
std::string own_origin() {
  const std::string_view https = example::request_variable("HTTPS");
  const bool secure = https == "on" || https == "ON" || https == "1";
  return std::string(secure ? "https://" : "http://") + std::string(example::request_variable("HTTP_HOST"));
}

// Why a POST is taken for another site's: its Origin (or, without one, its Referer) is not this
// page's own origin. A request that has neither is refused too: every browser sends one of them.
std::string cross_site_problem() {
  const std::string origin = own_origin();
  const std::string_view sent = example::request_variable("HTTP_ORIGIN");
  if (!sent.empty()) return sent == origin ? "" : "The form was sent from another site (" + std::string(sent) + ").";
  const std::string_view referer = example::request_variable("HTTP_REFERER");
  if (referer.empty()) return "The form was sent without an Origin or Referer header.";
  if (referer == origin || referer.starts_with(origin + "/")) return "";
  return "The form was sent from another site's page.";
}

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

std::string result_page(std::string_view outcome, std::string_view detail, std::string_view group,
                        std::string_view messages) {
  std::string body = "<h1>Upload a pattern</h1>\n<p id=\"result\">" + std::string(outcome) + "</p>\n";
  if (!detail.empty()) body += "<p id=\"detail\">" + html_escape(detail) + "</p>\n";
  body += "<ul id=\"messages\">\n";
  while (!messages.empty()) {
    const std::size_t end = messages.find('\n');
    body += "<li>" + html_escape(messages.substr(0, end)) + "</li>\n";
    messages.remove_prefix(end == std::string_view::npos ? messages.size() : end + 1);
  }
  body += "</ul>\n<p>";
  if (name_problem(group, true).empty())
    body += "<a id=\"group\" href=\"" + group_link(group) + "\">The group " + html_escape(group) + "</a> · ";
  body += "<a id=\"again\" href=\"?upload=1&amp;group=" + html_escape(example::link_value(group)) +
          "\">Upload another</a> · <a href=\"?\">All groups</a></p>\n";
  return body;
}

}  // namespace

void upload_form(std::string_view group) {
  write_page("Upload a pattern",
             "<h1>Upload a pattern</h1>\n"
             "<form method=\"post\" enctype=\"multipart/form-data\" action=\"?\">\n"
             "<p><label>Pattern file <input type=\"file\" name=\"file\" required></label></p>\n"
             "<p><label>Group <input name=\"group\" value=\"" +
                 html_escape(group) +
                 "\" required></label></p>\n"
                 "<p><label>Comment <input name=\"comment\"></label></p>\n"
                 "<p><button type=\"submit\">Register</button></p>\n</form>\n"
                 "<p><a href=\"?\">All groups</a></p>\n");
}

void upload(const Settings& settings) {
  if (const std::string problem = cross_site_problem(); !problem.empty()) {
    return example::write_error_page(403, problem);
  }
  const std::optional<std::string> boundary = zel::multipart_boundary(example::request_variable("CONTENT_TYPE"));
  if (!boundary) return example::write_error_page(415, "The form must be sent as multipart/form-data.");
  const std::string_view length_text = example::request_variable("CONTENT_LENGTH");
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
  if (length_text.empty() || error != std::errc{} || end != length_text.data() + length_text.size()) {
    return example::write_error_page(411, "The request does not say how long its body is.");
  }
  const std::uint64_t body_limit = settings.upload_limit + form_overhead;
  if (length > body_limit) {
    return example::write_error_page(413, "The upload is " + std::to_string(length) +
                                              " bytes long; this page takes at most " + std::to_string(body_limit) +
                                              " bytes.");
  }

  // The file goes to a staged upload of its own as it arrives; the lock is not held meanwhile.
  zel::StagedUpload staged = zel::begin_upload();
  if (!staged.ok()) return example::write_error_page(500, staged.error());
  std::string file_name;
  std::string group;
  std::string comment;
  int files = 0;
  std::string* field = nullptr;  // the text field being read, when not the file
  bool field_too_long = false;
  bool file_too_large = false;
  Body body(length);
  zel::MultipartLimits limits;
  limits.max_parts = 8;
  limits.max_total_bytes = length;
  const zel::MultipartHandler handler{[&](const zel::MultipartPart& part) {
                                        field = nullptr;
                                        if (part.name == "file" && part.file_name && ++files == 1) {
                                          file_name = *part.file_name;
                                        } else if (part.name == "group" && !part.file_name) {
                                          field = &group;
                                        } else if (part.name == "comment" && !part.file_name) {
                                          field = &comment;
                                        }
                                        return true;
                                      },
                                      [&](std::string_view piece) {
                                        if (field != nullptr) {
                                          field->append(piece);
                                          field_too_long = field_too_long || field->size() > field_limit;
                                          return !field_too_long;
                                        }
                                        if (files != 1) return true;  // a field this page does not read
                                        file_too_large = staged.size() + piece.size() > settings.upload_limit;
                                        return !file_too_large && staged.write(piece);
                                      },
                                      [&] {
                                        if (field == nullptr && files == 1)
                                          ++files;  // the one file is over; a second is ignored
                                        field = nullptr;
                                        return true;
                                      }};
  const zel::MultipartError read = zel::read_multipart(
      *boundary, [&](char* buffer, std::size_t size) { return body.read(buffer, size); }, handler, limits);
  if (file_too_large) {
    return example::write_error_page(
        413, "The pattern file is larger than this page takes (" + std::to_string(settings.upload_limit) + " bytes).");
  }
  if (field_too_long) return example::write_error_page(413, "A field of the form is longer than this page takes.");
  if (!staged.ok()) return example::write_error_page(500, staged.error());
  if (read != zel::MultipartError::none) {
    return example::write_error_page(
        400, std::string("The upload cannot be read: ") + zel::multipart_error_text(read) + ".");
  }
  // Old browsers on Windows send the whole path the file came from (C:\Users\...\ie.dby, or
  // \\server\share\...): its last part is the name. Any other name is taken as it is sent.
  const bool windows_path =
      (file_name.size() > 2 && file_name[1] == ':' && file_name[2] == '\\') || file_name.starts_with("\\\\");
  if (windows_path) file_name.erase(0, file_name.find_last_of('\\') + 1);
  if (files == 0 || file_name.empty()) return example::write_error_page(400, "The form holds no pattern file.");
  // The form's UTF-8 in the store's encoding, once, here (zel/store.h): on Windows the code page.
  std::string why;
  const std::string stored_file = zel::store::from_utf8(file_name, why);
  if (!why.empty()) return example::write_error_page(400, "The file name '" + file_name + "' " + why + ".");
  const std::string stored_group = zel::store::from_utf8(group, why);
  if (!why.empty()) return example::write_error_page(400, "The group '" + group + "' " + why + ".");
  const std::string stored_comment = zel::store::from_utf8(comment, why);
  if (!why.empty()) return example::write_error_page(400, "The comment " + why + ".");

  // One registration at a time, site-wide: from the move to FileData until TimeExec.dat is read.
  zel::RegistrationLock lock = zel::lock_registrations(lock_wait);
  if (!lock.held()) return example::write_error_page(503, "The upload was not registered: " + lock.error() + ".");
  if (!staged.stage(lock)) return example::write_error_page(500, staged.error());
  const zel::RegistrationRun run =
      zel::run_registration(lock, settings.command, stored_file, stored_group, stored_comment);
  lock.release();
  const char* outcome = run.result == zel::RegistrationRun::Result::registered       ? "registered"
                        : run.result == zel::RegistrationRun::Result::not_registered ? "not registered"
                                                                                     : "the command could not run";
  write_page("Upload a pattern", result_page(outcome, run.trouble, group, run.messages));
}

}  // namespace pages
