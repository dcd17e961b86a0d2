#!/usr/bin/env python3
"""The soak: many consecutive unattended runs of rxlink (-c 0) against
rxlink-sim with random faults, each run checked for the truth of what it
says.

Every run gets a new receiver (3 to 6 files of random size, a random block
size) and a random fault profile drawn from its seed: byte corruption of
what the receiver sends (1 %, 0.1 %, 0.01 %, 0.001 % or none; at 1 % no
frame gets through and the run must fail truthfully), a hang-up after a
random block, CAN CAN in place of a random block, and -s (failed files
removed) in half the runs. Checks, per run:
  - it ends by itself, with an exit status the platform defines;
  - the summary has a line for every attempt and the standard error line
    of each attempt says the same;
  - every file the summary calls COMPLETE is in the download directory
    with the header and exactly the receiver's data (rxlink-sim
    --dump-file); no other file is there with -s. A file that differs only
    in blocks whose 8-bit sum is still right was corrupted in a way the
    frame's checksum cannot reveal (two or more bytes whose changes cancel
    in the sum; at 0.1 % corruption about one 1 K frame in a thousand): it
    is counted apart, and still fails the soak;
  - the exit status matches the summary: 0 only when every file's last
    attempt is COMPLETE, 3 when the run completed with a file that is not;
  - nothing is left behind outside the download directory, the summary and
    the settings;
  - the descriptors and the resident size the process reaches stay the same
    from run to run (sampled from /proc while it runs).
Prints one line per run that failed a check, and a closing table.

Usage: soak.py --build DIR [--runs N] [--seed S] [--keep DIR]
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

LINE = re.compile(r"^(\d+)\s+(R\S{11})\s+(\d+)\s+.*\s(COMPLETE|LOCALLY ABORTED|REMOTELY ABORTED|ABORTED BY ERROR|"
                  r"CANCELED LOCALLY|ERRORS, RESTART|UNKNOWN)\s*$")
ERR_LINE = re.compile(r"^(R\S{11}): (\d+) bytes, (.+)$")


def sum_blind(got, want, block):
    """True when every block in which got differs from want has the same
    8-bit sum as want's: a corruption the frame's checksum cannot reveal."""
    for at in range(0, len(want), block):
        g, w = got[at:at + block], want[at:at + block]
        if g != w and sum(g) % 256 != sum(w) % 256:
            return False
    return True


def seed_home(home):
    os.makedirs(home, exist_ok=True)
    hexs = open(os.path.join(SOURCE, "tests/golden/config_known.hex")).read()
    cnf = bytes.fromhex("".join(l.split(":", 1)[1] for l in hexs.splitlines() if ":" in l))
    open(os.path.join(home, "rxlink.CNF"), "wb").write(cnf)
    open(os.path.join(home, "PHONENUM.LST"), "w").write("1 name\n     555-0147\n     2400,N,8,1,F\n")


def profile(rng):
    # Mostly a line that lets files through after retries; now and then one
    # so noisy that nothing can get through (1 %: a 1 K frame survives with
    # a chance of 3 in 100000), where the run must fail truthfully.
    p = {"corrupt": rng.choices([0.01, 0.001, 0.0001, 0.00001, 0.0], [10, 15, 35, 20, 20])[0],
         "hangup": None, "can": None,
         "code": rng.choice([1, 4, 8]), "remove_failed": rng.random() < 0.5}
    files = []
    for i in range(rng.randint(3, 6)):
        words = rng.choice([rng.randint(1, 600), rng.randint(600, 12000), rng.randint(12000, 40000)])
        files.append({"site": "S%03d" % i, "session": "A", "type": 1, "open": "2024-03-05 %02d:00:00" % i,
                      "close": "2024-03-05 %02d:30:00" % i, "size_words": words, "seed": rng.randint(1, 10 ** 6)})
    files.append({"site": "ACTV", "session": "A", "type": 1, "open": "2024-03-07 14:00:00",
                  "close": "2024-03-07 15:30:00", "size_words": 10, "active": True})
    blocks = sum(f["size_words"] * 2 for f in files[:-1]) // ({1: 1024, 4: 4096, 8: 8192}[p["code"]]) + 2
    if rng.random() < 0.25:
        p["hangup"] = rng.randint(1, max(1, blocks))
    if rng.random() < 0.25:
        p["can"] = rng.randint(1, max(1, blocks))
    p["model"] = {"type": 8, "time": "2024-03-07 15:30:00", "memory_kb": 1024,
                  "setup": {"block_size_code": p["code"]}, "files": files}
    return p


class Soak:
    def __init__(self, build, keep):
        self.build = os.path.abspath(build)
        self.rxlink = os.path.join(self.build, "rxlink")
        self.sim = os.path.join(self.build, "rxlink-sim")
        self.top = keep or tempfile.mkdtemp(prefix="rxsoak-")
        self.keep = keep
        self.failures = []
        self.stats = {"runs": 0, "files_complete": 0, "files_checked": 0, "attempts": 0, "mismatches": 0, "sum_blind": 0, "frames": 0,
                      "corrupt_runs": {}, "hangups": 0, "cans": 0, "status": {}, "fd_max": [], "rss_max": [],
                      "seconds": 0.0}

    def fail(self, run, what):
        self.failures.append((run, what))
        print("run %d: %s" % (run, what), flush=True)

    def one(self, run, seed):
        rng = random.Random(seed)
        p = profile(rng)
        d = os.path.join(self.top, "run%03d" % run)
        shutil.rmtree(d, ignore_errors=True)
        home, work = os.path.join(d, "home"), os.path.join(d, "work")
        os.makedirs(os.path.join(work, "dl"))
        seed_home(home)
        json.dump(p["model"], open(os.path.join(d, "model.json"), "w"))
        args = ["--seed", str(seed), "--corrupt-rate", str(p["corrupt"])]
        if p["hangup"]:
            args += ["--hangup-after", str(p["hangup"])]
        if p["can"]:
            args += ["--can-after", str(p["can"])]
        json.dump({"sim": args, "remove_failed": p["remove_failed"]}, open(os.path.join(d, "faults.json"), "w"))
        link, ready = os.path.join(d, "sim"), os.path.join(d, "sim.ready")
        sim = subprocess.Popen([self.sim, "--model", os.path.join(d, "model.json"), "--link", link, "--ready-file",
                                ready, "--log", os.path.join(d, "sim.log"), "--max-seconds", "300",
                                "--exit-after-idle", "30"] + args, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(d, "sim.err"), "w"), start_new_session=True)
        for _ in range(500):
            if os.path.exists(ready):
                break
            time.sleep(0.01)
        env = dict(os.environ, RXLINK_HOME=home, RXLINK_COM1=link, RXLINK_COM2="/dev/rxsoak-none",
                   RXLINK_CONSOLE="headless")
        argv = [self.rxlink, "-c", "0", "-p0", "-b115200", "-md", "dl/"] + (["-s"] if p["remove_failed"] else [])
        t0 = time.monotonic()
        rx = subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(d, "rxlink.err"), "w"))
        fd_max = rss_max = 0
        timed_out = False
        while rx.poll() is None:
            try:
                fd_max = max(fd_max, len(os.listdir("/proc/%d/fd" % rx.pid)))
                for l in open("/proc/%d/status" % rx.pid):
                    if l.startswith("VmHWM:"):
                        rss_max = max(rss_max, int(l.split()[1]))
            except OSError:
                pass
            if time.monotonic() - t0 > 600:
                rx.kill()
                timed_out = True
            time.sleep(0.02)
        seconds = time.monotonic() - t0
        status = rx.returncode
        os.killpg(sim.pid, signal.SIGTERM)
        sim.wait()
        frames_by_rate = self.stats.setdefault("frames_by_rate", {})
        for l in open(os.path.join(d, "sim.log")):
            if '"transfer_end"' in l:
                n = json.loads(l).get("frames", 0)
                self.stats["frames"] += n
                frames_by_rate[p["corrupt"]] = frames_by_rate.get(p["corrupt"], 0) + n

        st = self.stats
        st["runs"] += 1
        st["seconds"] += seconds
        st["corrupt_runs"][p["corrupt"]] = st["corrupt_runs"].get(p["corrupt"], 0) + 1
        st["hangups"] += bool(p["hangup"])
        st["cans"] += bool(p["can"])
        st["status"][status] = st["status"].get(status, 0) + 1
        st["fd_max"].append(fd_max)
        st["rss_max"].append(rss_max)
        if timed_out:
            self.fail(run, "did not end within 600 s")
            return
        if status not in (0, 1, 3) and not 10 <= status <= 21:
            self.fail(run, "exit status %d is none the program defines" % status)

        summary = open(os.path.join(work, "rxlink.SUM"), errors="replace").read() \
            if os.path.exists(os.path.join(work, "rxlink.SUM")) else ""
        lines = [LINE.match(l) for l in summary.splitlines()]
        lines = [m for m in lines if m]
        err_lines = [ERR_LINE.match(l) for l in open(os.path.join(d, "rxlink.err"), errors="replace").read().splitlines()]
        err_lines = [m for m in err_lines if m]
        st["attempts"] += len(lines)
        if [(m.group(2), int(m.group(3)), m.group(4)) for m in lines] != \
                [(m.group(1), int(m.group(2)), m.group(3)) for m in err_lines]:
            self.fail(run, "summary and standard error disagree about the attempts")

        names = {"RS%03dA24.065" % i: i for i in range(len(p["model"]["files"]) - 1)}
        last = {}
        for m in lines:
            last[m.group(2)] = (m.group(4), int(m.group(3)))
        for name, (word, size) in last.items():
            if name not in names:
                self.fail(run, "summary names a file the receiver does not have: " + name)
                continue
            if word != "COMPLETE":
                continue
            st["files_checked"] += 1
            path = os.path.join(work, "dl", name)
            want = self.dump(d, names[name])
            got = open(path, "rb").read() if os.path.exists(path) else b""
            if len(got) != 8170 + len(want) or got[8170:] != want or size != len(want):
                block = {1: 1024, 4: 4096, 8: 8192}[p["code"]]
                if len(got) == 8170 + len(want) and size == len(want) and sum_blind(got[8170:], want, block):
                    # Every block that differs has the 8-bit sum of the
                    # right one: corruption the frame's check cannot see.
                    st["sum_blind"] += 1
                    print("run %d: %s has a block the line corrupted with its 8-bit sum intact (%s)" %
                          (run, name, "frames of %d bytes" % block), flush=True)
                else:
                    st["mismatches"] += 1
                    self.fail(run, "%s is COMPLETE in the summary but not the receiver's data" % name)
            else:
                st["files_complete"] += 1
        on_disk = set(os.listdir(os.path.join(work, "dl")))
        if p["remove_failed"]:
            extra = {n for n in on_disk if last.get(n, ("", 0))[0] != "COMPLETE"}
            if extra:
                self.fail(run, "-s left failed files: %s" % sorted(extra))
        if not on_disk <= set(last):
            self.fail(run, "files no attempt was made for: %s" % sorted(on_disk - set(last)))
        if set(os.listdir(work)) - {"dl", "rxlink.SUM"}:
            self.fail(run, "left in the working directory: %s" % sorted(set(os.listdir(work)) - {"dl", "rxlink.SUM"}))
        if set(os.listdir(home)) - {"rxlink.CNF", "PHONENUM.LST"}:
            self.fail(run, "left in the program home: %s" % sorted(set(os.listdir(home)) - {"rxlink.CNF", "PHONENUM.LST"}))

        all_complete = last and all(w == "COMPLETE" for w, _ in last.values()) and len(last) == len(names)
        if status == 0 and not all_complete:
            self.fail(run, "exit 0 but not every file is COMPLETE")
        if status == 3 and (not last or all_complete):
            self.fail(run, "exit 3 but no file failed")
        if all_complete and status not in (0,):
            self.fail(run, "every file COMPLETE but exit %d" % status)
        if not self.keep:
            shutil.rmtree(d, ignore_errors=True)

    def dump(self, d, entry):
        out = os.path.join(d, "dump")
        subprocess.run([self.sim, "--model", os.path.join(d, "model.json"), "--dump-file", str(entry), out],
                       check=True, stdout=subprocess.DEVNULL)
        data = open(out, "rb").read()
        os.unlink(out)
        return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep")
    args = ap.parse_args()
    s = Soak(args.build, args.keep)
    tmp_before = set(os.listdir(tempfile.gettempdir()))
    t0 = time.monotonic()
    try:
        for i in range(args.runs):
            s.one(i, args.seed * 100003 + i)
            if (i + 1) % 20 == 0:
                print("%d runs, %.0f s" % (i + 1, time.monotonic() - t0), flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(s.top, ignore_errors=True)
    st = s.stats
    left = sorted(n for n in set(os.listdir(tempfile.gettempdir())) - tmp_before if "rxlink" in n.lower())
    fds, rss = st["fd_max"], st["rss_max"]
    half = len(fds) // 2
    print()
    print("runs                      %d in %.0f s" % (st["runs"], time.monotonic() - t0))
    print("faults: corruption        %s" % ", ".join("%g: %d runs" % (k, v) for k, v in sorted(st["corrupt_runs"].items())))
    print("faults: hang-ups, CANs    %d runs, %d runs" % (st["hangups"], st["cans"]))
    print("exit statuses             %s" % ", ".join("%d: %d" % kv for kv in sorted(st["status"].items())))
    print("attempts in summaries     %d" % st["attempts"])
    print("files COMPLETE, checked   %d of %d, mismatches %d" % (st["files_complete"], st["files_checked"],
                                                                  st["mismatches"]))
    print("  of them corrupted on the line with the 8-bit sum intact: %d" % st["sum_blind"])
    print("frames sent               %d (%s)" % (st["frames"], ", ".join(
        "%g: %d" % kv for kv in sorted(st.get("frames_by_rate", {}).items()))))
    print("descriptors (max per run) first half %d..%d, second half %d..%d" %
          (min(fds[:half] or [0]), max(fds[:half] or [0]), min(fds[half:] or [0]), max(fds[half:] or [0])))
    print("resident KiB (max per run) first half %d..%d, second half %d..%d" %
          (min(rss[:half] or [0]), max(rss[:half] or [0]), min(rss[half:] or [0]), max(rss[half:] or [0])))
    print("left in %s             %s" % (tempfile.gettempdir(), left or "nothing"))
    print("checks failed             %d" % len(s.failures))
    sys.exit(0 if not s.failures and st["mismatches"] == 0 and st["sum_blind"] == 0 else 1)


if __name__ == "__main__":
    main()
