#!/usr/bin/env python3
"""Renders the tool's page in headless Chromium and checks what a reader sees.

Usage: browser_test.py TOOL, or browser_test.py --index COMMAND... for merindoltavex-tree
started by COMMAND. Runs TOOL as a user would on a small C++ fixture, loads the page with
Chromium's --dump-dom and reads the DOM it prints; with --index, makes the pages of a small
tree with odd names, loads its index and follows every link to its page. Exits 0 when the
pages read right, 1 when they do not, and 77 (reported to CTest as skipped) when there is no
Chromium, unless REQUIRE_CHROMIUM is set.
"""
import ast
import html.parser
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

SKIP = 77


def page_texts():
    """The page format's fixed texts by name, read from page_format.h beside this script, where
    each is one C string literal on one line."""
    header = pathlib.Path(__file__).with_name("page_format.h").read_text()
    return {name: ast.literal_eval(literal) for name, literal in
            re.findall(r'^#define (PAGE_\w+) ("(?:[^"\\\n]|\\.)*")', header, re.MULTILINE)}


PAGE = page_texts()

# Typed at the prompt: "&" and "<" that must show as typed, and "&amp;" that must not be
# read as an entity. The page is then "Q&A<b>&amp;x.htm".
TYPED_NAME = "Q&A<b>&amp;x.cpp"

# Nested and sibling blocks, adjacent braces, a stray "}" and a block never closed;
# "&params", "&current", "&timestamp" (entity names without ";" a browser would otherwise
# expand) and a literal "&lt;"; "<" and ">" in templates and comparisons; quotes; UTF-8 in a
# comment; tabs and runs of spaces; one CRLF line; no line end after the last line.
FIXTURE = (
    "// Config lexer: handles \u201cquoted\u201d keys, na\u00efve caf\u00e9 input \u2713\n"
    "#include <map>\n"
    "#include <string>\n"
    "\n"
    "template <typename T> struct Box { T value; };\n"
    "\n"
    "static std::string escape(const std::string &s) {\n"
    "  std::string out;\n"
    "  for (char c : s) {\n"
    "    if (c == '<') { out += \"&lt;\"; } else { out += c; }\n"
    "  }\n"
    "  return out;\n"
    "}\n"
    "\n"
    "int step(const std::map<std::string, int> &params, int &current) {\n"
    "\tint timestamp = 0;      // tab, then a run of spaces\n"
    "  if (current > 0 && &timestamp != nullptr) {\r\n"
    "    current >>= 1;\n"
    "  }\n"
    "  return params.size() < 3 ? current : -1;\n"
    "}\n"
    "}  // one brace too many\n"
    "void unfinished() {\n"
    "  std::vector<Box<int>> v{{1}, {2}};\n"
    '  const char *q = "a\\"b";'
)

CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
]

# Stand for a table's start and end and for a line break in the text compared.
OPEN, CLOSE, BREAK = "\x01", "\x02", "\x03"
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


def fold(text):
    """Folds white space as a browser shows it: each run is one space, and none is shown
    where a line breaks or a table's box starts or ends."""
    text = re.sub(r"[ \t\n\r\f]+", " ", text)
    return re.sub(r" ?([\x01\x02\x03]) ?", r"\1", text).strip(" ")


def expected_body(source):
    """The source as the page should show it: a line break at every line end, every "{"
    that opens a block followed by the start of its table, and every "}" that closes one
    preceded by the table's end."""
    out, depth = [], 0
    for c in source:
        if c == "{":
            out.append("{" + OPEN)
            depth += 1
        elif c == "}" and depth > 0:
            out.append(CLOSE + "}")
            depth -= 1
        elif c == "\n":
            out.append(BREAK)
        else:
            out.append(c)
    return "".join(out)


class Reader(html.parser.HTMLParser):
    """Reads the DOM that Chromium prints: the title, the body text up to the <hr> with
    table starts and ends marked, the text after it, the tables' colours and the links."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.title, self.body, self.footer = [], "", [], []
        self.colours, self.links, self.after_hr = [], [], False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "hr" and "body" in self.stack:
            self.after_hr = True
        elif tag == "table":
            self.colours.append(attrs.get("bgcolor"))
            if not self.after_hr:
                self.body.append(OPEN)
        elif tag == "br" and not self.after_hr:
            self.body.append(BREAK)
        elif tag == "a":
            self.links.append(attrs.get("href"))
        if tag not in VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag == "table" and not self.after_hr:
            self.body.append(CLOSE)
        while self.stack and self.stack.pop() != tag:
            pass

    def handle_data(self, data):
        if self.stack and self.stack[-1] == "title":
            self.title += data
        elif "body" in self.stack:
            (self.footer if self.after_hr else self.body).append(data)


def without_tags(markup):
    """The text of markup as a browser shows it, before white space is folded."""
    return re.sub(r"<[^>]*>", "", markup)


def shown(text):
    return text.replace(OPEN, "[table ").replace(CLOSE, " table]").replace(BREAK, "<br>")


def check(what, got, want, failures):
    if got == want:
        return
    if isinstance(got, str):
        # Long texts are shown from a little before the first difference.
        at = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w),
                  min(len(got), len(want)))
        got, want = shown(got[max(0, at - 40):]), shown(want[max(0, at - 40):])
    failures.append(f"{what}:\n  got:  {got!r:.240}\n  want: {want!r:.240}")


def dump_dom(chromium, url, profile):
    """The DOM that Chromium makes of the page at url, as text; None, said, if it printed none."""
    dom = subprocess.run([chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                          "--dump-dom", url], capture_output=True, timeout=120)
    if dom.returncode != 0 or b"<body" not in dom.stdout:
        print(f"chromium printed no DOM of {url} (status {dom.returncode}):")
        print(dom.stderr.decode(errors="replace")[-2000:])
        return None
    return dom.stdout.decode("utf-8")


# merindoltavex-tree's sources: a path with a space, "<", "&", quotes, "#", "%" and UTF-8
# (what a link must escape), its number of boxes, its deepest nesting and its mark.
TREE = {
    "a.c": ("int main() { if (x) { y(); } }\n", 2, 2, ""),
    "odd dir/<&\"'caf\u00e9 #1%.c": ("a < b & \"q\" {}", 1, 1, ""),
    "sub/close.h": ("}\n", 0, 0, "unbalanced"),
    "sub/open.cpp": ("{{\n", 2, 2, "unbalanced"),
}


class IndexReader(html.parser.HTMLParser):
    """Reads the index's table: for each row, its link and the texts of its cells."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.in_body = [], False

    def handle_starttag(self, tag, attrs):
        if tag == "tbody":
            self.in_body = True
        elif self.in_body and tag == "tr":
            self.rows.append({"href": None, "cells": []})
        elif self.in_body and tag == "td":
            self.rows[-1]["cells"].append("")
        elif self.in_body and tag == "a":
            self.rows[-1]["href"] = dict(attrs).get("href")

    def handle_endtag(self, tag):
        if tag == "tbody":
            self.in_body = False

    def handle_data(self, data):
        if self.in_body and self.rows and self.rows[-1]["cells"]:
            self.rows[-1]["cells"][-1] += data


def check_index(command, chromium):
    """Makes the pages of TREE with command, opens the index from its file:// URL, checks each
    row, and follows each link to the page it leads to, which must be titled with its path."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for rel, (text, *_) in TREE.items():
            (work / "src" / rel).parent.mkdir(parents=True, exist_ok=True)
            (work / "src" / rel).write_bytes(text.encode("utf-8"))
        run = subprocess.run([*command, "src", "out"], cwd=work, capture_output=True, timeout=60)
        if run.returncode != 0:
            print(f"merindoltavex-tree failed (status {run.returncode}): {run.stderr.decode()!r}")
            return 1
        index_url = (work / "out" / "index.html").as_uri()
        dom = dump_dom(chromium, index_url, work / "profile")
        if dom is None:
            return 1
        reader = IndexReader()
        reader.feed(dom)
        reader.close()
        check("index rows", [[cell.strip() for cell in row["cells"]] for row in reader.rows],
              [[rel, str(boxes), str(deepest), mark]
               for rel, (_, boxes, deepest, mark) in sorted(TREE.items())], failures)
        for row in reader.rows:
            url = urllib.parse.urljoin(index_url, row["href"] or "")
            page = dump_dom(chromium, url, work / "profile")
            if page is None:
                failures.append(f"the link {row['href']!r} leads to no page")
                continue
            title = Reader()
            title.feed(page)
            check(f"title of the page that {row['href']!r} leads to", title.title,
                  without_tags(PAGE["PAGE_TITLE"]) + row["cells"][0].strip(), failures)
    for f in failures:
        print("FAILED", f)
    print(f"{len(reader.rows)} rows in the index, {len(failures)} failed checks")
    return 1 if failures else 0


def main():
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium")
    if not chromium:
        # CI sets REQUIRE_CHROMIUM so that a missing browser fails there instead of skipping.
        print("no chromium on PATH: browser test " +
              ("failed" if os.environ.get("REQUIRE_CHROMIUM") else "skipped"))
        return 1 if os.environ.get("REQUIRE_CHROMIUM") else SKIP
    if sys.argv[1] == "--index":
        return check_index(sys.argv[2:], chromium)
    tool = os.path.abspath(sys.argv[1])

    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / TYPED_NAME).write_bytes(FIXTURE.encode("utf-8"))
        run = subprocess.run([tool], cwd=work, input=(TYPED_NAME + "\n1\n").encode(),
                             capture_output=True, timeout=30)
        page = work / "Q&A<b>&amp;x.htm"
        if run.returncode != 0 or not page.exists():
            print(f"the tool failed (status {run.returncode}): {run.stdout.decode()!r}")
            return 1
        colour = re.escape(PAGE["PAGE_TABLE_START"].encode()) + rb"([0-9a-f]{6})"
        page_colours = [m.decode() for m in re.findall(colour, page.read_bytes())]

        dom = dump_dom(chromium, page.as_uri(), work / "profile")
        if dom is None:
            return 1

    reader = Reader()
    reader.feed(dom)
    reader.close()

    failures = []
    check("body text up to the footer", fold("".join(reader.body)),
          fold(expected_body(FIXTURE)), failures)
    check("title", reader.title, without_tags(PAGE["PAGE_TITLE"]) + TYPED_NAME, failures)
    check("footer text", fold("".join(reader.footer)),
          fold(without_tags(PAGE["PAGE_SIGNATURE"]) + TYPED_NAME +
               without_tags(PAGE["PAGE_MAKER"] + PAGE["PAGE_LINK"] + PAGE["PAGE_BODY_END"])),
          failures)
    check("footer link", reader.links,
          re.findall(r'href\s*=\s*"([^"]*)"', PAGE["PAGE_LINK"]), failures)
    check("table colours in document order", reader.colours,
          ["#" + c for c in page_colours], failures)
    check("tables, one per \"{\"", len(reader.colours), FIXTURE.count("{"), failures)

    for f in failures:
        print("FAILED", f)
    print(f"{len(reader.colours)} tables, {len(page_colours)} colours in the page, "
          f"{len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
