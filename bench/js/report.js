// Prints the table of one benchmark run from the files scripts/bench.sh
// leaves in its run folder: benchmark.json (Google Benchmark, medians),
// lrc-kit.jsonl, peak-*.txt (heaptrack peaks) and callgrind-*.out.
//
//   node report.js RUN_FOLDER
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const run = process.argv[2];
const bench = JSON.parse(fs.readFileSync(path.join(run, 'benchmark.json'), 'utf8'));
const toNs = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };

// Median time in ns of a benchmark, by its name.
const medians = new Map();
for (const b of bench.benchmarks) {
  if (b.aggregate_name !== undefined && b.aggregate_name !== 'median') continue;
  medians.set(b.run_name || b.name, b.real_time * toNs[b.time_unit || 'ns']);
}
const median = (name) => {
  if (!medians.has(name)) throw new Error(`no benchmark ${name}`);
  return medians.get(name);
};

const lrcKit = new Map();
for (const line of fs.readFileSync(path.join(run, 'lrc-kit.jsonl'), 'utf8').split('\n')) {
  if (line.trim() === '') continue;
  const entry = JSON.parse(line);
  lrcKit.set(path.basename(entry.file, '.lrc'), entry.ns);
}

// heaptrack prints sizes with decimal units.
function heapBytes(who, size) {
  const text = fs.readFileSync(path.join(run, `peak-${who}-${size}.txt`), 'utf8').trim();
  const match = /^([0-9.]+)([BKMGT]?)$/.exec(text);
  if (!match) throw new Error(`cannot read heaptrack peak "${text}"`);
  return Number(match[1]) * { B: 1, '': 1, K: 1e3, M: 1e6, G: 1e9, T: 1e12 }[match[2]];
}

function callgrindTotal(name) {
  const text = fs.readFileSync(path.join(run, `callgrind-${name}.out`), 'utf8');
  const match = /^(?:summary|totals): (\d+)/m.exec(text);
  if (!match) throw new Error(`no total in callgrind-${name}.out`);
  return Number(match[1]);
}

const fileBytes = (name) => fs.statSync(path.join(run, 'songs', `${name}.lrc`)).size;

function time(ns) {
  if (ns < 1e3) return `${ns.toFixed(ns < 100 ? 1 : 0)} ns`;
  if (ns < 1e6) return `${(ns / 1e3).toFixed(ns < 1e5 ? 1 : 0)} µs`;
  if (ns < 1e9) return `${(ns / 1e6).toFixed(ns < 1e8 ? 1 : 0)} ms`;
  return `${(ns / 1e9).toFixed(2)} s`;
}
function bytes(n) {
  if (n < 1e3) return `${n} B`;
  if (n < 1e6) return `${(n / 1e3).toFixed(1)} KB`;
  return `${(n / 1e6).toFixed(1)} MB`;
}
const ratio = (x) => `${x.toFixed(x < 10 ? 2 : 1)}×`;
const count = (n) => n.toLocaleString('en-US');
const row = (cells) => console.log(`| ${cells.join(' | ')} |`);

const cpu = (os.cpus()[0] || { model: 'unknown CPU' }).model.trim();
const repetitions = process.env.SONVEX_BENCH_REPETITIONS || '5';
console.log(`Sonvex benchmarks: ${cpu}, ${os.cpus().length} cores, Linux ${os.release()}; ` +
            `median of ${repetitions} runs`);
console.log('');

// ---- loads ----
const loads = [['song', 60], ['1e3', 1e3], ['1e4', 1e4], ['1e5', 1e5], ['1e6', 1e6]];
const worst = { floor: 0, ffmpeg: Infinity, lrcKit: Infinity, queries: 0, heap: 0 };
console.log('Load: LoadFile of a file in the page cache, every table built. ' +
            'Floor: read the file, split it with memchr.');
console.log('');
row(['file', 'size', 'timed lines', 'floor', 'Sonvex', 'MB/s', 'ns/line', 'Sonvex/floor',
     'libavformat', 'libavformat/Sonvex', 'lrc-kit', 'lrc-kit/Sonvex']);
row(Array(12).fill('---'));
for (const [name, lines] of loads) {
  const size = fileBytes(name);
  const floor = median(`load/floor/${name}`);
  const ours = median(`load/sonvex/${name}`);
  const ffmpeg = median(`load/ffmpeg/${name}`);
  const kit = lrcKit.get(name);
  worst.floor = Math.max(worst.floor, ours / floor);
  worst.ffmpeg = Math.min(worst.ffmpeg, ffmpeg / ours);
  worst.lrcKit = Math.min(worst.lrcKit, kit / ours);
  row([name === 'song' ? 'typical song' : `10^${Math.log10(lines)} lines`, bytes(size),
       count(lines), time(floor), time(ours), (size / ours * 1e3).toFixed(0),
       (ours / lines).toFixed(0), ratio(ours / floor), time(ffmpeg), ratio(ffmpeg / ours),
       time(kit), ratio(kit / ours)]);
}
console.log('');

// ---- queries ----
console.log('Queries: per call, at 1024 times (or part numbers) spread over the song.');
console.log('');
row(['call', '10^2 lines', '10^4 lines', '10^6 lines', '10^6 / 10^2']);
row(Array(5).fill('---'));
for (const call of ['ShowLyric', 'ShowLyric2', 'GetLyric(n)']) {
  const at = (size) => median(`query/${call}/${size}`);
  worst.queries = Math.max(worst.queries, at('1e6') / at('1e2'));
  row([call, time(at('1e2')), time(at('1e4')), time(at('1e6')), ratio(at('1e6') / at('1e2'))]);
}
{
  // GetLyric(-1) as time per MB of the text it returns.
  const perMb = (size) => {
    const b = bench.benchmarks.find(
        (x) => (x.run_name || x.name) === `query/GetLyric(-1)/${size}` &&
            (x.aggregate_name === undefined || x.aggregate_name === 'median'));
    return 1e15 / b.bytes_per_second;  // ns per 10^6 bytes
  };
  row(['GetLyric(-1), per MB of text', time(perMb('1e2')), time(perMb('1e4')),
       time(perMb('1e6')), ratio(perMb('1e6') / perMb('1e2'))]);
}
console.log('');

// ---- memory ----
console.log('Peak heap of one load (heaptrack), against the file size.');
console.log('');
row(['file', 'size', 'Sonvex', 'Sonvex/size', 'libavformat', 'libavformat/size']);
row(Array(6).fill('---'));
for (const size of ['1e5', '1e6']) {
  const file = fileBytes(size);
  const ours = heapBytes('sonvex', size);
  const ffmpeg = heapBytes('ffmpeg', size);
  worst.heap = Math.max(worst.heap, ours / file);
  row([`10^${size.slice(2)} lines`, bytes(file), bytes(ours), ratio(ours / file), bytes(ffmpeg),
       ratio(ffmpeg / file)]);
}
console.log('');

// ---- instruction counts ----
console.log('Instruction counts (callgrind), stable however noisy the machine.');
console.log('');
const loadCount = callgrindTotal('load');
const tickCount = callgrindTotal('ticks');
row(['run', 'instructions', 'per unit']);
row(Array(3).fill('---'));
row(['LoadFile, typical song', count(loadCount), `${count(Math.round(loadCount / 60))} per line`]);
row(['10^4 ShowLyric2 ticks, typical song', count(tickCount),
     `${count(Math.round(tickCount / 1e4))} per tick`]);
const ticksAt = (size) => callgrindTotal(`ticks-${size}`);
for (const size of ['1e2', '1e6']) {
  row([`10^4 ShowLyric2 ticks, 10^${size.slice(2)} lines`, count(ticksAt(size)),
       `${count(Math.round(ticksAt(size) / 1e4))} per tick`]);
}
console.log('');

// ---- targets ----
const verdict = (ok) => (ok ? 'holds' : 'DOES NOT HOLD');
console.log('Targets');
console.log('');
console.log(`- load within 3× the floor: worst ${ratio(worst.floor)}, ${verdict(worst.floor <= 3)}`);
console.log(`- at least 10× faster than libavformat: least ${ratio(worst.ffmpeg)}, ` +
            verdict(worst.ffmpeg >= 10));
console.log(`- at least 20× faster than lrc-kit: least ${ratio(worst.lrcKit)}, ` +
            verdict(worst.lrcKit >= 20));
console.log(`- queries at 10^6 lines within 2× of 10^2: worst ${ratio(worst.queries)}, ` +
            verdict(worst.queries <= 2) + `; in instructions per ShowLyric2 ` +
            ratio(ticksAt('1e6') / ticksAt('1e2')));
console.log(`- peak heap at most 6× the file at 10^5 and 10^6 lines: worst ${ratio(worst.heap)}, ` +
            verdict(worst.heap <= 6));
