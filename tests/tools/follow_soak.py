#!/usr/bin/env python3
"""Soak test of `deravizirud-cli follow`: a writer appends to an application log in bursts,
writes lines in pieces, writes without pause for seconds, cuts the log to zero and rotates it
by rename, while the tool follows it. Every line appended after the tool started must come out
exactly once.

Lines written before a cut are given time to be read first (a line cut away before anyone
could read it is gone for every reader); everything else is written at full pace, including
the lines appended just before a rename and just after a cut.

    follow_soak.py --cli build/src/app/deravizirud-cli --seconds 300
Exit status 0 when every line came out once, 1 otherwise (with the lost and repeated lines).
"""

import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = re.compile(r"soak-(\d+)-end")


class Follower:
    """Runs `follow` and collects the soak numbers of the records it prints."""

    def __init__(self, cli, path):
        self.seen = {}
        self.lock = threading.Lock()
        self.process = subprocess.Popen([cli, "follow", path], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.initial_done = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace")
            try:
                value = json.loads(line)
            except ValueError:
                continue
            record = value["record"] if isinstance(value, dict) else value
            original = record[1] or ""
            for match in TOKEN.finditer(original):
                number = int(match.group(1))
                with self.lock:
                    self.seen[number] = self.seen.get(number, 0) + 1

    def count_seen(self, numbers):
        with self.lock:
            return sum(1 for n in numbers if n in self.seen)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = "killed"
        self.thread.join(timeout=10)
        return code, self.process.stderr.read().decode("utf-8", "replace")


class Writer:
    def __init__(self, path, rng):
        self.path = path
        self.rng = rng
        self.next = 0
        self.written = []
        self.clock = time.time()
        self.stats = {"bursts": 0, "pieces": 0, "steady": 0, "cuts": 0, "renames": 0}

    def line(self):
        self.next += 1
        self.clock += self.rng.random()
        stamp = time.localtime(self.clock)
        date = time.strftime("%d.%m.%Y", stamp)
        tod = time.strftime("%H:%M:%S", stamp) + ".%03d" % self.rng.randrange(1000)
        text = "message soak-%d-end " % self.next + "x" * self.rng.randrange(0, 300)
        fields = [date, tod, "Main(5100)", "D1", "user", "", "", text, "xr.exe", "7.10", "",
                  "c#k", "DOM\\user", "False"]
        self.written.append(self.next)
        return ("\t".join(fields) + "\r\n").encode("cp1251")

    def append(self, data):
        with open(self.path, "ab") as f:
            f.write(data)

    def burst(self):
        self.append(b"".join(self.line() for _ in range(self.rng.randrange(1, 500))))
        self.stats["bursts"] += 1

    def pieces(self):
        data = self.line()
        cuts = sorted(self.rng.sample(range(1, len(data) - 1), self.rng.randrange(1, 4)))
        with open(self.path, "ab", buffering=0) as f:
            start = 0
            for cut in cuts + [len(data)]:
                f.write(data[start:cut])
                start = cut
                time.sleep(self.rng.uniform(0.01, 0.1))
        self.stats["pieces"] += 1

    def steady(self, seconds):
        end = time.time() + seconds
        with open(self.path, "ab", buffering=0) as f:
            while time.time() < end:
                f.write(self.line())
                time.sleep(0.05)
        self.stats["steady"] += 1

    def cut(self, follower):
        # What was written before the cut is read first; then cut and write at once.
        deadline = time.time() + 30
        while follower.count_seen(self.written) < len(self.written) and time.time() < deadline:
            time.sleep(0.2)
        with open(self.path, "r+b") as f:
            f.truncate(0)
        self.burst()
        self.stats["cuts"] += 1

    def rename(self):
        # Twenty lines, then at once: the log renamed away and a new empty one in its place.
        self.append(b"".join(self.line() for _ in range(20)))
        os.replace(self.path, self.path + ".1")
        open(self.path, "wb").close()
        self.stats["renames"] += 1
        # A log lives under its name for longer than one poll of the monitor before it is
        # rotated again: a file renamed away before anyone looked at it is not followed.
        time.sleep(1.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "SOAK.norvane.xrwren.log")
        with open(path, "wb") as f:
            f.write(b"10.10.2012\t08:00:00.000\tMain(1)\tD1\tuser\t\t\tbefore the soak\r\n")
        follower = Follower(args.cli, path)
        time.sleep(2)  # the monitor has measured the file
        writer = Writer(path, rng)
        started = time.time()
        while time.time() - started < args.seconds:
            action = rng.random()
            if action < 0.45:
                writer.burst()
            elif action < 0.75:
                writer.pieces()
            elif action < 0.85:
                writer.steady(rng.uniform(1, 5))
            elif action < 0.93:
                writer.cut(follower)
            else:
                writer.rename()
            time.sleep(rng.choice([0, 0, 0.05, 0.3, 0.7, 1.5]))

        deadline = time.time() + 60
        while follower.count_seen(writer.written) < len(writer.written) and time.time() < deadline:
            time.sleep(0.5)
        time.sleep(3)  # anything repeated late comes out too
        code, err = follower.stop()

    lost = [n for n in writer.written if n not in follower.seen]
    repeated = {n: c for n, c in follower.seen.items() if c > 1}
    print("soak: %.0f s, %d lines appended (%s), %d came out, %d lost, %d repeated, follow exit %s"
          % (args.seconds, len(writer.written),
             ", ".join("%s %d" % kv for kv in writer.stats.items()),
             len(follower.seen), len(lost), len(repeated), code))
    if lost:
        print("lost:", lost[:50], "..." if len(lost) > 50 else "")
    if repeated:
        print("repeated:", list(repeated.items())[:50])
    if err.strip():
        print("stderr:", err.strip()[:2000])
    return 0 if not lost and not repeated and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
