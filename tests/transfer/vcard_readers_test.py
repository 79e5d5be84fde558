"""Our vCard files against two readers we did not write.

    vcard_readers_test.py VANTROPE FIXTURE_DIR

1. abook (Debian's address book) converts our 4.0 and 3.0 exports with every name and
   address in place.
2. Python's vobject parses every card of both exports.
3. A file that vobject writes imports with every field in place.
"""

import os
import subprocess
import sys
import tempfile

import vobject

VANTROPE, FIXTURES = sys.argv[1], sys.argv[2]
failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def run(work, *args, code=0):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), VANTROPE_USER="READERS")
    r = subprocess.run([VANTROPE, *args], capture_output=True, text=True, env=env)
    if r.returncode != code:
        sys.exit("%s -> %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def database(work, name):
    folder = os.path.join(work, name)
    os.mkdir(folder)
    run(work, "create", "--dir", folder, "--extra", "Email:60", "--extra", "Web:60")
    return folder


def records(work, folder):
    lines = run(work, "records", "--dir", folder).stdout.split("\n")
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[1:] if line]


with tempfile.TemporaryDirectory() as work:
    source = database(work, "source")
    r = run(work, "import", "--dir", source, "--vcard", os.path.join(FIXTURES, "contacts.vcf"))
    check("import message", r.stdout, "4 Records Imported\n")
    check("skip message", r.stderr, "1 Unreadable Cards Skipped\n")
    stored = records(work, source)

    for flag, version in (("--vcard", "4.0"), ("--vcard=3", "3.0")):
        out = os.path.join(work, "out%s.vcf" % version)
        r = run(work, "export", "--dir", source, flag, "--out", out)
        check("export message", r.stdout, "4 Records Written To %s\n" % os.path.basename(out).upper())

        # vobject: every card, with its name and address.
        with open(out, encoding="utf-8", newline="") as f:
            text = f.read()
        cards = list(vobject.readComponents(text))
        check("vobject cards of %s" % version, len(cards), 4)
        for c in cards:
            check("version", c.version.value, version)
        by_family = {c.n.value.family: c for c in cards}
        smith = by_family["Smith"]
        check("vobject N", (smith.n.value.prefix, smith.n.value.given, smith.n.value.additional),
              ("Mr", "John", "P"))
        check("vobject ADR", (smith.adr.value.street, smith.adr.value.city, smith.adr.value.region,
                              smith.adr.value.code, smith.adr.value.country),
              ("12 High Street\nFlat 3", "Leeds", "West Yorkshire", "LS1 1AA", "United Kingdom"))
        check("vobject NOTE", smith.note.value,
              "Met at the trade fair, stand 12.\nPrefers calls after 10am; never on Fridays. "
              "Ask for the catalogue of 2024 first.")
        check("vobject EMAIL", smith.email.value, "john.smith@example.co.uk")
        check("vobject TEL", sorted(t.value for t in smith.contents["tel"]),
              ["0113 496 0000", "0113 496 0998", "0113 496 0999", "07700 900123"])
        check("vobject UTF-8", by_family["Müller"].org.value, ["Café Zürich AG"])
        check("vobject company card", by_family[""].fn.value, "Northern Gas Supplies")

        # abook: names and addresses in its own format.
        r = subprocess.run(["abook", "--convert", "--informat", "vcard", "--infile", out,
                            "--outformat", "abook"], capture_output=True, text=True)
        check("abook exit of %s" % version, r.returncode, 0)
        entries = [dict(line.split("=", 1) for line in block.split("\n") if "=" in line)
                   for block in r.stdout.split("\n\n") if block.strip().startswith("[") and "name=" in block]
        check("abook entries of %s" % version, len(entries), 4)
        by_name = {e.get("name"): e for e in entries}
        smith = by_name.get("Mr John JP Smith", {})
        check("abook Smith", (smith.get("city"), smith.get("state"), smith.get("zip"),
                              smith.get("country"), smith.get("address", "").split("\\n")[0]),
              ("Leeds", "West Yorkshire", "LS1 1AA", "United Kingdom", "12 High Street"))
        check("abook Smith e-mail", smith.get("email"), "john.smith@example.co.uk")
        muller = by_name.get("Jürgen J Müller", {})
        check("abook Müller", (muller.get("city"), muller.get("zip"), muller.get("country")),
              ("Zürich", "8001", "Schweiz"))
        check("abook company", by_name.get("Northern Gas Supplies", {}).get("city"), "Manchester")

    # The command line's own checks: no mapping with cards, whole cards only, and the
    # overwrite question answered No without --overwrite.
    fixture = os.path.join(FIXTURES, "contacts.vcf")
    run(work, "import", "--dir", source, "--vcard", fixture, "--map", "Surname", code=2)
    run(work, "export", "--dir", source, "--vcard=5", "--out", out, code=2)
    run(work, "export", "--dir", source, "--vcard", "--field", "Surname", "--out", out, code=2)
    r = run(work, "export", "--dir", source, "--vcard", "--out", out, code=1)
    check("export refused", r.stdout, "")
    run(work, "export", "--dir", source, "--vcard", "--out", out, "--overwrite")
    r = run(work, "import", "--dir", source, "--vcard", os.path.join(work, "none.vcf"), code=1)
    check("missing file", r.stderr.split("\n")[0], "Unable To Open " + os.path.join(work, "none.vcf"))

    # A file that vobject writes.
    card = vobject.vCard()
    card.add("n").value = vobject.vcard.Name(family="Dupont-Ñúñez", given="Émile",
                                             additional="R", prefix="Dr", suffix="")
    card.add("fn").value = "Dr Émile R Dupont-Ñúñez"
    card.add("org").value = ["Ateliers Dupont, Fils & Cie", "Ventes"]
    card.add("adr").value = vobject.vcard.Address(street="4, rue des Lilas\nBâtiment B",
                                                  city="Lyon", region="Rhône", code="69003",
                                                  country="France")
    for kind, number in (("HOME", "+33 4 00 00 00 01"), ("FAX", "+33 4 00 00 00 02"),
                         ("CELL", "+33 6 00 00 00 03"), ("WORK", "+33 4 00 00 00 04")):
        tel = card.add("tel")
        tel.value = number
        tel.type_param = kind
    card.add("email").value = "emile@example.fr"
    card.add("url").value = "https://example.fr/emile"
    card.add("note").value = "Notes; with commas, semicolons\nand a second line — in UTF-8."
    written = os.path.join(work, "vobject.vcf")
    with open(written, "w", encoding="utf-8", newline="") as f:
        f.write(card.serialize())
    target = database(work, "target")
    r = run(work, "import", "--dir", target, "--vcard", written)
    check("vobject import message", r.stdout, "1 Records Imported\n")
    got = records(work, target)
    check("vobject import count", len(got), 1)
    want = {"Title": "Dr", "First_Name": "Émile", "Surname": "Dupont-Ñúñez", "Initials": "ÉR",
            "Address_Line_1": "4, rue des Lilas", "Address_Line_2": "Bâtiment B",
            "Address_Line_3": "", "Suburb": "Lyon", "State": "Rhône", "Postcode": "69003",
            "Country": "France", "Telephone": "+33 4 00 00 00 01", "Fax": "+33 4 00 00 00 02",
            "Mobile_Telephone": "+33 6 00 00 00 03", "Company_Name": "Ateliers Dupont, Fils & Cie",
            "Company_Telephone": "+33 4 00 00 00 04",
            "Comments": "Notes; with commas, semicolons\\nand a second line — in UTF-8.",
            "Extra_Field_1": "emile@example.fr", "Extra_Field_2": "https://example.fr/emile"}
    for column, value in want.items():
        check("vobject card " + column, got[0].get(column) if got else None, value)

if failures:
    sys.exit("\n".join(failures))
print("ok")
