#!/usr/bin/env python3
"""A small OAuth 2.0 provider on 127.0.0.1 for tests (Python standard library only).

    oauth-test-provider.py DIR --user USER [--client-id ID] [--access-lifetime S]
        [--refresh-lifetime S (0: never expires)] [--rotate-refresh] [--deny-authorization]

Every grant is for USER. It writes DIR/pid, then DIR/port once it accepts
connections. Every access and refresh token it issues is appended to
DIR/issued-tokens before the reply goes out, so a test can look for them where
they must never be; DIR/requests.log has one line per request, without tokens.

  GET  /authorize          approves at once (PKCE S256, loopback redirect_uri); with
                           --deny-authorization redirects with error=access_denied
  POST /token              authorization_code, refresh_token, device_code grants
  POST /device             device authorization; GET|POST /device/approve?user_code=
                           (and so GET of verification_uri_complete) plays the person
                           approving it
  POST /introspect         token= in the body or query, or an Authorization: Bearer header
  POST /revoke             a refresh token revokes its whole grant, an access token itself
  GET  /stats              requests per grant type at /token, refused refreshes,
                           introspections, authorizations, revocations
"""
import argparse
import base64
import hashlib
import json
import os
import re
import secrets
import socketserver
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, unquote_plus, urlencode, urlsplit

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"
GRANT_NAMES = {"authorization_code": "authorization_code", "refresh_token": "refresh_token",
               DEVICE_GRANT: "device_code"}
CODE_LIFETIME = 60
DEVICE_LIFETIME = 120
DEVICE_INTERVAL = 1
MAX_BODY = 64 * 1024
# Vowel-free, so no user code spells a word by chance (RFC 8628, 6.1).
USER_CODE_LETTERS = "BCDFGHJKLMNPQRSTVWXZ"
VERIFIER = re.compile(r"[A-Za-z0-9._~-]{43,128}")  # RFC 7636, 4.1
CHALLENGE = re.compile(r"[A-Za-z0-9_-]{43}")  # base64url of a SHA-256, no padding


class Refused(Exception):
    """An OAuth error reply (RFC 6749, 5.2)."""

    def __init__(self, error, description, status=400):
        super().__init__(description)
        self.error, self.description, self.status = error, description, status


class BadRequest(Exception):
    """A request too garbled to answer in OAuth terms: a plain 400 page."""


def s256(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


def loopback_redirect(uri):
    """http://127.0.0.1:PORT/PATH only (RFC 8252, 7.3); the URI goes into a Location header as is."""
    if not uri or not all(33 <= ord(c) < 127 for c in uri):
        return False
    try:
        parts = urlsplit(uri)
        port = parts.port
    except ValueError:
        return False
    return (parts.scheme == "http" and bool(port) and parts.netloc == f"127.0.0.1:{port}"
            and parts.path.startswith("/") and not parts.fragment)


def form(text):
    """Form parameters; each may appear once (RFC 6749, 3.1)."""
    try:
        pairs = parse_qsl(text, keep_blank_values=True, encoding="utf-8", errors="strict", max_num_fields=32)
    except (ValueError, UnicodeDecodeError) as e:
        raise BadRequest(f"unreadable parameters: {e}") from None
    params = {}
    for key, value in pairs:
        if key in params:
            raise Refused("invalid_request", f"{key} is given more than once")
        params[key] = value
    return params


def need(params, name):
    value = params.get(name)
    if not value:
        raise Refused("invalid_request", f"{name} is missing")
    return value


class Provider:
    """All codes, grants and tokens. Requests come on many threads, so one lock guards them."""

    def __init__(self, options):
        self.o = options
        self.lock = threading.Lock()
        self.codes = {}    # code -> grant, redirect_uri, challenge, expires
        self.grants = {}   # grant id -> scope, revoked
        self.refresh = {}  # refresh token -> grant, expires (None: never), valid
        self.access = {}   # access token -> grant, expires, valid
        self.devices = {}  # device code -> user_code, scope, expires, approved, last_poll, done
        self.stats = {"token": dict.fromkeys(GRANT_NAMES.values(), 0), "refresh_failures": 0,
                      "introspect": 0, "authorize": 0, "revoke": 0}

    def path(self, name):
        return os.path.join(self.o.dir, name)

    def new_grant(self, scope):
        grant = secrets.token_hex(8)
        self.grants[grant] = {"scope": scope, "revoked": False}
        return grant

    def issue(self, grant, with_refresh):
        """Caller holds the lock. The tokens reach issued-tokens before anyone can see them."""
        now = time.time()
        access = secrets.token_urlsafe(32)
        self.access[access] = {"grant": grant, "expires": now + self.o.access_lifetime, "valid": True}
        reply = {"access_token": access, "token_type": "Bearer", "expires_in": self.o.access_lifetime,
                 "scope": self.grants[grant]["scope"]}
        if with_refresh:
            refresh = secrets.token_urlsafe(32)
            lifetime = self.o.refresh_lifetime
            self.refresh[refresh] = {"grant": grant, "expires": now + lifetime if lifetime else None, "valid": True}
            reply["refresh_token"] = refresh
        with open(self.path("issued-tokens"), "a") as f:
            f.write(access + "\n" + (reply["refresh_token"] + "\n" if with_refresh else ""))
        return reply

    def live(self, entry):
        return (entry is not None and entry["valid"] and not self.grants[entry["grant"]]["revoked"]
                and (entry["expires"] is None or time.time() < entry["expires"]))

    def log(self, line):
        with self.lock, open(self.path("requests.log"), "a") as f:
            f.write(time.strftime("%H:%M:%S ") + line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A stalled client must not hold a thread forever; yet Dovecot keeps an idle
    # connection 60 s, and our close racing its next request would fail a sign-in.
    timeout = 90
    server_version = "oauth-test-provider"

    def log_message(self, *args):
        pass  # the request line may carry a code or a token; requests.log has what is safe

    def dispatch(self):
        self.p, self.status, self.grant_type = self.server.provider, 0, "-"
        path, _, query = self.path.partition("?")
        route = ROUTES.get((self.command, path))
        try:
            body = self.read_body()
            if route is None:
                self.text(404, "not found\n")
                outcome = "not-found"
            else:
                if body and not self.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
                    raise Refused("invalid_request", "the body must be application/x-www-form-urlencoded")
                # A POST's parameters are in its body: a code or secret in a URL is a client's fault.
                self.query = form(query)
                outcome = route(self, form(body) if self.command == "POST" else self.query)
        except Refused as e:
            headers = [("WWW-Authenticate", 'Basic realm="oauth-test-provider"')] if e.status == 401 else []
            self.json(e.status, {"error": e.error, "error_description": e.description}, headers)
            outcome = e.error
        except (BadRequest, UnicodeDecodeError) as e:
            self.close_connection = True  # what is left of the request cannot be trusted
            self.text(400, f"bad request: {e}\n")
            outcome = "bad-request"
        except Exception:
            traceback.print_exc()
            self.close_connection = True
            self.text(500, "internal error\n")
            outcome = "internal-error"
        # Only fixed words reach the log: a hostile path or grant type could carry a token or a newline.
        self.p.log(f"{self.command} {path if route else '?'} {self.grant_type} {self.status} {outcome}")

    do_GET = do_POST = dispatch

    def read_body(self):
        if self.headers.get("Transfer-Encoding"):
            raise BadRequest("only bodies with a Content-Length are read")
        length = self.headers.get("Content-Length", "0").strip()
        if not length.isdigit() or int(length) > MAX_BODY:
            raise BadRequest("bad or too large Content-Length")
        data = self.rfile.read(int(length))
        if len(data) != int(length):
            raise BadRequest("the body ended early")
        return data.decode("utf-8")

    def reply(self, status, data, content_type, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")  # RFC 6749, 5.1
        for name, value in headers:
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.status = status

    def json(self, status, value, headers=()):
        self.reply(status, json.dumps(value).encode(), "application/json", headers)

    def text(self, status, message):
        self.reply(status, message.encode(), "text/plain; charset=utf-8")

    def client(self, params):
        """The client id from the body or HTTP Basic; a secret is accepted and ignored."""
        basic = None
        authorization = self.headers.get("Authorization", "")
        if authorization[:6].lower() == "basic ":
            try:
                basic = unquote_plus(base64.b64decode(authorization[6:].strip(), validate=True).decode().partition(":")[0])
            except (ValueError, UnicodeDecodeError):
                raise Refused("invalid_client", "unreadable Basic credentials", 401) from None
        given = params.get("client_id")
        if basic is not None and given is not None and basic != given:
            raise Refused("invalid_request", "two different client ids")
        if (given if given is not None else basic) != self.p.o.client_id:
            raise Refused("invalid_client", "unknown client", 401)

    def authorize(self, params):
        with self.p.lock:
            self.p.stats["authorize"] += 1
        redirect_uri = params.get("redirect_uri", "")
        # Without a trusted redirect_uri or client, an error must not redirect (RFC 6749, 4.1.2.1).
        if not loopback_redirect(redirect_uri):
            raise BadRequest("redirect_uri must be http://127.0.0.1:PORT/PATH")
        if params.get("client_id") != self.p.o.client_id:
            raise BadRequest("unknown client_id")
        reply = {}
        if params.get("response_type") != "code":
            reply["error"] = "unsupported_response_type"
        elif params.get("code_challenge_method") != "S256" or not CHALLENGE.fullmatch(params.get("code_challenge", "")):
            reply.update(error="invalid_request", error_description="PKCE with S256 is required")
        elif self.p.o.deny_authorization:
            reply["error"] = "access_denied"
        else:
            reply["code"] = secrets.token_urlsafe(24)
            with self.p.lock:
                self.p.codes[reply["code"]] = {
                    "grant": self.p.new_grant(params.get("scope", "")), "redirect_uri": redirect_uri,
                    "challenge": params["code_challenge"], "expires": time.time() + CODE_LIFETIME}
        if "state" in params:
            reply["state"] = params["state"]
        location = redirect_uri + ("&" if "?" in redirect_uri else "?") + urlencode(reply)
        self.reply(302, b"", "text/plain", [("Location", location)])
        return reply.get("error", "code")

    def token(self, params):
        grant_type = need(params, "grant_type")
        if grant_type not in GRANT_NAMES:
            raise Refused("unsupported_grant_type", "unsupported grant_type")
        self.grant_type = GRANT_NAMES[grant_type]
        with self.p.lock:
            self.p.stats["token"][self.grant_type] += 1
            try:
                self.client(params)
                reply = GRANTS[grant_type](self, params)
            except Refused:
                # Every refused refresh counts, so a test sees a client that keeps retrying.
                if grant_type == "refresh_token":
                    self.p.stats["refresh_failures"] += 1
                raise
        self.json(200, reply)
        return "issued"

    def code_grant(self, params):
        code, redirect_uri, verifier = (need(params, n) for n in ("code", "redirect_uri", "code_verifier"))
        entry = self.p.codes.pop(code, None)  # single use, even when this attempt fails
        if entry is None or time.time() >= entry["expires"]:
            raise Refused("invalid_grant", "unknown, used or expired code")
        if redirect_uri != entry["redirect_uri"]:
            raise Refused("invalid_grant", "redirect_uri differs from the authorization request's")
        if not VERIFIER.fullmatch(verifier) or s256(verifier) != entry["challenge"]:
            raise Refused("invalid_grant", "code_verifier does not match the code_challenge")
        return self.p.issue(entry["grant"], with_refresh=True)

    def refresh_grant(self, params):
        entry = self.p.refresh.get(need(params, "refresh_token"))
        if not self.p.live(entry):
            raise Refused("invalid_grant", "unknown, revoked or expired refresh token")
        if self.p.o.rotate_refresh:
            entry["valid"] = False
        return self.p.issue(entry["grant"], with_refresh=self.p.o.rotate_refresh)

    def device_grant(self, params):
        entry = self.p.devices.get(need(params, "device_code"))
        if entry is None or entry["done"]:
            raise Refused("invalid_grant", "unknown or used device code")
        if time.time() >= entry["expires"]:
            raise Refused("expired_token", "the device code expired")
        # A little slack: a client that waits the interval must never be told to slow down.
        too_soon = time.monotonic() - entry["last_poll"] < DEVICE_INTERVAL - 0.05
        entry["last_poll"] = time.monotonic()
        if too_soon:
            raise Refused("slow_down", f"poll at most every {DEVICE_INTERVAL} s")
        if not entry["approved"]:
            raise Refused("authorization_pending", "not approved yet")
        entry["done"] = True
        return self.p.issue(self.p.new_grant(entry["scope"]), with_refresh=True)

    def device(self, params):
        self.client(params)
        user_code = "".join(secrets.choice(USER_CODE_LETTERS) for _ in range(8))
        user_code = user_code[:4] + "-" + user_code[4:]
        device_code = secrets.token_urlsafe(32)
        with self.p.lock:
            self.p.devices[device_code] = {
                "user_code": user_code, "scope": params.get("scope", ""), "expires": time.time() + DEVICE_LIFETIME,
                "approved": False, "last_poll": float("-inf"), "done": False}
        verify = f"http://127.0.0.1:{self.server.server_address[1]}/device/verify"
        self.json(200, {"device_code": device_code, "user_code": user_code, "verification_uri": verify,
                        "verification_uri_complete": verify + "?" + urlencode({"user_code": user_code}),
                        "expires_in": DEVICE_LIFETIME, "interval": DEVICE_INTERVAL})
        return "issued"

    def approve(self, params):
        user_code = params.get("user_code") or self.query.get("user_code", "")
        wanted = user_code.replace("-", "").upper()  # as a person may type it
        with self.p.lock:
            pending = [entry for entry in self.p.devices.values()
                       if entry["user_code"].replace("-", "") == wanted and not entry["done"]
                       and time.time() < entry["expires"]]
            for entry in pending:
                entry["approved"] = True
        if not pending:
            self.text(400, "no such pending user code\n")
            return "unknown-user-code"
        self.text(200, "approved\n")
        return "approved"

    def introspect(self, params):
        token = params.get("token")
        authorization = self.headers.get("Authorization", "")
        if token is None and authorization[:7].lower() == "bearer ":
            token = authorization[7:].strip()
        if not token:
            raise Refused("invalid_request", "token is missing")
        with self.p.lock:
            self.p.stats["introspect"] += 1
            entry = self.p.access.get(token)
            if not self.p.live(entry):
                reply = {"active": False}
            else:
                user = self.p.o.user
                reply = {"active": True, "username": user, "email": user, "exp": int(entry["expires"]),
                         "scope": self.p.grants[entry["grant"]]["scope"], "client_id": self.p.o.client_id,
                         "token_type": "Bearer"}
        self.json(200, reply)
        return "active" if reply["active"] else "inactive"

    def revoke(self, params):
        token = need(params, "token")
        with self.p.lock:
            self.p.stats["revoke"] += 1
            if token in self.p.refresh:
                self.p.grants[self.p.refresh[token]["grant"]]["revoked"] = True
            elif token in self.p.access:
                self.p.access[token]["valid"] = False
        self.reply(200, b"", "text/plain")  # also for an unknown token (RFC 7009, 2.2)
        return "revoked"

    def show_stats(self, params):
        with self.p.lock:
            stats = json.dumps(self.p.stats)
        self.reply(200, stats.encode(), "application/json")
        return "shown"


GRANTS = {"authorization_code": Handler.code_grant, "refresh_token": Handler.refresh_grant,
          DEVICE_GRANT: Handler.device_grant}
ROUTES = {("GET", "/authorize"): Handler.authorize, ("POST", "/token"): Handler.token,
          ("POST", "/device"): Handler.device, ("GET", "/device/verify"): Handler.approve,
          ("GET", "/device/approve"): Handler.approve, ("POST", "/device/approve"): Handler.approve,
          ("GET", "/introspect"): Handler.introspect, ("POST", "/introspect"): Handler.introspect,
          ("POST", "/revoke"): Handler.revoke, ("GET", "/stats"): Handler.show_stats}


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        # HTTPServer's own would look the name of 127.0.0.1 up, which can stall without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "127.0.0.1", self.server_address[1]

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):  # a client that left is no fault here
            super().handle_error(request, client_address)


def write_atomically(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description="A small OAuth 2.0 provider for tests.")
    parser.add_argument("dir")
    parser.add_argument("--user", required=True)
    parser.add_argument("--client-id", default="velmora-test")
    parser.add_argument("--access-lifetime", type=int, default=3600)
    parser.add_argument("--refresh-lifetime", type=int, default=0)
    parser.add_argument("--rotate-refresh", action="store_true")
    parser.add_argument("--deny-authorization", action="store_true")
    options = parser.parse_args()
    if options.access_lifetime <= 0 or options.refresh_lifetime < 0:
        parser.error("lifetimes are whole seconds: access above 0, refresh 0 (never expires) or more")
    os.makedirs(options.dir, exist_ok=True)
    server = Server(("127.0.0.1", 0), Handler)
    server.provider = Provider(options)
    write_atomically(os.path.join(options.dir, "pid"), f"{os.getpid()}\n")
    # The socket listens already: a client that reads the port now waits in the backlog at worst.
    write_atomically(os.path.join(options.dir, "port"), f"{server.server_address[1]}\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        sys.exit(0)


if __name__ == "__main__":
    main()
