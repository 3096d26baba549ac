#!/usr/bin/env python3
"""The example CGI programs in a real browser behind a real web server.

lighttpd (mod_cgi) serves form pages and the examples on a free port of 127.0.0.1; headless
Chromium, driven through chromedriver, types into the forms and submits them, follows the links
the programs build, and registers patterns through register-cgi into a throwaway store.

Usage: browser_test.py --form-echo PATH --register-cgi PATH --command PATH --url-encode-tool PATH
Chromium, chromedriver and lighttpd are found on PATH, or named by ZEL_CHROMIUM,
ZEL_CHROMEDRIVER and ZEL_LIGHTTPD. A browser or server that cannot start fails the test, with
the reason (scripts/install-browser-tools installs them).
"""

import argparse
import html
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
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
    """A site root with the web server's documents, the command's zel directory and the store."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="zel-browser-")
        self.docs = os.path.join(self.root, "cgi-bin")
        self.zel = os.path.join(self.root, "zel")
        self.data = os.path.join(self.root, "zeldata")
        for directory in (self.docs, os.path.join(self.docs, "broken"), self.zel):
            os.makedirs(directory)
        for directory in ("Dobby", "DobbyFile", "DobbyList", "SetValueFile"):
            os.makedirs(os.path.join(self.data, directory))
        os.symlink(os.path.abspath(ARGS.form_echo), os.path.join(self.docs, "form-echo.cgi"))
        os.symlink(os.path.abspath(ARGS.register_cgi), os.path.join(self.docs, "register.cgi"))
        os.symlink(os.path.abspath(ARGS.register_cgi), os.path.join(self.docs, "broken", "register.cgi"))
        self.server = None
        self.port = None

    def write_document(self, name, text):
        with open(os.path.join(self.docs, name), "w", encoding="utf-8") as f:
            f.write(text)

    def start_server(self):
        """Starts lighttpd on a free port; a port taken meanwhile by another program costs a retry."""
        lighttpd = find_program("ZEL_LIGHTTPD", "lighttpd")
        for attempt in range(3):
            try:
                return self.start_server_on(lighttpd, free_port())
            except RuntimeError:
                if attempt == 2:
                    raise

    def start_server_on(self, lighttpd, port):
        self.port = port
        config = os.path.join(self.root, "lighttpd.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("\n".join([
                'server.document-root = "%s"' % self.docs,
                'server.bind = "127.0.0.1"',
                "server.port = %d" % self.port,
                'server.modules = ("mod_cgi", "mod_setenv")',
                'server.errorlog = "%s"' % os.path.join(self.root, "error.log"),
                # A GET's query may hold a multi-line text: lighttpd refuses encoded control
                # characters (%0D%0A) in a URL unless told otherwise.
                'server.http-parseopts = ("url-ctrls-reject" => "disable")',
                "server.max-request-field-size = 65535",
                'debug.log-request-header-on-error = "enable"',
                'mimetype.assign = (".html" => "text/html; charset=utf-8")',
                'cgi.assign = (".cgi" => "")',
                # register.cgi finds the zel directory as ../zel from its own; /broken/ names a
                # command that is not there.
                'setenv.add-environment = ("DOBBY_REGISTER" => "%s")' % os.path.abspath(ARGS.command),
                '$HTTP["url"] =~ "^/broken/" {',
                '  setenv.add-environment = ("DOBBY_REGISTER" => "%s", "ZEL_DIR" => "%s")' %
                (os.path.join(self.root, "missing"), self.zel),
                "}",
                "",
            ]))
        self.server = subprocess.Popen([lighttpd, "-D", "-f", config], stdin=subprocess.DEVNULL)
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


class BrowserTest(unittest.TestCase):
    site = None
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.site = Site()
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

    # ---- helpers

    def open_and_wait(self, action):
        """Runs `action` (a click that loads a page) and waits until the new page has loaded."""
        from selenium.common.exceptions import (JavascriptException, NoSuchElementException,
                                                StaleElementReferenceException)
        from selenium.webdriver.support.ui import WebDriverWait
        old = self.driver.find_element("tag name", "html")
        action()
        # While the old page unloads, a look at it may fail: that only means "not yet".
        not_yet = (JavascriptException, NoSuchElementException, StaleElementReferenceException)
        WebDriverWait(self.driver, 60, ignored_exceptions=not_yet).until(
            lambda d: d.find_element("tag name", "html") != old and
            d.execute_script("return document.readyState") == "complete")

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

    # ---- register-cgi

    def register(self, path, file_name, group, comment):
        self.driver.get(self.site.url(path))
        for field, text in (("file", file_name), ("group", group), ("comment", comment)):
            self.driver.find_element("name", field).send_keys(text)
        self.open_and_wait(lambda: self.driver.find_element("css selector", "button[type=submit]").click())
        result = self.driver.find_element("id", "result").text
        messages = self.driver.execute_script(
            "return [...document.querySelectorAll('#messages li')].map(e => e.textContent);")
        return result, messages

    def stage(self, upload):
        with open(os.path.join(self.site.data, "SetValueFile", "FileData"), "wb") as f:
            f.write(upload)

    def test_register_through_the_web_server(self):
        first, second = b"dobby 01\r\n1,0,1,1\r\n", b"dobby 01, again\r\n0,1\r\n"
        self.stage(first)
        result, messages = self.register("register.cgi", "twill 01.dby", "g1", "first, with a comma")
        self.assertEqual((result, messages), ("registered", []))
        store = {
            "Dobby": None, "DobbyFile": None, "DobbyList": None, "SetValueFile": None,
            "Dobby/dobegrouplist": b"g1\r\n",
            "Dobby/g1": None,
            "Dobby/g1/twill 01.dby": first,
            "DobbyFile/g1": b"twill 01.dby\r\n",
            "DobbyList/g1": b"twill 01.dby,g1,first, with a comma\r\n",
        }
        self.assertEqual(tree(self.site.data), store)
        self.assertEqual(tree(self.site.zel), {"TimeExec.dat": b"0\r\n"})

        # Again, with a new comment and a new upload: one more detail line, the filed pattern stays
        # and so does the new upload; the command says why in one line.
        self.stage(second)
        result, messages = self.register("register.cgi", "twill 01.dby", "g1", "second: café")
        self.assertEqual(result, "registered")
        self.assertEqual(len(messages), 1, messages)
        self.assertTrue(messages[0].startswith("dobby-register: "), messages)
        self.assertIn("twill 01.dby", messages[0])
        store["DobbyList/g1"] += "twill 01.dby,g1,second: café\r\n".encode()
        store["SetValueFile/FileData"] = second
        self.assertEqual(tree(self.site.data), store)
        self.assertEqual(tree(self.site.zel), {"TimeExec.dat": b"0\r\n"})

        # A group name the command refuses: nothing changes, and its message is shown as text.
        result, messages = self.register("register.cgi", "twill 02.dby", "<i>a/b</i>", "refused")
        self.assertEqual(result, "not registered")
        self.assertEqual(len(messages), 1, messages)
        self.assertTrue(messages[0].startswith("dobby-register: ") and "'<i>a/b</i>'" in messages[0], messages)
        self.assertEqual(self.driver.find_elements("css selector", "#messages i"), [], "markup shown as text")
        self.assertEqual(tree(self.site.data), store)
        self.assertEqual(tree(self.site.zel), {"TimeExec.dat": b"-1\r\n"})

        # A command that is not there: the page says so, and nothing changes.
        result, messages = self.register("broken/register.cgi", "twill 03.dby", "g1", "no command")
        self.assertEqual(result, "the command could not run")
        self.assertEqual(messages, ["register-cgi: cannot start '%s': No such file or directory" %
                                    os.path.join(self.site.root, "missing")])
        self.assertEqual(tree(self.site.data), store)
        self.assertEqual(tree(self.site.zel), {"TimeExec.dat": b"-1\r\n"})


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--form-echo", "--register-cgi", "--command", "--url-encode-tool"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
