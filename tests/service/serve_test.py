#!/usr/bin/env python3
"""`kestrivo serve` against servers this test starts on free loopback ports.

    serve_test.py <kestrivo executable> <main job's samples folder> <source folder>

Every answer is read with Python's own HTTP and JSON code and /metrics with prometheus_client's parser,
so the service is checked against independent readers. Fixtures are made here, at test time.
"""
import http.client
import io
import json
import math
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

import yaml

from prometheus_client.parser import text_string_to_metric_families

EXE, SAMPLES, SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
SPEECH = os.path.join(SOURCE, "tests", "fixtures", "speech_16k.wav")
OPENAPI = os.path.join(SOURCE, "docs", "openapi.yaml")
# Long enough for any wait that should end at once; a hang fails instead of blocking the suite.
PATIENCE = 120


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def wav_bytes(seconds, rate=16000, frequency=440.0):
    """A mono 16-bit sine as a WAV file, in memory."""
    frames = int(seconds * rate)
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * i / rate)))
                               for i in range(frames)))
    return out.getvalue()


def tiled_wav_bytes(path, seconds):
    """A WAV file's frames repeated to at least `seconds`, as a WAV file in memory."""
    with wave.open(path, "rb") as w:
        params, frames = w.getparams(), w.readframes(w.getnframes())
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setparams(params)
        w.writeframes(frames * -(-int(seconds * params.framerate) // params.nframes))
    return out.getvalue()


def multipart(files, boundary="kestrivo-test-boundary"):
    """A multipart/form-data body of (filename, bytes) parts, and its content type."""
    body = b""
    for name, data in files:
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
                 f"Content-Type: application/octet-stream\r\n\r\n").encode() + data + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


class Server:
    """One `kestrivo serve` process on a free port of 127.0.0.1, its standard error collected."""

    def __init__(self, *options, wait_ready=True, preexec=None):
        self.process = subprocess.Popen([EXE, "serve", "--listen", "127.0.0.1:0", "--cpu", *options],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, preexec_fn=preexec)
        self.lines = []
        self.port = None
        self.listening = threading.Event()
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.listening.wait(PATIENCE):
            raise AssertionError("the server did not start: " + "".join(self.lines))
        if wait_ready and not self.ready.wait(PATIENCE):
            raise AssertionError("the server did not get ready: " + "".join(self.lines))

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line)
            if line.startswith("[serve] listening on http://127.0.0.1:"):
                self.port = int(line.split("127.0.0.1:")[1].split()[0])
                self.listening.set()
            if line.startswith("[serve] ready"):
                self.ready.set()
        self.listening.set()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)
        try:
            headers = headers or {}
            connection.request(method, path, body=body, headers=headers,
                               encode_chunked=headers.get("Transfer-Encoding") == "chunked")
            response = connection.getresponse()
            return response.status, response.read(), response
        finally:
            connection.close()

    def analyze(self, body, content_type="application/octet-stream", query="", headers=None):
        all_headers = {"Content-Type": content_type, **(headers or {})}
        status, data, _ = self.request("POST", "/v1/analyze" + query, body, all_headers)
        return status, json.loads(data)

    def metrics(self):
        return self.metrics_with({})

    def metrics_with(self, headers):
        status, data, _ = self.request("GET", "/metrics", None, headers)
        assert status == 200
        samples = {}
        for family in text_string_to_metric_families(data.decode()):
            for s in family.samples:
                samples[(s.name, tuple(sorted(s.labels.items())))] = s.value
        return samples

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(PATIENCE)
        self.reader.join(PATIENCE)
        self.process.stderr.close()
        return code


def read_to_end(connection):
    reply = b""
    while chunk := connection.recv(65536):
        reply += chunk
    return reply


def raw_exchange(port, data):
    """Sends bytes as they are and returns what comes back until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        return read_to_end(s)


def status_of(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/1.1 ") else None


def wait_until_held(test, server, count):
    """Until the server holds `count` requests at once (queued or on a worker), as its metrics say."""
    deadline = time.monotonic() + PATIENCE
    while True:
        m = server.metrics()
        if m.get(("kestrivo_queue_length", ()), 0) + m.get(("kestrivo_in_flight_requests", ()), 0) == count:
            return
        test.assertLess(time.monotonic(), deadline)


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--workers", "1", "--queue", "2", "--max-upload-bytes", "2000000")

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0

    def test_answers_by_request(self):
        speech = file_bytes(SPEECH)
        body, form = multipart([("a.wav", speech), ("tone.wav", wav_bytes(1.0))])
        chunked = {"Transfer-Encoding": "chunked"}
        cases = [
            # (what, method, path, body, headers, expected status)
            ("liveness", "GET", "/healthz", None, {}, 200),
            ("readiness", "GET", "/readyz", None, {}, 200),
            ("info", "GET", "/v1/info", None, {}, 200),
            ("metrics", "GET", "/metrics", None, {}, 200),
            ("raw body", "POST", "/v1/analyze", speech, {"Content-Type": "audio/wav"}, 200),
            ("no content type", "POST", "/v1/analyze", speech, {}, 200),
            ("several files", "POST", "/v1/analyze", body, {"Content-Type": form}, 200),
            ("undecodable file", "POST", "/v1/analyze", b"RIFF\x00\x00\x00\x00WAVEjunk" * 10, {}, 200),
            ("threshold and details", "POST", "/v1/analyze?threshold=0.9&details=true", speech, {}, 200),
            ("threshold out of range", "POST", "/v1/analyze?threshold=1.5", speech, {}, 400),
            ("threshold not a number", "POST", "/v1/analyze?threshold=x", speech, {}, 400),
            ("unknown parameter", "POST", "/v1/analyze?path=/etc/passwd", speech, {}, 400),
            # Any body that is not multipart is the audio, whatever its type says (curl's default included).
            ("text body", "POST", "/v1/analyze", speech, {"Content-Type": "text/plain"}, 200),
            ("form type", "POST", "/v1/analyze", speech, {"Content-Type": "application/x-www-form-urlencoded"}, 200),
            ("empty body", "POST", "/v1/analyze", b"", {"Content-Type": "audio/wav"}, 415),
            ("declared too large", "POST", "/v1/analyze", b"x" * 2000001, {}, 413),
            ("chunked too large", "POST", "/v1/analyze", iter([b"x" * 1000000] * 3), chunked, 413),
            ("unknown path", "GET", "/v1/files", None, {}, 404),
            ("analyze by GET", "GET", "/v1/analyze", None, {}, 405),
        ]
        for what, method, path, data, headers, expected in cases:
            with self.subTest(what):
                status, answer, response = self.server.request(method, path, data, headers)
                self.assertEqual(status, expected, answer[:300])
                if status >= 400:
                    self.assertIn("error", json.loads(answer))
                if path.startswith("/v1/"):
                    self.assertEqual(response.getheader("Content-Type"), "application/json")

    def test_refusals_come_before_the_body(self):
        # Each head is sent alone; its answer must come without a byte of the body it announces.
        big = b"Content-Length: 100000000\r\n"
        cases = [
            ("unrouted path", b"POST /v1/analyze/ HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\n" + big, 404),
            ("other path", b"POST /x HTTP/1.1\r\nHost: x\r\n" + big, 404),
            ("compressed", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 1000\r\n", 415),
            ("brotli", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Encoding: br\r\nContent-Length: 947\r\n", 415),
            ("transfer coding", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n", 400),
            ("no body", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\n", 415),
            ("zero length", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n", 415),
            ("too long", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n" + big, 413),
            ("other expectation", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nExpect: 200-ok\r\nContent-Length: 10\r\n", 417),
            ("no boundary", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data\r\n"
                            b"Content-Length: 10\r\n", 400),
            ("header count", b"GET /healthz HTTP/1.1\r\n" + b"a: b\r\n" * 200, 431),
        ]
        for what, head, expected in cases:
            with self.subTest(what):
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as s:
                    s.sendall(head + b"\r\n")
                    reply = read_to_end(s)
                self.assertEqual(status_of(reply), expected, reply[:300])
                self.assertNotIn(b"100 Continue", reply)

    def test_expect_continue_invites_the_body_once_it_would_be_taken(self):
        body = wav_bytes(0.5)
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=PATIENCE) as s:
            s.sendall(b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(body))
            interim = s.recv(100)
            self.assertEqual(interim, b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(body)
            reply = read_to_end(s)
        self.assertEqual(status_of(reply), 200, reply[:300])

    def test_no_ranges_and_no_compression_on_any_answer(self):
        ranges = "bytes=" + ",".join(["0-1"] * 2720)
        for path, expected in (("/metrics", 200), ("/nothing", 404)):
            with self.subTest(path):
                status, data, response = self.server.request("GET", path, None,
                                                             {"Range": ranges, "Accept-Encoding": "gzip, br"})
                self.assertEqual(status, expected)
                self.assertEqual(response.getheader("Content-Length"), str(len(data)))
                self.assertIsNone(response.getheader("Content-Encoding"))
                self.assertLess(len(data), 100000)

    def test_cut_requests_are_answered_and_counted(self):
        count = lambda m, code: m.get(("kestrivo_http_requests_total", (("code", code),)), 0)
        before = self.server.metrics()
        for partial in (b"GET /hea", b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nRIFF"):
            with self.subTest(partial):
                self.assertEqual(status_of(raw_exchange(self.server.port, partial)), 400)
        self.assertEqual(count(self.server.metrics(), "400"), count(before, "400") + 2)

    def test_one_file_is_one_row(self):
        status, row = self.server.analyze(file_bytes(SPEECH), query="?details=1")
        self.assertEqual(status, 200)
        with open(OPENAPI) as document:
            schema = yaml.safe_load(document)["components"]["schemas"]["FileResult"]["properties"]
        self.assertLessEqual(set(row), set(schema))
        self.assertEqual(set(row["details"]), set(schema["details"]["properties"]))
        self.assertIsNone(row["filename"])
        self.assertIn(row["verdict"], ("AI", "REAL"))
        self.assertEqual(max(w["p_fake"] for w in row["timeline"]), row["score"])
        self.assertGreater(row["details"]["inference_seconds"], 0)
        # A request's threshold decides the verdict as a run with it would.
        for threshold in (0.0, 1.0):
            status, judged = self.server.analyze(file_bytes(SPEECH), query=f"?threshold={threshold:g}")
            self.assertEqual(judged["threshold"], threshold)
            self.assertEqual(judged["score"], row["score"])
            self.assertEqual(judged["verdict"], "AI" if row["score"] >= threshold else "REAL")

    def test_several_files_answer_in_order(self):
        files = [("first.wav", wav_bytes(0.5)), ("../../etc/passwd", wav_bytes(1.5)), ("broken.mp3", b"\xff\xfb" * 50)]
        body, form = multipart(files)
        status, rows = self.server.analyze(body, form)
        self.assertEqual(status, 200)
        self.assertEqual([r["filename"] for r in rows], [name for name, _ in files])
        self.assertEqual([r["src_seconds"] for r in rows[:2]], [0.5, 1.5])
        self.assertEqual(rows[0]["verdict"], "NO_SPEECH")
        self.assertIn(rows[2]["verdict"], ("UNREADABLE", "UNSUPPORTED"))
        self.assertTrue(rows[2]["notes"])

    def test_malformed_multipart_is_400(self):
        speech = wav_bytes(0.5)
        good, form = multipart([("a.wav", speech)])
        cases = [
            ("no boundary", good, "multipart/form-data"),
            ("no closing boundary", good[: good.rindex(b"--kestrivo")], form),
            ("other boundary", good.replace(b"--kestrivo-test-boundary", b"--another"), form),
            ("garbage", b"\x00\x01garbage" * 100, form),
            ("endless part headers", b"--kestrivo-test-boundary\r\n" + b"X" * 20000, form),
        ]
        for what, body, content_type in cases:
            with self.subTest(what):
                status, answer = self.server.analyze(body, content_type)
                self.assertEqual(status, 400, answer)

    def test_metrics_count_answers_and_files(self):
        before = self.server.metrics()
        self.server.analyze(wav_bytes(0.5))
        self.server.request("GET", "/nothing-here")
        after = self.server.metrics()
        count = lambda m, name, **labels: m.get((name, tuple(sorted(labels.items()))), 0)
        self.assertEqual(count(after, "kestrivo_files_total", verdict="NO_SPEECH"),
                         count(before, "kestrivo_files_total", verdict="NO_SPEECH") + 1)
        self.assertEqual(count(after, "kestrivo_http_requests_total", code="404"),
                         count(before, "kestrivo_http_requests_total", code="404") + 1)
        self.assertEqual(count(after, "kestrivo_decode_seconds_count"), count(before, "kestrivo_decode_seconds_count") + 1)
        self.assertEqual(count(after, "kestrivo_queue_length"), 0)
        self.assertEqual(count(after, "kestrivo_in_flight_requests"), 0)
        self.assertIn(("kestrivo_inference_seconds_bucket", (("le", "+Inf"),)), after)

    def test_info_names_models_and_limits(self):
        status, data, _ = self.server.request("GET", "/v1/info")
        info = json.loads(data)
        import hashlib
        detector = os.path.join(os.path.dirname(EXE), "detector.onnx")
        self.assertEqual(info["models"][0]["file"], "detector.onnx")
        self.assertEqual(info["models"][0]["sha256"], hashlib.sha256(file_bytes(detector)).hexdigest())
        self.assertEqual(info["speech_gate"]["file"], "silero_vad.onnx")
        self.assertEqual(info["limits"]["max_upload_bytes"], 2000000)
        self.assertEqual(info["limits"]["workers"], 1)
        self.assertEqual(info["limits"]["queue"], 2)
        # The default detector's own threshold, from its sidecar, is the service's default, in the same digits.
        with open(os.path.join(os.path.dirname(EXE), "detector.json")) as sidecar:
            own = json.load(sidecar).get("threshold", 0.5)
        self.assertEqual(info["thresholds"]["threshold"], own)

    def test_client_gone_mid_upload_frees_its_place(self):
        # One worker and no queue: a place left behind would turn the next request into a 429.
        server = Server("--workers", "1", "--queue", "0")
        try:
            for _ in range(3):
                with socket.create_connection(("127.0.0.1", server.port), timeout=PATIENCE) as s:
                    s.sendall(b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + b"RIFF" * 100)
                    deadline = time.monotonic() + PATIENCE
                    while server.metrics().get(("kestrivo_queue_length", ()), 0) != 1:
                        self.assertLess(time.monotonic(), deadline)
                # The server learns of the hang-up on its next read: the place must come free then.
                deadline = time.monotonic() + PATIENCE
                while server.metrics().get(("kestrivo_queue_length", ()), 0) != 0:
                    self.assertLess(time.monotonic(), deadline)
                status, row = server.analyze(wav_bytes(0.3))
                self.assertEqual(status, 200, row)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_slow_client_is_cut_at_the_timeout(self):
        server = Server("--workers", "1", "--queue", "0", "--request-timeout", "3")
        try:
            # A head that never ends is answered 408 at the deadline, which runs from the accept: a byte
            # now and then does not move it.
            with socket.create_connection(("127.0.0.1", server.port), timeout=PATIENCE) as slow:
                started = time.monotonic()
                slow.sendall(b"GET /healthz HTTP/1.1\r\n")
                for _ in range(5):
                    time.sleep(0.5)
                    slow.sendall(b"X-Drip: 1\r\n")
                reply = read_to_end(slow)
                self.assertEqual(status_of(reply), 408, reply)
                self.assertLess(time.monotonic() - started, 3 + 2)
            with socket.create_connection(("127.0.0.1", server.port), timeout=PATIENCE) as slow:
                slow.sendall(b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nRIFF")
                # It holds the only place while it sends nothing more...
                deadline = time.monotonic() + PATIENCE
                while server.metrics().get(("kestrivo_queue_length", ()), 0) != 1:
                    self.assertLess(time.monotonic(), deadline)
                status, _ = server.analyze(wav_bytes(0.3))
                self.assertEqual(status, 429)
                # ...until its time is up: then it is answered 408 and closed.
                reply = read_to_end(slow)
                self.assertEqual(status_of(reply), 408, reply)
            status, row = server.analyze(wav_bytes(0.3))
            self.assertEqual(status, 200, row)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_spooled_uploads_have_no_name(self):
        with tempfile.TemporaryDirectory() as spool:
            server = Server("--spool", spool)
            try:
                body = wav_bytes(0.5)
                with socket.create_connection(("127.0.0.1", server.port), timeout=PATIENCE) as client:
                    client.sendall(b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Type: audio/wav\r\n"
                                   b"Content-Length: %d\r\n\r\n" % len(body) + body[:5000])
                    deadline = time.monotonic() + PATIENCE
                    while server.metrics().get(("kestrivo_queue_length", ()), 0) != 1:
                        self.assertLess(time.monotonic(), deadline)
                    # Half of it is in the spool folder's file system, under no name at all.
                    self.assertEqual(os.listdir(spool), [])
                    client.sendall(body[5000:])
                    reply = read_to_end(client)
                self.assertEqual(status_of(reply), 200, reply)
                self.assertEqual(json.loads(reply.split(b"\r\n\r\n", 1)[1])["src_seconds"], 0.5)
                self.assertEqual(os.listdir(spool), [])
            finally:
                self.assertEqual(server.stop(), 0)

    def test_endless_header_is_cut_at_the_budget(self):
        server = Server("--max-upload-bytes", "1000")
        try:
            reply = raw_exchange(server.port, b"GET /healthz HTTP/1.1\r\nX-Long: " + b"a" * 40_000)
            self.assertEqual(status_of(reply), 431, reply[:200])
            # Far beyond what a closing connection reads: answered, then reset, or reset at once.
            try:
                reply = raw_exchange(server.port, b"GET /healthz HTTP/1.1\r\nX-Long: " + b"a" * 3_000_000)
            except OSError:
                reply = b""
            self.assertIn(status_of(reply), (431, None))
            self.assertEqual(server.request("GET", "/healthz")[0], 200)
        finally:
            self.assertEqual(server.stop(), 0)


class OpenApiTest(unittest.TestCase):
    def test_the_document_names_every_path_and_answer(self):
        with open(OPENAPI) as document:
            api = yaml.safe_load(document)
        self.assertTrue(api["openapi"].startswith("3."))
        self.assertEqual(set(api["paths"]), {"/v1/analyze", "/healthz", "/readyz", "/metrics", "/v1/info"})
        self.assertEqual(set(api["paths"]["/v1/analyze"]["post"]["responses"]),
                         {"200", "400", "401", "408", "413", "415", "417", "429", "431", "500", "503"})


class TokenTest(unittest.TestCase):
    def test_every_request_but_the_probes_needs_the_token(self):
        with tempfile.NamedTemporaryFile("w", suffix=".token") as token_file:
            # A token with a % in it: the header is compared byte for byte, never URL-decoded.
            token_file.write("s3cret%41token\n")
            token_file.flush()
            server = Server("--token-file", token_file.name)
            try:
                cases = [
                    ({}, 401),
                    ({"Authorization": "Bearer wrong-token!"}, 401),
                    ({"Authorization": "Bearer s3cret%41toke"}, 401),
                    ({"Authorization": "Basic s3cret%41token"}, 401),
                    ({"Authorization": "Bearer s3cret%2541token"}, 401),
                    ({"Authorization": "Bearer s3cretAtoken"}, 401),
                    ({"Authorization": "Bearer s3cret%41token"}, 200),
                ]
                for headers, expected in cases:
                    for method, path, body in (("GET", "/metrics", None), ("GET", "/v1/info", None),
                                               ("POST", "/v1/analyze", wav_bytes(0.3)),
                                               ("POST", "/v1/elsewhere", wav_bytes(0.3))):
                        with self.subTest(path=path, headers=headers):
                            status, data, response = server.request(method, path, body, headers)
                            self.assertEqual(status, 404 if expected == 200 and path == "/v1/elsewhere" else expected,
                                             data)
                            if status == 401:
                                self.assertEqual(response.getheader("WWW-Authenticate"), "Bearer")
                    # The probes reveal nothing and need no token, so a manifest's probes hold no secret.
                    for path in ("/healthz", "/readyz"):
                        with self.subTest(path=path, headers=headers):
                            self.assertEqual(server.request("GET", path, None, headers)[0], 200)
                # A NUL after the right token, or the header twice, is not the token.
                for extra in (b"Authorization: Bearer s3cret%41token\x00\r\n",
                              b"Authorization: Bearer s3cret%41token\r\nAuthorization: Bearer s3cret%41token\r\n"):
                    with self.subTest(extra=extra):
                        reply = raw_exchange(server.port, b"GET /metrics HTTP/1.1\r\nHost: x\r\n" + extra + b"\r\n")
                        self.assertIn(status_of(reply), (400, 401), reply[:200])
            finally:
                self.assertEqual(server.stop(), 0)

    def test_a_token_file_that_is_no_file_is_refused_at_once(self):
        with tempfile.TemporaryDirectory() as work:
            fifo = os.path.join(work, "token.fifo")
            os.mkfifo(fifo)
            link = os.path.join(work, "token.link")
            with open(os.path.join(work, "token"), "w") as token:
                token.write("linked-token\n")
            os.symlink("token", link)
            for path, code in (("/dev/zero", 1), (fifo, 1), (work, 1), (link, None)):
                with self.subTest(path=path):
                    if code is None:  # a mounted secret is a link: it is followed
                        server = Server("--token-file", path)
                        status = server.request("GET", "/metrics", None, {"Authorization": "Bearer linked-token"})[0]
                        self.assertEqual(server.stop(), 0)
                        self.assertEqual(status, 200)
                        continue
                    run = subprocess.run([EXE, "serve", "--listen", "127.0.0.1:0", "--cpu", "--token-file", path],
                                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                    self.assertEqual(run.returncode, code, run.stderr)
                    self.assertIn("token file", run.stderr)


class LifecycleTest(unittest.TestCase):
    def test_503_while_models_load(self):
        server = Server(wait_ready=False)
        try:
            # The bundled detector takes about a second to load; the listening line comes before it.
            status, answer = server.analyze(wav_bytes(0.3))
            ready_status = server.request("GET", "/readyz")[0]
            health_status = server.request("GET", "/healthz")[0]
            self.assertEqual((status, ready_status, health_status), (503, 503, 200), answer)
            self.assertTrue(server.ready.wait(PATIENCE))
            self.assertEqual(server.request("GET", "/readyz")[0], 200)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_sigterm_answers_every_request_received(self):
        server = Server("--workers", "1", "--queue", "8")
        # A minute of speech each: the one worker is still on the first when the sixth is admitted (with
        # the short fixture, a fast detector answered the first before the last arrived, so the six were
        # never all held at once).
        speech = tiled_wav_bytes(SPEECH, 60)
        answers = []

        def one():
            answers.append(server.analyze(speech))

        threads = [threading.Thread(target=one) for _ in range(6)]
        for t in threads:
            t.start()
        wait_until_held(self, server, 6)
        self.assertEqual(server.stop(), 0)
        for t in threads:
            t.join(PATIENCE)
        self.assertEqual(sorted(status for status, _ in answers), [200] * 6)
        self.assertEqual(len({json.dumps(row, sort_keys=True) for _, row in answers}), 1)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", server.port), timeout=5).close()

    def test_many_at_once_with_a_short_queue(self):
        server = Server("--workers", "2", "--queue", "3", "--no-vad")
        try:
            # Each file its own length, so each answer tells which file it is about (a whole number of
            # frames: 0.67 s is 10719 frames, as int() truncates 0.67 * 16000).
            seconds = [int((0.25 + 0.01 * i) * 16000) / 16000 for i in range(100)]
            files = [wav_bytes(s) for s in seconds]
            answers = [None] * 100

            def one(i):
                answers[i] = server.analyze(files[i], "audio/wav")

            threads = [threading.Thread(target=one, args=(i,)) for i in range(100)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(PATIENCE)
            statuses = [status for status, _ in answers]
            self.assertEqual(statuses.count(200) + statuses.count(429), 100, statuses)
            self.assertGreater(statuses.count(429), 0)
            self.assertGreater(statuses.count(200), 0)
            for i, (status, row) in enumerate(answers):
                if status == 200:
                    self.assertAlmostEqual(row["src_seconds"], seconds[i], places=9)
            m = server.metrics()
            self.assertEqual(m[("kestrivo_http_requests_total", (("code", "429"),))], statuses.count(429))
        finally:
            self.assertEqual(server.stop(), 0)


class SameAsBatchTest(unittest.TestCase):
    def test_rows_equal_the_batch_rows(self):
        with tempfile.TemporaryDirectory() as work:
            jsonl = os.path.join(work, "batch.jsonl")
            run = subprocess.run([EXE, SAMPLES, "-r", "--cpu", "--threads", "1", "--jsonl", jsonl],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=3600)
            self.assertIn(run.returncode, (0, 2), run.stderr)
            with open(jsonl) as lines:
                rows = [json.loads(line) for line in lines]
            self.assertGreaterEqual(len(rows), 20)
            server = Server()
            try:
                for row in rows:
                    with self.subTest(row["filename"]):
                        status, answer = server.analyze(file_bytes(row["filename"]))
                        self.assertEqual(status, 200)
                        self.assertIsNone(answer.pop("filename"))
                        row.pop("filename")
                        self.assertEqual(list(answer), list(row))
                        for field in row:
                            self.assertEqual(answer[field], row[field], field)
            finally:
                self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
