#!/usr/bin/env python3
"""The HTML diff report in a real browser: headless Chromium driven by
Selenium over `qtrell diff --format html` of the sample against its edited
copy. Clicking a header sorts the table of changed and lone functions by
that column (numbers by value, names by their letters, empty cells last),
a second click turns the order round, and the page fetches nothing and
logs no error."""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import headless_chromium  # noqa: E402

SKIP = headless_chromium.SKIP

try:
    from selenium.webdriver.common.by import By
except ImportError:
    print("report browser test: python3-selenium is missing (scripts/setup.sh installs it)")
    sys.exit(SKIP)


def start_browser(profile):
    return headless_chromium.start_browser("report browser test", profile, window_size=None)


def qtrell_output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def expected_rows(report_lines):
    """The changed and lone functions of the JSON report: per row its NEW
    (else OLD) name, similarity and larger side's instructions."""
    rows = []
    for line in report_lines.splitlines():
        entry = json.loads(line)
        if entry["kind"] not in ("changed", "only_old", "only_new"):
            continue
        sides = [entry[s] for s in ("old", "new") if entry[s] is not None]
        rows.append({"name": (entry["new"] or entry["old"])["name"], "similarity": entry.get("similarity"),
                     "size": max(s["instructions"] for s in sides), "new": entry["new"] and entry["new"]["name"]})
    return rows


def shown_names(driver):
    names = []
    for row in driver.find_elements(By.CSS_SELECTOR, "#functions tbody tr"):
        new, old = row.find_elements(By.TAG_NAME, "td")[3], row.find_elements(By.TAG_NAME, "td")[2]
        names.append(new.get_attribute("data-value") or old.get_attribute("data-value"))
    return names


def click_header(driver, title):
    header = driver.find_element(By.XPATH, f"//table[@id='functions']/thead//th[text()='{title}']")
    header.click()
    return header.get_attribute("aria-sort")


def ordered(rows, key, reverse=False):
    """Names in the order of key, rows without a value last, ties as given."""
    valued = [r for r in rows if r[key] is not None]
    empty = [r for r in rows if r[key] is None]
    return [r["name"] for r in sorted(valued, key=lambda r: r[key], reverse=reverse) + empty]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    args = parser.parse_args()

    rows = expected_rows(qtrell_output(args.qtrell, "diff", args.old, args.new, "--json"))
    assert len(rows) >= 3 and any(r["similarity"] is None for r in rows), rows
    work = tempfile.mkdtemp(prefix="qtrell-report-")
    profile = tempfile.mkdtemp(prefix="qtrell-chromium-")
    driver = None
    try:
        report = pathlib.Path(work) / "report.html"
        qtrell_output(args.qtrell, "diff", args.old, args.new, "--format", "html", "--output", str(report))
        driver = start_browser(profile)
        driver.get(report.as_uri())
        assert shown_names(driver) == [r["name"] for r in rows], shown_names(driver)

        cases = [
            ("similarity", "ascending", ordered(rows, "similarity")),
            ("similarity", "descending", ordered(rows, "similarity", reverse=True)),
            ("instructions", "ascending", ordered(rows, "size")),
            ("NEW", "ascending", ordered(rows, "new")),
            ("NEW", "descending", ordered(rows, "new", reverse=True)),
        ]
        for title, direction, expected in cases:
            assert click_header(driver, title) == direction, (title, direction)
            assert shown_names(driver) == expected, (title, direction, shown_names(driver), expected)

        fetched = driver.execute_script("return performance.getEntriesByType('resource').length")
        assert fetched == 0, f"the page fetched {fetched} resources"
        errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        assert not errors, errors
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    print("report browser test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
