// The upload form: the limits and name rules said before sending and checked in the browser where
// it can (maxlength, sizes, the characters a name cannot hold), the groups offered, a group that
// differs from one only in capitals or blanks warned of, and the upload's progress shown with the
// button held down; without script the form is sent as it stands, and the server checks it all again.
#include <string>

#include "../common/cgi_form.h"
#include "pages.h"

namespace pages {
namespace {

using example::html_escape;

// Groups offered in the group field's list: beyond that many the weaver types the name.
constexpr std::size_t offered_groups = 2000;

// The form's script: checks before sending, the near-duplicate warning, and the progress of the
// upload sent by XMLHttpRequest, whose answer then replaces the page as a sent form's would.
constexpr std::string_view script = R"(
(function () {
  var form = document.getElementById('upload-form');
  if (!form || !window.XMLHttpRequest || !window.TextEncoder) return;
  var limit = Number(form.getAttribute('data-limit'));
  var status = document.getElementById('status');
  var progress = document.getElementById('progress');
  var send = document.getElementById('send');
  var group = document.getElementById('group');
  var warning = document.getElementById('group-warning');
  var bytes = function (text) { return new TextEncoder().encode(text).length; };
  var key = function (text) { return text.trim().replace(/\s+/g, ' ').toLowerCase(); };
  var groups = Array.prototype.map.call(document.querySelectorAll('#groups option'), function (o) { return o.value; });
  group.addEventListener('input', function () {
    var typed = group.value, similar = '';
    if (groups.indexOf(typed) < 0) {
      groups.forEach(function (g) { if (!similar && key(g) === key(typed)) similar = g; });
    }
    warning.textContent = similar ? 'There is a group named \u201C' + similar + '\u201D already; this would be a ' +
      'new group that looks almost the same. Choose \u201C' + similar + '\u201D if you meant it.' : '';
  });
  var problem = function () {
    var file = form.elements.file.files[0];
    if (!file) return 'Choose a pattern file.';
    if (file.size > limit) return 'The file is larger than this site takes: files of up to ' + form.getAttribute('data-limit-words') + ' are taken.';
    if (/[\/\\,\r\n\0]/.test(file.name)) return 'The file name holds a character a name in the store cannot hold (/, \\ or a comma). Rename the file and choose it again.';
    if (/[\/\\,]/.test(group.value)) return 'The group name holds a character a name in the store cannot hold (/, \\ or a comma).';
    if (group.value !== group.value.trim()) return 'The group name begins or ends with a blank. Remove the blank.';
    if (bytes(group.value) > Number(group.getAttribute('data-bytes'))) return 'The group name is too long; shorten it.';
    if (bytes(form.elements.comment.value) > Number(form.elements.comment.getAttribute('data-bytes'))) return 'The comment is too long; shorten it.';
    return '';
  };
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (send.disabled) return;
    var why = problem();
    if (why) { status.textContent = why; return; }
    send.disabled = true;
    progress.hidden = false;
    progress.value = 0;
    status.textContent = 'Sending\u2026';
    var request = new XMLHttpRequest();
    request.upload.addEventListener('progress', function (e) {
      if (e.lengthComputable) {
        progress.max = e.total;
        progress.value = e.loaded;
        status.textContent = 'Sending\u2026 ' + Math.floor(100 * e.loaded / e.total) + ' %';
      }
    });
    request.addEventListener('load', function () {
      document.open();
      document.write(request.responseText);
      document.close();
    });
    request.addEventListener('error', function () {
      send.disabled = false;
      progress.hidden = true;
      status.textContent = 'The upload was cut off before it arrived; check the connection and send it again.';
    });
    request.open('POST', form.action);
    request.send(new FormData(form));
  });
})();
)";

}  // namespace

void upload_form(std::string_view group, const Settings& settings) {
  const NameList groups = read_names(patterns_directory(), group_list_name());
  std::string options;
  std::size_t offered = 0;
  for (const std::string_view name : groups.names) {
    if (offered++ == offered_groups) break;
    options += "<option value=\"" + html_escape(name) + "\"></option>";
  }
  const std::string limit_words = size_words(settings.upload_limit);
  std::string body = "<h1>Upload a pattern</h1>\n<nav class=\"back\"><a id=\"groups-link\" href=\"" + groups_link() +
                     "\">All groups</a></nav>\n"
                     "<form id=\"upload-form\" method=\"post\" enctype=\"multipart/form-data\" action=\"?upload=1\" "
                     "data-limit=\"" +
                     std::to_string(settings.upload_limit) + "\" data-limit-words=\"" + limit_words + "\">\n";
  body +=
      "<p><label for=\"file\">Pattern file</label><br><input type=\"file\" id=\"file\" name=\"file\" required></p>\n"
      "<p class=\"hint\" id=\"file-hint\">Up to " +
      limit_words +
      ". It is stored under its own name, which cannot hold / or \\ or a comma; a group holds each name once.</p>\n";
  body +=
      "<p><label for=\"group\">Group</label><br><input type=\"text\" id=\"group\" name=\"group\" required "
      "maxlength=\"" +
      std::to_string(longest_group()) + "\" data-bytes=\"" + std::to_string(longest_group()) +
      "\" list=\"groups\" autocomplete=\"off\" value=\"" + html_escape(group) + "\"><datalist id=\"groups\">" +
      options + "</datalist></p>\n<p class=\"hint\">One of the site's groups, or a new name (up to " +
      std::to_string(longest_group()) +
      " letters a to z; letters of other alphabets take more room). No / or \\ or comma, no blank at either "
      "end.</p>\n<p class=\"warning\" id=\"group-warning\" role=\"alert\"></p>\n";
  body +=
      "<p><label for=\"comment\">Comment</label><br><input type=\"text\" id=\"comment\" name=\"comment\" maxlength=\"" +
      std::to_string(longest_comment()) + "\" data-bytes=\"" + std::to_string(longest_comment()) +
      "\"></p>\n<p class=\"hint\">Optional; one line, up to " + std::to_string(longest_comment()) +
      " letters a to z (fewer of other alphabets).</p>\n";
  body +=
      "<p><button type=\"submit\" id=\"send\">Upload</button> <progress id=\"progress\" hidden></progress> "
      "<span id=\"status\" role=\"status\"></span></p>\n</form>\n<script>" +
      std::string(script) + "</script>\n";
  write_page(200, "Upload a pattern", body);
}

}  // namespace pages
