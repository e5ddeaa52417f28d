"""Loopback HTTP services for the end-to-end tests: the account service, the cloud engine and a
model repository, all on one 127.0.0.1 port."""
import http.server
import json
import threading
import time


class Services:
    """Serves GET /v1/auth/me, POST /v1/voice/transcribe and GET /models/{name}.bin."""

    def __init__(self):
        self.valid_keys = {}          # API key -> e-mail address
        self.transcripts = []         # texts the cloud engine answers, in order
        self.transcribe_delay_s = 0.0  # how long the cloud engine takes to answer
        # model name -> (bytes, chunk size, pause between chunks[, bytes sent before the
        # connection drops])
        self.models = {}
        # When set to an Event, the cloud engine answers only once it is set.
        self.transcript_gate = None
        self.transcription_received = threading.Event()
        self.lock = threading.Lock()
        services = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def reply_json(self, status, body):
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                if self.path == "/v1/auth/me":
                    key = self.headers.get("Authorization", "").removeprefix("Bearer ")
                    email = services.valid_keys.get(key)
                    if email is None:
                        self.reply_json(401, {"error": "unauthorized"})
                    else:
                        self.reply_json(200, {"email": email})
                elif self.path.startswith("/models/") and self.path.endswith(".bin"):
                    self.send_model(self.path[len("/models/"):-len(".bin")])
                else:
                    self.reply_json(404, {"error": "not found"})

            def send_model(self, name):
                if name not in services.models:
                    self.reply_json(404, {"error": "not found"})
                    return
                data, chunk, pause, *cut = services.models[name]
                end = cut[0] if cut else len(data)
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    for start in range(0, end, chunk):
                        self.wfile.write(data[start:min(start + chunk, end)])
                        self.wfile.flush()
                        if pause:
                            time.sleep(pause)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the program cancelled the download
                if end < len(data):
                    self.close_connection = True  # short of its announced length

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                self.rfile.read(length)
                if self.path != "/v1/voice/transcribe":
                    self.reply_json(404, {"error": "not found"})
                    return
                services.transcription_received.set()
                gate = services.transcript_gate
                if gate is not None:
                    gate.wait(60)
                time.sleep(services.transcribe_delay_s)
                with services.lock:
                    text = services.transcripts.pop(0) if services.transcripts else ""
                self.reply_json(200, {"text": text, "language": "en", "duration_ms": 1000})

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
