"""What the package checks share: one printed line per check, and the
exit status at the end."""
import sys

failures = []


def check(ok, what):
    """Prints "ok" or "FAIL" and what was checked; returns ok."""
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def finish():
    """The summary line and the exit status: 1 when any check failed."""
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


def usage(doc):
    """The usage line of a check's docstring (the one naming the script), on
    stderr; returns 2."""
    print(next(l.strip() for l in doc.splitlines() if ".py " in l), file=sys.stderr)
    return 2
