// The comparison pipeline of bench/throughput_bench: the same detector model through onnxruntime-node,
// each file decoded to 16 kHz mono floats by ffmpeg, framed as Kestrivo frames a static model (windows of
// the model's input length every half window, the last one ending at the last sample, a shorter clip
// repeated from its start), optionally normalised per window, the largest softmax P(fake) per file.
// Files are taken `jobs` at a time (ffmpeg in child processes; the session keeps the runtime's default
// thread settings).
//
//   node bench/node_pipeline.mjs <model.onnx> <fake index> <normalise 0|1> <jobs> <file list>
//
// Prints "files <n> seconds <wall time>" and, with KESTRIVO_NODE_SCORES=1, each file's score first.
// onnxruntime-node is taken from $KESTRIVO_NODE_REF (default ~/.cache/kestrivo/node-ref), where
// `npm install --ignore-scripts onnxruntime-node@1.30.0` puts it; it is never part of the repository.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

const [modelPath, fakeIndex, normalise, jobs, listPath] = process.argv.slice(2);
if (!listPath) {
  console.error('usage: node node_pipeline.mjs <model.onnx> <fake index> <normalise 0|1> <jobs> <file list>');
  process.exit(2);
}
const refDir = process.env.KESTRIVO_NODE_REF || join(homedir(), '.cache', 'kestrivo', 'node-ref');
const ort = createRequire(join(refDir, 'package.json'))('onnxruntime-node');
const files = readFileSync(listPath, 'utf8').split('\n').filter((line) => line.length > 0);

function decode(path) {
  return new Promise((resolve, reject) => {
    const child = spawn('ffmpeg', ['-nostdin', '-v', 'error', '-i', path, '-ac', '1', '-ar', '16000', '-f', 'f32le', '-']);
    const parts = [];
    child.stdout.on('data', (part) => parts.push(part));
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) return reject(new Error(`ffmpeg failed on ${path}`));
      const bytes = Buffer.concat(parts);
      resolve(new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4)));
    });
  });
}

function windowsOf(signal, length) {
  const starts = [];
  if (signal.length <= length) return [{ tile: true, start: 0 }];
  for (let s = 0; s + length <= signal.length; s += Math.floor(length / 2)) starts.push({ tile: false, start: s });
  if (starts[starts.length - 1].start !== signal.length - length) starts.push({ tile: false, start: signal.length - length });
  return starts;
}

function window(signal, plan, length) {
  const w = new Float32Array(length);
  if (plan.tile) for (let i = 0; i < length; i++) w[i] = signal[i % signal.length];
  else w.set(signal.subarray(plan.start, plan.start + length));
  if (normalise === '1') {
    let sum = 0;
    for (let i = 0; i < length; i++) sum += w[i];
    const mean = sum / length;
    let squares = 0;
    for (let i = 0; i < length; i++) squares += (w[i] - mean) * (w[i] - mean);
    const inv = 1 / Math.sqrt(squares / length + 1e-7);
    for (let i = 0; i < length; i++) w[i] = (w[i] - mean) * inv;
  }
  return w;
}

// The runtime's own thread defaults: its best on this machine.
const session = await ort.InferenceSession.create(modelPath);
const input = session.inputNames[0], output = session.outputNames[0];
const length = Number(process.env.KESTRIVO_NODE_WINDOW || 0) || 64600;

async function score(path) {
  const signal = await decode(path);
  let best = 0;
  for (const plan of windowsOf(signal, length)) {
    const result = await session.run({ [input]: new ort.Tensor('float32', window(signal, plan, length), [1, length]) });
    const logits = result[output].data;
    const m = Math.max(...logits);
    let sum = 0;
    for (const v of logits) sum += Math.exp(v - m);
    best = Math.max(best, Math.exp(logits[Number(fakeIndex)] - m) / sum);
  }
  return best;
}

const began = process.hrtime.bigint();
const scores = new Array(files.length);
let next = 0;
async function worker() {
  while (next < files.length) {
    const i = next++;
    scores[i] = await score(files[i]);
  }
}
await Promise.all(Array.from({ length: Math.max(1, Number(jobs)) }, worker));
const seconds = Number(process.hrtime.bigint() - began) / 1e9;
if (process.env.KESTRIVO_NODE_SCORES === '1') files.forEach((f, i) => console.log(`${scores[i]}\t${f}`));
console.log(`files ${files.length} seconds ${seconds}`);
