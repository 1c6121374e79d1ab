#!/usr/bin/env bash
# Captures the control lists of the Debian plug-ins a Linux producer has, as the
# rack reads them, into the fixture the service's plan tests use. Run it again
# when the plug-in packages or the rack's control reading change:
#   tools/build.sh ci --target control_dump && tools/capture-controls.sh
set -euo pipefail
cd "$(dirname "$0")/.."
dump="${CONTROL_DUMP:-build/ci/tests/control_dump}"
out="service/test/fixtures/real-controls.json"
mkdir -p "$(dirname "$out")"
"$dump" \
  LV2 "http://gareus.org/oss/lv2/fil4#stereo" \
  LV2 "http://gareus.org/oss/lv2/darc#stereo" \
  LV2 "http://gareus.org/oss/lv2/dpl#stereo" \
  LV2 "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo" \
  LV2 "http://lsp-plug.in/plugins/lv2/compressor_stereo" \
  LV2 "http://lsp-plug.in/plugins/lv2/limiter_stereo" \
  LV2 "http://lsp-plug.in/plugins/lv2/gate_stereo" \
  LV2 "http://lsp-plug.in/plugins/lv2/slap_delay_stereo" \
  LV2 "urn:ardour:a-reverb" \
  VST3 /usr/lib/vst3/ZamEQ2.vst3 \
  VST3 /usr/lib/vst3/ZamComp.vst3 \
  VST3 /usr/lib/vst3/ZamCompX2.vst3 \
  VST3 /usr/lib/vst3/ZamAutoSat.vst3 \
  VST3 /usr/lib/vst3/ZamTube.vst3 \
  VST3 /usr/lib/vst3/ZamVerb.vst3 \
  VST3 /usr/lib/vst3/ZamDelay.vst3 \
  VST3 /usr/lib/vst3/ZamGate.vst3 \
  VST3 /usr/lib/vst3/ZaMaximX2.vst3 \
  | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const all=JSON.parse(s);
      process.stdout.write("[\n"+all.map(p=>JSON.stringify(p)).join(",\n")+"\n]\n");})' > "$out"
echo "wrote $out"
