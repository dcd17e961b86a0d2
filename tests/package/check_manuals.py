#!/usr/bin/python3
"""The manual pages: man reads them without a warning, and they document
what the programs have.

  check_manuals.py SOURCE_DIR RXLINK_SIM

- groff -man -Tutf8 -ww and man -l --warnings say nothing on either page;
- rxlink(1) names every option of the usage pages and of the Linux page,
  every exit status, and every environment variable the code of src/ reads
  (RXLINK_*, XDG_*, VANTIR) in its ENVIRONMENT section; the README's
  Environment table names each of those variables too;
- rxlink-sim(1) names every option `rxlink-sim --help` lists.

Prints one line per check; exit status 1 when any failed.
"""
import glob
import os
import re
import subprocess
import sys

from checks import check, finish, usage


def quiet(cmd, what, env=None):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env)
    said = r.stderr.strip()
    check(r.returncode == 0 and said == "", what + (": " + said if said else ""))
    return r.stdout


def rendered(page):
    """The page as man shows it, wide and without overstrikes."""
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    out = quiet(["man", "--warnings", "-l", "-Tutf8", page], "man -l --warnings " + os.path.basename(page), env)
    text = re.sub(".\b", "", out)
    # Hyphens and quotes as a reader types them.
    return text.replace("\u2010", "-").replace("\u2212", "-")


def section(text, title):
    m = re.search(r"^%s\n(.*?)(?=^\S)" % re.escape(title), text, re.M | re.S)
    return m.group(1) if m else ""


def words(text):
    return set(re.findall(r"(?<![\w-])-{1,2}[A-Za-z][\w-]*", text))


def main():
    if len(sys.argv) != 3:
        return usage(__doc__)
    source, sim = sys.argv[1], sys.argv[2]
    pages = {p: os.path.join(source, "docs", "man", p + ".1") for p in ("rxlink", "rxlink-sim")}
    for name, page in pages.items():
        quiet(["groff", "-man", "-Tutf8", "-ww", "-z", page], "groff -man -ww " + name + ".1")
    text = {name: rendered(page) for name, page in pages.items()}

    # rxlink: the options of the usage pages (each begins a line after eight
    # blanks) and those the Linux page adds.
    usage_pages = "".join(open(p).read() for p in sorted(glob.glob(os.path.join(source, "tests", "golden", "usage_page*.txt"))))
    options = set(re.findall(r"^ {8}(-[a-z]+)\b", usage_pages, re.M)) | {"-p0", "-p1", "-b", "-e", "--help", "--version"}
    check(len(options) >= 16, "rxlink: %d options from the usage pages" % len(options))
    documented = words(section(text["rxlink"], "OPTIONS"))
    for o in sorted(options):
        check(o in documented or (o == "-b" and "-brate" in documented), "rxlink(1) OPTIONS: " + o)
    statuses = section(text["rxlink"], "EXIT STATUS")
    for s in ["0", "1", "2", "3", "10", "12", "13", "14", "15", "17", "18", "19", "20", "21"]:
        check(re.search(r"(^|\s|,)%s(,|\s|$)" % s, statuses) is not None, "rxlink(1) EXIT STATUS: " + s)

    code = ""
    for path in glob.glob(os.path.join(source, "src", "**", "*.cpp"), recursive=True) + glob.glob(
            os.path.join(source, "src", "**", "*.h"), recursive=True):
        code += open(path, encoding="utf-8", errors="replace").read()
    variables = set(re.findall(r'"((?:RXLINK_|XDG_)[A-Z0-9_]+|VANTIR)"', code))
    check(len(variables) >= 9, "src/ reads %d variables: %s" % (len(variables), " ".join(sorted(variables))))
    environment = section(text["rxlink"], "ENVIRONMENT")
    readme = open(os.path.join(source, "README.md")).read()
    table = re.search(r"^## Environment\n(.*?)(?=^## )", readme, re.M | re.S)
    table = table.group(1) if table else ""
    for v in sorted(variables):
        check(re.search(r"\b%s\b" % v, environment) is not None, "rxlink(1) ENVIRONMENT: " + v)
        check(("`%s`" % v) in table, "README Environment: " + v)

    # rxlink-sim: what its --help lists.
    r = subprocess.run([sim, "--help"], capture_output=True, text=True)
    check(r.returncode == 0, "rxlink-sim --help")
    sim_options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", r.stdout))
    check(len(sim_options) >= 40, "rxlink-sim: %d options in --help" % len(sim_options))
    documented = words(section(text["rxlink-sim"], "OPTIONS"))
    for o in sorted(sim_options):
        check(o in documented, "rxlink-sim(1) OPTIONS: " + o)

    return finish()


if __name__ == "__main__":
    sys.exit(main())
