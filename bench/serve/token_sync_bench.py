#!/usr/bin/env python3
"""A sync after 100 changes on a big book, as phones and mail programs make it.

DAVx5 and Thunderbird keep the book's sync token: their next sync is one sync-collection
REPORT with that token, then addressbook-multiget REPORTs of the changed cards (ten hrefs
each, as DAVx5 asks). vdirsyncer instead lists every card's ETag (PROPFIND depth 1) and
compares. Both clients sync the same RECORDS-record book (default 100,000) served by
`vantrope serve`, first in full, then after 100 records changed by another station; the
token client's time is printed beside vdirsyncer's and as a ratio of it (goal: under one
second), and beside the PROPFIND that vdirsyncer's sync begins with. Then PROPFIND depth 1 of the whole book's ETags alone, and, when VANTROPE_BASELINE
names another build, the same PROPFIND against that build serving the same file: the ratio
is this build's time over the baseline's, measured in the same run.
"""

import base64
import http.client
import os
import re
import shutil
import subprocess
import sys
import time

import serve_bench as sb

BATCH = 10
ROUNDS = 3  # PROPFIND rounds per server; the best is kept
AUTH = "Basic " + base64.b64encode(f"alice:{sb.PASSWORD}".encode()).decode()
BOOK = "/addressbooks/alice/office/"


class TokenClient:
    """Keeps the cards, their ETags and the sync token, over one kept-alive connection."""

    def __init__(self, port):
        self.port = port
        self.conn = None
        self.token = ""
        self.cards = {}

    def report(self, body):
        self.conn.request("REPORT", BOOK, body.encode(), {
            "Authorization": AUTH, "Depth": "1", "Content-Type": "application/xml"})
        r = self.conn.getresponse()
        data = r.read().decode()
        if r.status != 207:
            raise SystemExit(f"REPORT answered {r.status}: {data[:200]}")
        return data

    def sync(self):
        # A new connection for each sync, as a phone makes one: the last has long timed out.
        if self.conn:
            self.conn.close()
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        data = self.report(
            '<d:sync-collection xmlns:d="DAV:"><d:sync-token>' + self.token +
            "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
            "</d:sync-collection>")
        self.token = re.search(r"<d:sync-token>([^<]*)</d:sync-token>", data).group(1)
        changed = []
        for response in re.findall(r"<d:response>(.*?)</d:response>", data, re.S):
            href = re.search(r"<d:href>([^<]*)</d:href>", response).group(1)
            if "<d:propstat>" not in response:  # a 404 member: deleted
                self.cards.pop(href, None)
            else:
                changed.append(href)
        for at in range(0, len(changed), BATCH):
            hrefs = "".join(f"<d:href>{h}</d:href>" for h in changed[at:at + BATCH])
            data = self.report(
                '<c:addressbook-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">'
                f"<d:prop><d:getetag/><c:address-data/></d:prop>{hrefs}</c:addressbook-multiget>")
            for href, card in re.findall(
                    r"<d:href>([^<]*)</d:href>.*?<c:address-data>(.*?)</c:address-data>", data,
                    re.S):
                self.cards[href] = card
        return len(changed)


def timed(fn):
    start = time.monotonic()
    result = fn()
    return time.monotonic() - start, result


def propfind_seconds(port):
    best = None
    for _ in range(ROUNDS):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        start = time.monotonic()
        c.request("PROPFIND", BOOK,
                  b'<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>',
                  {"Authorization": AUTH, "Depth": "1", "Content-Type": "application/xml"})
        r = c.getresponse()
        body = r.read()
        seconds = time.monotonic() - start
        c.close()
        if r.status != 207:
            raise SystemExit(f"PROPFIND answered {r.status}")
        best = seconds if best is None else min(best, seconds)
    return best, body.count(b"<d:response>")


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    sb.N = n
    db = sb.WORK + "/db"
    sb.fill_database(db)
    users = sb.WORK + "/users"
    subprocess.run([sb.VANTROPE, "passwd", "--users", users, "alice"],
                   input=f"{sb.PASSWORD}\n" * 2, text=True, check=True, env=sb.ENV)

    def serve(binary):
        port = sb.free_port()
        return port, sb.Process([binary, "serve", "--dir", db, "--users", users, "--listen",
                                 f"127.0.0.1:{port}"], "Serving")

    port, server = serve(sb.VANTROPE)
    try:
        print(f"{n} records, {sb.CHANGED} changed by another station", flush=True)
        # vdirsyncer's first sync of 100,000 cards takes half an hour on two shared cores:
        # VDIRSYNCER=0 leaves it out, and the token client's sync is then set beside the
        # PROPFIND of every ETag that vdirsyncer's own sync begins with.
        with_vdirsyncer = os.environ.get("VDIRSYNCER", "1") != "0"
        client = TokenClient(port)
        first_token, fetched = timed(client.sync)
        assert fetched == n and len(client.cards) == n
        line = f"{'first sync, token client (s)':34}{first_token:10.3f}"
        if with_vdirsyncer:
            vconf = sb.vdirsyncer_config("vdirsyncer", f"http://127.0.0.1:{port}{BOOK}")
            first_vdir = sb.timed_sync(vconf)
            line += f"  vdirsyncer {first_vdir:.2f}, ratio {first_token / first_vdir:.3f}"
        print(line, flush=True)

        for number in range(1, sb.CHANGED + 1):
            subprocess.run([sb.VANTROPE, "edit", "--dir", db, str(number * (n // sb.CHANGED)),
                            f"Telephone=0200 {number}"], check=True, env=sb.ENV,
                           stdout=subprocess.DEVNULL)
        after_token, changed = timed(client.sync)
        assert changed == sb.CHANGED, changed
        line = f"{f'sync after {sb.CHANGED} changes (s)':34}{after_token:10.3f}"
        if with_vdirsyncer:
            after_vdir = sb.timed_sync(vconf)
            line += f"  vdirsyncer {after_vdir:.2f}, ratio {after_token / after_vdir:.3f}"
        print(line + "  (goal: under 1 s)", flush=True)
        client.conn.close()

        this_build, listed = propfind_seconds(port)
        assert listed == n + 1, listed
        line = (f"{'PROPFIND depth 1, all ETags (s)':34}{this_build:10.3f}  token sync after "
                f"changes / this {after_token / this_build:.2f}")
        baseline = os.environ.get("VANTROPE_BASELINE")
        if baseline:
            server.stop()
            port, server = serve(baseline)
            before, _ = propfind_seconds(port)
            line += f"  baseline build {before:.3f}, ratio {this_build / before:.2f}"
        print(line, flush=True)
    finally:
        server.stop()
        shutil.rmtree(sb.WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
