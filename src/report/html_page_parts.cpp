#include "report/html_page_parts.h"

namespace kestrivo {

const char* const html_report_style = R"CSS(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
h2 { font-size: 1.1em; margin: 1.2em 0 .4em; }
.facts { color: #555; margin-bottom: 1em; }
table.figures td { padding: 1px 12px 1px 0; }
ul.counts { list-style: none; padding: 0; margin: 0 0 .6em; display: flex; flex-wrap: wrap; gap: .4em 1.4em; }
div.files { max-height: 70vh; overflow: auto; border: 1px solid #e4e4e4; }
@media print { div.files { max-height: none; overflow: visible; } }
table#files { border-collapse: collapse; width: 100%; }
#files th { position: sticky; top: 0; background: #fff; text-align: left; border-bottom: 2px solid #999; padding: 4px 8px; cursor: pointer; user-select: none; }
#files th.sorted-up::after { content: " \25B2"; }
#files th.sorted-down::after { content: " \25BC"; }
#files td { padding: 3px 8px; border-bottom: 1px solid #e4e4e4; }
#files tr.file { cursor: pointer; }
#files tr.file:hover { background: #f3f6fa; }
#files tr.open { background: #eef2f8; }
#files td.name { font-family: ui-monospace, monospace; word-break: break-all; }
#files td.num { text-align: right; font-variant-numeric: tabular-nums; }
.v-ai td.verdict { color: #b3261e; font-weight: 600; }
.v-real td.verdict { color: #1e7b34; font-weight: 600; }
tr.detail td { background: #fafbfd; }
svg.timeline { width: 100%; max-width: 900px; height: auto; display: block; }
svg .frame { fill: none; stroke: #888; }
svg .speech { fill: #cfe3f7; }
svg .threshold { stroke: #b3261e; stroke-dasharray: 5 4; }
svg .win { stroke: #444; stroke-width: 3; stroke-linecap: round; }
svg .win.over { stroke: #b3261e; }
svg .trace { fill: none; stroke: #999; stroke-width: 1; }
svg text { font: 11px system-ui, sans-serif; fill: #555; }
svg .grid { stroke: #e4e4e4; }
svg .real-bar { fill: #1e7b34; opacity: .55; }
svg .fake-bar { fill: #b3261e; opacity: .55; }
svg .curve { fill: none; stroke: #2356a8; stroke-width: 2; }
svg .chance { stroke: #bbb; stroke-dasharray: 4 4; }
svg .axis { font-size: 12px; fill: #333; }
svg circle.eer-point { fill: none; stroke: #2356a8; stroke-width: 2; }
svg circle.threshold-point { fill: #b3261e; }
svg text.eer-point { fill: #2356a8; }
svg text.threshold-point, svg text.threshold-label { fill: #b3261e; }
.plots { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
details.card summary { cursor: pointer; margin: 1.2em 0 .4em; }
details.card summary h2 { display: inline; }
.legend span { display: inline-block; width: 10px; height: 10px; margin: 0 4px 0 12px; }
.legend span.dashed { height: 0; width: 16px; border-top: 2px dashed #b3261e; vertical-align: middle; }
)CSS";

const char* const html_report_script = R"JS(
(function () {
  "use strict";
  const NS = "http://www.w3.org/2000/svg";
  const rows = JSON.parse(document.getElementById("rows").textContent);
  const threshold = Number(document.body.dataset.threshold);
  const tbody = document.querySelector("#files tbody");
  const columns = [
    { key: "i", get: (f, i) => i },
    { key: "n", get: (f) => f.n },
    { key: "v", get: (f) => f.v },
    { key: "p", get: (f) => f.p },
    { key: "d", get: (f) => f.d },
    { key: "s", get: (f) => f.s },
  ];
  let order = rows.map((_, i) => i);

  function fixed(x, digits) { return x === null || x === undefined ? "" : x.toFixed(digits); }

  function cell(tr, text, cls) {
    const td = document.createElement("td");
    td.textContent = text;
    if (cls) td.className = cls;
    tr.appendChild(td);
  }

  function element(name, attributes, parent) {
    const e = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    if (parent) parent.appendChild(e);
    return e;
  }

  // Ticks for a timeline of `end` seconds: whole multiples of a round step (so that no sum of steps
  // shows as 0.6000000000000001), at most 12 of them, labelled with the step's decimals; minutes and
  // seconds (and hours) from a step of a minute up.
  function clock(at) {
    const s = Math.round(at), h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60);
    return (h ? h + ":" + String(m).padStart(2, "0") : String(m)) + ":" + String(s % 60).padStart(2, "0");
  }

  function timeTicks(end) {
    const steps = [0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400];
    const step = steps.find((s) => end / s <= 12) || Math.ceil(end / 12 / 3600) * 3600;
    const decimals = step < 0.1 ? 2 : step < 1 ? 1 : 0;
    const ticks = [];
    for (let k = 0; k * step <= end * (1 + 1e-9); ++k) {
      const at = k * step;
      ticks.push({ at, label: step >= 60 ? clock(at) : at.toFixed(decimals) + " s" });
    }
    return ticks;
  }

  // P(fake) of every window against the threshold, over the file's length, with speech shaded.
  function timeline(f) {
    const W = 900, H = 180, L = 44, R = 12, T = 10, B = 28;
    const svg = element("svg", { viewBox: `0 0 ${W} ${H}`, class: "timeline", role: "img" });
    const end = Math.max(f.d || 0, ...f.w.map((w) => w[1]), 1e-3);
    const x = (t) => L + ((W - L - R) * t) / end;
    const y = (p) => T + (H - T - B) * (1 - p);
    for (const [s, e] of f.g || []) element("rect", { class: "speech", x: x(s), y: T, width: Math.max(x(e) - x(s), 0.5), height: H - T - B }, svg);
    for (const p of [0, 0.25, 0.5, 0.75, 1]) {
      element("line", { class: "grid", x1: L, x2: W - R, y1: y(p), y2: y(p) }, svg);
      element("text", { x: L - 6, y: y(p) + 4, "text-anchor": "end" }, svg).textContent = p.toFixed(2);
    }
    for (const t of timeTicks(end))
      element("text", { class: "tick-x", x: x(t.at), y: H - 10, "text-anchor": "middle" }, svg).textContent = t.label;
    element("rect", { class: "frame", x: L, y: T, width: W - L - R, height: H - T - B }, svg);
    element("line", { class: "threshold", x1: L, x2: W - R, y1: y(threshold), y2: y(threshold) }, svg);
    if (f.w.length > 1)
      element("polyline", { class: "trace", points: f.w.map((w) => `${x((w[0] + w[1]) / 2)},${y(w[2])}`).join(" ") }, svg);
    for (const w of f.w) {
      const line = element("line", { class: w[2] >= threshold ? "win over" : "win", x1: x(w[0]), x2: x(w[1]), y1: y(w[2]), y2: y(w[2]) }, svg);
      const speech = w[3] === null ? "" : `, speech ${Math.round(w[3] * 100)}%`;
      element("title", {}, line).textContent = `${w[0].toFixed(2)}-${w[1].toFixed(2)} s: P(fake) ${w[2].toFixed(4)}${speech}`;
    }
    if (f.w.length === 0)
      element("text", { x: W / 2, y: H / 2, "text-anchor": "middle" }, svg).textContent = "no windows scored";
    return svg;
  }

  function toggle(tr, f) {
    const next = tr.nextElementSibling;
    if (next && next.classList.contains("detail")) {
      next.remove();
      tr.classList.remove("open");
      return;
    }
    const detail = document.createElement("tr");
    detail.className = "detail";
    const td = document.createElement("td");
    td.colSpan = 7;
    if (f.r) {
      const note = document.createElement("div");
      note.textContent = f.r;
      td.appendChild(note);
    }
    if (f.m) {
      const models = document.createElement("div");
      models.textContent = "P(fake) per model: " + f.m.map(([name, p]) => name + " " + fixed(p, 4)).join(", ");
      td.appendChild(models);
    }
    td.appendChild(timeline(f));
    detail.appendChild(td);
    tr.after(detail);
    tr.classList.add("open");
  }

  function render() {
    const fragment = document.createDocumentFragment();
    for (const i of order) {
      const f = rows[i];
      const tr = document.createElement("tr");
      tr.className = "file v-" + f.v.toLowerCase();
      cell(tr, String(i + 1), "num");
      cell(tr, f.n, "name");
      cell(tr, f.v, "verdict");
      cell(tr, fixed(f.p, 4), "num");
      cell(tr, fixed(f.d, 2), "num");
      cell(tr, f.s === null ? "" : Math.round(f.s * 100) + "%", "num");
      cell(tr, f.w.length ? String(f.w.length) : "", "num");
      tr.addEventListener("click", () => toggle(tr, f));
      fragment.appendChild(tr);
    }
    tbody.replaceChildren(fragment);
  }

  // Sorting: a click sorts by that column, a second click reverses; files without a value go last.
  let sorted = { key: "i", direction: 1 };
  document.querySelectorAll("#files th[data-key]").forEach((th) => {
    th.addEventListener("click", () => {
      const column = columns.find((c) => c.key === th.dataset.key);
      const direction = sorted.key === column.key ? -sorted.direction : column.key === "p" ? -1 : 1;
      sorted = { key: column.key, direction };
      order.sort((a, b) => {
        const va = column.get(rows[a], a), vb = column.get(rows[b], b);
        if (va === null && vb === null) return a - b;
        if (va === null) return 1;
        if (vb === null) return -1;
        return (va < vb ? -1 : va > vb ? 1 : a - b) * direction;
      });
      document.querySelectorAll("#files th").forEach((h) => h.classList.remove("sorted-up", "sorted-down"));
      th.classList.add(direction > 0 ? "sorted-up" : "sorted-down");
      render();
    });
  });
  render();
})();
)JS";

}  // namespace kestrivo
