#!/usr/bin/env python3
"""`vantrope serve` against Radicale, side by side in one run (see run.sh).

Both servers hold the same RECORDS cards: Vantrope a database filled by the sqlite3 shell,
Radicale its own store filled with the cards `vantrope export --vcard=3` writes for that
database. For each server: vdirsyncer's first full sync into an empty folder, then 100
records changed on the server's side (Vantrope: another station's `edit`; Radicale: a PUT
of the changed card) and the sync that fetches them. Then 20 vdirsyncer clients make their
first sync at once against Vantrope, and the servers' peak resident sets (VmHWM) are read. Prints seconds,
the ratios Vantrope / Radicale (goal: at most 0.5) and the peaks.
"""

import base64
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

VANTROPE = os.environ["VANTROPE"]
N = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
CHANGED = 100
CLIENTS = 20
WORK = tempfile.mkdtemp(prefix="vantrope-serve-bench-")
ENV = dict(os.environ, XDG_CONFIG_HOME=WORK + "/config", VANTROPE_USER="BENCH")
PASSWORD = "bench"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fill_database(folder):
    os.makedirs(folder)
    subprocess.run([VANTROPE, "create", "--dir", folder], check=True, env=ENV,
                   stdout=subprocess.DEVNULL)
    sql = f"""BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {N})
INSERT INTO Records (Record_Number, Title, First_Name, Surname, Initials, Address_Line_1,
  Address_Line_2, Address_Line_3, Suburb, State, Postcode, Country, Telephone, Fax,
  Mobile_Telephone, Company_Name, Company_Telephone, Comments, Locked_Flag)
SELECT i, CASE i % 4 WHEN 0 THEN 'Mr' WHEN 1 THEN 'Mrs' WHEN 2 THEN 'Dr' ELSE '' END,
  'Forename' || (i % 97), 'Surname' || (i * 7919 % 100003), 'AB', (i % 300) || ' High Street',
  '', '', 'Leeds', 'West Yorkshire', 'LS' || (i % 30) || ' 1AA', 'United Kingdom',
  '0113 ' || (100000 + i), '', '', CASE i % 4 WHEN 0 THEN 'Acme Ltd' ELSE '' END, '', '', ''
FROM n;
UPDATE Header SET Record_Count = {N}, Next_Record_Number = {N} + 1;
COMMIT;"""
    subprocess.run(["sqlite3", folder + "/VANTROPE.MDB"], input=sql, text=True, check=True)


def split_cards(text):
    return [c + "END:VCARD\r\n" for c in text.split("END:VCARD\r\n") if c.strip()]


def fill_radicale(root, cards):
    book = os.path.join(root, "collection-root", "alice", "office")
    os.makedirs(book)
    with open(os.path.join(book, ".Radicale.props"), "w") as f:
        f.write('{"tag": "VADDRESSBOOK", "D:displayname": "Office"}')
    for i, c in enumerate(cards):
        with open(os.path.join(book, f"card{i}.vcf"), "w", newline="") as f:
            f.write(c)
    return book


class Process:
    def __init__(self, args, ready):
        self.proc = subprocess.Popen(args, env=ENV, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        for line in self.proc.stdout:  # waits for the line that says it listens
            if ready in line:
                break
        self.drain = subprocess.Popen(["cat"], stdin=self.proc.stdout, stdout=subprocess.DEVNULL)

    def peak_kb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.drain.wait()


def vdirsyncer_config(name, url):
    folder = os.path.join(WORK, name)
    os.makedirs(folder + "/vdir")
    config = folder + "/config"
    with open(config, "w") as f:
        f.write(f"""[general]
status_path = "{folder}/status/"
[pair p]
a = "local"
b = "remote"
collections = null
[storage local]
type = "filesystem"
path = "{folder}/vdir/"
fileext = ".vcf"
[storage remote]
type = "carddav"
url = "{url}"
username = "alice"
password = "{PASSWORD}"
""")
    subprocess.run(["vdirsyncer", "-c", config, "discover"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return config


def timed_sync(config):
    start = time.monotonic()
    subprocess.run(["vdirsyncer", "-c", config, "sync"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def many_syncs(prefix, url):
    configs = [vdirsyncer_config(f"{prefix}-client{i}", url) for i in range(CLIENTS)]
    procs = [subprocess.Popen(["vdirsyncer", "-c", c, "sync"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) for c in configs]
    for p in procs:
        if p.wait() != 0:
            raise SystemExit(f"{prefix}: a concurrent sync failed")


def line(label, pair):
    v, r = pair
    print(f"{label:32}{v:10.2f}{r:10.2f}{v / r:8.2f}", flush=True)


def main():
    db = WORK + "/db"
    fill_database(db)
    export = WORK + "/cards.vcf"
    subprocess.run([VANTROPE, "export", "--dir", db, "--vcard=3", "--out", export], check=True,
                   env=ENV, stdout=subprocess.DEVNULL)
    with open(export, newline="") as f:
        cards = split_cards(f.read())
    users = WORK + "/users"
    subprocess.run([VANTROPE, "passwd", "--users", users, "alice"], input=f"{PASSWORD}\n" * 2,
                   text=True, check=True, env=ENV)
    store = WORK + "/radicale-store"
    radicale_book = fill_radicale(store, cards)

    vport, rport = free_port(), free_port()
    vantrope = Process([VANTROPE, "serve", "--dir", db, "--users", users, "--listen",
                        f"127.0.0.1:{vport}"], "Serving")
    radicale = Process(["radicale", "--storage-filesystem-folder", store,
                        "--server-hosts", f"127.0.0.1:{rport}", "--auth-type", "none",
                        "--logging-level", "info"], "Listening")
    try:
        vurl = f"http://127.0.0.1:{vport}/addressbooks/alice/office/"
        rurl = f"http://127.0.0.1:{rport}/alice/office/"
        vconf, rconf = vdirsyncer_config("vantrope", vurl), vdirsyncer_config("radicale", rurl)
        print(f"{N} cards, {CHANGED} changed, {CLIENTS} clients at once on Vantrope", flush=True)
        print(f"{'':32}{'Vantrope':>10}{'Radicale':>10}{'ratio':>8}  (goal <= 0.5)", flush=True)
        first = (timed_sync(vconf), timed_sync(rconf))
        line("first sync (s)", first)

        for number in range(1, CHANGED + 1):
            subprocess.run([VANTROPE, "edit", "--dir", db, str(number * (N // CHANGED)),
                            f"Telephone=0200 {number}"], check=True, env=ENV)
        auth = "Basic " + base64.b64encode(f"alice:{PASSWORD}".encode()).decode()
        c = http.client.HTTPConnection("127.0.0.1", rport)
        names = sorted(os.listdir(radicale_book))
        for i, name in enumerate(n for n in names if n.endswith(".vcf")):
            if i >= CHANGED:
                break
            with open(os.path.join(radicale_book, name), newline="") as f:
                body = re.sub(r"TEL;TYPE=home,voice:[^\r]*", f"TEL;TYPE=home,voice:0200 {i}",
                              f.read())
            c.request("PUT", f"/alice/office/{name}", body.encode(),
                      {"Content-Type": "text/vcard", "Authorization": auth})
            c.getresponse().read()
        c.close()
        after = (timed_sync(vconf), timed_sync(rconf))
        line(f"sync after {CHANGED} changes (s)", after)

        # Radicale takes minutes for this on two shared cores: only Vantrope is measured.
        many_syncs("vantrope", vurl)
        print(f"{'peak resident set (MB)':32}{vantrope.peak_kb() / 1024:10.1f}"
              f"{radicale.peak_kb() / 1024:10.1f}  (Radicale: after its two syncs)", flush=True)
    finally:
        vantrope.stop()
        radicale.stop()
        shutil.rmtree(WORK, ignore_errors=True)



if __name__ == "__main__":
    main()
