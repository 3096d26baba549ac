#!/usr/bin/env python3
"""The example CGI programs in a real browser behind a real web server.

lighttpd (mod_cgi) serves form pages and the examples on a free port of 127.0.0.1; headless
Chromium, driven through chromedriver, types into the forms and submits them, follows the links
the programs build, and uploads, browses and downloads patterns through pattern-pages in a
throwaway store, also from several clients at once.

Usage: browser_test.py --form-echo PATH --pattern-pages PATH --command PATH --check PATH --url-encode-tool PATH
Chromium, chromedriver and lighttpd are found on PATH, or named by ZEL_CHROMIUM,
ZEL_CHROMEDRIVER and ZEL_LIGHTTPD. A browser or server that cannot start fails the test, with
the reason (scripts/install-browser-tools installs them).
"""

import argparse
import base64
import collections
import html
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

ARGS = None  # the programs under test, from the command line

# What the browser types, field by field, in the order of the form; a field is (name, tag, text).
# Typing goes through chromedriver's key events, except for LONG fields, which arrive as one
# inserted text (as a paste or an input method would give it): a key event per byte would take
# minutes.
LONG = "long"
FIELDS = [
    ("plain", "input", "Plain ASCII 123"),
    ("blanks", "input", "   blanks at both ends  "),
    ("specials", "input", "+ & = % # ? / ;"),
    ("punctuation", "input", "\"'`{}|\\^[]~!$()*@:,<>"),
    ("markup", "input", "<b>not bold</b> &amp; &lt;"),
    ("lines", "textarea", "first line\nsecond line\n\nafter an empty line\n"),
    ("scripts", "input", "Ελληνικά Русский 日本語 🧶"),
    ("empty", "input", ""),
    ("twice", "input", "first of two"),
    ("twice", "input", "second of two"),
    ("név=érték", "input", "its name holds '='"),
]

# The web server takes at most 64 KiB of request head, so a GET carries a shorter long value.
LONG_VALUE = {"get": "0123456789abcdef" * 2048, "post": ("Wefts and warps. " * 6100)[:100 * 1024]}  # 32, 100 KiB


def expected_pair(name, text):
    """The pair the toolkit's rules give for a field the browser was given.

    A textarea's line ends go out as CR LF (%0D%0A); the toolkit drops each decoded CR, so every
    line end arrives as LF, which is how the text was typed. Decoding comes before the split at
    the first '=', so an '=' in a field's name ends the name there and the rest joins the value.
    """
    decoded = name + "=" + text
    pair_name, pair_value = decoded.split("=", 1)
    return [pair_name, pair_value]


def fields_with(long_value):
    return FIELDS + [("big", LONG, long_value)]


def expected_pairs(fields, format_field):
    pairs = [expected_pair(name, text) for name, _, text in fields]
    return ([["format", format_field]] if format_field else []) + pairs


def form_page(method, format_field, fields):
    """A static form page for form-echo, by `method`, with a hidden format field when given."""
    rows = []
    if format_field:
        rows.append('<input type="hidden" name="format" value="%s">' % format_field)
    for i, (name, tag, _) in enumerate(fields):
        label = '<label>%s ' % html.escape(name)
        if tag == "textarea":
            rows.append('<p>%s<textarea id="f%d" name="%s" rows="4"></textarea></label></p>' %
                        (label, i, html.escape(name)))
        else:
            rows.append('<p>%s<input id="f%d" name="%s"></label></p>' % (label, i, html.escape(name)))
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>A form</title></head><body>\n'
            '<form method="%s" action="form-echo.cgi">\n%s\n<button id="send" type="submit">Send</button>\n'
            '</form></body></html>\n' % (method, "\n".join(rows)))


# The site's lighttpd configuration, as docs/pattern-pages.md shows it, and the upload limit it sets.
CONFIGURATION_TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                                      "pattern-pages", "lighttpd.conf.in")
UPLOAD_LIMIT = 8 * 1024 * 1024


def site_configuration(values):
    """The configuration template with each @NAME@ replaced; a name left over fails."""
    with open(CONFIGURATION_TEMPLATE, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    text = "".join(re.sub(r"@([A-Z_]+)@", lambda m: values[m.group(1)], line) for line in lines
                   if not line.startswith("#"))
    return text


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_program(setting, *names):
    """The program that the environment variable `setting` names, or the first of `names` found."""
    if os.environ.get(setting):
        if not os.access(os.environ[setting], os.X_OK):
            raise RuntimeError("%s=%s is not an executable program" % (setting, os.environ[setting]))
        return os.environ[setting]
    path = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/usr/bin"])
    for name in names:
        if shutil.which(name, path=path):
            return shutil.which(name, path=path)
    raise RuntimeError("%s not found on PATH, in /usr/sbin or in /usr/bin (%s may name it); install it with "
                       "bash scripts/install-browser-tools" % (" or ".join(names), setting))


def tree(root):
    """Every file under `root` with its bytes, and every directory (as None), by relative path."""
    found = {}
    for directory, subdirectories, files in os.walk(root):
        for name in subdirectories:
            found[os.path.relpath(os.path.join(directory, name), root)] = None
        for name in files:
            with open(os.path.join(directory, name), "rb") as f:
                found[os.path.relpath(os.path.join(directory, name), root)] = f.read()
    return found


class Site:
    """A site root with the web server's documents, the command's zel directory and the store.

    `programs` maps each CGI document (a path below the document root) to the program it runs;
    `command` is the pages' DOBBY_REGISTER ("": the one installed beside the page). By default
    they are the Linux build's examples and command, from the command line.
    """

    def __init__(self, programs=None, command=None):
        if programs is None:
            programs = {"form-echo.cgi": ARGS.form_echo, "patterns.cgi": ARGS.pattern_pages,
                        "broken/patterns.cgi": ARGS.pattern_pages}
        self.command = os.path.abspath(ARGS.command) if command is None else command
        self.root = tempfile.mkdtemp(prefix="zel-browser-")
        self.docs = os.path.join(self.root, "cgi-bin")
        self.zel = os.path.join(self.root, "zel")
        self.data = os.path.join(self.root, "zeldata")
        for directory in (self.docs, os.path.join(self.docs, "broken"), self.zel):
            os.makedirs(directory)
        for directory in ("Dobby", "DobbyFile", "DobbyList", "SetValueFile"):
            os.makedirs(os.path.join(self.data, directory))
        for document, program in programs.items():
            os.symlink(os.path.abspath(program), os.path.join(self.docs, document))
        self.files = os.path.join(self.root, "files")  # what the browser uploads
        os.makedirs(self.files)
        self.server = None
        self.port = None

    def write_document(self, name, text):
        with open(os.path.join(self.docs, name), "w", encoding="utf-8") as f:
            f.write(text)

    def start_server(self):
        """Starts lighttpd on a free port; a port taken meanwhile by another program costs a retry."""
        lighttpd = find_program("ZEL_LIGHTTPD", "lighttpd")
        first = int(os.environ.get("ZEL_BROWSER_PORT") or 0)  # a port of one's own, when runs share a machine
        for attempt in range(3):
            try:
                return self.start_server_on(lighttpd, first if first and attempt == 0 else free_port())
            except RuntimeError:
                if attempt == 2:
                    raise

    def start_server_on(self, lighttpd, port):
        self.port = port
        config = os.path.join(self.root, "lighttpd.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(site_configuration({
                "DOCUMENT_ROOT": self.docs, "BIND": "127.0.0.1", "PORT": str(self.port),
                "ERROR_LOG": os.path.join(self.root, "error.log"), "RUN_AS": "# (started by its own user)",
                "SITE_ORIGIN": self.origin(), "DOBBY_REGISTER": self.command, "ZEL_DIR": "../zel",
                "UPLOAD_LIMIT": str(UPLOAD_LIMIT)}))
            # The browser test's own additions: form-echo's pages and the broken command.
            f.write("\n".join([
                "",
                # A GET's query may hold a multi-line text: lighttpd refuses encoded control
                # characters (%0D%0A) in a URL unless told otherwise.
                'server.http-parseopts = ("url-ctrls-reject" => "disable")',
                "server.max-request-field-size = 65535",
                'debug.log-request-header-on-error = "enable"',
                'mimetype.assign = (".html" => "text/html; charset=utf-8")',
                # /broken/ names a command that is not there.
                '$HTTP["url"] =~ "^/broken/" {',
                '  setenv.add-environment = ("DOBBY_REGISTER" => "%s", "ZEL_DIR" => "%s", "SITE_ORIGIN" => "%s")' %
                (os.path.join(self.root, "missing"), self.zel, self.origin()),
                "}",
                "",
            ]))
        # In the foreground lighttpd leaves its standard error, which its CGI programs write to, where
        # it was: here the error log, where a daemonized server puts it.
        with open(os.path.join(self.root, "error.log"), "ab") as log:
            self.server = subprocess.Popen([lighttpd, "-D", "-f", config], stdin=subprocess.DEVNULL, stderr=log)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                status, self.server = self.server.returncode, None
                raise RuntimeError("lighttpd ended at once with status %d; its log: %s" %
                                   (status, self.log("error.log")))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.server.terminate()
        self.server.wait(timeout=30)
        self.server = None
        raise RuntimeError("lighttpd did not listen on 127.0.0.1:%d within 15 s" % self.port)

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def staged(self):
        """What stands in the staging directory: no page may leave anything there."""
        return sorted(os.listdir(os.path.join(self.data, "SetValueFile")))

    def log(self, name):
        try:
            with open(os.path.join(self.root, name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError as error:
            return "(%s)" % error

    def close(self):
        if self.server is not None:
            self.server.terminate()
            self.server.wait(timeout=30)
        shutil.rmtree(self.root, ignore_errors=True)


def start_browser(profile):
    """Headless Chromium through chromedriver, with a fresh profile in `profile`; reaching only 127.0.0.1."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = find_program("ZEL_CHROMIUM", "chromium", "chromium-browser")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
             "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    for flag in flags:
        options.add_argument(flag)
    service = Service(find_program("ZEL_CHROMEDRIVER", "chromedriver"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(60)
    return driver


class SiteInBrowser(unittest.TestCase):
    """A site behind lighttpd and a headless Chromium, made once for a class's tests, and the
    helpers that use its pages as a weaver does. make_site() gives the class's site."""
    site = None
    driver = None

    @classmethod
    def make_site(cls):
        return Site()

    @classmethod
    def setUpClass(cls):
        cls.site = cls.make_site()
        try:
            cls.site.start_server()
            cls.driver = start_browser(os.path.join(cls.site.root, "chromium-profile"))
        except Exception as error:
            print("browser test: cannot start the web server or the browser: %s: %s" % (type(error).__name__, error),
                  file=sys.stderr)
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.driver is not None:
            cls.driver.quit()
        cls.site.close()

    def open_and_wait(self, action, driver=None):
        """Runs `action` (a click that loads a page) and waits until the new page has loaded."""
        driver = driver or self.driver
        from selenium.common.exceptions import (JavascriptException, NoSuchElementException,
                                                StaleElementReferenceException)
        from selenium.webdriver.support.ui import WebDriverWait
        old = driver.find_element("tag name", "html")
        action()
        # While the old page unloads, a look at it may fail: that only means "not yet".
        not_yet = (JavascriptException, NoSuchElementException, StaleElementReferenceException)
        WebDriverWait(driver, 60, ignored_exceptions=not_yet).until(
            lambda d: d.find_element("tag name", "html") != old and
            d.execute_script("return document.readyState") == "complete")

    def fail_with_page(self, driver, what):
        """Fails with `what`, the page the browser shows and the end of the web server's log."""
        try:
            shown = driver.execute_script("return document.documentElement.outerHTML")[:2000]
        except Exception as error:  # the page itself may be what broke
            shown = "(%s)" % error
        self.fail("%s at %s; the page: %s\nthe server's log ends: %s" %
                  (what, driver.current_url, shown, self.site.log("error.log")[-2000:]))

    def upload_in_browser(self, driver, path, group, comment, page="patterns.cgi"):
        """Uploads the file at `path` through the upload form; the answer's kind and its sentence."""
        from selenium.common.exceptions import (JavascriptException, NoSuchElementException,
                                                StaleElementReferenceException, TimeoutException)
        from selenium.webdriver.support.ui import WebDriverWait
        driver.get(self.site.url(page + "?upload=1"))
        if not driver.find_elements("id", "upload-form"):
            self.fail_with_page(driver, "no upload form")
        driver.find_element("name", "file").send_keys(path)
        group_field = driver.find_element("name", "group")
        group_field.clear()
        group_field.send_keys(group)
        driver.find_element("name", "comment").send_keys(comment)
        driver.find_element("id", "send").click()

        # The answer has replaced the form, or the form's own check stopped it. Looked at in one
        # script: the answer replaces the form's document (written over it by the form's script,
        # or loaded by the browser when scripts are off), so an element of the form found by one
        # call may be gone by the next.
        def answered(d):
            return d.execute_script(
                "const status = document.getElementById('status');"
                "if (document.getElementById('result')) return document.readyState === 'complete';"
                "const words = status ? status.textContent.trim() : '';"
                "return words !== '' && !words.startsWith('Sending');")

        not_yet = (JavascriptException, NoSuchElementException, StaleElementReferenceException)
        try:
            WebDriverWait(driver, 60, ignored_exceptions=not_yet).until(answered)
        except TimeoutException:
            self.fail_with_page(driver, "no answer to the upload in 60 s")
        if not driver.find_elements("id", "result"):
            return "stopped", driver.find_element("id", "status").text
        result = driver.find_element("id", "result")
        return result.get_attribute("data-result"), result.text

    def upload_written(self, directory, name, data, group, comment):
        """Writes `data` to the file `name` in `directory` and uploads it, as upload_in_browser."""
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        return self.upload_in_browser(self.driver, path, group, comment)

    def browser_download(self, href):
        """The bytes the browser gets for a link of the current page, fetched by the page itself."""
        encoded = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then(r => r.blob()).then(b => { const f = new FileReader();"
            "f.onload = () => done(f.result.split(',')[1] || ''); f.readAsDataURL(b); });", href)
        return base64.b64decode(encoded)

    def group_rows(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#patterns tr')].slice(1).map(r => [r.cells[0].textContent, "
            "r.cells[1].textContent, [...r.cells[3].querySelectorAll('div')].map(d => d.textContent), "
            "(r.cells[0].querySelector('a') || {}).href || null]);")


class BrowserTest(SiteInBrowser):
    """form-echo and the pattern pages of this build."""

    def type_into(self, element, tag, text):
        if tag == LONG:
            element.click()
            self.driver.execute_cdp_cmd("Input.insertText", {"text": text})
        elif text:
            element.send_keys(text)
        self.assertEqual(self.driver.execute_script("return arguments[0].value", element), text,
                         "the browser holds what was typed")

    def send_form(self, method, format_field, fields):
        """Loads a form page for `fields`, types each field's text, and submits it."""
        page = "%s-%s.html" % (method, format_field or "html")
        self.site.write_document(page, form_page(method, format_field, fields))
        self.driver.get(self.site.url(page))
        for i, (_, tag, text) in enumerate(fields):
            self.type_into(self.driver.find_element("id", "f%d" % i), tag, text)
        self.open_and_wait(lambda: self.driver.find_element("id", "send").click())

    def page_json(self, key="pairs"):
        """A part of a form-echo JSON answer: "pairs", or "form", the form data as it arrived."""
        text = self.driver.execute_script("return document.body.innerText")
        try:
            return json.loads(text)[key]
        except ValueError:
            self.fail("not a JSON answer: %r" % text[:500])

    def page_pairs(self):
        """The pairs of a form-echo HTML page, as the browser shows them (text, not markup)."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#pairs tr')].map(r => [r.cells[0].textContent, "
            "r.cells[1].textContent]);")

    # ---- form-echo

    def test_form_json_by_get_and_post(self):
        for method in ("get", "post"):
            with self.subTest(method=method):
                fields = fields_with(LONG_VALUE[method])
                self.send_form(method, "json", fields)
                self.assertEqual(self.page_json(), expected_pairs(fields, "json"))

    def test_what_the_browser_sends(self):
        # The form data as the program received it: line ends as CR LF, the specials encoded.
        fields = [("lines", "textarea", "one\ntwo\n"), ("specials", "input", "+ & = % # ? / ;")]
        for method in ("get", "post"):
            with self.subTest(method=method):
                self.send_form(method, "json", fields)
                self.assertEqual(self.page_json("form"),
                                 "format=json&lines=one%0D%0Atwo%0D%0A&specials=%2B+%26+%3D+%25+%23+%3F+%2F+%3B")
                self.assertEqual(self.page_json(), [["format", "json"], ["lines", "one\ntwo\n"],
                                                    ["specials", "+ & = % # ? / ;"]])

    def test_form_html_and_its_link_back(self):
        # The HTML page shows each pair as text; its link, built by build_query_string, must bring
        # the same pairs back through the browser's URL parser and the server's query string.
        fields = fields_with(LONG_VALUE["get"])  # the link is a GET, whatever sent the form
        for method in ("get", "post"):
            with self.subTest(method=method):
                self.send_form(method, "", fields)
                expected = expected_pairs(fields, "")
                self.assertEqual(self.page_pairs(), expected)
                self.assertEqual(self.driver.find_elements("css selector", "#pairs b"), [], "markup shown as text")
                self.open_and_wait(lambda: self.driver.find_element("id", "again").click())
                self.assertEqual(self.page_pairs(), expected)

    def test_url_encoded_file_name_link(self):
        # A file name with blanks, commas, '%', a Latin-1 byte and UTF-8, linked through url_encode.
        name = b"twill 01, 100% wool, \xe9t\xe9 \xe2\x80\x94 \xd0\xb6.dby"
        encoded = subprocess.run([ARGS.url_encode_tool, name.hex()], check=True, capture_output=True).stdout.decode()
        self.assertNotIn(" ", encoded)
        link = "form-echo.cgi?format=json&file=" + encoded
        self.site.write_document("file-link.html", '<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head>'
                                 '<body><a id="file" href="%s">the file</a></body></html>\n' % html.escape(link))
        self.driver.get(self.site.url("file-link.html"))
        self.open_and_wait(lambda: self.driver.find_element("id", "file").click())
        pairs = self.page_json()
        self.assertEqual(pairs[0], ["format", "json"])
        self.assertEqual(pairs[1][0], "file")
        self.assertEqual(pairs[1][1].encode("utf-8", "surrogateescape"), name)
        # The server hands on the query with its escapes in upper case (lighttpd's URL
        # normalisation); the toolkit decodes either case.
        upper_escapes = lambda text: re.sub("%[0-9a-f]{2}", lambda m: m.group(0).upper(), text)
        self.assertEqual(self.page_json("form"), upper_escapes("format=json&file=" + encoded))

    def test_form_of_another_encoding_is_refused(self):
        # A form page may ask the browser for another encoding of its data; form-echo reads only one.
        for encoding in ("multipart/form-data", "text/plain"):
            with self.subTest(encoding=encoding):
                self.site.write_document("other.html", form_page("post", "json", FIELDS[:1]).replace(
                    '<form method="post"', '<form method="post" enctype="%s"' % encoding))
                self.driver.get(self.site.url("other.html"))
                self.driver.find_element("id", "f0").send_keys("x")
                self.open_and_wait(lambda: self.driver.find_element("id", "send").click())
                self.assertEqual(self.driver.find_element("tag name", "h1").text, "415 Unsupported Media Type")
                self.assertEqual(self.driver.find_element("id", "refusal").text,
                                 "The form must be sent as application/x-www-form-urlencoded.")

    def test_requests_refused_with_their_status(self):
        form_type = {"Content-Type": "application/x-www-form-urlencoded"}
        cases = [  # method, query, body, headers, status, refusal
            ("POST", "", b"a=" + b"x" * (1024 * 1024), form_type, 413,
             b"The form is 1048578 bytes long; this page takes at most 1048576 bytes."),
            ("GET", "?a=1&flag", None, {}, 400, b"The form data holds a field without &#39;=&#39;: &#39;flag&#39;."),
            # "%00" decodes to a NUL, which ends a field as "&" does: the field that follows is named.
            ("GET", "?x=a%00b", None, {}, 400,
             b"The form data holds a field without &#39;=&#39;: &#39;b&#39; (a %00 in the form ends a field, as "
             b"&#39;&amp;&#39; does)."),
            ("PUT", "", b"a=1", form_type, 405, b"This page answers GET and POST only."),
        ]
        for method, query, body, headers, status, refusal in cases:
            with self.subTest(method=method, status=status):
                request = urllib.request.Request(self.site.url("form-echo.cgi" + query), data=body, headers=headers,
                                                 method=method)
                with self.assertRaises(urllib.error.HTTPError) as answer:
                    urllib.request.urlopen(request, timeout=30)
                self.assertEqual(answer.exception.code, status)
                self.assertIn(b'<p id="refusal">' + refusal + b"</p>", answer.exception.read())

    # ---- pattern-pages

    def assert_valid_html(self, path, status=200, data=None, headers=None):
        """The page at `path` answers `status` with HTML that tidy finds no fault in."""
        request = urllib.request.Request(self.site.url(path), data=data, headers=headers or {},
                                         method="POST" if data is not None else "GET")
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                code, page = answer.status, answer.read()
        except urllib.error.HTTPError as error:
            code, page = error.code, error.read()
        self.assertEqual(code, status, path)
        checked = subprocess.run(["tidy", "-q", "-e", "--show-warnings", "yes", "-utf8"], input=page,
                                 capture_output=True)
        self.assertEqual((checked.returncode, checked.stderr.decode()), (0, ""), "%s:\n%s" % (path, page.decode()))
        return page.decode()

    def test_upload_browse_and_download(self):
        files = self.site.files
        binary = b"dobby\x00\r\n\r\n------WebKitFormBoundary\r\n--\r\n\x00\xff\r" * 50
        big = random.Random(18).randbytes(5 * 1000 * 1000)
        uploads = [  # file name, bytes, group, comment
            ("twill 01.dby", binary, "g1", "binary, with NUL and CR LF"),
            ("big five MB.dby", big, "g1", "5 MB"),
            ("Köper ü 日本.dby", b"non-ASCII name\r\n", "g2", "<b>markup</b> & more"),
            ('say "hi".dby', b"quotes\r\n", "g2", "quoted name"),
            ("empty.dby", b"", "g2", "an empty file"),
        ]
        for name, data, group, comment in uploads:
            with self.subTest(name=name):
                self.assertEqual(self.upload_written(files, name, data, group, comment), stored_words(name, data, group))
                # The answer's links lead to the pattern and its group.
                self.assertEqual(self.browser_download(self.driver.find_element("id", "download").get_attribute("href")),
                                 data)
        # Chromium sends a '"' of a file name as %22: the page files it under the name chosen.
        filed = {name: (data, group, comment) for name, data, group, comment in uploads}
        for name, (data, group, _) in filed.items():
            with open(os.path.join(self.site.data, "Dobby", group, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertEqual(self.site.staged(), [])

        # The groups page, then each group's page and each download, byte for byte.
        self.driver.get(self.site.url("patterns.cgi"))
        self.assertEqual(self.driver.execute_script(
            "return [...document.querySelectorAll('#groups tr')].slice(1).map(r => [r.cells[0].textContent, "
            "r.cells[1].textContent]).filter(r => /^g[12]$/.test(r[0]));"), [["g1", "2"], ["g2", "3"]])
        for group in ("g1", "g2"):
            self.open_and_wait(lambda: self.driver.find_element("link text", group).click())
            rows = self.group_rows()
            expected = sorted([name, size_words(len(data)), [comment]] for name, (data, g, comment) in filed.items()
                              if g == group)
            self.assertEqual(sorted(row[:3] for row in rows), expected)
            self.assertEqual(self.driver.find_elements("css selector", "#patterns b"), [], "markup shown as text")
            for name, _, _, href in rows:
                self.assertEqual(self.browser_download(href), filed[name][0], name)
                with urllib.request.urlopen(href, timeout=60) as answer:
                    disposition = answer.headers["Content-Disposition"]
                self.assertIn("filename*=UTF-8''" + urllib.parse.quote(name, safe="!#$&+-.^_`|~"), disposition)
            self.driver.back()

        # A name the store cannot hold ('\' in the file name): the form stops it before sending, and
        # without script the page says which character; nothing stored, nothing staged.
        path = os.path.join(files, "a\\b.dby")
        with open(path, "wb") as f:
            f.write(b"refused")
        before = tree(self.site.data)
        result, sentence = self.upload_in_browser(self.driver, path, "g1", "refused")
        self.assertEqual(result, "stopped")
        self.assertIn("The file name holds a character a name in the store cannot hold", sentence)
        self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        try:
            result, sentence = self.upload_in_browser(self.driver, path, "g1", "refused")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
        self.assertEqual(result, "refused")
        self.assertIn("The file name holds '\\', which separates folders", sentence)
        self.assertEqual(tree(self.site.data), before)

        # The same name again with other bytes: "already in", and the store as it was, nothing staged.
        path = os.path.join(files, "twill 01.dby")
        with open(path, "wb") as f:
            f.write(b"another upload under the same name")
        self.assertEqual(self.upload_in_browser(self.driver, path, "g1", "second comment"),
                         ("already-in", "A pattern named “twill 01.dby” is already in the group “g1”; nothing was "
                          "stored. To keep both, rename your file and send it again."))
        self.assertEqual(tree(self.site.data), before)
        self.assertEqual(self.driver.find_element("id", "group-link").get_attribute("href"),
                         self.site.url("patterns.cgi?group=g1"))

        # A group named like one there but for capitals is warned of as it is typed, and refused.
        self.driver.get(self.site.url("patterns.cgi?upload=1"))
        self.driver.find_element("id", "group").send_keys("G1")
        self.assertIn("There is a group named “g1” already", self.driver.find_element("id", "group-warning").text)
        path = os.path.join(files, "new.dby")
        with open(path, "wb") as f:
            f.write(b"new")
        result, sentence = self.upload_in_browser(self.driver, path, "G1", "")
        self.assertEqual(result, "similar-group")
        self.assertEqual(tree(self.site.data), before)

        # A command that is not there: the weaver reads of a fault of the site; the log says what.
        path = os.path.join(files, "f03.dby")
        with open(path, "wb") as f:
            f.write(b"x")
        result, sentence = self.upload_in_browser(self.driver, path, "g1", "no command", "broken/patterns.cgi")
        self.assertEqual(result, "failed")
        self.assertNotIn(self.site.root, self.driver.page_source)
        self.assertIn("cannot start '%s'" % os.path.join(self.site.root, "missing"), self.site.log("error.log"))
        self.assertEqual(self.site.staged(), [])

        # Downloads a browser caches: validators, a year's immutable max-age, 304 when it holds them.
        href = self.site.url("patterns.cgi?group=g1&file=twill%2001.dby")
        with urllib.request.urlopen(href, timeout=60) as answer:
            tag, date = answer.headers["ETag"], answer.headers["Last-Modified"]
            self.assertEqual(answer.headers["Cache-Control"], "max-age=31536000, immutable")
        self.assertRegex(tag, r'^"[0-9a-f-]+"$')
        for headers in ({"If-None-Match": tag}, {"If-Modified-Since": date}):
            with self.assertRaises(urllib.error.HTTPError) as answer:
                urllib.request.urlopen(urllib.request.Request(href, headers=headers), timeout=60)
            self.assertEqual(answer.exception.code, 304, headers)
            self.assertEqual(answer.exception.read(), b"")

        # Every page, HTML that a validator finds nothing wrong in.
        for path, status in (("patterns.cgi", 200), ("patterns.cgi?group=g1", 200), ("patterns.cgi?upload=1", 200),
                             ("patterns.cgi?group=nothing", 404), ("patterns.cgi?group=g1&file=none", 404)):
            self.assert_valid_html(path, status)
        body, boundary = multipart_body("valid.dby", b"v", "g1", "")
        form = {"Content-Type": "multipart/form-data; boundary=" + boundary, "Origin": self.site.origin()}
        self.assert_valid_html("patterns.cgi", 200, body, form)
        self.assert_valid_html("patterns.cgi", 409, body, form)

    def test_requests_a_site_refuses(self):
        origin = self.site.origin()
        body, boundary = multipart_body("f.dby", b"x", "g1", "c")
        form = {"Content-Type": "multipart/form-data; boundary=" + boundary}
        twice = body.replace(b"--\r\n", b"\r\nContent-Disposition: form-data; name=\"group\"\r\n\r\ngB\r\n--%s--\r\n"
                             % boundary.encode(), 1)
        cases = [  # why, query, method, body, headers, status
            ("another site's form", "", "POST", body, dict(form, Origin="http://elsewhere.example"), 403),
            ("another site's page, no Origin", "", "POST", body, dict(form, Referer="http://elsewhere.example/x"), 403),
            ("neither header", "", "POST", body, form, 403),
            ("a rebinding page", "", "POST", body, dict(form, Origin="http://evil.example", Host="evil.example"), 403),
            ("a field sent twice", "", "POST", twice, dict(form, Origin=origin), 400),
            ("too large", "", "POST", multipart_body("f", b"x" * (9 << 20), "g1", "")[0],
             {"Content-Type": form["Content-Type"], "Origin": origin}, 413),
            ("a group outside the store", "?group=..", "GET", None, {}, 404),
            ("a file outside the store", "?group=g1&file=../../zel/ZEL_PATH.inf", "GET", None, {}, 404),
        ]
        for why, query, method, data, headers, status in cases:
            with self.subTest(why=why):
                request = urllib.request.Request(self.site.url("patterns.cgi" + query), data=data, headers=headers,
                                                 method=method)
                with self.assertRaises(urllib.error.HTTPError) as answer:
                    urllib.request.urlopen(request, timeout=60)
                self.assertEqual(answer.exception.code, status)
        self.assertEqual(self.site.staged(), [])

    def test_progress_of_a_slow_upload(self):
        """On a throttled line the form shows the upload's progress and cannot be sent twice."""
        path = os.path.join(self.site.files, "slow.dby")
        data = random.Random(25).randbytes(3 * 1024 * 1024)
        with open(path, "wb") as f:
            f.write(data)
        self.driver.get(self.site.url("patterns.cgi?upload=1"))
        self.driver.find_element("name", "file").send_keys(path)
        self.driver.find_element("name", "group").send_keys("slow")
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 5, "downloadThroughput": -1, "uploadThroughput": 1024 * 1024})
        try:
            old = self.driver.find_element("tag name", "html")
            send = self.driver.find_element("id", "send")
            send.click()
            from selenium.webdriver.support.ui import WebDriverWait
            WebDriverWait(self.driver, 30).until(lambda d: 0 < d.execute_script(
                "return document.getElementById('progress').value") < len(data))
            self.assertFalse(self.driver.find_element("id", "progress").get_attribute("hidden"))
            self.assertFalse(send.is_enabled(), "the button is held down while the upload goes")
            self.driver.execute_script("document.getElementById('upload-form').requestSubmit()")  # a second send
            self.assertRegex(self.driver.find_element("id", "status").text, r"^Sending… \d+ %$")
            WebDriverWait(self.driver, 120).until(
                lambda d: d.find_element("tag name", "html") != old and d.find_elements("id", "result"))
        finally:
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        self.assertEqual(self.driver.find_element("id", "result").get_attribute("data-result"), "registered")
        with open(os.path.join(self.site.data, "Dobby", "slow", "slow.dby"), "rb") as f:
            self.assertEqual(f.read(), data)
        with open(os.path.join(self.site.data, "DobbyFile", "slow"), "rb") as f:
            self.assertEqual(f.read(), b"slow.dby\r\n", "sent once")

    def test_the_documented_configuration_and_backup(self):
        """docs/pattern-pages.md shows the template this test runs, and its backup recipe holds the site lock."""
        docs = os.path.join(os.path.dirname(CONFIGURATION_TEMPLATE), "..", "..", "docs", "pattern-pages.md")
        with open(docs, encoding="utf-8") as f:
            shown = re.search(r"```lighttpd\n(.*?)```", f.read(), re.S).group(1)
        with open(CONFIGURATION_TEMPLATE, encoding="utf-8") as f:
            self.assertEqual(shown, f.read())
        # While the recipe's flock holds the store root, an upload waits; once it is let go, it is stored.
        holder = subprocess.Popen(["flock", "--timeout", "50", self.site.data, "sleep", "3"])
        try:
            time.sleep(0.5)
            answer = {}
            sender = threading.Thread(target=lambda: answer.update(
                kind=http_upload(self.site, "during backup.dby", b"b", "backup", ""), at=time.monotonic()))
            started = time.monotonic()
            sender.start()
            sender.join()
        finally:
            holder.wait(timeout=30)
        self.assertEqual(answer["kind"], "registered")
        self.assertGreater(answer["at"] - started, 2.0, "the upload waited for the backup's lock")

    def test_racing_weavers_one_winner(self):
        """Eight weavers send a pattern of one new name at once: one is told "stored", the others "already in"."""
        clients, name, group = 8, "common.dby", "race"
        answers = [None] * clients
        datas = [b"weaver %d\r\n" % client + random.Random(client).randbytes(2000) for client in range(clients)]
        barrier = threading.Barrier(clients)

        def run(client):
            barrier.wait()
            answers[client] = http_upload(self.site, name, datas[client], group, "from weaver %d" % client)

        threads = [threading.Thread(target=run, args=(client,)) for client in range(clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(sorted(answers), ["already-in"] * (clients - 1) + ["registered"])
        winner = answers.index("registered")
        with open(os.path.join(self.site.data, "Dobby", group, name), "rb") as f:
            self.assertEqual(f.read(), datas[winner])
        with open(os.path.join(self.site.data, "DobbyList", group), "rb") as f:
            self.assertEqual(f.read(), b"common.dby,race,from weaver %d\r\n" % winner)
        self.assertEqual(self.site.staged(), [])

    def test_empty_store_long_lists_and_a_phone(self):
        """The empty store says how to begin; 250 groups come a page at a time, found and ordered; at 360 px nothing runs off."""
        site = Site()
        try:
            site.start_server()
            self.driver.get(site.url("patterns.cgi"))
            self.assertIn("No patterns are stored yet.", self.driver.find_element("id", "empty").text)
            self.open_and_wait(lambda: self.driver.find_element("id", "upload").click())
            self.assertEqual(self.driver.find_element("tag name", "h1").text, "Upload a pattern")
            names = ["Group %03d" % i for i in range(250)]
            with open(os.path.join(site.data, "Dobby", "dobegrouplist"), "wb") as f:
                f.write("".join(name + "\r\n" for name in reversed(names)).encode())
            shown = lambda: self.driver.execute_script(
                "return [...document.querySelectorAll('#groups tr')].slice(1).map(r => r.cells[0].textContent);")
            self.driver.get(site.url("patterns.cgi"))
            self.assertEqual(shown(), names[:100])
            self.assertEqual(self.driver.find_element("id", "shown").text, "Showing 1–100 of 250 groups")
            self.open_and_wait(lambda: self.driver.find_element("id", "next").click())
            self.assertEqual(shown(), names[100:200])
            self.open_and_wait(lambda: self.driver.find_element("id", "next").click())
            self.assertEqual(shown(), names[200:])
            self.assertEqual(self.driver.find_elements("id", "next"), [])
            search = self.driver.find_element("id", "q")
            search.clear()
            search.send_keys("group 12")
            from selenium.webdriver.support.ui import Select
            Select(self.driver.find_element("id", "sort")).select_by_value("-name")
            self.open_and_wait(lambda: search.submit())
            self.assertEqual(shown(), ["Group 129", "Group 128", "Group 127", "Group 126", "Group 125", "Group 124",
                                       "Group 123", "Group 122", "Group 121", "Group 120"])
            # A phone's width: the page lays out at 360 px, and no line or table runs off the screen.
            self.driver.set_window_size(360, 740)
            try:
                for path in ("patterns.cgi", "patterns.cgi?upload=1"):
                    self.driver.get(site.url(path))
                    widths = self.driver.execute_script(
                        "return [window.innerWidth, document.documentElement.scrollWidth];")
                    self.assertLessEqual(widths[1], widths[0], path)
                self.driver.save_screenshot(os.path.join(site.root, "phone.png"))
            finally:
                self.driver.set_window_size(1280, 900)
        finally:
            site.close()

    def test_uploads_at_once_each_get_their_own_result(self):
        """8 clients × 25 uploads at once: 5 Chromium sessions, 3 HTTP clients; one in five a refused name."""
        clients, per_client = 8, 25
        rng = random.Random(1818)
        plan = []  # (client, file name, group, bytes, expected result)
        for client in range(clients):
            for k in range(per_client):
                refused = k % 5 == 4
                name = "c%d-%02d%s.dby" % (client, k, "\\x" if refused else "")
                data = b"client %d upload %d\r\n\x00" % (client, k) + rng.randbytes(rng.randrange(1, 3000))
                plan.append((client, name, "cc%d" % (k % 3), data, "refused" if refused else "registered"))
        files = os.path.join(self.site.files, "concurrent")
        os.makedirs(files)
        answers = {}
        errors = []
        others = [start_browser(os.path.join(self.site.root, "chromium-profile-%d" % client)) for client in range(1, 5)]
        drivers = dict(enumerate([self.driver] + others))

        def run(client):
            try:
                for c, name, group, data, _ in plan:
                    if c != client:
                        continue
                    if client in drivers:
                        path = os.path.join(files, name)
                        with open(path, "wb") as f:
                            f.write(data)
                        answer = self.upload_in_browser(drivers[client], path, group, "from " + name)[0]
                        # The form's own check stops a refused name before it is sent.
                        answers[name] = "refused" if answer == "stopped" else answer
                    else:
                        answers[name] = http_upload(self.site, name, data, group, "from " + name)
            except Exception as error:  # reported below, with the client
                errors.append("client %d: %s: %s" % (client, type(error).__name__, error))

        try:
            threads = [threading.Thread(target=run, args=(client,)) for client in range(clients)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        finally:
            for driver in others:
                driver.quit()
        self.assertEqual(errors, [])
        # Every answer is its own request's result; every filed pattern holds its uploader's bytes.
        wrong_answers = [(name, answers.get(name), expected) for _, name, _, _, expected in plan
                         if answers.get(name) != expected]
        compared = mismatched = 0
        for _, name, group, data, expected in plan:
            path = os.path.join(self.site.data, "Dobby", group, name)
            if expected == "registered":
                compared += 1
                try:
                    with open(path, "rb") as f:
                        mismatched += f.read() != data
                except FileNotFoundError:
                    mismatched += 1
            else:
                mismatched += os.path.exists(path)
        # Each list holds each of its entries once, and exactly the registered ones.
        registered = [(name, group) for _, name, group, _, expected in plan if expected == "registered"]
        lists = {"Dobby/dobegrouplist": sorted({group for _, group in registered})}
        for group in lists["Dobby/dobegrouplist"]:
            lists["DobbyFile/" + group] = sorted(name for name, g in registered if g == group)
            lists["DobbyList/" + group] = sorted("%s,%s,from %s" % (name, g, name) for name, g in registered
                                                 if g == group)
        wrong_lists = []
        for path, entries in lists.items():
            try:
                with open(os.path.join(self.site.data, path), "rb") as f:
                    lines = f.read().decode().split("\r\n")
            except FileNotFoundError:
                lines = ["<missing>"]
            # The group list holds the earlier tests' groups too.
            ours = [line for line in lines[:-1] if line.startswith("cc") or path != "Dobby/dobegrouplist"]
            if lines[-1] != "" or len(set(lines)) != len(lines) or sorted(ours) != entries:
                wrong_lists.append(path)
        print("concurrency: %d uploads by %d clients (5 in Chromium), %d answers checked, %d wrong; %d patterns "
              "compared byte for byte, %d mismatched; %d lists checked, %d wrong" %
              (len(plan), clients, len(answers), len(wrong_answers), compared, mismatched, len(lists),
               len(wrong_lists)), file=sys.stderr)
        for answer, count in sorted(collections.Counter((got, expected) for _, got, expected in wrong_answers).items()):
            print("concurrency: %d answered %r where %r was due" % (count, answer[0], answer[1]), file=sys.stderr)
        self.assertEqual(wrong_answers, [])
        self.assertEqual(mismatched, 0)
        self.assertEqual(wrong_lists, [])
        # No page left an upload staged, and the store has nothing for dobby-check to find.
        self.assertEqual(self.site.staged(), [])
        check = subprocess.run([os.path.abspath(ARGS.check)], cwd=self.site.zel, capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)


def multipart_body(file_name, data, group, comment):
    """A form as a browser sends it: the file, the group and the comment; (body, boundary)."""
    boundary = "----zelBoundary%016x" % random.getrandbits(64)
    parts = [b'--%s\r\nContent-Disposition: form-data; name="file"; filename="%s"\r\n'
             b"Content-Type: application/octet-stream\r\n\r\n" % (boundary.encode(), file_name.encode()) + data]
    for name, value in (("group", group), ("comment", comment)):
        parts.append(b'--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n' % (boundary.encode(), name.encode())
                     + value.encode())
    return b"\r\n".join(parts) + b"\r\n--%s--\r\n" % boundary.encode(), boundary


def http_upload(site, file_name, data, group, comment):
    """Uploads as an HTTP client from the site's own page (Origin set); the answer's kind."""
    body, boundary = multipart_body(file_name, data, group, comment)
    request = urllib.request.Request(site.url("patterns.cgi"), data=body, method="POST", headers={
        "Content-Type": "multipart/form-data; boundary=" + boundary, "Origin": site.origin()})
    try:
        with urllib.request.urlopen(request, timeout=120) as answer:
            page = answer.read().decode()
    except urllib.error.HTTPError as error:
        page = error.read().decode()
    found = re.search(r'<p id="result"[^>]* data-result="([^"]*)"', page)
    return found.group(1) if found else "no result: " + page[:300]


def stored_words(name, data, group):
    """The answer to an upload of `data` as `name` that is stored: its kind and sentence."""
    return ("registered", "The pattern “%s” (%s) is stored in the group “%s”." % (name, size_words(len(data)), group))


def size_words(size):
    """A size as the pages show it: bytes below 1 KB, else KB, MB with one decimal below 100."""
    if size < 1024:
        return "{:,} {}".format(size, "byte" if size == 1 else "bytes")
    amount, unit = size / 1024, "KB"
    if amount >= 1024:
        amount, unit = amount / 1024, "MB"
    if amount >= 100 or amount == int(amount):
        return "%.0f %s" % (amount, unit)
    return "%.1f %s" % (amount, unit)


def make_screenshots(directory):
    """One small screenshot of each pattern page, on the test's set-up with a few sample uploads."""
    site = Site()
    driver = None
    try:
        site.start_server()
        driver = start_browser(os.path.join(site.root, "chromium-profile"))
        driver.set_window_size(760, 420)
        page = BrowserTest("run")
        page.driver, page.site = driver, site
        samples = [("twill 01.dby", b"1,0,1,1\r\n" * 40, "twills", "straight draw, 4 shafts"),
                   ("twill 02.dby", b"0,1,1,0\r\n" * 300, "twills", "broken twill"),
                   ("rosepath.dby", b"1,1,0,0\r\n" * 90, "overshot", "rosepath, 4 shafts")]
        os.makedirs(directory, exist_ok=True)

        def shoot(name, path=None):
            if path is not None:
                driver.get(site.url(path))
            driver.save_screenshot(os.path.join(directory, name))
            print(os.path.join(directory, name))

        shoot("pattern-pages-empty.png", "patterns.cgi")
        for name, data, group, comment in samples:
            path = os.path.join(site.files, name)
            with open(path, "wb") as f:
                f.write(data)
            page.upload_in_browser(driver, path, group, comment)
        shoot("pattern-pages-result.png")  # the answer to the last upload
        page.upload_in_browser(driver, os.path.join(site.files, "rosepath.dby"), "overshot", "again")
        shoot("pattern-pages-already.png")  # the same name again
        shoot("pattern-pages-groups.png", "patterns.cgi")
        shoot("pattern-pages-group.png", "patterns.cgi?group=twills")
        shoot("pattern-pages-upload.png", "patterns.cgi?upload=1&group=twills")
        driver.set_window_size(360, 640)  # a phone
        shoot("pattern-pages-phone.png", "patterns.cgi?group=twills")
    finally:
        if driver is not None:
            driver.quit()
        site.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--form-echo", "--pattern-pages", "--command", "--check", "--url-encode-tool"):
        parser.add_argument(option, required=True)
    parser.add_argument("--screenshots", metavar="DIR", help="make the pattern pages' screenshots in DIR instead")
    ARGS, rest = parser.parse_known_args()
    if ARGS.screenshots:
        return make_screenshots(ARGS.screenshots)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
