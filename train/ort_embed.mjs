// Runs an ONNX model over windows with ONNX Runtime (onnxruntime-node, as set-up fetches it for the
// benchmarks), much faster on a CPU than Debian's PyTorch for AASIST's large first convolutions.
// Usage: node ort_embed.mjs MODEL.onnx OUTPUT_NAME IN.f32 WINDOW OUT.f32
// IN.f32 holds k windows of WINDOW float32 samples; OUT.f32 receives k rows of the named output.
import { createRequire } from 'module';
import { readFileSync, writeFileSync } from 'fs';
const require = createRequire(import.meta.url);
const ort = require(process.env.KESTRIVO_ORT_NODE || 'onnxruntime-node');
const [model, outName, inPath, windowText, outPath] = process.argv.slice(2);
const n = Number(windowText);
const buf = readFileSync(inPath);
const all = new Float32Array(buf.buffer, buf.byteOffset, buf.byteLength / 4);
const k = all.length / n;
const session = await ort.InferenceSession.create(model, {
  executionProviders: ['cpu'], intraOpNumThreads: Number(process.env.ORT_THREADS || 1), graphOptimizationLevel: 'all' });
const rows = [];
for (let i = 0; i < k; i++) {
  const x = new ort.Tensor('float32', all.slice(i * n, (i + 1) * n), [1, n]);
  const out = await session.run({ [session.inputNames[0]]: x });
  rows.push(out[outName].data);
}
const width = k ? rows[0].length : 0;
const res = new Float32Array(k * width);
rows.forEach((r, i) => res.set(r, i * width));
writeFileSync(outPath, Buffer.from(res.buffer));
