#!/usr/bin/python3
# Drives a headless Chromium over its DevTools protocol. Waits for the
# browser's DevToolsActivePort file, opens the address in its page, waits
# for the load event, then evaluates each expression in turn (a promise is
# awaited) and prints its value as one JSON line. An expression of the form
# "screenshot:<width>x<height>:<file>" instead writes a PNG of the page at
# that window size (a phone's below 600 wide) and prints the file name. One of the form
# "preload:<file>" is not evaluated in turn: the file's script runs in the page before the page's
# own (a stand-in for the site, say) and nothing is printed for it. One of the form
# "window:<width>x<height>" sizes the window as a screenshot does and prints the size. The expression "close"
# closes the page as the user closes its tab (the page's pagehide runs) and prints "closed"; nothing can follow
# it. Last it prints the number of script exceptions and of failed requests, with the first of each.
import base64
import json
import sys
import time
import urllib.request

import websocket

port_file, address, *expressions = sys.argv[1:]
deadline = time.time() + 60
while True:
    try:
        with open(port_file) as f:
            port = f.read().split()[0]
        break
    except (OSError, IndexError):
        if time.time() > deadline:
            sys.exit("no DevTools port")
        time.sleep(0.05)

targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=60))
page = next(t for t in targets if t["type"] == "page")
ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
events = []
counter = 0


def call(method, **params):
    global counter
    counter += 1
    ws.send(json.dumps({"id": counter, "method": method, "params": params}))
    limit = time.time() + 60
    while True:
        if time.time() > limit:
            sys.exit("no answer to " + method)
        message = json.loads(ws.recv())
        if message.get("id") == counter:
            return message
        events.append(message)


def wait_for(method):
    limit = time.time() + 60
    while not any(e.get("method") == method for e in events):
        if time.time() > limit:
            sys.exit("no " + method)
        events.append(json.loads(ws.recv()))


call("Runtime.enable")
call("Network.enable")
call("Page.enable")
for expression in [e for e in expressions if e.startswith("preload:")]:
    with open(expression.split(":", 1)[1]) as f:
        call("Page.addScriptToEvaluateOnNewDocument", source=f.read())
expressions = [e for e in expressions if not e.startswith("preload:")]
call("Page.navigate", url=address)
wait_for("Page.loadEventFired")
closed = False
for expression in expressions:
    if expression == "close":
        # The page goes with its target: the answer may not come.
        try:
            call("Page.close")
        except (Exception, SystemExit):
            pass
        closed = True
        print(json.dumps("closed"))
        sys.stdout.flush()
        break
    if expression.startswith("window:"):
        width, height = (int(v) for v in expression.split(":", 1)[1].split("x"))
        call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
             mobile=width < 600)
        time.sleep(0.5)  # let the page lay itself out at the new size
        print(json.dumps("%dx%d" % (width, height)))
        sys.stdout.flush()
        continue
    if expression.startswith("screenshot:"):
        _, size, path = expression.split(":", 2)
        width, height = (int(v) for v in size.split("x"))
        call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
             mobile=width < 600)
        time.sleep(0.5)  # let the page lay itself out at the new size
        shot = call("Page.captureScreenshot", format="png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["result"]["data"]))
        print(json.dumps(path))
        sys.stdout.flush()
        continue
    answer = call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
    result = answer.get("result", {})
    if "exceptionDetails" in result:
        print(json.dumps("exception: " + result["exceptionDetails"].get("text", "")))
    else:
        print(json.dumps(result.get("result", {}).get("value")))
    sys.stdout.flush()
exceptions = [e for e in events if e.get("method") == "Runtime.exceptionThrown"]
failed = [e for e in events if e.get("method") == "Network.loadingFailed" and
          not e["params"].get("canceled")]
posted = sorted({e["params"]["request"]["url"].rstrip("/").rsplit("/", 1)[-1] for e in events
                 if e.get("method") == "Network.requestWillBeSent" and e["params"]["request"]["method"] == "POST"})
print(json.dumps({"exceptions": len(exceptions), "failed": len(failed), "posted": posted,
                  "firstException": exceptions[0]["params"]["exceptionDetails"].get("text") if exceptions else "",
                  "firstFailed": failed[0]["params"].get("errorText") if failed else ""}))
try:
    ws.close()
except Exception:
    if not closed:
        raise
