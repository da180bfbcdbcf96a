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
