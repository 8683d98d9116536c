"""Headless Chromium under Selenium for the page tests, or ctest's skip
status with the reason when the browser, its driver or Selenium is missing
(scripts/setup.sh installs all three)."""

import shutil
import sys

SKIP = 77  # ctest's SKIP_RETURN_CODE for the page tests


def start_browser(test_name, profile, window_size="1500,950"):
    """A browser with its own profile folder that keeps the page's console
    log; exits with SKIP, saying why, when it cannot be started."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("%s: python3-selenium is missing (scripts/setup.sh installs it)" % test_name)
        sys.exit(SKIP)
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        print("%s: chromium and chromium-driver are missing (scripts/setup.sh installs them)" % test_name)
        sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    arguments = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-extensions", "--user-data-dir=" + profile]
    if window_size:
        arguments.append("--window-size=" + window_size)
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver_path), options=options)
