// Opens an HTML report in headless Chromium, opens the first rows, sorts by P(fake), and prints what the
// page showed as one JSON object. Optionally saves a screenshot.
//   node report_page_check.cjs <report.html> <rows to open> [screenshot.png]
// KESTRIVO_PLAYWRIGHT names the playwright-core package folder; Chromium is Debian's.
"use strict";
const { chromium } = require(process.env.KESTRIVO_PLAYWRIGHT);

(async () => {
  const [page_path, open_count, screenshot] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("request", (r) => { if (!r.url().startsWith("file:")) errors.push("network request: " + r.url()); });
  await page.goto("file://" + page_path);

  const result = { rows: await page.locator("#files tr.file").count() };
  // The names as the page shows them, for small pages.
  if (result.rows <= 100) result.names = await page.locator("#files tr.file td.name").allTextContents();
  result.timelines_before = await page.locator("svg.timeline").count();
  const wanted = Math.min(Number(open_count), result.rows);
  for (let i = 0; i < wanted; ++i) await page.locator("#files tr.file").nth(i).click();
  result.timelines = await page.locator("svg.timeline").count();
  result.timeline_windows = await page.locator("svg.timeline line.win").count();
  // Each opened timeline's time ticks, in the order the rows were opened.
  result.timeline_ticks = await page.$$eval("svg.timeline", (svgs) =>
    svgs.map((svg) => [...svg.querySelectorAll("text.tick-x")].map((t) => t.textContent)));
  result.facts = await page.locator(".facts").textContent();
  // Where the page puts things on a screen of 1200 x 900.
  result.files_table_top = await page.locator("#files").evaluate((e) => e.getBoundingClientRect().top);
  result.card = await page.$$eval("details.card", (cards) => cards.map((c) => ({
    open: c.open,
    after_files: Boolean(document.querySelector("#files").compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING),
  })));
  // The evaluation's charts: tick values, marked points with their labels, and where the curve lies.
  const texts = (selector) => page.$$eval(selector, (ts) => ts.map((t) => t.textContent));
  if (await page.locator("svg.roc").count()) {
    const box = (selector) => page.locator(selector).evaluate((e) => {
      const b = e.getBBox();
      return { x: b.x, y: b.y, right: b.x + b.width, bottom: b.y + b.height };
    });
    result.roc = {
      ticks_x: await texts("svg.roc text.tick-x"),
      ticks_y: await texts("svg.roc text.tick-y"),
      eer_points: await page.locator("svg.roc circle.eer-point").count(),
      threshold_points: await page.locator("svg.roc circle.threshold-point").count(),
      labels: await texts("svg.roc text.eer-point, svg.roc text.threshold-point"),
      curve: await box("svg.roc polyline.curve"),
      frame: await box("svg.roc rect.frame"),
    };
    result.histogram = {
      ticks_x: await texts("svg.histogram text.tick-x"),
      ticks_y: await texts("svg.histogram text.tick-y"),
      threshold_lines: await page.locator("svg.histogram line.threshold").count(),
      threshold_label: await texts("svg.histogram text.threshold-label"),
      bars: await page.locator("svg.histogram rect.real-bar, svg.histogram rect.fake-bar").count(),
    };
  }
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  await page.locator('#files th[data-key="p"]').click();
  const scores = await page.locator("#files tr.file td:nth-child(4)").allTextContents();
  const numbers = scores.filter((s) => s !== "").map(Number);
  result.sorted_descending = numbers.every((v, i) => i === 0 || numbers[i - 1] >= v);
  result.first_after_sort = scores[0];
  result.evaluation_plots = await page.locator("svg.roc, svg.histogram").count();
  result.errors = errors;
  console.log(JSON.stringify(result));
  await browser.close();
})().catch((e) => { console.error(String(e)); process.exit(1); });
