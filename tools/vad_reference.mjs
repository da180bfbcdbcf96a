// Independent reference for the speech gate: runs a Silero v5/v6 voice-activity model through the
// onnxruntime-node package over a 16 kHz mono 16-bit PCM WAV file, chunk by chunk:
//   each chunk is 512 new samples after 64 samples of context (zeros before the first chunk, then the
//   previous chunk's last 64 samples); the recurrent state [2,1,128] starts at zero and is replaced by
//   "stateN" after every chunk; "sr" is the int64 16000 with the rank the model declares (scalar or [1]);
//   the trailing samples that do not fill a chunk are not examined.
//
//   node tools/vad_reference.mjs <model.onnx> <file.wav>          per-chunk probabilities, one a line
//   node tools/vad_reference.mjs <model.onnx> <file.wav> --time   "chunks <n> seconds <wall time of the loop>"
//
// onnxruntime-node is taken from $KESTRIVO_NODE_REF (default ~/.cache/kestrivo/node-ref), where
// `npm install --ignore-scripts onnxruntime-node@1.30.0` puts it; it is never part of the repository.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

const [modelPath, wavPath, mode] = process.argv.slice(2);
if (!modelPath || !wavPath) {
  console.error('usage: node vad_reference.mjs <model.onnx> <file.wav> [--time]');
  process.exit(2);
}
const refDir = process.env.KESTRIVO_NODE_REF || join(homedir(), '.cache', 'kestrivo', 'node-ref');
const ort = createRequire(join(refDir, 'package.json'))('onnxruntime-node');

// Minimal RIFF walk: the "fmt " chunk must say PCM, 1 channel, 16000 Hz, 16 bits.
function readPcm16Mono16k(path) {
  const b = readFileSync(path);
  if (b.toString('ascii', 0, 4) !== 'RIFF' || b.toString('ascii', 8, 12) !== 'WAVE') throw new Error('not RIFF/WAVE');
  let pos = 12, fmtOk = false;
  while (pos + 8 <= b.length) {
    const id = b.toString('ascii', pos, pos + 4), size = b.readUInt32LE(pos + 4), body = pos + 8;
    if (id === 'fmt ') {
      fmtOk = b.readUInt16LE(body) === 1 && b.readUInt16LE(body + 2) === 1 &&
              b.readUInt32LE(body + 4) === 16000 && b.readUInt16LE(body + 14) === 16;
    } else if (id === 'data') {
      if (!fmtOk) throw new Error('need PCM 16-bit mono 16 kHz');
      const n = Math.floor(Math.min(size, b.length - body) / 2);
      const x = new Float32Array(n);
      for (let i = 0; i < n; i++) x[i] = b.readInt16LE(body + 2 * i) / 32768;
      return x;
    }
    pos = body + size + (size & 1);
  }
  throw new Error('no data chunk');
}

const signal = readPcm16Mono16k(wavPath);
const session = await ort.InferenceSession.create(modelPath, {
  executionProviders: ['cpu'], intraOpNumThreads: 1, interOpNumThreads: 1, graphOptimizationLevel: 'all',
});
const srMeta = session.inputMetadata.find((m) => m.name === 'sr');
const srDims = srMeta && srMeta.isTensor && srMeta.shape.length === 1 ? [1] : [];
const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), srDims);

const chunks = Math.floor(signal.length / 512);
const probs = new Float32Array(chunks);
let state = new Float32Array(256);
let context = new Float32Array(64);
const t0 = process.hrtime.bigint();
for (let c = 0; c < chunks; c++) {
  const input = new Float32Array(576);
  input.set(context, 0);
  input.set(signal.subarray(512 * c, 512 * c + 512), 64);
  const out = await session.run({
    input: new ort.Tensor('float32', input, [1, 576]),
    state: new ort.Tensor('float32', state, [2, 1, 128]),
    sr,
  });
  probs[c] = out.output.data[0];
  state = Float32Array.from(out.stateN.data.subarray(0, 256));
  context = input.slice(512, 576);
}
const seconds = Number(process.hrtime.bigint() - t0) / 1e9;

if (mode === '--time') {
  console.log(`chunks ${chunks} seconds ${seconds}`);
} else {
  // Nine significant digits give every float32 back exactly.
  console.log(`# per-chunk P(speech), ${chunks} chunks of 512 samples; onnxruntime-node ${ort.env.versions?.node ?? ''}`);
  for (const p of probs) console.log(p.toPrecision(9));
}
