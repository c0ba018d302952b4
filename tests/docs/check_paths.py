"""Every path that the README and the pages of docs/ name exists: links to
files (and their headings), and the repository's files and folders named in
code spans and code blocks. Placeholders (<version>), patterns (*) and what a
build makes (build*/, dist/) are not paths of the repository.

    python3 check_paths.py <source folder>"""

import glob
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
PATH = re.compile(r"^\.?[A-Za-z0-9_+-][A-Za-z0-9_.+-]*(/[A-Za-z0-9_.+{},-]*)+$")


def heading_anchors(page):
    """GitHub's anchors of the page's headings."""
    anchors = set()
    with open(page, encoding="utf-8") as text:
        for line in text:
            if line.startswith("#"):
                title = line.lstrip("#").strip().lower()
                anchors.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return anchors


def expand_braces(path):
    """src/core/Platform.{h,cpp} as its two paths."""
    match = re.search(r"\{([^}]*)\}", path)
    if not match:
        return [path]
    return [alternative for choice in match.group(1).split(",")
            for alternative in expand_braces(path[:match.start()] + choice + path[match.end():])]


def named_paths(text, top_level):
    """The repository paths named in code spans and indented code blocks."""
    words = [span for span in CODE_SPAN.findall(text)]
    for line in text.splitlines():
        if line.startswith("    "):
            words += line.split()
    for word in words:
        word = word.strip(".,;:()")
        if not PATH.match(word) or "..." in word:
            continue
        if word.split("/")[0] not in top_level:
            continue
        yield from expand_braces(word)


def problems(source):
    top_level = {name for name in os.listdir(source)
                 if not name.startswith("build") and name not in ("dist", ".git")}
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    for page in pages:
        with open(page, encoding="utf-8") as text:
            content = text.read()
        shown = os.path.relpath(page, source)
        for target in LINK.findall(content):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(page), file)) if file else page
            if not os.path.exists(path):
                yield "%s: the link %s names no file" % (shown, target)
            elif anchor and path.endswith(".md") and anchor not in heading_anchors(path):
                yield "%s: the link %s names no heading of %s" % (shown, target, os.path.relpath(path, source))
        for path in named_paths(content, top_level):
            if not os.path.exists(os.path.join(source, path)):
                yield "%s: %s does not exist" % (shown, path)


def main():
    found = list(problems(sys.argv[1]))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
