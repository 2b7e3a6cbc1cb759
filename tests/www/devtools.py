"""A small DevTools client over chromium's debugging pipe: the browser reads commands on its
fd 3 and writes answers and events on its fd 4, each message JSON ended by a NUL byte. It
opens one page, navigates, fills and submits forms, evaluates, reads cookies, and fails on
any script exception the page throws."""

import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time


class BrowserError(RuntimeError):
    pass


class Chromium:
    def __init__(self, timeout=30):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="vek_chromium_")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        cmd = ["chromium", "--headless"]
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        cmd += ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-sync", "--disable-component-update",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe", "about:blank"]

        def pipes_at_3_and_4():
            # Both ends are moved above 4 first so that neither is overwritten on the way.
            os.dup2(os.dup2(to_browser_r, 10), 3)
            os.dup2(os.dup2(from_browser_w, 11), 4)
            os.close(10)
            os.close(11)

        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=pipes_at_3_and_4,
                                     close_fds=False, start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.exceptions = []
        self.session = None
        try:
            target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            self.session = self.call("Target.attachToTarget",
                                     {"targetId": target, "flatten": True})["sessionId"]
            self.call("Page.enable")
            self.call("Runtime.enable")
        except BaseException:
            self.close()
            raise

    # The pipe itself.
    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.to_browser, data):]

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise BrowserError("no answer from chromium in time")
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise BrowserError("chromium closed its pipe")
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        message = json.loads(message)
        if message.get("method") == "Runtime.exceptionThrown":
            self.exceptions.append(message["params"]["exceptionDetails"])
        return message

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session is not None:
            message["sessionId"] = self.session
        self._send(message)
        deadline = time.time() + self.timeout
        while True:
            answer = self._receive(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise BrowserError("%s: %s" % (method, answer["error"]))
                self._check()
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def wait_event(self, method):
        deadline = time.time() + self.timeout
        while True:
            for i, e in enumerate(self.events):
                if e["method"] == method:
                    del self.events[i]
                    self._check()
                    return e["params"]
            self.events.append(self._receive(deadline))

    def _check(self):
        if self.exceptions:
            raise BrowserError("script exception: %s" % json.dumps(self.exceptions[0]))

    # What the tests do with a page.
    def navigate(self, url):
        self.events = [e for e in self.events if e["method"] != "Page.loadEventFired"]
        self.call("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise BrowserError("script exception: %s" % json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def submit(self, fields, form=0):
        """Fills the named fields of the page's form and submits it; returns after the answer
        page has loaded."""
        self.events = [e for e in self.events if e["method"] != "Page.loadEventFired"]
        self.evaluate("(() => { const f = document.forms[%d];"
                      " for (const [k, v] of Object.entries(%s)) f.elements[k].value = v;"
                      " f.submit(); })()" % (form, json.dumps(fields)))
        self.wait_event("Page.loadEventFired")

    def cookies(self):
        """Every cookie the browser holds, HttpOnly ones too: name -> cookie record."""
        return {c["name"]: c for c in self.call("Network.getAllCookies")["cookies"]}

    def close(self):
        # The browser's helpers run in its own process group, led by its pid: they go with it,
        # before its profile is removed.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        time.sleep(0.2)
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
