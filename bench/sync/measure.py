#!/usr/bin/env python3
"""Times velmora and mbsync syncs of the same Dovecot account; see bench/sync/run."""
import os
import shutil
import statistics
import subprocess
import sys
import time


def measure(command, env):
    """Wall seconds, CPU seconds and peak resident kilobytes of one command."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), process.stderr.read().decode()))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def syscall_counts(command, env, work):
    """fsyncs and sends to the server of one command, from strace (not timed)."""
    trace = os.path.join(work, "strace.txt")
    subprocess.run(["strace", "-f", "-yy", "-qq", "-o", trace, "-e",
                    "trace=fsync,fdatasync,syncfs,write,sendto,sendmsg"] + command,
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    syncs = sends = 0
    with open(trace, errors="replace") as lines:
        for line in lines:
            call = line.split(None, 1)[1] if " " in line else line
            if call.startswith(("fsync(", "fdatasync(", "syncfs(")):
                syncs += 1
            elif call.startswith(("write(", "sendto(", "sendmsg(")) and "<TCP" in call:
                sends += 1
    os.remove(trace)
    return syncs, sends


def archive_bytes(data):
    """Bytes of the archive's files on disk, each file once (hard links counted once)."""
    seen, total = set(), 0
    for folder, _, names in os.walk(data):
        for name in names:
            info = os.lstat(os.path.join(folder, name))
            if (info.st_dev, info.st_ino) not in seen:
                seen.add((info.st_dev, info.st_ino))
                total += info.st_size
    return total


def server_port(server):
    """Dovecot's port, or the delaying proxy's in front of it when one runs (BENCH_PORT)."""
    return os.environ.get("BENCH_PORT") or open(os.path.join(server, "port")).read().strip()


def mbsync_config(work, server):
    path = os.path.join(work, "mbsyncrc")
    with open(path, "w") as out:
        out.write(f"""IMAPAccount bench
Host localhost
Port {server_port(server)}
User {open(os.path.join(server, "user")).read().strip()}
PassCmd "cat {os.path.join(server, "password")}"
SSLType IMAPS
CertificateFile {os.path.join(server, "ca.pem")}

IMAPStore remote
Account bench

MaildirStore local
Path {work}/maildir/
Inbox {work}/maildir/INBOX
SubFolders Verbatim

Channel bench
Far :remote:
Near :local:
Patterns *
Create Near
Sync Pull
SyncState *
""")
    return path


def main():
    velmora, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # An optional second velmora (an earlier build, say) is measured in the same runs.
    baseline = sys.argv[4] if len(sys.argv) > 4 else None
    server = os.path.join(work, "dovecot")
    env = dict(os.environ, SSL_CERT_FILE=os.path.join(server, "ca.pem"),
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    subprocess.run([velmora, "account", "set", "--name", "Bench", "--address",
                    open(os.path.join(server, "user")).read().strip(), "--server", "127.0.0.1",
                    "--port", server_port(server)], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(server, "password")) as password:
        subprocess.run([velmora, "password", "set"], env=env, stdin=password, check=True, stdout=subprocess.DEVNULL)
    config = mbsync_config(work, server)

    keys = ["velmora first", "velmora second", "velmora verify", "mbsync first", "mbsync second"]
    if baseline:
        keys += ["baseline first", "baseline second"]
    results = {key: [] for key in keys}
    for run in range(runs + 1):  # run 0 warms Dovecot's caches and is not counted
        data = os.path.join(work, "data-%d" % run)
        run_env = dict(env, XDG_DATA_HOME=data)
        shutil.rmtree(os.path.join(work, "maildir"), ignore_errors=True)
        os.makedirs(os.path.join(work, "maildir"))
        figures = {"velmora first": measure([velmora, "sync"], run_env)}
        disk = {"velmora": archive_bytes(data)}
        figures.update({
            "velmora second": measure([velmora, "sync"], run_env),
            # Reads every folder's UIDs and sizes: to be set against the no-op sync.
            "velmora verify": measure([velmora, "verify"], run_env),
            "mbsync first": measure(["mbsync", "-q", "-c", config, "-a"], env),
            "mbsync second": measure(["mbsync", "-q", "-c", config, "-a"], env),
        })
        if baseline:
            shutil.rmtree(data)
            figures["baseline first"] = measure([baseline, "sync"], run_env)
            disk["baseline"] = archive_bytes(data)
            figures["baseline second"] = measure([baseline, "sync"], run_env)
        shutil.rmtree(data)
        if run == 0:
            continue
        print("run %d  archive on disk: %s" % (run, ", ".join(
            "%s %.1f MB" % (key, value / 1e6) for key, value in disk.items())))
        for key, value in figures.items():
            results[key].append(value)
            print("run %d  %-15s wall %7.2f s  cpu %7.2f s  peak %7.1f MB" % (run, key, value[0], value[1],
                                                                            value[2] / 1024))
    print("\nmedians over %d runs" % runs)
    medians = {}
    for key, values in results.items():
        medians[key] = tuple(statistics.median(v[i] for v in values) for i in range(3))
        wall, cpu, peak = medians[key]
        print("%-15s wall %7.2f s  cpu %7.2f s  peak %7.1f MB" % (key, wall, cpu, peak / 1024))
    for phase in ("first", "second"):
        v, m = medians["velmora " + phase], medians["mbsync " + phase]
        print("%s sync, velmora / mbsync: wall %.2f, cpu %.2f, peak memory %.2f" % (
            phase, v[0] / m[0], v[1] / m[1], v[2] / m[2]))
        if baseline:
            b = medians["baseline " + phase]
            print("%s sync, baseline / mbsync: wall %.2f, cpu %.2f, peak memory %.2f" % (
                phase, b[0] / m[0], b[1] / m[1], b[2] / m[2]))

    v, s = medians["velmora verify"], medians["velmora second"]
    print("verify / no-op sync (velmora second): wall %.2f, cpu %.2f" % (v[0] / s[0], v[1] / s[1]))

    # Counts that do not depend on the machine's noise: one more pair of runs under strace.
    print("\nsyscall counts (strace -f; sends = writes to the server's socket, about one per round trip)")
    data = os.path.join(work, "data-strace")
    run_env = dict(env, XDG_DATA_HOME=data)
    shutil.rmtree(os.path.join(work, "maildir"), ignore_errors=True)
    os.makedirs(os.path.join(work, "maildir"))
    traced = [("velmora first", [velmora, "sync"], run_env), ("velmora second", [velmora, "sync"], run_env),
              ("mbsync first", ["mbsync", "-q", "-c", config, "-a"], env),
              ("mbsync second", ["mbsync", "-q", "-c", config, "-a"], env)]
    if baseline:
        traced += [("baseline first", None, None), ("baseline second", [baseline, "sync"], run_env)]
    for label, command, command_env in traced:
        if command is None:  # a fresh archive for the baseline
            shutil.rmtree(data)
            command, command_env = [baseline, "sync"], run_env
        syncs, sends = syscall_counts(command, command_env, work)
        print("%-15s fsyncs %7d  sends %6d" % (label, syncs, sends))
    shutil.rmtree(data)


if __name__ == "__main__":
    main()
