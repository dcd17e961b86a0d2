#!/usr/bin/env python3
"""A serial line between two programs for the benchmarks: two ends joined
byte for byte, paced like a real line at a given rate (10 bits a byte, each
direction on its own), or unpaced; and a stopwatch for block transfers.

An end is either an existing terminal device to open (the simulated
receiver's link), a new pseudo-terminal whose slave is linked to a path (for
rxlink to open), or a program run with its standard input and output on a new
pseudo-terminal (lrzsz's sx and rx).

Pacing: a byte read at time t from one end is handed to the other end at
max(t, previous byte's time) + 10/rate, the time it would have finished
arriving over a real line; bytes are handed over in bursts as they fall due.

The stopwatch watches the receiver -> sender direction (end B to end A) for
NAK (a start request; with --crc also 'C', which rxlink's commands hold) and the sender -> receiver direction for the
frames that follow (STX + block, SOH + 128, EOT at a frame boundary). It
logs each transfer: the time the start request was handed to the sender, the
time EOT was handed to the receiver, the frames and bytes in between. That
is the data phase, the same for every program, whatever it does before or
after it.

Usage:
  relay.py --rate B|0 --a END --b END --block N [--crc] [--log FILE]
           [--ready-file FILE] [--max-seconds S]
  END: dev:PATH (open), pty:LINK (new pty, slave linked at LINK),
       cmd:DIR:PROGRAM ARGS... (run in DIR on a new pty; the relay ends
       when all started programs have ended, or at --max-seconds).
End A is the sender (the receiver of the survey protocol, or sx), end B the
receiver (rxlink, or rx).
"""
import argparse
import json
import os
import pty
import select
import shlex
import signal
import subprocess
import sys
import termios
import time
import tty

NAK, STX, SOH, EOT, CAN = 0x15, 0x02, 0x01, 0x04, 0x18


def raw(fd):
    try:
        tty.setraw(fd)
    except termios.error:
        pass


class End:
    def __init__(self, end):
        self.proc = None
        self.link = None
        self.keep = None
        kind, _, rest = end.partition(":")
        if kind == "dev":
            self.fd = os.open(rest, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            raw(self.fd)
        elif kind == "pty":
            m, s = pty.openpty()
            raw(s)
            self.fd, self.keep = m, s  # the slave stays open: no EIO between opens
            self.link = rest
            try:
                os.unlink(rest)
            except FileNotFoundError:
                pass
            os.symlink(os.ttyname(s), rest)
        elif kind == "cmd":
            cwd, _, command = rest.partition(":")
            m, s = pty.openpty()
            raw(s)
            self.fd = m
            self.proc = subprocess.Popen(shlex.split(command), stdin=s, stdout=s, stderr=subprocess.DEVNULL,
                                         cwd=cwd, start_new_session=True)
            os.close(s)
        else:
            raise SystemExit("bad end: " + end)
        os.set_blocking(self.fd, False)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        if self.link:
            try:
                os.unlink(self.link)
            except OSError:
                pass


class Direction:
    """Bytes on their way from one end to the other, with their due times."""

    def __init__(self, rate):
        self.per_byte = 10.0 / rate if rate > 0 else 0.0
        self.last_due = 0.0
        self.chunks = []  # [due of the chunk's last byte, first due, bytes]
        self.out = b""    # due, not yet taken by the other end

    def add(self, data, now):
        if not self.per_byte:
            self.out += data
            return
        first = max(now, self.last_due) + self.per_byte
        self.last_due = first + (len(data) - 1) * self.per_byte
        self.chunks.append([self.last_due, first, data])

    def take_due(self, now):
        """Moves the bytes that are due into out; returns how many."""
        moved = 0
        while self.chunks:
            last, first, data = self.chunks[0]
            if now >= last:
                self.out += data
                moved += len(data)
                self.chunks.pop(0)
                continue
            n = int((now - first) / self.per_byte) + 1 if now >= first else 0
            if n > 0:
                self.out += data[:n]
                moved += n
                self.chunks[0] = [last, first + n * self.per_byte, data[n:]]
            break
        return moved

    def next_due(self):
        """When to hand over more: after about 2 ms of bytes have fallen due,
        or when the last byte of what was read at once is due, so the end of
        a frame is handed over exactly on time."""
        if not self.chunks:
            return None
        last, first, _ = self.chunks[0]
        return min(first + 0.002, last)


class Stopwatch:
    def __init__(self, block, log, crc):
        self.block = block
        self.starts = (NAK, ord("C")) if crc else (NAK,)
        self.log = log
        self.start = None       # time the start request went to the sender
        self.frame_left = 0     # bytes of the current frame still to come
        self.trailer = 1        # check bytes after the data: 1 (sum) or 2 (CRC)
        self.frames = 0
        self.bytes = 0
        self.first_frame = None
        # Turnarounds: from a frame's last byte handed to the receiver to its
        # answer read back, and from that answer handed to the sender to the
        # next frame's first byte read.
        self.frame_done = None
        self.answer_sent = None
        self.receiver_turn = self.sender_turn = 0.0
        self.turns = 0

    def answer_read(self, now):
        if self.start is not None and self.frame_done is not None:
            self.receiver_turn += now - self.frame_done
            self.turns += 1
            self.frame_done = None

    def frame_read(self, now):
        if self.start is not None and self.answer_sent is not None:
            self.sender_turn += now - self.answer_sent
            self.answer_sent = None

    def to_sender(self, data, now):
        if self.start is not None and data:
            self.answer_sent = now
        if self.start is None:
            for b in data:
                if b in self.starts:
                    self.start = now
                    self.trailer = 2 if b == ord("C") else 1
                    self.frames = self.bytes = 0
                    self.first_frame = None
                    self.frame_left = 0
                    self.receiver_turn = self.sender_turn = 0.0
                    self.turns = 0
                    self.frame_done = self.answer_sent = None
                    break

    def to_receiver(self, data, now):
        if self.start is None:
            return
        i = 0
        while i < len(data):
            if self.frame_left:
                take = min(self.frame_left, len(data) - i)
                self.frame_left -= take
                i += take
                if not self.frame_left:
                    self.frame_done = now
                continue
            b = data[i]
            i += 1
            if b in (STX, SOH):
                size = self.block if b == STX else 128
                self.frame_left = size + 2 + self.trailer
                self.frames += 1
                self.bytes += size
                if self.first_frame is None:
                    self.first_frame = now
            elif b == EOT:
                if self.frames:
                    self.write(now, "eot")
                self.start = None
                return
            elif b == CAN:
                self.write(now, "can")
                self.start = None
                return

    def write(self, now, how):
        rec = {"start": self.start, "first_frame": self.first_frame, "end": now, "frames": self.frames,
               "frame_bytes": self.bytes, "ended_by": how, "seconds": now - self.start,
               "receiver_turn_ms": 1000 * self.receiver_turn / max(1, self.turns),
               "sender_turn_ms": 1000 * self.sender_turn / max(1, self.turns)}
        self.log.write(json.dumps(rec) + "\n")
        self.log.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, default=0)
    ap.add_argument("--a", required=True)
    ap.add_argument("--b", required=True)
    ap.add_argument("--block", type=int, default=1024)
    ap.add_argument("--log", default="/dev/null")
    ap.add_argument("--crc", action="store_true", help="'C' starts a transfer too")
    ap.add_argument("--ready-file")
    ap.add_argument("--max-seconds", type=float, default=600)
    args = ap.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    log = open(args.log, "a")
    ends = []
    try:
        a = End(args.a)
        ends.append(a)
        b = End(args.b)
        ends.append(b)
        if args.ready_file:
            with open(args.ready_file + ".tmp", "w") as f:
                f.write("ready\n")
            os.rename(args.ready_file + ".tmp", args.ready_file)
        ab, ba = Direction(args.rate), Direction(args.rate)
        watch = Stopwatch(args.block, log, args.crc)
        deadline = time.monotonic() + args.max_seconds
        procs = [e.proc for e in ends if e.proc]
        open_fds = {a.fd: True, b.fd: True}

        def send(end, d, now):
            """Writes what d holds for end; the stopwatch hears what went."""
            try:
                n = os.write(end.fd, d.out)
            except BlockingIOError:
                n = 0
            except OSError:
                open_fds[end.fd] = False
                return
            if end is a:
                watch.to_sender(d.out[:n], now)
            else:
                watch.to_receiver(d.out[:n], now)
            d.out = d.out[n:]

        while time.monotonic() < deadline:
            if procs and all(p.poll() is not None for p in procs):
                break
            now = time.monotonic()
            for d in (ab, ba):
                if d.per_byte:
                    d.take_due(now)
            waits = [x for x in (ab.next_due(), ba.next_due()) if x is not None]
            timeout = deadline - now
            if waits:
                timeout = min(timeout, max(0.0, min(waits) - now))
            if procs:
                timeout = min(timeout, 0.2)  # look at the programs now and then
            # select for its microsecond time-outs (poll and epoll round up
            # to whole milliseconds).
            rl = [e.fd for e in (a, b) if open_fds[e.fd]]
            wl = [e.fd for e, outq in ((a, ba), (b, ab)) if open_fds[e.fd] and outq.out]
            r_ready, w_ready, _ = select.select(rl, wl, [], max(0.0, timeout))
            events = {}
            for fd in r_ready:
                events[fd] = events.get(fd, 0) | select.EPOLLIN
            for fd in w_ready:
                events[fd] = events.get(fd, 0) | select.EPOLLOUT
            for fd, ev in events.items():
                now = time.monotonic()
                src, dst, q = (a, b, ab) if fd == a.fd else (b, a, ba)
                out = ba if src is a else ab
                if ev & select.EPOLLOUT and out.out:
                    send(src, out, now)
                    if not open_fds[src.fd]:
                        continue
                if ev & (select.EPOLLIN | select.EPOLLHUP | select.EPOLLERR):
                    try:
                        data = os.read(fd, 65536)
                    except BlockingIOError:
                        continue
                    except OSError:
                        data = b""
                    if not data:
                        # A pty whose program ended, or a device gone.
                        if ev & select.EPOLLHUP and src.keep is not None:
                            continue  # our own pty without a client
                        open_fds[fd] = False
                        continue
                    q.add(data, now)
                    if src is b:
                        watch.answer_read(now)
                    else:
                        watch.frame_read(now)
            # Write what is due at once, without waiting for the next poll.
            now = time.monotonic()
            for d, end in ((ab, b), (ba, a)):
                if d.per_byte:
                    d.take_due(now)
                if d.out and open_fds[end.fd]:
                    send(end, d, now)
    finally:
        for e in ends:
            e.close()


if __name__ == "__main__":
    main()
