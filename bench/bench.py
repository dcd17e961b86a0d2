#!/usr/bin/env python3
"""The benchmarks of bench/run: each figure measured against its target,
one line per figure. See bench/README.md for what each line means.

Usage: bench.py --build DIR [--quick] [--only NAME[,NAME...]] [--keep DIR]
Names: line, peer, auto, fleet, server, resume, unpaced, idle, status, rtcm, display, memory.
"""
import argparse
import concurrent.futures
import json
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
RELAY = os.path.join(HERE, "relay.py")

RESULTS = []  # (figure, target, measured, verdict)

# Two runs of the same transfer through the relay differ by up to about
# this much (points of efficiency): the timing of the wake-ups on both
# sides. Closer than this to the peer is a tie.
TIE_POINTS = 0.02


def report(figure, target, measured, ok, verdict=None):
    verdict = verdict or ("ok" if ok else "MISSED")
    RESULTS.append((figure, target, measured, verdict))
    print("%-44s %-16s %-40s %s" % (figure, target, measured, verdict), flush=True)


def context_switches(pid):
    """Context switches so far of all the threads of a process (None once it
    has gone)."""
    total = 0
    try:
        for t in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/status" % (pid, t)) as f:
                for l in f:
                    if l.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(l.split()[1])
    except (OSError, ValueError):
        return None
    return total


def switches_between(samples, t0, t1):
    """Context switches between two times (monotonic clock, as the relay
    logs them), from samples (time, total) taken while the process ran:
    read at the last sample before t0 and the first after t1, so a switch
    in the interval is never missed (a few just outside it may count)."""
    before = [n for t, n in samples if t <= t0]
    after = [n for t, n in samples if t >= t1]
    if not before or not after:
        return None
    return after[0] - before[-1]


def wait_file(path, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.02)
    return False


class Bench:
    def __init__(self, build, quick, keep):
        self.build = os.path.abspath(build)
        self.rxlink = os.path.join(self.build, "rxlink")
        self.sim = os.path.join(self.build, "rxlink-sim")
        self.quick = quick
        self.top = keep or tempfile.mkdtemp(prefix="rxbench-")
        os.makedirs(self.top, exist_ok=True)
        self.n = 0
        self.procs = []

    def scratch(self, name):
        self.n += 1
        d = os.path.join(self.top, "%02d-%s" % (self.n, name))
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    # ---------------------------------------------------------- processes

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def stop(self, p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

    def stop_all(self):
        for p in self.procs:
            self.stop(p)

    def start_sim(self, d, model, args=(), max_seconds=900):
        with open(os.path.join(d, "model.json"), "w") as f:
            json.dump(model, f)
        link = os.path.join(d, "sim")
        ready = os.path.join(d, "sim.ready")
        p = self.start([self.sim, "--model", os.path.join(d, "model.json"), "--link", link, "--ready-file", ready,
                        "--log", os.path.join(d, "sim.log"), "--max-seconds", str(max_seconds), "--exit-after-idle", "60"] +
                       list(args), stdout=subprocess.DEVNULL, stderr=open(os.path.join(d, "sim.err"), "w"))
        if not wait_file(ready, 10):
            raise SystemExit("rxlink-sim did not start: " + open(os.path.join(d, "sim.err")).read())
        return p, link

    def start_relay(self, d, rate, a, b, block):
        ready = os.path.join(d, "relay.ready")
        log = os.path.join(d, "relay.log")
        p = self.start([sys.executable, RELAY, "--rate", str(rate), "--a", a, "--b", b, "--block", str(block),
                        "--log", log, "--ready-file", ready, "--max-seconds", "900"])
        if not wait_file(ready, 10):
            raise SystemExit("relay did not start")
        return p, log

    def seed_home(self, home):
        """The built-in settings and the default phone entry, so no first-run
        messages stop the program."""
        os.makedirs(home, exist_ok=True)
        hexs = open(os.path.join(SOURCE, "tests/golden/config_known.hex")).read()
        cnf = bytes.fromhex("".join(l.split(":", 1)[1] for l in hexs.splitlines() if ":" in l))
        with open(os.path.join(home, "rxlink.CNF"), "wb") as f:
            f.write(cnf)
        with open(os.path.join(home, "PHONENUM.LST"), "w") as f:
            f.write("1 name\n     555-0147\n     2400,N,8,1,F\n")

    def run_auto(self, d, port_path, rate, extra=(), timeout=900, env_extra=None, poll_s=0.01, usage=None):
        """An unattended run of the real binary on a direct line; returns
        (status, wall seconds, peak RSS in KiB as last seen)."""
        home = os.path.join(d, "home")
        work = os.path.join(d, "work")
        self.seed_home(home)
        os.makedirs(os.path.join(work, "dl"), exist_ok=True)
        env = dict(os.environ, RXLINK_HOME=home, RXLINK_COM1=port_path, RXLINK_COM2="/dev/rxbench-none",
                   RXLINK_CONSOLE="headless", **(env_extra or {}))
        t0 = time.monotonic()
        p = subprocess.Popen([self.rxlink, "-c", "0", "-p0", "-b%d" % rate, "-md", "dl/"] + list(extra), cwd=work,
                             env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(d, "rxlink.err"), "a"))
        end = t0 + timeout
        # The peak resident size from the process's own high-water mark,
        # read until it ends (wait4's figure would include the size of this
        # script, which the child had before its exec).
        hwm = 0
        switches = []
        while True:
            try:
                with open("/proc/%d/status" % p.pid) as f:
                    for l in f:
                        if l.startswith("VmHWM:"):
                            hwm = max(hwm, int(l.split()[1]))
            except OSError:
                pass
            if usage is not None and poll_s <= 0.01:
                n = context_switches(p.pid)
                if n is not None:
                    switches.append((time.monotonic(), n))
            pid, status, ru = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > end:
                p.kill()
                pid, status, ru = os.wait4(p.pid, 0)
                break
            time.sleep(poll_s)
        wall = time.monotonic() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        # CPU seconds and wake-ups (context switches) of all its threads.
        if usage is not None:
            usage.update(cpu=ru.ru_utime + ru.ru_stime, wakeups=ru.ru_nvcsw + ru.ru_nivcsw, switches=switches)
        return p.returncode, wall, hwm

    def dump(self, d, entry):
        out = os.path.join(d, "dump%d" % entry)
        subprocess.run([self.sim, "--model", os.path.join(d, "model.json"), "--dump-file", str(entry), out],
                       check=True, stdout=subprocess.DEVNULL)
        return out

    def same_download(self, d, name, entry):
        got = open(os.path.join(d, "work", "dl", name), "rb").read()[8170:]
        return got == open(self.dump(d, entry), "rb").read()

    @staticmethod
    def biggest_transfer(log):
        recs = [json.loads(l) for l in open(log) if l.strip()]
        recs = [r for r in recs if r["ended_by"] == "eot"]
        return max(recs, key=lambda r: r["frame_bytes"]) if recs else None

    @staticmethod
    def model(files, code, memory_kb=4096):
        return {"type": 8, "time": "2024-03-07 15:30:00", "memory_kb": memory_kb,
                "setup": {"block_size_code": code}, "files": files}

    @staticmethod
    def file(i, words, active=False):
        day = 5 + (i // 24) % 2
        f = {"site": "S%03d" % i, "session": "A", "type": 1, "open": "2024-03-%02d %02d:00:00" % (day, i % 24),
             "close": "2024-03-%02d %02d:30:00" % (day, i % 24), "size_words": words}
        if active:
            f.update({"site": "ACTV", "open": "2024-03-07 14:00:00", "close": "2024-03-07 15:30:00", "active": True})
        return f

    def payload(self, rate):
        """About 20 s of the line (5 in a quick run), in whole 8 K blocks."""
        seconds = 5 if self.quick else 20
        return max(2, round(rate / 10 * seconds / 8192)) * 8192

    # ------------------------------------------------------------ figures

    def rxlink_transfer(self, name, rate, code, sim_paced):
        """One file of payload(rate) bytes from the simulator. Paced by the
        simulator itself (sim_paced) or by the relay; the relay times the
        data phase either way. Returns (efficiency %, relay record, ok)."""
        d = self.scratch(name)
        block = {1: 1024, 4: 4096, 8: 8192}[code]
        size = self.payload(rate)
        sim, link = self.start_sim(d, self.model([self.file(0, size // 2), self.file(1, 10, True)], code),
                                   ["--baud", str(rate)] if sim_paced else [])
        relay, log = self.start_relay(d, 0 if sim_paced else rate, "dev:" + link, "pty:" + os.path.join(d, "rx"),
                                      block)
        usage = {}
        status, wall, _ = self.run_auto(d, os.path.join(d, "rx"), rate, usage=usage)
        self.stop(relay)
        self.stop(sim)
        rec = self.biggest_transfer(log)
        ok = status == 0 and rec is not None and rec["frame_bytes"] >= size and \
            self.same_download(d, "RS000A24.065", 0)
        eff = 100.0 * size / rec["seconds"] / (rate / 10) if rec else 0.0
        # Wake-ups per frame of the file's data phase (as the relay times
        # it: from the start request to EOT), all threads counted; and of
        # the whole run per frame (identification and file table add a few
        # dozen).
        data = switches_between(usage.get("switches", []), rec["start"], rec["end"]) if rec else None
        self.last_wakeups_per_frame = data / max(1, rec["frames"]) if data is not None else float("nan")
        self.last_run_wakeups_per_frame = usage.get("wakeups", 0) / max(1, size // block)
        return eff, ok, d

    def lrzsz_transfer(self, name, rate, data_path):
        d = self.scratch(name)
        os.makedirs(os.path.join(d, "send"))
        os.makedirs(os.path.join(d, "recv"))
        shutil.copy(data_path, os.path.join(d, "send", "data.bin"))
        size = os.path.getsize(data_path)
        relay, log = self.start_relay(d, rate, "cmd:%s:sx -k data.bin" % os.path.join(d, "send"),
                                      "cmd:%s:rx data.bin" % os.path.join(d, "recv"), 1024)
        # rx waits about a second after EOT and then ends; sx may wait for an
        # ACK the pty lost. The data phase is over at EOT either way.
        end = time.monotonic() + size / max(rate / 10, 1) * 3 + 60 if rate else time.monotonic() + 120
        while time.monotonic() < end and relay.poll() is None:
            if os.path.exists(log) and any('"eot"' in l for l in open(log)):
                break
            time.sleep(0.1)
        time.sleep(1.5)
        self.stop(relay)
        rec = self.biggest_transfer(log)
        got = os.path.join(d, "recv", "data.bin")
        ok = rec is not None and os.path.exists(got) and open(got, "rb").read()[:size] == open(data_path, "rb").read()
        return (100.0 * size / rec["seconds"] / (rate / 10) if rec and rate else 0.0), rec, ok

    def fig_line(self):
        for rate in (9600, 19200, 38400, 115200):
            for code, target in ((1, 98.5), (4, 99.0), (8, 99.0)):
                eff, ok, _ = self.rxlink_transfer("line-%d-%dk" % (rate, code), rate, code, True)
                wpf, run_wpf = self.last_wakeups_per_frame, self.last_run_wakeups_per_frame
                # Wake-ups per frame while the file's frames flow: one per
                # frame is the limit (the frame's bytes arrive, it is
                # answered). The whole run's per frame is shown beside it.
                wake_ok = code != 8 or rate != 115200 or wpf <= 4
                report("line efficiency %6d baud %dK blocks" % (rate, code), ">= %.1f %%%s" %
                       (target, ", <= 4 wk/fr" if code == 8 and rate == 115200 else ""),
                       "%.2f %%, %.1f wk/frame (run %.1f)" % (eff, wpf, run_wpf), ok and eff >= target and wake_ok)

    def fig_peer(self):
        # The better of two runs each (one in a quick run): a wake-up that
        # came late on a busy machine says nothing about either program.
        tries = 1 if self.quick else 2
        for rate in (9600, 19200, 38400, 115200):
            eff, ok, lz, lz_ok = 0.0, True, 0.0, True
            for t in range(tries):
                e, o, d = self.rxlink_transfer("peer-rxlink-%d-%d" % (rate, t), rate, 1, False)
                eff, ok = max(eff, e), ok and o
                z, _, zo = self.lrzsz_transfer("peer-lrzsz-%d-%d" % (rate, t), rate, self.dump(d, 0))
                lz, lz_ok = max(lz, z), lz_ok and zo
            verdict = "ok" if eff >= lz else "tie" if eff >= lz - TIE_POINTS else "MISSED"
            if not (ok and lz_ok):
                verdict = "MISSED"
            report("paced relay %6d baud 1K: rxlink vs lrzsz" % rate, ">= lrzsz",
                   "%.3f %% vs %.3f %%%s" % (eff, lz, "" if lz_ok else " (lrzsz failed)"), ok, verdict)

    def fig_auto(self):
        d = self.scratch("auto-20x64k")
        count, words, rate = (5 if self.quick else 20), 32768, 115200
        files = [self.file(i, words) for i in range(count)] + [self.file(count, 10, True)]
        sim, link = self.start_sim(d, self.model(files, 8), ["--baud", str(rate)])
        status, wall, _ = self.run_auto(d, link, rate)
        self.stop(sim)
        line_time = count * words * 2 / (rate / 10)
        ok = status == 0 and all(self.same_download(d, "RS%03dA24.065" % i, i) for i in range(count))
        report("unattended -c 0, %d x 64 KB at 115200" % count, "<= 1.15", "%.3f (%.1f s for %.1f s)" %
               (wall / line_time, wall, line_time), ok and wall / line_time <= 1.15)

    # N sites at once, each an unattended run against its own simulator
    # paced at 115200 (5 files of 256 KB in 8 K blocks): wall time of the
    # slowest as a multiple of one site alone, CPU seconds and wake-ups per
    # site, and every file compared with its simulator's dump.
    def fleet_site(self, name, count, words):
        d = self.scratch(name)
        files = [self.file(i, words) for i in range(count)] + [self.file(count, 10, True)]
        sim, link = self.start_sim(d, self.model(files, 8, memory_kb=8192), ["--baud", "115200"])
        try:
            usage = {}
            status, wall, _ = self.run_auto(d, link, 115200, poll_s=0.2, usage=usage)
            cpu, wk = usage["cpu"], usage["wakeups"]
        finally:
            self.stop(sim)
        ok = status == 0 and all(self.same_download(d, "RS%03dA24.065" % i, i) for i in range(count))
        return {"ok": ok, "wall": wall, "cpu": cpu, "wakeups": wk}

    def fig_fleet(self):
        sites, count, words = (20, 2, 65536) if self.quick else (100, 5, 131072)
        one = self.fleet_site("fleet-one", count, words)
        with concurrent.futures.ThreadPoolExecutor(sites) as ex:
            runs = list(ex.map(lambda i: self.fleet_site("fleet-%03d" % i, count, words), range(sites)))
        wall = max(r["wall"] for r in runs)
        cpu = sum(r["cpu"] for r in runs) / sites
        wk = sum(r["wakeups"] for r in runs) / sites
        ok = one["ok"] and all(r["ok"] for r in runs)
        kb = count * words * 2 // 1024
        report("one site, %d x %d KB at 115200" % (count, words * 2 // 1024), "<= 0.15 s CPU",
               "%.1f s, %.3f s CPU, %d wake-ups" % (one["wall"], one["cpu"], one["wakeups"]),
               one["ok"] and one["cpu"] <= 0.15)
        report("fleet: %d sites at once, %d KB each" % (sites, kb), "<= 1.02 x wall",
               "%.3f x, %.3f s CPU, %d wake-ups/site%s" % (wall / one["wall"], cpu, round(wk),
                                                          "" if ok else " (a file differs)"),
               ok and wall / one["wall"] <= 1.02)

    # A night whose line drops at 90 % of a 2 MiB file (19200 baud, paced
    # by the simulator, 1 K blocks), and the next run: the line time of the
    # two runs together, with resuming and without (RXLINK_RESUME=0), as a
    # multiple of the file's own time on the line. Both go at the same time.
    def resume_nights(self, name, size, rate, resume):
        d = self.scratch(name)
        blocks = -(-size // 1024)
        drop = blocks * 9 // 10
        # Two nights of the whole file at the most, each with its start.
        limit = 3 * size // (rate // 10) + 300
        sim, link = self.start_sim(d, self.model([self.file(0, size // 2), self.file(1, 10, True)], 1),
                                   ["--baud", str(rate), "--hangup-after", str(drop), "--fault-transfer", "2"],
                                   max_seconds=2 * limit)
        env = {} if resume else {"RXLINK_RESUME": "0"}
        first, w1, _ = self.run_auto(d, link, rate, env_extra=env, timeout=limit)
        # The line is back after the hang-up's downtime.
        end = time.monotonic() + 10
        while time.monotonic() < end and sum('"line_open"' in l for l in open(os.path.join(d, "sim.log"))) < 2:
            time.sleep(0.1)
        second, w2, _ = self.run_auto(d, link, rate, env_extra=env, timeout=limit)
        self.stop(sim)
        data = [json.loads(l) for l in open(os.path.join(d, "sim.log")) if '"transfer_end"' in l]
        frames = sum(e["frames"] for e in data if e["total_blocks"] > 1)  # not the file table
        ok = first == 21 and second == 0 and self.same_download(d, "RS000A24.065", 0)
        return {"ok": ok, "wall": w1 + w2, "frames": frames, "status": (first, second)}

    def fig_resume(self):
        size, rate = (256 << 10) if self.quick else (2 << 20), 19200
        with concurrent.futures.ThreadPoolExecutor(2) as ex:
            on = ex.submit(self.resume_nights, "resume-on", size, rate, True)
            off = ex.submit(self.resume_nights, "resume-off", size, rate, False)
            a, b = on.result(), off.result()
        line = size / (rate / 10)
        ra, rb = a["wall"] / line, b["wall"] / line
        report("line dropped at 90 %%, %d KiB at %d, 2 runs" % (size >> 10, rate), "<= 1.15 x",
               "%.3f x resumed, %.3f x restarted (%.0f/%.0f s for %.0f s)" % (ra, rb, a["wall"], b["wall"], line),
               a["ok"] and b["ok"] and ra <= 1.15)
        report("  frames sent, resumed vs restarted", "(info)", "%d vs %d (%d blocks)" %
               (a["frames"], b["frames"], -(-size // 1024)), a["ok"] and b["ok"], "info")

    def fig_unpaced(self):
        size = (4 if self.quick else 16) << 20
        # rxlink straight on the simulator's pseudo-terminal: the simulator's
        # own time from the request to the end.
        d = self.scratch("unpaced-direct")
        model = self.model([self.file(0, size // 2), self.file(1, 10, True)], 8, memory_kb=(size >> 10) + 1024)
        sim, link = self.start_sim(d, model)
        status, wall, _ = self.run_auto(d, link, 115200)
        self.stop(sim)
        ends = [json.loads(l) for l in open(os.path.join(d, "sim.log")) if '"transfer_end"' in l]
        big = max(ends, key=lambda e: e["bytes"])
        direct = big["bytes"] / big["seconds"] / 1e6
        ok = status == 0 and self.same_download(d, "RS000A24.065", 0)
        data = self.dump(d, 0)
        report("unpaced pty %d MiB download, 8K blocks" % (size >> 20), "(rate)", "%.2f MB/s" % direct, ok)
        # The same bytes through the same unpaced relay: rxlink with 8 K and
        # 1 K blocks, and lrzsz (1 K blocks), data phase.
        # The best of three runs each: unpaced, one late wake-up per frame
        # (the scheduler, not the program) halves a rate.
        tries = 1 if self.quick else 3
        rates = {}
        self.unpaced_turn = {}
        for code in (8, 1):
            best, all_ok = 0.0, True
            for t in range(tries):
                dd = self.scratch("unpaced-relay-%dk-%d" % (code, t))
                sim, link = self.start_sim(dd, dict(model, setup={"block_size_code": code}))
                relay, log = self.start_relay(dd, 0, "dev:" + link, "pty:" + os.path.join(dd, "rx"), code * 1024)
                status, _, _ = self.run_auto(dd, os.path.join(dd, "rx"), 115200)
                self.stop(relay)
                self.stop(sim)
                rec = self.biggest_transfer(log)
                if rec and size / rec["seconds"] / 1e6 > best:
                    self.unpaced_turn[code] = rec["receiver_turn_ms"]
                best = max(best, size / rec["seconds"] / 1e6 if rec else 0.0)
                all_ok = all_ok and status == 0 and rec is not None
            rates[code] = (best, all_ok)
        lz, lz_ok = 0.0, True
        self.lrzsz_turn = float("nan")
        for t in range(tries):
            _, rec, ok = self.lrzsz_transfer("unpaced-lrzsz-%d" % t, 0, data)
            if rec and size / rec["seconds"] / 1e6 > lz:
                self.lrzsz_turn = rec["receiver_turn_ms"]
            lz = max(lz, size / rec["seconds"] / 1e6 if rec else 0.0)
            lz_ok = lz_ok and ok
        r, okr = rates[8]
        report("unpaced relay %d MiB: rxlink 8K vs lrzsz" % (size >> 20), ">= 1.0 x",
               "%.2f x (%.2f vs %.2f MB/s)" % (r / lz if lz else 0, r, lz), okr and lz_ok and r >= lz)
        # The same block size as the peer: the turnaround per frame of the
        # two pairs (each program's own, from the ACK's arrival at the
        # relay back to the sender's next frame, and the receivers' from
        # a frame's last byte to their answer, beside it).
        r, okr = rates[1]
        report("unpaced relay %d MiB: rxlink 1K vs lrzsz" % (size >> 20), ">= 1.0 x",
               "%.2f x (%.2f vs %.2f MB/s; rx turn %.3f vs %.3f ms)" %
               (r / lz if lz else 0, r, lz, self.unpaced_turn.get(1, float("nan")), self.lrzsz_turn),
               okr and lz_ok and r >= lz)

    def fig_idle(self):
        secs = 15 if self.quick else 60
        jobs = {}
        for prog in ("rxlink", "picocom", "minicom"):
            jobs[prog] = subprocess.Popen(["bash", os.path.join(HERE, "idle_cpu.sh"), str(secs), self.build, prog],
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # The reply reader waiting out a silent line (modem link, 9600 baud:
        # the whole time-out is waited).
        m, s = pty.openpty()
        tty.setraw(s)
        env = dict(os.environ, RXLINK_COM1=os.ttyname(s), RXLINK_CONSOLE="headless")
        wait = subprocess.run([os.path.join(self.build, "rxbench-reply-wait"), str(secs)], env=env,
                              capture_output=True, text=True)
        os.close(m)
        os.close(s)
        values = {}
        for prog, p in jobs.items():
            out, _ = p.communicate(timeout=secs + 60)
            line = [l for l in out.splitlines() if l.startswith("idle_cpu")]
            values[prog] = dict(kv.split("=") for kv in line[-1].split()[1:]) if line else {}
        w = dict(kv.split("=") for kv in wait.stdout.split()[1:]) if wait.stdout else {}

        def per60(v):
            return float(v) * 60 / secs

        r = values.get("rxlink", {})
        peers = ", ".join("%s %.4f s %d" % (p, per60(values[p].get("seconds", "nan")),
                                            round(per60(values[p].get("wakeups", "nan"))))
                          for p in ("picocom", "minicom") if values.get(p))
        if r:
            cpu, wk = per60(r["seconds"]), per60(r["wakeups"])
            report("idle terminal, per 60 s (CPU s, wake-ups)", "<= 0.005 s, 0", "%.4f s %d (%s)" % (cpu, round(wk), peers),
                   cpu <= 0.005 and wk < 1)
        else:
            report("idle terminal, per 60 s (CPU s, wake-ups)", "<= 0.005 s, 0", "not measured", False)
        if w:
            cpu, wk = per60(w["cpu_s"]), per60(w["wakeups"])
            report("60 s reply wait (CPU s, wake-ups)", "<= 0.005 s, <= 2/s", "%.4f s %d" % (cpu, round(wk)),
                   cpu <= 0.005 and wk <= 2 * 60)
        else:
            report("60 s reply wait (CPU s, wake-ups)", "<= 0.005 s, <= 2/s", "not measured", False)

    # The status screen reads the receiver as fast as it answers, so its
    # cost is a cost per reply. Two runs against the demo receiver at 19200
    # baud, one answering at once and one 400 ms late (fewer replies, more
    # waiting): CPU and wake-ups against the bytes and queries exchanged
    # make a straight line whose value at zero is what the screen costs
    # beyond them. Both runs go at the same time.
    def status_run(self, name, secs, sim_args, baud="19200"):
        return self.screen_run(name, secs, sim_args, "M-s", "Comm. Port: A", baud)

    # rxlink in tmux on the demo receiver at 19200 baud with the receiver
    # screen the key opens (once it shows the text) for secs seconds: CPU
    # seconds and wake-ups of all its threads, and the queries and bytes
    # the simulator logged meanwhile, each per 60 s. baud None: the
    # simulator answers unpaced, as a USB receiver or a fast device server.
    def screen_run(self, name, secs, sim_args, key, shown_text, baud="19200"):
        d = self.scratch(name)
        home = os.path.join(d, "home")
        self.seed_home(home)
        sim_log = os.path.join(d, "sim.log")
        link = os.path.join(d, "sim")
        ready = os.path.join(d, "sim.ready")
        sim = self.start([self.sim, "--demo", "--link", link, "--ready-file", ready, "--log", sim_log,
                          "--max-seconds", "900", "--exit-after-idle", "60"] +
                         (["--baud", baud] if baud else []) + list(sim_args),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_file(ready, 10):
            raise SystemExit("rxlink-sim did not start")
        sock = "rxbench-%d-%s" % (os.getpid(), name)
        tmux = ["tmux", "-L", sock, "-f", "/dev/null"]
        cmd = "cd %s && RXLINK_HOME=%s RXLINK_COM2=%s TERM=xterm-256color exec %s" % (d, home, link, self.rxlink)
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", cmd], check=True)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout

        def queries():
            n, b = 0, 0
            for l in open(sim_log):
                if '"event":"screen"' in l:
                    n += 1
                    b += json.loads(l).get("bytes", 0) + len("$PKVTQ,SCRN,01\r\n")
            return n, b

        def cpu_and_wakeups(pid):
            cpu, wk = 0, 0
            for t in os.listdir("/proc/%d/task" % pid):
                cpu += int(open("/proc/%d/task/%s/schedstat" % (pid, t)).read().split()[0])
                for l in open("/proc/%d/task/%s/status" % (pid, t)):
                    if "ctxt_switches" in l:
                        wk += int(l.split()[1])
            return cpu / 1e9, wk

        try:
            end = time.monotonic() + 20
            while "Remote  Command" not in screen() and time.monotonic() < end:
                time.sleep(0.1)
            subprocess.run(tmux + ["send-keys", key], check=True)
            while shown_text not in screen() and time.monotonic() < end + 20:
                time.sleep(0.1)
            shown = shown_text in screen()
            pid = int(subprocess.run(tmux + ["display", "-p", "#{pane_pid}"], capture_output=True,
                                     text=True).stdout.strip())
            time.sleep(1)
            c0, w0 = cpu_and_wakeups(pid)
            q0, b0 = queries()
            time.sleep(secs)
            c1, w1 = cpu_and_wakeups(pid)
            q1, b1 = queries()
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True)
            self.stop(sim)
        k = 60.0 / secs
        return {"ok": shown and q1 > q0, "cpu": (c1 - c0) * k, "wakeups": (w1 - w0) * k, "queries": (q1 - q0) * k,
                "bytes": (b1 - b0) * k}

    def fig_status(self):
        secs = 15 if self.quick else 60
        with concurrent.futures.ThreadPoolExecutor(2) as ex:
            fast = ex.submit(self.status_run, "status-19200", secs, [])
            slow = ex.submit(self.status_run, "status-19200-late", secs, ["--reply-delay-ms", "400"])
            a, b = fast.result(), slow.result()
        # On its own: a line without pacing, where the screen's own pace is
        # all that stands between it and a busy loop.
        u = self.status_run("status-unpaced", secs, [], None)
        ok = a["ok"] and b["ok"] and a["bytes"] > b["bytes"] and a["queries"] > 0 and b["queries"] > 0
        cpu_rest = float("nan")
        if ok:
            per_byte = (a["cpu"] - b["cpu"]) / (a["bytes"] - b["bytes"])
            cpu_rest = a["cpu"] - per_byte * a["bytes"]
        for name, r in (("status screen 60 s, 19200 baud", a), ("status screen 60 s, replies 400 ms late", b)):
            report(name, "info", "%.3f s CPU %d wake-ups, %d queries %d bytes" %
                   (r["cpu"], round(r["wakeups"]), round(r["queries"]), round(r["bytes"])), r["ok"], "info")
        # A reply that comes 400 ms late costs no more wake-ups than one that
        # comes at once: nothing wakes while the screen waits.
        wpq_a = a["wakeups"] / a["queries"] if a["queries"] else float("nan")
        wpq_b = b["wakeups"] / b["queries"] if b["queries"] else float("nan")
        report("status screen: cost beyond the exchange", "<= 0.05 s, +0/query",
               "%.3f s CPU; %.1f wake-ups/query, %.1f late" % (cpu_rest, wpq_a, wpq_b),
               ok and cpu_rest <= 0.05 and wpq_b - wpq_a <= 1)
        # Screen 0 (asked as 1) and 2 on every pass: passes a second are
        # about half the queries a second.
        share = u["cpu"] / 60.0 * 100.0
        passes = u["queries"] / 60.0 / 2.0
        report("status screen, unpaced line (core, passes/s)", "<= 2 %, <= 10/s",
               "%.2f %% %.1f/s (%.3f s CPU %d wake-ups, %d queries)" %
               (share, passes, u["cpu"], round(u["wakeups"]), round(u["queries"])),
               u["ok"] and share <= 2.0 and passes <= 10.5)

    # The RTCM screen reads screen 5 once a second and waits for a key or
    # the next second in between. What it costs beyond that exchange: the
    # screen in tmux against the demo receiver, beside rxbench-rtcm-exchange
    # making the same queries (and decodings) against a receiver of its own
    # without any screen, both for the same time; the difference, scaled to
    # the same number of queries.
    def exchange_run(self, name, secs):
        d = self.scratch(name)
        sim, link = self.start_sim(d, {"type": 8, "options": "D"}, ["--baud", "19200"])
        try:
            out = subprocess.run([os.path.join(self.build, "rxbench-rtcm-exchange"), str(secs)],
                                 env=dict(os.environ, RXLINK_COM1=link), capture_output=True, text=True,
                                 timeout=secs + 60).stdout
        finally:
            self.stop(sim)
        line = [l for l in out.splitlines() if l.startswith("rtcm_exchange")]
        v = dict(kv.split("=") for kv in line[-1].split()[1:]) if line else {}
        k = 60.0 / secs
        return {"ok": bool(v) and int(v["queries"]) > 0, "cpu": float(v.get("cpu_s", "nan")) * k,
                "wakeups": float(v.get("wakeups", "nan")) * k, "queries": float(v.get("queries", "nan")) * k}

    def fig_rtcm(self):
        secs = 15 if self.quick else 60
        with concurrent.futures.ThreadPoolExecutor(2) as ex:
            shown = ex.submit(self.screen_run, "rtcm-screen", secs, [], "M-r", "RTCM PARAMETER SETTING MENU")
            bare = ex.submit(self.exchange_run, "rtcm-exchange", secs)
            a, b = shown.result(), bare.result()
        ok = a["ok"] and b["ok"] and a["queries"] > 0
        rest = float("nan")
        if ok:
            rest = a["cpu"] - b["cpu"] * a["queries"] / b["queries"]
        report("RTCM screen 60 s", "info", "%.3f s CPU %d wake-ups, %d queries" %
               (a["cpu"], round(a["wakeups"]), round(a["queries"])), a["ok"], "info")
        report("RTCM exchange alone 60 s", "info", "%.3f s CPU %d wake-ups, %d queries" %
               (b["cpu"], round(b["wakeups"]), round(b["queries"])), b["ok"], "info")
        # A query a second after the last reply (so a little less than one a
        # second), and nothing but the queries costs anything.
        report("RTCM screen: cost beyond the exchange", "<= 0.1 s, ~1 query/s",
               "%.3f s CPU, %.2f queries/s" % (rest, a["queries"] / 60 if ok else float("nan")),
               ok and rest <= 0.1 and 48 <= a["queries"] <= 61)

    def fig_display(self):
        lines = []
        for i in range(16384):
            line = "L%d " % (100000 + i)
            c = 0
            while len(line) < 62:
                line += chr(ord("!") + (i + c) % 94)
                c += 1
            lines.append(line + "\r\n")
        data = "".join(lines).encode()
        last = "L116383 "
        times = {}
        for prog in ("rxlink", "picocom", "minicom"):
            times[prog] = self.display_time(prog, data, last)
        r = times["rxlink"]
        m = times["minicom"]
        report("1 MiB of text shown in the terminal", "<= minicom",
               "%.2f s (picocom %.2f s, minicom %.2f s)" % (r, times["picocom"], m), 0 < r <= m)

    def display_time(self, prog, data, last):
        d = self.scratch("display-" + prog)
        m, s = pty.openpty()
        tty.setraw(s)
        pts = os.ttyname(s)
        sock = "rxbench-%d-%s" % (os.getpid(), prog)
        home = os.path.join(d, "home")
        self.seed_home(home)
        cmd = {
            "rxlink": "RXLINK_HOME=%s RXLINK_COM1=%s RXLINK_COM2=%s %s" % (home, pts, pts, self.rxlink),
            "picocom": "picocom -b 115200 --quiet %s" % pts,
            "minicom": "HOME=%s minicom -o -w -b 115200 -D %s" % (home, pts),
        }[prog]
        ready_text = {"rxlink": "Receiver  Response", "picocom": None, "minicom": "CTRL-A Z"}[prog]
        tmux = ["tmux", "-L", sock, "-f", "/dev/null"]
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "TERM=xterm-256color " + cmd], check=True)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout

        try:
            end = time.monotonic() + 20
            while ready_text and ready_text not in screen() and time.monotonic() < end:
                time.sleep(0.05)
            time.sleep(0.5)
            os.set_blocking(m, False)
            t0 = time.monotonic()
            off = 0
            end = t0 + 60
            while off < len(data) and time.monotonic() < end:
                try:
                    off += os.write(m, data[off:off + 65536])
                except BlockingIOError:
                    time.sleep(0.001)
                # What the program answers (nothing is expected) is read away.
                try:
                    os.read(m, 65536)
                except (BlockingIOError, OSError):
                    pass
            while last not in screen() and time.monotonic() < end:
                time.sleep(0.01)
            shown = time.monotonic() - t0 if last in screen() else float("nan")
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True)
            os.close(m)
            os.close(s)
        return shown

    # -------------------------------------------------- device servers

    def start_ser2net(self, d, accepter, device, rate):
        """Debian's ser2net on a free loopback port in front of device at
        rate; accepter "tcp" (raw) or "telnet(rfc2217),tcp". Returns the
        process and the port."""
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        conf = os.path.join(d, "ser2net.yaml")
        with open(conf, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &bench\n  accepter: %s,127.0.0.1,%d\n  enable: on\n"
                    "  connector: serialdev,%s,%dn81,local\n  options:\n    kickolduser: true\n"
                    "    mdns: false\n" % (accepter, port, device, rate))
        p = self.start(["ser2net", "-n", "-u", "-c", conf], stdout=subprocess.DEVNULL,
                       stderr=open(os.path.join(d, "ser2net.err"), "w"))
        want = "0100007F:%04X" % port
        end = time.monotonic() + 10
        while time.monotonic() < end:
            with open("/proc/net/tcp") as f:
                if any(l.split()[1:2] == [want] and l.split()[3] == "0A" for l in list(f)[1:]):
                    return p, port
            if p.poll() is not None:
                break
            time.sleep(0.02)
        raise SystemExit("ser2net did not start: " + open(os.path.join(d, "ser2net.err")).read())

    def rfc2217_supported(self):
        """Whether rxlink takes rfc2217:HOST:PORT endpoints: without them
        the name is taken for a device path, which does not exist."""
        d = self.scratch("rfc2217-probe")
        self.run_auto(d, "rfc2217:127.0.0.1:1", 9600, timeout=30)
        return "No such file or directory" not in open(os.path.join(d, "rxlink.err")).read()

    def server_transfer(self, name, accepter, rate, code):
        """One file of payload(rate) bytes from the simulator paced at rate,
        directly (accepter None) or through ser2net. Efficiency = file bytes
        / the simulator's time from the request to the end / (rate/10)."""
        d = self.scratch(name)
        size = self.payload(rate)
        sim, link = self.start_sim(d, self.model([self.file(0, size // 2), self.file(1, 10, True)], code),
                                   ["--baud", str(rate)])
        device, server = link, None
        if accepter:
            server, port = self.start_ser2net(d, accepter, link, rate)
            device = ("tcp:" if accepter == "tcp" else "rfc2217:") + "127.0.0.1:%d" % port
        status, wall, _ = self.run_auto(d, device, rate)
        if server:
            self.stop(server)
        self.stop(sim)
        ends = [json.loads(l) for l in open(os.path.join(d, "sim.log")) if '"transfer_end"' in l]
        big = max(ends, key=lambda e: e["bytes"]) if ends else None
        ok = status == 0 and big is not None and big["result"] == "complete" and \
            self.same_download(d, "RS000A24.065", 0)
        eff = 100.0 * size / big["seconds"] / (rate / 10) if big else 0.0
        why = "" if ok else "failed: exit %d, transfer %s" % (status, big["result"] if big else "none")
        return eff, ok, why

    def fig_server(self):
        rate, code = 9600, 8
        if not shutil.which("ser2net"):
            report("device server %d baud %dK: raw TCP" % (rate, code), ">= 97 % direct", "no ser2net", False)
            return
        direct, dok, why = self.server_transfer("server-direct", None, rate, code)
        report("  direct line %d baud %dK blocks" % (rate, code), "(info)", why or "%.2f %%" % direct, dok,
               "info" if dok else "MISSED")
        kinds = [("raw TCP", "tcp")]
        if self.rfc2217_supported():
            kinds.append(("RFC 2217", "telnet(rfc2217),tcp"))
        else:
            report("device server %d baud %dK: RFC 2217" % (rate, code), "(skipped)",
                   "rxlink has no rfc2217: endpoints", True, "info")
        for label, accepter in kinds:
            eff, ok, why = self.server_transfer("server-" + accepter.split(",")[0], accepter, rate, code)
            share = 100.0 * eff / direct if direct else 0.0
            report("device server %d baud %dK: %s" % (rate, code, label), ">= 97 % direct",
                   why or "%.1f %% of direct (%.2f %% vs %.2f %%)" % (share, eff, direct),
                   ok and dok and share >= 97.0)

    def fig_memory(self):
        d = self.scratch("memory-100-files")
        files = [self.file(i, 2000) for i in range(99)] + [self.file(99, 10, True)]
        sim, link = self.start_sim(d, self.model(files, 8, memory_kb=8192))
        status, wall, rss_kib = self.run_auto(d, link, 115200)
        self.stop(sim)
        # The directory also holds the downloads' lock file (.rxlink.lock).
        downloads = [n for n in os.listdir(os.path.join(d, "work", "dl")) if not n.startswith(".")]
        ok = status == 0 and len(downloads) == 99
        report("peak RSS, unattended run of 100 files", "< 16 MiB", "%.1f MiB" % (rss_kib / 1024), ok and
               rss_kib < 16 * 1024)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--only", default="line,peer,auto,fleet,server,resume,unpaced,idle,status,rtcm,display,memory")
    ap.add_argument("--keep", help="keep the runs' files here")
    args = ap.parse_args()
    b = Bench(args.build, args.quick, args.keep)
    print("%-44s %-16s %-40s %s" % ("figure", "target", "measured", "verdict"), flush=True)
    try:
        for name in args.only.split(","):
            getattr(b, "fig_" + name)()
    finally:
        b.stop_all()
        if not args.keep:
            shutil.rmtree(b.top, ignore_errors=True)
    sys.exit(0 if all(r[3] != "MISSED" for r in RESULTS) else 1)


if __name__ == "__main__":
    main()
