#!/usr/bin/env python3
"""`qtrell serve` as a user runs it: the line it prints, the port it picks,
the address it binds, how it stops on an interrupt, and its one-line errors."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.request

WAIT_SECONDS = 60


def start(qtrell, *arguments, environment=None):
    process = subprocess.Popen([qtrell, "serve", *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=environment)
    return process, process.stdout.readline()


def interrupt(process, sent=signal.SIGINT):
    process.send_signal(sent)
    status = process.wait(timeout=WAIT_SECONDS)
    errors = process.stderr.read()
    assert status == 0 and errors == "", (sent, status, errors)


def check_interrupts_stop_cleanly(qtrell, binary):
    """Each interrupt stops the server as Ctrl-C does: status 0, and its
    folder for the pictures gone, after it drew one. A larger binary too
    (when the machine has bash), whose loading starts threads of its own
    and whose analysis goes on in the background when the interrupt comes."""
    runs = [(binary, sent, "graph/004016d5.svg") for sent in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]
    if os.path.exists("/usr/bin/bash"):
        runs.append(("/usr/bin/bash", signal.SIGTERM, "api/progress"))
    for served, sent, path in runs:
        temporary = tempfile.mkdtemp(prefix="qtrell-serve-test-")
        try:
            process, line = start(qtrell, served, environment=dict(os.environ, TMPDIR=temporary))
            match = re.fullmatch(r"qtrell: serving .+ at (http://127\.0\.0\.1:\d+/)\n", line)
            assert match, line
            with urllib.request.urlopen(match.group(1) + path, timeout=WAIT_SECONDS) as response:
                assert response.status == 200
            assert len(os.listdir(temporary)) == 1, os.listdir(temporary)  # the server's own folder
            interrupt(process, sent)
            assert os.listdir(temporary) == [], (served, sent, os.listdir(temporary))
        finally:
            shutil.rmtree(temporary, ignore_errors=True)


def check_early_interrupts_leave_nothing(qtrell):
    """An interrupt at once, while bash is loading or as the server starts:
    the process ends by it (nothing to clean up yet) or stops cleanly, and
    no folder stays behind either way."""
    if not os.path.exists("/usr/bin/bash"):
        return
    for sent in (signal.SIGINT, signal.SIGTERM):
        temporary = tempfile.mkdtemp(prefix="qtrell-serve-test-")
        try:
            process = subprocess.Popen([qtrell, "serve", "/usr/bin/bash"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True, env=dict(os.environ, TMPDIR=temporary))
            process.send_signal(sent)
            status = process.wait(timeout=WAIT_SECONDS)
            errors = process.stderr.read()
            assert status in (0, -sent) and errors == "", (sent, status, errors)
            assert os.listdir(temporary) == [], (sent, os.listdir(temporary))
        finally:
            shutil.rmtree(temporary, ignore_errors=True)


def finished(qtrell, *arguments):
    result = subprocess.run([qtrell, "serve", *arguments], capture_output=True, text=True, timeout=WAIT_SECONDS)
    return result.returncode, result.stdout, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--declined", required=True, help="a database the plug-in declines")
    qtrell, binary, declined = vars(parser.parse_args()).values()

    process, line = start(qtrell, binary)
    try:
        match = re.fullmatch(r"qtrell: serving (.+) at http://127\.0\.0\.1:(\d+)/\n", line)
        assert match and match.group(1) == binary and 0 < int(match.group(2)) < 65536, line
        port = match.group(2)
        with urllib.request.urlopen("http://127.0.0.1:%s/" % port, timeout=WAIT_SECONDS) as response:
            assert response.status == 200 and b"/page/app.js" in response.read()

        # The port in use: one line, status 2, nothing on standard output.
        status, out, err = finished(qtrell, binary, "--port", port)
        assert (status, out, err) == (2, "", "qtrell: cannot listen on 127.0.0.1 port %s\n" % port), (status, out, err)
    finally:
        if process.poll() is None:
            interrupt(process)

    check_interrupts_stop_cleanly(qtrell, binary)
    check_early_interrupts_leave_nothing(qtrell)

    # Another address of the loopback network, when asked.
    process, line = start(qtrell, binary, "--bind", "127.0.0.2")
    try:
        match = re.fullmatch(r"qtrell: serving .+ at http://127\.0\.0\.2:(\d+)/\n", line)
        assert match, line
        with urllib.request.urlopen("http://127.0.0.2:%s/api/progress" % match.group(1), timeout=WAIT_SECONDS) as response:
            assert response.status == 200
    finally:
        interrupt(process)

    for arguments, message in [
        ((binary, "--bind", "no.such.address.invalid"), "qtrell: cannot listen on no.such.address.invalid port 0\n"),
        (("/nonexistent/file.exe",), None),
        ((binary, "--port", "70000"), None),
        ((binary, "--index", "/nonexistent/index.qidx"), "qtrell: /nonexistent/index.qidx: cannot be opened: no such index\n"),
        ((binary, "--index", binary), "qtrell: %s: not a qtrell index (file is not a database)\n" % binary),
    ]:
        status, out, err = finished(qtrell, *arguments)
        assert status == 2 and out == "" and err.count("\n") == 1 and err.startswith("qtrell: "), (arguments, status, out, err)
        assert message is None or err == message, err

    # A database the plug-in declines: its message, status 1, nothing served.
    status, out, err = finished(qtrell, declined)
    assert (status, out) == (1, "") and err.startswith("[!] ") and err.count("\n") == 1, (status, out, err)
    print("serve command test: passed")


if __name__ == "__main__":
    sys.exit(main())
