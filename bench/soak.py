#!/usr/bin/env python3
"""The soak: many consecutive unattended runs of rxlink (-c 0) against
rxlink-sim with random faults, each run checked for the truth of what it
says.

Every run gets a new receiver (3 to 6 files of random size, a random block
size) and a random fault profile drawn from its seed: byte corruption of
what the receiver sends (1 %, 0.1 %, 0.01 %, 0.001 % or none; at 1 % no
frame gets through and the run must fail truthfully), a hang-up after a
random block, CAN CAN in place of a random block, and -s (failed files
removed) in half the runs. Every run deletes what it may (-d 0). In some
runs SIGTERM comes at a random moment and a second run follows against the
same receiver, as one does after a run whose line hung up; in others the
download directory lies on a small file system that fills during the run
(a tmpfs in a user and mount namespace of its own, where the system allows
one). Downloads resume (within a run and in the second run) from what an
earlier attempt left. Checks, per run:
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
    from run to run (sampled from /proc while it runs);
  - a run stopped by SIGTERM ends with status 143 and says so in its
    summary block, and every deletion the receiver logged is in the block's
    list of deleted files (so is every deletion of any other run);
  - every request for a file's data the receiver served ends at the file's
    end and starts at the file's start or a whole block into it (a resumed
    attempt), or starts at the file's start and ends at a whole block (the
    data taken on one copy before the call turned noisy, read again), and
    the attempts rxlink says it resumed (standard error) are exactly the
    requests that start inside a file;
  - over all runs: no receiver file was deleted without a complete local
    copy equal to the receiver's data in the download directory;
  - in about a third of the runs a deletion's ACK reaches rxlink as a NAK
    (the receiver's 'C' coming at once, soon or only after rxlink looked
    at the table again), in a tenth the receiver confirms a deletion but
    keeps the file: the summary lists as deleted exactly what the receiver
    deleted, and a kept file only under NOT deleted.
Modes, taken in turn by the runs (--modes, all three by default):
  mixed   the faults above;
  noise   only corruption at 0.01 % or 0.1 %, 4 to 8 files of up to 24 KB
          (many file starts after a noisy end), deletion faults as above;
  shared  two receivers whose files get the same local names (same site
          codes and times, other data) downloaded at the same time by two
          runs, each in its own working directory, into one download
          directory, both with -d 0: every file a run calls COMPLETE holds
          its own receiver's data, every file a receiver deleted is in the
          directory whole.
The table gives, per corruption rate, the frames the receiver sent for the
blocks the requests needed: the cost of the retries and second copies.
Prints one line per run that failed a check, and a closing table.

Usage: soak.py --build DIR [--runs N] [--seed S] [--keep DIR] [--modes M,...] [--jobs J]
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
ERR_LINE = re.compile(r"^(R\S{11}): (\d+) bytes, (.+?)(?: \(resumed from byte (\d+)\))?$")
BANNER = "rxlink version "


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


def deletion_faults(rng, p, files):
    """Spoilt deletion answers: the k-th deletion carried out but its ACK
    arriving as NAK (with the receiver's 'C' before or after rxlink looks
    at its table again), or confirmed while the receiver keeps the file."""
    p["delete_nak"] = rng.randint(1, files) if rng.random() < 0.3 else None
    p["delete_keep"] = rng.randint(1, files) if rng.random() < 0.1 else None
    p["delete_ms"] = rng.choice([0, 300, 1500]) if p["delete_nak"] or p["delete_keep"] else 300


def profile(rng, mode="mixed"):
    # Mostly a line that lets files through after retries; now and then one
    # so noisy that nothing can get through (1 %: a 1 K frame survives with
    # a chance of 3 in 100000), where the run must fail truthfully. The
    # noise mode draws only the two rates at which the 8-bit sum misses
    # corruption now and then (0.01 % and 0.1 %), with more and smaller
    # files: more file starts after a noisy end.
    noise = mode == "noise"
    p = {"corrupt": rng.choice([0.0001, 0.001]) if noise else
         rng.choices([0.01, 0.001, 0.0001, 0.00001, 0.0], [10, 15, 35, 20, 20])[0],
         "hangup": None, "can": None, "mode": mode,
         "code": rng.choice([1, 4, 8]), "remove_failed": rng.random() < 0.5}
    files = []
    for i in range(rng.randint(4, 8) if noise else rng.randint(3, 6)):
        words = rng.randint(1, 12000) if noise else \
            rng.choice([rng.randint(1, 600), rng.randint(600, 12000), rng.randint(12000, 40000)])
        files.append({"site": "S%03d" % i, "session": "A", "type": 1, "open": "2024-03-05 %02d:00:00" % i,
                      "close": "2024-03-05 %02d:30:00" % i, "size_words": words, "seed": rng.randint(1, 10 ** 6)})
    files.append({"site": "ACTV", "session": "A", "type": 1, "open": "2024-03-07 14:00:00",
                  "close": "2024-03-07 15:30:00", "size_words": 10, "active": True})
    blocks = sum(f["size_words"] * 2 for f in files[:-1]) // ({1: 1024, 4: 4096, 8: 8192}[p["code"]]) + 2
    if not noise and rng.random() < 0.25:
        p["hangup"] = rng.randint(1, max(1, blocks))
    if not noise and rng.random() < 0.25:
        p["can"] = rng.randint(1, max(1, blocks))
    # SIGTERM at a random moment of the run, then a second run; or a file
    # system for the downloads that fills: room for a part of the data.
    p["sigterm"] = rng.uniform(0.05, 3.0) if not noise and rng.random() < 0.2 else None
    data = sum(8170 + f["size_words"] * 2 for f in files[:-1])
    p["disk_kb"] = None
    if not noise and p["sigterm"] is None and rng.random() < 0.15:
        p["disk_kb"] = max(16, int(data * rng.uniform(0.2, 0.9)) // 1024)
    deletion_faults(rng, p, len(files) - 1)
    p["model"] = {"type": 8, "time": "2024-03-07 15:30:00", "memory_kb": 1024, "delete_ms": p["delete_ms"],
                  "setup": {"block_size_code": p["code"]}, "files": files}
    return p


def delete_fault_args(p):
    args = []
    if p.get("delete_nak"):
        args += ["--delete-nak", str(p["delete_nak"])]
    if p.get("delete_keep"):
        args += ["--delete-keep", str(p["delete_keep"])]
    return args


DELETED = "    Files deleted from remote system:\n"
KEPT = "    NOT deleted (confirmed, but still listed by the receiver):\n"
UNKNOWN = "    Deletion asked for, not known whether done (the receiver's table could not tell):\n"


def deleted_sections(block):
    """The names a summary block lists as deleted, those it lists as
    confirmed by the receiver but not deleted, and those whose deletion a
    stop left unknown."""
    def names(head):
        at = block.find(head)
        out = []
        if at >= 0:
            for l in block[at + len(head):].split("\n"):
                if not re.match(r"^       R\S{11}$", l):
                    break
                out.append(l.strip())
        return out
    return names(DELETED), names(KEPT), names(UNKNOWN)


class Soak:
    def __init__(self, build, keep):
        self.build = os.path.abspath(build)
        self.rxlink = os.path.join(self.build, "rxlink")
        self.sim = os.path.join(self.build, "rxlink-sim")
        self.top = keep or tempfile.mkdtemp(prefix="rxsoak-")
        self.keep = keep
        self.failures = []
        self.stats = {"runs": 0, "files_complete": 0, "files_checked": 0, "attempts": 0, "mismatches": 0, "sum_blind": 0, "frames": 0,
                      "resumed": 0, "resumed_across": 0, "frames_saved": 0,
                      "corrupt_runs": {}, "hangups": 0, "cans": 0, "status": {}, "fd_max": [], "rss_max": [],
                      "seconds": 0.0, "sigterm_runs": 0, "stopped": 0, "second_runs": 0, "disk_runs": 0,
                      "deletions": 0, "deletions_backed": 0, "stopped_before_work": 0,
                      "modes": {}, "delete_nak_runs": 0, "delete_keep_runs": 0, "not_deleted_reported": 0,
                      "frames_by_rate": {}, "blocks_by_rate": {}, "unchecked_blocks": 0,
                      "read_again": 0, "corrected": 0, "not_read_again": 0}
        self.disk_ok = self.probe_disk()

    @staticmethod
    def probe_disk():
        """Whether a small tmpfs can be mounted in a user and mount namespace
        of our own (the full-disk runs need it)."""
        try:
            with tempfile.TemporaryDirectory(prefix="rxsoak-probe-") as t:
                return subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                       'mount -t tmpfs -o size=16k tmpfs "$1"', "sh", t],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        except OSError:
            return False

    def fail(self, run, what):
        self.failures.append((run, what))
        print("run %d: %s" % (run, what), flush=True)

    def start_rxlink(self, d, work, env, argv, disk_kb):
        """Starts one rxlink run; on a full-disk run inside a namespace of
        its own, with a tmpfs of disk_kb KiB over the working directory
        whose contents are copied out to d/saved at the end."""
        err = open(os.path.join(d, "rxlink.err"), "a")
        if disk_kb is None:
            return subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err), err
        saved = os.path.join(d, "saved")
        os.makedirs(saved, exist_ok=True)
        script = ('mount -t tmpfs -o size=%dk tmpfs "$1" || exit 99; mkdir "$1/dl"; cd "$1"; shift 2; "$@"; '
                  'st=$?; cp -a . "%s"/; exit $st' % (disk_kb, saved))
        wrapped = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh", work, "-"] + argv
        return subprocess.Popen(wrapped, cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=err), err

    def one(self, run, seed, mode="mixed"):
        if mode == "shared":
            return self.one_shared(run, seed)
        rng = random.Random(seed)
        p = profile(rng, mode)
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
        args += delete_fault_args(p)
        if p["disk_kb"] is not None and not self.disk_ok:
            p["disk_kb"] = None
        json.dump({"sim": args, "remove_failed": p["remove_failed"], "sigterm": p["sigterm"], "disk_kb": p["disk_kb"]},
                  open(os.path.join(d, "faults.json"), "w"))
        link, ready = os.path.join(d, "sim"), os.path.join(d, "sim.ready")
        sim_log = os.path.join(d, "sim.log")
        sim = subprocess.Popen([self.sim, "--model", os.path.join(d, "model.json"), "--link", link, "--ready-file",
                                ready, "--log", sim_log, "--max-seconds", "600",
                                "--exit-after-idle", "150"] + args, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(d, "sim.err"), "w"), start_new_session=True)
        for _ in range(500):
            if os.path.exists(ready):
                break
            time.sleep(0.01)
        env = dict(os.environ, RXLINK_HOME=home, RXLINK_COM1=link, RXLINK_COM2="/dev/rxsoak-none",
                   RXLINK_CONSOLE="headless")
        argv = [self.rxlink, "-c", "0", "-p0", "-b115200", "-md", "dl/", "-d", "0"] + \
            (["-s"] if p["remove_failed"] else [])
        st = self.stats
        st["runs"] += 1
        st["modes"][mode] = st["modes"].get(mode, 0) + 1
        st["delete_nak_runs"] += bool(p["delete_nak"])
        st["delete_keep_runs"] += bool(p["delete_keep"])
        st["corrupt_runs"][p["corrupt"]] = st["corrupt_runs"].get(p["corrupt"], 0) + 1
        st["hangups"] += bool(p["hangup"])
        st["cans"] += bool(p["can"])
        st["sigterm_runs"] += p["sigterm"] is not None
        st["disk_runs"] += p["disk_kb"] is not None

        # One invocation, or two when SIGTERM stops the first.
        invocations = []  # (status, deletions logged by the receiver during it, signalled)
        seconds = 0.0
        blocks_before = 0
        for attempt in range(2 if p["sigterm"] is not None or p["hangup"] else 1):
            if attempt == 1:
                time.sleep(1.0)  # the next run comes later (and after a hang-up's downtime)
            before = self.deletions(sim_log)
            t0 = time.monotonic()
            rx, err = self.start_rxlink(d, work, env, argv, p["disk_kb"])
            fd_max = rss_max = 0
            timed_out = False
            signalled = False
            while rx.poll() is None:
                if p["disk_kb"] is None:
                    try:
                        fd_max = max(fd_max, len(os.listdir("/proc/%d/fd" % rx.pid)))
                        for l in open("/proc/%d/status" % rx.pid):
                            if l.startswith("VmHWM:"):
                                rss_max = max(rss_max, int(l.split()[1]))
                    except OSError:
                        pass
                if attempt == 0 and p["sigterm"] is not None and not signalled and \
                        time.monotonic() - t0 >= p["sigterm"]:
                    rx.send_signal(signal.SIGTERM)
                    signalled = True
                if time.monotonic() - t0 > 600:
                    rx.kill()
                    timed_out = True
                time.sleep(0.02)
            err.close()
            seconds += time.monotonic() - t0
            status = rx.returncode
            st["status"][status] = st["status"].get(status, 0) + 1
            if p["disk_kb"] is None:
                st["fd_max"].append(fd_max)
                st["rss_max"].append(rss_max)
            if signalled and status == 128 + signal.SIGTERM:
                st["stopped"] += 1
            if attempt == 1:
                st["second_runs"] += 1
            # A signal before the run began its work ends the program at
            # once, without a summary block: then nothing may have been done.
            blocks_now = self.summary_blocks(work)
            if p["disk_kb"] is None and signalled and status == 128 + signal.SIGTERM and blocks_now == blocks_before:
                if self.deletions(sim_log)[len(before):]:
                    self.fail(run, "stopped before its summary block, but the receiver deleted files")
                st["stopped_before_work"] += 1
            else:
                invocations.append((status, self.deletions(sim_log)[len(before):], signalled))
            blocks_before = blocks_now
            if timed_out:
                self.fail(run, "did not end within 600 s")
                os.killpg(sim.pid, signal.SIGTERM)
                sim.wait()
                return
        st["seconds"] += seconds
        os.killpg(sim.pid, signal.SIGTERM)
        sim.wait()
        if p["disk_kb"] is not None and os.path.isdir(os.path.join(d, "saved")):
            shutil.copytree(os.path.join(d, "saved"), work, dirs_exist_ok=True)
        self.count_frames(sim_log, p["corrupt"])

        err_text = open(os.path.join(d, "rxlink.err"), errors="replace").read()
        self.check_requests(run, d, p, sim_log, err_text)

        allowed = {0, 3} | set(range(10, 22)) | {1}
        for status, _, signalled in invocations:
            if status not in allowed and not (signalled and status == 128 + signal.SIGTERM):
                self.fail(run, "exit status %d is none the program defines" % status)

        names = {"RS%03dA24.065" % i: i for i in range(len(p["model"]["files"]) - 1)}
        summary = open(os.path.join(work, "rxlink.SUM"), errors="replace").read() \
            if os.path.exists(os.path.join(work, "rxlink.SUM")) else ""
        blocks = [b for b in summary.split("\n\n  AUTO-DOWNLOAD SUMMARY: ")[1:]]

        # No receiver file went without a complete copy equal to its data.
        for status, deleted, _ in invocations:
            for i in deleted:
                st["deletions"] += 1
                name = "RS%03dA24.065" % i
                path = os.path.join(work, "dl", name)
                got = open(path, "rb").read() if os.path.exists(path) else b""
                want = self.dump(d, i)
                if len(got) == 8170 + len(want) and got[8170:] == want:
                    st["deletions_backed"] += 1
                else:
                    self.fail(run, "%s deleted on the receiver without a complete copy equal to its data" % name)

        if p["disk_kb"] is not None:
            # The summary lies on the full disk too: what it holds is not
            # checked line by line, only that nothing it calls complete is not.
            lines = [m for m in (LINE.match(l) for l in summary.splitlines()) if m]
            for m in lines:
                if m.group(4) == "COMPLETE" and m.group(2) in names:
                    self.check_complete(run, d, work, p, m.group(2), names[m.group(2)], int(m.group(3)))
            if not self.keep:
                shutil.rmtree(d, ignore_errors=True)
            return

        if len(blocks) != len(invocations):
            self.fail(run, "%d summary blocks for %d runs" % (len(blocks), len(invocations)))
            blocks += [""] * (len(invocations) - len(blocks))
        lines = [m for m in (LINE.match(l) for l in summary.splitlines()) if m]
        st["corrected"] += summary.count("before the line turned noisy was wrong, corrected")
        st["not_read_again"] += summary.count("before the line turned noisy could not be read again")
        err_lines = [m for m in (ERR_LINE.match(l) for l in err_text.splitlines()) if m]
        st["attempts"] += len(lines)
        if [(m.group(2), int(m.group(3)), m.group(4)) for m in lines] != \
                [(m.group(1), int(m.group(2)), m.group(3)) for m in err_lines]:
            self.fail(run, "summary and standard error disagree about the attempts")

        gone = set()  # files deleted by an earlier invocation
        last = {}
        kept_by_receiver = self.kept(sim_log)
        for n, ((status, deleted, signalled), block) in enumerate(zip(invocations, blocks)):
            listed, not_deleted, unknown = deleted_sections(block)
            st["not_deleted_reported"] += len(not_deleted)
            # What it lists as deleted is checked against the receiver's
            # deletions below; what it says was not deleted must be a file
            # the receiver confirmed and kept, and did not delete after.
            for name in not_deleted:
                if name not in ("RS%03dA24.065" % i for i in kept_by_receiver if i not in deleted):
                    self.fail(run, "run %d: the summary says %s was not deleted, the receiver kept no such file" %
                              (n + 1, name))
            # A run stopped before it could read the table again says its
            # list rests on the receiver's confirmations: a file the
            # receiver confirmed but kept may be in it then, nothing else.
            unchecked = "not checked against its file table" in block
            st["unchecked_blocks"] += unchecked
            logged = {"RS%03dA24.065" % i for i in deleted}
            kept = {"RS%03dA24.065" % i for i in kept_by_receiver}
            # A stop may leave a deletion's outcome unknown: such a file is
            # named apart, and may or may not have gone.
            if not set(listed) - logged <= (kept if unchecked else set()) or \
                    not logged <= set(listed) | set(unknown) or len(listed) != len(set(listed)):
                self.fail(run, "run %d: the summary lists %s deleted, the receiver logged %s" %
                          (n + 1, sorted(listed), sorted("RS%03dA24.065" % i for i in deleted)))
            if signalled and status == 128 + signal.SIGTERM and "Stopped by SIGTERM." not in block:
                self.fail(run, "run %d: stopped by SIGTERM, but its summary block does not say so" % (n + 1))
            block_last = {}
            for m in (LINE.match(l) for l in block.splitlines()):
                if m:
                    block_last[m.group(2)] = (m.group(4), int(m.group(3)))
                    last[m.group(2)] = (m.group(4), int(m.group(3)))
            present = {k for k in names if names[k] not in gone}
            all_complete = block_last and all(w == "COMPLETE" for w, _ in block_last.values()) and \
                set(block_last) == present
            if status == 0 and not all_complete and present:
                self.fail(run, "run %d: exit 0 but not every file is COMPLETE" % (n + 1))
            if status == 3 and (not block_last or all_complete):
                self.fail(run, "run %d: exit 3 but no file failed" % (n + 1))
            if all_complete and status not in (0, 128 + signal.SIGTERM):
                self.fail(run, "run %d: every file COMPLETE but exit %d" % (n + 1, status))
            gone |= set(deleted)

        for name, (word, size) in last.items():
            if name not in names:
                self.fail(run, "summary names a file the receiver does not have: " + name)
                continue
            if word == "COMPLETE":
                self.check_complete(run, d, work, p, name, names[name], size)
        # The directory's lock file (.rxlink.lock) stays; it is no download.
        on_disk = set(os.listdir(os.path.join(work, "dl"))) - {".rxlink.lock"}
        finals = {n for n in on_disk if not n.endswith(".part")}
        parts = {n[:-5] for n in on_disk if n.endswith(".part")}
        if p["remove_failed"]:
            extra = {n for n in parts if last.get(n, ("", 0))[0] not in ("COMPLETE", "CANCELED LOCALLY")}
            if extra:
                self.fail(run, "-s left failed files: %s" % sorted(extra))
        if any(last.get(n, ("", 0))[0] == "COMPLETE" and n in parts and n not in finals for n in parts):
            self.fail(run, "a partial file stayed for a file that is complete")
        if not (finals | parts) <= set(last):
            self.fail(run, "files no attempt was made for: %s" % sorted((finals | parts) - set(last)))
        if set(os.listdir(work)) - {"dl", "rxlink.SUM"}:
            self.fail(run, "left in the working directory: %s" % sorted(set(os.listdir(work)) - {"dl", "rxlink.SUM"}))
        if set(os.listdir(home)) - {"rxlink.CNF", "PHONENUM.LST"}:
            self.fail(run, "left in the program home: %s" % sorted(set(os.listdir(home)) - {"rxlink.CNF", "PHONENUM.LST"}))
        if not self.keep:
            shutil.rmtree(d, ignore_errors=True)

    def check_requests(self, run, d, p, sim_log, err_text):
        """The file data requests the receiver served against the files and
        what rxlink said it resumed; counts the resumed attempts and the
        frames they did not need."""
        st = self.stats
        block = {1: 1024, 4: 4096, 8: 8192}[p["code"]]
        out = subprocess.run([self.sim, "--model", os.path.join(d, "model.json"), "--print-model"],
                             capture_output=True, text=True, check=True).stdout
        files = [(f["address"], f["size_words"] * 2) for f in json.loads(out)["files"]]
        served = []  # the offsets into its file at which each request began
        for l in open(sim_log):
            if '"transfer_start"' not in l:
                continue
            e = json.loads(l)
            if e.get("kind") != "BLK" or e["address"] < 4010:
                continue
            at = [(a, n) for a, n in files if a <= e["address"] < a + n // 2]
            if not at:
                self.fail(run, "a request for word %d, in no file" % e["address"])
                continue
            a, n = at[0]
            offset = (e["address"] - a) * 2
            if offset == 0 and e["bytes"] < n and e["bytes"] % block == 0:
                # One-copy data read again after the call turned noisy.
                st["read_again"] += 1
                continue
            if offset % block or offset + e["bytes"] != n:
                self.fail(run, "a request of %d bytes at byte %d of a file of %d bytes" % (e["bytes"], offset, n))
            served.append(offset)
        said = []  # the resumed attempts rxlink reported, per run
        for invocation in err_text.split(BANNER)[1:]:
            seen = set()
            for m in (ERR_LINE.match(l) for l in invocation.splitlines()):
                if not m:
                    continue
                if m.group(4):
                    said.append(int(m.group(4)))
                    st["resumed_across"] += m.group(1) not in seen
                seen.add(m.group(1))
        if sorted(o for o in served if o) != sorted(said):
            self.fail(run, "the receiver served resumed requests at %s, rxlink says it resumed from %s" %
                      (sorted(o for o in served if o), sorted(said)))
        st["resumed"] += len(said)
        st["frames_saved"] += sum(o // block for o in said)

    def check_complete(self, run, d, work, p, name, entry, size):
        """A file the summary calls COMPLETE is in the download directory with
        the header and exactly the receiver's data."""
        st = self.stats
        st["files_checked"] += 1
        path = os.path.join(work, "dl", name)
        want = self.dump(d, entry)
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

    def count_frames(self, sim_log, rate):
        """Frames the receiver sent, and the blocks the requests needed (one
        frame each on a clean line), per corruption rate."""
        st = self.stats
        for l in open(sim_log):
            if '"transfer_end"' in l:
                e = json.loads(l)
                st["frames"] += e.get("frames", 0)
                key = "%g" % rate
                st["frames_by_rate"][key] = st["frames_by_rate"].get(key, 0) + e.get("frames", 0)
                st["blocks_by_rate"][key] = st["blocks_by_rate"].get(key, 0) + e.get("total_blocks", 0)

    @staticmethod
    def kept(sim_log):
        """The model file numbers of the files the receiver confirmed as
        deleted but kept (the delete_keep fault)."""
        out = []
        if not os.path.exists(sim_log):
            return out
        for l in open(sim_log):
            if '"delete_keep"' in l:
                site = json.loads(l).get("site", "")
                if site.startswith("S") and site[1:].isdigit():
                    out.append(int(site[1:]))
        return out

    def one_shared(self, run, seed):
        """Two receivers whose files get the same local names (same site
        codes and times, other data) downloaded by two runs at the same
        time into one download directory, each from its own working
        directory, both deleting what they may. Every file a run calls
        COMPLETE must hold its own receiver's data, and every file a
        receiver deleted must be in the directory whole."""
        rng = random.Random(seed)
        st = self.stats
        st["runs"] += 1
        st["modes"]["shared"] = st["modes"].get("shared", 0) + 1
        rate = rng.choice([0.0, 0.0001, 0.001])
        st["corrupt_runs"][rate] = st["corrupt_runs"].get(rate, 0) + 1
        code = rng.choice([1, 4, 8])
        d = os.path.join(self.top, "run%03d" % run)
        shutil.rmtree(d, ignore_errors=True)
        dl = os.path.join(d, "dl")
        os.makedirs(dl)
        layout = [(rng.randint(1, 12000)) for _ in range(rng.randint(2, 5))]
        sides = []
        for side in ("a", "b"):
            files = [{"site": "S%03d" % i, "session": "A", "type": 1, "open": "2024-03-05 %02d:00:00" % i,
                      "close": "2024-03-05 %02d:30:00" % i, "size_words": w, "seed": rng.randint(1, 10 ** 6)}
                     for i, w in enumerate(layout)]
            files.append({"site": "ACTV", "session": "A", "type": 1, "open": "2024-03-07 14:00:00",
                          "close": "2024-03-07 15:30:00", "size_words": 10, "active": True})
            sd = os.path.join(d, side)
            home, work = os.path.join(sd, "home"), os.path.join(sd, "work")
            os.makedirs(work)
            seed_home(home)
            model = {"type": 8, "time": "2024-03-07 15:30:00", "memory_kb": 1024,
                     "setup": {"block_size_code": code}, "files": files}
            json.dump(model, open(os.path.join(sd, "model.json"), "w"))
            link, ready, sim_log = os.path.join(sd, "sim"), os.path.join(sd, "sim.ready"), os.path.join(sd, "sim.log")
            sim = subprocess.Popen([self.sim, "--model", os.path.join(sd, "model.json"), "--link", link,
                                    "--ready-file", ready, "--log", sim_log, "--max-seconds", "600",
                                    "--exit-after-idle", "150", "--seed", str(rng.randint(1, 10 ** 6)),
                                    "--corrupt-rate", str(rate)], stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(sd, "sim.err"), "w"), start_new_session=True)
            sides.append({"dir": sd, "home": home, "work": work, "link": link, "ready": ready, "log": sim_log,
                          "sim": sim, "names": len(layout)})
        for s in sides:
            for _ in range(500):
                if os.path.exists(s["ready"]):
                    break
                time.sleep(0.01)
        procs = []
        t0 = time.monotonic()
        for s in sides:
            env = dict(os.environ, RXLINK_HOME=s["home"], RXLINK_COM1=s["link"], RXLINK_COM2="/dev/rxsoak-none",
                       RXLINK_CONSOLE="headless")
            err = open(os.path.join(s["dir"], "rxlink.err"), "w")
            procs.append((subprocess.Popen([self.rxlink, "-c", "0", "-p0", "-b115200", "-md", dl + "/", "-d", "0"],
                                           cwd=s["work"], env=env, stdout=subprocess.DEVNULL, stderr=err), err))
        for rx, err in procs:
            try:
                rx.wait(timeout=max(1, 600 - (time.monotonic() - t0)))
            except subprocess.TimeoutExpired:
                rx.kill()
                rx.wait()
                self.fail(run, "a shared-directory run did not end within 600 s")
            err.close()
            st["status"][rx.returncode] = st["status"].get(rx.returncode, 0) + 1
        st["seconds"] += time.monotonic() - t0
        for s in sides:
            os.killpg(s["sim"].pid, signal.SIGTERM)
            s["sim"].wait()
            self.count_frames(s["log"], rate)
        for n, (s, (rx, _)) in enumerate(zip(sides, procs)):
            summary = open(os.path.join(s["work"], "rxlink.SUM"), errors="replace").read() \
                if os.path.exists(os.path.join(s["work"], "rxlink.SUM")) else ""
            last = {}
            for m in (LINE.match(l) for l in summary.splitlines()):
                if m:
                    last[m.group(2)] = (m.group(4), int(m.group(3)))
            st["attempts"] += sum(1 for l in summary.splitlines() if LINE.match(l))
            complete = {}  # model file number -> the local name its COMPLETE copy has
            for name, (word, size) in last.items():
                if word != "COMPLETE":
                    continue
                i = int(name[2:5]) if name[2:5].isdigit() else -1
                if not 0 <= i < s["names"]:
                    self.fail(run, "side %d: the summary names a file the receiver does not have: %s" % (n, name))
                    continue
                complete[i] = name
                self.check_shared_copy(run, s, dl, name, i, code, size)
            for i in self.deletions(s["log"]):
                st["deletions"] += 1
                want = self.dump(s["dir"], i)
                got = open(os.path.join(dl, complete[i]), "rb").read() if i in complete and \
                    os.path.exists(os.path.join(dl, complete[i])) else b""
                if len(got) == 8170 + len(want) and got[8170:] == want:
                    st["deletions_backed"] += 1
                else:
                    self.fail(run, "side %d: S%03d deleted on the receiver without a complete copy equal to its data" %
                              (n, i))
            if rx.returncode not in {0, 3} | set(range(10, 22)) | {1}:
                self.fail(run, "side %d: exit status %d is none the program defines" % (n, rx.returncode))
        if not self.keep:
            shutil.rmtree(d, ignore_errors=True)

    def check_shared_copy(self, run, s, dl, name, entry, code, size):
        st = self.stats
        st["files_checked"] += 1
        want = self.dump(s["dir"], entry)
        path = os.path.join(dl, name)
        got = open(path, "rb").read() if os.path.exists(path) else b""
        if len(got) == 8170 + len(want) and got[8170:] == want and size == len(want):
            st["files_complete"] += 1
        elif len(got) == 8170 + len(want) and size == len(want) and \
                sum_blind(got[8170:], want, {1: 1024, 4: 4096, 8: 8192}[code]):
            st["sum_blind"] += 1
            self.fail(run, "%s: a block the line corrupted with its 8-bit sum intact" % name)
        else:
            st["mismatches"] += 1
            self.fail(run, "%s is COMPLETE in a shared-directory run's summary but not its receiver's data" % name)

    @staticmethod
    def summary_blocks(work):
        path = os.path.join(work, "rxlink.SUM")
        if not os.path.exists(path):
            return 0
        return open(path, errors="replace").read().count("\n\n  AUTO-DOWNLOAD SUMMARY: ")

    @staticmethod
    def deletions(sim_log):
        """The directory entries the receiver deleted, as model file numbers
        (its entries move up after each deletion: the site names them)."""
        out = []
        if not os.path.exists(sim_log):
            return out
        for l in open(sim_log):
            if '"event":"deletion"' in l:
                site = json.loads(l).get("site", "")
                if site.startswith("S") and site[1:].isdigit():
                    out.append(int(site[1:]))
        return out

    def dump(self, d, entry):
        out = os.path.join(d, "dump")
        subprocess.run([self.sim, "--model", os.path.join(d, "model.json"), "--dump-file", str(entry), out],
                       check=True, stdout=subprocess.DEVNULL)
        data = open(out, "rb").read()
        os.unlink(out)
        return data


MODES = ("mixed", "noise", "shared")


def merge(into, more):
    """Adds the statistics of one worker to another's."""
    for k, v in more.items():
        if k not in into:
            into[k] = v
        elif isinstance(v, dict):
            merge(into[k], v)
        elif isinstance(v, list):
            into[k].extend(v)
        else:
            into[k] += v


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep")
    ap.add_argument("--modes", default=",".join(MODES),
                    help="run i uses mode i mod their number: mixed, noise, shared")
    ap.add_argument("--jobs", type=int, default=1, help="runs at the same time (worker processes)")
    ap.add_argument("--worker", help=argparse.SUPPRESS)  # "I/J": runs I, I+J, ...; statistics to --stats-out
    ap.add_argument("--stats-out", help=argparse.SUPPRESS)
    args = ap.parse_args()
    modes = [m for m in args.modes.split(",") if m]
    if not modes or any(m not in MODES for m in modes):
        ap.error("--modes takes a list of " + ", ".join(MODES))
    t0 = time.monotonic()
    tmp_before = set(os.listdir(tempfile.gettempdir()))

    if args.worker:
        first, step = (int(x) for x in args.worker.split("/"))
        s = Soak(args.build, args.keep and os.path.join(args.keep, "w%d" % first))
        try:
            done = 0
            for i in range(first, args.runs, step):
                s.one(i, args.seed * 100003 + i, modes[i % len(modes)])
                done += 1
                if done % 20 == 0:
                    print("worker %d: %d runs, %.0f s" % (first, done, time.monotonic() - t0), flush=True)
        finally:
            if not args.keep:
                shutil.rmtree(s.top, ignore_errors=True)
        s.stats["disk_ok"] = [s.disk_ok]
        json.dump({"stats": s.stats, "failures": s.failures}, open(args.stats_out, "w"))
        return

    stats, failures, disk_ok = None, [], True
    if args.jobs <= 1:
        s = Soak(args.build, args.keep)
        try:
            for i in range(args.runs):
                s.one(i, args.seed * 100003 + i, modes[i % len(modes)])
                if (i + 1) % 20 == 0:
                    print("%d runs, %.0f s" % (i + 1, time.monotonic() - t0), flush=True)
        finally:
            if not args.keep:
                shutil.rmtree(s.top, ignore_errors=True)
        stats, failures, disk_ok = s.stats, s.failures, s.disk_ok
    else:
        out = tempfile.mkdtemp(prefix="rxsoak-stats-")
        try:
            workers = []
            for w in range(args.jobs):
                argv = [sys.executable, os.path.abspath(__file__), "--build", args.build, "--runs", str(args.runs),
                        "--seed", str(args.seed), "--modes", ",".join(modes), "--worker", "%d/%d" % (w, args.jobs),
                        "--stats-out", os.path.join(out, "w%d.json" % w)]
                if args.keep:
                    argv += ["--keep", args.keep]
                workers.append(subprocess.Popen(argv))
            for w in workers:
                w.wait()
            for w in range(args.jobs):
                part = json.load(open(os.path.join(out, "w%d.json" % w)))
                failures += [tuple(f) for f in part["failures"]]
                disk_ok = disk_ok and all(part["stats"].pop("disk_ok"))
                if stats is None:
                    stats = part["stats"]
                else:
                    merge(stats, part["stats"])
        finally:
            shutil.rmtree(out, ignore_errors=True)
    st = stats
    left = sorted(n for n in set(os.listdir(tempfile.gettempdir())) - tmp_before if "rxlink" in n.lower())
    fds, rss = st["fd_max"], st["rss_max"]
    half = len(fds) // 2
    print()
    print("runs                      %d in %.0f s (%s)" % (st["runs"], time.monotonic() - t0, ", ".join(
        "%s %d" % kv for kv in sorted(st["modes"].items()))))
    print("faults: corruption        %s" % ", ".join("%g: %d runs" % (float(k), v) for k, v in
                                                    sorted(st["corrupt_runs"].items(), key=lambda kv: float(kv[0]))))
    print("faults: hang-ups, CANs    %d runs, %d runs" % (st["hangups"], st["cans"]))
    print("faults: SIGTERM           %d runs (%d stopped by it, %d of them before their work began; "
          "second runs %d)" % (st["sigterm_runs"], st["stopped"], st["stopped_before_work"], st["second_runs"]))
    print("faults: disk fills        %s" % ("%d runs" % st["disk_runs"] if disk_ok else
                                              "not run (no user and mount namespace for a tmpfs here)"))
    print("faults: deletions         %d runs with an ACK spoilt into NAK, %d with a confirmed file kept "
          "(reported not deleted: %d; summary blocks whose deletions could not be checked: %d)" %
          (st["delete_nak_runs"], st["delete_keep_runs"], st["not_deleted_reported"], st["unchecked_blocks"]))
    print("exit statuses             %s" % ", ".join("%s: %d" % kv for kv in sorted(st["status"].items(),
                                                                                   key=lambda kv: int(kv[0]))))
    print("attempts in summaries     %d" % st["attempts"])
    print("files COMPLETE, checked   %d of %d, mismatches %d" % (st["files_complete"], st["files_checked"],
                                                                  st["mismatches"]))
    print("  of them corrupted on the line with the 8-bit sum intact: %d" % st["sum_blind"])
    print("one-copy data read again  %d partial requests; files corrected %d, not read again (kept) %d" %
          (st["read_again"], st["corrected"], st["not_read_again"]))
    print("receiver files deleted    %d, each with a complete local copy equal to its data: %d (without: %d)" %
          (st["deletions"], st["deletions_backed"], st["deletions"] - st["deletions_backed"]))
    print("frames sent               %d" % st["frames"])
    for k in sorted(st["frames_by_rate"], key=float):
        frames, blocks = st["frames_by_rate"][k], st["blocks_by_rate"].get(k, 0)
        print("  at corruption %-9s %d frames for %d blocks requested: %.2f frames a block" %
              (k, frames, blocks, frames / blocks if blocks else 0))
    print("resumed attempts          %d (%d of them the first of their file in a run), frames saved by resuming %d" %
          (st["resumed"], st["resumed_across"], st["frames_saved"]))
    print("descriptors (max per run) first half %d..%d, second half %d..%d" %
          (min(fds[:half] or [0]), max(fds[:half] or [0]), min(fds[half:] or [0]), max(fds[half:] or [0])))
    print("resident KiB (max per run) first half %d..%d, second half %d..%d" %
          (min(rss[:half] or [0]), max(rss[:half] or [0]), min(rss[half:] or [0]), max(rss[half:] or [0])))
    print("left in %s             %s" % (tempfile.gettempdir(), left or "nothing"))
    print("checks failed             %d" % len(failures))
    ok = not failures and st["mismatches"] == 0 and st["sum_blind"] == 0 and st["deletions"] == st["deletions_backed"]
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
