#!/usr/bin/env python3
"""Start-up of `vantrope` commands against abook's look-up on the same entries (run.sh)."""
import argparse
import os
import signal
import stat
import statistics
import subprocess
import sys
import tempfile
import time

SURNAMES = ["Smith", "Jones", "Taylor", "Brown", "Williams", "Wilson", "Johnson", "Davies",
            "Robinson", "Wright", "Thompson", "Evans", "Walker", "White", "Roberts", "Green"]
FIRST = ["Anne", "Brian", "Carol", "David", "Emma", "Frank", "Grace", "Henry", "Irene", "John"]
TOWNS = ["Leeds", "York", "Bath", "Ely", "Wells", "Derby", "Hull", "Ripon"]


def entries(n):
    # Fixed, so that two runs look up the same rows; the prefix matches about ten of them.
    for i in range(n):
        surname = SURNAMES[i % len(SURNAMES)] + ("" if i % 1000 else "wick") + str(i % 97)
        yield surname, FIRST[(i * 7) % len(FIRST)], TOWNS[(i * 3) % len(TOWNS)], i


def time_once(cmd, env):
    # posix_spawn, not subprocess: forking this interpreter costs more than some of the
    # commands measured, and its cost varies from run to run.
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(cmd[0], cmd, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
        os.waitpid(pid, 0)
        return time.perf_counter() - start
    finally:
        os.close(devnull)


def medians_ms(rows, runs, env):
    """Each round runs every command once, so that the machine's load, which moves while
    the benchmark runs, weighs on each command alike; then the median of each one's runs."""
    times = {name: [] for name, _ in rows}
    for _ in range(runs):
        for name, cmd in rows:
            times[name].append(time_once(cmd, env))
    return {name: statistics.median(t) * 1000 for name, t in times.items()}


def window_once(program, env, runtime):
    """From the window process's start until its look-up service's socket appears."""
    for name in os.listdir(runtime):
        os.unlink(os.path.join(runtime, name))
    start = time.perf_counter()
    window = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    found = None
    while found is None and window.poll() is None:
        for name in os.listdir(runtime):
            if stat.S_ISSOCK(os.lstat(os.path.join(runtime, name)).st_mode):
                found = time.perf_counter() - start
        time.sleep(0.0005)
    window.send_signal(signal.SIGTERM)
    try:
        window.wait(10)
    except subprocess.TimeoutExpired:
        window.kill()
        window.wait()
    return found


def windows_ms(programs, runs, env, runtime):
    """The windows of the programs in turns, as medians_ms; None when one never listened."""
    times = {label: [] for label, _ in programs}
    for _ in range(runs):
        for label, program in programs:
            times[label].append(window_once(program, env, runtime))
    return {label + "window start-up": None if None in t else statistics.median(t) * 1000
            for label, t in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vantrope")
    parser.add_argument("--records", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--window-runs", type=int, default=5)
    parser.add_argument("--before", help="another build of vantrope, measured beside")
    a = parser.parse_args()

    root = tempfile.TemporaryDirectory(prefix="startup-bench-")
    db = os.path.join(root.name, "db")
    config = os.path.join(root.name, "config")
    runtime = os.path.join(root.name, "run")
    for d in (db, config, runtime):
        os.makedirs(d, mode=0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
               VANTROPE_USER="BENCH", VANTROPE_SPLASH_MS="0", QT_QPA_PLATFORM="offscreen")
    with open(os.path.join(config, "Vantrope.ini"), "w", encoding="utf-8") as f:
        f.write(f"[Options]\nNetworkPath32={db}\n")

    text = os.path.join(root.name, "people.txt")
    book = os.path.join(root.name, "addressbook")
    with open(text, "w", encoding="utf-8") as t, open(book, "w", encoding="utf-8") as b:
        b.write("[format]\nprogram=abook\nversion=0.6.1\n\n")
        for surname, first, town, i in entries(a.records):
            t.write(f"{surname};{first};{town}\n")
            b.write(f"[{i}]\nname={first} {surname}\nemail={first.lower()}.{i}@example.org\n"
                    f"city={town}\n\n")
    subprocess.run([a.vantrope, "create", "--dir", db], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([a.vantrope, "import", "--dir", db, "--delimited", text, "--map", "Surname",
                    "--map", "First Name", "--map", "Town", "--field-delimiter", ";"],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    prefix = "Smithwick"

    rows = [("/bin/true", ["/bin/true"]),
            ("abook --mutt-query", ["abook", "--datafile", book, "--mutt-query", prefix])]
    programs = [("", a.vantrope)] + ([("before: ", a.before)] if a.before else [])
    for label, program in programs:
        rows.append((label + "vantrope --version", [program, "--version"]))
        rows.append((label + "vantrope lookup --dir", [program, "lookup", "--dir", db, prefix]))
    figures = medians_ms(rows, a.runs, env)
    figures.update(windows_ms(programs, a.window_runs, env, runtime))

    abook = figures["abook --mutt-query"]
    print(f"{a.records} records, median of {a.runs} runs ({a.window_runs} for the window), "
          f"the commands in turns; load average {os.getloadavg()[0]:.1f} at the end")
    for name, ms in figures.items():
        if ms is None:
            print(f"  {name:32s}  no look-up service came up")
            continue
        print(f"  {name:32s} {ms:8.1f} ms   {ms / abook:5.2f} x abook")
    version, lookup = figures["vantrope --version"], figures["vantrope lookup --dir"]
    print(f"goal: --version <= 15 ms: {'met' if version <= 15 else 'NOT met'}; "
          f"lookup --dir <= 15 ms: {'met' if lookup <= 15 else 'NOT met'}; "
          f"lookup --dir faster than abook: {'met' if lookup < abook else 'NOT met'}")
    if a.before and figures.get("window start-up") and figures.get("before: window start-up"):
        ratio = figures["window start-up"] / figures["before: window start-up"]
        print(f"window start-up against the build before: {ratio:.2f} x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
