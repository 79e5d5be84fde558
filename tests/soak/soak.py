#!/usr/bin/env python3
"""The lock soak: workers race `vantrope` commands on one database, some are killed.

Every command a worker runs is logged (start, then end with its exit status) in the
worker's own log; a command whose worker was killed has a start and no end, and its
outcome is unknown: its token may or may not be in the file and it is left out of both
token checks.
"""
import argparse
import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

DB = "VANTROPE.MDB"


def vantrope(args, folder, tag, binary):
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
    env["VANTROPE_USER"] = tag
    p = subprocess.run([binary] + args + ["--dir", folder], env=env,
                       capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def unescape(value):
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            n = value[i + 1]
            out.append({"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_records(folder, tag, binary):
    code, out, _ = vantrope(["records"], folder, tag, binary)
    if code != 0:
        return None
    lines = out.split("\n")
    cols = lines[0].split("\t")
    rows = []
    for line in lines[1:]:
        if line:
            rows.append(dict(zip(cols, [unescape(v) for v in line.split("\t")])))
    return rows


def worker(a):
    tag = "w%di%d" % (a.worker, a.incarnation)
    rnd = random.Random(os.getpid() ^ int(time.time() * 1000))
    fd = os.open(os.path.join(a.dir, "log", tag + ".log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    seq = 0

    def log(entry):
        os.write(fd, (json.dumps(entry) + "\n").encode())

    def command(op, args, **extra):
        nonlocal seq
        seq += 1
        cid = "%s.%d" % (tag, seq)
        log(dict(ev="start", id=cid, op=op, args=args, t=time.time(), **extra))
        code, out, err = vantrope(args, a.dir, tag, a.bin)
        log(dict(ev="end", id=cid, op=op, code=code, out=out.strip()[:200],
                 err=err.strip()[:300], t=time.time()))
        return code, out

    while not os.path.exists(os.path.join(a.dir, "stop")):
        r = rnd.random()
        if r < 0.70:
            seq += 1
            rows = read_records(a.dir, tag, a.bin)
            if not rows:
                continue
            row = rnd.choice(rows)
            old = row["Comments"]
            token = "<%s.%d>" % (tag, seq)
            command("edit", ["edit", row["Record_Number"], "--expect", "Comments=" + old,
                             "Comments=" + old.strip() + " " + token],
                    num=row["Record_Number"], token=token)
        elif r < 0.80:
            rows = read_records(a.dir, tag, a.bin)
            if not rows:
                continue
            number = rnd.choice(rows)["Record_Number"]
            command("delete", ["delete", number], num=number)
        elif r < 0.96:
            command("add", ["add", "Surname=Added%s" % tag, "Comments=new"])
        else:
            command("clear", ["locks", "--clear"])
    os.close(fd)


def start_worker(a, wid, inc):
    return subprocess.Popen([sys.executable, os.path.abspath(__file__), "--bin", a.bin,
                             "--dir", a.dir, "--worker", str(wid), "--incarnation", str(inc)],
                            start_new_session=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("-k", "--workers", type=int, default=8)
    ap.add_argument("-t", "--seconds", type=float, default=60)
    ap.add_argument("-r", "--records", type=int, default=50, help="records to start with")
    ap.add_argument("--keep", help="folder for the database and logs (default: a temporary one)")
    ap.add_argument("--dir", help=argparse.SUPPRESS)
    ap.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--incarnation", type=int, default=0, help=argparse.SUPPRESS)
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    if a.worker is not None:
        worker(a)
        return 0

    a.dir = a.keep or tempfile.mkdtemp(prefix="vantrope-soak-")
    os.makedirs(os.path.join(a.dir, "log"), exist_ok=True)
    print("soak folder:", a.dir, flush=True)
    assert vantrope(["create"], a.dir, "setup", a.bin)[0] == 0
    for i in range(a.records):
        code, _, err = vantrope(["add", "Surname=Soak%d" % i, "Comments=start"], a.dir, "setup", a.bin)
        assert code == 0, err

    workers, incarnation, killed, kills = {}, {}, set(), 0
    for w in range(a.workers):
        incarnation[w] = 0
        workers[w] = start_worker(a, w, 0)
    end = time.time() + a.seconds
    next_kill = time.time() + random.uniform(1, 4)
    while time.time() < end:
        time.sleep(0.1)
        if time.time() >= next_kill:
            w = random.randrange(a.workers)
            os.killpg(workers[w].pid, signal.SIGKILL)
            workers[w].wait()
            killed.add("w%di%d" % (w, incarnation[w]))
            kills += 1
            incarnation[w] += 1
            workers[w] = start_worker(a, w, incarnation[w])
            next_kill = time.time() + random.uniform(1, 4)
    open(os.path.join(a.dir, "stop"), "w").close()
    for p in workers.values():
        p.wait()

    # The outcomes of every command, from every log.
    started, ended = {}, {}
    for name in os.listdir(os.path.join(a.dir, "log")):
        with open(os.path.join(a.dir, "log", name)) as f:
            for line in f:
                try:
                    e = json.loads(line)
                except ValueError:
                    continue  # a line cut by a kill
                (started if e["ev"] == "start" else ended)[e["id"]] = e
    code_of = {cid: ended[cid]["code"] if cid in ended else None for cid in started}
    ops = len(started)
    ok = sum(1 for c in code_of.values() if c == 0)
    refused = sum(1 for c in code_of.values() if c == 1)
    unknown = sum(1 for c in code_of.values() if c is None)
    other = [cid for cid, c in code_of.items() if c not in (0, 1, None)]

    # Locks as the workers left them: only killed workers may hold any.
    code, out, _ = vantrope(["locks"], a.dir, "checker", a.bin)
    left = [l.split("\t") for l in out.splitlines() if l]
    by_live = [l for l in left if l[1] not in killed]
    cleared = vantrope(["locks", "--clear"], a.dir, "checker", a.bin)
    after = vantrope(["locks"], a.dir, "checker", a.bin)[1]

    con = sqlite3.connect(os.path.join(a.dir, DB))
    integrity = con.execute("PRAGMA integrity_check").fetchone()[0]
    rows = con.execute("SELECT Record_Number, Comments FROM Records").fetchall()
    count = int(con.execute("SELECT Record_Count FROM Header").fetchone()[0])
    con.close()
    comments = {str(n).strip(): (c or "") for n, c in rows}
    everything = "\n".join(comments.values())
    deleted = {started[cid]["num"] for cid, c in code_of.items()
               if started[cid]["op"] == "delete" and c != 1}

    missing, doubled, vanished, leaked = [], [], [], []
    edits = 0
    for cid, e in started.items():
        if e["op"] != "edit":
            continue
        edits += 1
        c = code_of[cid]
        if c == 0:
            if e["num"] in comments:
                n = comments[e["num"]].count(e["token"])
                if n == 0:
                    missing.append(cid)
                elif n > 1:
                    doubled.append(cid)
            elif e["num"] not in deleted:
                vanished.append(cid)
        elif c == 1 and e["token"] in everything:
            leaked.append(cid)

    checks = [
        ("integrity_check ok", integrity == "ok", integrity),
        ("every saved token appears exactly once", not missing and not doubled,
         "missing %s doubled %s" % (missing[:5], doubled[:5])),
        ("records of saved tokens gone only by a delete", not vanished, str(vanished[:5])),
        ("no token of a refused edit anywhere", not leaked, str(leaked[:5])),
        ("Record_Count equals the rows", count == len(rows), "%d vs %d" % (count, len(rows))),
        ("record numbers unique", len(comments) == len(rows), ""),
        ("locks left only by killed workers", not by_live, str(by_live[:5])),
        ("no lock after the last clear", cleared[0] == 0 and after == "", after[:200]),
        ("every command exited 0 or 1 (or was killed)", not other, str(other[:5])),
    ]
    for name, good, detail in checks:
        print(("PASS  " if good else "FAIL  ") + name + ("" if good else "  (" + detail + ")"))
    print("operations %d (edits %d), done %d, refusals %d, killed mid-way %d, kills %d, "
          "locks left by killed workers %d, rows %d" %
          (ops, edits, ok, refused, unknown, kills, len(left), len(rows)))
    failed = sum(1 for _, g, _ in checks if not g)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
