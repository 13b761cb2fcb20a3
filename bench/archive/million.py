#!/usr/bin/env python3
"""A large archive for the velmora command, and what its read commands cost.

    bench/archive/million [ROWS] [RUNS]     defaults: 1,000,000 rows, 3 runs

Generates an archive with the real schema (the velmora binary creates it, then
rows are added the way the writer adds them: a messages row and its full-text
row on the same rowid) with realistic subjects, senders, folders, dates and
duplicates across folders; .eml files exist for one row in 500 only. Then times
each read command as a whole process (median wall time and peak RSS of RUNS
runs) and the bare sqlite3 query that a full-text search needs, with the ratio,
and, when the UI benchmark was built, how the desktop application opens it.
BENCH_KEEP=1 keeps the archive.
"""
import hashlib
import json
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata
import uuid

velmora = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
work = tempfile.mkdtemp(prefix="velmora-million-")
env = dict(os.environ, XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data", HOME=f"{work}/home")
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)

random.seed(7)
words = ("invoice meeting report holiday family photos receipt order shipping newsletter project budget "
         "update contract renewal flight hotel booking payment reminder school garden concert ticket "
         "insurance account statement dinner weekend review draft proposal agenda minutes café Zürich "
         "Ärger résumé naïve").split()
rare = "quetzalcoatl"
folders = ["INBOX", "Sent", "Archive", "Archive/2019", "Archive/2020", "Work", "Family", "Newsletters",
           "[Gmail]/All Mail", "Re&AOc-us"]
domains = [f"{random.choice(words)}{i}.example" for i in range(2000)]
names = "Ann Bob Carl Dana Eve Finn Gwen Hugo Iris Jon Kim Lea Max Nina Omar Pia".split()


def message_id(key):
    """ArchiveDatabase::messageID: a version 8 UUID from the key's SHA-256."""
    b = bytearray(hashlib.sha256(key.encode()).digest()[:16])
    b[6] = (b[6] & 0x0F) | 0x80
    b[8] = (b[8] & 0x3F) | 0x80
    return bytes(b)


def search_text(subject, sender, preview, folder):
    """messageSearchText: Unicode full case folding (as ICU's default), composed."""
    return unicodedata.normalize("NFC", f"{subject} {sender} {preview} {folder}".casefold())


def velmora_run(*args):
    return subprocess.run([velmora, *args], env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)


velmora_run("account", "set", "--name", "Bench", "--address", "bench@example.org", "--server", "127.0.0.1")
sample = f"{work}/seed.eml"
with open(sample, "w") as f:
    f.write("From: Seed <seed@example.org>\r\nSubject: seed\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nseed\r\n")
velmora_run("import-eml", sample)
root = json.loads(velmora_run("--json", "account", "show").stdout)["archiveRoot"]

print(f"Generating {rows:,} rows in {root}…", flush=True)
started = time.time()
db = sqlite3.connect(f"{root}/archive.sqlite")
db.execute("PRAGMA journal_mode = WAL")
db.execute("PRAGMA synchronous = OFF")
next_rowid = db.execute("SELECT coalesce(max(rowid), 0) FROM messages").fetchone()[0] + 1
batch, search = [], []
keys = []
for i in range(rows):
    folder = folders[i % len(folders)]
    uid = i // len(folders) + 1
    key = f"{folder}\x1f{uid}"
    if keys and random.random() < 0.1:
        dedup = random.choice(keys)  # another folder copy of an earlier email
    else:
        dedup = "sha256:" + uuid.UUID(int=random.getrandbits(128)).hex * 2
        if len(keys) < 100_000:
            keys.append(dedup)
    subject = " ".join(random.choices(words, k=random.randint(2, 7))) + (f" {rare}" if i % 100_000 == 0 else "")
    sender = f"{random.choice(names)} <{random.choice(names).lower()}@{random.choice(domains)}>"
    date = random.uniform(1104537600, 1798761600)  # 2005..2026, seconds since 1970
    preview = " ".join(random.choices(words, k=12))
    path = f"messages/{folder}/{uid}.eml"
    size = None
    if i % 500 == 0:
        os.makedirs(f"{root}/messages/{folder}", exist_ok=True)
        with open(f"{root}/{path}", "w") as f:
            f.write(f"From: {sender}\r\nSubject: {subject}\r\n\r\n{preview}\r\n" + "x" * random.randint(100, 20000))
        size = os.path.getsize(f"{root}/{path}")
    batch.append((key, uid, folder, subject, sender, date, int(random.random() < 0.1), preview, path, dedup, size,
                  message_id(key)))
    search.append((next_rowid + i, key, search_text(subject, sender, preview, folder)))
    if len(batch) == 50_000 or i == rows - 1:
        db.executemany("INSERT INTO messages(rowid, message_key, uid, folder, subject, sender, date, has_attachment, "
                       "preview, eml_path, deleted_at, deduplication_key, size, message_id) VALUES("
                       + str(next_rowid + i - len(batch) + 1)
                       + " + ?13, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, ?11, ?12)",
                       [row + (n,) for n, row in enumerate(batch)])
        db.executemany("INSERT INTO message_search(rowid, message_key, text) VALUES(?, ?, ?)", search)
        # As the writer does: the kept figures no longer describe the rows.
        db.execute("UPDATE archive_figures SET generation = generation + 1 WHERE id = 1")
        db.commit()
        batch, search = [], []
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
print(f"Generated in {time.time() - started:.0f} s", flush=True)


def measure(label, command):
    walls, peaks = [], []
    for _ in range(runs):
        result = subprocess.run(["/usr/bin/time", "-f", "%e %M", *command], env=env, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        wall, peak = result.stderr.strip().splitlines()[-1].split()
        walls.append(float(wall))
        peaks.append(int(peak) / 1024)
    print(f"{label:42} {statistics.median(walls):7.2f} s {statistics.median(peaks):8.0f} MB", flush=True)
    return statistics.median(walls)


message_id = json.loads(velmora_run("--json", "list", "--limit", "1").stdout)[0]["id"]
print(f"{'command (median of ' + str(runs) + ')':42} {'wall':>9} {'peak RSS':>11}")
for label, args in [("status", ["status"]), ("list --limit 20", ["list", "--limit", "20"]),
                    ("list --folder Sent --limit 20", ["list", "--folder", "Sent", "--limit", "20"]),
                    ("list --search invoice --limit 20", ["list", "--search", "invoice", "--limit", "20"]),
                    (f"list --search {rare} --limit 20", ["list", "--search", rare, "--limit", "20"]),
                    ("list --search 'from:ann zürich' --limit 20", ["list", "--search", "from:ann zürich", "--limit", "20"]),
                    ("list --search 'subject:ärger after:2020' --limit 20",
                     ["list", "--search", "subject:ärger after:2020", "--limit", "20"]),
                    ("list --search ab --limit 20 (short)", ["list", "--search", "ab", "--limit", "20"]),
                    ("show ID", ["show", message_id]), ("analysis", ["analysis"]),
                    ("analysis --year 2020", ["analysis", "--year", "2020"]), ("account list", ["account", "list"])]:
    measure(label, [velmora, *args])
bare = ("SELECT m.message_key, m.subject FROM message_search s JOIN messages m ON m.rowid = s.rowid WHERE "
        "s.text GLOB '*invoice*' AND m.deleted_at IS NULL ORDER BY m.date DESC LIMIT 20")
sqlite_wall = measure("sqlite3: the same search through FTS5", ["sqlite3", f"{root}/archive.sqlite", bare])
search_wall = measure("velmora list --search invoice (again)", [velmora, "list", "--search", "invoice", "--limit", "20"])
print(f"search / bare sqlite3: {search_wall / max(sqlite_wall, 0.001):.2f}x")
# The desktop application over the same archive (the UI benchmark beside the binary, offscreen).
ui_bench = os.path.join(os.path.dirname(velmora), "../../bench/ui/velmora_ui_bench")
if os.path.exists(ui_bench):
    print("desktop application, opening the archive:", flush=True)
    opened = subprocess.run([ui_bench, "archive"], env=dict(env, QT_QPA_PLATFORM="offscreen"), capture_output=True,
                            text=True, stdin=subprocess.DEVNULL)
    print(opened.stdout, end="", flush=True)
if os.environ.get("BENCH_KEEP"):
    print(f"Kept in {work}")
else:
    subprocess.run(["rm", "-rf", work])
