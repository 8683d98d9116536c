#!/usr/bin/env python3
"""The side-by-side page of `qtrell diff --view` in a real browser: headless
Chromium driven by Selenium over the page written for sum_to of the sample
and its edited copy (its loop adds squares now; the PE's compiler also gives
it other registers). Opens fitted on the first change; n and p go from
change to change and move the view there; a drag and the wheel move both
panes in step; a block under the pointer lights up its partner; a click
shows its instructions against its partner's, registers renamed told apart
from instructions added; a window too small to read the whole picture in
opens zoomed in on the first change; an identical pair has no change to go
to; nothing is fetched."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import headless_chromium  # noqa: E402

SKIP = headless_chromium.SKIP
WAIT_SECONDS = 30
TOLERANCE = 2.5  # pixels: strokes and rounding
READABLE_ZOOM = 1  # as the page's script has it

try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("diff page test: python3-selenium is missing (scripts/setup.sh installs it)")
    sys.exit(SKIP)

# What each build's page shows: the changes, the first one's blocks and
# instruction rows, the second change, an unchanged pair to hover and a
# block to click with its partner and rows.
CASES = {
    "pe": {
        "function": "_sum_to", "stops": 4,
        "first": ("004015e0", "004015e0"),
        "first_rows": ["same", "same", "added", "renamed", "renamed", "same"],
        "first_renaming": "registers renamed: ecx \u2192 ebx",
        "second": ("004015ea", "004015eb"),
        "hover": ("old", "00401604", "0040160d"),
        "click": ("old", "004015f7", "004015f8", ["added", "added", "renamed", "same", "renamed", "same"]),
    },
    "elf": {
        "function": "sum_to", "stops": 1,
        "first": ("0000116a", "0000116a"),
        "first_rows": ["added", "added", "renamed", "same", "same", "same"],
        "first_renaming": "registers renamed: eax \u2192 ecx",
        "second": ("0000116a", "0000116a"),  # the only change again
        "hover": ("new", "00001178", "00001173"),
        "click": ("new", "0000115d", "0000115d", ["same", "same", "same"]),
    },
    # An identical pair: no change to go to, the entry shown against its partner.
    "elf_identical": {"function": "classify", "stops": 0, "first": ("0000117d", "00001182")},
}

# Rectangles in CSS pixels, and the pan-and-zoom transform of each pane.
HELPERS = """
window.rectOf = (e) => { const b = e.getBoundingClientRect();
  return {left: b.left, top: b.top, right: b.right, bottom: b.bottom, width: b.width, height: b.height}; };
window.canvasOf = (side) => document.querySelector('#' + side + '-pane .canvas');
window.viewportOf = (side) => document.querySelector('#' + side + '-pane svg .svg-pan-zoom_viewport');
window.matrixOf = (side) => { const m = viewportOf(side).transform.baseVal.consolidate().matrix;
  return {a: m.a, e: m.e, f: m.f}; };
window.nodeOf = (side, id) => [...document.querySelectorAll('#' + side + '-pane g.node')]
  .find((n) => n.querySelector('title').textContent.trim() === id);
"""


def start_browser(profile):
    return headless_chromium.start_browser("diff page test", profile)


def write_page(qtrell, old, new, function, folder):
    result = subprocess.run([qtrell, "diff", old, new, "--function", function, "--view", folder],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    page = result.stdout.strip()
    assert page == os.path.join(folder, function + ".html"), page
    return page


class Page:
    def __init__(self, driver, url):
        self.driver = driver
        self.wait = WebDriverWait(driver, WAIT_SECONDS)
        driver.get(url)
        self.wait.until(lambda d: d.execute_script("return !!document.querySelector('.svg-pan-zoom_viewport')"))
        self.script(HELPERS)

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def js(self, expression, *arguments):
        return self.script("return " + expression, *arguments)

    def position(self):
        return self.js("document.getElementById('position').textContent")

    def current(self):
        return tuple(self.js("[...document.querySelectorAll('#%s-pane g.node.current title')]"
                             ".map((t) => t.textContent.trim()).join()" % side) for side in ("old", "new"))

    def panel(self):
        return self.js("""(() => { const p = document.getElementById('instructions');
            return {old: p.dataset.old, new: p.dataset.new, rows: [...p.querySelectorAll('tr')].map((r) => r.className),
                    renaming: p.querySelector('.renaming').textContent}; })()""")

    def key(self, key):
        ActionChains(self.driver).send_keys(key).perform()

    def node(self, side, block):
        element = self.js("nodeOf(arguments[0], arguments[1])", side, block)
        assert element is not None, "no block %s on the %s side" % (block, side)
        return element

    def matrices(self):
        return {side: self.js("matrixOf(arguments[0])", side) for side in ("old", "new")}

    def wait_for_new_matrices(self, before):
        self.wait.until(lambda d: self.matrices() != before)
        return self.matrices()


def inside(inner, outer):
    return (inner["left"] >= outer["left"] - TOLERANCE and inner["right"] <= outer["right"] + TOLERANCE and
            inner["top"] >= outer["top"] - TOLERANCE and inner["bottom"] <= outer["bottom"] + TOLERANCE)


def centre_offset(inner, outer):
    return (abs((inner["left"] + inner["right"]) / 2 - (outer["left"] + outer["right"]) / 2),
            abs((inner["top"] + inner["bottom"]) / 2 - (outer["top"] + outer["bottom"]) / 2))


def shown_zoom(page, side, block):
    """Screen pixels per picture unit, as the block is drawn."""
    return page.js("rectOf(nodeOf(arguments[0], arguments[1])).height / nodeOf(arguments[0], arguments[1])"
                   ".getBBox().height", side, block)


def fitted(page, side):
    """Whole in its pane, as large as the pane lets it be."""
    canvas = page.js("rectOf(canvasOf(arguments[0]))", side)
    picture = page.js("rectOf(viewportOf(arguments[0]))", side)
    filled = min(canvas["width"] - picture["width"], canvas["height"] - picture["height"])
    return inside(picture, canvas) and filled <= TOLERANCE


def check_opening(page, case):
    """Both pictures whole in their panes, on the first change."""
    for side, block in zip(("old", "new"), case["first"]):
        canvas = page.js("rectOf(canvasOf(arguments[0]))", side)
        assert fitted(page, side), "the %s picture is not fitted to its pane" % side
        node = page.js("rectOf(nodeOf(arguments[0], arguments[1]))", side, block)
        assert inside(node, canvas), (side, block, node, canvas)
    assert page.position() == "change 1 of %d" % case["stops"], page.position()
    assert page.current() == case["first"], page.current()
    panel = page.panel()
    assert (panel["old"], panel["new"]) == case["first"], panel
    assert panel["rows"] == case["first_rows"], panel
    assert panel["renaming"] == case["first_renaming"], panel
    assert page.js("performance.getEntriesByType('resource').length") == 0, "the page fetched something"
    assert page.js("document.querySelectorAll('[src], link').length") == 0


def check_keys(page, case):
    """n goes to the second change and puts it in the middle of both panes;
    p comes back; p at the first goes round to the last."""
    before = page.matrices()
    page.key("n")
    assert page.position() == "change %d of %d" % (min(2, case["stops"]), case["stops"]), page.position()
    assert page.current() == case["second"], page.current()
    page.wait_for_new_matrices(before)
    for side, block in zip(("old", "new"), case["second"]):
        node = page.js("rectOf(nodeOf(arguments[0], arguments[1]))", side, block)
        offset = centre_offset(node, page.js("rectOf(canvasOf(arguments[0]))", side))
        assert max(offset) <= TOLERANCE, (side, block, offset)
        assert shown_zoom(page, side, block) >= READABLE_ZOOM - 0.01
    page.key("p")
    assert page.current() == case["first"], page.current()
    page.key("p")
    assert page.position() == "change %d of %d" % (case["stops"], case["stops"]), page.position()
    page.key("n")
    assert page.position() == "change 1 of %d" % case["stops"], page.position()
    # The buttons do as the keys.
    page.driver.find_element(By.ID, "next").click()
    assert page.current() == case["second"], page.current()
    page.driver.find_element(By.ID, "previous").click()
    assert page.current() == case["first"], page.current()


def check_in_step(page):
    """A drag in one pane and the wheel in the other move both alike."""
    before = page.matrices()
    canvas = page.driver.find_element(By.CSS_SELECTOR, "#old-pane .canvas")
    size = canvas.size
    # From an empty corner of the pane, so that no block takes the press.
    (ActionChains(page.driver).move_to_element_with_offset(canvas, -size["width"] // 2 + 5, size["height"] // 2 - 5)
     .click_and_hold().move_by_offset(60, -40).move_by_offset(20, -10).release().perform())
    def moves_of(after):
        return {side: (after[side]["e"] - before[side]["e"], after[side]["f"] - before[side]["f"]) for side in after}

    # The pictures are redrawn a frame after each move: wait for the last.
    dragged = lambda moves: abs(moves["old"][0] - 80) <= 1 and abs(moves["old"][1] + 50) <= 1
    try:
        page.wait.until(lambda d: dragged(moves_of(page.matrices())))
    except TimeoutException:
        raise AssertionError("the drag moved the picture by %s, not (80, -50)" % (moves_of(page.matrices()),))
    after = page.matrices()
    moves = moves_of(after)
    assert all(abs(a - b) < 1e-3 for a, b in zip(moves["old"], moves["new"])), moves
    for side in after:
        assert abs(after[side]["a"] - before[side]["a"]) < 1e-9, "a drag zoomed"

    before = after
    page.script("""const svg = document.querySelector('#new-pane svg'), box = svg.getBoundingClientRect();
        svg.dispatchEvent(new WheelEvent('wheel', {deltaY: -120, deltaMode: 0, clientX: box.left + 100,
                                                    clientY: box.top + 80, bubbles: true, cancelable: true}));""")
    after = page.wait_for_new_matrices(before)
    factors = {side: after[side]["a"] / before[side]["a"] for side in after}
    assert factors["new"] > 1.01, factors
    assert abs(factors["old"] - factors["new"]) < 1e-6, factors
    # The same move on the screen: about the same point of both panes.
    shifts = {side: (after[side]["e"] - factors[side] * before[side]["e"],
                     after[side]["f"] - factors[side] * before[side]["f"]) for side in after}
    assert all(abs(a - b) < 1e-3 for a, b in zip(shifts["old"], shifts["new"])), shifts
    # Fit shows both whole again (drawn a frame later).
    page.driver.find_element(By.ID, "fit").click()
    try:
        page.wait.until(lambda d: fitted(page, "old") and fitted(page, "new"))
    except TimeoutException:
        raise AssertionError("fit left a picture unfitted")


def check_linked(page, case):
    """The block under the pointer and its partner light up, then neither."""
    side, block, partner = case["hover"]
    other = "new" if side == "old" else "old"
    linked = "[...document.querySelectorAll('#%s-pane g.node.linked title')].map((t) => t.textContent.trim()).join()"
    ActionChains(page.driver).move_to_element(page.node(side, block)).perform()
    page.wait.until(lambda d: page.js(linked % other) == partner)
    assert page.js(linked % side) == block
    # A changed block's partner is the block its instructions are compared with.
    first_old, first_new = case["first"]
    ActionChains(page.driver).move_to_element(page.node("old", first_old)).perform()
    page.wait.until(lambda d: page.js(linked % "new") == first_new)
    ActionChains(page.driver).move_to_element(page.driver.find_element(By.TAG_NAME, "h1")).perform()
    page.wait.until(lambda d: page.js(linked % "old") == "" and page.js(linked % "new") == "")


def check_click(page, case):
    side, block, partner, rows = case["click"]
    page.node(side, block).click()
    old, new = (block, partner) if side == "old" else (partner, block)
    page.wait.until(lambda d: (page.panel()["old"], page.panel()["new"]) == (old, new))
    assert page.panel()["rows"] == rows, page.panel()
    assert page.current() == (old, new), page.current()


def check_no_change(page, case):
    """Fitted, nothing to go to: the keys and buttons leave the view alone."""
    assert fitted(page, "old") and fitted(page, "new")
    assert page.position() == "no change", page.position()
    assert not page.driver.find_element(By.ID, "next").is_enabled()
    assert not page.driver.find_element(By.ID, "previous").is_enabled()
    assert page.current() == case["first"], page.current()
    panel = page.panel()
    assert (panel["old"], panel["new"]) == case["first"], panel
    assert panel["rows"] and set(panel["rows"]) == {"same"}, panel
    before = page.matrices()
    page.key("n")
    page.key("p")
    assert page.matrices() == before and page.current() == case["first"]


def check_small_window(driver, url, case):
    """Too small to read whole: zoomed in on the first change."""
    driver.set_window_size(620, 520)
    page = Page(driver, url)

    def offset(side, block):
        node = page.js("rectOf(nodeOf(arguments[0], arguments[1]))", side, block)
        return max(centre_offset(node, page.js("rectOf(canvasOf(arguments[0]))", side)))

    for side, block in zip(("old", "new"), case["first"]):
        # The move is drawn a frame after the page opened.
        try:
            page.wait.until(lambda d: offset(side, block) <= TOLERANCE)
        except TimeoutException:
            raise AssertionError("%s block %s is %.1f pixels off the middle" % (side, block, offset(side, block)))
        assert shown_zoom(page, side, block) >= READABLE_ZOOM - 0.01
    driver.set_window_size(1500, 950)


def check_no_errors(driver):
    errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
    assert not errors, errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("--pair", nargs=3, action="append", metavar=("CASE", "OLD", "NEW"), required=True)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        driver = start_browser(os.path.join(scratch, "profile"))
        try:
            for name, old, new in arguments.pair:
                case = CASES[name]
                page_path = write_page(arguments.qtrell, old, new, case["function"], os.path.join(scratch, name))
                url = "file://" + page_path
                page = Page(driver, url)
                if case["stops"] == 0:
                    check_no_change(page, case)
                    check_no_errors(driver)
                    print("diff page %s: fitted, no change to go to" % name)
                    continue
                for check in (check_opening, check_keys, check_linked, check_click):
                    check(page, case)
                check_in_step(page)
                check_small_window(driver, url, case)
                check_no_errors(driver)
                print("diff page %s: fitted on the first change, n/p, in step, linked, instructions" % name)
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
