#!/bin/bash
# The whole training recipe on a handful of files, one training step each, so that it cannot rot:
# synthesis (espeak-ng, flite), a neural vocoder's training (the source-filter one, which needs F0),
# copy-synthesis (two classic vocoders, that neural one and libopus's FARGAN), neural packet-loss
# concealment, augmentation, the spectral detector's
# training with threshold choice, its continuation, its leave-one-engine-out, the frozen encoder's
# features with a back-end fit, ONNX export of both with sidecar and reference table, and a
# check that each exported model loads and scores through the given Kestrivo executable as PyTorch does
# (1e-4); then one clip from each neural generator of the model hub (Kokoro, piper, Mimi) and its
# augmentation; then the self-supervised detector on those files (the pretrained encoder from the hub,
# cut after two layers): layer statistics, the back-end fit, the export, set-up's join of the graph with
# the encoder's weights, and the same check through Kestrivo; and Whisper's encoder (cut after one layer)
# as the other front end: its layer statistics and a back-end fit.
#
#   bash train/smoke_test.sh /path/to/kestrivo
#
# Needs the packages of train/setup.sh; reads ../shared/train/librispeech beside the repository (or
# $KESTRIVO_TRAIN_DATA/librispeech) when it is there.
set -euo pipefail
kestrivo=$(realpath "${1:?usage: smoke_test.sh /path/to/kestrivo}")
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRIVO_MLDATA="$work"

# Two real utterances of two speakers (LibriSpeech, from the project's training speech when it is
# there), one from each of two TTS engines, and the real ones through three vocoders. Without the
# training speech (a clone on its own), two flite utterances stand in for the real class: only the
# plumbing is checked here.
lib="${KESTRIVO_TRAIN_DATA:-$repo/../shared/train}/librispeech"
mkdir -p "$work/lib"
if [ -f "$lib/files.tsv" ]; then
  # The first utterance of each of the first two speakers (the detector holds one speaker out).
  { head -1 "$lib/files.tsv"
    awk -F'\t' 'NR > 1 { n = split($1, p, "/"); split(p[n], s, "-"); if (!(s[1] in seen)) { seen[s[1]]; print; if (++k == 2) exit } }' "$lib/files.tsv"
  } > "$work/files.tsv"
  cp "$work/files.tsv" "$work/lib/files.tsv"
  while IFS=$'\t' read -r p _; do mkdir -p "$work/lib/$(dirname "$p")"; ln -s "$lib/$p" "$work/lib/$p"; done < <(tail -n +2 "$work/files.tsv")
else
  echo "smoke test: no training speech at $lib; flite stands in for the real class"
  mkdir -p "$work/lib/standin"
  printf 'path\tsha256\n' > "$work/lib/files.tsv"
  for k in 1 2; do
    flite -voice slt -t "The recipe is checked end to end on a handful of files, number $k." -o "$work/standin$k.wav"
    ffmpeg -nostdin -loglevel error -i "$work/standin$k.wav" -ar 16000 "$work/lib/standin/100$k-1-0001.flac"
    printf 'standin/100%s-1-0001.flac\t-\n' "$k" >> "$work/lib/files.tsv"
  done
fi
$py "$here/make_tts.py" --out "$work/tts" --per-engine 1 --engines espeak_ng,flite --seed 1
$py "$here/make_pool.py" --librispeech "$work/lib" --tts "$work/tts" --copysyn "$work/none" --out "$work/real_tts.tsv"
grep -P '\treal\t' "$work/real_tts.tsv" | sed '1i path\tlabel\tfamily\tgroup' > "$work/real.tsv"
$py "$here/train_vocoder.py" --arch nsf --librispeech "$work/lib" --out "$work/voc" --steps 1 --batch 2 --every 1
$py "$here/make_copysyn.py" --list "$work/real.tsv" --out "$work/copysyn" \
  --methods melgl,mlsa,fargan,fargan_smooth,opus_plc --seed 1 --neural "nsf=$work/voc/g_000001.pt"
$py "$here/make_pool.py" --librispeech "$work/lib" --tts "$work/tts" --copysyn "$work/copysyn" --out "$work/pool.tsv"
$py "$here/make_augment.py" --list "$work/pool.tsv" --out "$work/aug" --variants 1 --seed 1
$py "$here/make_augment.py" --list "$work/pool.tsv" --out "$work/aug_floor" --variants 1 --seed 1 --floor
[ "$(wc -l < "$work/aug_floor/augmented.0of1.tsv")" = "$(wc -l < "$work/pool.tsv")" ] \
  || { echo "smoke test: silence-floor augmentation incomplete"; exit 1; }
$py "$here/features.py" --list "$work/aug/augmented.0of1.tsv" --base "$work/aug" --out "$work/feats.npz" --max-windows 1
$py "$here/fit_backend.py" --train "$work/feats.npz" --eval "$work/feats.npz" --out "$work/fit" --epochs 1
$py "$here/train_detector.py" --lists "$work/aug/augmented.0of1.tsv" --out "$work/det0" --steps 1 --batch 2 --every 1
$py "$here/train_detector.py" --lists "$work/aug/augmented.0of1.tsv" --out "$work/det" --steps 1 --batch 2 --every 1 \
  --init "$work/det0/detector.pt"
$py "$here/loeo_detector.py" --lists "$work/aug/augmented.0of1.tsv" --eval "$work/aug/augmented.0of1.tsv" \
  --out "$work/loeo" --steps 1 --batch 2
for kind in back-end detector; do
  made=$work/fit/back_end.pt
  [ $kind = detector ] && made=$work/det/detector.pt
  $py "$here/export.py" --$kind "$made" --name smoke --out "$work/model_$kind" --repo "$repo" --reference-files 2
  $py "$here/check_kestrivo.py" "$kestrivo" "$work/model_$kind/smoke.onnx" "$work/model_$kind/smoke.json" \
    "$work/model_$kind/reference.tsv" --repo "$repo"
done
# Neural generators from the model hub, one clip each (one voice, one real file), then their list through
# the augmentation. They run in the virtual environment of requirements.txt, made here on first use
# (outside the tree; KESTRIVO_TRAIN_VENV names another).
venv="${KESTRIVO_TRAIN_VENV:-$HOME/.cache/kestrivo/train-venv}"
stamp="$venv/.requirements-$(sha256sum "$here/requirements.txt" | cut -c1-16)"
if [ ! -e "$stamp" ]; then
  echo "smoke test: making the training venv at $venv (train/requirements.txt)"
  [ -x "$venv/bin/python" ] || python3 -m venv "$venv"
  "$venv/bin/pip" install -q -r "$here/requirements.txt"
  touch "$stamp"
fi
mkdir -p "$work/train" && ln -s "$work/lib" "$work/train/librispeech"
"$venv/bin/python" "$here/make_neural.py" --engine kokoro --out "$work/neural" --count 1 --voices af_heart
"$venv/bin/python" "$here/make_neural.py" --engine piper --out "$work/neural" --count 1 --voices en_US-ljspeech-medium
"$venv/bin/python" "$here/make_neural.py" --engine mimi --out "$work/neural" --count 1 --train "$work/train"
for engine in kokoro piper mimi; do
  n=$(($(wc -l < "$work/neural/$engine/pool.tsv") - 1))
  [ "$n" = 1 ] || { echo "smoke test: $engine made $n clips, not 1"; exit 1; }
done
$py "$here/make_augment.py" --list "$work/neural/all.tsv" --out "$work/aug_neural" --variants 1 --seed 1
[ "$(($(wc -l < "$work/aug_neural/augmented.0of1.tsv") - 1))" = 3 ] || { echo "smoke test: neural augmentation incomplete"; exit 1; }
# The self-supervised detector, on the augmented real and neural files.
vpy="$venv/bin/python"
$vpy "$here/ssl_features.py" --list "$work/aug_neural/augmented.0of1.tsv" --out "$work/ssl_fake.npz" --crops 1 --layers 2 --threads 2
$vpy "$here/ssl_features.py" --list "$work/aug/augmented.0of1.tsv" --out "$work/ssl_mixed.npz" --crops 1 --layers 2 --threads 2
$vpy "$here/fit_ssl_backend.py" --train "$work/ssl_mixed.npz,$work/ssl_fake.npz" --out "$work/ssl_fit" --states 1,2 \
  --hold-out 0.5
for list in aug_neural/augmented.0of1 aug/augmented.0of1; do
  $vpy "$here/ssl_features.py" --encoder whisper-base --list "$work/$list.tsv" \
    --out "$work/whisper_$(dirname $list).npz" --crops 1 --layers 1 --threads 2
done
$vpy "$here/fit_ssl_backend.py" --train "$work/whisper_aug.npz,$work/whisper_aug_neural.npz" --out "$work/whisper_fit" \
  --states 0,1 --hold-out 0.5
$vpy "$here/ssl_export.py" --back-end "$work/ssl_fit/back_end_1_2.npz" --name smoke_ssl --out "$work/ssl_model" \
  --full "$work/ssl_full.onnx" --repo "$repo" --reference-files 2
weights=$("$venv/bin/python" -c 'import sys; sys.path.insert(0, sys.argv[1]); import ssl_encoder
print(ssl_encoder.encoder_files()["model.safetensors"])' "$here")
$py "$repo/tools/build_ssl_detector.py" --graph "$work/ssl_model/smoke_ssl.graph.onnx" --weights "$weights" \
  --out "$work/ssl_joined.onnx"
cmp "$work/ssl_joined.onnx" "$work/ssl_full.onnx" || { echo "smoke test: the joined detector differs from the export"; exit 1; }
$py "$here/check_kestrivo.py" "$kestrivo" "$work/ssl_joined.onnx" "$work/ssl_model/smoke_ssl.json" \
  "$work/ssl_model/reference.tsv" --repo "$repo"
echo "smoke test: 3 passed, 0 failed"
