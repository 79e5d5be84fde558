#!/usr/bin/env python3
"""`vantrope serve` with real clients: raw HTTP exchanges (http.client) and vdirsyncer.

Every case runs on a database file, with two servers on the same file, and on a
PostgreSQL location (the throwaway server of scripts/pg-test-server, VANTROPE_TEST_PG).
Other stations are `vantrope` command-line processes with their own lock tags.
"""

import base64
import contextlib
import http.client
import resource
import os
import re
import shutil
import signal
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import uuid

VANTROPE = os.environ.get("VANTROPE_BINARY", "vantrope")
PASSWORD = "correct horse"


def run(args, cwd_dir, user="STATION2", stdin=None, check=True):
    env = dict(os.environ, VANTROPE_USER=user, XDG_CONFIG_HOME=cwd_dir + "/config")
    p = subprocess.run([VANTROPE] + args, input=stdin, capture_output=True, text=True, env=env)
    if check and p.returncode != 0:
        raise AssertionError(f"vantrope {args} failed: {p.stderr}")
    return p


def records(work, location):
    """The `records` table as dicts by Record_Number."""
    out = run(["records", "--dir", location], work).stdout.splitlines()
    names = out[0].split("\t")
    rows = {}
    for line in out[1:]:
        values = dict(zip(names, line.split("\t")))
        rows[values["Record_Number"]] = values
    return rows


class Store:
    """A database for one test: a file in a folder, or a database on the test server."""

    def __init__(self, work, server):
        self.work = work
        self.server = server
        if server:
            admin = os.environ["VANTROPE_TEST_PG"]
            self.name = "serve_" + uuid.uuid4().hex[:12]
            subprocess.run(["psql", admin, "-qc", f"CREATE DATABASE {self.name}"], check=True)
            parts = urllib.parse.urlsplit(admin)
            self.location = urllib.parse.urlunsplit(parts._replace(path="/" + self.name))
        else:
            self.location = work + "/db"
            os.mkdir(self.location)
        run(["create", "--dir", self.location, "--extra", "Email:60", "--extra", "Notes:40"], work)

    def sql(self, statement):
        """A statement as another station's engine would run it (a lock taken by hand)."""
        if self.server:
            subprocess.run(["psql", self.location, "-qc", statement], check=True)
        else:
            con = sqlite3.connect(self.location + "/VANTROPE.MDB")
            con.execute(statement)
            con.commit()
            con.close()

    def rows(self, statement):
        """The rows of a query, each a tuple of texts."""
        if self.server:
            out = subprocess.run(["psql", self.location, "-AtF", "\t", "-c", statement],
                                 check=True, capture_output=True, text=True).stdout
            return [tuple(line.split("\t")) for line in out.splitlines()]
        con = sqlite3.connect(self.location + "/VANTROPE.MDB")
        try:
            return [tuple("" if v is None else str(v) for v in row)
                    for row in con.execute(statement)]
        finally:
            con.close()

    @contextlib.contextmanager
    def write_lock(self):
        """Another connection holding the write lock (readers still read) until the end."""
        if self.server:
            p = subprocess.Popen(["psql", self.location, "-q"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
            p.stdin.write('BEGIN;\nLOCK TABLE "Records" IN EXCLUSIVE MODE;\nSELECT \'held\';\n')
            p.stdin.flush()
            while p.stdout.readline().strip() != "held":
                pass
            try:
                yield
            finally:
                p.stdin.write("ROLLBACK;\n")
                p.stdin.close()
                p.wait()
                p.stdout.close()
        else:
            con = sqlite3.connect(self.location + "/VANTROPE.MDB", isolation_level=None)
            con.execute("BEGIN IMMEDIATE")
            try:
                yield
            finally:
                con.execute("ROLLBACK")
                con.close()

    def drop(self):
        if self.server:
            admin = os.environ["VANTROPE_TEST_PG"]
            subprocess.run(["psql", admin, "-qc", f"DROP DATABASE {self.name} WITH (FORCE)"],
                           check=False)


class Server:
    def __init__(self, work, location, users, extra=(), preexec=None):
        env = dict(os.environ, XDG_CONFIG_HOME=work + "/config")
        self.proc = subprocess.Popen(
            [VANTROPE, "serve", "--dir", location, "--users", users, "--listen", "127.0.0.1:0",
             *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
            preexec_fn=preexec)
        line = self.proc.stdout.readline()  # said once it listens
        m = re.match(r"Serving (https?)://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.proc.kill()
            raise AssertionError("server did not start: " + line + self.proc.stderr.read())
        self.tls = m.group(1) == "https"
        self.port = int(m.group(2))

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.log = self.proc.stderr.read()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


def auth(user, password=PASSWORD):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


BOOK = "/addressbooks/alice/office/"
PROPS = '<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>'


def multiget(*hrefs):
    inner = "".join(f"<d:href>{h}</d:href>" for h in hrefs)
    return ('<c:addressbook-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">'
            f'<d:prop><d:getetag/><c:address-data/></d:prop>{inner}</c:addressbook-multiget>')


def match(value, kind="contains", collation=None, negate=False):
    attributes = f' match-type="{kind}"'
    if collation:
        attributes += f' collation="{collation}"'
    if negate:
        attributes += ' negate-condition="yes"'
    return f"<c:text-match{attributes}>{value}</c:text-match>"


def text(prop, value, kind="contains", collation=None, negate=False):
    """A prop-filter of one text-match."""
    return f'<c:prop-filter name="{prop}">{match(value, kind, collation, negate)}</c:prop-filter>'


def query(filters, test="anyof"):
    return ('<c:addressbook-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">'
            f'<d:prop><d:getetag/></d:prop><c:filter test="{test}">{filters}</c:filter>'
            "</c:addressbook-query>")


def numbers_in(body):
    return [h.rsplit("/", 1)[1][:-4] for h in hrefs(body)]


def sync(token=""):
    return ('<d:sync-collection xmlns:d="DAV:"><d:sync-token>' + token +
            '</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>'
            '</d:sync-collection>')


def card(uid, family, given, tel="", email=""):
    lines = ["BEGIN:VCARD", "VERSION:3.0", f"UID:{uid}", f"FN:{given} {family}",
             f"N:{family};{given};;;"]
    if tel:
        lines.append(f"TEL;TYPE=cell:{tel}")
    if email:
        lines.append(f"EMAIL:{email}")
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


def hrefs(body):
    return re.findall(r"<d:href>([^<]*)</d:href>", body)


def token_of(body):
    return re.search(r"<d:sync-token>([^<]*)</d:sync-token>", body).group(1)


def new_office(case):
    """A work folder, a new database where the case says (file or server) and a users file
    holding alice."""
    case.work = tempfile.mkdtemp(prefix="vt-serve-")
    os.mkdir(case.work + "/config")
    case.store = Store(case.work, case.server_store)
    case.users = case.work + "/users"
    run(["passwd", "--users", case.users, "alice"], case.work, stdin=f"{PASSWORD}\n{PASSWORD}\n")


class ServeCases:
    """The cases; a subclass says where the database lives and how many servers serve it."""

    server_store = False
    two_servers = False

    def setUp(self):
        new_office(self)
        run(["passwd", "--users", self.users, "reader", "--readonly"], self.work,
            stdin=f"{PASSWORD}\n{PASSWORD}\n")
        loc = self.store.location
        run(["add", "--dir", loc, "Surname=Smith", "First_Name=John", "Telephone=0101",
             "Extra_Field_1=john@example.org"], self.work)
        run(["add", "--dir", loc, "Surname=Jones", "First_Name=Mary", "Suburb=Leeds"], self.work)
        run(["add", "--dir", loc, "Surname=100%", "Company_Name=Percent Ltd"], self.work)
        self.servers = [Server(self.work, loc, self.users)]
        if self.two_servers:
            self.servers.append(Server(self.work, loc, self.users))

    def tearDown(self):
        for s in self.servers:
            if s.proc.poll() is None:
                s.stop()
        self.store.drop()
        shutil.rmtree(self.work, ignore_errors=True)

    def request(self, method, path, body=None, headers=None, user="alice", server=-1,
                password=PASSWORD):
        s = self.servers[server]
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=60)
        h = dict(headers or {})
        if user:
            h["Authorization"] = auth(user, password)
        if body is not None and "Content-Type" not in h:
            h["Content-Type"] = "application/xml; charset=utf-8"
        c.request(method, path, body=body.encode() if isinstance(body, str) else body, headers=h)
        r = c.getresponse()
        data = r.read().decode("utf-8", "replace")
        c.close()
        return r.status, dict(r.getheaders()), data

    def numbers(self):
        return sorted(records(self.work, self.store.location))

    def etag(self, number, server=-1):
        status, headers, _ = self.request("GET", f"{BOOK}{number}.vcf", server=server)
        self.assertEqual(status, 200)
        return headers["ETag"]

    # ---- reads ---------------------------------------------------------------------------

    def test_discovery_and_anonymous_access(self):
        cases = [  # method, path, user, depth, status, text in the body
            ("GET", "/.well-known/carddav", None, None, 301, ""),
            ("OPTIONS", BOOK, None, None, 200, ""),
            ("PROPFIND", "/", None, "0", 401, ""),
            ("GET", BOOK + "1.vcf", None, None, 401, ""),
            ("PROPFIND", "/", "alice", "0", 207, "<d:href>/principals/alice/</d:href>"),
            ("PROPFIND", "/principals/alice/", "alice", "0", 207,
             "<c:addressbook-home-set><d:href>/addressbooks/alice/</d:href>"),
            ("PROPFIND", "/addressbooks/alice/", "alice", "1", 207, "<c:addressbook/>"),
            ("PROPFIND", "/addressbooks/reader/office/", "alice", "0", 403, ""),
        ]
        body = ('<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:prop>'
                '<d:current-user-principal/><c:addressbook-home-set/><d:resourcetype/>'
                '</d:prop></d:propfind>')
        for method, path, user, depth, status, text in cases:
            with self.subTest(method=method, path=path, user=user):
                headers = {"Depth": depth} if depth else {}
                got, h, data = self.request(method, path, body if method == "PROPFIND" else None,
                                            headers, user=user)
                self.assertEqual(got, status, data)
                self.assertIn(text, data)
                if status == 401:
                    self.assertIn("Basic", h.get("WWW-Authenticate", ""))
        _, h, _ = self.request("GET", "/.well-known/carddav", user=None)
        self.assertEqual(h["Location"], "/")

    def test_propfind_lists_every_record_and_get_honours_etags(self):
        status, _, data = self.request("PROPFIND", BOOK, PROPS, {"Depth": "1"})
        self.assertEqual(status, 207)
        listed = [h for h in hrefs(data) if h.endswith(".vcf")]
        self.assertEqual(sorted(listed), sorted(f"{BOOK}{n}.vcf" for n in self.numbers()))
        full = ('<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav" '
                'xmlns:cs="http://calendarserver.org/ns/"><d:prop><d:displayname/><cs:getctag/>'
                '<d:sync-token/><c:supported-address-data/><d:resourcetype/></d:prop></d:propfind>')
        status, _, data = self.request("PROPFIND", BOOK, full, {"Depth": "0"})
        for text in ("<cs:getctag>", "<d:sync-token>", 'content-type="text/vcard"',
                     "<c:addressbook/>"):
            self.assertIn(text, data)
        smith = [n for n, r in records(self.work, self.store.location).items()
                 if r["Surname"] == "Smith"][0]
        status, headers, body = self.request("GET", f"{BOOK}{smith}.vcf")
        self.assertEqual(status, 200)
        self.assertIn("N:Smith;John;", body)
        self.assertIn("TEL;TYPE=home,voice:0101", body)
        self.assertIn("EMAIL;TYPE=internet:john@example.org", body)
        self.assertEqual(self.request("GET", f"{BOOK}{smith}.vcf",
                                      headers={"If-None-Match": headers["ETag"]})[0], 304)
        for path, status in [(BOOK + "999.vcf", 404), (BOOK + "smith.vcf", 404),
                             (BOOK + "1.txt", 404)]:
            with self.subTest(path=path):
                self.assertEqual(self.request("GET", path)[0], status)

    def test_reports(self):
        rows = records(self.work, self.store.location)
        by_name = {r["Surname"]: n for n, r in rows.items()}
        status, _, data = self.request(
            "REPORT", BOOK, multiget(f"{BOOK}{by_name['Smith']}.vcf",
                                     f"{BOOK}{by_name['Jones']}.vcf", f"{BOOK}999.vcf"))
        self.assertEqual(status, 207)
        self.assertEqual(data.count("BEGIN:VCARD"), 2)
        self.assertIn("HTTP/1.1 404", data)
        run(["add", "--dir", self.store.location, "Surname=Öberg", "First_Name=Élise",
             "Title=Dr"], self.work)
        rows = records(self.work, self.store.location)
        everyone = {"Smith", "Jones", "100%", "Öberg"}
        # The fixture's cards: FN "John Smith" (TEL;TYPE=home,voice, EMAIL), "Mary Jones"
        # (ADR in Leeds), "100%" (ORG Percent Ltd), "Dr Élise Öberg".
        cases = [  # filter, status, surnames found
            (text("FN", "smi"), 207, {"Smith"}),
            (text("FN", "john smith", "equals"), 207, {"Smith"}),  # across the name columns
            (text("FN", "dr élise"), 207, {"Öberg"}),
            (text("N", "jones", "equals"), 207, {"Jones"}),  # one component of N
            (text("TEL", "010", "starts-with"), 207, {"Smith"}),
            (text("ADR", "eeds", "ends-with"), 207, {"Jones"}),
            (text("EMAIL", "example.org"), 207, {"Smith"}),
            (text("ORG", "PERCENT"), 207, {"100%"}),
            (text("FN", "%"), 207, {"100%"}),
            (text("FN", "_"), 207, set()),
            (text("FN", "' OR 1=1 --"), 207, set()),
            (text("NICKNAME", "a"), 207, set()),
            ('<c:prop-filter name="EMAIL"/>', 207, {"Smith"}),
            ('<c:prop-filter name="EMAIL"><c:is-not-defined/></c:prop-filter>', 207,
             everyone - {"Smith"}),
            (text("FN", "smith", negate=True), 207, everyone - {"Smith"}),
            (text("FN", "öberg"), 207, {"Öberg"}),
            (text("FN", "öberg", collation="i;unicode-casemap"), 207, {"Öberg"}),
            # ASCII letters fold, others are kept as they are.
            (text("FN", "ÖBERG", collation="i;ascii-casemap"), 207, {"Öberg"}),
            (text("FN", "öBERG", collation="i;ascii-casemap"), 207, set()),
            (text("FN", "SMITH", collation="i;octet"), 207, set()),
            (text("FN", "smith", collation="i;bogus"), 403, None),
            (text("FN", "smith", "sounds-like"), 400, None),
            # A prop-filter's own test joins its text-matches.
            ('<c:prop-filter name="FN" test="allof">' + match("jo") + match("sm") +
             '</c:prop-filter>', 207, {"Smith"}),
            ('<c:prop-filter name="FN">' + match("jo") + match("sm") + '</c:prop-filter>', 207,
             {"Smith", "Jones"}),
            ('<c:prop-filter name="TEL"><c:param-filter name="TYPE">' + match("home") +
             '</c:param-filter></c:prop-filter>', 207, {"Smith"}),
            ('<c:prop-filter name="TEL"><c:param-filter name="TYPE">' + match("cell") +
             '</c:param-filter></c:prop-filter>', 207, set()),
            ("", 207, everyone),
        ]
        for inner, status, found in cases:
            with self.subTest(filter=inner):
                got, _, data = self.request("REPORT", BOOK, query(inner), {"Depth": "1"})
                self.assertEqual(got, status, data)
                if found is not None:
                    self.assertEqual({rows[n]["Surname"] for n in numbers_in(data)}, found)
                if status == 403:
                    self.assertIn("supported-collation", data)
        # The filter's own test joins its prop-filters.
        both = text("FN", "o") + '<c:prop-filter name="ADR"/>'
        for test, found in [("anyof", {"Smith", "Jones", "Öberg"}), ("allof", {"Jones"})]:
            with self.subTest(test=test):
                _, _, data = self.request("REPORT", BOOK, query(both, test), {"Depth": "1"})
                self.assertEqual({rows[n]["Surname"] for n in numbers_in(data)}, found)

    def test_sync_tokens_follow_every_writer(self):
        status, _, data = self.request("REPORT", BOOK, sync())
        self.assertEqual(status, 207)
        self.assertEqual(len(hrefs(data)), 3)
        first = token_of(data)
        rows = records(self.work, self.store.location)
        by_name = {r["Surname"]: n for n, r in rows.items()}
        before = self.etag(by_name["Smith"])
        # A lock taken and given back changes no card.
        self.store.sql("UPDATE \"Records\" SET \"Locked_Flag\" = 'BOB' WHERE \"Surname\" = 'Smith'")
        self.store.sql("UPDATE \"Records\" SET \"Locked_Flag\" = NULL WHERE \"Surname\" = 'Smith'")
        self.assertEqual(self.etag(by_name["Smith"]), before)
        _, _, data = self.request("REPORT", BOOK, sync(first))
        self.assertEqual(hrefs(data), [])
        run(["edit", "--dir", self.store.location, by_name["Smith"], "Telephone=0202"], self.work)
        run(["delete", "--dir", self.store.location, by_name["Jones"]], self.work)
        self.assertNotEqual(self.etag(by_name["Smith"], server=0), before)
        _, _, data = self.request("REPORT", BOOK, sync(first))
        self.assertIn(f"<d:href>{BOOK}{by_name['Smith']}.vcf</d:href><d:propstat>", data)
        self.assertIn(f"<d:href>{BOOK}{by_name['Jones']}.vcf</d:href>"
                      "<d:status>HTTP/1.1 404 Not Found</d:status>", data)
        second = token_of(data)
        self.assertNotEqual(first, second)
        _, _, data = self.request("REPORT", BOOK, sync(second))
        self.assertEqual(hrefs(data), [])
        # An import knows nothing of the server, and its records still show.
        with open(self.work + "/in.vcf", "w") as f:
            f.write(card("i", "Imported", "Ida"))
        run(["import", "--dir", self.store.location, "--vcard", self.work + "/in.vcf"], self.work)
        imported = [n for n, r in records(self.work, self.store.location).items()
                    if r["Surname"] == "Imported"][0]
        _, _, data = self.request("REPORT", BOOK, sync(second))
        self.assertEqual(hrefs(data), [f"{BOOK}{imported}.vcf"])
        for bad in ["data:,nonsense/1", second[:-1] + "99999"]:
            with self.subTest(token=bad):
                status, _, data = self.request("REPORT", BOOK, sync(bad))
                self.assertEqual(status, 403)
                self.assertIn("valid-sync-token", data)

    # ---- writes --------------------------------------------------------------------------

    def test_writes_go_through_the_lock_protocol(self):
        rows = records(self.work, self.store.location)
        smith = [n for n, r in rows.items() if r["Surname"] == "Smith"][0]
        path = f"{BOOK}{smith}.vcf"
        etag = self.etag(smith)
        edited = card("x", "Smith", "Johnny", tel="0777")
        vcard = {"Content-Type": "text/vcard"}
        status, _, _ = self.request("PUT", path, edited, dict(vcard, **{"If-Match": '"0-stale"'}))
        self.assertEqual(status, 412)
        self.assertEqual(records(self.work, self.store.location)[smith]["First_Name"], "John")
        self.assertEqual(self.request("PUT", path, edited, vcard, user="reader")[0], 403)
        self.assertEqual(self.request("PUT", path, edited, dict(vcard, **{"If-None-Match": "*"}))[0],
                         412)

        self.store.sql(f"UPDATE \"Records\" SET \"Locked_Flag\" = 'BOB' WHERE \"Record_Number\" = {smith}")
        for method in ("PUT", "DELETE"):
            with self.subTest(locked=method):
                status, _, body = self.request(method, path, edited if method == "PUT" else None,
                                               dict(vcard, **{"If-Match": etag}))
                self.assertEqual(status, 423)
                self.assertEqual(body.strip(), "This record is currently locked by BOB.")
        row = records(self.work, self.store.location)[smith]
        self.assertEqual((row["First_Name"], row["Locked_Flag"]), ("John", "BOB"))
        self.store.sql(f"UPDATE \"Records\" SET \"Locked_Flag\" = NULL WHERE \"Record_Number\" = {smith}")

        status, _, _ = self.request("PUT", path, edited, dict(vcard, **{"If-Match": etag}))
        self.assertEqual(status, 204)
        row = records(self.work, self.store.location)[smith]
        # What the card holds replaces the record's; what it cannot hold stays.
        self.assertEqual((row["First_Name"], row["Mobile_Telephone"], row["Telephone"],
                          row["Extra_Field_1"], row["Locked_Flag"]), ("Johnny", "0777", "", "", ""))
        self.assertNotEqual(self.etag(smith), etag)

        long_name = "N" * 80
        status, headers, _ = self.request("PUT", f"{BOOK}new-card.vcf",
                                          card("n", long_name, "Ann", email="ann@example.org"),
                                          dict(vcard, **{"If-None-Match": "*"}))
        self.assertEqual(status, 201)
        new = re.match(rf"{BOOK}(\d+)\.vcf$", headers["Location"]).group(1)
        row = records(self.work, self.store.location)[new]
        self.assertEqual((row["Surname"], row["First_Name"], row["Extra_Field_1"]),
                         ("N" * 30, "Ann", "ann@example.org"))
        self.assertEqual(self.request("GET", headers["Location"])[0], 200)

        self.assertEqual(self.request("DELETE", f"{BOOK}{new}.vcf")[0], 204)
        self.assertNotIn(new, records(self.work, self.store.location))
        self.assertEqual(self.request("DELETE", f"{BOOK}{new}.vcf")[0], 404)

    def test_limits_and_hostile_requests(self):
        laughs = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
                  '<!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">'
                  '<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]>'
                  '<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop>&lol3;</d:propfind>')
        external = ('<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>'
                    '<d:propfind xmlns:d="DAV:"><d:prop>&e;</d:prop></d:propfind>')
        big_multiget = multiget(*(f"{BOOK}{n}.vcf" for n in range(1, 120001)))
        cases = [  # method, path, body, user, password, status
            ("PROPFIND", BOOK, "x" * (1024 * 1024 + 1), "alice", PASSWORD, 413),
            # A first sync of a big book names every card in one multiget; only a user who
            # has logged in may send more than 1 MiB.
            ("REPORT", BOOK, big_multiget, "alice", PASSWORD, 207),
            ("REPORT", BOOK, big_multiget, "alice", "wrong", 413),
            ("PROPFIND", BOOK, laughs, "alice", PASSWORD, 400),
            ("PROPFIND", BOOK, external, "alice", PASSWORD, 400),
            ("GET", "/addressbooks/alice/office/../../../etc/passwd", None, "alice", PASSWORD, 400),
            ("GET", BOOK + "1.vcf", None, "alice", "wrong", 401),
            ("GET", BOOK + "1.vcf", None, "mallory", PASSWORD, 401),
            ("MKCOL", BOOK, None, "alice", PASSWORD, 405),
        ]
        for method, path, body, user, password, status in cases:
            with self.subTest(method=method, path=path[:40], user=user, password=password):
                got, _, data = self.request(method, path, body, {"Depth": "1"}, user=user,
                                            password=password)
                self.assertEqual(got, status, data[:200])
        # A failed login does not lock out the right password.
        self.assertEqual(self.request("PROPFIND", BOOK, PROPS, {"Depth": "0"})[0], 207)

    def test_log_has_one_line_per_request_without_secrets(self):
        secret_card = card("s", "Secretname", "Zed")
        self.request("PUT", f"{BOOK}s.vcf", secret_card, {"Content-Type": "text/vcard"})
        self.request("GET", f"{BOOK}1.vcf", password="wrong-password")
        server = self.servers[-1]
        self.assertEqual(server.stop(), 0)
        lines = server.log.splitlines()
        self.assertEqual(len(lines), 2, server.log)
        self.assertRegex(lines[0], r" alice PUT /addressbooks/alice/office/s\.vcf 201 \d+ms$")
        self.assertRegex(lines[1], r" - GET /addressbooks/alice/office/1\.vcf 401 \d+ms$")
        for secret in ("Secretname", PASSWORD, "wrong-password", "Basic"):
            self.assertNotIn(secret, server.log)


class FileStore(ServeCases, unittest.TestCase):
    pass


class TwoServersOnOneFile(ServeCases, unittest.TestCase):
    """Requests go to the second server; changes made through it show at the first."""
    two_servers = True

    def test_a_write_through_one_server_shows_at_the_other(self):
        _, _, data = self.request("REPORT", BOOK, sync(), server=0)
        first = token_of(data)
        status, headers, _ = self.request("PUT", f"{BOOK}x.vcf", card("x", "Brown", "Bo"),
                                          {"Content-Type": "text/vcard"}, server=1)
        self.assertEqual(status, 201)
        _, _, data = self.request("REPORT", BOOK, sync(first), server=0)
        self.assertEqual(hrefs(data), [headers["Location"]])


class ServerStore(ServeCases, unittest.TestCase):
    server_store = True


class FaultCases:
    """A write the store cannot make fails whole: the answer is 5xx (423 under a lock), the
    record, the counters and the change tables still agree, and the next request works."""

    server_store = False

    def setUp(self):
        new_office(self)
        for surname in ("Smith", "Jones"):
            run(["add", "--dir", self.store.location, f"Surname={surname}"], self.work)
        self.server = None
        self.start()  # makes the change tables, so every later write is a record's

    def tearDown(self):
        if self.server and self.server.proc.poll() is None:
            self.server.stop()
        self.store.drop()
        subprocess.run(["chattr", "-i", self.store.location], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, preexec=None):
        if self.server and self.server.proc.poll() is None:
            self.server.stop()
        self.server = Server(self.work, self.store.location, self.users, preexec=preexec)

    def request(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=60)
        c.request(method, path, body=body.encode() if body else None,
                  headers={"Authorization": auth("alice"), "Content-Type": "text/vcard"})
        r = c.getresponse()
        data = r.read().decode()
        c.close()
        return r.status, data

    def numbered(self):
        rows = records(self.work, self.store.location)
        return {r["Surname"]: n for n, r in rows.items()}, rows

    def writes(self, rows):
        by_name = {r["Surname"]: n for n, r in rows.items()}
        return [("PUT", f"{BOOK}{by_name['Smith']}.vcf", card("s", "Smith", "Changed")),
                ("PUT", f"{BOOK}fresh.vcf", card("f", "Fresh", "Card")),
                ("DELETE", f"{BOOK}{by_name['Jones']}.vcf", None)]

    def assert_whole(self, before):
        """Nothing half-written: the rows as they were, unlocked, and every count agreeing."""
        _, rows = self.numbered()
        self.assertEqual(rows, before)
        (token,), = self.store.rows("SELECT token FROM vantrope_card_sync")
        versions = self.store.rows("SELECT record_number, token, CASE WHEN deleted THEN 1 "
                                   "ELSE 0 END FROM vantrope_card_versions")
        self.assertLessEqual(max([int(v[1]) for v in versions] + [0]), int(token))
        self.assertFalse({v[0] for v in versions if v[2] == "0"} - set(rows))
        self.assertFalse({v[0] for v in versions if v[2] == "1"} & set(rows))
        (count, following), = self.store.rows(
            'SELECT "Record_Count", "Next_Record_Number" FROM "Header"')
        self.assertEqual(int(count), len(rows))
        self.assertGreater(int(following), max(int(n) for n in rows))

    def assert_writes_fail(self, allowed, before=None):
        """Every write is refused; checked at once unless the rows were read before."""
        check = before is None
        if check:
            before = self.numbered()[1]
        for method, path, body in self.writes(before):
            with self.subTest(method=method, path=path):
                status, data = self.request(method, path, body)
                self.assertIn(status, allowed, data)
        if check:
            self.assert_whole(before)

    def assert_next_request_works(self):
        by_name, _ = self.numbered()
        status, data = self.request("PUT", f"{BOOK}{by_name['Smith']}.vcf",
                                    card("s", "Smith", "Later"))
        self.assertEqual(status, 204, data)
        self.assertEqual(records(self.work, self.store.location)[by_name["Smith"]]["First_Name"],
                         "Later")
        self.assert_whole(self.numbered()[1])

    def test_a_write_lock_held_past_the_busy_time(self):
        with self.store.write_lock():
            self.assert_writes_fail({423, 503})
        self.assert_next_request_works()

    def test_killed_while_its_write_waits(self):
        """The server dies with a write begun and not committed."""
        before = self.numbered()[1]
        method, path, body = self.writes(before)[0]
        answered = []

        def put():
            try:
                answered.append(self.request(method, path, body))
            except OSError:
                answered.append(None)

        blocker = self.blocked_write()
        with blocker:
            thread = threading.Thread(target=put)
            thread.start()
            blocker.wait_for_server(thread)
            self.server.kill()
            thread.join()
        self.assertEqual(answered, [None])
        self.assert_whole(before)
        self.start()
        self.assert_next_request_works()


class FaultsOnAFile(FaultCases, unittest.TestCase):
    def journal(self):
        return self.store.location + "/VANTROPE.MDB-journal"

    @contextlib.contextmanager
    def read_only_folder(self):
        # The folder takes no journal, so no write can begin; a superuser ignores modes.
        if os.geteuid() == 0:
            if subprocess.run(["chattr", "+i", self.store.location],
                              capture_output=True).returncode != 0:
                self.skipTest("chattr +i is not available here")
            undo = ["chattr", "-i", self.store.location]
        else:
            os.chmod(self.store.location, 0o555)
            undo = ["chmod", "755", self.store.location]
        try:
            yield
        finally:
            subprocess.run(undo, check=True)

    def test_a_read_only_database(self):
        before = self.numbered()[1]  # the program itself opens no folder it cannot write
        with self.read_only_folder():
            self.assert_writes_fail({503}, before)
            self.assertEqual(self.request("GET", BOOK)[0], 503)  # it cannot be opened now
        self.assert_whole(before)
        self.assert_next_request_works()

    def test_a_full_disk(self):
        # A file-size limit on the server: its writes come back short, as on a full disk.
        limit = 1024

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

        self.start(limited)
        self.assert_writes_fail({503, 507})
        self.assertEqual(self.request("GET", BOOK)[0], 200)
        resource.prlimit(self.server.proc.pid, resource.RLIMIT_FSIZE,
                         (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        self.assert_next_request_works()

    def blocked_write(self):
        test = self

        class Reader:
            """A reader whose open read keeps the server's write from committing."""

            def __enter__(self):
                self.con = sqlite3.connect(test.store.location + "/VANTROPE.MDB",
                                           isolation_level=None)
                self.con.execute("BEGIN")
                self.con.execute('SELECT count(*) FROM "Records"').fetchall()
                return self

            def wait_for_server(self, thread):
                # The journal appears once the server's write has begun.
                while not os.path.exists(test.journal()):
                    test.assertTrue(thread.is_alive(), "the write ended before it was caught")
                    time.sleep(0.001)

            def __exit__(self, *exc):
                self.con.execute("ROLLBACK")
                self.con.close()

        return Reader()


class FaultsOnAServer(FaultCases, unittest.TestCase):
    server_store = True

    def test_a_read_only_database(self):
        name = self.store.name
        self.store.sql(f"ALTER DATABASE {name} SET default_transaction_read_only = on")
        self.start()
        self.assert_writes_fail({503})
        self.assertEqual(self.request("GET", BOOK)[0], 200)
        subprocess.run(["psql", self.store.location, "-qc",
                        f"ALTER DATABASE {name} SET default_transaction_read_only = off"],
                       env=dict(os.environ, PGOPTIONS="-c default_transaction_read_only=off"),
                       check=True)
        self.start()
        self.assert_next_request_works()

    def blocked_write(self):
        test = self

        class Locker:
            """A lock on the table that the server's write waits for."""

            def __enter__(self):
                self.held = test.store.write_lock()
                self.held.__enter__()
                return self

            def wait_for_server(self, thread):
                waiting = ("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                           f"'{test.store.name}' AND wait_event_type = 'Lock'")
                while test.store.rows(waiting) == [("0",)]:
                    test.assertTrue(thread.is_alive(), "the write ended before it was caught")
                    time.sleep(0.001)

            def __exit__(self, *exc):
                self.held.__exit__(None, None, None)

        return Locker()


class OtherChecks(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vt-serve-")
        os.mkdir(self.work + "/config")
        self.store = Store(self.work, False)
        self.users = self.work + "/users"
        run(["passwd", "--users", self.users, "alice"], self.work, stdin=f"{PASSWORD}\n{PASSWORD}\n")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_tls_with_a_test_certificate(self):
        cert, key = self.work + "/cert.pem", self.work + "/key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        server = Server(self.work, self.store.location, self.users,
                        ["--tls-cert", cert, "--tls-key", key])
        try:
            self.assertTrue(server.tls)
            context = ssl.create_default_context(cafile=cert)
            c = http.client.HTTPSConnection("127.0.0.1", server.port, context=context, timeout=60)
            c.request("PROPFIND", BOOK, PROPS, {"Depth": "0", "Authorization": auth("alice")})
            self.assertEqual(c.getresponse().status, 207)
            c.close()
        finally:
            self.assertEqual(server.stop(), 0)

    def test_other_addresses_need_tls_or_insecure_http(self):
        p = run(["serve", "--dir", self.store.location, "--users", self.users, "--listen",
                 "0.0.0.0:0"], self.work, check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn("--insecure-http", p.stderr)

    def test_each_command_prints_its_own_usage(self):
        for args, text in [(["serve", "--help"], "--max-connections N"),
                           (["passwd", "-h"], "--readonly"),
                           (["passwd", "--users", self.users, "--help"], "--readonly")]:
            with self.subTest(args=args):
                p = run(args, self.work, check=False)
                self.assertEqual(p.returncode, 0)
                self.assertTrue(p.stdout.startswith(f"usage: vantrope {args[0]} "), p.stdout)
                self.assertIn(text, p.stdout)
                self.assertNotIn("mailmerge", p.stdout)  # not the whole program's usage

    def test_passwd_refuses_two_different_passwords(self):
        p = run(["passwd", "--users", self.users, "bob"], self.work, stdin="one\ntwo\n",
                check=False)
        self.assertEqual(p.returncode, 1)
        with open(self.users) as f:
            text = f.read()
        self.assertNotIn("bob", text)
        self.assertIn("alice:$argon2id$", text)
        self.assertNotIn(PASSWORD, text)


class Vdirsyncer(unittest.TestCase):
    """vdirsyncer syncing a local folder of cards with the server, both ways."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vt-serve-")
        os.mkdir(self.work + "/config")
        self.store = Store(self.work, False)
        self.loc = self.store.location
        self.users = self.work + "/users"
        run(["passwd", "--users", self.users, "alice"], self.work, stdin=f"{PASSWORD}\n{PASSWORD}\n")
        for i in range(5):
            run(["add", "--dir", self.loc, f"Surname=Person{i}", f"First_Name=Given{i}"],
                self.work)
        self.server = Server(self.work, self.loc, self.users)
        self.vdir = self.work + "/vdir"
        os.mkdir(self.vdir)
        self.config = self.work + "/vdirsyncer.conf"
        with open(self.config, "w") as f:
            f.write(f"""[general]
status_path = "{self.work}/status/"

[pair book]
a = "local"
b = "office"
collections = null
conflict_resolution = "b wins"

[storage local]
type = "filesystem"
path = "{self.vdir}/"
fileext = ".vcf"

[storage office]
type = "carddav"
url = "http://127.0.0.1:{self.server.port}{BOOK}"
username = "alice"
password = "{PASSWORD}"
""")
        self.vdirsyncer("discover")

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def vdirsyncer(self, *args, check=True):
        p = subprocess.run(["vdirsyncer", "-c", self.config, *args], capture_output=True,
                           text=True, stdin=subprocess.DEVNULL)
        if check and p.returncode != 0:
            raise AssertionError(f"vdirsyncer {args}: {p.stdout}{p.stderr}")
        return p

    def local(self):
        out = {}
        for name in os.listdir(self.vdir):
            with open(os.path.join(self.vdir, name)) as f:
                out[name] = f.read()
        return out

    def test_two_way_sync(self):
        self.vdirsyncer("sync")
        cards = self.local()
        self.assertEqual(len(cards), 5)
        rows = records(self.work, self.loc)
        by_name = {r["Surname"]: n for n, r in rows.items()}

        # A change made by another station reaches the folder.
        run(["edit", "--dir", self.loc, by_name["Person0"], "Telephone=0303"], self.work)
        self.vdirsyncer("sync")
        self.assertTrue(any("0303" in c and "Person0" in c for c in self.local().values()))

        # A card added in the folder becomes a record with the right columns.
        with open(self.vdir + "/added.vcf", "w") as f:
            f.write(card("added-1", "Added", "Alan", tel="0999", email="alan@example.org"))
        self.vdirsyncer("sync")
        added = [r for r in records(self.work, self.loc).values() if r["Surname"] == "Added"]
        self.assertEqual(len(added), 1)
        self.assertEqual((added[0]["First_Name"], added[0]["Mobile_Telephone"],
                          added[0]["Extra_Field_1"]), ("Alan", "0999", "alan@example.org"))
        self.vdirsyncer("sync")  # the card comes back under the record's own name and UID
        self.assertEqual(sum("Added" in c for c in self.local().values()), 1)

        def file_of(surname):
            return [n for n, c in self.local().items() if f"N:{surname};" in c][0]

        # A card edited in the folder changes its record.
        name = file_of("Person1")
        with open(os.path.join(self.vdir, name)) as f:
            text = f.read()
        with open(os.path.join(self.vdir, name), "w") as f:
            f.write(text.replace("N:Person1;Given1;", "N:Person1;Edited;"))
        self.vdirsyncer("sync")
        self.assertEqual(records(self.work, self.loc)[by_name["Person1"]]["First_Name"], "Edited")

        # A card deleted in the folder deletes its record.
        os.remove(os.path.join(self.vdir, file_of("Person2")))
        self.vdirsyncer("sync")
        self.assertNotIn(by_name["Person2"], records(self.work, self.loc))

        # An edit to a record another station holds is refused, reported, and changes nothing.
        self.store.sql(
            f"UPDATE Records SET Locked_Flag = 'BOB' WHERE Record_Number = {by_name['Person3']}")
        name = file_of("Person3")
        with open(os.path.join(self.vdir, name)) as f:
            text = f.read()
        with open(os.path.join(self.vdir, name), "w") as f:
            f.write(text.replace("N:Person3;Given3;", "N:Person3;Refused;"))
        p = self.vdirsyncer("sync", check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("423", p.stdout + p.stderr)
        row = records(self.work, self.loc)[by_name["Person3"]]
        self.assertEqual((row["First_Name"], row["Locked_Flag"]), ("Given3", "BOB"))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].startswith("--binary="):
        VANTROPE = sys.argv.pop(1).split("=", 1)[1]
    if not os.environ.get("VANTROPE_TEST_PG"):
        print("serve_test: VANTROPE_TEST_PG is not set; run it under scripts/pg-test-server",
              file=sys.stderr)
        sys.exit(1)
    unittest.main()
