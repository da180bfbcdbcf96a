#!/usr/bin/env python3
"""Hostile clients against `kestrivo serve`, and a soak, on loopback ports only.

    attack_test.py <kestrivo executable> <main job's samples folder> <source folder>

Each attack is one a client could mount: it must end in a clear status, leave the server's peak resident
memory under its bound, and lose nothing. The bound: (workers + queue) uploads of --max-upload-bytes, plus
the connections' read buffers (48 KiB each), plus a fixed 64 MiB for everything else, above the memory
the server had once warm. Every loop here is bounded in count and time.
"""
import http.client
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_test  # noqa: E402  (the Server helper and the fixtures' makers)
from serve_test import PATIENCE, Server, file_bytes, multipart, read_to_end, status_of, wav_bytes  # noqa: E402

SPEECH = serve_test.SPEECH
WORKERS, QUEUE, UPLOAD = 2, 4, 8_000_000
FIXED = 64 << 20
# A sanitised build keeps freed memory in quarantine, so its resident size says nothing of the service's.
MEASURE_MEMORY = not os.environ.get("KESTRIVO_SANITIZED")
CONNECTION_BUFFER = 48 << 10


def kib(status_field, pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(status_field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError(status_field)


def rss(server):
    return kib("VmRSS", server.process.pid)


def peak(server):
    return kib("VmHWM", server.process.pid)


def reset_peak(server):
    # Writing 5 to clear_refs resets the peak to the current resident size.
    with open(f"/proc/{server.process.pid}/clear_refs", "w") as f:
        f.write("5")


def send_all_tolerant(port, data, read=True, timeout=30):
    """Sends as much of `data` as the server takes, then reads its answer; a reset is no answer."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            try:
                s.sendall(data)
            except OSError:
                pass
            return read_to_end(s) if read else b""
    except OSError:
        return b""


def head_then_answer(port, head, timeout=10):
    """Sends a head alone and reads the answer that must come without the body."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(head)
        return read_to_end(s)


def warm(server):
    for _ in range(20):
        status, _ = server.analyze(wav_bytes(0.5))
        assert status == 200
    time.sleep(0.2)


class AttackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.token_file = tempfile.NamedTemporaryFile("w", suffix=".token")
        cls.token_file.write("attack-token\n")
        cls.token_file.flush()
        cls.server = Server("--workers", str(WORKERS), "--queue", str(QUEUE), "--max-upload-bytes", str(UPLOAD),
                            "--token-file", cls.token_file.name, "--request-timeout", "10")
        cls.auth = {"Authorization": "Bearer attack-token"}
        cls.server.analyze = lambda body, content_type="application/octet-stream", query="", headers=None: \
            Server.analyze(cls.server, body, content_type, query, {**cls.auth, **(headers or {})})
        warm(cls.server)
        cls.warm_rss = rss(cls.server)
        cls.bound = cls.warm_rss + (WORKERS + QUEUE) * UPLOAD + FIXED

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0
        cls.token_file.close()

    def setUp(self):
        reset_peak(self.server)

    def tearDown(self):
        if MEASURE_MEMORY:
            self.assertLess(peak(self.server), self.bound, "peak resident memory above its bound")
        self.assertEqual(self.server.request("GET", "/healthz")[0], 200)

    def test_header_floods_are_refused_while_read_before_the_token(self):
        flood = b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\n" + b"a:b\r\n" * 1_600_000  # 8 MiB of headers
        for _ in range(4):
            reply = send_all_tolerant(self.server.port, flood)
            self.assertIn(status_of(reply), (431, None), reply[:200])
        reply = head_then_answer(self.server.port, b"GET /metrics HTTP/1.1\r\n" + b"a:b\r\n" * 150 + b"\r\n")
        self.assertEqual(status_of(reply), 431)

    def test_compressed_bodies_are_refused_unread(self):
        bomb = zlib.compress(bytes(64 << 20), 9)  # 64 MiB of zeros in about 64 KB
        for path, expected in (("/v1/analyze/", 404), ("/x", 404), ("/v1/analyze", 415)):
            for encoding in ("gzip", "br", "deflate"):
                with self.subTest(path=path, encoding=encoding):
                    head = (f"POST {path} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer attack-token\r\n"
                            f"Content-Encoding: {encoding}\r\nContent-Length: {len(bomb)}\r\n\r\n").encode()
                    reply = send_all_tolerant(self.server.port, head + bomb)
                    self.assertEqual(status_of(reply), expected, reply[:200])
        # A truncated gzip body is refused as any compressed one, never analysed from its part.
        clip = zlib.compress(wav_bytes(1.0))[:-100]
        status, answer = self.server.analyze(clip, headers={"Content-Encoding": "gzip"})
        self.assertEqual(status, 415, answer)

    def test_broken_multipart_ends_at_once(self):
        boundary = "b0undary"
        form = f"multipart/form-data; boundary={boundary}"
        cases = [
            # A boundary followed by neither CRLF nor "--": the parser stops and refuses.
            ("boundary without line end", f"--{boundary}XX".encode() + b"\x00" * 4_000_000),
            # Part headers that go on and on (a backtracking parser took 21 s on 784 KB of them).
            ("endless part headers", f"--{boundary}\r\n".encode() +
             b"Content-Disposition: form-data; name=\"f\"; filename=\"a.wav\"\r\n" * 12_000),
            ("many parts", b"".join(f"--{boundary}\r\n\r\nx\r\n".encode() for _ in range(300)) +
             f"--{boundary}--\r\n".encode()),
        ]
        for what, body in cases:
            with self.subTest(what):
                started = time.monotonic()
                status, answer = self.server.analyze(body, form)
                self.assertIn(status, (400, 413), answer)
                self.assertLess(time.monotonic() - started, 5)

    def test_expect_continue_comes_after_the_token_and_the_length(self):
        for head, expected in (
                (b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 100000000\r\n\r\n", 401),
                (b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer attack-token\r\n"
                 b"Expect: 100-continue\r\nContent-Length: 100000000\r\n\r\n", 413)):
            with self.subTest(expected):
                reply = head_then_answer(self.server.port, head)
                self.assertEqual(status_of(reply), expected, reply[:200])
                self.assertNotIn(b"100 Continue", reply)

    def test_ranges_are_never_honoured(self):
        ranges = "bytes=" + ",".join(["0-3000"] * 2720)
        for path, expected, headers in (("/metrics", 200, self.auth), ("/nothing", 401, {}), ("/healthz", 200, {})):
            with self.subTest(path):
                status, data, response = self.server.request("GET", path, None, {**headers, "Range": ranges})
                self.assertEqual(status, expected)
                self.assertLess(len(data), 64 << 10)

    def test_idle_connections_do_not_delay_the_probes(self):
        idle = [socket.create_connection(("127.0.0.1", self.server.port)) for _ in range(300)]
        try:
            for _ in range(5):
                started = time.monotonic()
                self.assertEqual(self.server.request("GET", "/healthz")[0], 200)
                self.assertLess(time.monotonic() - started, 1.0)
            status, _ = self.server.analyze(wav_bytes(0.5))
            self.assertEqual(status, 200)
        finally:
            for s in idle:
                s.close()

    def test_a_full_queue_is_told_to_clients_that_send_their_body_first(self):
        # Hold every place with uploads that never finish, then post as Python's http.client does: the
        # whole body before reading. It must read the 429, not a broken pipe.
        holders = []
        for _ in range(WORKERS + QUEUE):
            s = socket.create_connection(("127.0.0.1", self.server.port))
            s.sendall(b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer attack-token\r\n"
                      b"Content-Length: 1000000\r\n\r\nRIFF")
            holders.append(s)
        try:
            deadline = time.monotonic() + PATIENCE
            while self.server.request("GET", "/metrics", None, self.auth)[1].count(b"kestrivo_queue_length 6") == 0:
                self.assertLess(time.monotonic(), deadline)
            for _ in range(3):
                connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=PATIENCE)
                connection.request("POST", "/v1/analyze", body=wav_bytes(30.0), headers=self.auth)
                self.assertEqual(connection.getresponse().status, 429)
                connection.close()
        finally:
            for s in holders:
                s.close()

    def test_client_gone_mid_analysis_frees_its_worker(self):
        # Two clients post long speech and close at once: their analyses stop at the next step (ERROR,
        # where a whole analysis would give a verdict) and the next request is answered.
        speech = serve_test.tiled_wav_bytes(SPEECH, 200)
        errors = lambda: self.server.metrics_with(self.auth).get(("kestrivo_files_total", (("verdict", "ERROR"),)), 0)
        before = errors()
        for _ in range(WORKERS):
            s = socket.create_connection(("127.0.0.1", self.server.port))
            s.sendall(b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer attack-token\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(speech) + speech)
            s.close()
        deadline = time.monotonic() + PATIENCE
        while errors() != before + WORKERS:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        status, row = self.server.analyze(wav_bytes(0.5))
        self.assertEqual(status, 200, row)


class DescriptorTest(unittest.TestCase):
    def test_a_soft_limit_of_1024_is_raised_and_formats_keep_decoding(self):
        with tempfile.TemporaryDirectory() as work:
            opus = os.path.join(work, "speech.opus")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-i", SPEECH, "-c:a", "libopus", "-b:a", "32k", opus],
                           check=True, timeout=60)
            # Soft 1024 as under the systemd unit's default, hard higher: the server raises its own.
            server = Server("--workers", "2", "--queue", "4", "--max-upload-bytes", "20000000",
                            preexec=lambda: __import__("resource").setrlimit(
                                __import__("resource").RLIMIT_NOFILE, (1024, 4096)))
            try:
                self.assertTrue(any("4096 file descriptors" in line for line in server.lines), server.lines)
                idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(300)]
                try:
                    body, form = multipart([(f"p{i}.wav", wav_bytes(0.05)) for i in range(250)])
                    results = []
                    threads = [threading.Thread(target=lambda: results.append(server.analyze(body, form)))
                               for _ in range(3)]
                    for t in threads:
                        t.start()
                    for t in threads:
                        t.join(PATIENCE)
                    self.assertEqual(sorted(status for status, _ in results), [200] * 3)
                    status, row = server.analyze(file_bytes(opus))
                    self.assertEqual(status, 200, row)
                    self.assertIn(row["verdict"], ("AI", "REAL", "NO_SPEECH"), row)
                finally:
                    for s in idle:
                        s.close()
            finally:
                self.assertEqual(server.stop(), 0)


class ShutdownTest(unittest.TestCase):
    def test_sigterm_answers_uploads_behind_idle_connections(self):
        server = Server("--workers", "1", "--queue", "8")
        idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(12)]
        speech = serve_test.tiled_wav_bytes(SPEECH, 20)
        answers = []
        threads = [threading.Thread(target=lambda: answers.append(server.analyze(speech))) for _ in range(6)]
        for t in threads:
            t.start()
        serve_test.wait_until_held(self, server, 6)
        self.assertEqual(server.stop(), 0)
        for t in threads:
            t.join(PATIENCE)
        for s in idle:
            s.close()
        self.assertEqual(sorted(status for status, _ in answers), [200] * 6)
        self.assertTrue(any("answering the 6 request(s)" in line for line in server.lines), server.lines)


# Asks /healthz every 0.2 s until its standard input closes; prints how many it asked, then each probe
# that failed or took more than 1 s.
PROBER = """
import http.client, select, sys, time
port, asked, slow = int(sys.argv[1]), 0, []
print("ready", flush=True)
while not select.select([sys.stdin], [], [], 0.2)[0]:
    started = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        c.request("GET", "/healthz")
        status = c.getresponse().status
        c.close()
    except OSError:
        status = 0
    asked += 1
    took = time.monotonic() - started
    if status != 200 or took > 1.0:
        slow.append("%d:%.2f" % (status, took))
print(asked, *slow)
"""


class SoakTest(unittest.TestCase):
    def test_idle_connections_a_burst_and_a_long_run(self):
        server = Server("--workers", "2", "--queue", "4")
        sent = 0
        lock = threading.Lock()

        def count(n=1):
            nonlocal sent
            with lock:
                sent += n

        try:
            clip = wav_bytes(0.5)
            status, expected = server.analyze(clip)
            count()
            self.assertEqual(status, 200)
            # Warm: every worker, the queue and the allocator's heaps used, with a few rounds at once.
            for _ in range(5):
                warmers = [threading.Thread(target=server.analyze, args=(clip,)) for _ in range(WORKERS + QUEUE)]
                for t in warmers:
                    t.start()
                for t in warmers:
                    t.join(PATIENCE)
                count(len(warmers))
            for _ in range(50):
                server.analyze(clip)
            count(50)
            time.sleep(0.5)
            warm_rss = rss(server)
            # The prober is a process of its own, so that the burst's 300 client threads cannot slow it.
            prober = subprocess.Popen([sys.executable, "-c", PROBER, str(server.port)], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
            # Probing from before the burst to after the long run, however slowly the machine starts it.
            self.assertEqual(prober.stdout.readline(), "ready\n")
            idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(20)]
            try:
                answers = [None] * 300

                def one(i):
                    answers[i] = server.analyze(clip)

                burst = [threading.Thread(target=one, args=(i,)) for i in range(300)]
                for t in burst:
                    t.start()
                for t in burst:
                    t.join(PATIENCE)
                count(300)
                statuses = [a[0] for a in answers]
                self.assertEqual(statuses.count(200) + statuses.count(429), 300, statuses)
                for status, row in answers:
                    if status == 200:
                        self.assertEqual(row, expected)
                deadline = time.monotonic() + 900
                for i in range(2000):
                    self.assertLess(time.monotonic(), deadline)
                    if i % 2:
                        self.assertEqual(server.request("GET", "/v1/info")[0], 200)
                    else:
                        status, row = server.analyze(clip)
                        self.assertEqual((status, row), (200, expected))
                    count()
            finally:
                probes, _ = prober.communicate(timeout=PATIENCE)
                for s in idle:
                    s.close()
            probes = probes.split()
            count(int(probes[0]))
            self.assertGreater(int(probes[0]), 2)  # each one answered within 1 s, so a loaded machine asks fewer
            self.assertEqual(probes[1:], [], "probes slower than 1 s or failed")
            time.sleep(1.0)
            m = server.metrics()
            answered = sum(v for (name, _), v in m.items() if name == "kestrivo_http_requests_total")
            self.assertEqual(answered, sent)
            # A status never answered has no series (on a fast machine the burst may meet no full queue).
            self.assertEqual(m.get(("kestrivo_http_requests_total", (("code", "429"),)), 0), statuses.count(429))
            # Back to its warm level: nothing the burst or the long run held stays behind.
            if MEASURE_MEMORY:
                self.assertLess(rss(server), warm_rss * 1.1 + (8 << 20), (rss(server), warm_rss))
            print(f"soak: warm RSS {warm_rss >> 20} MiB, after {rss(server) >> 20} MiB, peak {peak(server) >> 20} MiB, "
                  f"{statuses.count(429)} of 300 refused with 429, {sent} requests counted", file=sys.stderr)
        finally:
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
