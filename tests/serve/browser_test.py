#!/usr/bin/env python3
"""The graph browser in a real browser: headless Chromium driven by Selenium
over `qtrell serve` on the sample. Opens the list, filters it, chooses rows
with the keys, opens a function and counts its picture's nodes and edges
against its GDL file, follows a call and a branch, comes back, searches the
graph, selects a block's text, reloads, changes an answer, lays out a graph
above the block limit when asked, shows C++ names demangled, follows the
system's dark mode, and lists a function's matches in an index. With --screenshot, saves a picture of the page
(the README's)."""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import headless_chromium  # noqa: E402

SKIP = headless_chromium.SKIP
WAIT_SECONDS = 60
MAIN, CLASSIFY = "004016d5", "0040160b"

try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("browser test: python3-selenium is missing (scripts/setup.sh installs it)")
    sys.exit(SKIP)


class Server:
    """`qtrell serve` on a free port; stopped by an interrupt at the end."""

    def __init__(self, qtrell, binary, *options):
        self.process = subprocess.Popen([qtrell, "serve", binary, "--port", "0", *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.fullmatch(r"qtrell: serving (.+) at (http://127\.0\.0\.1:(\d+)/)\n", line)
        if not match or match.group(1) != binary or match.group(3) == "0":
            self.process.kill()
            raise AssertionError("unexpected first line: %r" % line)
        self.url = match.group(2)

    def fetch(self, path):
        with urllib.request.urlopen(self.url + path.lstrip("/"), timeout=WAIT_SECONDS) as response:
            return response.read().decode("utf-8")

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        status = self.process.wait(timeout=WAIT_SECONDS)
        errors = self.process.stderr.read()
        assert status == 0, "qtrell serve ended with %d: %s" % (status, errors)
        assert errors == "", errors


def start_browser(profile):
    return headless_chromium.start_browser("browser test", profile)


def gdl_counts(gdl):
    nodes = len(re.findall(r"\bnode:\s*\{", gdl))
    edges = len(re.findall(r"\b(?:near|back)?edge:\s*\{", gdl))
    return nodes, edges


class Page:
    def __init__(self, driver, server):
        self.driver, self.server = driver, server
        self.wait = WebDriverWait(driver, WAIT_SECONDS)

    def css(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def path(self):
        return self.driver.execute_script("return location.pathname + location.search + location.hash")

    def wait_for_graph(self, path, title):
        self.wait.until(lambda d: self.path() == path)
        self.wait.until(lambda d: self.css("#canvas svg g.node"))
        heading = self.css("#function-title")[0].text
        assert heading == title, heading

    def svg_text(self):
        return self.driver.execute_script("return document.querySelector('#canvas svg').textContent")

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def marked(self, kind):
        return self.script("return [...document.querySelectorAll('#canvas svg g.node.%s title')].map(t => t.textContent)" % kind)

    def open_list(self, filter_text):
        self.driver.get(self.server.url)
        self.wait.until(lambda d: self.css("#rows .row"))
        box = self.css("#filter")[0]
        box.clear()
        box.send_keys(filter_text)
        self.wait.until(lambda d: all(filter_text.lower() in row.text.lower() for row in self.css("#rows .row .name")))
        return box


def check_list(page, total):
    page.driver.get(page.server.url)
    page.wait.until(lambda d: page.css("#rows .row"))
    assert page.css("#count")[0].text == "%d of %d functions" % (total, total), page.css("#count")[0].text
    rendered = len(page.css("#rows .row"))
    assert 0 < rendered < total or total < 60, rendered  # only the rows in sight exist

    page.css("#filter")[0].send_keys("main")
    page.wait.until(lambda d: not page.css("#count")[0].text.startswith("%d of" % total))
    names = [row.text for row in page.css("#rows .row .name a")]
    assert "_main" in names, names
    assert all("main" in name.lower() for name in names), names

    # Sorted by size, largest first: a second click turns the order round.
    size = page.css("#list-head button[data-sort='size']")[0]
    size.click()
    size.click()
    sizes = [int(cell.text) for cell in page.css("#rows .row .number:nth-of-type(4)")]
    assert sizes == sorted(sizes, reverse=True) and len(sizes) == len(names), sizes


def check_function(page):
    page.css("#rows a[href='/function/%s']" % MAIN)[0].click()
    page.wait_for_graph("/function/" + MAIN, "_main at " + MAIN)
    nodes, edges = gdl_counts(page.server.fetch("/graph/%s.gdl" % MAIN))
    assert (nodes, edges) == (len(page.css("#canvas svg g.node")), len(page.css("#canvas svg g.edge"))), (nodes, edges)
    assert nodes == 3 and edges == 3
    assert "'Hello" in page.svg_text()
    page.wait.until(lambda d: page.css("#text-digest"))
    assert re.fullmatch(r"[0-9a-f]{32}", page.css("#text-digest")[0].text)
    href = page.css("#download-svg")[0].get_attribute("href")
    assert href == page.server.url + "graph/%s.svg" % MAIN, href

    # A branch target centres its block and marks it.
    page.css("#canvas svg text.branch-link[data-block='00401701']")[0].click()
    page.wait.until(lambda d: page.path().endswith("#block-00401701"))
    marked = page.driver.execute_script(
        "return [...document.querySelectorAll('#canvas svg g.node.highlight title')].map(t => t.textContent)")
    assert marked == ["00401701"], marked


def check_call_and_back(page):
    page.css("#canvas svg text.call-link[data-function='%s']" % CLASSIFY)[0].click()
    page.wait_for_graph("/function/" + CLASSIFY, "_classify at " + CLASSIFY)
    page.wait.until(lambda d: page.css("#callers a[href='/function/%s']" % MAIN))
    page.driver.back()  # the block of main, then main itself
    page.driver.back()
    page.wait_for_graph("/function/" + MAIN, "_main at " + MAIN)


def check_list_keys(page):
    # Enter opens the function of exactly that name, not the first by
    # address whose name holds it (_mainCRTStartup).
    box = page.open_list("_main")
    names = [row.text for row in page.css("#rows .row .name a")]
    assert "_main" in names and names[0] != "_main", names
    box.send_keys(Keys.ENTER)
    page.wait_for_graph("/function/" + MAIN, "_main at " + MAIN)

    # The arrow keys choose a row, Enter opens it.
    box = page.open_list("main")
    box.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    chosen = page.css("#rows .row.current .name a")
    assert len(chosen) == 1, chosen
    second = page.css("#rows .row .name a")[1]
    assert chosen[0].text == second.text, (chosen[0].text, second.text)
    href = second.get_attribute("href")
    box.send_keys(Keys.ENTER)
    page.wait.until(lambda d: d.current_url == href)

    # In the whole list the focus stays in it while the rows are made anew.
    page.driver.get(page.server.url)
    page.wait.until(lambda d: page.css("#rows .row"))
    page.css("#rows")[0].click()
    ActionChains(page.driver).send_keys(Keys.END).perform()
    page.wait.until(lambda d: page.script("return document.getElementById('rows').scrollTop") > 0)
    last = page.script("return state.shown[state.shown.length - 1][0]")
    page.wait.until(lambda d: page.css("#rows .row.current a[href='/function/%s']" % last))
    assert page.script("return document.activeElement.id") == "rows"
    ActionChains(page.driver).send_keys(Keys.ARROW_UP).perform()
    page.wait.until(lambda d: page.script("return state.current") == page.script("return state.shown.length") - 2)
    assert page.script("return document.activeElement.id") == "rows"


def check_graph_search(page):
    box = page.css("#graph-search")[0]
    # An address inside a block goes to that block.
    box.send_keys("0x401702", Keys.ENTER)
    page.wait.until(lambda d: page.marked("highlight") == ["00401701"])
    assert page.css("#search-status")[0].text == "block 00401701"
    box.clear()
    box.send_keys("Hello", Keys.ENTER)
    page.wait.until(lambda d: page.marked("found"))
    found = page.marked("found")
    status = page.css("#search-status")[0].text
    assert status == "1 of %d" % len(found), (status, found)
    box.clear()
    box.send_keys("no such text anywhere", Keys.ENTER)
    page.wait.until(lambda d: page.css("#search-status")[0].text == "not found")
    assert page.marked("found") == []


def check_block_text_selectable(page):
    page.css("#fit")[0].click()
    text = max(page.css("#canvas svg g.node text"), key=lambda t: t.size["width"])
    before = page.script("return document.querySelector('#canvas svg').getAttribute('viewBox')")
    width = text.size["width"]
    ActionChains(page.driver).move_to_element_with_offset(text, -width / 2 + 1, 0).click_and_hold() \
        .move_by_offset(width - 2, 0).release().perform()
    selected = page.script("return window.getSelection().toString()")
    assert selected.strip() != "", selected
    assert page.script("return document.querySelector('#canvas svg').getAttribute('viewBox')") == before  # no pan
    page.script("window.getSelection().removeAllRanges()")


def check_reload_and_deep_link(page):
    page.driver.refresh()
    page.wait_for_graph("/function/" + MAIN, "_main at " + MAIN)
    # The labels link to the functions they call, the list being read first.
    page.wait.until(lambda d: page.css("#canvas svg text.call-link[data-function='%s']" % CLASSIFY))
    page.wait.until(lambda d: page.css("#binary")[0].text != "")
    assert page.driver.title == "_main at " + MAIN, page.driver.title
    # A long name is cut short: the controls stay on the screen.
    page.script("document.getElementById('function-title').textContent = 'x'.repeat(3000)")
    right = page.script("return document.getElementById('fit').getBoundingClientRect().right")
    assert right <= page.script("return window.innerWidth"), right
    assert page.script("return document.documentElement.scrollWidth <= window.innerWidth")


def check_answer_changes_graph(page):
    Select(page.css("#answers select[name='strip']")[0]).select_by_value("yes")
    page.wait_for_graph("/function/%s?strip=yes" % MAIN, "_main at " + MAIN)
    assert "'Hello" not in page.svg_text()
    href = page.css("#download-gdl")[0].get_attribute("href")
    assert href.endswith("/graph/%s.gdl?strip=yes" % MAIN), href
    page.driver.back()
    page.wait_for_graph("/function/" + MAIN, "_main at " + MAIN)
    assert "'Hello" in page.svg_text()


def check_large_graph(driver, qtrell, binary):
    server = Server(qtrell, binary, "--max-blocks", "2")
    try:
        page = Page(driver, server)
        driver.get(server.url + "function/" + MAIN)
        page.wait.until(lambda d: page.css("#lay-out-anyway"))
        notice = page.css("#canvas .notice")[0].text
        assert "3 blocks" in notice, notice
        page.css("#lay-out-anyway")[0].click()
        page.wait_for_graph("/function/%s?force=yes" % MAIN, "_main at " + MAIN)
        assert len(page.css("#canvas svg g.node")) == 3
    finally:
        server.stop()


def check_demangled_names(driver, qtrell, directory):
    """A C++ name is shown demangled when asked, in the list and the title,
    and the choice is kept."""
    database = os.path.join(directory, "cpp.json")
    with open(database, "w") as out:
        json.dump({"processor": "metapc", "cursor": "0x401000",
                   "functions": [{"start": "0x401000", "end": "0x401001", "name": "_ZN3app4mainEv"}],
                   "items": [{"ea": "0x401000", "size": 1, "bytes": "c3", "mnemonic": "ret", "operands": []}]}, out)
    server = Server(qtrell, database)
    try:
        page = Page(driver, server)
        driver.get(server.url)
        page.wait.until(lambda d: page.css("#rows .row"))
        assert page.css("#rows .row .name a")[0].text == "_ZN3app4mainEv"
        assert page.css("#rows .row .name .other-name")[0].text == "app::main()"
        page.css("#demangle")[0].click()
        page.wait.until(lambda d: page.css("#rows .row .name a")[0].text == "app::main()")
        driver.refresh()
        page.wait.until(lambda d: page.css("#rows .row .name a") and page.css("#rows .row .name a")[0].text == "app::main()")
        page.css("#rows .row .name a")[0].click()
        page.wait.until(lambda d: page.css("#function-title")[0].text == "app::main() at 00401000")
        page.script("localStorage.removeItem('qtrell.demangle')")
    finally:
        server.stop()


def check_index_matches(driver, qtrell, directory):
    """With --index, a function's page lists its matches in the index: one
    in the served file itself is a link to its page; one in another file
    names that file."""
    def database(path, cursor):
        ret = {"size": 1, "bytes": "c3", "mnemonic": "ret", "operands": []}
        with open(path, "w") as out:
            json.dump({"processor": "metapc", "cursor": cursor,
                       "functions": [{"start": "0x401000", "end": "0x401001", "name": "first_ret"},
                                     {"start": "0x401001", "end": "0x401002", "name": "second_ret"}],
                       "items": [dict(ret, ea="0x401000"), dict(ret, ea="0x401001")]}, out)
    served, other = os.path.join(directory, "served.json"), os.path.join(directory, "other.json")
    database(served, "0x401000")
    database(other, "0x401001")  # the same functions in a file of other bytes
    index = os.path.join(directory, "served.qidx")
    subprocess.run([qtrell, "index", "add", index, served, other], check=True, capture_output=True)
    server = Server(qtrell, served, "--index", index)
    try:
        page = Page(driver, server)
        driver.get(server.url + "function/00401000")
        page.wait.until(lambda d: page.css("#index-matches li"))
        here = [(a.text, a.get_attribute("href")) for a in page.css("#index-matches li.here a")]
        assert here == [("second_ret", server.url + "function/00401001")], here
        elsewhere = sorted(li.text for li in page.css("#index-matches li.elsewhere"))
        assert elsewhere == ["exact 1.00 first_ret in " + other, "exact 1.00 second_ret in " + other], elsewhere
        page.css("#index-matches li.here a")[0].click()
        page.wait.until(lambda d: page.css("#function-title")[0].text == "second_ret at 00401001")
        page.wait.until(lambda d: [a.text for a in page.css("#index-matches li.here a")] == ["first_ret"])
    finally:
        server.stop()


def check_dark_mode(page):
    colours = {}
    for scheme in ("light", "dark"):
        page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        colours[scheme] = page.script("return [getComputedStyle(document.body).backgroundColor, "
                                      "getComputedStyle(document.body).color]")
    page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    assert colours["light"] == ["rgb(246, 246, 244)", "rgb(34, 34, 34)"], colours
    assert colours["dark"] == ["rgb(28, 30, 32)", "rgb(221, 221, 221)"], colours


def severe_messages(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--screenshot", help="save a picture of a function's page here")
    arguments = parser.parse_args()

    profile = tempfile.mkdtemp(prefix="qtrell-browser-")
    driver = start_browser(profile)
    server = None
    try:
        server = Server(arguments.qtrell, arguments.binary)
        page = Page(driver, server)
        total = len(__import__("json").loads(server.fetch("/api/functions"))["functions"])
        check_list(page, total)
        check_function(page)
        check_call_and_back(page)
        if arguments.screenshot:
            page.css("#fit")[0].click()
            driver.save_screenshot(arguments.screenshot)
        check_graph_search(page)
        check_block_text_selectable(page)
        check_reload_and_deep_link(page)
        check_answer_changes_graph(page)
        check_dark_mode(page)
        check_list_keys(page)
        severe = severe_messages(driver)
        assert severe == [], severe
        server.stop()
        server = None
        check_large_graph(driver, arguments.qtrell, arguments.binary)
        check_demangled_names(driver, arguments.qtrell, profile)
        check_index_matches(driver, arguments.qtrell, profile)
    finally:
        if server:
            server.process.kill()
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("browser test: passed")


if __name__ == "__main__":
    main()
