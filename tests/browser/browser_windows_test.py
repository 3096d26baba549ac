#!/usr/bin/env python3
"""The Windows build's pattern pages in a real browser: pattern-pages.exe as a CGI under wine.

As browser_test.py does for the Linux build: lighttpd on a free port of 127.0.0.1 runs the page,
here through a small CGI wrapper that starts wine on pattern-pages.exe with the server's CGI
environment; the page starts the dobby-register.exe installed beside it, as the Windows package
lays them out. Headless Chromium uploads the browser test's names, finds them on the group pages,
downloads them (the name the browser saves under, and the bytes) and uploads what it downloaded
again; the store's lists hold the names in the ANSI code page. The names run once under code page
1252 and once under 932, whose trail bytes include '\\'.

The wine prefix, its server and the programs' folder are the test's own, made and ended by it:
nothing of wine, the server or the browser is left running.

Usage: browser_windows_test.py --pattern-pages EXE --command EXE --check EXE [--locales DIR]
DIR holds the generated ja_JP.UTF-8 locale (LOCPATH) under which wine takes code page 932.
"""

import argparse
import itertools
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # the source tree gets no __pycache__ from the import below
from browser_test import SiteInBrowser, Site, size_words, stored_words, tree  # noqa: E402

ARGS = None  # the Windows programs, from the command line


class WineHost:
    """The Windows programs in a bin\\ folder of their own, run by wine in a prefix of their own.

    The prefix has a wine server of its own, held running (--persistent) from here to close(), so
    that every request's wine meets the one server the test started; close() ends it, and with it
    everything wine started.
    """

    def __init__(self, locale, locales=None):
        self.root = tempfile.mkdtemp(prefix="zel-wine-")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        for program in (ARGS.pattern_pages, ARGS.command, ARGS.check):
            shutil.copy(program, self.bin)
        self.prefix = os.path.join(self.root, "wine-prefix")
        # A CGI gets no locale from the web server; without one, wine can name no file beyond
        # ASCII on the Unix side (a group directory "Gruppe ä" fails with "No such file or
        # directory"). The locale also sets the ANSI code page wine gives a process.
        self.environment = {"PATH": "/usr/bin:/bin", "WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                            "WINEDLLOVERRIDES": "mscoree,mshtml=", "LANG": locale, "LC_ALL": locale}
        if locales:
            self.environment["LOCPATH"] = locales
        self.server_started = False
        try:
            self.run(["wineboot", "--init"])
            self.run(["wineserver", "--wait"])  # wineboot's server ends, to be followed by one that stays
            self.run(["wineserver", "--persistent"])
            self.server_started = True
        except Exception:
            self.close()
            raise

    def run(self, command, **options):
        return subprocess.run(command, env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=True, timeout=120, **options)

    def cgi(self, program):
        """A CGI program that runs `program` (in bin\\) under wine with the request's environment."""
        wrapper = os.path.join(self.root, os.path.splitext(program)[0] + ".cgi")
        settings = " ".join("%s='%s'" % item for item in sorted(self.environment.items()))
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n# %s as a CGI program: wine, given the server's CGI environment.\n"
                    "export %s\nexec wine '%s'\n" % (program, settings, os.path.join(self.bin, program)))
        os.chmod(wrapper, 0o755)
        return wrapper

    def windows_program(self, program, arguments, cwd):
        """Runs `program` of bin\\ under wine in `cwd`; the finished process."""
        return subprocess.run(["wine", os.path.join(self.bin, program)] + arguments, env=self.environment, cwd=cwd,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def processes(self):
        """The processes that run in this prefix, by their environment: none once closed."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if ("WINEPREFIX=%s\0" % self.prefix).encode() in f.read():
                        found.append(int(pid))
            except OSError:
                pass  # gone meanwhile, or not ours to read
        return found

    def close(self):
        if self.server_started:
            subprocess.run(["wineserver", "--kill"], env=self.environment, timeout=60)
            subprocess.run(["wineserver", "--wait"], env=self.environment, timeout=60)
            self.server_started = False
        deadline = time.monotonic() + 10
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        shutil.rmtree(self.root, ignore_errors=True)


class WindowsPagesUnderWine(SiteInBrowser):
    """The browser test's name cases through pattern-pages.exe and dobby-register.exe."""

    locale = None  # the Unix locale wine runs in, which gives the ANSI code page
    generated = False  # the locale is the build's own (--locales), not the system's
    code_page = None  # Python's name of that code page
    host = None

    @classmethod
    def make_site(cls):
        cls.host = WineHost(cls.locale, ARGS.locales if cls.generated else None)
        # DOBBY_REGISTER left empty: the page starts the dobby-register.exe in its own folder.
        return Site({"patterns.cgi": cls.host.cgi("pattern-pages.exe")}, command="")

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            if cls.host is not None:
                cls.host.close()
                left = cls.host.processes()
                cls.host = None
                if left:
                    raise AssertionError("wine processes left running: %s" % left)

    def stored(self, text):
        """`text` as the store holds it: in the ANSI code page."""
        return text.encode(self.code_page)

    def download_in_browser(self, link, directory):
        """Clicks `link` with downloads going to the new `directory`: the one file saved there, (name, bytes)."""
        os.makedirs(directory)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": directory})
        link.click()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            names = os.listdir(directory)
            if len(names) == 1 and not names[0].endswith(".crdownload"):
                with open(os.path.join(directory, names[0]), "rb") as f:
                    return names[0], f.read()
            time.sleep(0.1)
        self.fail("no download finished in %s: %s" % (directory, os.listdir(directory)))

    def round_trip(self, uploads, refused):
        """Uploads each of `uploads` ((file name, bytes, group, comment)), then sees every one on the
        groups page and its group's page, downloads it, uploads the download again, and finds each of
        `refused` ((file name, group, words of the answer)) refused with nothing stored."""
        files = os.path.join(self.site.files, self.code_page)
        os.makedirs(files)
        for name, data, group, comment in uploads:
            with self.subTest(upload=name):
                self.assertEqual(self.upload_written(files, name, data, group, comment), stored_words(name, data, group))
        self.assertEqual(self.site.staged(), [])

        # On disk: the pattern's bytes, and every list in the code page, as a registration from cmd
        # writes it (wine keeps the Unix side's directory names in UTF-8).
        groups = list(dict.fromkeys(group for _, _, group, _ in uploads))
        with open(os.path.join(self.site.data, "Dobby", "dobegrouplist"), "rb") as f:
            self.assertEqual(f.read(), b"".join(self.stored(group) + b"\r\n" for group in groups))
        for group in groups:
            ours = [(name, comment) for name, _, g, comment in uploads if g == group]
            with open(os.path.join(self.site.data, "DobbyFile", group), "rb") as f:
                self.assertEqual(f.read(), b"".join(self.stored(name) + b"\r\n" for name, _ in ours), group)
            with open(os.path.join(self.site.data, "DobbyList", group), "rb") as f:
                self.assertEqual(f.read(), b"".join(self.stored("%s,%s,%s\r\n" % (name, group, comment))
                                                    for name, comment in ours), group)
        for name, data, group, _ in uploads:
            with open(os.path.join(self.site.data, "Dobby", group, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

        # The groups page names each group as typed; each group's page each of its patterns.
        self.driver.get(self.site.url("patterns.cgi"))
        shown = self.driver.execute_script(
            "return [...document.querySelectorAll('#groups tr')].slice(1).map(r => [r.cells[0].textContent, "
            "r.cells[1].textContent]);")
        self.assertEqual(sorted(shown), sorted([group, str(sum(g == group for _, _, g, _ in uploads))]
                                               for group in groups))
        downloads = itertools.count()  # a folder for each download, which then holds its file alone
        for group in groups:
            self.driver.get(self.site.url("patterns.cgi"))
            self.open_and_wait(lambda: self.driver.find_element("link text", group).click())
            group_page = self.driver.current_url
            rows = self.group_rows()
            expected = [[name, size_words(len(data)), [comment]] for name, data, g, comment in uploads if g == group]
            self.assertEqual(sorted(row[:3] for row in rows), sorted(expected), group)
            for name, _, _, href in rows:
                with self.subTest(download=name):
                    data = next(d for n, d, g, _ in uploads if n == name and g == group)
                    # The header names the file in UTF-8; the browser saves it under that name.
                    with urllib.request.urlopen(href, timeout=60) as answer:
                        self.assertIn("filename*=UTF-8''" + urllib.parse.quote(name, safe="!#$&+-.^_`|~"),
                                      answer.headers["Content-Disposition"])
                    directory = os.path.join(self.site.root, "downloads", "%d" % next(downloads))
                    saved, saved_data = self.download_in_browser(self.driver.find_element("link text", name),
                                                                 directory)
                    self.assertEqual((saved, saved_data), (name, data))
                    # The download, sent again: the pattern that stands, nothing stored twice.
                    before = tree(self.site.data)
                    again = os.path.join(directory, saved)
                    self.assertEqual(self.upload_in_browser(self.driver, again, group, "again"),
                                     ("already-in", "A pattern named “%s” is already in the group “%s”; nothing was "
                                      "stored. To keep both, rename your file and send it again." % (name, group)))
                    self.assertEqual(tree(self.site.data), before)
                    self.driver.get(group_page)

        # Names the store cannot hold on Windows, sent with the form's own check off: the page under
        # wine refuses each in words; nothing stored, nothing staged.
        before = tree(self.site.data)
        self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        try:
            for name, group, words in refused:
                with self.subTest(refused=name):
                    result, sentence = self.upload_written(files, name, b"refused", group, "refused")
                    self.assertEqual(result, "refused", sentence)
                    self.assertIn(words, sentence)
        finally:
            self.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
        # A group named like one there but for capitals is another spelling of it on Windows too.
        self.assertEqual(self.upload_written(files, "new.dby", b"new", "G1", "")[0], "similar-group")
        self.assertEqual(tree(self.site.data), before)
        self.assertEqual(self.site.staged(), [])

        # The checker of the Windows build finds nothing in the store the pages made.
        check = self.host.windows_program("dobby-check.exe", [], self.site.zel)
        self.assertEqual((check.returncode, check.stdout, check.stderr.decode()),
                         (0, b"", "dobby-check: %d groups, %d patterns, 0 findings\r\n" % (len(groups), len(uploads))))


class CodePage1252(WindowsPagesUnderWine):
    locale, code_page = "C.UTF-8", "cp1252"  # wine's ANSI code page for a western locale

    def test_names_round_trip(self):
        binary = b"dobby\x00\r\n\x1a\r\n------WebKitFormBoundary\r\n--\r\n\x00\xff\r" * 50  # \x1a: a text mode's end
        self.round_trip(
            [("é-Müller.dby", b"P\r\n", "Gruppe ä", "non-ASCII names"),
             ("twill 01.dby", binary, "g1", "binary, with NUL and CR LF"),
             ("big one MB.dby", random.Random(26).randbytes(1 << 20), "g1", "1 MB"),
             ("Köper ü.dby", b"non-ASCII name\r\n", "g2", "<b>markup</b> & more"),
             ("€uro.dby", b"\x80", "€uro", "the euro sign, 0x80 in 1252"),
             ("empty.dby", b"", "g2", "an empty file")],
            [("Köper ü 日本.dby", "g2", "U+65E5"),  # no such character in code page 1252
             ('say "hi".dby', "g2", "holds '\"', which Windows forbids in names"),
             ("a\\b.dby", "g1", "holds '\\', which separates folders"),
             ("Łódź.dby", "g1", "U+0141")])  # best fit would make it Lodz


class CodePage932(WindowsPagesUnderWine):
    # A Japanese Windows: the second bytes of its names' characters may be 0x5C ('\\') or 0x7C ('|').
    locale, generated, code_page = "ja_JP.UTF-8", True, "cp932"

    def test_names_round_trip(self):
        self.round_trip(
            [("ソフト.dby", b"\x83\x5c", "表示", "trail byte 0x5C, which is '\\' alone"),
             ("能力 十.dby", b"P", "十", "a group whose last byte is 0x5C"),
             ("ポスト.dby", b"Q", "g1", "trail byte 0x7C, '|' alone")],
            [("é-Müller.dby", "g1", "U+00E9")])  # no such character in code page 932


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--pattern-pages", "--command", "--check"):
        parser.add_argument(option, required=True)
    parser.add_argument("--locales")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
