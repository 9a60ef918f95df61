"""What the browser tests share: a folder served on 127.0.0.1, and headless
Chromium started through ChromeDriver.

Chromium is Debian's (/usr/bin/chromium and /usr/bin/chromedriver) unless
CHROMIUM and CHROMEDRIVER name others. It is started with no first-run
page and no connections of its own (the machines the tests run on reach no
network), and without its sandbox only when the test runs as root, where
Chromium does not start with it.
"""

import http.server
import os
import shutil
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class Server:
    """One folder on 127.0.0.1, every request logged as (path, status)."""

    def __init__(self, root):
        self.requests = []
        log = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=str(root), **k)

            def log_request(self, code="-", size="-"):
                log.append((self.path, int(code)))

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def paths(self):
        return [path for path, _ in self.requests]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def start(flags=(), logs=("browser",)):
    """A headless Chromium with `flags` beside the common ones, keeping the
    log kinds `logs` ("browser", "performance") for the test to read."""
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    common = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-quic"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        common.append("--no-sandbox")
    for flag in [*common, *flags]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {kind: "ALL" for kind in logs})
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(options=options, service=Service(executable_path=driver))
