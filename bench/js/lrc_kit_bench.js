// Times lrc-kit on the benchmark's files inside node, so that no process
// start-up is counted: each load reads the file and parses it with word
// timing, as Sonvex's LoadFile reads and builds.
//
//   node lrc_kit_bench.js FILE...   prints one JSON object per file:
//   {"file": ..., "ns": median ns per load, "lines": timed lines parsed}
'use strict';
const fs = require('fs');
const { Lrc } = require('lrc-kit');

function load(path) {
  return Lrc.parse(fs.readFileSync(path, 'latin1'), { enhanced: true });
}

// Enough loads for a quarter of a second, at least one; ns per load.
function timeOnce(path) {
  let count = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  do {
    load(path);
    ++count;
    elapsed = process.hrtime.bigint() - start;
  } while (elapsed < 250000000n);
  return Number(elapsed) / count;
}

const repetitions = Number(process.env.SONVEX_BENCH_REPETITIONS || 5);
for (const path of process.argv.slice(2)) {
  const lines = load(path).lyrics.length;  // also warms the JIT up
  const runs = [];
  for (let k = 0; k < repetitions; ++k) runs.push(timeOnce(path));
  runs.sort((a, b) => a - b);
  console.log(JSON.stringify({ file: path, ns: runs[Math.floor(runs.length / 2)], lines }));
}
