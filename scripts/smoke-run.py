#!/usr/bin/env python3
"""Starts the built main program as the run command does, headless, and checks
that it comes up and leaves cleanly:

  smoke-run.py PROGRAM [seconds to wait for it]

The program runs offscreen with a data folder of its own (QUILLON_HOME in a
temporary folder) and its first ports moved to free ones (QUILLON_HTTP_PORT,
QUILLON_MONITOR_PORT). A UDP listener stands in for the message monitor: it
answers the program's open request as the monitor does and keeps the
records. The program must log "Started." there, answer HTTP on its port,
leave on SIGTERM with status 0, and write nothing to stderr but its own
start-up notes ("QNmain: ...", such as a service left out): no sanitizer
report, no Qt warning. Without XDG_RUNTIME_DIR (a session-less shell) it
gets a private one, as a desktop session gives it, so that Qt has no cause
to warn. Prints what it saw; exits 1 on the first fault.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

OWN_NOTE = 'QNmain: '  # the program's start-up notes on stderr
RECORD_SIZE = 368  # u32 magic | u32 kind | u64 time | source[64] | category[32] | text[256]
TEXT_AT = 112
OPEN_REQUEST = b'LOGMSG_INIT_REQUEST'
OPEN_ANSWER = b'\x46\x37\x28\x19'


def fail(message, program=None, stderr_path=None):
    print(f'smoke-run: FAILED: {message}')
    if program and program.poll() is None:
        program.kill()
        program.wait()
    if stderr_path:
        with open(stderr_path, 'rb') as f:
            text = f.read().decode(errors='replace')
        if text:
            print('--- stderr of the program\n' + text.rstrip())
    sys.exit(1)


def free_http_port():
    """A TCP port that is free, with the identity server's UDP port 200 above it free too."""
    for _ in range(100):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(('127.0.0.1', 0))
            port = s.getsockname()[1]
        if port + 200 > 65535:
            continue
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                u.bind(('127.0.0.1', port + 200))
            return port
        except OSError:
            continue
    raise RuntimeError('no free port pair')


def record_text(data):
    return data[TEXT_AT:TEXT_AT + 256].split(b'\0')[0]


def http_status(port):
    """The status line of a GET / on the port, or None when nothing answers."""
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=5) as s:
            s.sendall(f'GET / HTTP/1.1\r\nHost: localhost:{port}\r\nConnection: close\r\n\r\n'.encode())
            reply = s.recv(4096)
    except OSError:
        return None
    line = reply.split(b'\r\n')[0].decode(errors='replace')
    return line if line.startswith('HTTP/') else None


def main():
    program_path = os.path.abspath(sys.argv[1])
    wait = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    monitor = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    monitor.bind(('127.0.0.1', 0))
    monitor.settimeout(0.2)
    http = free_http_port()
    with tempfile.TemporaryDirectory(prefix='quillon-smoke-') as home:
        env = dict(os.environ)
        env.update(QT_QPA_PLATFORM='offscreen', QUILLON_HOME=home, QUILLON_HTTP_PORT=str(http),
                   QUILLON_MONITOR_PORT=str(monitor.getsockname()[1]))
        if not env.get('XDG_RUNTIME_DIR'):
            runtime = os.path.join(home, 'runtime')
            os.mkdir(runtime, 0o700)
            env['XDG_RUNTIME_DIR'] = runtime
        stderr_path = os.path.join(home, 'stderr.txt')
        started_at = time.monotonic()
        with open(stderr_path, 'wb') as stderr:
            program = subprocess.Popen([program_path], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=stderr)
        texts = []
        status = None
        while time.monotonic() - started_at < wait and (b'Started.' not in b'\n'.join(texts) or status is None):
            if program.poll() is not None:
                fail(f'the program ended by itself with status {program.returncode}', None, stderr_path)
            try:
                data, peer = monitor.recvfrom(4096)
                if len(data) >= RECORD_SIZE:
                    text = record_text(data)
                    if text == OPEN_REQUEST:
                        monitor.sendto(OPEN_ANSWER, peer)
                    else:
                        texts.append(text)
            except socket.timeout:
                pass
            if status is None and any(t.endswith(b'Started.') for t in texts):
                status = http_status(http)
        if not any(t.endswith(b'Started.') for t in texts):
            fail(f'no "Started." came to the monitor within {wait:.0f} s', program, stderr_path)
        if status is None:
            fail(f'nothing answers HTTP on port {http}', program, stderr_path)
        print(f'smoke-run: "Started." after {time.monotonic() - started_at:.1f} s; '
              f'port {http} answers "{status}"')
        # It keeps running a few seconds, idle, before it is told to leave.
        time.sleep(3)
        if program.poll() is not None:
            fail(f'the program ended by itself with status {program.returncode}', None, stderr_path)
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail('the program did not leave within 30 s of SIGTERM', program, stderr_path)
        if code != 0:
            fail(f'the program left with status {code} after SIGTERM', None, stderr_path)
        with open(stderr_path, 'rb') as f:
            lines = f.read().decode(errors='replace').splitlines()
        notes = [line for line in lines if line.startswith(OWN_NOTE)]
        if len(notes) != len(lines):
            fail('the program wrote more than its start-up notes to stderr', None, stderr_path)
        print('smoke-run: SIGTERM ended it with status 0; stderr held no warning' +
              ''.join(f'\n  its note: {note}' for note in notes))


if __name__ == '__main__':
    main()
